// What the interrupt polling costs: the engine's built-in loops over array-likes (which poll the
// interrupt handler on the engine's countdown) and a tight script loop over an array, each run in the
// script host with its budget armed (the handler reads the clock on every poll) and in a bare engine
// runtime without any handler. The difference is the handler's share; the countdown itself is in both.
// Also JSON.stringify of arrays nested 1,000 and 10,000 deep, whose cost grows linearly with depth.
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include "quickjs.h"
}

namespace {

using kiv_core::time::Clock;
using kiv_js::host::Host;
using kiv_js::host::HostOptions;

constexpr const char* BUDGET_BENCH_SETUP = R"(
    globalThis.like = { length: 100000 };
    for (let i = 0; i < 100000; i++) like[i] = i;
    globalThis.array = Array.from({ length: 100000 }, (_, i) => i);
    globalThis.nested = n => { let v = 0; for (let i = 0; i < n; i++) v = [v]; return v; };
    globalThis.deep1000 = nested(1000);
    globalThis.deep10000 = nested(10000);
    globalThis.loops = {
        indexOf: () => Array.prototype.indexOf.call(like, -1) === -1,
        join: () => Array.prototype.join.call(like, '').length > 0,
        holes: () => Array.prototype.every.call({ length: 100000 }, () => false),
        sum: () => { let s = 0; for (let i = 0; i < array.length; i++) s += array[i]; return s > 0; },
        deep1000: () => JSON.stringify(deep1000).length > 0,
        deep10000: () => JSON.stringify(deep10000).length > 0,
    };
)";

// Runs `loops[name]()` once per iteration, in the script host (budget armed) or a bare runtime.
void run_loop(benchmark::State& state, const char* name) {
    const std::string call = std::string("loops.") + name + "()";
    if (state.range(0) == 1) {
        Clock clock = Clock::system();
        auto guard = clock.enter();
        HostOptions options;
        options.harden = false;
        auto made = Host::with_options(std::move(options));
        if (!made) std::abort();
        auto host = std::move(*made);
        if (!host->eval_source(BUDGET_BENCH_SETUP)) std::abort();
        for (auto _ : state) {
            auto result = host->eval_script("bench.js", call);
            if (!result || !*result) std::abort();
        }
        state.SetLabel("host, budget armed");
    } else {
        JSRuntime* rt = JS_NewRuntime();
        JS_SetMaxStackSize(rt, 4u << 20);
        JSContext* ctx = JS_NewContext(rt);
        JSValue setup = JS_Eval(ctx, BUDGET_BENCH_SETUP, std::strlen(BUDGET_BENCH_SETUP), "setup.js", JS_EVAL_TYPE_GLOBAL);
        if (JS_IsException(setup)) std::abort();
        JS_FreeValue(ctx, setup);
        for (auto _ : state) {
            JSValue v = JS_Eval(ctx, call.c_str(), call.size(), "bench.js", JS_EVAL_TYPE_GLOBAL);
            if (JS_ToBool(ctx, v) != 1) std::abort();
            JS_FreeValue(ctx, v);
        }
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
        state.SetLabel("bare runtime, no handler");
    }
}

void BM_IndexOfOverAnArrayLike(benchmark::State& state) { run_loop(state, "indexOf"); }
void BM_JoinOfAnArrayLike(benchmark::State& state) { run_loop(state, "join"); }
void BM_EveryOverHoles(benchmark::State& state) { run_loop(state, "holes"); }
void BM_ScriptLoopOverAnArray(benchmark::State& state) { run_loop(state, "sum"); }
void BM_StringifyNested1000(benchmark::State& state) { run_loop(state, "deep1000"); }
void BM_StringifyNested10000(benchmark::State& state) { run_loop(state, "deep10000"); }

BENCHMARK(BM_IndexOfOverAnArrayLike)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JoinOfAnArrayLike)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryOverHoles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptLoopOverAnArray)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringifyNested1000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringifyNested10000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
