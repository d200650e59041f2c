#pragma once
// The five events of the dock area and their script payloads: layoutChange { layout },
// panelActiveChange { panel, active }, panelRemove { panel }, zoomChange { panel | null } and
// dockOpenChange { placement, open }. Scripts listen through onLayoutChange and its siblings.

#include "kiv-base/dock/state.h"
#include "kiv-base/dock/value.h"
#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/component/component.h"

#include <optional>
#include <string_view>
#include <variant>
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

struct DockAreaEvent : kiv_core::element::builder::AnyEvent {
    std::variant<LayoutChange, PanelActiveChange, PanelRemove, ZoomChange, DockOpenChange> value;

    DockAreaEvent() = default;
    template <class E>
    explicit DockAreaEvent(E event) : value(std::move(event)) {}

    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::component::TsTypes& types);
    std::string_view name() const override;
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;
    bool operator==(const DockAreaEvent& other) const { return value == other.value; }
};

}  // namespace kiv_base::dock::dock_area
