// Script-made elements on the real script host: ten thousand elements made by a bundle (a text, a
// style and a press handler each, the operations taken as the engine takes them), then one signal
// write that changes one text, among ten thousand elements and among ten.
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::unique_ptr<kiv_js::host::Host> make_host() {
    kiv_js::host::HostOptions options;
    options.harden = false;
    auto made = kiv_js::host::Host::with_options(std::move(options));
    if (!made) std::abort();
    return std::move(*made);
}

// The page faults the process has taken so far (memory touched for the first time).
long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

std::string page(int rows) {
    return R"(
import { element, insert, prop } from "kiv:rt";
import { signal, mount } from "kiv";
const first = signal("row 0");
globalThis.first = first;
mount(() => {
  const list = element("view");
  for (let i = 0; i < )" + std::to_string(rows) + R"(; i++) {
    const row = element("text");
    prop(row, "style", { fontSize: 14, color: "#202020", height: 22 });
    prop(row, "onPress", () => {});
    insert(row, i === 0 ? () => first() : "row " + i);
    insert(list, row);
  }
  return list;
});
)";
}

// The first creation of the process is the one an application meets: its memory is fresh from the
// system. `first_ms` is the first iteration of each run, so the first repetition shows that cost
// apart from the warm ones that follow.
void BM_ScriptElementCreation(benchmark::State& state) {
    auto clock = kiv_core::time::Clock::manual();
    auto guard = clock.enter();
    std::vector<kiv_core::ops::Op> ops;
    double first_ms = -1;
    long first_faults = -1;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = make_host();
        ops.clear();
        state.ResumeTiming();
        const long faults_before = page_faults();
        const auto begin = std::chrono::steady_clock::now();
        if (!host->eval_source(page(10'000))) std::abort();
        host->take_ops(ops);
        benchmark::DoNotOptimize(ops.data());
        if (first_ms < 0) {
            first_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
            first_faults = page_faults() - faults_before;
        }
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    state.counters["ops"] = double(ops.size());
    state.counters["first_ms"] = first_ms;
    state.counters["first_faults"] = double(first_faults);
}
BENCHMARK(BM_ScriptElementCreation)->Unit(benchmark::kMillisecond)->Iterations(5);

// One write of the signal the first row's text reads; `range(0)` rows on the page.
void BM_ScriptTextUpdate(benchmark::State& state) {
    auto clock = kiv_core::time::Clock::manual();
    auto guard = clock.enter();
    auto host = make_host();
    if (!host->eval_source(page(int(state.range(0))))) std::abort();
    std::vector<kiv_core::ops::Op> ops;
    host->take_ops(ops);
    int n = 0;
    for (auto _ : state) {
        ops.clear();
        if (!host->eval_script("write.js", "first.set('row 0 #" + std::to_string(++n) + "'), true")) std::abort();
        host->take_ops(ops);
        if (ops.size() != 1) std::abort();
    }
}
BENCHMARK(BM_ScriptTextUpdate)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// A keyed list of `range(0)` rows turned round: every row moves, none is made again. Each move
// finds its place in the parent's children at once, so the whole turn grows with the row count.
void BM_ScriptKeyedListReverse(benchmark::State& state) {
    auto clock = kiv_core::time::Clock::manual();
    auto guard = clock.enter();
    auto host = make_host();
    const std::string rows = std::to_string(state.range(0));
    if (!host->eval_source(R"(
import { element, insert, each } from "kiv:rt";
import { signal, mount } from "kiv";
const items = signal(Array.from({ length: )" + rows + R"( }, (_, i) => i));
globalThis.items = items;
mount(() => { const list = element("view"); insert(list, each(items, () => element("view"))); return list; });
)"))
        std::abort();
    std::vector<kiv_core::ops::Op> ops;
    host->take_ops(ops);
    for (auto _ : state) {
        ops.clear();
        if (!host->eval_script("turn.js", "items.set(items().slice().reverse()), true")) std::abort();
        host->take_ops(ops);
        benchmark::DoNotOptimize(ops.data());
    }
    state.counters["moves"] = double(ops.size());
}
BENCHMARK(BM_ScriptKeyedListReverse)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
