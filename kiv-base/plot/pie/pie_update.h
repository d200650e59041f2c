#pragma once
// The pose animator of the chart marks that draw one computed pose (pie, arc, radial line, radial
// grid, dots, cells). A mark hands it a closure that builds its pose; the animator keeps the pair
// of poses the mark's canvas draws (the target and, while a change runs, the start) and one
// progress value in the animation graph. A change writes the pair once and runs the progress from
// 0 to 1 with the plot's `update` timing; the frames in between never reach the engine. A change
// that interrupts a running one asks the graph where the progress stands and starts again from
// the pose on screen.

#include "kiv-base/plot/moves.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/geometry/units.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kiv_base::plot::pie {

// One bound for every pose type, shared with the frame's pose mover: a plain value, cheap to copy
// (lists inside are shared), compared field by field and interpolated by `lerp(from, to, t)`.
using moves::Pose;

// A radius as (points, fraction of the plot): points and rems fill the first member, a
// percentage the second. The mark that draws it resolves it against the plot's size.
struct RadiusPair {
    float points = 0.0f;
    float fraction = 0.0f;
    bool operator==(const RadiusPair&) const = default;
};

inline RadiusPair radius_pair(kiv_core::geometry::DefiniteLength length) {
    using Kind = kiv_core::geometry::DefiniteLength::Kind;
    switch (length.kind) {
    case Kind::Points: return {length.value, 0.0f};
    case Kind::Rems: return {length.value * kiv_core::geometry::DefiniteLength::POINTS_PER_REM, 0.0f};
    case Kind::Fraction: return {0.0f, length.value};
    }
    return {};
}

inline float lerp_float(float a, float b, float t) { return a + (b - a) * t; }
inline double lerp_double(double a, double b, float t) { return a + (b - a) * static_cast<double>(t); }

inline RadiusPair lerp(const RadiusPair& from, const RadiusPair& to, float t) {
    return {lerp_float(from.points, to.points, t), lerp_float(from.fraction, to.fraction, t)};
}

using moves::usable_progress;

// The pair a mark's canvas draws: the pose it ends at, and the pose it starts from while a change
// runs. Written with the pair's own equality: an equal pair notifies nobody.
template <Pose P>
struct Poses {
    P target;
    std::optional<P> start;
    bool operator==(const Poses&) const = default;
};

// A running change as the canvas sees it: the start pose and the progress node that carries the
// drawing from it (progress 0) to the target (progress 1).
template <Pose P>
struct Transition {
    P from;
    kiv_core::element::animated::AnimatedNode progress;
};

template <Pose P>
struct Shown {
    P target;
    std::optional<Transition<P>> transition;
};

template <Pose P>
class Update {
public:
    kiv_core::element::reactive::Signal<Poses<P>> poses;
    kiv_core::element::animated::AnimatedValue progress;

    // Follows `target` (read tracked by the update effect) under the current owner, the mark's
    // view; the first pose shows at once. Call while the mark's view is built.
    static Update make(const PlotContext& context, std::function<P()> target);

    // The target and, while a change animates, the start with the progress; read tracked, so a
    // drawing closure reruns when a change starts and when it lands.
    Shown<P> shown() const;

    // Starts one change from `from` to `to` with `timing`.
    void run(P from, P to, const kiv_core::element::animated::Timing& timing) const;

private:
    struct State {
        kiv_core::element::reactive::Signal<Poses<P>> poses;
        kiv_core::element::animated::AnimatedValue progress;
        kiv_core::element::reactive::Stored<std::optional<P>> last;
        kiv_core::element::reactive::Stored<uint32_t> runs;
        Prop<std::optional<PlotMotion>> motion;
        std::function<P()> target;
    };
    static void follow(const std::shared_ptr<State>& state);
    static kiv_core::element::ambient::Async<kiv_core::element::ambient::Unit> catch_up(
        std::shared_ptr<State> state, uint32_t count, P next, kiv_core::element::animated::Timing timing,
        kiv_core::element::task::Answer<float> value);
    static kiv_core::element::ambient::Async<kiv_core::element::ambient::Unit> land(
        kiv_core::element::reactive::Signal<Poses<P>> poses, kiv_core::element::task::Answer<bool> finished);
};

