#include "kiv-base/dock/dock_area/view.h"

#include "kiv-base/dock/compact.h"
#include "kiv-base/dock/dock_area/selector.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/resizable/panel.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/choices.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace kiv_base::dock::dock_area {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::SharedString;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::AccessibilityState;
using kiv_core::style::StyleKey;
using PanelIds = std::vector<PanelId>;

// How far a pressed tab moves before it is dragged, in points.
constexpr float DRAG_THRESHOLD = 4.0f;

void dock_zero(StyleRefinement& r, StyleKey key) {
    setters::length(r, key, reactive::Reactive<Length>(Length(Points(0))));
}

// flexGrow 1, flexShrink 1, flexBasis 0.
void dock_flex_fill(StyleRefinement& r) {
    setters::number(r, StyleKey::FlexGrow, reactive::Reactive<float>(1.0f));
    setters::number(r, StyleKey::FlexShrink, reactive::Reactive<float>(1.0f));
    dock_zero(r, StyleKey::FlexBasis);
}

void dock_no_min(StyleRefinement& r) {
    dock_zero(r, StyleKey::MinWidth);
    dock_zero(r, StyleKey::MinHeight);
}

// A view that fills its share of a row or column and may shrink below its content.
View dock_cell() {
    View v;
    dock_flex_fill(v.node().style);
    dock_no_min(v.node().style);
    return v;
}

std::optional<NodeId> dock_region_root(const Area& area, DockPlacement placement) {
    if (placement == DockPlacement::Center) return area.center.root.id;
    if (const DockPane* dock = area.dock(placement)) return dock->tree.root.id;
    return std::nullopt;
}

// Whether the node holds no panel; stops at the first.
bool dock_node_empty(const layout::PaneNode& node) {
    if (const auto* t = node.as_tabs()) return t->panels.empty();
    for (const layout::PaneNode& child : node.as_split()->children)
        if (!dock_node_empty(child)) return false;
    return true;
}

bool dock_region_empty(const Area& area, DockPlacement placement) {
    if (placement == DockPlacement::Center) return dock_node_empty(area.center.root);
    const DockPane* dock = area.dock(placement);
    return !dock || dock_node_empty(dock->tree.root);
}

flow::Elements dock_nothing() { return {}; }

}  // namespace

ElNode tab(const AreaCx& cx, PanelId panel, std::optional<NodeId> group, Memo<std::optional<DockTab>> value,
           std::shared_ptr<TabList> tabs) {
    const auto ref = ambient::element_ref();
    tabs->emplace_back(panel, ref);
    reactive::cleanup_boxed([tabs, panel, ref] {
        std::erase_if(*tabs, [&](const std::pair<PanelId, ElementRef>& e) { return e.first == panel && e.second == ref; });
    });
    const auto hovered = reactive::stored(false);
    const auto long_pressed = reactive::stored(false);
    const bool desktop = ambient::is_desktop();
    View tab;
    bind_ref(tab.node(), ref);
    // Once dragging, the tab keeps the gesture against any element that asks to take it over.
    kiv_core::element::responder::of(tab.node()).keeps_touch = true;
    const auto render_tab = cx.props.render_tab;
    // A tab's place changes whenever a tab before it comes or goes; only an owner's renderer shows
    // it, so the plain label and the selected state read just what they show.
    const auto present = reactive::computed([value] { return value.get().has_value(); });
    const auto selected = reactive::computed([value] {
        const auto v = value.get();
        return v && v->active;
    });
    return std::move(tab)
        .role(AccessibilityRole::Tab)
        .accessibility_state([selected] {
            AccessibilityState state;
            state.selected = selected.get();
            return state;
        })
        .app_class(cx.props.tab_class)
        .inline_style(cx.props.tab_style)
        .on_press([cx, panel] { cx.select(panel.view()); })
        // Only a free pointer hovers: one that arrives with a button or finger down is dragging
        // across the tab, which must not open a touch drag without the long press.
        .on_mouse_enter([hovered](const kiv_core::ops::MouseEvent& e) {
            if (!e.pressed_button) hovered.replace(true);
        })
        .on_mouse_leave([hovered] { hovered.replace(false); })
        .on_press_down([long_pressed] { long_pressed.replace(false); })
        .on_long_press([long_pressed] { long_pressed.replace(true); })
        .claim_touches(kiv_core::element::responder::TouchClaim::deciding(
            [cx, group, desktop, hovered, long_pressed](const kiv_core::element::responder::ClaimRequest& request) {
                if (!desktop && !hovered.get() && !long_pressed.get()) return;
                const bool permitted = reactive::untracked(
                    [&] { return group ? cx.draggable(*group) : !cx.props.locked.get(); });
                if (!permitted) return;
                const float dx = request.pan.translation.x.value, dy = request.pan.translation.y.value;
                request.claim = std::sqrt(dx * dx + dy * dy) >= DRAG_THRESHOLD;
            },
            kiv_core::element::responder::ClaimPhase::Move))
        .on_responder_grant([cx, panel, group](const kiv_core::element::responder::ResponderEvent& e) {
            cx.start_drag(panel, group, e.page.x.value, e.page.y.value);
        })
        .on_responder_move([cx](const kiv_core::element::responder::ResponderEvent& e) {
            cx.drag_to(e.page.x.value, e.page.y.value);
        })
        .on_responder_release([cx](const kiv_core::element::responder::ResponderEvent& e) {
            cx.drop_at(e.page.x.value, e.page.y.value);
        })
        .on_responder_terminate([cx](const kiv_core::element::responder::ResponderEvent&) { cx.cancel_drag(); })
        .child(flow::dynamic(flow::render_of([value, present, render_tab, panel]() -> flow::Elements {
            const auto renderer = render_tab.get();
            flow::Elements out;
            if (!renderer) {
                if (present.get()) out.push_back(Text(panel).into_element());
                return out;
            }
            const auto v = value.get();
            if (v) out.push_back(renderer->render(*v, panel));
            return out;
        })))
        .into_element();
}

