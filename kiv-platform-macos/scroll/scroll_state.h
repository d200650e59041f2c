#pragma once
// The native state of a scroll view: its offset (leading inset included), content size, axis and
// direction, a copy of the node's scroll behaviour, the gesture or animation in progress, and the
// bookkeeping of reports to the engine and of the deferred bounds commit.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_core::mount {
struct ScrollSettings;
}
namespace kiv_host::layer {
class Layer;
}
namespace kiv_platform_macos::view {
class NativeView;
}

namespace kiv_platform_macos::scroll {

struct Insets {
    float top = 0, right = 0, bottom = 0, left = 0;
    bool operator==(const Insets&) const = default;
};

// The node's scroll behaviour as the scroll view reads it.
struct ScrollBehavior {
    std::vector<float> snap_offsets;
    std::optional<float> refresh_extent;  // none: the built-in spinner
    Insets insets;
    float snap_interval = 0;
    float deceleration_rate = 0;
    bool paging = false;
    bool enabled = true;
    bool bounces = true;
    // Where an interval's cell lines up with the viewport when snapping: 0 start, 1 center, 2 end.
    uint8_t snap_alignment = 0;
    // Interval snapping goes at most one cell on from where the release began, however fast.
    bool next_only = false;
    bool operator==(const ScrollBehavior&) const = default;

    // The behaviour a node's mounted scroll settings ask for.
    static ScrollBehavior from(const kiv_core::mount::ScrollSettings& settings);
};

// The rest extent of the built-in refresh spinner.
constexpr float DEFAULT_REFRESH_EXTENT = 56;

// A timed move from one offset to another.
struct Animation {
    double from = 0;
    double to = 0;
    double start_ms = 0;
    double duration_ms = 0;
    bool momentum = false;    // reports momentum end when it finishes
    bool scroll_end = false;  // reports scroll end when it finishes
};

// The gesture or animation in progress.
struct Phase {
    enum class Kind : uint8_t { Idle, Thumb, Wheel, AwaitingMomentum, Momentum, Animating };
    Kind kind = Kind::Idle;
    double start = 0;  // thumb drag: the offset at its start
    // Wheel: a trackpad gesture (phased) or a mouse wheel, the delta so far, the position before
    // rubber-banding and the time of the last event.
    bool phased = false;
    double accumulated = 0;
    double raw = 0;
    double last_ms = 0;
    double since_ms = 0;  // awaiting momentum: when the gesture ended
    Animation animation;
    bool idle() const { return kind == Kind::Idle; }
};

// A sticky header: from `start` to `end` of the scroll position (leading inset excluded) it follows
// the scrolling, so it stays pinned at the leading edge while its section passes.
struct StickyCell {
    std::optional<uint32_t> animated;  // an animated value added to the position
    uint32_t node = 0;
    float start = 0;
    float end = 0;
    bool operator==(const StickyCell&) const = default;
};

struct Sample {
    double time_ms = 0;
    double offset = 0;
};

// Where a float still counts every point: 2^24.
constexpr double FLOAT_EXACT = 16777216.0;

// An offset as the scroll view keeps it: a double, since far down a long content a float steps by
// whole points and more and small wheel deltas would be lost; below FLOAT_EXACT as a float holds
// it, so that what listeners of a shorter content hear is what single precision always gave them.
inline double kept_offset(double v) { return std::fabs(v) < FLOAT_EXACT ? double(float(v)) : v; }

// Offsets and content extents are doubles (see `kept_offset`).
struct ScrollState {
    double x = 0, y = 0;
    double content_width = 0, content_height = 0;
    bool horizontal = false;
    bool mirrored = false;
    bool bars_enabled = false;
    ScrollBehavior behavior;
    std::vector<StickyCell> sticky_cells;
    Phase phase;
    std::optional<std::vector<Sample>> samples;
    double frame_interval = 0;
    uint32_t requests = 0;
    bool report_pending = false;
    bool ticking = false;
    bool refreshing = false;
    bool commit_scheduled = false;
    double commit_deadline = 0;
    std::optional<double> held_since;
    double last_activity = 0;
    float bar_opacity = 0;
    bool dark = false;
    float spinner_angle = 0;
    // The overlay above the content that does not scroll, with the bar and the refresh spinner.
    std::shared_ptr<view::NativeView> overlay;
    std::shared_ptr<kiv_host::layer::Layer> bar;
    std::shared_ptr<kiv_host::layer::Layer> spinner;

    // The offset on the scrolling axis.
    double offset() const { return horizontal ? x : y; }
    void set_offset(double value) { (horizontal ? x : y) = kept_offset(value); }
};

}  // namespace kiv_platform_macos::scroll
