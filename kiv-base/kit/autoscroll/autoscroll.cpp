#include "kiv-base/kit/autoscroll/autoscroll.h"

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/owner.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace kiv_base::autoscroll {

namespace ambient = kiv_core::element::ambient;

float edge_speed(float pos, float size, float margin) {
    if (!(size > 0) || std::isnan(pos)) return 0;
    if (pos > size - margin) return SLOWEST + SPEED_RANGE * std::min((pos - (size - margin)) / (margin + RAMP), 1.0f);
    if (pos < margin) return -(SLOWEST + SPEED_RANGE * std::min((margin - pos) / (margin + RAMP), 1.0f));
    return 0;
}

bool AutoScroll::aim(Point at, Speed next, std::function<void()>& stopped) {
    pointer = at;
    if (next.still()) {
        stopped = stop();
        return false;
    }
    speed = next;
    return !m_task;
}

std::function<void()> AutoScroll::stop() {
    speed = Speed{};
    return std::exchange(m_task, nullptr);
}

std::function<void()> start_ticks(const kiv_core::element::reactive::Owner& owner, std::function<void()> tick) {
    if (!owner.is_live()) return nullptr;
    std::optional<ambient::Spawned<ambient::Unit>> spawned;
    owner.scope([&] {
        spawned.emplace(ambient::set_interval(kiv_core::time::Duration::from_millis(TICK_MS), std::move(tick)));
    });
    auto held = std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(std::move(*spawned));
    return [held] {
        if (*held) {
            std::move(**held).cancel();
            held->reset();
        }
    };
}

}  // namespace kiv_base::autoscroll
