#pragma once
// The state and the arithmetic of one scrollbar: the scroll view it follows and that view's last
// metrics, the thumb's length and place, what a press or a drag on the bar does to the scroll
// offset, when the bar wakes up and falls asleep again, and how it fades and slides in and out.
// The record holds only handles, so every copy (one per listener, memo, effect and timer) works on
// the same state. Engine thread only, under the bar's owner.

#include "kiv-base/scrollbar/props.h"

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/time/time.h"

#include <optional>

namespace kiv_base::scrollbar {

using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;
using kiv_core::element::scroll::ScrollEvent;
using kiv_core::time::Instant;

// A drag of the thumb: the scroll offset along the axis it measures its movement from.
struct Drag {
    float start = 0;
    bool operator==(const Drag&) const = default;
};

// The fade last started, so that a new one starts from where the old one visibly is.
struct Fade {
    Instant at;
    float opacity = 0;
    float slide = 0;
    float target = 0;
    // Milliseconds given to the animations; 0 for a jump.
    float duration = 0;
    ScrollbarEntrance entrance = ScrollbarEntrance::Fade;
};

// The scroll metrics along one axis.
struct AxisMetrics {
    float offset = 0;
    float content = 0;
    float viewport = 0;
};

// The axis metrics of a scroll report; none without a report, and none when one of its offsets or
// sizes is not a finite number (the bar cannot place a thumb on it).
std::optional<AxisMetrics> axis_metrics(const std::optional<ScrollEvent>& event, Axis axis);

// Where the thumb lies on a track, from the metrics, the track's length and the shortest thumb.
// A track length that is not finite leaves no metrics; a minimum that is not finite counts as the
// default minimum.
struct Geometry {
    std::optional<AxisMetrics> metrics;
    float track = 0;
    // The largest scroll offset; 0 without metrics.
    float overflow = 0;
    float thumb = 0;
    // How far the thumb can travel.
    float room = 0;
    // The thumb's start down the track.
    float position = 0;

    static Geometry of(std::optional<AxisMetrics> metrics, float track, float min_thumb);
    // The scroll offset at which the thumb's start sits `along` points down the track.
    float offset_at(float along) const;
    // The offset for a press `along` points down the track: the thumb centred on it.
    float press_track(float along) const;
    // The offset a drag started at `start` reaches after the pointer moved `delta` points; none
    // when the thumb cannot travel.
    std::optional<float> drag_to(float start, float delta) const;
};

// Where a running fade visibly is `elapsed_ms` after it started: opacity and slide.
struct FadeAt {
    float opacity = 0;
    float slide = 0;
};
FadeAt fade_at(const Fade& fade, double elapsed_ms);

// The fade towards `show` over `duration_ms` with `entrance`, after `last` ran `elapsed_ms`: none
// when that very fade is already running; otherwise the new record (at is left to the caller).
// The slide jumps at once to the record's `slide` when that differs from where it is now.
struct FadeStart {
    Fade next;
    FadeAt now;
};
std::optional<FadeStart> next_fade(const Fade& last, double elapsed_ms, bool show, ScrollbarEntrance entrance,
                                   float duration_ms);

// How long a bar stays awake after a touch, in whole nanoseconds; none for an idle time that never
// ends (infinite, or beyond the longest delay a timer takes). A negative or NaN idle time is none
// at all: 0.
inline constexpr double LONGEST_IDLE_MS = 2147483647.0;
std::optional<kiv_core::time::Duration> idle_delay(double idle_ms);

struct Ctl {
    Prop<ScrollbarTarget> target;
    Prop<ScrollbarMode> mode;
    Prop<ScrollbarMotion> motion;
    Prop<Points> min_thumb_length;
    Signal<std::optional<ScrollEvent>> last_scroll;
    Signal<float> track_length;
    Stored<kiv_core::geometry::Point<Points>> track_origin;
    Signal<bool> awake;
    Signal<bool> bar_hovered;
    Signal<bool> thumb_hovered;
    Signal<std::optional<Drag>> drag;
    Stored<std::optional<Instant>> hide_at;
    kiv_core::element::animated::AnimatedValue opacity;
    kiv_core::element::animated::AnimatedValue slide;
    Stored<Fade> fade;
    Axis axis = Axis::Vertical;

    // The controller of a bar made now, over its props' cells; its state is owned by the current
    // owner.
    static Ctl make(const ScrollbarProps& props, Axis axis);

    // Tracked.
    bool shown() const;
    float thumb() const;
    float position() const;
    // Untracked.
    float offset_at(float along) const;
    float press_track(float along) const;
    Drag press_thumb() const;
    void drag_by(float delta) const;
    void release() const;
    void hover(bool over) const;
    void scroll_to(float offset) const;
    std::optional<uint32_t> resolve_target() const;
    void on_scroll(const ScrollEvent& event) const;
    void touch() const;
    void hide_after() const;
    void fade_to(bool show, bool immediate) const;

private:
    Geometry geometry() const;
};

}  // namespace kiv_base::scrollbar
