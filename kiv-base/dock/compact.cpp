#include "kiv-base/dock/compact.h"

#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/kit/popup/bottom_sheet.h"
#include "kiv-base/kit/popup/sheet_motion.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace kiv_base::dock::compact {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
namespace events = kiv_core::element::events;
namespace setters = kiv_core::element::style::setters;
using dock_area::DockTab;
using dock_area::TabList;
using kiv_core::element::SharedString;
using kiv_core::element::builder::View;
using kiv_core::element::host::Overlay;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::EventKind;
using kiv_core::ops::Placement;
using kiv_core::style::StyleKey;
using CompactPanels = std::vector<PanelId>;

void compact_length(StyleRefinement& r, StyleKey key, float points) {
    setters::length(r, key, reactive::Reactive<Length>(Length(Points(points))));
}

// flexGrow 1, flexShrink 1, flexBasis 0.
void compact_fill(StyleRefinement& r) {
    setters::number(r, StyleKey::FlexGrow, reactive::Reactive<float>(1.0f));
    setters::number(r, StyleKey::FlexShrink, reactive::Reactive<float>(1.0f));
    compact_length(r, StyleKey::FlexBasis, 0);
}

Placement compact_sheet_side(DockPlacement placement) {
    switch (placement) {
        case DockPlacement::Left: return Placement::Left;
        case DockPlacement::Right: return Placement::Right;
        default: return Placement::Bottom;
    }
}

std::optional<dock_area::DockInfo> compact_dock_info(const AreaCx& cx, DockPlacement placement) {
    const auto dock = cx.area.with([&](const Area& a) -> std::optional<Dock> {
        const DockPane* pane = a.dock(placement);
        if (!pane) return std::nullopt;
        return pane->dock;
    });
    if (!dock) return std::nullopt;
    return dock_area::DockInfo(placement, cx.is_dock_open(placement), Points(dock->size), dock->collapsible);
}

ElNode compact_tab_strip(const AreaCx& cx, reactive::Memo<CompactPanels> listed,
                         reactive::Memo<std::optional<PanelId>> active_panel) {
    const auto strip = ambient::element_ref();
    const auto tabs = std::make_shared<TabList>();
    cx.register_group(dock_area::GroupRefs{std::nullopt, tabs, strip, std::nullopt});
    View bar;
    bind_ref(bar.node(), strip);
    return std::move(bar)
        .role(AccessibilityRole::Tablist)
        .app_class(cx.props.tab_bar_class)
        .inline_style(cx.props.tab_bar_style)
        .child(flow::each(
            listed, [](const PanelId& p) { return p; },
            [cx, tabs, active_panel](reactive::ReadSignal<PanelId> item, reactive::ReadSignal<size_t> position) {
                const PanelId panel = item.get_untracked();
                const auto value = reactive::computed([cx, panel, position, active_panel]() -> std::optional<DockTab> {
                    auto v = dock_area::tab_value(cx, panel.view());
                    if (!v) return std::nullopt;
                    v->index = position.get();
                    const auto shown = active_panel.get();
                    v->active = shown && *shown == panel;
                    return v;
                });
                return dock_area::tab(cx, panel, std::nullopt, value, tabs);
            }))
        .into_element();
}

ElNode compact_content(const AreaCx& cx, reactive::Memo<CompactPanels> panels,
                       reactive::Memo<std::optional<PanelId>> active_panel) {
    View pane;
    {
        auto& r = pane.node().style;
        setters::keyword(r, StyleKey::Position, "relative");
        compact_fill(r);
        compact_length(r, StyleKey::MinHeight, 0);
        setters::keyword(r, StyleKey::Overflow, "hidden");
    }
    const auto empty = reactive::computed([panels] { return panels.get().empty(); });
    const auto render_empty = cx.props.render_empty;
    return std::move(pane)
        .app_class(cx.props.content_class)
        .inline_style(cx.props.content_style)
        .child(flow::each(
            panels, [](const PanelId& p) { return p; },
            [cx, active_panel](reactive::ReadSignal<PanelId> item, reactive::ReadSignal<size_t>) {
                const PanelId panel = item.get_untracked();
                const auto on = reactive::computed([active_panel, panel] {
                    const auto shown = active_panel.get();
                    return shown && *shown == panel;
                });
                return dock_area::panel_slot(cx, panel, on);
            }))
        .child(flow::when(empty, [render_empty]() -> flow::Elements {
            flow::Elements out;
            const auto renderer = render_empty.get();
            if (!renderer) return out;
            View content(renderer->render(dock_area::PlacementValue(DockPlacement::Center), SharedString("empty")));
            compact_fill(content.node().style);
            out.push_back(std::move(content).into_element());
            return out;
        }).into_element())
        .into_element();
}

