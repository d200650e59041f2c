// How input and time move a scroll view: trackpad gestures with a rubber band, mouse wheels, the
// system's momentum played back at the display's rate, releases into snapping or a bounce back,
// eased animations, keys, revealing a focused view and pull-to-refresh.

#include "kiv-platform-macos/scroll/scroll.h"

#include "kiv-core/scroll/physics.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::scroll {

using kiv_core::ops::EventKind;
using kiv_core::scroll::dragged;
using kiv_core::scroll::ease_out;
using kiv_core::scroll::snap_duration;

namespace {

ScrollState* gesture_state(KivView& view) { return view.state().parts().scroll.get(); }
double clock_ms(SurfaceLink* surface) { return surface ? surface->now() * 1000.0 : 0.0; }

// The delta along the view's axis: a horizontal view also scrolls with a vertical wheel.
float axis_delta(const ScrollState& s, float dx, float dy) {
    if (s.horizontal && dx != 0) return s.mirrored ? -dx : dx;
    return dy;
}

float extent_of(const ScrollState& s, Extents e) { return s.horizontal ? e.width : e.height; }
float leading_inset(const ScrollState& s) { return s.horizontal ? s.behavior.insets.left : s.behavior.insets.top; }
bool snaps(const ScrollState& s) {
    return s.behavior.snap_interval > 0 || !s.behavior.snap_offsets.empty() || s.behavior.paging;
}

float direction_velocity(const ScrollState& s, float v) {
    if (v == 0 && std::fabs(s.phase.accumulated) >= 1)
        return s.phase.accumulated > 0 ? DIRECTION_VELOCITY : -DIRECTION_VELOCITY;
    return 0;
}

// ln(rate) per millisecond, in single precision.
float deceleration(const ScrollState& s) {
    float rate = s.behavior.deceleration_rate;
    if (rate > 0 && rate < 1) return std::log(rate);
    return snaps(s) ? std::log(0.99f) : std::log(0.998f);
}

}  // namespace

// Settle and interrupt ------------------------------------------------------------------------------

void settle(SurfaceLink* surface, KivView& view) {
    auto* s = gesture_state(view);
    if (!s || !s->samples) return;
    std::optional<double> last;
    if (!s->samples->empty()) last = s->samples->back().offset;
    s->samples.reset();
    if (last) moved_to(surface, view, *last);
}

void interrupt(SurfaceLink* surface, KivView& view) {
    auto* s = gesture_state(view);
    if (!s) return;
    settle(surface, view);
    bool momentum = s->phase.kind == Phase::Kind::Momentum ||
                    (s->phase.kind == Phase::Kind::Animating && s->phase.animation.momentum);
    s->phase = Phase{};
    if (momentum) emit(surface, view, EventKind::MomentumEnd);
}

void animate_to(SurfaceLink* surface, KivView& view, double target, double duration_ms, bool momentum,
                bool scroll_end) {
    auto* s = gesture_state(view);
    if (!s) return;
    settle(surface, view);
    auto e = extents(view);
    target = kept_offset(std::clamp(target, min_offset(*s), upper_bound(*s, e)));
    double from = s->offset();
    if (duration_ms > 0 && std::fabs(target - from) >= 0.5 && surface) {
        s->phase = Phase{};
        s->phase.kind = Phase::Kind::Animating;
        s->phase.animation = {from, target, clock_ms(surface), duration_ms, momentum, scroll_end};
        start_ticking(surface, view);
        return;
    }
    s->phase = Phase{};
    moved_to(surface, view, target);
    if (momentum) emit(surface, view, EventKind::MomentumEnd);
    if (scroll_end) emit(surface, view, EventKind::ScrollEnd);
}

// Wheels and momentum ----------------------------------------------------------------------------

void wheel_begin(SurfaceLink* surface, KivView& view) {
    auto* s = gesture_state(view);
    if (!s || !s->behavior.enabled) return;
    interrupt(surface, view);
    s->phase = Phase{};
    s->phase.kind = Phase::Kind::Wheel;
    s->phase.phased = true;
    s->phase.raw = s->offset();
    s->phase.last_ms = clock_ms(surface);
    emit(surface, view, EventKind::ScrollDragStart);
}

