#include "kiv-base/emoji_picker/props.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/log/log.h"

namespace kiv_base::emoji_picker {

namespace {

namespace js = kiv_core::element::js;
using kiv_core::element::JsIn;
using kiv_core::element::PropError;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::Method;
using kiv_core::element::component::MethodArgDecl;
using kiv_core::element::component::MethodOp;
using kiv_core::element::component::MethodResult;
using kiv_core::element::component::method_op;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;

constexpr std::string_view PICKER_TARGET = "kiv_base::emoji_picker";

using PickerBuilt = tl::expected<js::JsOwned, std::string>;

PickerBuilt picker_object(const js::JsHost& host, std::initializer_list<std::pair<std::string_view, js::Result<js::JsRaw>>> fields) {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    js::JsOwned owned = host.own(*object);
    for (const auto& [name, value] : fields) {
        if (!value) return tl::make_unexpected(value.error());
        if (auto set = host.set_field(owned.raw(), name, *value); !set) return tl::make_unexpected(std::move(set.error()));
    }
    return owned;
}

tl::expected<MethodOp, kiv_core::element::Thrown> call_picker_focus(const js::JsHost&) {
    return method_op<EmojiPickerApi>([](EmojiPickerApi& api) -> MethodResult {
        if (api.focus) api.focus();
        return kiv_core::element::call::to_js_nothing();
    });
}

tl::expected<MethodOp, kiv_core::element::Thrown> call_picker_highlight(const js::JsHost& host) {
    auto emoji = kiv_core::element::class_::arg<std::string>(host, 0, "highlight", "emoji");
    if (!emoji) return tl::make_unexpected(std::move(emoji.error()));
    return method_op<EmojiPickerApi>([emoji = std::move(*emoji)](EmojiPickerApi& api) -> MethodResult {
        api.highlight(emoji);
        return kiv_core::element::call::to_js_nothing();
    });
}

tl::expected<MethodOp, kiv_core::element::Thrown> call_picker_scroll_to_group(const js::JsHost& host) {
    auto group = kiv_core::element::class_::arg<EmojiGroupId>(host, 0, "scrollToGroup", "group");
    if (!group) return tl::make_unexpected(std::move(group.error()));
    auto animated = kiv_core::element::class_::arg<std::optional<bool>>(host, 1, "scrollToGroup", "animated");
    if (!animated) return tl::make_unexpected(std::move(animated.error()));
    return method_op<EmojiPickerApi>([group = *group, animated = animated->value_or(true)](EmojiPickerApi& api) -> MethodResult {
        api.scroll_to_group(group, animated);
        return kiv_core::element::call::to_js_nothing();
    });
}

tl::expected<MethodOp, kiv_core::element::Thrown> call_picker_entry(const js::JsHost& host) {
    auto emoji = kiv_core::element::class_::arg<std::string>(host, 0, "entry", "emoji");
    if (!emoji) return tl::make_unexpected(std::move(emoji.error()));
    return method_op<EmojiPickerApi>([emoji = std::move(*emoji)](EmojiPickerApi& api) -> MethodResult {
        std::optional<EmojiEntry> found = api.entry ? api.entry(emoji) : std::nullopt;
        return kiv_core::element::call::to_js_box(std::move(found));
    });
}

tl::expected<MethodOp, kiv_core::element::Thrown> call_picker_matched_count(const js::JsHost&) {
    return method_op<EmojiPickerApi>([](EmojiPickerApi& api) -> MethodResult {
        return kiv_core::element::call::to_js_box(api.matched_count ? api.matched_count() : uint32_t(0));
    });
}

std::string picker_no_type(TsTypes&) { return ""; }

constexpr MethodArgDecl PICKER_EMOJI_ARGS[] = {{"emoji", &picker_no_type, false}};
constexpr MethodArgDecl PICKER_GROUP_ARGS[] = {{"group", &picker_no_type, false}, {"animated", &picker_no_type, true}};

}  // namespace


KIV_PROPS_DEFINE(EmojiPickerProps, KIV_EMOJI_PICKER_PROPS)

EmojiPickerEvent EmojiPickerEvent::select(SharedString emoji, SharedString base, SharedString label, EmojiSkinTone tone) {
    EmojiPickerEvent e;
    e.kind = Kind::Select;
    e.emoji = std::move(emoji);
    e.base = std::move(base);
    e.label = std::move(label);
    e.skin_tone = tone;
    return e;
}

EmojiPickerEvent EmojiPickerEvent::highlight_change(std::optional<EmojiEntry> entry) {
    EmojiPickerEvent e;
    e.kind = Kind::HighlightChange;
    e.highlighted = std::move(entry);
    return e;
}

EmojiPickerEvent EmojiPickerEvent::query_change(std::string text) {
    EmojiPickerEvent e;
    e.kind = Kind::QueryChange;
    e.query = std::move(text);
    return e;
}

EmojiPickerEvent EmojiPickerEvent::group_change(EmojiGroupId group) {
    EmojiPickerEvent e;
    e.kind = Kind::GroupChange;
    e.group = group;
    return e;
}

EmojiPickerEvent EmojiPickerEvent::cancel() { return EmojiPickerEvent{}; }

std::vector<kiv_core::element::component::EventSpec> EmojiPickerEvent::spec(TsTypes&) {
    return {{"", "select", "event", ""},
            {"", "highlightChange", "event", ""},
            {"", "queryChange", "event", ""},
            {"", "groupChange", "event", ""},
            {"void", "cancel", "value", ""}};
}

std::string_view EmojiPickerEvent::name() const {
    static constexpr std::string_view NAMES[] = {"select", "highlightChange", "queryChange", "groupChange", "cancel"};
    return NAMES[static_cast<uint8_t>(kind)];
}

tl::expected<js::JsOwned, std::string> EmojiPickerEvent::data_js(const js::JsHost& host) const {
    switch (kind) {
        case Kind::Select:
            return picker_object(host, {{"emoji", host.new_string(emoji.view())},
                                        {"base", host.new_string(base.view())},
                                        {"skinTone", host.new_string(script_name(skin_tone))},
                                        {"label", host.new_string(label.view())}});
        case Kind::HighlightChange: {
            if (!highlighted) return picker_object(host, {{"highlighted", host.null()}});
            auto entry = highlighted->to_js(host);
            if (!entry) return tl::make_unexpected(std::move(entry.error()));
            return picker_object(host, {{"highlighted", std::move(*entry).into_raw()}});
        }
        case Kind::QueryChange: return picker_object(host, {{"query", host.new_string(query)}});
        case Kind::GroupChange: return picker_object(host, {{"group", host.new_string(script_name(group))}});
        case Kind::Cancel: break;
    }
    return AnyEvent::data_js(host);
}

void EmojiPickerApi::highlight(std::string emoji) const {
    if (highlight_emoji && highlight_emoji(emoji)) return;
    kiv_core::log::warn(PICKER_TARGET, "EmojiPicker.highlight: `{}` is not shown", emoji);
}

void EmojiPickerApi::scroll_to_group(EmojiGroupId group, bool animated) const {
    if (scroll_to_group_shown && scroll_to_group_shown(group, animated)) return;
    kiv_core::log::warn(PICKER_TARGET, "EmojiPicker.scrollToGroup: `{}` is not shown", log_name(group));
}

const Method EmojiPickerApi::METHODS[5] = {
    {"focus", "", {}, nullptr, &call_picker_focus, nullptr},
    {"highlight", "", PICKER_EMOJI_ARGS, nullptr, &call_picker_highlight, nullptr},
    {"scrollToGroup", "", PICKER_GROUP_ARGS, nullptr, &call_picker_scroll_to_group, nullptr},
    {"entry", "", PICKER_EMOJI_ARGS, nullptr, &call_picker_entry, &picker_no_type},
    {"matchedCount", "", {}, nullptr, &call_picker_matched_count, &picker_no_type},
};

}  // namespace kiv_base::emoji_picker
