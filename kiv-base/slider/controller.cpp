#include "kiv-base/slider/controller.h"

#include "kiv-base/slider/slider.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kiv_base::slider {

namespace {

namespace reactive = kiv_core::element::reactive;

// A value as shown on a range: NaN as min, else clamped.
double slider_shown_number(double v, double min, double max) {
    if (std::isnan(v)) return min;
    return std::clamp(v, min, max);
}

SliderValue slider_shown_of(const SliderValue& v, const numeric::Range& r) {
    if (!v.is_range()) return SliderValue::single(slider_shown_number(v.start, r.min, r.max));
    const double a = slider_shown_number(v.start, r.min, r.max);
    const double b = slider_shown_number(v.end, r.min, r.max);
    return SliderValue::range(std::min(a, b), std::max(a, b));
}

double slider_thumb_value(const SliderValue& v, Thumb thumb) {
    return thumb == Thumb::End && v.is_range() ? v.end : v.start;
}

void send_slider(uint32_t events, SliderEvent::Kind kind, const SliderValue& value) {
    reactive::emit(events, std::make_unique<SliderEvent>(kind, value));
}

}  // namespace

double fraction_of(const numeric::Range& r, double v) {
    if (r.min >= r.max) return 0.0;
    v = slider_shown_number(v, r.min, r.max);
    const double f = r.logarithmic ? std::log(v / r.min) / std::log(r.max / r.min) : (v - r.min) / (r.max - r.min);
    if (std::isnan(f)) return 0.0;
    return std::clamp(f, 0.0, 1.0);
}

Ctl Ctl::make(CtlProps props, SliderValue initial, bool horizontal, uint32_t events) {
    auto value = kiv_base::Controlled<SliderValue>::make(props.value, initial);
    return Ctl{Owner::current(),
               std::move(props),
               std::move(value),
               reactive::computed([horizontal] { return horizontal && kiv_core::element::ambient::layout_rtl(); }),
               reactive::stored(TrackBounds{}),
               reactive::stored(std::optional<Drag>()),
               Signal<std::optional<SliderValue>>::new_(std::nullopt),
               events,
               horizontal,
               Signal<std::optional<Thumb>>::new_(std::nullopt)};
}

numeric::Range Ctl::range() const {
    numeric::Range r;
    const double min = props.min.get();
    const double max = props.max.get();
    const double step = props.step.get();
    r.min = std::isfinite(min) ? min : 0.0;
    r.max = std::isfinite(max) && max >= r.min ? max : r.min;
    r.step = std::isfinite(step) && step > 0 ? step : 0.0;
    r.logarithmic = props.scale.get() == SliderScale::Logarithmic && r.min > 0 && r.min < r.max;
    return r;
}

SliderValue Ctl::shown() const {
    const numeric::Range r = range();
    if (auto v = live.get()) return slider_shown_of(*v, r);
    return slider_shown_of(value.get(), r);
}

SliderValue Ctl::current() const {
    return reactive::untracked([this] { return shown(); });
}

double Ctl::fraction(Thumb thumb) const {
    const numeric::Range r = range();
    return fraction_of(r, slider_thumb_value(shown(), thumb));
}

double Ctl::value_at(const numeric::Range& r, double f) const {
    if (std::isnan(f)) f = 0.0;
    f = std::clamp(f, 0.0, 1.0);
    double v = r.logarithmic ? r.min * std::pow(r.max / r.min, f) : r.min + f * (r.max - r.min);
    if (std::isnan(v)) v = r.min;
    v = std::clamp(v, r.min, r.max);
    return r.snap(v);
}

float Ctl::length() const {
    const TrackBounds b = bounds.get();
    return horizontal ? b.width : b.height;
}

void Ctl::press_track(float x, float y) const {
    const SliderValue cur = current();
    const TrackBounds b = bounds.get();
    const bool right_to_left = rtl.get_untracked();
    float position;
    if (horizontal)
        position = right_to_left ? b.x + b.width - x : x - b.x;
    else
        position = b.y + b.height - y;
    Thumb thumb = Thumb::End;
    if (cur.is_range()) {
        const float len = horizontal ? b.width : b.height;
        const double mid = reactive::untracked([this] { return (fraction(Thumb::Start) + fraction(Thumb::End)) / 2; }) * len;
        thumb = mid <= position ? Thumb::End : Thumb::Start;
    }
    drag.replace(Drag{cur, double(position), thumb, false, false});
    drag_to(0.0);
}

void Ctl::press_thumb(Thumb thumb) const {
    const SliderValue cur = current();
    const double f = reactive::untracked([&] { return fraction(thumb); });
    drag.replace(Drag{cur, f * length(), thumb, false, cur.is_range() && cur.start == cur.end});
}

void Ctl::drag_to(double delta) const {
    std::optional<Drag> gesture = drag.get();
    if (!gesture) return;
    const float len = length();
    if (!(len > 0)) return;
    const numeric::Range r = reactive::untracked([this] { return range(); });
    const double v = value_at(r, (gesture->grab + delta) / len);
    const SliderValue d = gesture->value;
    SliderValue next = SliderValue::single(v);
    if (d.is_range()) {
        if (gesture->undecided && v != d.start) {
            gesture->undecided = false;
            gesture->thumb = v >= d.start ? Thumb::End : Thumb::Start;
        }
        next = gesture->thumb == Thumb::Start ? SliderValue::range(std::min(v, d.end), d.end)
                                              : SliderValue::range(d.start, std::max(v, d.start));
    }
    gesture->value = next;
    gesture->moved = true;
    drag.replace(gesture);
    if (next == d) return;
    live.set(next);
    value.keep(next);
    send_slider(events, SliderEvent::Kind::Change, next);
}

void Ctl::release() const {
    const std::optional<Drag> gesture = drag.replace(std::nullopt);
    if (gesture && gesture->moved) send_slider(events, SliderEvent::Kind::ChangeEnd, gesture->value);
    if (!live.get_untracked()) return;
    const Ctl self = *this;
    owner.scope([&] {
        kiv_core::element::ambient::after_answer([self] {
            if (self.drag.get()) return;
            self.live.set(std::nullopt);
        });
    });
}

void Ctl::nudge(Thumb thumb, Nudge move) const {
    if (props.disabled.get_untracked()) return;
    const numeric::Range r = reactive::untracked([this] { return range(); });
    const SliderValue cur = current();
    const double base = slider_thumb_value(cur, thumb);
    double n = base;
    switch (move) {
        case Nudge::Up: n = r.step_by(base, 1); break;
        case Nudge::Down: n = r.step_by(base, -1); break;
        case Nudge::PageUp: n = r.page(base, 1); break;
        case Nudge::PageDown: n = r.page(base, -1); break;
        case Nudge::Home: n = r.min; break;
        case Nudge::End: n = r.max; break;
    }
    SliderValue next;
    if (!cur.is_range()) {
        if (n == cur.start) return;
        next = SliderValue::single(n);
    } else {
        next = thumb == Thumb::Start ? SliderValue::range(std::min(n, cur.end), cur.end)
                                     : SliderValue::range(cur.start, std::max(n, cur.start));
        if (next.start == cur.start && next.end == cur.end) return;
    }
    value.keep(next);
    send_slider(events, SliderEvent::Kind::Change, next);
    send_slider(events, SliderEvent::Kind::ChangeEnd, next);
}

}  // namespace kiv_base::slider
