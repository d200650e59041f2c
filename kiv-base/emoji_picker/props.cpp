#include "kiv-base/emoji_picker/props.h"

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/method_rows.h"
#include "kiv-base/lib/methods_list.h"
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
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;

constexpr std::string_view PICKER_TARGET = "kiv_base::emoji_picker";

std::string picker_no_type(TsTypes&) { return ""; }

void picker_api_focus(const EmojiPickerApi& api) {
    if (api.focus) api.focus();
}
void picker_api_highlight(const EmojiPickerApi& api, std::string emoji) { api.highlight(std::move(emoji)); }
void picker_api_scroll_to_group(const EmojiPickerApi& api, EmojiGroupId group, std::optional<bool> animated) {
    api.scroll_to_group(group, animated.value_or(true));
}
std::optional<EmojiEntry> picker_api_entry(const EmojiPickerApi& api, std::string emoji) {
    return api.entry ? api.entry(emoji) : std::nullopt;
}
uint32_t picker_api_matched_count(const EmojiPickerApi& api) {
    return api.matched_count ? api.matched_count() : uint32_t(0);
}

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

// X("scriptName", body, result, ("argument", type text)...), as in lib/methods_list.h.
#define KIV_EMOJI_PICKER_METHODS(X)                                                     \
    X("focus", picker_api_focus, nullptr)                                               \
    X("highlight", picker_api_highlight, nullptr, ("emoji", &picker_no_type))           \
    X("scrollToGroup", picker_api_scroll_to_group, nullptr, ("group", &picker_no_type), \
      ("animated", &picker_no_type))                                                    \
    X("entry", picker_api_entry, &picker_no_type, ("emoji", &picker_no_type))           \
    X("matchedCount", picker_api_matched_count, &picker_no_type)

KIV_METHODS_DEFINE(EmojiPickerApi, KIV_EMOJI_PICKER_METHODS)

}  // namespace kiv_base::emoji_picker
