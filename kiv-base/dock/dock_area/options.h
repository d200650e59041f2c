#pragma once
// What the application says of each panel (`DockPanelOptions`: closable, zoomable, visible, each
// true unless it says false), looked up by panel id, and the rule that decides between the compact
// and the regular presentation.

#include "kiv-base/dock/layout/node.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::dock::dock_area {

using layout::PanelId;

struct DockPanelOptions {
    PanelId id;
    std::optional<bool> closable;
    std::optional<bool> zoomable;
    std::optional<bool> visible;

    bool is_closable() const { return closable.value_or(true); }
    bool is_zoomable() const { return zoomable.value_or(true); }
    bool is_visible() const { return visible.value_or(true); }
    bool operator==(const DockPanelOptions&) const = default;
};

// The options of every listed panel, found without scanning the list: the first entry for an id
// counts, and a panel without an entry has all three flags absent. Keeps the list it was given and
// one flat table of positions into it (open addressing), so building it allocates twice.
class PanelOptionsIndex {
public:
    PanelOptionsIndex() = default;
    explicit PanelOptionsIndex(std::vector<DockPanelOptions> panels);
    DockPanelOptions of(std::string_view panel) const;
    // One flag of a panel, without making the options of a panel that has no entry.
    bool is_closable(std::string_view panel) const;
    bool is_zoomable(std::string_view panel) const;
    bool is_visible(std::string_view panel) const;

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;
    const DockPanelOptions* find(std::string_view panel) const;
    std::vector<DockPanelOptions> m_list;
    std::vector<uint32_t> m_slots;
};

// Below this width, in points, the dock area is compact unless its `compact` prop decides.
inline constexpr float COMPACT_BELOW = 600.0f;

// Compact mode: the prop when given, else the area's own width, or the window's while the area has
// not been measured (a width not above 0), is below 600 points.
bool compact_mode(std::optional<bool> compact, float own_width, float window_width);

}  // namespace kiv_base::dock::dock_area

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::dock::dock_area::DockPanelOptions> {
    static Decoded<kiv_base::dock::dock_area::DockPanelOptions> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