void wheel(SurfaceLink* surface, KivView& view, float dx, float dy, double time_ms) {
    auto* s = gesture_state(view);
    if (!s || !s->behavior.enabled) return;
    if (s->phase.kind != Phase::Kind::Wheel) {
        interrupt(surface, view);
        s->phase = Phase{};
        s->phase.kind = Phase::Kind::Wheel;
        s->phase.raw = s->offset();
    }
    float d = axis_delta(*s, dx, dy);
    auto e = extents(view);
    double lo = min_offset(*s), hi = upper_bound(*s, e);
    double target;
    if (s->phase.phased) {
        s->phase.raw = kept_offset(s->phase.raw + d);
        // Inside the bounds the offset is the raw one, exact; past them the rubber band measures
        // the overshoot from the bound it passed (in single precision where a float is exact).
        const double raw = s->phase.raw;
        if (raw >= lo && raw <= hi)
            target = raw;
        else if (std::fabs(raw) < FLOAT_EXACT && std::fabs(hi) < FLOAT_EXACT)
            target = dragged(s->behavior.bounces, float(raw), float(lo), float(hi), extent_of(*s, e));
        else {
            const double bound = raw < lo ? lo : hi;
            target = bound + dragged(s->behavior.bounces, float(raw - bound), float(lo - bound), float(hi - bound),
                                     extent_of(*s, e));
        }
    } else {
        double cur = s->offset();
        target = std::clamp(cur + d, std::min(lo, cur), std::max(hi, cur));
        s->phase.raw = target;
    }
    s->phase.accumulated += d;
    s->phase.last_ms = clock_ms(surface);
    if (s->phase.phased)
        feed(surface, view, target, time_ms);
    else
        moved_to(surface, view, target);
    start_ticking(surface, view);
}

void wheel_end(SurfaceLink* surface, KivView& view, float vx, float vy) {
    auto* s = gesture_state(view);
    if (!s || s->phase.kind != Phase::Kind::Wheel) return;
    float v = axis_delta(*s, vx, vy);
    bool phased = s->phase.phased;
    float dir = direction_velocity(*s, v);
    s->phase = Phase{};
    if (phased) {
        emit(surface, view, EventKind::ScrollDragEnd);
        // Pulled far enough: the engine refreshes.
        float trigger = s->behavior.refresh_extent ? -*s->behavior.refresh_extent : -REFRESH_TRIGGER;
        double pulled = s->samples && !s->samples->empty() ? s->samples->back().offset : s->y;
        if (!s->horizontal && !s->refreshing && view.state().listeners.has(EventKind::Refresh) && pulled <= trigger) {
            s->refreshing = true;
            emit(surface, view, EventKind::Refresh);
        }
    }
    double target = s->samples && !s->samples->empty() ? s->samples->back().offset : s->offset();
    auto e = extents(view);
    double lo = min_offset(*s), hi = upper_bound(*s, e);
    if (phased && target >= lo - 0.5 && target <= hi + 0.5 && !snaps(*s)) {
        s->phase.kind = Phase::Kind::AwaitingMomentum;
        s->phase.since_ms = clock_ms(surface);
        start_ticking(surface, view);
        return;
    }
    release(surface, view, v / 1000.0f, dir);
}

bool momentum_begin(SurfaceLink* surface, KivView& view) {
    auto* s = gesture_state(view);
    if (!s || s->phase.kind != Phase::Kind::AwaitingMomentum) return false;
    s->phase = Phase{};
    s->phase.kind = Phase::Kind::Momentum;
    emit(surface, view, EventKind::MomentumStart);
    return true;
}

void momentum(SurfaceLink* surface, KivView& view, float dx, float dy, double time_ms) {
    auto* s = gesture_state(view);
    if (!s || s->phase.kind != Phase::Kind::Momentum) return;
    double base = s->samples && !s->samples->empty() ? s->samples->back().offset : s->offset();
    double lo = min_offset(*s), hi = upper_bound(*s, extents(view));
    double target = std::clamp(base + axis_delta(*s, dx, dy), std::min(lo, base), std::max(hi, base));
    feed(surface, view, target, time_ms);
}

void momentum_end(SurfaceLink* surface, KivView& view) {
    auto* s = gesture_state(view);
    if (!s || s->phase.kind != Phase::Kind::Momentum) return;
    s->phase = Phase{};
    emit(surface, view, EventKind::MomentumEnd);
    emit(surface, view, EventKind::ScrollEnd);
}

void feed(SurfaceLink* surface, KivView& view, double offset, double time_ms) {
    auto* s = gesture_state(view);
    if (!s) return;
    offset = kept_offset(offset);
    if (!view.window()) {
        moved_to(surface, view, offset);
        return;
    }
    if (!s->samples) {
        s->samples.emplace();
        s->frame_interval = INITIAL_FRAME_MS;
        s->samples->push_back({time_ms - INITIAL_FRAME_MS, s->offset()});
    } else if (s->samples->empty()) {
        s->samples->push_back({time_ms - s->frame_interval, s->offset()});
    }
    auto& last = s->samples->back();
    if (time_ms > last.time_ms) {
        double dt = std::clamp(time_ms - last.time_ms, 4.0, 17.0);
        s->frame_interval += (dt - s->frame_interval) * 0.25;
        s->samples->push_back({time_ms, offset});
    } else {
        last.offset = offset;
    }
    start_ticking(surface, view);
}