ElNode panel_slot(const AreaCx& cx, PanelId panel, Memo<bool> shown) {
    View slot;
    slot.absolute();
    auto& r = slot.node().style;
    for (StyleKey key : {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left}) dock_zero(r, key);
    const auto render_panel = cx.props.render_panel;
    return std::move(slot)
        .style_when([shown] { return !shown.get(); },
                    [](StyleRefinement& s) { setters::keyword(s, StyleKey::Display, "none"); })
        .child(flow::dynamic(flow::render_of([render_panel, panel]() -> flow::Elements {
            const auto renderer = render_panel.get();
            if (!renderer) return dock_nothing();
            View content(renderer->render(DockPanel(panel), panel));
            auto& c = content.node().style;
            dock_flex_fill(c);
            setters::keyword(c, StyleKey::Display, "grid");
            setters::css(c, StyleKey::GridTemplateColumns, reactive::Reactive<SharedString>(SharedString("1fr")));
            setters::css(c, StyleKey::GridTemplateRows, reactive::Reactive<SharedString>(SharedString("1fr")));
            flow::Elements out;
            out.push_back(std::move(content).into_element());
            return out;
        })))
        .into_element();
}

namespace {

ElNode split_view(const AreaCx& cx, NodeId node) {
    using resizable::panel::ResizablePanelElement;
    using resizable::panel::ResizablePanelGroupElement;
    const auto axis = reactive::computed([cx, node] {
        return cx.area.with([&](const Area& a) {
            const auto shape = a.shape(node);
            if (shape)
                if (const auto* split = std::get_if<SplitShape>(&shape->value)) return split->axis;
            return layout::Axis::Horizontal;
        });
    });
    const auto slots = reactive::computed([cx, node] { return slots_of(cx, node); });
    ResizablePanelGroupElement group =
        ResizablePanelGroupElement()
            .axis([axis] { return axis.get(); })
            .handle_class(cx.props.handle_class)
            .handle_thumb_class(cx.props.handle_thumb_class)
            .handle_accessibility_label(cx.props.handle_accessibility_label)
            .on_resize([cx, node, slots](const std::vector<Points>& report) {
                const auto sizes = sizes_from_report(slots.get_untracked(), report);
                cx.edit([&](Area& a) { return a.set_split_sizes(node, sizes); });
            });
    group.props().handle_style = cx.props.handle_style;
    group.props().handle_thumb_style = cx.props.handle_thumb_style;
    return std::move(group)
        .child(flow::each(
            slots, [](const Slot& s) { return s.node; },
            [cx](reactive::ReadSignal<Slot> item, reactive::ReadSignal<size_t>) {
                const NodeId child = item.get_untracked().node;
                return resizable::panel::resizable_panel()
                    .size([item]() -> std::optional<Points> {
                        const Slot s = item.get();
                        if (s.last) return std::nullopt;
                        return s.size;
                    })
                    .visible([item] { return item.get().visible; })
                    .child(node_view(cx, child))
                    .into_element();
            }))
        .into_element();
}

}  // namespace

namespace {

// Whether any panel below the node is visible; stops at the first.
bool dock_any_visible(const layout::PaneNode& node, const PanelOptionsIndex& index) {
    if (const auto* t = node.as_tabs()) {
        for (const PanelId& p : t->panels)
            if (index.is_visible(p.view())) return true;
        return false;
    }
    for (const layout::PaneNode& child : node.as_split()->children)
        if (dock_any_visible(child, index)) return true;
    return false;
}

}  // namespace

