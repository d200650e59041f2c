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
float max_x(const ScrollState& s, float view_width);
float max_y(const ScrollState& s, float view_height);
// The smallest offset on the scrolling axis: below 0 only for a refreshing vertical view.
float min_offset(const ScrollState& s);
float rest_extent(const ScrollState& s);
// The largest offset on the scrolling axis, never below the smallest.
float upper_bound(const ScrollState& s, Extents size);
// The offset the engine and the listeners see.
std::array<float, 2> reported(const ScrollState& s, Extents size);
// What is applied to the native content.
std::array<float, 2> content_shift(const ScrollState& s);
Extents extents(const KivView& view);

// Configuration ------------------------------------------------------------------------------------

void config(SurfaceLink* surface, KivView& view, bool horizontal, bool scroll_bar, bool built_in, bool rtl);
void behavior(SurfaceLink* surface, KivView& view, ScrollBehavior behaviour);
void content(SurfaceLink* surface, KivView& view, float width, float height);
void scroll_by(SurfaceLink* surface, KivView& view, float dx, float dy);
// Sticky headers: replaces the list, unpins dropped headers, brings the rest forward and pins them.
void sticky(SurfaceLink* surface, KivView& view, std::vector<StickyCell> cells);
void pin_sticky(SurfaceLink* surface, KivView& view);
void front_sticky(KivView& view);
// How far a header follows the scrolling at position `p`.
float sticky_shift(float p, float start, float end);
void refreshing(SurfaceLink* surface, KivView& view, bool on);

// Offsets ------------------------------------------------------------------------------------------

// The single way the offset changes.
void moved_to(SurfaceLink* surface, KivView& view, float offset);
void apply_offset(SurfaceLink* surface, KivView& view);
void report(SurfaceLink* surface, KivView& view);
void emit(SurfaceLink* surface, KivView& view, kiv_core::ops::EventKind kind);
// Stops a gesture or animation in progress where it is.
void interrupt(SurfaceLink* surface, KivView& view);
// Moves to `target` over `duration_ms`, eased.
void animate_to(SurfaceLink* surface, KivView& view, float target, double duration_ms, bool momentum,
                bool scroll_end);
// The engine's scroll-to and scroll-to-end commands.
void scroll_to(SurfaceLink* surface, KivView& view, std::optional<std::array<float, 2>> to, bool animated);

// The deferred commit of the native bounds origin.
void commit(std::weak_ptr<SurfaceLink> surface, uint32_t node);
void commit_now(KivView& view);
void commit_ancestors(KivView& view);

bool can_scroll(const KivView& view, float dx, float dy);
bool autoscroll(SurfaceLink* surface, KivView& view, float dx, float dy);

// The view's frame callback: plays animations, settles content that shrank, reports the offset.
view::Next tick(SurfaceLink* surface, KivView& view, double now_seconds);

// How long a programmatic scroll animates.
constexpr double SCROLL_TO_MS = 300;
// The bounds origin follows this long after the last scroll step.
constexpr double COMMIT_DELAY_MS = 140;
constexpr double COMMIT_RETRY_MS = 32;
constexpr double COMMIT_BUSY_RETRY_MS = 20;
constexpr double COMMIT_HOLD_MS = 1000;

}  // namespace kiv_platform_macos::scroll
