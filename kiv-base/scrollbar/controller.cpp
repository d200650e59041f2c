#include "kiv-base/scrollbar/controller.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiv_base::scrollbar {

namespace {

namespace aops = kiv_core::animation::ops;
namespace reactive = kiv_core::element::reactive;

// A share in [0, 1]; NaN counts as 0.
float unit(float share) {
    if (!(share > 0)) return 0;
    return std::min(share, 1.0f);
}

bool finite(const ScrollEvent& e) {
    return std::isfinite(e.offset.x.value) && std::isfinite(e.offset.y.value) &&
           std::isfinite(e.content_size.width.value) && std::isfinite(e.content_size.height.value) &&
           std::isfinite(e.size.width.value) && std::isfinite(e.size.height.value);
}

double millis(kiv_core::time::Duration d) { return double(d.secs) * 1000.0 + double(d.nanos) / 1'000'000.0; }

}  // namespace

std::optional<AxisMetrics> axis_metrics(const std::optional<ScrollEvent>& event, Axis axis) {
    if (!event || !finite(*event)) return std::nullopt;
    if (axis == Axis::Horizontal)
        return AxisMetrics{float(event->offset.x.value), event->content_size.width.value, event->size.width.value};
    return AxisMetrics{float(event->offset.y.value), event->content_size.height.value, event->size.height.value};
}

Geometry Geometry::of(std::optional<AxisMetrics> metrics, float track, float min_thumb) {
    Geometry g;
    if (!std::isfinite(track)) {
        metrics.reset();
        track = 0;
    }
    if (!std::isfinite(min_thumb)) min_thumb = DEFAULT_MIN_THUMB;
    g.track = track;
    if (metrics) {
        g.overflow = std::max(metrics->content - metrics->viewport, 0.0f);
        // Sizes so far apart that their difference is no number leave nothing to place a thumb by.
        if (!std::isfinite(g.overflow)) {
            metrics.reset();
            g.overflow = 0;
        }
    }
    g.metrics = metrics;
    if (!metrics) {
        g.thumb = track;
    } else {
        const float lower = std::min(min_thumb, track);
        const float length = track * metrics->viewport / std::max(metrics->content, 1.0f);
        g.thumb = std::isnan(length) ? lower : std::clamp(length, lower, track);
    }
    g.room = std::max(track - g.thumb, 0.0f);
    if (metrics && g.overflow > 0) g.position = unit(metrics->offset / g.overflow) * g.room;
    return g;
}

float Geometry::offset_at(float along) const {
    if (!(room > 0)) return 0;
    return unit(along / room) * overflow;
}

float Geometry::press_track(float along) const { return offset_at(along - 0.5f * thumb); }

std::optional<float> Geometry::drag_to(float start, float delta) const {
    if (!(room > 0)) return std::nullopt;
    const float offset = start + delta * overflow / room;
    if (std::isnan(offset)) return start;
    return std::clamp(offset, 0.0f, overflow);
}

FadeAt fade_at(const Fade& fade, double elapsed_ms) {
    float p = 1;
    if (fade.duration > 0) p = float(std::min(std::max(elapsed_ms, 0.0) / double(fade.duration), 1.0));
    const bool showing = fade.target > fade.opacity || fade.target > fade.slide;
    float opacity_progress = p * p * p;
    float slide_progress = opacity_progress;
    if (showing) {
        opacity_progress = p;
        slide_progress = 1 - (1 - p) * (1 - p) * (1 - p);
    }
    return FadeAt{fade.opacity + (fade.target - fade.opacity) * opacity_progress,
                  fade.slide + (fade.target - fade.slide) * slide_progress};
}

std::optional<FadeStart> next_fade(const Fade& last, double elapsed_ms, bool show, ScrollbarEntrance entrance,
                                   float duration_ms) {
    const float t = show ? 1.0f : 0.0f;
    if (last.target == t && last.entrance == entrance) return std::nullopt;
    FadeStart start;
    start.now = fade_at(last, elapsed_ms);
    // A bar that only fades shows up in place; one that slides comes in from where it is.
    const float slide_start = show && entrance == ScrollbarEntrance::Fade ? 1.0f : start.now.slide;
    // A fade interrupted halfway takes half the time to come back.
    const float share = std::max(std::fabs(t - start.now.opacity), std::fabs(t - slide_start));
    start.next = Fade{{}, start.now.opacity, slide_start, t, share * duration_ms, entrance};
    return start;
}