std::vector<Slot> slots_of(const AreaCx& cx, NodeId split) {
    return cx.area.with([&](const Area& area) { return slots_in(area, cx, split); });
}

std::vector<Slot> slots_in(const Area& area, const AreaCx& cx, NodeId split) {
    std::vector<Slot> out;
    const auto shape = area.shape(split);
    if (!shape) return out;
    const auto* s = std::get_if<SplitShape>(&shape->value);
    if (!s) return out;
    const auto held = cx.options_index.get();
    const PanelOptionsIndex& index = *held;
    const size_t n = std::min(s->children.size(), s->sizes.size());
    for (size_t i = 0; i < n; ++i) {
        Slot slot;
        slot.node = s->children[i];
        slot.size = s->sizes[i];
        for (const auto& [placement, tree] : area.trees()) {
            const layout::PaneNode* found = tree->find_node(slot.node);
            if (!found) continue;
            slot.visible = dock_any_visible(*found, index);
            break;
        }
        out.push_back(slot);
    }
    for (size_t i = out.size(); i-- > 0;)
        if (out[i].visible) {
            out[i].last = true;
            break;
        }
    return out;
}

std::vector<std::optional<Points>> sizes_from_report(const std::vector<Slot>& slots, const std::vector<Points>& report) {
    std::vector<std::optional<Points>> out;
    out.reserve(slots.size());
    size_t cursor = 0;
    for (const Slot& s : slots) {
        if (s.visible && cursor < report.size())
            out.push_back(report[cursor++]);
        else
            out.push_back(s.size);
    }
    return out;
}

namespace {

std::optional<PanelId> shown_among(const AreaCx& cx, const PanelIds& panels, size_t active) {
    const size_t n = panels.size();
    const auto options = cx.options_index.get();
    if (active < n && options->is_visible(panels[active].view())) return panels[active];
    for (const PanelId& p : panels)
        if (options->is_visible(p.view())) return p;
    return std::nullopt;
}

// The tab group node with the id, center first; null for a split or an unknown id.
const layout::NodeKind::Tabs* dock_tabs_of(const Area& area, NodeId id) {
    for (const auto& [placement, tree] : area.trees())
        if (const layout::PaneNode* node = tree->find_node(id)) return node->as_tabs();
    return nullptr;
}

}  // namespace

std::optional<PanelId> shown_of(const AreaCx& cx, const Group& group) {
    return shown_among(cx, group.panels, group.active);
}

std::optional<DockTab> tab_value(const AreaCx& cx, std::string_view panel) {
    const auto index = cx.area_index.get();
    const IndexedPanel* found = index->panel(panel);
    if (!found) return std::nullopt;
    const IndexedGroup& entry = index->at(found->group);
    const bool active = entry.shown && (*entry.panels)[*entry.shown].view() == panel;
    const bool closable = cx.closable(panel);
    const auto zoomed = cx.zoom.get();
    return DockTab(PanelId(std::string(panel)), entry.id, found->visible_rank, active, closable,
                   zoomed && *zoomed == entry.id);
}

namespace {

// What a tab shows besides whether it is active: its place among the visible tabs and whether it
// may close. Held per group and compared by value, so a press that only changes the active tab
// leaves every tab's value as it was.
struct TabFact {
    size_t rank = 0;
    bool closable = false;
    bool operator==(const TabFact&) const = default;
};

// Keys point into `listed`, which the table holds.
struct TabFactTable {
    std::shared_ptr<const PanelIds> listed;
    std::unordered_map<std::string_view, TabFact> by_panel;
};

struct TabFacts {
    std::shared_ptr<const TabFactTable> table;
    bool operator==(const TabFacts& other) const {
        if (table == other.table) return true;
        if (!table || !other.table) return false;
        return table->by_panel == other.table->by_panel;
    }
};

// A group's panels, made once per change and shared by what reads them: the tabs listed (the same
// list while every panel is visible) and both lists of rows. Equal lists compare equal, so a press
// that only changes the active tab changes nothing here.
struct GroupPanels {
    std::shared_ptr<const PanelIds> list;
    bool operator==(const GroupPanels& other) const {
        if (list == other.list) return true;
        if (!list || !other.list) return false;
        return *list == *other.list;
    }
};

// The rows of a group's list, read where the list is held: the reader keeps the list it gave until
// it is asked again, which is after the rows have read it.
flow::Rows<PanelId, PanelId>::HeldItems dock_held_panels(Memo<GroupPanels> panels) {
    auto kept = std::make_shared<std::shared_ptr<const PanelIds>>();
    return [panels, kept]() -> const PanelIds& {
        static const PanelIds none;
        *kept = panels.get().list;
        return *kept ? **kept : none;
    };
}

}  // namespace

