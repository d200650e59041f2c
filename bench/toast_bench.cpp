// The toast queue and stack at their hostile sizes. A push with 100,000 toasts already queued (goal:
// under 2 µs), an advance over 100,000 queued toasts counting down (goal: under 10 ms), and, in an
// engine core with layout, mounting the 1,000th toast of a stack: the new child, its wrapper, the
// item list and every older toast's new place, with the commit and the layout reports that follow
// (goal: under 8 ms), and removing the oldest of them, which moves every other one up a place.

#include "bench/library_core.h"
#include "kiv-base/toast/js.h"
#include "kiv-base/toast/root.h"
#include "kiv-base/toast/stack.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace toast = kiv_base::toast;
namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::Json;
using kiv_core::time::Duration;
using kiv_core::time::Instant;
using Queue = toast::js::ToastManager::Queue;

constexpr size_t QUEUED = 100'000;

Instant at_ms(uint64_t ms) { return Instant{1000, 0}.saturating_add(Duration::from_millis(ms)); }

void BM_ToastPushAt100kQueued(benchmark::State& state) {
    Queue q;
    for (size_t i = 0; i < QUEUED; ++i) q.push(fmt::format("toast-{}", i), Json(i), Duration::from_millis(4000), at_ms(0));
    std::vector<std::string> ids;
    ids.reserve(size_t(state.max_iterations));
    for (size_t i = 0; i < size_t(state.max_iterations); ++i) ids.push_back(fmt::format("new-{}", i));
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(q.push(std::move(ids[n]), Json(n), Duration::from_millis(4000), at_ms(1)));
        ++n;
    }
    state.SetLabel("goal: under 2 us");
}
BENCHMARK(BM_ToastPushAt100kQueued)->Iterations(200'000)->Unit(benchmark::kNanosecond);

void BM_ToastAdvanceOver100k(benchmark::State& state) {
    Queue q;
    for (size_t i = 0; i < QUEUED; ++i)
        q.push(fmt::format("toast-{}", i), Json(i), Duration::from_secs(1'000'000), at_ms(0));
    q.advance(at_ms(400), false);  // every toast present, counting down
    uint64_t t = 400;
    for (auto _ : state) {
        t += 16;
        auto outcome = q.advance(at_ms(t), false);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetLabel("goal: under 10 ms");
}
BENCHMARK(BM_ToastAdvanceOver100k)->Unit(benchmark::kMillisecond);

// The stack's ids, set by the benchmark between iterations.
std::optional<reactive::Signal<std::vector<std::string>>>& stack_ids() {
    static std::optional<reactive::Signal<std::vector<std::string>>> ids;
    return ids;
}

struct StackBenchRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_bench::ToastStackRoot";
    static builder::ElNode view(Props&, uint32_t) {
        std::vector<std::string> first;
        for (int i = 0; i < 999; ++i) first.push_back(fmt::format("t{}", i));
        stack_ids() = reactive::Signal<std::vector<std::string>>::new_(first);
        auto stack = kiv_core::element::component::ComponentElement<toast::ToastStack>(toast::ToastStackProps::initial())
                         .into_element();
        stack.children.push_back(kiv_core::element::flow::each(
            *stack_ids(), [](const std::string& id) { return id; },
            [](reactive::ReadSignal<std::string> id, reactive::ReadSignal<size_t>) {
                auto props = toast::ToastProps::initial();
                auto t = kiv_core::element::component::ComponentElement<toast::Toast>(std::move(props)).into_element();
                t.children.push_back(builder::View().h(40).child(builder::Text(id.get_untracked())).into_element());
                return t;
            }));
        return builder::View().w(320).child(std::move(stack)).into_element();
    }
};

struct StackBenchStage {
    kiv_core::testing::CoreHarness h{800.0f, 600.0f};

    StackBenchStage() {
        kiv_bench::ready_library_core(h, 800, 600);
        h.core.mount_root(kiv_core::element::component::Root::of<StackBenchRoot>(
            [] { return kiv_core::element::component::NoProps{}; }));
        commit();
    }

    // Render, commit with layout, and hand the layout reports to the listeners, while they change
    // something.
    void commit() {
        for (int pass = 0; pass < 6; ++pass) {
            h.core.render_components();
            const size_t before = h.sink.batches().size();
            h.commit();
            const auto events = kiv_bench::hand_back_events(h.core);
            if (events.empty() && h.sink.batches().size() == before) return;
        }
    }

    void change(const std::function<void()>& f) {
        auto entered = h.core.comps().runtime.enter();
        f();
    }
};

void BM_ToastStackMountThe1000th(benchmark::State& state) {
    StackBenchStage stage;
    for (auto _ : state) {
        stage.change([] { stack_ids()->update([](std::vector<std::string>& all) { all.push_back("t999"); }); });
        stage.commit();
        state.PauseTiming();
        stage.change([] { stack_ids()->update([](std::vector<std::string>& all) { all.pop_back(); }); });
        stage.commit();
        state.ResumeTiming();
    }
    state.SetLabel("goal: under 8 ms");
}
BENCHMARK(BM_ToastStackMountThe1000th)->Unit(benchmark::kMillisecond);

// The oldest of a thousand goes: every other toast moves up one place.
void BM_ToastStackRemoveTheOldestOf1000(benchmark::State& state) {
    StackBenchStage stage;
    for (auto _ : state) {
        std::string oldest;
        stage.change([&oldest] {
            stack_ids()->update([&oldest](std::vector<std::string>& all) {
                oldest = all.front();
                all.erase(all.begin());
            });
        });
        stage.commit();
        state.PauseTiming();
        stage.change([&oldest] {
            stack_ids()->update([&oldest](std::vector<std::string>& all) { all.insert(all.begin(), oldest); });
        });
        stage.commit();
        state.ResumeTiming();
    }
    state.SetLabel("goal: one frame (under 8 ms)");
}
BENCHMARK(BM_ToastStackRemoveTheOldestOf1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
