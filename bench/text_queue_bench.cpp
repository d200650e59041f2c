// The text queue under a batch that changes every label and then releases them all (a long list
// emptied right after its labels changed): the releases alone are timed. Each takes one step
// however long the queue, so `ns_per_label` (its text view and raw text released) stays flat from 10,000
// labels to 40,000.
#include "kiv-core/core/core.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using namespace kiv_core;

// Label i is the text view 2 + 2i holding the raw text 3 + 2i.
void build(testing::CoreHarness& h, uint32_t labels) {
    for (uint32_t i = 0; i < labels; ++i) {
        const uint32_t id = 2 + 2 * i;
        h.view(id, ops::ROOT_NODE, 100, 20, ops::Tag::Text);
        h.create_text(id + 1, "label");
        h.insert(id, id + 1);
    }
    h.commit();
}

void BM_ReleaseQueuedTexts(benchmark::State& state) {
    const auto labels = uint32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<testing::CoreHarness>(400.0f, 300.0f);
        build(*h, labels);
        // Every label queued for its text again.
        for (uint32_t i = 0; i < labels; ++i) h->prop(2 + 2 * i, ops::prop::MinimumFontScale{0.5f});
        if (h->core.text_queue.size() != labels) std::abort();
        state.ResumeTiming();
        for (uint32_t i = 0; i < labels; ++i) {
            if (!h->core.apply(ops::op::Release{3 + 2 * i})) std::abort();
            if (!h->core.apply(ops::op::Release{2 + 2 * i})) std::abort();
        }
        state.PauseTiming();
        if (h->core.node_count() != 1) std::abort();
        h.reset();
        state.ResumeTiming();
    }
    state.counters["ns_per_label"] = benchmark::Counter(
        double(labels) / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReleaseQueuedTexts)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