ElNode tab_group(const AreaCx& cx, NodeId id) {
    // Read from the layout in place: a press changes the active index, and neither this list nor
    // the shown panel copies every panel of the group to find that out.
    const auto panels = reactive::computed([cx, id] {
        return cx.area.with([&](const Area& a) {
            const auto* tabs = dock_tabs_of(a, id);
            return GroupPanels{tabs ? std::make_shared<const PanelIds>(tabs->panels) : nullptr};
        });
    });
    const auto listed = reactive::computed([cx, panels] {
        const auto options = cx.options_index.get();
        const GroupPanels all = panels.get();
        if (!all.list) return all;
        const auto hidden = [&](const PanelId& p) { return !options->is_visible(p.view()); };
        if (std::none_of(all.list->begin(), all.list->end(), hidden)) return all;
        auto out = std::make_shared<PanelIds>();
        out->reserve(all.list->size());
        for (const PanelId& p : *all.list)
            if (!hidden(p)) out->push_back(p);
        return GroupPanels{std::move(out)};
    });
    const auto shown = reactive::computed([cx, id]() -> std::optional<PanelId> {
        return cx.area.with([&](const Area& a) -> std::optional<PanelId> {
            const auto* tabs = dock_tabs_of(a, id);
            if (!tabs) return std::nullopt;
            return shown_among(cx, tabs->panels, tabs->active_ix);
        });
    });
    // Whether the group's own rule lets a tab go; a press changes the area but not this answer.
    const auto releasable = reactive::computed([cx, id] { return cx.area_index.get()->draggable(id, false); });
    // Built from the group's listing (a tab's place is its place there) and the closing rule's
    // inputs, none of which a press changes, so a press leaves every tab's facts as they were.
    // The tabs read them from a signal written only when they differ: a change of the layout
    // reaches this one effect, not every tab of the group. Only an owner's tab renderer shows a
    // place or the closing rule: without one no table is made, and no tab reads it, so a tab taken
    // out of a long bar reruns nothing for the tabs after it.
    const auto rendered = reactive::computed([cx] { return cx.props.render_tab.get().has_value(); });
    const auto make_facts = [cx, listed, releasable] {
        auto table = std::make_shared<TabFactTable>();
        table->listed = listed.get().list;
        if (!table->listed) table->listed = std::make_shared<const PanelIds>();
        const PanelIds& shown = *table->listed;
        const bool locked = cx.props.locked.get();
        const bool may_close = !locked && releasable.get();
        const auto options = cx.options_index.get();
        table->by_panel.reserve(shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            const std::string_view p = shown[i].view();
            table->by_panel.emplace(p, TabFact{i, may_close && options->of(p).is_closable()});
        }
        return TabFacts{std::move(table)};
    };
    // Filled by the effect's first run, which comes at once.
    const auto facts = reactive::Signal<TabFacts>::new_(TabFacts{});
    reactive::render_effect([facts, make_facts, rendered] {
        TabFacts now = rendered.get() ? make_facts() : TabFacts{};
        reactive::untracked([&] {
            if (!(facts.get() == now)) facts.set(std::move(now));
        });
    });
    const auto zoomed = reactive::computed([cx, id] {
        const auto z = cx.zoom.get();
        return z && *z == id;
    });
    const auto selector = std::make_shared<ShownSelector>(shown);
    const auto bar = ambient::element_ref();
    const auto body = ambient::element_ref();
    const auto tabs = std::make_shared<TabList>();
    cx.register_group(GroupRefs{id, tabs, bar, body});

    View bar_view;
    bind_ref(bar_view.node(), bar);
    View body_view;
    bind_ref(body_view.node(), body);
    {
        auto& r = body_view.node().style;
        setters::keyword(r, StyleKey::Position, "relative");
        dock_flex_fill(r);
        dock_zero(r, StyleKey::MinHeight);
        setters::keyword(r, StyleKey::Overflow, "hidden");
    }
    View group_view;
    {
        auto& r = group_view.node().style;
        setters::keyword(r, StyleKey::FlexDirection, "column");
        dock_flex_fill(r);
        dock_no_min(r);
    }
    return std::move(group_view)
        .app_class(cx.props.group_class)
        .inline_style(cx.props.group_style)
        .child(std::move(bar_view)
                   .role(AccessibilityRole::Tablist)
                   .app_class(cx.props.tab_bar_class)
                   .inline_style(cx.props.tab_bar_style)
                   // Each panel is its own row's key.
                   .child(flow::each_held<PanelId, PanelId>(
                       dock_held_panels(listed), {},
                       [cx, id, tabs, facts, zoomed, selector, rendered](reactive::ReadSignal<PanelId> item,
                                                                         reactive::ReadSignal<size_t>) -> flow::Elements {
                           const PanelId panel = item.get_untracked();
                           const auto active = selector->of(panel);
                           const auto value = reactive::computed([panel, id, facts, zoomed, active,
                                                                  rendered]() -> std::optional<DockTab> {
                               // The plain label shows only that the tab is there and selected.
                               if (!rendered.get()) return DockTab(panel, id, 0, active.get(), false, false);
                               const auto held = facts.get();
                               if (!held.table) return std::nullopt;
                               const auto found = held.table->by_panel.find(panel.view());
                               if (found == held.table->by_panel.end()) return std::nullopt;
                               return DockTab(panel, id, found->second.rank, active.get(), found->second.closable,
                                              zoomed.get());
                           });
                           return flow::into_elements(tab(cx, panel, id, value, tabs));
                       })))
        .child(std::move(body_view)
                   .app_class(cx.props.content_class)
                   .inline_style(cx.props.content_style)
                   .child(flow::each_held<PanelId, PanelId>(
                       dock_held_panels(panels), {},
                       [cx, selector](reactive::ReadSignal<PanelId> item, reactive::ReadSignal<size_t>) -> flow::Elements {
                           const PanelId panel = item.get_untracked();
                           const auto flag = selector->of(panel);
                           const auto on = reactive::computed([flag] { return flag.get(); });
                           return flow::into_elements(panel_slot(cx, panel, on));
                       })))
        .into_element();
}

