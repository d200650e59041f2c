#include "kiv-base/dock/dock_area/rules.h"

#include <algorithm>

namespace kiv_base::dock::dock_area {

std::vector<DockAreaEvent> transaction_events(const Area& base, const Area& working) {
    std::vector<DockAreaEvent> out;
    out.push_back(DockAreaEvent::layout_change(LayoutChange{working.to_layout()}));
    for (PanelId& panel : base.removed_in(working))
        out.push_back(DockAreaEvent::panel_remove(PanelRemove{std::move(panel)}));
    return out;
}

std::vector<PanelActiveChange> active_changes(const std::vector<PanelId>& before, const std::vector<PanelId>& now,
                                              const std::function<bool(std::string_view)>& holds) {
    std::vector<PanelActiveChange> off, on;
    size_t i = 0, j = 0;
    while (i < before.size() || j < now.size()) {
        if (j == now.size() || (i < before.size() && before[i].view() < now[j].view())) {
            if (holds(before[i].view())) off.push_back({before[i], false});
            ++i;
        } else if (i == before.size() || now[j].view() < before[i].view()) {
            on.push_back({now[j], true});
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    off.insert(off.end(), on.begin(), on.end());
    return off;
}

DockOpenFlags open_flags(const Area& area) {
    DockOpenFlags out{};
    for (size_t i = 0; i < 3; ++i)
        if (const auto* pane = area.dock(state::DOCK_ORDER[i])) out[i] = pane->dock.open;
    return out;
}

std::vector<DockOpenChange> open_changes(const DockOpenFlags& before, const DockOpenFlags& now) {
    std::vector<DockOpenChange> out;
    for (size_t i = 0; i < 3; ++i)
        if (before[i] != now[i]) out.push_back({state::DOCK_ORDER[i], now[i]});
    return out;
}

bool set_dock_open_in(Area& area, DockPlacement placement, bool open) {
    auto* pane = area.dock(placement);
    if (!pane || pane->dock.open == open || (!open && !pane->dock.collapsible)) return false;
    pane->dock.open = open;
    return true;
}

bool collapse_dock_in(Area& area, DockPlacement placement) {
    auto* pane = area.dock(placement);
    if (!pane || !pane->dock.open || !pane->dock.collapsible) return false;
    pane->dock.open = false;
    return true;
}

bool draggable_group(const Area& area, NodeId group, bool locked, bool zoomed, const PanelOptionsIndex& options) {
    return area.rules(group, locked || zoomed, [&](const PanelId& p) { return options.is_visible(p.view()); });
}

bool closable_panel(const Area& area, std::string_view panel, bool locked, const PanelOptionsIndex& options) {
    std::optional<NodeId> group;
    for (const auto& [placement, tree] : area.trees()) {
        group = tree->find_panel_node(panel);
        if (group) break;
    }
    if (!group || !options.is_closable(panel) || locked) return false;
    return draggable_group(area, *group, false, false, options);
}

std::optional<PanelId> active_panel_of(const Area& area, NodeId group) {
    auto found = area.group(group);
    if (!found || found->active >= found->panels.size()) return std::nullopt;
    return found->panels[found->active];
}

}  // namespace kiv_base::dock::dock_area
