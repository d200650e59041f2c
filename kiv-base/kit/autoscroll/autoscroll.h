#pragma once
// Edge auto-scrolling while a drag holds the pointer near or past the edges of a scrolled area: the
// speed of each axis from where the pointer lies, and the record a controller keeps for it (the
// last drag point, the two speeds and the running tick task).
//
// The speed on one axis, for a pointer at `pos` inside an area of `size` points with an edge margin
// `margin`: past the far margin it is +(12 + 52 × min((pos − (size − margin)) ÷ (margin + 80), 1))
// points per tick, before the near margin the negative of the same for (margin − pos), else 0; an
// area of no size never scrolls. So a pointer just inside the margin creeps at 12 points a tick and
// one 80 points beyond it races at 64.

#include <functional>

namespace kiv_core::element::reactive {
class Owner;
}  // namespace kiv_core::element::reactive

namespace kiv_base::autoscroll {

// The tick of a running auto-scroll, in milliseconds.
inline constexpr int TICK_MS = 16;
inline constexpr float SLOWEST = 12;
inline constexpr float SPEED_RANGE = 52;
inline constexpr float RAMP = 80;

float edge_speed(float pos, float size, float margin);

struct Point {
    float x = 0;
    float y = 0;
};

// Points per tick on each axis, signed (negative towards the start); 0 leaves the axis still.
struct Speed {
    float x = 0;
    float y = 0;
    bool still() const { return x == 0 && y == 0; }
};

class AutoScroll {
public:
    // The last drag point, in page coordinates.
    Point pointer;
    Speed speed;

    // Stores the drag point and the speeds. Both still: the running task, if any, is taken out for
    // the caller to cancel (outside any borrow of the record). Returns whether a task must start.
    bool aim(Point at, Speed next, std::function<void()>& stopped);
    // Keeps the canceller of the task just started.
    void started(std::function<void()> cancel) { m_task = std::move(cancel); }
    // Speeds back to 0; the running task, if any, is handed out to be cancelled.
    std::function<void()> stop();
    bool running() const { return static_cast<bool>(m_task); }

private:
    std::function<void()> m_task;
};

// Starts the tick (every TICK_MS on the engine clock) under the owner, so that disposing the owner
// stops it too; returns its canceller, none when the owner is gone.
std::function<void()> start_ticks(const kiv_core::element::reactive::Owner& owner, std::function<void()> tick);

}  // namespace kiv_base::autoscroll
