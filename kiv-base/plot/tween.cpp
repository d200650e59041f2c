#include "kiv-base/plot/tween.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_base::plot::tween {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
using kiv_core::animation::ops::MathOp;

ambient::Async<ambient::Unit> tween_settles(kiv_core::element::task::Answer<bool> run, Tween tween) {
    const bool completed = co_await run;
    if (completed) tween.rest();
    co_return;
}

}  // namespace

Tween Tween::make() {
    Tween t{reactive::Signal<bool>::new_(false),
            reactive::stored<std::pair<double, double>>({0.0, 1.0}),
            reactive::stored<std::optional<scale::Linear>>(std::nullopt),
            reactive::stored<Reach>(Reach{}),
            ambient::animated_value(0.0f),
            ambient::animated_value(1.0f),
            ambient::animated_value(0.0f),
            ambient::animated_value(1.0f),
            ambient::animated_value(0.0f),
            ambient::animated_value(0.0f),
            {},
            {},
            reactive::Owner::current()};
    const auto width = t.shown_end.node().math(MathOp::Subtract, t.shown_start.node());
    t.scale = t.target_span.node().math(MathOp::Divide, width);
    const auto moved = t.target_start.node()
                           .math(MathOp::Subtract, t.shown_start.node())
                           .math(MathOp::Multiply, t.range_span.node())
                           .math(MathOp::Divide, width);
    t.offset = t.range_start.node()
                   .math(MathOp::Subtract, t.range_start.node().math(MathOp::Multiply, t.scale))
                   .math(MathOp::Add, moved);
    return t;
}

void Tween::rest() const {
    if (!moving.get_untracked()) return;
    moving.set(false);
    reach.replace(Reach{});
    shown_start.set(0.0f);
    shown_end.set(1.0f);
    target_start.set(0.0f);
    target_span.set(1.0f);
    range_start.set(0.0f);
    range_span.set(0.0f);
}

void Tween::follow(const scale::AxisMap& map,
                   const std::optional<kiv_core::element::animated::Timing>& timing) const {
    const auto* linear = std::get_if<scale::Linear>(&map.kind);
    const std::optional<scale::Linear> next = linear ? std::optional<scale::Linear>(*linear) : std::nullopt;
    const std::optional<scale::Linear> previous = last.replace(next);
    if (!previous || !next) {
        rest();
        return;
    }
    if (*previous == *next) return;
    const bool reduced = reactive::untracked([] { return ambient::reduce_motion(); });
    const bool may = previous->lo + previous->span > previous->lo && next->lo + next->span > next->lo &&
                     next->start != next->end && next->start == previous->start &&
                     next->end == previous->end && timing && timing->duration > 0 && !reduced;
    if (!may) {
        rest();
        return;
    }
    if (!moving.get_untracked()) {
        base.replace({previous->lo, (previous->lo + previous->span) - previous->lo});
        shown_start.set(0.0f);
        shown_end.set(1.0f);
    }
    const auto [b0, bw] = base.get();
    const auto s = static_cast<float>((next->lo - b0) / bw);
    const auto e = static_cast<float>((next->lo + next->span - b0) / bw);
    const float span = e - s;
    // Past the range of 32-bit floats the transform would turn infinite: the axis jumps instead.
    if (!std::isfinite(s) || !std::isfinite(e) || !std::isfinite(span) || !(span > 0.0f)) {
        rest();
        return;
    }
    // So it does when the ends fit but the transform's own numbers do not. The transform starts
    // from what shows now, somewhere between where the running tweens began and where they go
    // (start x and width w move by one eased progress, so |s − x| / w is largest at a corner of
    // that box): the scale runs between span / w and 1, times a place in the range, and the offset
    // starts with (s − x) / w shown spans of the range.
    const Tween::Reach now = moving.get_untracked() ? reach.get() : Tween::Reach{};
    const double spread = std::max(std::abs(static_cast<double>(s) - now.start_lo),
                                   std::abs(static_cast<double>(s) - now.start_hi));
    const double reach_px =
        std::max(std::abs(static_cast<double>(next->start)), std::abs(static_cast<double>(next->end)));
    const double range = std::abs(static_cast<double>(next->end) - static_cast<double>(next->start));
    const double largest = std::max(static_cast<double>(span) / now.width_lo, 1.0) * reach_px +
                           spread * range / std::min(static_cast<double>(span), now.width_lo);
    if (!(largest <= static_cast<double>(std::numeric_limits<float>::max()))) {
        rest();
        return;
    }
    reach.replace({std::min(now.start_lo, static_cast<double>(s)), std::max(now.start_hi, static_cast<double>(s)),
                   std::min(now.width_lo, static_cast<double>(span)),
                   std::max(now.width_hi, static_cast<double>(span))});
    target_start.set(s);
    target_span.set(span);
    range_start.set(next->start);
    range_span.set(next->end - next->start);
    if (!moving.get_untracked()) moving.set(true);
    (void)shown_start.timing_with(*timing, s);
    auto run = shown_end.timing_with(*timing, e);
    const Tween self = *this;
    owner.scope([&] { (void)ambient::spawn<ambient::Unit>(tween_settles(std::move(run), self)); });
}

}  // namespace kiv_base::plot::tween
