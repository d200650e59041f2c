#include "kiv-base/dock/dock_area/controller.h"

#include "kiv-base/dock/dock_area/events.h"
#include "kiv-base/dock/dock_area/rules.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-core/time/time.h"

#include <algorithm>

namespace kiv_base::dock::dock_area {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;

void emit_dock_event(uint32_t instance, DockAreaEvent event) {
    reactive::emit(instance, std::make_unique<DockAreaEvent>(std::move(event)));
}

Area area_of_layout(const OptionalLayout& layout) {
    return layout ? Area::from_layout(*layout) : Area{};
}

bool tree_holds_node(const Area& area, NodeId node) {
    for (const auto& [placement, tree] : area.trees())
        if (tree->find_node(node)) return true;
    return false;
}

std::optional<NodeId> group_holding(const Area& area, std::string_view panel) {
    for (const auto& [placement, tree] : area.trees())
        if (auto id = tree->find_panel_node(panel)) return id;
    return std::nullopt;
}

}  // namespace

std::string_view placement_variant(DockPlacement placement) {
    switch (placement) {
        case DockPlacement::Center: return "Center";
        case DockPlacement::Left: return "Left";
        case DockPlacement::Bottom: return "Bottom";
        case DockPlacement::Right: return "Right";
    }
    return "Center";
}

AreaCx AreaCx::make(DockAreaProps props, uint32_t instance) {
    AreaCx cx(props, instance);
    const Area initial = reactive::untracked([&] { return area_of_layout(props.default_layout.get()); });
    cx.own = Signal<Area>::new_(initial);
    const auto layout = props.layout;
    const auto own = cx.own;
    cx.area = reactive::computed([layout, own] {
        const OptionalLayout now = layout.get();
        if (now) return Area::from_layout(*now);
        return own.get();
    });
    const auto panels = props.panels;
    cx.options_index = reactive::computed(
        [panels] { return std::make_shared<const PanelOptionsIndex>(panels.get()); });
    const auto area = cx.area;
    const auto options = cx.options_index;
    // Each index starts from the one before, whose places it shares while the groups keep their
    // panels.
    const auto last_index = std::make_shared<std::shared_ptr<const AreaIndex>>();
    cx.area_index = reactive::computed([area, options, last_index] {
        auto index = options.get();
        auto made = area.with([&](const Area& a) {
            return std::make_shared<const AreaIndex>(a, std::move(index), last_index->get());
        });
        *last_index = made;
        return made;
    });
    cx.size = Signal<Size<Points>>::new_(Size<Points>{});
    const auto compact_prop = props.compact;
    const auto size = cx.size;
    cx.compact = reactive::computed([compact_prop, size] {
        if (const auto c = compact_prop.get()) return *c;
        const float own_width = size.get().width.value;
        if (own_width > 0.0f) return own_width < COMPACT_BELOW;
        return ambient::window().width.value < COMPACT_BELOW;
    });
    cx.zoom = Signal<std::optional<NodeId>>::new_(std::nullopt);
    cx.groups = reactive::stored(std::vector<GroupRefs>{});
    cx.compact_group = Signal<std::optional<NodeId>>::new_(std::nullopt);
    cx.drawer = Signal<std::optional<DockPlacement>>::new_(std::nullopt);
    cx.indicator_ticks = Signal<uint32_t>::new_(0);
    cx.dock_drag = Signal<std::optional<DockDrag>>::new_(std::nullopt);
    cx.tab_drag = Signal<std::optional<TabDrag>>::new_(std::nullopt);
    cx.zones = reactive::stored(std::vector<Zone>{});
    cx.pending = reactive::stored(std::optional<Area>{});
    return cx;
}