void release(SurfaceLink* surface, KivView& view, float v, float direction) {
    auto* s = gesture_state(view);
    if (!s) return;
    settle(surface, view);
    float dir = direction != 0 ? direction : v;
    float k = deceleration(*s);
    double offset = s->offset();
    double projected = offset - v / k;
    auto e = extents(view);
    float lead = leading_inset(*s);
    double most = s->horizontal ? max_x(*s, e.width) : max_y(*s, e.height);
    const ScrollBehavior& b = s->behavior;
    const kiv_core::scroll::Snapping snapping{b.snap_offsets, b.snap_interval, b.paging, b.next_only,
                                              b.snap_alignment};
    auto snap = kiv_core::scroll::snap_target(snapping, float(offset - lead), float(projected - lead), dir,
                                              extent_of(*s, e), float(most) + extent_of(*s, e) - lead);
    double lo = min_offset(*s), hi = upper_bound(*s, e);
    if (offset < lo - 0.5 || offset > hi + 0.5) {
        animate_to(surface, view, std::clamp(offset, lo, hi), BOUNCE_MS, false, true);
    } else if (snap) {
        double target = kept_offset(lead + *snap);
        double duration = snap_duration(float(target - offset), v);
        if (duration > 0) emit(surface, view, EventKind::MomentumStart);
        animate_to(surface, view, target, duration, duration > 0, true);
    } else {
        s->phase = Phase{};
        emit(surface, view, EventKind::ScrollEnd);
    }
}

// Refresh ------------------------------------------------------------------------------------------

void refreshing(SurfaceLink* surface, KivView& view, bool on) {
    auto* s = gesture_state(view);
    if (!s || s->horizontal || s->refreshing == on) return;
    s->refreshing = on;
    update_overlays(view);
    if (s->phase.kind == Phase::Kind::Wheel && s->phase.phased) return;
    if (on && s->y <= 0.5f) animate_to(surface, view, -rest_extent(*s), SCROLL_TO_MS, false, false);
    if (!on && s->y < 0) animate_to(surface, view, 0, SCROLL_TO_MS, false, false);
}

// The tick -----------------------------------------------------------------------------------------

bool tick(SurfaceLink* surface, KivView& view, double now) {
    auto* s = gesture_state(view);
    if (!s) return false;
    if (s->samples) {
        bool keep = s->phase.kind == Phase::Kind::AwaitingMomentum || s->phase.kind == Phase::Kind::Momentum ||
                    (s->phase.kind == Phase::Kind::Wheel && s->phase.phased);
        double r = now - s->frame_interval - 2;
        auto& q = *s->samples;
        while (q.size() >= 3 && !(q[1].time_ms > r)) q.erase(q.begin());
        std::optional<double> value;
        if (q.size() == 1) {
            value = q[0].offset;
            if (!keep) s->samples.reset();
        } else if (q.size() >= 2) {
            const auto a = q[0], b = q[1];
            if (r >= b.time_ms) {
                value = b.offset;
                if (!keep) s->samples.reset();
            } else {
                double f = b.time_ms > a.time_ms ? std::clamp((r - a.time_ms) / (b.time_ms - a.time_ms), 0.0, 1.0) : 1.0;
                value = a.offset + (b.offset - a.offset) * f;
            }
        }
        if (value) moved_to(surface, view, *value);
    }
    auto e = extents(view);
    switch (s->phase.kind) {
    case Phase::Kind::Idle: {
        double bound = upper_bound(*s, e);
        if (s->offset() > bound + 0.5) moved_to(surface, view, bound);
        break;
    }
    case Phase::Kind::Wheel:
        if (!s->phase.phased && now - s->phase.last_ms > WHEEL_END_MS) {
            float dir = direction_velocity(*s, 0);
            s->phase = Phase{};
            if (snaps(*s))
                release(surface, view, 0, dir);
            else
                emit(surface, view, EventKind::ScrollEnd);
        }
        break;
    case Phase::Kind::AwaitingMomentum:
        if (now - s->phase.since_ms > MOMENTUM_WAIT_MS) {
            s->phase = Phase{};
            emit(surface, view, EventKind::ScrollEnd);
        }
        break;
    case Phase::Kind::Animating: {
        auto a = s->phase.animation;
        double p = a.duration_ms > 0 ? (now - a.start_ms) / a.duration_ms : 1;
        moved_to(surface, view, a.from + (a.to - a.from) * ease_out(p));
        if (p >= 1) {
            s->phase = Phase{};
            if (a.momentum) emit(surface, view, EventKind::MomentumEnd);
            if (a.scroll_end) emit(surface, view, EventKind::ScrollEnd);
        }
        break;
    }
    default: break;
    }
    report(surface, view);
    bool overlay = fade_and_turn(view, now);
    auto k = s->phase.kind;
    return overlay || s->samples || k == Phase::Kind::AwaitingMomentum || k == Phase::Kind::Animating ||
           (k == Phase::Kind::Wheel && !s->phase.phased);
}

