#pragma once
// Scroll views scroll natively on the main thread: the platform owns the offset, moves the content
// at once and tells the engine afterwards, at most once per display frame. Every operation does
// nothing (and answers false) on a view without scroll state.

#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <memory>

namespace kiv_platform_macos::scroll {

using view::KivView;
using view::SurfaceLink;

// Geometry ------------------------------------------------------------------------------------------

struct Extents {
    float width = 0, height = 0;  // the view's laid-out size
};

// The largest offset on each axis.
double max_x(const ScrollState& s, float view_width);
double max_y(const ScrollState& s, float view_height);
// The smallest offset on the scrolling axis: below 0 only for a refreshing vertical view.
double min_offset(const ScrollState& s);
double rest_extent(const ScrollState& s);
// The largest offset on the scrolling axis, never below the smallest.
double upper_bound(const ScrollState& s, Extents size);
// The offset the engine and the listeners see.
std::array<double, 2> reported(const ScrollState& s, Extents size);
// What is applied to the native content.
std::array<double, 2> content_shift(const ScrollState& s);
Extents extents(const KivView& view);

// Configuration ------------------------------------------------------------------------------------

void config(SurfaceLink* surface, KivView& view, bool horizontal, bool scroll_bar, bool built_in, bool rtl);
void behavior(SurfaceLink* surface, KivView& view, ScrollBehavior behaviour);
void content(SurfaceLink* surface, KivView& view, float width, float height);
void scroll_by(SurfaceLink* surface, KivView& view, float dx, float dy);
// Sticky headers: replaces the list, unpins dropped headers, brings the rest forward and pins them.
void sticky(SurfaceLink* surface, KivView& view, std::vector<StickyCell> cells);
void pin_sticky(SurfaceLink* surface, KivView& view);
// Pins again the headers of every scroll view whose headers follow animated values.
void pin_animated_sticky(SurfaceLink* surface);
void front_sticky(KivView& view);
// The engine's refreshing state.
void refreshing(SurfaceLink* surface, KivView& view, bool on);
void start_ticking(SurfaceLink* surface, KivView& view);

// Offsets ------------------------------------------------------------------------------------------

// The single way the offset changes.
void moved_to(SurfaceLink* surface, KivView& view, double offset);
void apply_offset(SurfaceLink* surface, KivView& view);
void report(SurfaceLink* surface, KivView& view);
void emit(SurfaceLink* surface, KivView& view, kiv_core::ops::EventKind kind);
// Stops a gesture or animation in progress where it is.
void interrupt(SurfaceLink* surface, KivView& view);
// Applies the last queued input target now.
void settle(SurfaceLink* surface, KivView& view);
// Moves to `target` over `duration_ms`, eased; `momentum` and `scroll_end` name the events its end sends.
void animate_to(SurfaceLink* surface, KivView& view, double target, double duration_ms, bool momentum,
                bool scroll_end);

// Input: trackpad gestures (phased), mouse wheels, the system's momentum. Deltas in points, times in
// milliseconds of the media clock, velocities in points per second.
void wheel_begin(SurfaceLink* surface, KivView& view);
void wheel(SurfaceLink* surface, KivView& view, float dx, float dy, double time_ms);
void wheel_end(SurfaceLink* surface, KivView& view, float vx, float vy);
bool momentum_begin(SurfaceLink* surface, KivView& view);
void momentum(SurfaceLink* surface, KivView& view, float dx, float dy, double time_ms);
void momentum_end(SurfaceLink* surface, KivView& view);
void feed(SurfaceLink* surface, KivView& view, double offset, double time_ms);
// A drag ended without system momentum: snap, bounce back or come to rest. `v` in points per ms.
void release(SurfaceLink* surface, KivView& view, float v, float direction);
// Keys: kind 0 by points, 1 by pages, 2 to the start, 3 to the end; answers whether a view scrolled.
bool key_scroll(SurfaceLink* surface, KivView& view, float amount, bool horizontal, uint8_t kind);
// Scrolls the scroll-view ancestors so that the view shows with a margin.
void reveal(SurfaceLink* surface, KivView& view);

// The overlay scroll bar and refresh spinner.
void update_overlays(KivView& view);
void hovered(SurfaceLink* surface, KivView& view);
bool grabs_thumb(KivView& view, float x, float y);
void thumb_begin(SurfaceLink* surface, KivView& view);
void thumb_move(SurfaceLink* surface, KivView& view, float dx, float dy);
void thumb_end(SurfaceLink* surface, KivView& view);
// The bar's fade and the spinner's turn at `now_ms`; answers whether either still needs frames.
bool fade_and_turn(KivView& view, double now_ms);

// The engine's scroll-to and scroll-to-end commands.
void scroll_to(SurfaceLink* surface, KivView& view, std::optional<std::array<double, 2>> to, bool animated);

// The deferred commit of the native bounds origin.
void commit(std::weak_ptr<SurfaceLink> surface, uint32_t node);
void commit_now(KivView& view);
void commit_ancestors(KivView& view);
// Commits every deferred bounds origin of the surface's views now, so that a press is tested
// against the geometry that shows; the scheduled commits still run and find nothing to change.
void commit_pending(SurfaceLink& surface);

bool can_scroll(const KivView& view, float dx, float dy);
bool autoscroll(SurfaceLink* surface, KivView& view, float dx, float dy);

// One display frame: plays queued input back, runs the phase, reports; answers whether more frames
// are needed.
bool tick(SurfaceLink* surface, KivView& view, double now_ms);
// The frame callback around `tick`, given the frame time in seconds.
view::Next frame(SurfaceLink* surface, KivView& view, double now_seconds);

// How long a programmatic scroll animates.
constexpr double SCROLL_TO_MS = 300;
// The bounds origin follows this long after the last scroll step.
constexpr double COMMIT_DELAY_MS = 140;
constexpr double COMMIT_RETRY_MS = 32;
constexpr double COMMIT_BUSY_RETRY_MS = 20;
constexpr double COMMIT_HOLD_MS = 1000;
constexpr double INITIAL_FRAME_MS = 1000.0 / 120.0;
constexpr double WHEEL_END_MS = 150;
constexpr double MOMENTUM_WAIT_MS = 100;
constexpr double BOUNCE_MS = 300;
constexpr double KEY_SCROLL_MS = 200;
constexpr float DIRECTION_VELOCITY = 0.6f;
constexpr float REFRESH_TRIGGER = 64;

}  // namespace kiv_platform_macos::scroll