void AreaCx::watch() const {
    const AreaCx cx = *this;
    // Whatever the layout becomes, an edit waiting for the owner is over.
    reactive::create_effect([cx] {
        // Read in place: the layout is not copied only to be heard.
        cx.area.with([](const Area&) {});
        reactive::untracked([&] { cx.pending.replace(std::nullopt); });
    });
    // A switch between compact and regular mode closes the drawer.
    const auto seen_compact = reactive::stored(std::optional<bool>{});
    reactive::create_effect([cx, seen_compact] {
        const bool now = cx.compact.get();
        const auto before = seen_compact.replace(now);
        if (before && *before != now) reactive::untracked([&] { cx.drawer.set(std::nullopt); });
    });
    const auto seen_open = reactive::stored(std::optional<DockOpenFlags>{});
    reactive::create_effect([cx, seen_open] {
        const DockOpenFlags now{cx.is_dock_open(DockPlacement::Left), cx.is_dock_open(DockPlacement::Right),
                                cx.is_dock_open(DockPlacement::Bottom)};
        auto before = seen_open.replace(now);
        reactive::untracked([&] {
            if (!before) before = open_flags(cx.area.get_untracked());
            for (const DockOpenChange& change : open_changes(*before, now))
                emit_dock_event(cx.instance, DockAreaEvent::dock_open_change(change));
        });
    });
    const auto seen_displayed = reactive::stored(std::vector<PanelId>{});
    reactive::create_effect([cx, seen_displayed] {
        auto now = cx.area.with([](const Area& a) { return a.displayed(); });
        reactive::untracked([&] {
            const auto before = seen_displayed.replace(now);
            const auto index = cx.area_index.get();
            const auto holds = [&](std::string_view panel) { return index->panel(panel) != nullptr; };
            for (const PanelActiveChange& change : active_changes(before, now, holds))
                emit_dock_event(cx.instance, DockAreaEvent::panel_active_change(change));
        });
    });
    reactive::create_effect([cx] {
        const auto zoomed = cx.zoom.get();
        if (!zoomed) return;
        const bool gone = cx.area.with([&](const Area& a) { return !a.group(*zoomed); });
        if (gone) reactive::untracked([&] { cx.set_zoom(std::nullopt); });
    });
}

void AreaCx::register_group(GroupRefs refs) const {
    const auto tabs = refs.tabs;
    groups.with([&](std::vector<GroupRefs>& list) { list.push_back(std::move(refs)); });
    const auto list = groups;
    reactive::cleanup_boxed([list, tabs] {
        (void)list.try_with([&](std::vector<GroupRefs>& entries) {
            std::erase_if(entries, [&](const GroupRefs& e) { return e.tabs == tabs; });
        });
    });
}

Area AreaCx::latest() const {
    if (auto waiting = pending.get()) return std::move(*waiting);
    return area.get_untracked();
}

bool AreaCx::has_panel(std::string_view method, std::string_view panel) const {
    if (group_holding(latest(), panel)) return true;
    kiv_core::log::warn(CX_TARGET, "DockArea.{}: no panel `{}` in the layout", method, panel);
    return false;
}

bool AreaCx::has_dock(std::string_view method, DockPlacement placement) const {
    if (placement != DockPlacement::Center && latest().dock(placement)) return true;
    kiv_core::log::warn(CX_TARGET, "DockArea.{}: the layout has no dock at {}", method, placement_variant(placement));
    return false;
}

bool AreaCx::has_node(std::string_view method, NodeId node) const {
    if (tree_holds_node(latest(), node)) return true;
    kiv_core::log::warn(CX_TARGET, "DockArea.{}: no group {} in the layout", method, node);
    return false;
}

bool AreaCx::has_group(std::string_view method, NodeId group) const {
    if (latest().group(group)) return true;
    kiv_core::log::warn(CX_TARGET, "DockArea.{}: no tab group {} in the layout", method, group);
    return false;
}

bool AreaCx::is_dock_open(DockPlacement placement) const {
    if (placement == DockPlacement::Center) return false;
    const auto flag = area.with([&](const Area& a) -> std::optional<bool> {
        const DockPane* dock = a.dock(placement);
        if (!dock) return std::nullopt;
        return dock->dock.open;
    });
    if (!flag) return false;
    if (compact.get()) return drawer.get() == placement;
    return *flag;
}