std::optional<kiv_core::time::Duration> idle_delay(double idle_ms) {
    if (!(idle_ms > 0)) return kiv_core::time::Duration{};
    if (!(idle_ms <= LONGEST_IDLE_MS)) return std::nullopt;
    // At most about 2.1e15 nanoseconds: well inside 64 bits.
    const int64_t nanos = std::llround(idle_ms * 1'000'000.0);
    return kiv_core::time::Duration::from_nanos(uint64_t(nanos));
}

Ctl Ctl::make(const ScrollbarProps& props, Axis axis) {
    // In the order the bar's state is made.
    auto last_scroll = Signal<std::optional<ScrollEvent>>::new_(std::nullopt);
    auto track_length = Signal<float>::new_(0.0f);
    auto track_origin = reactive::stored(kiv_core::geometry::Point<Points>{});
    auto awake = Signal<bool>::new_(false);
    auto bar_hovered = Signal<bool>::new_(false);
    auto thumb_hovered = Signal<bool>::new_(false);
    auto drag = Signal<std::optional<Drag>>::new_(std::nullopt);
    auto hide_at = reactive::stored(std::optional<Instant>());
    auto opacity = kiv_core::element::ambient::animated_value(0.0f);
    auto slide = kiv_core::element::ambient::animated_value(0.0f);
    auto fade = reactive::stored(Fade{kiv_core::time::now(), 0, 0, 0, 0, ScrollbarEntrance::Fade});
    return Ctl{props.scroll,  props.mode,  props.motion, props.min_thumb_length, last_scroll, track_length,
               track_origin,  awake,       bar_hovered,  thumb_hovered,          drag,        hide_at,
               opacity,       slide,       fade,         axis};
}

Geometry Ctl::geometry() const {
    return Geometry::of(axis_metrics(last_scroll.get(), axis), track_length.get(), min_thumb_length.get().value);
}

bool Ctl::shown() const {
    // Each read subscribes, so the memo over this follows only what decided it.
    const auto metrics = axis_metrics(last_scroll.get(), axis);
    if (!metrics) return false;
    const Geometry g = Geometry::of(metrics, track_length.get(), DEFAULT_MIN_THUMB);
    if (!g.metrics || !(g.overflow > 1)) return false;
    if (mode.get() == ScrollbarMode::Always) return true;
    if (drag.get()) return true;
    if (bar_hovered.get()) return true;
    return awake.get();
}

float Ctl::thumb() const { return geometry().thumb; }

float Ctl::position() const { return geometry().position; }

float Ctl::offset_at(float along) const {
    return reactive::untracked([&] { return geometry().offset_at(along); });
}

float Ctl::press_track(float along) const {
    return reactive::untracked([&] { return geometry().press_track(along); });
}

Drag Ctl::press_thumb() const {
    return reactive::untracked([&] {
        const Geometry g = geometry();
        if (!g.metrics) return Drag{0};
        return Drag{std::clamp(g.metrics->offset, 0.0f, g.overflow)};
    });
}

void Ctl::drag_by(float delta) const {
    reactive::untracked([&] {
        const auto held = drag.get_untracked();
        if (!held) return;
        if (auto offset = geometry().drag_to(held->start, delta)) scroll_to(*offset);
    });
}

void Ctl::release() const {
    if (!drag.get_untracked()) return;
    drag.set(std::nullopt);
    touch();
}

void Ctl::hover(bool over) const {
    bar_hovered.set(over);
    touch();
}

std::optional<uint32_t> Ctl::resolve_target() const {
    const ScrollbarTarget t = target.get_untracked();
    if (const auto* ref = std::get_if<kiv_core::element::element_ref::ElementRef>(&t.value)) return ref->node();
    if (const auto* node = std::get_if<kiv_core::element::value::NodeRef>(&t.value)) return node->id;
    return std::nullopt;
}

