#pragma once
// The five events of the dock area and their script payloads: layoutChange { layout },
// panelActiveChange { panel, active }, panelRemove { panel }, zoomChange { panel | null } and
// dockOpenChange { placement, open }. Scripts listen through onLayoutChange and its siblings.

#include "kiv-base/dock/state.h"
#include "kiv-base/dock/value.h"
#include "kiv-base/lib/events_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/value.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::dock::dock_area {

using layout::PanelId;
using value::DockAreaLayout;

struct LayoutChange {
    DockAreaLayout layout;
    bool operator==(const LayoutChange&) const = default;
};
struct PanelActiveChange {
    PanelId panel;
    bool active = false;
    bool operator==(const PanelActiveChange&) const = default;
};
struct PanelRemove {
    PanelId panel;
    bool operator==(const PanelRemove&) const = default;
};
struct ZoomChange {
    std::optional<PanelId> panel;
    bool operator==(const ZoomChange&) const = default;
};
struct DockOpenChange {
    DockPlacement placement = DockPlacement::Left;
    bool open = false;
    bool operator==(const DockOpenChange&) const = default;
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
// A layout change's payload is made whole, the writer's document in one step.
#define KIV_DOCK_AREA_EVENTS(X)                                                                             \
    X(LayoutChange, layout_change, "layoutChange", "", "event", ((LayoutChange, layout)), (whole, layout))  \
    X(PanelActiveChange, panel_active_change, "panelActiveChange", "", "event",                             \
      ((PanelActiveChange, active)), (put, "panel", active.panel), (put, "active", active.active))          \
    X(PanelRemove, panel_remove, "panelRemove", "", "event", ((PanelRemove, removal)),                      \
      (put, "panel", removal.panel))                                                                        \
    X(ZoomChange, zoom_change, "zoomChange", "", "event", ((ZoomChange, zoom)), (put, "panel", zoom.panel)) \
    X(DockOpenChange, dock_open_change, "dockOpenChange", "", "event", ((DockOpenChange, dock)),            \
      (put, "placement", dock.placement), (put, "open", dock.open))

struct DockAreaEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(DockAreaEvent, KIV_DOCK_AREA_EVENTS)
    Kind kind = Kind::LayoutChange;
    LayoutChange layout;
    PanelActiveChange active;
    PanelRemove removal;
    ZoomChange zoom;
    DockOpenChange dock;
};

}  // namespace kiv_base::dock::dock_area

namespace kiv_core::element::value {

// {layout}, the layout written straight into JSON, which a host takes in one step: written field by
// field, a host that keeps JSON copies a long group's panels at every level.
template <>
struct JsValue<kiv_base::dock::dock_area::LayoutChange> {
    static Result<JsOwned> to_js(const kiv_base::dock::dock_area::LayoutChange& change, const JsHost& host);
};

}  // namespace kiv_core::element::value