bool AreaCx::is_dock_open_untracked(DockPlacement placement) const {
    return reactive::untracked([&] { return is_dock_open(placement); });
}

DockPanelOptions AreaCx::options(std::string_view panel) const { return options_index.get()->of(panel); }

bool AreaCx::draggable_ignoring_zoom(NodeId group) const {
    const bool locked = props.locked.get();
    return area_index.get()->draggable(group, locked);
}

bool AreaCx::draggable(NodeId group) const {
    const bool locked = props.locked.get();
    const bool zoomed = !locked && zoom.get().has_value();
    return area_index.get()->draggable(group, locked || zoomed);
}

bool AreaCx::closable(std::string_view panel) const {
    const bool locked = props.locked.get();
    const auto index = area_index.get();
    const IndexedPanel* found = index->panel(panel);
    if (!found || locked || !options_index.get()->is_closable(panel)) return false;
    return index->draggable(index->at(found->group).id, false);
}

void AreaCx::edit(const std::function<bool(Area&)>& f) const {
    // One batch: the effects that follow the layout report after the transaction's own events.
    reactive::graph().run_updates(false, [&] { reactive::untracked([&] { edit_now(f); }); });
}

void AreaCx::edit_now(const std::function<bool(Area&)>& f) const {
    Area base = latest();
    Area working = base;
    if (!f(working)) return;
    if (working == base) return;
    auto events = transaction_events(base, working);
    if (!props.layout.get_untracked()) {
        own.set(std::move(working));
    } else {
        pending.replace(std::move(working));
        const auto waiting = pending;
        (void)ambient::set_timeout(kiv_core::time::Duration::from_millis(0),
                                   [waiting] { (void)waiting.try_with([](std::optional<Area>& a) { a.reset(); }); });
    }
    for (DockAreaEvent& event : events) emit_dock_event(instance, std::move(event));
}

void AreaCx::select(std::string_view panel) const {
    const std::string id(panel);
    reactive::untracked([&] {
        if (auto group = area.with([&](const Area& a) { return group_holding(a, id); })) compact_group.set(*group);
    });
    edit([&](Area& a) { return a.select_panel(id); });
}

void AreaCx::set_dock_open(DockPlacement placement, bool open) const {
    if (placement == DockPlacement::Center) return;
    if (compact.get_untracked()) {
        reactive::untracked([&] {
            if (open) {
                if (area.with([&](const Area& a) { return a.dock(placement) != nullptr; })) drawer.set(placement);
            } else if (drawer.get() == placement) {
                drawer.set(std::nullopt);
            }
        });
        return;
    }
    edit([&](Area& a) { return set_dock_open_in(a, placement, open); });
}

void AreaCx::close(std::string_view panel) const {
    const std::string id(panel);
    if (!reactive::untracked([&] { return closable(id); })) return;
    edit([&](Area& a) { return a.remove_panel(id); });
}

void AreaCx::set_zoom(std::optional<NodeId> group) const {
    reactive::untracked([&] {
        if (zoom.get() == group) return;
        zoom.set(group);
        ZoomChange change;
        if (group) change.panel = area.with([&](const Area& a) { return active_panel_of(a, *group); });
        emit_dock_event(instance, DockAreaEvent::zoom_change(std::move(change)));
    });
}

void AreaCx::toggle_zoom(std::optional<NodeId> group) const {
    if (!group) {
        set_zoom(std::nullopt);
        return;
    }
    if (!has_group("toggleZoom", *group)) return;
    reactive::untracked([&] {
        if (zoom.get() == group) {
            set_zoom(std::nullopt);
            return;
        }
        const auto active = area.with([&](const Area& a) { return active_panel_of(a, *group); });
        if (active && options_index.get()->is_zoomable(active->view())) set_zoom(group);
    });
}

}  // namespace kiv_base::dock::dock_area
