#include "kiv-core/desktop/window_state.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::desktop::window_state {

namespace {
// Whether the window's top strip overlaps the area by at least the required extent.
bool shows_top_strip(const geometry::Bounds<geometry::Points>& area, float x, float y, float w, float h) {
    const float strip_h = std::min(h, 40.0f);
    const float need_w = std::min(w, 100.0f), need_h = std::min(h, 20.0f);
    const float ax = area.origin.x.value, ay = area.origin.y.value;
    const float aw = area.size.width.value, ah = area.size.height.value;
    const bool overlaps = x < ax + aw && ax < x + w && y < ay + ah && ay < y + strip_h;
    if (!overlaps) return false;
    const float ow = std::min(x + w, ax + aw) - std::max(x, ax);
    const float oh = std::min(y + strip_h, ay + ah) - std::max(y, ay);
    return ow >= need_w && oh >= need_h;
}
}  // namespace

WindowPlacement WindowPlacement::fit_on_displays(const std::vector<Display>& displays) const {
    if (displays.empty()) return *this;
    const float x = bounds.origin.x.value, y = bounds.origin.y.value;
    const float w = bounds.size.width.value, h = bounds.size.height.value;
    const bool sound = w > 0 && std::isfinite(w) && h > 0 && std::isfinite(h) && std::isfinite(x) && std::isfinite(y);
    if (sound)
        for (const Display& d : displays)
            if (shows_top_strip(d.visible_bounds, x, y, w, h)) return *this;
    auto primary = std::find_if(displays.begin(), displays.end(), [](const Display& d) { return d.primary; });
    const Display& target = primary != displays.end() ? *primary : displays.front();
    const auto& visible = target.visible_bounds;
    auto fit = [](float size, float available) { return size > 0 && std::isfinite(size) ? std::min(size, available) : available; };
    WindowPlacement moved = *this;
    const float nw = fit(w, visible.size.width.value), nh = fit(h, visible.size.height.value);
    moved.bounds.size = {geometry::Points(nw), geometry::Points(nh)};
    moved.bounds.origin = {geometry::Points(visible.origin.x.value + (visible.size.width.value - nw) / 2),
                           geometry::Points(visible.origin.y.value + (visible.size.height.value - nh) / 2)};
    return moved;
}

}  // namespace kiv_core::desktop::window_state
