#include "kiv-base/dock/dock_area/options.h"

namespace kiv_base::dock::dock_area {

PanelOptionsIndex::PanelOptionsIndex(const std::vector<DockPanelOptions>& panels) {
    m_first.reserve(panels.size());
    for (const DockPanelOptions& options : panels) m_first.try_emplace(options.id, options);
}

DockPanelOptions PanelOptionsIndex::of(std::string_view panel) const {
    auto it = m_first.find(panel);
    if (it == m_first.end()) return DockPanelOptions{PanelId(panel), {}, {}, {}};
    return it->second;
}

bool compact_mode(std::optional<bool> compact, float own_width, float window_width) {
    if (compact) return *compact;
    const float width = own_width > 0.0f ? own_width : window_width;
    return width < COMPACT_BELOW;
}

}  // namespace kiv_base::dock::dock_area

namespace kiv_core::element::value {

using kiv_base::dock::dock_area::DockPanelOptions;

Decoded<DockPanelOptions> JsValue<DockPanelOptions>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    auto id_field = v.field("id");
    if (!id_field) return tl::make_unexpected(PropError(std::move(id_field.error())));
    if (id_field->in().is_nullish()) return tl::make_unexpected(missing_field("id"));
    auto id = JsValue<SharedString>::from_js(id_field->in());
    if (!id) return tl::make_unexpected(std::move(id.error()).at_field("id"));
    DockPanelOptions out{std::move(*id), {}, {}, {}};
    for (auto [name, slot] : {std::pair{"closable", &out.closable}, {"zoomable", &out.zoomable}, {"visible", &out.visible}}) {
        auto flag = object_field<bool>(v, name, false);
        if (!flag) return tl::make_unexpected(std::move(flag.error()));
        *slot = *flag;
    }
    return out;
}

}  // namespace kiv_core::element::value