ElNode node_view(const AreaCx& cx, NodeId node) {
    const auto shape = cx.area.with_untracked([&](const Area& a) { return a.shape(node); });
    if (!shape) return View().into_element();
    if (std::holds_alternative<Shape::Tabs>(shape->value)) return tab_group(cx, node);
    return split_view(cx, node);
}

ElNode region(const AreaCx& cx, DockPlacement placement) {
    const auto root = reactive::computed(
        [cx, placement] { return cx.area.with([&](const Area& a) { return dock_region_root(a, placement); }); });
    const auto empty = reactive::computed(
        [cx, placement] { return cx.area.with([&](const Area& a) { return dock_region_empty(a, placement); }); });
    const auto render_empty = cx.props.render_empty;
    return dock_cell()
        .child(flow::when(empty,
                          [placement, render_empty]() -> flow::Elements {
                              if (placement != DockPlacement::Center) return dock_nothing();
                              const auto renderer = render_empty.get();
                              if (!renderer) return dock_nothing();
                              View content(renderer->render(PlacementValue(DockPlacement::Center), SharedString("empty")));
                              dock_flex_fill(content.node().style);
                              flow::Elements out;
                              out.push_back(std::move(content).into_element());
                              return out;
                          })
                   .otherwise([cx, root]() -> flow::Elements {
                       flow::Elements out;
                       out.push_back(flow::dynamic(flow::render_of([cx, root]() -> flow::Elements {
                           const auto id = root.get();
                           flow::Elements inner;
                           if (id) inner.push_back(node_view(cx, *id));
                           return inner;
                       })));
                       return out;
                   }))
        .into_element();
}

ElNode regular_view(const AreaCx& cx) {
    View outer = dock_cell();
    setters::keyword(outer.node().style, StyleKey::FlexDirection, "row");
    View middle = dock_cell();
    setters::keyword(middle.node().style, StyleKey::FlexDirection, "row");
    View column = dock_cell();
    setters::keyword(column.node().style, StyleKey::FlexDirection, "column");
    View center;
    dock_flex_fill(center.node().style);
    dock_zero(center.node().style, StyleKey::MinHeight);
    const auto zoom = cx.zoom;
    return std::move(outer)
        .child(std::move(middle)
                   .style_when([zoom] { return zoom.get().has_value(); },
                               [](StyleRefinement& s) { setters::keyword(s, StyleKey::Display, "none"); })
                   .child(dock_frame(cx, DockPlacement::Left))
                   .child(std::move(column)
                              .child(std::move(center).child(region(cx, DockPlacement::Center)))
                              .child(dock_frame(cx, DockPlacement::Bottom)))
                   .child(dock_frame(cx, DockPlacement::Right)))
        .child(flow::dynamic(flow::render_of([cx, zoom]() -> flow::Elements {
            const auto g = zoom.get();
            flow::Elements out;
            if (g) out.push_back(dock_cell().child(tab_group(cx, *g)).into_element());
            return out;
        })))
        .into_element();
}

