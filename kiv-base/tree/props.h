#pragma once
// How the tree meets its owner: its thirteen props (`TreeProps`, in their fixed order) and their
// script decoders, the entry a row and a custom renderer see of a node (`TreeEntry`), its five
// events (`TreeEvent`) and its two methods (`TreeApi`).

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/lib/renderer.h"
#include "kiv-base/select/item.h"
#include "kiv-base/tree/model.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::tree {

using kiv_base::select::SelectValue;
using kiv_core::element::PropError;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::builder::TextPartStyle;
using kiv_core::element::prop::Prop;

// What a row and a custom renderer see of one visible node.
struct TreeEntry final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    SharedString id;
    SharedString label;
    uint32_t depth = 0;
    bool folder = false;
    bool disabled = false;

    TreeEntry() = default;
    TreeEntry(SharedString i, SharedString l, uint32_t d, bool f, bool dis)
        : id(std::move(i)), label(std::move(l)), depth(d), folder(f), disabled(dis) {}
    TreeEntry(const TreeEntry&) = default;
    TreeEntry& operator=(const TreeEntry&) = default;
    bool operator==(const TreeEntry& o) const {
        return depth == o.depth && folder == o.folder && disabled == o.disabled && id == o.id && label == o.label;
    }
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    // { id, label, depth, folder, disabled }
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> to_js(const kiv_core::element::js::JsHost& host) const;
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> render_js(
        const kiv_core::element::js::JsHost& host) const override {
        return to_js(host);
    }
};

using EntryRenderer = render::Renderer<TreeEntry>;

// The items of a script value: an array of objects with `id` and `label` (required strings),
// `children` (items) and `disabled` (a boolean). Read with an explicit stack, never recursing per
// level, and refused past `MAX_LEVELS` levels of nesting.
kiv_core::element::value::Decoded<TreeItems> decode_items(kiv_core::element::JsIn in);
// "expanded": undefined or null for none (the tree keeps its own list), else an array of strings.
kiv_core::element::value::Decoded<std::optional<Ids>> decode_expanded(kiv_core::element::JsIn in);

kiv_core::element::component::PropSpec items_row(std::string_view name);
kiv_core::element::component::PropSpec expanded_row(std::string_view name);

using OptionalIds = std::optional<Ids>;
using OptionalText = std::optional<SharedString>;

#define KIV_TREE_PROPS(X)                                                                               \
    X(custom, items, "items", TreeItems, TreeItems{}, items_row)                                        \
    X(custom, expanded, "expanded", OptionalIds, std::nullopt, expanded_row)                            \
    X(value, default_expanded, "defaultExpanded", Ids, Ids{}, "")                                       \
    X(value, selected, "selected", SelectValue, SelectValue::unset(), "")                               \
    X(value, default_selected, "defaultSelected", OptionalText, std::nullopt, "")                       \
    X(value, disabled, "disabled", bool, false, "")                                                     \
    X(value, reveal, "reveal", bool, false, "")                                                         \
    X(value, accessibility_label, "accessibilityLabel", OptionalText, std::nullopt, "")                 \
    X(value, list_class, "listClass", OptionalText, std::nullopt, "")                                   \
    X(value, list_style, "listStyle", Style, Style{}, "")                                               \
    X(value, item_class, "itemClass", OptionalText, std::nullopt, "")                                   \
    X(value, item_style, "itemStyle", TextPartStyle, TextPartStyle{}, "")                               \
    X(custom, render_item, "renderItem", std::optional<EntryRenderer>, std::nullopt, render::renderer_row<TreeEntry>)

struct TreeProps {
    KIV_PROPS_RECORD(TreeProps, KIV_TREE_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_TREE_EVENTS(X)                                                                  \
    X(ExpandedChange, expanded_change, "expandedChange", "", "event", ((Ids, expanded)),    \
      (put, "expanded", expanded))                                                          \
    X(SelectedChange, selected_change, "selectedChange", "", "event", ((SharedString, id)), \
      (put, "selected", id))                                                                \
    X(Expand, expand, "expand", "", "event", ((SharedString, id)), (put, "id", id))         \
    X(Collapse, collapse, "collapse", "", "event", ((SharedString, id)), (put, "id", id))   \
    X(Action, action, "action", "", "event", ((SharedString, id)), (put, "id", id))

struct TreeEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(TreeEvent, KIV_TREE_EVENTS)
    Kind kind = Kind::Action;
    // "expandedChange": the whole new expanded list.
    Ids expanded;
    // The other four: the id.
    SharedString id;
};

// The tree's methods, backed by its view: the reveal of the model and the tree's element.
struct TreeApi {
    std::function<bool(std::string_view)> reveal;
    std::function<void()> focus;

    void focus_tree() const;
    // Reveals the item, or warns "Tree.revealItem: no item `{}`".
    void reveal_item(std::string_view id) const;

    static const kiv_core::element::component::Method METHODS[2];
};

}  // namespace kiv_base::tree
