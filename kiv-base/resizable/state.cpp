#include "kiv-base/resizable/state.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::resizable::state {

void ResizableState::sync_panels_count(Axis new_axis, size_t count) {
    const Axis previous = std::exchange(axis, new_axis);
    if (count > panels.size()) {
        const size_t added = count - panels.size();
        panels.resize(count);
        sizes.insert(sizes.end(), added, DEFAULT_MIN);
        adjust_to_container_size();
    } else if (count < panels.size()) {
        panels.resize(count);
        if (sizes.size() > count) sizes.resize(count);
        adjust_to_container_size();
    } else if (previous != new_axis) {
        adjust_to_container_size();
    }
}

void ResizableState::adjust_to_container_size() {
    if (container_size == 0) return;
    for (const ResizablePanelState& p : panels)
        if (!p.size) return;
    const size_t m = std::min(panels.size(), sizes.size());
    float fixed_total = 0;
    float flexible_total = 0;
    for (size_t i = 0; i < m; ++i) (panels[i].fixed ? fixed_total : flexible_total) += sizes[i];
    if (!std::isfinite(flexible_total) || !(flexible_total > 0)) return;
    const float room = container_size - fixed_total;
    if (room <= 0) return;
    for (size_t i = 0; i < m; ++i) {
        if (!panels[i].fixed) sizes[i] = room * sizes[i] / flexible_total;
        panels[i].size = sizes[i];
    }
}

void ResizableState::resize_panel_at_handle(size_t handle, float size) {
    const size_t n = sizes.size();
    if (n == 0 || handle >= n - 1) return;
    const std::vector<float> old = sizes;
    const float delta = size - old[handle];
    if (delta == 0) return;
    auto row_min = [&](size_t k) { return k < panels.size() ? panels[k].min : DEFAULT_MIN; };
    const float min = row_min(handle);
    const float max = handle < panels.size() ? panels[handle].max : NO_MAX;
    const float target = std::min(std::max(size, min), max);
    std::vector<float> fresh = old;
    auto passed_over = [&](size_t k) { return k < panels.size() && panels[k].fixed; };
    if (delta > 0) {
        fresh[handle] = target;
        float need = target - old[handle];
        for (size_t j = handle + 1; j < n && need > 0; ++j) {
            if (j > handle + 1 && passed_over(j)) continue;
            const float take = std::min(need, std::max(0.0f, fresh[j] - row_min(j)));
            fresh[j] -= take;
            need -= take;
        }
    } else {
        fresh[handle] = target;
        float excess = target - size;
        for (size_t k = handle; k-- > 0 && excess > 0;) {
            if (passed_over(k)) continue;
            const float take = std::min(excess, std::max(0.0f, fresh[k] - row_min(k)));
            fresh[k] -= take;
            excess -= take;
        }
        fresh[handle + 1] += old[handle] - size - excess;
    }
    float total = 0;
    for (float s : fresh) total += s;
    if (total > container_size) fresh[handle] = std::max(fresh[handle] - (total - container_size), min);
    const size_t m = std::min(panels.size(), fresh.size());
    for (size_t k = 0; k < m; ++k) panels[k].size = fresh[k];
    sizes = std::move(fresh);
}

}  // namespace kiv_base::resizable::state