value::DockAreaLayout DockAreaApi::layout() const { return cx.area.get_untracked().to_layout(); }

void DockAreaApi::add_panel(PanelId panel, std::optional<DockPlacement> placement, std::optional<Points> size) const {
    std::optional<float> length;
    if (size) length = size->value;
    cx.edit([&](Area& a) { return a.add_panel(panel, placement.value_or(DockPlacement::Center), length); });
}

void DockAreaApi::remove_panel(std::string_view panel) const {
    if (!cx.has_panel("removePanel", panel)) return;
    cx.edit([&](Area& a) { return a.remove_panel(panel); });
}

void DockAreaApi::close_panel(std::string_view panel) const {
    if (!cx.has_panel("closePanel", panel)) return;
    cx.close(panel);
}

void DockAreaApi::move_panel(PanelId panel, const DockTarget& target) const {
    if (target.side ? !cx.has_node("movePanel", target.group) : !cx.has_group("movePanel", target.group)) return;
    const layout::Insert insert = target.to_insert();
    cx.edit([&](Area& a) { return a.move_panel(panel, insert); });
}

void DockAreaApi::split_at(NodeId group, PanelId panel, kiv_core::ops::Placement side) const {
    if (!cx.has_node("splitAt", group)) return;
    DockTarget target;
    target.group = group;
    target.side = side;
    move_panel(std::move(panel), target);
}

void DockAreaApi::select_panel(std::string_view panel) const {
    if (!cx.has_panel("selectPanel", panel)) return;
    cx.select(panel);
}

void DockAreaApi::select_tab(NodeId group, size_t index) const {
    if (!cx.has_group("selectTab", group)) return;
    const auto found = cx.latest().group(group);
    const size_t count = found ? found->panels.size() : 0;
    if (index >= count) {
        kiv_core::log::warn(CX_TARGET, "DockArea.selectTab: tab {} out of range (group {} has {} tabs)", index, group, count);
        return;
    }
    cx.edit([&](Area& a) {
        if (a.center.find_node(group)) return a.center.set_active(group, index);
        for (DockPane& pane : a.docks)
            if (pane.tree.find_node(group)) return pane.tree.set_active(group, index);
        return false;
    });
}

void DockAreaApi::set_dock_open(DockPlacement placement, bool open) const {
    if (!cx.has_dock("setDockOpen", placement)) return;
    cx.set_dock_open(placement, open);
}

void DockAreaApi::toggle_dock(DockPlacement placement) const {
    if (!cx.has_dock("toggleDock", placement)) return;
    cx.set_dock_open(placement, !cx.is_dock_open_untracked(placement));
}

void DockAreaApi::set_dock_size(DockPlacement placement, Points size) const {
    if (!cx.has_dock("setDockSize", placement)) return;
    // At least the smallest dock, at most the largest stored one: an infinite size is kept finite.
    const float stored = std::isnan(size.value) ? dock_placement::MIN_DOCK_SIZE
                                                : std::fmin(std::fmax(size.value, dock_placement::MIN_DOCK_SIZE),
                                                            dock_placement::MAX_DOCK_SIZE);
    cx.edit([&](Area& a) {
        DockPane* pane = a.dock(placement);
        if (!pane || pane->dock.size == stored) return false;
        pane->dock.size = stored;
        return true;
    });
}

void DockAreaApi::toggle_zoom(std::optional<NodeId> group) const { cx.toggle_zoom(group); }

std::optional<NodeId> DockAreaApi::zoomed_group() const { return cx.zoom.get_untracked(); }

std::optional<NodeId> DockAreaApi::group_of(std::string_view panel) const {
    const Area area = cx.area.get_untracked();
    for (const auto& [placement, tree] : area.trees())
        if (const auto id = tree->find_panel_node(panel)) return id;
    return std::nullopt;
}