void compact_place_style(StyleRefinement& r, const DrawerPlace& place) {
    const std::pair<StyleKey, std::optional<float>> entries[] = {
        {StyleKey::Top, place.top},     {StyleKey::Bottom, place.bottom}, {StyleKey::Left, place.left},
        {StyleKey::Right, place.right}, {StyleKey::Width, place.width},   {StyleKey::Height, place.height},
        {StyleKey::MaxHeight, place.max_height}};
    for (const auto& [key, value] : entries)
        if (value) compact_length(r, key, *value);
}

// The panel's contents: the owner's dock content, then the dock's own tree; in the terminal idiom
// both inside one cell that fills the panel.
std::vector<ElNode> compact_drawer_body(const AreaCx& cx, DockPlacement placement,
                                        reactive::Memo<std::optional<dock_area::DockInfo>> info) {
    const auto render_dock = cx.props.render_dock;
    std::vector<ElNode> parts;
    parts.push_back(flow::dynamic(flow::render_of([render_dock, info, placement]() -> flow::Elements {
        flow::Elements out;
        const auto renderer = render_dock.get();
        const auto value = info.get();
        if (!renderer || !value) return out;
        out.push_back(renderer->render(*value, SharedString(std::string(state::placement_name(placement)))));
        return out;
    })));
    View body;
    compact_fill(body.node().style);
    compact_length(body.node().style, StyleKey::MinHeight, 0);
    parts.push_back(std::move(body).child(dock_area::region(cx, placement)).into_element());
    if (ambient::idiom() != kiv_core::platform::Idiom::Terminal) return parts;
    View cell;
    cell.absolute();
    {
        auto& r = cell.node().style;
        for (StyleKey key : {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left}) compact_length(r, key, 0);
        setters::keyword(r, StyleKey::FlexDirection, "column");
    }
    for (ElNode& part : parts) cell.node().children.push_back(std::move(part));
    std::vector<ElNode> one;
    one.push_back(std::move(cell).into_element());
    return one;
}

ElNode compact_drawer_now(const AreaCx& cx, DockPlacement placement) {
    const auto info = reactive::computed([cx, placement] { return compact_dock_info(cx, placement); });
    const Placement side = compact_sheet_side(placement);
    const auto motion = popup::SheetMotion::make(
        [info] {
            const auto i = info.get();
            return i && i->open;
        },
        [side] { return side; });
    const bool bottom = placement == DockPlacement::Bottom;
    const auto close = [cx, placement] { cx.set_dock_open(placement, false); };
    ElNode behind = popup::backdrop(motion.progress.node(), cx.props.backdrop_class, cx.props.backdrop_style, close);
    Overlay panel;
    setters::keyword(panel.node().style, StyleKey::FlexDirection, "column");
    auto built =
        std::move(panel)
            .style_with([info, placement](StyleRefinement& r) {
                const float kb = std::max(ambient::keyboard_height().value - ambient::safe_area().bottom.value, 0.0f);
                const auto i = info.get();
                const float room = ambient::window().height.value - ambient::safe_area().top.value - kb;
                compact_place_style(r, drawer_place(placement, kb, i ? i->size.value : 0.0f, room));
            })
            .app_class(bottom ? cx.props.sheet_class : cx.props.drawer_class)
            .inline_style(bottom ? cx.props.sheet_style : cx.props.drawer_style)
            .bind_transform(0, motion.offset_x_node)
            .bind_transform(1, motion.offset_y_node)
            .on_layout([motion](const events::Rect& r) { motion.laid_out(r.size.width.value, r.size.height.value); })
            .listen(EventKind::Cancel, kiv_core::element::builder::into_listener<kiv_core::element::builder::Unit>(close),
                    events::unit);
    for (ElNode& child : compact_drawer_body(cx, placement, info)) built.node().children.push_back(std::move(child));
    // Hidden while the drawer is not there. The overlays hide themselves rather than under a
    // hidden wrapper: an overlay below an undisplayed view is taken off the screen altogether, and
    // the dock's panels stay mounted (and keep their views) while compact mode lasts.
    const auto present = motion.present;
    const auto absent = [present] { return !present.get(); };
    const auto undisplayed = [](StyleRefinement& s) { setters::keyword(s, StyleKey::Display, "none"); };
    setters::style_when(behind.style, reactive::reactive_of<bool>(absent), undisplayed);
    built.style_when(absent, undisplayed);
    View wrapper;
    wrapper.absolute();
    return std::move(wrapper).child(std::move(behind)).child(std::move(built).into_element()).into_element();
}

}  // namespace