void Ctl::scroll_to(float offset) const {
    const auto node = resolve_target();
    if (!node) return;
    auto last = last_scroll.get_untracked();
    if (!last) return;
    if (axis == Axis::Horizontal)
        last->offset.x = Points(offset);
    else
        last->offset.y = Points(offset);
    kiv_core::element::value::NodeRef{*node}.scroll_to(last->offset.x.value, last->offset.y.value, false);
    // The bar follows its own drag at once, before the view reports where it went.
    last_scroll.set(last);
}

void Ctl::on_scroll(const ScrollEvent& event) const {
    const auto last = last_scroll.get_untracked();
    if (!last) {
        last_scroll.set(event);
        return;
    }
    ScrollEvent taken = event;
    // During a drag the bar's own axis stays where the drag put it.
    if (drag.get_untracked()) {
        if (axis == Axis::Horizontal)
            taken.offset.x = last->offset.x;
        else
            taken.offset.y = last->offset.y;
    }
    const bool moved = !(taken.offset == last->offset);
    last_scroll.set(taken);
    if (moved) touch();
}

void Ctl::touch() const {
    if (!awake.get_untracked()) awake.set(true);
    const auto delay = idle_delay(motion.get_untracked().idle);
    if (!delay) {
        // An idle time without end: the bar stays awake, and a pending timer finds no deadline.
        hide_at.replace(std::nullopt);
        return;
    }
    const auto before = hide_at.replace(kiv_core::time::now().saturating_add(*delay));
    if (before) return;
    const Ctl self = *this;
    (void)kiv_core::element::ambient::set_timeout(*delay, [self] { self.hide_after(); });
}

void Ctl::hide_after() const {
    const auto at = hide_at.get();
    if (!at) return;
    const Instant now = kiv_core::time::now();
    if (*at > now) {
        // Touches moved the deadline on: follow it with one timer.
        const Ctl self = *this;
        (void)kiv_core::element::ambient::set_timeout(at->saturating_since(now), [self] { self.hide_after(); });
        return;
    }
    hide_at.replace(std::nullopt);
    awake.set(false);
}

void Ctl::fade_to(bool show, bool immediate) const {
    reactive::untracked([&] {
        const float t = show ? 1.0f : 0.0f;
        const ScrollbarMotion m = motion.get_untracked();
        const ScrollbarMode md = mode.get_untracked();
        ScrollbarEntrance entrance = m.entrance;
        if (md == ScrollbarMode::Hover && thumb_hovered.get_untracked()) entrance = m.thumb_hover_entrance;
        const Instant now = kiv_core::time::now();
        const auto jump = [&] {
            opacity.set(t);
            slide.set(t);
            fade.replace(Fade{now, t, t, t, 0, ScrollbarEntrance::Fade});
        };
        if (md == ScrollbarMode::Always || immediate || kiv_core::element::ambient::reduce_motion()) return jump();
        const float d = float(show ? m.enter : m.exit);
        if (!(d > 0)) return jump();
        const Fade last = fade.get();
        auto start = next_fade(last, millis(now.saturating_since(last.at)), show, entrance, d);
        if (!start) return;
        if (start->next.slide != start->now.slide) slide.set(start->next.slide);
        const aops::Easing cubic_in = aops::easing::Curve{aops::curve::Cubic{}, aops::EaseMode::In};
        const aops::Easing cubic_out = aops::easing::Curve{aops::curve::Cubic{}, aops::EaseMode::Out};
        const float duration = start->next.duration;
        // Hiding slides the bar out whatever the entrance; only the way in depends on it.
        (void)opacity.timing(show ? aops::Easing(aops::easing::Linear{}) : cubic_in, t, duration);
        (void)slide.timing(show ? cubic_out : cubic_in, t, duration);
        start->next.at = now;
        fade.replace(start->next);
    });
}

}  // namespace kiv_base::scrollbar