namespace {

namespace component = kiv_core::element::component;
namespace class_ = kiv_core::element::class_;
using kiv_core::element::Thrown;
using kiv_core::element::call::to_js_box;
using kiv_core::element::call::to_js_nothing;
using kiv_core::element::js::JsHost;
using DockMethodOp = tl::expected<component::MethodOp, Thrown>;

std::string dock_api_no_type(component::TsTypes&) { return ""; }

// A method without a result that runs `f` with the area's methods.
template <typename F>
DockMethodOp dock_api_op(F f) {
    return component::method_op<DockAreaApi>([f = std::move(f)](DockAreaApi& api) -> component::MethodResult {
        f(api);
        return to_js_nothing();
    });
}

#define KIV_DOCK_ARG(VAR, TYPE, POS, METHOD, NAME)                                  \
    auto VAR = class_::arg<TYPE>(host, POS, METHOD, NAME);                          \
    if (!VAR) return tl::make_unexpected(std::move(VAR.error()));

DockMethodOp dock_call_layout(const JsHost&) {
    return component::method_op<DockAreaApi>(
        [](DockAreaApi& api) -> component::MethodResult { return to_js_box(api.layout()); });
}
DockMethodOp dock_call_add_panel(const JsHost& host) {
    KIV_DOCK_ARG(panel, PanelId, 0, "addPanel", "panel")
    KIV_DOCK_ARG(placement, std::optional<DockPlacement>, 1, "addPanel", "placement")
    KIV_DOCK_ARG(size, std::optional<float>, 2, "addPanel", "size")
    std::optional<Points> length;
    if (*size) length = Points(**size);
    return dock_api_op([panel = *panel, placement = *placement, length](DockAreaApi& api) {
        api.add_panel(panel, placement, length);
    });
}
DockMethodOp dock_call_remove_panel(const JsHost& host) {
    KIV_DOCK_ARG(panel, PanelId, 0, "removePanel", "panel")
    return dock_api_op([panel = *panel](DockAreaApi& api) { api.remove_panel(panel.view()); });
}
DockMethodOp dock_call_close_panel(const JsHost& host) {
    KIV_DOCK_ARG(panel, PanelId, 0, "closePanel", "panel")
    return dock_api_op([panel = *panel](DockAreaApi& api) { api.close_panel(panel.view()); });
}
DockMethodOp dock_call_move_panel(const JsHost& host) {
    KIV_DOCK_ARG(panel, PanelId, 0, "movePanel", "panel")
    KIV_DOCK_ARG(target, DockTarget, 1, "movePanel", "target")
    return dock_api_op([panel = *panel, target = *target](DockAreaApi& api) { api.move_panel(panel, target); });
}
DockMethodOp dock_call_split_at(const JsHost& host) {
    KIV_DOCK_ARG(group, uint64_t, 0, "splitAt", "group")
    KIV_DOCK_ARG(panel, PanelId, 1, "splitAt", "panel")
    KIV_DOCK_ARG(side, kiv_core::ops::Placement, 2, "splitAt", "side")
    return dock_api_op([group = *group, panel = *panel, side = *side](DockAreaApi& api) { api.split_at(group, panel, side); });
}
DockMethodOp dock_call_select_panel(const JsHost& host) {
    KIV_DOCK_ARG(panel, PanelId, 0, "selectPanel", "panel")
    return dock_api_op([panel = *panel](DockAreaApi& api) { api.select_panel(panel.view()); });
}
DockMethodOp dock_call_select_tab(const JsHost& host) {
    KIV_DOCK_ARG(group, uint64_t, 0, "selectTab", "group")
    KIV_DOCK_ARG(index, kiv_core::element::value::Usize, 1, "selectTab", "index")
    return dock_api_op([group = *group, index = index->value](DockAreaApi& api) { api.select_tab(group, index); });
}
DockMethodOp dock_call_toggle_dock(const JsHost& host) {
    KIV_DOCK_ARG(placement, DockPlacement, 0, "toggleDock", "placement")
    return dock_api_op([placement = *placement](DockAreaApi& api) { api.toggle_dock(placement); });
}
DockMethodOp dock_call_set_dock_open(const JsHost& host) {
    KIV_DOCK_ARG(placement, DockPlacement, 0, "setDockOpen", "placement")
    KIV_DOCK_ARG(open, bool, 1, "setDockOpen", "open")
    return dock_api_op([placement = *placement, open = *open](DockAreaApi& api) { api.set_dock_open(placement, open); });
}
DockMethodOp dock_call_set_dock_size(const JsHost& host) {
    KIV_DOCK_ARG(placement, DockPlacement, 0, "setDockSize", "placement")
    KIV_DOCK_ARG(size, float, 1, "setDockSize", "size")
    return dock_api_op([placement = *placement, size = *size](DockAreaApi& api) { api.set_dock_size(placement, Points(size)); });
}
DockMethodOp dock_call_toggle_zoom(const JsHost& host) {
    KIV_DOCK_ARG(group, std::optional<uint64_t>, 0, "toggleZoom", "group")
    return dock_api_op([group = *group](DockAreaApi& api) { api.toggle_zoom(group); });
}
DockMethodOp dock_call_zoomed_group(const JsHost&) {
    return component::method_op<DockAreaApi>(
        [](DockAreaApi& api) -> component::MethodResult { return to_js_box(api.zoomed_group()); });
}
DockMethodOp dock_call_group_of(const JsHost& host) {
    KIV_DOCK_ARG(panel, PanelId, 0, "groupOf", "panel")
    return component::method_op<DockAreaApi>([panel = *panel](DockAreaApi& api) -> component::MethodResult {
        return to_js_box(api.group_of(panel.view()));
    });
}

#undef KIV_DOCK_ARG

constexpr component::MethodArgDecl DOCK_PANEL_ARGS[] = {{"panel", &dock_api_no_type, false}};
constexpr component::MethodArgDecl DOCK_ADD_ARGS[] = {
    {"panel", &dock_api_no_type, false}, {"placement", &dock_api_no_type, true}, {"size", &dock_api_no_type, true}};
constexpr component::MethodArgDecl DOCK_MOVE_ARGS[] = {{"panel", &dock_api_no_type, false},
                                                       {"target", &dock_api_no_type, false}};
constexpr component::MethodArgDecl DOCK_SPLIT_ARGS[] = {
    {"group", &dock_api_no_type, false}, {"panel", &dock_api_no_type, false}, {"side", &dock_api_no_type, false}};
constexpr component::MethodArgDecl DOCK_TAB_ARGS[] = {{"group", &dock_api_no_type, false},
                                                      {"index", &dock_api_no_type, false}};
constexpr component::MethodArgDecl DOCK_PLACEMENT_ARGS[] = {{"placement", &dock_api_no_type, false}};
constexpr component::MethodArgDecl DOCK_OPEN_ARGS[] = {{"placement", &dock_api_no_type, false},
                                                       {"open", &dock_api_no_type, false}};
constexpr component::MethodArgDecl DOCK_SIZE_ARGS[] = {{"placement", &dock_api_no_type, false},
                                                       {"size", &dock_api_no_type, false}};
constexpr component::MethodArgDecl DOCK_ZOOM_ARGS[] = {{"group", &dock_api_no_type, true}};

}  // namespace

