#include "kiv-base/dock/dock_area/events.h"

#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"

namespace kiv_base::dock::dock_area {

namespace {

using kiv_core::element::JsHost;
using kiv_core::element::JsOwned;
using kiv_core::element::JsRaw;

constexpr std::string_view DOCK_EVENT_NAMES[] = {"layoutChange", "panelActiveChange", "panelRemove", "zoomChange",
                                                 "dockOpenChange"};

// An object with the given fields, in order; the values are taken over even on failure.
tl::expected<JsOwned, std::string> dock_event_object(const JsHost& host,
                                                     std::vector<std::pair<std::string_view, JsOwned>> fields) {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    for (auto& [name, value] : fields) {
        auto set = host.set_field(object.raw(), name, std::move(value).into_raw());
        if (!set) return tl::make_unexpected(std::move(set.error()));
    }
    return object;
}

tl::expected<JsOwned, std::string> dock_event_text(const JsHost& host, std::string_view text) {
    auto made = host.new_string(text);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

}  // namespace

std::vector<kiv_core::element::component::EventSpec> DockAreaEvent::spec(kiv_core::element::component::TsTypes&) {
    std::vector<kiv_core::element::component::EventSpec> out;
    for (std::string_view name : DOCK_EVENT_NAMES) out.push_back({"", std::string(name), "event", ""});
    return out;
}

std::string_view DockAreaEvent::name() const { return DOCK_EVENT_NAMES[value.index()]; }

tl::expected<JsOwned, std::string> DockAreaEvent::data_js(const JsHost& host) const {
    std::vector<std::pair<std::string_view, JsOwned>> fields;
    if (const auto* e = std::get_if<LayoutChange>(&value)) {
        // The writer's document built straight into JSON, which a host takes in one step: written
        // field by field, a host that keeps JSON copies a long group's panels at every level.
        kiv_core::element::Json data = kiv_core::element::Json::object();
        data["layout"] = value::layout_to_json(e->layout);
        auto made = host.json(data);
        if (!made) return tl::make_unexpected(std::move(made.error()));
        return host.own(*made);
    }
    if (const auto* e = std::get_if<PanelActiveChange>(&value)) {
        auto panel = dock_event_text(host, e->panel.view());
        if (!panel) return panel;
        fields.emplace_back("panel", std::move(*panel));
        fields.emplace_back("active", host.own(host.new_bool(e->active)));
    } else if (const auto* e = std::get_if<PanelRemove>(&value)) {
        auto panel = dock_event_text(host, e->panel.view());
        if (!panel) return panel;
        fields.emplace_back("panel", std::move(*panel));
    } else if (const auto* e = std::get_if<ZoomChange>(&value)) {
        if (e->panel) {
            auto panel = dock_event_text(host, e->panel->view());
            if (!panel) return panel;
            fields.emplace_back("panel", std::move(*panel));
        } else {
            fields.emplace_back("panel", host.own(host.null()));
        }
    } else {
        const auto& open = std::get<DockOpenChange>(value);
        auto placement = dock_event_text(host, state::placement_name(open.placement));
        if (!placement) return placement;
        fields.emplace_back("placement", std::move(*placement));
        fields.emplace_back("open", host.own(host.new_bool(open.open)));
    }
    return dock_event_object(host, std::move(fields));
}

}  // namespace kiv_base::dock::dock_area
