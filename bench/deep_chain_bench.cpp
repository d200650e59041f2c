// A chain of views a hundred thousand levels deep, made by a script top down (each view appended to
// a parent already in place) or bottom up (each view given its child before it has a parent), from
// the press that shows it to the settled, composited frame on the application stage (the real
// driver on its engine thread, the surface, the headless host). The goal, printed in the label:
// under 1 s in a debug build, and linear (`ns_per_level` flat across the depths).
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;

std::string chain_page(int levels, bool top_down) {
    const std::string count = std::to_string(levels);
    const std::string chain = top_down ? R"(
function chain() {
  const top = element("view");
  let at = top;
  for (let i = 1; i < )" + count + R"(; i++) {
    const next = element("view");
    append(at, next);
    at = next;
  }
  return top;
})"
                                       : R"(
function chain() {
  let at = element("view");
  for (let i = 1; i < )" + count + R"(; i++) {
    const above = element("view");
    append(above, at);
    at = above;
  }
  return at;
})";
    return R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
const shown = signal(false);)" +
           chain + R"(
mount(() => {
  const page = element("view");
  prop(page, "style", { flexGrow: 1 });
  const button = element("view");
  prop(button, "style", { width: 100, height: 40, backgroundColor: "#285ac8" });
  prop(button, "onPress", () => shown.set(!shown()));
  append(page, button);
  insert(page, () => (shown() ? chain() : null));
  return page;
});
)";
}

void deep_chain(benchmark::State& state, bool top_down) {
    const int levels = int(state.range(0));
    StageOptions options;
    options.width = 300;
    options.height = 200;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = chain_page(levels, top_down);
    options.script = std::move(script);
    options.wait = std::chrono::minutes(2);
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    if (!stage.started()) std::abort();
    for (auto _ : state) {
        if (!stage.click(50, 20)) std::abort();  // made, mounted, laid out, composited
        state.PauseTiming();
        if (!stage.click(50, 20)) std::abort();  // and gone again
        state.ResumeTiming();
    }
    state.counters["ns_per_level"] = benchmark::Counter(
        double(levels) / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (levels == 100'000) state.SetLabel("goal: under 1 s (debug), ns_per_level flat");
}

void BM_DeepChainTopDown(benchmark::State& state) { deep_chain(state, true); }
void BM_DeepChainBottomUp(benchmark::State& state) { deep_chain(state, false); }
BENCHMARK(BM_DeepChainTopDown)
    ->Arg(20'000)
    ->Arg(40'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_DeepChainBottomUp)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