template <Pose P>
Update<P> Update<P>::make(const PlotContext& context, std::function<P()> target) {
    namespace reactive = kiv_core::element::reactive;
    P initial = reactive::untracked([&] { return target(); });
    auto poses = reactive::Signal<Poses<P>>::new_(Poses<P>{std::move(initial), std::nullopt});
    auto progress = kiv_core::element::ambient::animated_value(1.0f);
    auto state = std::make_shared<State>(State{poses, progress, reactive::stored<std::optional<P>>(std::nullopt),
                                               reactive::stored<uint32_t>(0), context.motion, std::move(target)});
    reactive::create_effect([state] { follow(state); });
    return Update{poses, progress};
}

template <Pose P>
Shown<P> Update<P>::shown() const {
    return poses.with([&](const Poses<P>& pair) {
        Shown<P> out{pair.target, std::nullopt};
        if (pair.start) out.transition = Transition<P>{*pair.start, progress.node()};
        return out;
    });
}

template <Pose P>
void Update<P>::run(P from, P to, const kiv_core::element::animated::Timing& timing) const {
    namespace ambient = kiv_core::element::ambient;
    poses.set(Poses<P>{std::move(to), std::move(from)});
    progress.set(0.0f);
    auto finished = progress.timing_with(timing, 1.0f);
    (void)ambient::spawn<ambient::Unit>(land(poses, std::move(finished)));
}

template <Pose P>
void Update<P>::follow(const std::shared_ptr<State>& state) {
    namespace ambient = kiv_core::element::ambient;
    P next = state->target();
    std::optional<P> previous = state->last.replace(next);
    const Update self{state->poses, state->progress};
    if (!previous) {
        const bool stale = state->poses.with_untracked(
            [&](const Poses<P>& now) { return !(now.target == next) || now.start.has_value(); });
        if (stale) state->poses.set(Poses<P>{std::move(next), std::nullopt});
        return;
    }
    if (*previous == next) return;
    const uint32_t count = state->runs.with([](uint32_t& runs) { return ++runs; });
    const std::optional<PlotMotion> motion = state->motion.get_untracked();
    const std::optional<kiv_core::element::animated::Timing> timing = motion ? motion->update : std::nullopt;
    if (!timing || !(timing->duration > 0.0f) || ambient::reduce_motion()) {
        state->poses.set(Poses<P>{std::move(next), std::nullopt});
        return;
    }
    Poses<P> now = state->poses.get_untracked();
    if (!now.start) {
        self.run(std::move(now.target), std::move(next), *timing);
        return;
    }
    state->progress.stop();
    auto value = state->progress.value();
    (void)ambient::spawn<ambient::Unit>(catch_up(state, count, std::move(next), *timing, std::move(value)));
}

template <Pose P>
kiv_core::element::ambient::Async<kiv_core::element::ambient::Unit> Update<P>::catch_up(
    std::shared_ptr<State> state, uint32_t count, P next, kiv_core::element::animated::Timing timing,
    kiv_core::element::task::Answer<float> value) {
    const float answered = co_await value;
    if (state->runs.get() != count) co_return;
    const float t = usable_progress(answered);
    Poses<P> now = state->poses.get_untracked();
    P from = now.start ? P(lerp(*now.start, now.target, t)) : now.target;
    Update{state->poses, state->progress}.run(std::move(from), std::move(next), timing);
    co_return;
}

template <Pose P>
kiv_core::element::ambient::Async<kiv_core::element::ambient::Unit> Update<P>::land(
    kiv_core::element::reactive::Signal<Poses<P>> poses, kiv_core::element::task::Answer<bool> finished) {
    const bool done = co_await finished;
    if (!done) co_return;
    poses.update([](Poses<P>& pair) { pair.start.reset(); });
    co_return;
}

}  // namespace kiv_base::plot::pie
