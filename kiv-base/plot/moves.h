#pragma once
// The pose mover of a mark whose whole layout is one computed pose: when the pose changes the
// mark moves from the pose it shows to the new one as a whole, with the plot's `update` timing.
// A first pose, an absent timing, a duration of 0, reduced motion or a resized plot jump instead.

#include "kiv-base/plot/plot.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace kiv_base::plot::moves {

// A mark's pose: immutable, cheap to copy, compared by value and interpolated by `lerp`.
template <class P>
concept Pose = std::copy_constructible<P> && std::equality_comparable<P> &&
    requires(const P& from, const P& to, float t) {
    { lerp(from, to, t) } -> std::convertible_to<P>;
};

// The progress a value query answered, made usable for an interpolation: within 0..1, and 1 when
// the graph could not answer (NaN), so that an interrupted move never extrapolates its pose.
inline float usable_progress(float t) {
    if (!(t == t)) return 1.0f;
    return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
}

// What the mark draws: the target pose and, while a move runs, the pose it moves from.
template <Pose P>
struct Shown {
    P to;
    std::optional<P> from;
    bool operator==(const Shown&) const = default;
};

// The `update` timing of the plot's motion, read untracked; none without motion.
inline std::optional<kiv_core::element::animated::Timing> update_timing(const PlotContext& context) {
    const std::optional<PlotMotion> motion = context.motion.get_untracked();
    return motion ? motion->update : std::nullopt;
}

template <Pose P>
class Moves {
public:
    kiv_core::element::reactive::Signal<std::optional<Shown<P>>> shown;
    kiv_core::element::animated::AnimatedValue progress;

    // Follows the memo of the mark's pose; call while building the mark, whose owner keeps the
    // effect and the tasks.
    static Moves make(const PlotContext& context, Memo<std::optional<P>> pose);

private:
    struct State;
    static void move(const std::shared_ptr<State>& state);
    static kiv_core::element::ambient::Async<kiv_core::element::ambient::Unit> retarget(
        std::shared_ptr<State> state, uint32_t mine, P to);
    static kiv_core::element::ambient::Async<kiv_core::element::ambient::Unit> complete(
        std::shared_ptr<State> state, kiv_core::element::task::Answer<bool> run);
    static void start(const std::shared_ptr<State>& state, P to, P from);
};

template <Pose P>
struct Moves<P>::State {
    PlotContext context;
    Memo<std::optional<P>> pose;
    kiv_core::element::reactive::Signal<std::optional<Shown<P>>> shown;
    kiv_core::element::animated::AnimatedValue progress;
    kiv_core::element::reactive::Stored<std::optional<std::pair<P, PlotSize>>> last;
    kiv_core::element::reactive::Stored<uint32_t> generation;
    std::optional<kiv_core::element::animated::Timing> timing;
    kiv_core::element::reactive::Owner mark;
};

template <Pose P>
Moves<P> Moves<P>::make(const PlotContext& context, Memo<std::optional<P>> pose) {
    namespace reactive = kiv_core::element::reactive;
    auto state = std::make_shared<State>(
        State{context, pose, reactive::Signal<std::optional<Shown<P>>>::new_(std::nullopt),
              kiv_core::element::ambient::animated_value(1.0f),
              reactive::stored<std::optional<std::pair<P, PlotSize>>>(std::nullopt),
              reactive::stored<uint32_t>(0), std::nullopt, reactive::Owner::current()});
    reactive::create_effect([state] {
        (void)state->pose.get();
        move(state);
    });
    return Moves{state->shown, state->progress};
}

template <Pose P>
void Moves<P>::start(const std::shared_ptr<State>& state, P to, P from) {
    namespace ambient = kiv_core::element::ambient;
    state->shown.set(Shown<P>{std::move(to), std::move(from)});
    state->progress.set(0.0f);
    auto run = state->progress.timing_with(*state->timing, 1.0f);
    state->mark.scope([&] { (void)ambient::spawn<ambient::Unit>(complete(state, std::move(run))); });
}

template <Pose P>
void Moves<P>::move(const std::shared_ptr<State>& state) {
    namespace ambient = kiv_core::element::ambient;
    namespace reactive = kiv_core::element::reactive;
    const std::optional<P> next = state->pose.get_untracked();
    const PlotSize size = state->context.size.get_untracked();
    std::optional<std::pair<P, PlotSize>> previous = state->last.replace(
        next ? std::optional<std::pair<P, PlotSize>>(std::pair{*next, size}) : std::nullopt);
    if (!next) {
        if (state->shown.get_untracked()) state->shown.set(std::nullopt);
        return;
    }
    if (!previous) {
        state->shown.set(Shown<P>{*next, std::nullopt});
        return;
    }
    if (previous->first == *next) return;
    const uint32_t mine = state->generation.with([](uint32_t& g) { return ++g; });
    state->timing = update_timing(state->context);
    const bool reduced = reactive::untracked([] { return ambient::reduce_motion(); });
    if (!state->timing || !(state->timing->duration > 0) || reduced || !(previous->second == size)) {
        state->shown.set(Shown<P>{*next, std::nullopt});
        return;
    }
    const std::optional<Shown<P>> now = state->shown.get_untracked();
    if (!(now && now->from)) {
        start(state, *next, now ? now->to : previous->first);
        return;
    }
    state->progress.stop();
    state->mark.scope([&] { (void)ambient::spawn<ambient::Unit>(retarget(state, mine, *next)); });
}

template <Pose P>
kiv_core::element::ambient::Async<kiv_core::element::ambient::Unit> Moves<P>::retarget(
    std::shared_ptr<State> state, uint32_t mine, P to) {
    const float t = usable_progress(co_await state->progress.value());
    if (state->generation.get() != mine) co_return;
    const std::optional<Shown<P>> now = state->shown.get_untracked();
    P from = !now ? to : now->from ? P(lerp(*now->from, now->to, t)) : now->to;
    start(state, std::move(to), std::move(from));
    co_return;
}

template <Pose P>
kiv_core::element::ambient::Async<kiv_core::element::ambient::Unit> Moves<P>::complete(
    std::shared_ptr<State> state, kiv_core::element::task::Answer<bool> run) {
    const bool completed = co_await run;
    if (!completed) co_return;
    const std::optional<Shown<P>> now = state->shown.get_untracked();
    if (now && now->from) state->shown.set(Shown<P>{now->to, std::nullopt});
    co_return;
}

}  // namespace kiv_base::plot::moves
