#pragma once
// How the command palette meets its owner: its thirty props (`CommandProps`, in their one fixed
// order), its four events (`CommandEvent`) and its three methods (`CommandApi`), with the two
// renderer props' values. Script values reach the props through the decoders of the prop table.

#include "kiv-base/command/item.h"
#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/input_part_style.h"
#include "kiv-base/lib/props_list.h"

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

namespace kiv_base::command {

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;
using kiv_core::element::builder::TextPartStyle;
using kiv_core::element::prop::Prop;

using kiv_base::InputPartStyle;

// A custom row renderer: a native closure, or a script function known by the component whose props
// decoded it and the prop's name (so another function for the same prop changes nothing).
template <typename V>
struct Renderer {
    std::shared_ptr<const std::function<ElNode(const V&)>> native;
    uint32_t owner = 0;
    std::string_view name;

    static Renderer of(std::function<ElNode(const V&)> render) {
        Renderer r;
        r.native = std::make_shared<const std::function<ElNode(const V&)>>(std::move(render));
        return r;
    }
    static Renderer script(uint32_t owner, std::string_view name) {
        Renderer r;
        r.owner = owner;
        r.name = name;
        return r;
    }
    bool operator==(const Renderer& o) const {
        if (native || o.native) return native == o.native;
        return owner == o.owner && name == o.name;
    }
    // The row content for `value`: the closure's element, or a render place under `key` that the
    // script side fills.
    ElNode render(const V& value, SharedString key) const;
};

using ItemRenderer = Renderer<CommandEntry>;
using GroupRenderer = Renderer<CommandGroup>;

#define KIV_COMMAND_PROPS(X)                                                                           \
    X(value, items, "items", std::vector<CommandItem>, std::vector<CommandItem>{}, "")                 \
    X(value, query, "query", std::optional<SharedString>, std::nullopt, "")                            \
    X(value, default_query, "defaultQuery", std::optional<SharedString>, std::nullopt, "")             \
    X(value, searchable, "searchable", bool, true, "")                                                 \
    X(value, filterable, "filterable", bool, true, "")                                                 \
    X(value, placeholder, "placeholder", std::optional<SharedString>, std::nullopt, "")                \
    X(value, auto_focus, "autoFocus", bool, false, "")                                                 \
    X(value, loading, "loading", bool, false, "")                                                      \
    X(value, separator, "separator", bool, true, "")                                                   \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, search_accessibility_label, "searchAccessibilityLabel",                                   \
      std::optional<SharedString>, std::nullopt, "")                                                   \
    X(value, search_bar_class, "searchBarClass", std::optional<SharedString>, std::nullopt, "")        \
    X(value, search_bar_style, "searchBarStyle", Style, Style{}, "")                                   \
    X(value, search_class, "searchClass", std::optional<SharedString>, std::nullopt, "")               \
    X(value, search_style, "searchStyle", InputPartStyle, InputPartStyle{}, "")                        \
    X(value, list_class, "listClass", std::optional<SharedString>, std::nullopt, "")                   \
    X(value, list_style, "listStyle", Style, Style{}, "")                                              \
    X(value, item_class, "itemClass", std::optional<SharedString>, std::nullopt, "")                   \
    X(value, item_style, "itemStyle", TextPartStyle, TextPartStyle{}, "")                              \
    X(value, group_class, "groupClass", std::optional<SharedString>, std::nullopt, "")                 \
    X(value, group_style, "groupStyle", TextPartStyle, TextPartStyle{}, "")                            \
    X(value, separator_class, "separatorClass", std::optional<SharedString>, std::nullopt, "")         \
    X(value, separator_style, "separatorStyle", Style, Style{}, "")                                    \
    X(slot, header, "header")                                                                          \
    X(slot, footer, "footer")                                                                          \
    X(slot, empty, "empty")                                                                            \
    X(slot, search_prefix, "searchPrefix")                                                             \
    X(slot, search_suffix, "searchSuffix")                                                             \
    X(custom, render_item, "renderItem",                                                               \
      std::optional<ItemRenderer>, std::nullopt, renderer_row<CommandEntry>)                           \
    X(custom, render_group, "renderGroup",                                                             \
      std::optional<GroupRenderer>, std::nullopt, renderer_row<CommandGroup>)

struct CommandProps {
    KIV_PROPS_RECORD(CommandProps, KIV_COMMAND_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_COMMAND_EVENTS(X)                                                                                \
    X(Select, select, "select", "", "event", ((SharedString, id)), (put, "id", id.value_or(SharedString()))) \
    X(HighlightChange, highlight_change, "highlightChange", "", "event",                                     \
      ((std::optional<SharedString>, id)), (put, "highlighted", id))                                         \
    X(QueryChange, query_change, "queryChange", "", "event", ((std::string, query)), (put, "query", query))  \
    X(Cancel, cancel, "cancel", "void", "value", ())

struct CommandEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(CommandEvent, KIV_COMMAND_EVENTS)
    Kind kind = Kind::Cancel;
    // "select": the chosen item's id; "highlightChange": the highlighted id, or none.
    std::optional<SharedString> id;
    // "queryChange": the new search text.
    std::string query;
};

// The palette's methods, backed by the callbacks its view supplies.
struct CommandApi {
    std::function<void()> focus;
    // Whether the item with the id is shown and enabled (and now highlighted).
    std::function<bool(std::string_view)> highlight_id;
    std::function<uint32_t()> matched_count;

    // Highlights the item with the id when it is shown and enabled; otherwise warns.
    void highlight(std::string id) const;

    static const kiv_core::element::component::Method METHODS[3];
};

}  // namespace kiv_base::command
