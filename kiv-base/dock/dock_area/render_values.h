#pragma once
// The values the dock area's render hooks receive: a tab (`DockTab`), a panel's content
// (`DockPanel`), a side dock (`DockInfo`), a drag's drop target (`DockDropIndicator`) and, for the
// empty center, the placement itself (`PlacementValue`). Each compares field by field and has a
// script form, an object whose keys follow the fields' order (a placement is its string).

#include "kiv-base/dock/area.h"
#include "kiv-base/dock/dock_area/options.h"
#include "kiv-base/dock/state.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"
#include "kiv-core/ops/keywords.h"

#include <optional>
#include <string_view>

namespace kiv_base::dock::dock_area {

using kiv_core::element::js::JsHost;
using kiv_core::element::js::JsOwned;
using kiv_core::element::js::Result;
using kiv_core::element::renderer::RenderValue;
using kiv_core::element::renderer::ScriptRenderValue;
using layout::NodeId;
using layout::Points;

struct DockTab final : RenderValue, ScriptRenderValue {
    PanelId panel;
    NodeId group = 0;
    // Among the group's visible panels.
    size_t index = 0;
    bool active = false;
    bool closable = false;
    bool zoomed = false;

    DockTab() = default;
    DockTab(PanelId p, NodeId g, size_t i, bool a, bool c, bool z)
        : panel(std::move(p)), group(g), index(i), active(a), closable(c), zoomed(z) {}
    DockTab(const DockTab&) = default;
    DockTab& operator=(const DockTab&) = default;
    bool operator==(const DockTab& o) const {
        return panel == o.panel && group == o.group && index == o.index && active == o.active &&
               closable == o.closable && zoomed == o.zoomed;
    }
    bool same(const RenderValue& other) const override;
    // { panel, group, index, active, closable, zoomed }
    Result<JsOwned> to_js(const JsHost& host) const;
    Result<JsOwned> render_js(const JsHost& host) const override { return to_js(host); }
};

struct DockPanel final : RenderValue, ScriptRenderValue {
    PanelId id;

    DockPanel() = default;
    explicit DockPanel(PanelId i) : id(std::move(i)) {}
    DockPanel(const DockPanel&) = default;
    DockPanel& operator=(const DockPanel&) = default;
    bool operator==(const DockPanel& o) const { return id == o.id; }
    bool same(const RenderValue& other) const override;
    // { id }
    Result<JsOwned> to_js(const JsHost& host) const;
    Result<JsOwned> render_js(const JsHost& host) const override { return to_js(host); }
};

struct DockInfo final : RenderValue, ScriptRenderValue {
    DockPlacement placement = DockPlacement::Left;
    bool open = false;
    Points size;
    bool collapsible = false;

    DockInfo() = default;
    DockInfo(DockPlacement p, bool o, Points s, bool c) : placement(p), open(o), size(s), collapsible(c) {}
    DockInfo(const DockInfo&) = default;
    DockInfo& operator=(const DockInfo&) = default;
    bool operator==(const DockInfo& o) const {
        return placement == o.placement && open == o.open && size == o.size && collapsible == o.collapsible;
    }
    bool same(const RenderValue& other) const override;
    // { placement, open, size, collapsible }
    Result<JsOwned> to_js(const JsHost& host) const;
    Result<JsOwned> render_js(const JsHost& host) const override { return to_js(host); }
};

struct DockDropIndicator final : RenderValue, ScriptRenderValue {
    NodeId group = 0;
    std::optional<kiv_core::ops::Placement> side;
    std::optional<size_t> index;

    DockDropIndicator() = default;
    DockDropIndicator(NodeId g, std::optional<kiv_core::ops::Placement> s, std::optional<size_t> i)
        : group(g), side(s), index(i) {}
    DockDropIndicator(const DockDropIndicator&) = default;
    DockDropIndicator& operator=(const DockDropIndicator&) = default;
    bool operator==(const DockDropIndicator& o) const {
        return group == o.group && side == o.side && index == o.index;
    }
    bool same(const RenderValue& other) const override;
    // { group, side?, index? }
    Result<JsOwned> to_js(const JsHost& host) const;
    Result<JsOwned> render_js(const JsHost& host) const override { return to_js(host); }
};

// A placement handed to a renderer: its script string.
struct PlacementValue final : RenderValue, ScriptRenderValue {
    DockPlacement placement = DockPlacement::Center;

    PlacementValue() = default;
    explicit PlacementValue(DockPlacement p) : placement(p) {}
    PlacementValue(const PlacementValue&) = default;
    PlacementValue& operator=(const PlacementValue&) = default;
    bool operator==(const PlacementValue& o) const { return placement == o.placement; }
    bool same(const RenderValue& other) const override;
    Result<JsOwned> render_js(const JsHost& host) const override;
};

// "Center", "Left", "Bottom" or "Right": how messages print a placement.
std::string_view placement_log_name(DockPlacement placement);

// The tab of `panel` in `group` as the hooks see it: its position among the visible panels (0 for
// a hidden panel) and whether it is the displayed one (the active panel when visible, else the
// first visible panel). None when the group does not hold the panel.
std::optional<DockTab> tab_value(const area::Group& group, std::string_view panel, const PanelOptionsIndex& options,
                                 bool closable, bool zoomed);

// The panel the group displays: its active panel when visible, else its first visible one.
std::optional<size_t> displayed_tab(const area::Group& group, const PanelOptionsIndex& options);

// The key a hook renders a dock's value under: "left", "bottom" or "right".
inline std::string_view dock_key(DockPlacement placement) { return state::placement_name(placement); }

}  // namespace kiv_base::dock::dock_area

namespace kiv_core::element::value {

// "center", "left", "bottom" or "right", exactly.
template <>
struct JsValue<kiv_base::dock::DockPlacement> {
    static Decoded<kiv_base::dock::DockPlacement> from_js(JsIn v);
    static Result<JsOwned> to_js(kiv_base::dock::DockPlacement v, const JsHost& host);
};

}  // namespace kiv_core::element::value
