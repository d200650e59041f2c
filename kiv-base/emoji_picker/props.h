#pragma once
// How the emoji picker meets its owner: its thirty-four props (`EmojiPickerProps`, in their one fixed
// order), its five events (`EmojiPickerEvent`) and its five methods (`EmojiPickerApi`), with the two
// renderer props' values.

#include "kiv-base/emoji_picker/values.h"
#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/input_part_style.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/lib/renderer.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::emoji_picker {

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;
using kiv_core::element::builder::TextPartStyle;
using kiv_core::element::prop::Prop;

using kiv_base::InputPartStyle;

// A custom cell or header renderer: a native closure, or a script function known by the component
// whose props decoded it and the prop's name.
template <typename V>
using Renderer = render::Renderer<V>;

using ItemRenderer = Renderer<EmojiEntry>;
using GroupRenderer = Renderer<EmojiGroup>;
using GroupList = std::optional<std::vector<EmojiGroupId>>;

#define KIV_EMOJI_PICKER_PROPS(X)                                                                      \
    X(value, query, "query", std::optional<SharedString>, std::nullopt, "")                            \
    X(value, default_query, "defaultQuery", std::optional<SharedString>, std::nullopt, "")             \
    X(value, skin_tone, "skinTone", EmojiSkinTone, EmojiSkinTone::None, "")                            \
    X(value, columns, "columns", uint32_t, 8u, "")                                                     \
    X(value, groups, "groups", GroupList, std::nullopt, "")                                            \
    X(value, recent, "recent", std::vector<SharedString>, std::vector<SharedString>{}, "")             \
    X(value, group_labels, "groupLabels", EmojiGroupLabels, EmojiGroupLabels{}, "")                    \
    X(value, annotations, "annotations", std::vector<EmojiAnnotation>, std::vector<EmojiAnnotation>{}, "") \
    X(value, emoji_version, "emojiVersion", std::optional<SharedString>, std::nullopt, "")             \
    X(value, searchable, "searchable", bool, true, "")                                                 \
    X(value, placeholder, "placeholder", std::optional<SharedString>, std::nullopt, "")                \
    X(value, auto_focus, "autoFocus", bool, false, "")                                                 \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, search_accessibility_label, "searchAccessibilityLabel",                                   \
      std::optional<SharedString>, std::nullopt, "")                                                   \
    X(value, search_bar_class, "searchBarClass", std::optional<SharedString>, std::nullopt, "")        \
    X(value, search_bar_style, "searchBarStyle", Style, Style{}, "")                                   \
    X(value, search_class, "searchClass", std::optional<SharedString>, std::nullopt, "")               \
    X(value, search_style, "searchStyle", InputPartStyle, InputPartStyle{}, "")                        \
    X(value, list_class, "listClass", std::optional<SharedString>, std::nullopt, "")                   \
    X(value, list_style, "listStyle", Style, Style{}, "")                                              \
    X(value, row_class, "rowClass", std::optional<SharedString>, std::nullopt, "")                     \
    X(value, row_style, "rowStyle", Style, Style{}, "")                                                \
    X(value, item_class, "itemClass", std::optional<SharedString>, std::nullopt, "")                   \
    X(value, item_style, "itemStyle", TextPartStyle, TextPartStyle{}, "")                              \
    X(value, group_class, "groupClass", std::optional<SharedString>, std::nullopt, "")                 \
    X(value, group_style, "groupStyle", TextPartStyle, TextPartStyle{}, "")                            \
    X(slot, header, "header")                                                                          \
    X(slot, footer, "footer")                                                                          \
    X(slot, empty, "empty")                                                                            \
    X(slot, loading, "loading")                                                                        \
    X(slot, search_prefix, "searchPrefix")                                                             \
    X(slot, search_suffix, "searchSuffix")                                                             \
    X(custom, render_item, "renderItem", std::optional<ItemRenderer>, std::nullopt, render::renderer_row<EmojiEntry>) \
    X(custom, render_group, "renderGroup", std::optional<GroupRenderer>, std::nullopt, render::renderer_row<EmojiGroup>)

struct EmojiPickerProps {
    KIV_PROPS_RECORD(EmojiPickerProps, KIV_EMOJI_PICKER_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_EMOJI_PICKER_EVENTS(X)                                                                          \
    X(Select, select, "select", "", "event",                                                                \
      ((SharedString, emoji), (SharedString, base), (SharedString, label), (EmojiSkinTone, skin_tone)),     \
      (put, "emoji", emoji), (put, "base", base), (put, "skinTone", std::string(script_name(skin_tone))),   \
      (put, "label", label))                                                                                \
    X(HighlightChange, highlight_change, "highlightChange", "", "event",                                    \
      ((std::optional<EmojiEntry>, highlighted)), (put, "highlighted", highlighted))                        \
    X(QueryChange, query_change, "queryChange", "", "event", ((std::string, query)), (put, "query", query)) \
    X(GroupChange, group_change, "groupChange", "", "event", ((EmojiGroupId, group)),                       \
      (put, "group", std::string(script_name(group))))                                                      \
    X(Cancel, cancel, "cancel", "void", "value", ())

struct EmojiPickerEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(EmojiPickerEvent, KIV_EMOJI_PICKER_EVENTS)
    Kind kind = Kind::Cancel;
    // "select": the emoji as shown, its catalogue text, its label and the tone.
    SharedString emoji;
    SharedString base;
    SharedString label;
    EmojiSkinTone skin_tone = EmojiSkinTone::None;
    // "highlightChange": the highlighted entry, or none.
    std::optional<EmojiEntry> highlighted;
    // "queryChange": the new search text.
    std::string query;
    // "groupChange".
    EmojiGroupId group = EmojiGroupId::Recent;
};

// The picker's methods, backed by the callbacks its view supplies.
struct EmojiPickerApi {
    std::function<void()> focus;
    // Whether the emoji is shown (and now highlighted).
    std::function<bool(std::string_view)> highlight_emoji;
    // Whether the group has a section (and the list now scrolls to it).
    std::function<bool(EmojiGroupId, bool)> scroll_to_group_shown;
    std::function<std::optional<EmojiEntry>(std::string_view)> entry;
    std::function<uint32_t()> matched_count;

    // The bodies the methods run: the callbacks, with a warning for what is not shown.
    void highlight(std::string emoji) const;
    void scroll_to_group(EmojiGroupId group, bool animated) const;

    static const kiv_core::element::component::Method METHODS[5];
};

}  // namespace kiv_base::emoji_picker
