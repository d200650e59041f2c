#pragma once
// The two figures of a pose change on the widget stage, shared by the chart benches: the turn
// that starts a change, and each display frame of a running one.
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/time/time.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace kiv_bench {

inline double pose_stage_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The turn that starts each change (`change(turn)` sets the new rows), the change then run to its
// end off the clock. "Not settled" while the change runs: that is the point here.
template <typename Change>
void pose_stage_start(benchmark::State& state, kiv_base::testing::WidgetStage& stage, Change change) {
    int turn = 0;
    for (auto _ : state) {
        ++turn;
        const auto at = std::chrono::steady_clock::now();
        (void)stage.change([&] { change(turn); });
        state.SetIterationTime(pose_stage_ms(at) / 1000.0);
        state.PauseTiming();
        (void)stage.app().advance(kiv_core::time::Duration::from_millis(1200));
        state.ResumeTiming();
    }
    state.SetLabel("goal: under 16 ms");
}

// Each display frame of a running change: the host's frame steps the animator, which moves the
// marks, and the window is composited as a display shows it; the engine sends nothing. Beside it,
// the step (the animator and the slots it writes) and the composite. A new change starts every 40
// frames, off the clock. `goal` labels the figure.
template <typename Change>
void pose_stage_frames(benchmark::State& state, kiv_base::testing::WidgetStage& stage, Change change,
                       const char* goal = "goal: under 8 ms, no mount batch") {
    int turn = 0;
    int64_t frames = 0;
    uint64_t batches = 0;
    double step_ms = 0, replay_ms = 0;
    for (auto _ : state) {
        if (frames % 40 == 0) {
            state.PauseTiming();
            ++turn;
            (void)stage.change([&] { change(turn); });
            stage.app().frames(1);
            (void)stage.screenshot();
            state.ResumeTiming();
        }
        const uint64_t before = stage.app().batches();
        const auto at = std::chrono::steady_clock::now();
        stage.app().frames(1);
        const double stepped = pose_stage_ms(at);
        const auto shown = stage.screenshot();
        benchmark::DoNotOptimize(shown.get());
        const double whole = pose_stage_ms(at);
        state.SetIterationTime(whole / 1000.0);
        step_ms += stepped;
        replay_ms += whole - stepped;
        if (!stage.app().surface().needs_ticking()) {
            state.SkipWithError("no change was running");
            return;
        }
        batches += stage.app().batches() - before;
        ++frames;
    }
    const double n = double(std::max<int64_t>(frames, 1));
    state.counters["step_ms"] = step_ms / n;
    state.counters["replay_ms"] = replay_ms / n;
    state.counters["batches_per_frame"] = double(batches) / n;
    state.SetLabel(goal);
}

}  // namespace kiv_bench