const component::Method DockAreaApi::METHODS[14] = {
    {"layout", "", {}, nullptr, &dock_call_layout, &dock_api_no_type},
    {"addPanel", "", DOCK_ADD_ARGS, nullptr, &dock_call_add_panel, nullptr},
    {"removePanel", "", DOCK_PANEL_ARGS, nullptr, &dock_call_remove_panel, nullptr},
    {"closePanel", "", DOCK_PANEL_ARGS, nullptr, &dock_call_close_panel, nullptr},
    {"movePanel", "", DOCK_MOVE_ARGS, nullptr, &dock_call_move_panel, nullptr},
    {"splitAt", "", DOCK_SPLIT_ARGS, nullptr, &dock_call_split_at, nullptr},
    {"selectPanel", "", DOCK_PANEL_ARGS, nullptr, &dock_call_select_panel, nullptr},
    {"selectTab", "", DOCK_TAB_ARGS, nullptr, &dock_call_select_tab, nullptr},
    {"toggleDock", "", DOCK_PLACEMENT_ARGS, nullptr, &dock_call_toggle_dock, nullptr},
    {"setDockOpen", "", DOCK_OPEN_ARGS, nullptr, &dock_call_set_dock_open, nullptr},
    {"setDockSize", "", DOCK_SIZE_ARGS, nullptr, &dock_call_set_dock_size, nullptr},
    {"toggleZoom", "", DOCK_ZOOM_ARGS, nullptr, &dock_call_toggle_zoom, nullptr},
    {"zoomedGroup", "", {}, nullptr, &dock_call_zoomed_group, &dock_api_no_type},
    {"groupOf", "", DOCK_PANEL_ARGS, nullptr, &dock_call_group_of, &dock_api_no_type},
};

ElNode DockArea::view(Props& props, uint32_t instance) {
    const AreaCx cx = AreaCx::make(props, instance);
    cx.watch();
    reactive::register_api(instance, DockAreaApi{cx});
    const bool terminal = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    View root;
    {
        auto& r = root.node().style;
        setters::keyword(r, StyleKey::Position, "relative");
        setters::keyword(r, StyleKey::FlexDirection, "row");
        setters::keyword(r, StyleKey::Overflow, "hidden");
        dock_no_min(r);
        if (terminal) setters::number(r, StyleKey::FlexGrow, reactive::Reactive<float>(1.0f));
    }
    const auto size = cx.size;
    return std::move(root)
        .on_layout([size](const kiv_core::element::events::Rect& bounds) { size.set(bounds.size); })
        .child(flow::when(cx.compact, [cx] { return compact::compact_view(cx); })
                   .otherwise([cx] { return regular_view(cx); })
                   .into_element())
        .child(drop_indicator(cx, terminal))
        .child(drag_preview(cx))
        .into_element();
}

}  // namespace kiv_base::dock::dock_area
