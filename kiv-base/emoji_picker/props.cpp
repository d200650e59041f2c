#include "kiv-base/emoji_picker/props.h"

#include "kiv-base/lib/event_payload.h"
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

KIV_EVENTS_DEFINE(EmojiPickerEvent, KIV_EMOJI_PICKER_EVENTS)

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