view::Next frame(SurfaceLink* surface, KivView& view, double now_seconds) {
    auto* s = gesture_state(view);
    if (!s) return view::Next::finished();
    if (!tick(surface, view, now_seconds * 1000.0)) {
        s->ticking = false;
        return view::Next::finished();
    }
    const auto& ph = s->phase;
    switch (ph.kind) {
    case Phase::Kind::Animating:
        return {view::Next::Kind::AgainBy, (ph.animation.start_ms + ph.animation.duration_ms + 1) / 1000.0};
    case Phase::Kind::AwaitingMomentum: return {view::Next::Kind::AgainBy, (ph.since_ms + 101) / 1000.0};
    case Phase::Kind::Wheel:
        if (!ph.phased) return {view::Next::Kind::AgainBy, (ph.last_ms + 151) / 1000.0};
        return view::Next::again();
    default: return view::Next::again();
    }
}

// Keys and reveal ------------------------------------------------------------------------------------

bool key_scroll(SurfaceLink* surface, KivView& view, float amount, bool horizontal, uint8_t kind) {
    float sign = kind == 2 ? -1.0f : kind == 3 ? 1.0f : (amount > 0 ? 1.0f : amount < 0 ? -1.0f : 0.0f);
    float dx = horizontal ? sign : 0, dy = horizontal ? 0 : sign;
    KivView* chosen = nullptr;
    KivView* first = nullptr;
    for (KivView* v = &view; v; v = v->parent_view()) {
        if (!v->state().parts().scroll || !can_scroll(*v, dx, dy)) continue;
        if (!first) first = v;
        if (v->state().parts().scroll->horizontal == horizontal) {
            chosen = v;
            break;
        }
    }
    if (!chosen) chosen = first;
    if (!chosen) return false;
    auto& s = *chosen->state().parts().scroll;
    auto e = extents(*chosen);
    double cur = s.phase.kind == Phase::Kind::Animating ? s.phase.animation.to : s.offset();
    double target = kind == 0   ? cur + amount
                   : kind == 1 ? cur + amount * std::max(0.875f * extent_of(s, e), 40.0f)
                   : kind == 2 ? min_offset(s)
                               : upper_bound(s, e);
    interrupt(surface, *chosen);
    animate_to(surface, *chosen, std::clamp(target, min_offset(s), upper_bound(s, e)), KEY_SCROLL_MS, false, true);
    return true;
}

void reveal(SurfaceLink* surface, KivView& view) {
    commit_ancestors(view);
    float shift_x = 0, shift_y = 0;
    // The view's box in each ancestor's scrolled coordinates, built up on the way out.
    auto f = view.frame();
    double x = f.x, y = f.y;
    for (KivView* a = view.parent_view(); a; a = a->parent_view()) {
        if (a->state().parts().scroll && a->window()) {
            auto& s = *a->state().parts().scroll;
            auto e = extents(*a);
            float extent = extent_of(s, e);
            auto [bx, by] = a->container_bounds_origin();
            double cur = s.phase.kind == Phase::Kind::Animating ? s.phase.animation.to : s.offset();
            float start = s.horizontal ? float(x - bx - shift_x - (cur - s.offset()))
                                       : float(y - by - shift_y - (cur - s.offset()));
            float size = float(s.horizontal ? f.width : f.height);
            float end = start + size;
            float d = 0;
            float m = std::min(0.25f * extent, 16.0f);
            if (!(start < extent && end > 0 && size > extent)) {
                if (start < m)
                    d = start - m;
                else if (end > extent - m)
                    d = std::min(end - (extent - m), start - m);
            }
            double target = std::clamp(cur + d, min_offset(s), upper_bound(s, e));
            if (std::fabs(target - cur) >= 0.5) {
                (s.horizontal ? shift_x : shift_y) += float(target - cur);
                interrupt(surface, *a);
                animate_to(surface, *a, target, SCROLL_TO_MS, false, true);
            }
        }
        auto af = a->frame();
        auto [ox, oy] = a->container_bounds_origin();
        x += af.x - ox;
        y += af.y - oy;
    }
}

}  // namespace kiv_platform_macos::scroll
