#include "kiv-base/dock/dock_area/options.h"

#include <algorithm>

namespace kiv_base::dock::dock_area {

PanelOptionsIndex::PanelOptionsIndex(std::vector<DockPanelOptions> panels) : m_list(std::move(panels)) {
    // Positions fit the table's cells: a list past them keeps its first 2^32 - 2 entries findable.
    const size_t count = std::min<size_t>(m_list.size(), EMPTY - 1);
    if (count == 0) return;
    size_t capacity = 8;
    while (capacity < count * 2) capacity *= 2;
    m_slots.assign(capacity, EMPTY);
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view id = m_list[i].id.view();
        size_t at = static_cast<size_t>(kiv_core::element::value::text_hash(id)) & mask;
        while (m_slots[at] != EMPTY && m_list[m_slots[at]].id.view() != id) at = (at + 1) & mask;
        if (m_slots[at] == EMPTY) m_slots[at] = static_cast<uint32_t>(i);
    }
}

const DockPanelOptions* PanelOptionsIndex::find(std::string_view panel) const {
    if (m_slots.empty()) return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t at = static_cast<size_t>(kiv_core::element::value::text_hash(panel)) & mask;; at = (at + 1) & mask) {
        const uint32_t slot = m_slots[at];
        if (slot == EMPTY) return nullptr;
        if (m_list[slot].id.view() == panel) return &m_list[slot];
    }
}

DockPanelOptions PanelOptionsIndex::of(std::string_view panel) const {
    if (const DockPanelOptions* found = find(panel)) return *found;
    return DockPanelOptions{PanelId(panel), {}, {}, {}};
}

bool PanelOptionsIndex::is_closable(std::string_view panel) const {
    const DockPanelOptions* found = find(panel);
    return !found || found->is_closable();
}

bool PanelOptionsIndex::is_zoomable(std::string_view panel) const {
    const DockPanelOptions* found = find(panel);
    return !found || found->is_zoomable();
}

bool PanelOptionsIndex::is_visible(std::string_view panel) const {
    const DockPanelOptions* found = find(panel);
    return !found || found->is_visible();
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