std::vector<Group> center_groups(const Area& area) {
    std::vector<Group> out = area.groups();
    std::erase_if(out, [](const Group& g) { return g.placement != DockPlacement::Center; });
    return out;
}

std::optional<Group> active_group(const std::vector<Group>& groups, std::optional<NodeId> selected) {
    if (groups.empty()) return std::nullopt;
    if (selected)
        for (const Group& g : groups)
            if (g.id == *selected) return g;
    return groups.front();
}

DrawerPlace drawer_place(DockPlacement placement, float kb, float size, float room) {
    DrawerPlace place;
    switch (placement) {
        case DockPlacement::Left:
        case DockPlacement::Right:
            place.top = 0;
            place.bottom = kb;
            (placement == DockPlacement::Left ? place.left : place.right) = 0;
            place.width = size;
            break;
        default:
            place.left = 0;
            place.right = 0;
            place.bottom = kb > 0 ? kb : 0;
            place.height = size;
            if (kb > 0) place.max_height = room;
            break;
    }
    return place;
}

ElNode drawer(const AreaCx& cx, DockPlacement placement) {
    const auto exists = reactive::computed(
        [cx, placement] { return cx.area.with([&](const Area& a) { return a.dock(placement) != nullptr; }); });
    return flow::when(exists, [cx, placement]() -> flow::Elements {
        flow::Elements out;
        out.push_back(compact_drawer_now(cx, placement));
        return out;
    }).into_element();
}

ElNode compact_view(const AreaCx& cx) {
    const auto groups = reactive::computed([cx] { return cx.area.with([](const Area& a) { return center_groups(a); }); });
    const auto chosen = cx.compact_group;
    const auto active = reactive::computed([groups, chosen] { return active_group(groups.get(), chosen.get()); });
    const auto active_panel = reactive::computed([cx, active]() -> std::optional<PanelId> {
        const auto g = active.get();
        if (!g) return std::nullopt;
        return dock_area::shown_of(cx, *g);
    });
    const auto panels = reactive::computed([groups] {
        CompactPanels out;
        for (const Group& g : groups.get()) out.insert(out.end(), g.panels.begin(), g.panels.end());
        return out;
    });
    const auto listed = reactive::computed([cx, panels] {
        CompactPanels out;
        const auto held = cx.options_index.get();
        const dock_area::PanelOptionsIndex& index = *held;
        for (const PanelId& p : panels.get())
            if (index.is_visible(p.view())) out.push_back(p);
        return out;
    });
    View frame;
    {
        auto& r = frame.node().style;
        compact_fill(r);
        setters::keyword(r, StyleKey::FlexDirection, "column");
        compact_length(r, StyleKey::MinHeight, 0);
    }
    View root;
    {
        auto& r = root.node().style;
        compact_fill(r);
        setters::keyword(r, StyleKey::FlexDirection, "column");
        compact_length(r, StyleKey::MinWidth, 0);
        compact_length(r, StyleKey::MinHeight, 0);
    }
    return std::move(root)
        .child(std::move(frame)
                   .app_class(cx.props.group_class)
                   .inline_style(cx.props.group_style)
                   .child(compact_tab_strip(cx, listed, active_panel))
                   .child(compact_content(cx, panels, active_panel)))
        .child(drawer(cx, DockPlacement::Left))
        .child(drawer(cx, DockPlacement::Right))
        .child(drawer(cx, DockPlacement::Bottom))
        .into_element();
}

}  // namespace kiv_base::dock::compact
