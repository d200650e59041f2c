#include "kiv-base/dock/dock_area/render_values.h"

#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <algorithm>

namespace kiv_base::dock::dock_area {

namespace {

using kiv_core::element::Json;

Result<JsOwned> dock_render_json(const JsHost& host, const Json& object) {
    auto made = host.json(object);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

std::string_view dock_side_name(kiv_core::ops::Placement side) {
    switch (side) {
        case kiv_core::ops::Placement::Top: return "top";
        case kiv_core::ops::Placement::Bottom: return "bottom";
        case kiv_core::ops::Placement::Left: return "left";
        case kiv_core::ops::Placement::Right: return "right";
    }
    return "top";
}

}  // namespace

bool DockTab::same(const RenderValue& other) const {
    const auto* o = dynamic_cast<const DockTab*>(&other);
    return o && *this == *o;
}
bool DockPanel::same(const RenderValue& other) const {
    const auto* o = dynamic_cast<const DockPanel*>(&other);
    return o && *this == *o;
}
bool DockInfo::same(const RenderValue& other) const {
    const auto* o = dynamic_cast<const DockInfo*>(&other);
    return o && *this == *o;
}
bool DockDropIndicator::same(const RenderValue& other) const {
    const auto* o = dynamic_cast<const DockDropIndicator*>(&other);
    return o && *this == *o;
}
bool PlacementValue::same(const RenderValue& other) const {
    const auto* o = dynamic_cast<const PlacementValue*>(&other);
    return o && *this == *o;
}

Result<JsOwned> DockTab::to_js(const JsHost& host) const {
    Json object = Json::object();
    object["panel"] = std::string(panel.view());
    object["group"] = kiv_core::element::json_host::number_json(static_cast<double>(group));
    object["index"] = index;
    object["active"] = active;
    object["closable"] = closable;
    object["zoomed"] = zoomed;
    return dock_render_json(host, object);
}

Result<JsOwned> DockPanel::to_js(const JsHost& host) const {
    Json object = Json::object();
    object["id"] = std::string(id.view());
    return dock_render_json(host, object);
}

Result<JsOwned> DockInfo::to_js(const JsHost& host) const {
    Json object = Json::object();
    object["placement"] = std::string(state::placement_name(placement));
    object["open"] = open;
    object["size"] = kiv_core::element::json_host::number_json(size.value);
    object["collapsible"] = collapsible;
    return dock_render_json(host, object);
}

Result<JsOwned> DockDropIndicator::to_js(const JsHost& host) const {
    Json object = Json::object();
    object["group"] = kiv_core::element::json_host::number_json(static_cast<double>(group));
    if (side) object["side"] = std::string(dock_side_name(*side));
    if (index) object["index"] = *index;
    return dock_render_json(host, object);
}

Result<JsOwned> PlacementValue::render_js(const JsHost& host) const {
    return kiv_core::element::value::JsValue<DockPlacement>::to_js(placement, host);
}

std::string_view placement_log_name(DockPlacement placement) {
    switch (placement) {
        case DockPlacement::Center: return "Center";
        case DockPlacement::Left: return "Left";
        case DockPlacement::Bottom: return "Bottom";
        case DockPlacement::Right: return "Right";
    }
    return "Center";
}

std::optional<size_t> displayed_tab(const area::Group& group, const PanelOptionsIndex& options) {
    const auto visible = [&](size_t i) { return options.is_visible(group.panels[i].view()); };
    if (group.active < group.panels.size() && visible(group.active)) return group.active;
    for (size_t i = 0; i < group.panels.size(); ++i)
        if (visible(i)) return i;
    return std::nullopt;
}

std::optional<DockTab> tab_value(const area::Group& group, std::string_view panel, const PanelOptionsIndex& options,
                                 bool closable, bool zoomed) {
    auto at = std::find_if(group.panels.begin(), group.panels.end(), [&](const PanelId& p) { return p.view() == panel; });
    if (at == group.panels.end()) return std::nullopt;
    const auto position = static_cast<size_t>(at - group.panels.begin());
    size_t index = 0;
    if (options.is_visible(panel))
        for (size_t i = 0; i < position; ++i)
            if (options.is_visible(group.panels[i].view())) ++index;
    const auto shown = displayed_tab(group, options);
    return DockTab(*at, group.id, index, shown == position, closable, zoomed);
}

}  // namespace kiv_base::dock::dock_area

namespace kiv_core::element::value {

using kiv_base::dock::DockPlacement;

Decoded<DockPlacement> JsValue<DockPlacement>::from_js(JsIn v) {
    static constexpr DockPlacement all[] = {DockPlacement::Center, DockPlacement::Left, DockPlacement::Bottom,
                                            DockPlacement::Right};
    if (auto text = v.as_string())
        for (DockPlacement p : all)
            if (*text == kiv_base::dock::state::placement_name(p)) return p;
    return tl::make_unexpected(v.expected(R"(one of "center" | "left" | "bottom" | "right")"));
}

Result<JsOwned> JsValue<DockPlacement>::to_js(DockPlacement v, const JsHost& host) {
    auto made = host.new_string(kiv_base::dock::state::placement_name(v));
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

}  // namespace kiv_core::element::value
