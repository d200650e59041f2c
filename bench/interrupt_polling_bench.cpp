// What the engine's interrupt polling in its built-in loops costs: tight loops over arrays of
// 100,000 items (a script loop, and the built-ins whose count a script chooses: array, typed-array
// and string methods, JSON, property enumeration), each in a bare engine runtime whose interrupt
// handler does what the script host's budget does on every poll (a stop flag read, a clock read
// and a comparison with a deadline that never comes). The program is built twice from this file:
// against the engine as we ship it, and against the same sources without our changes. The ratio of
// the two figures of a loop is the polling's cost on it. `none` is the cost of a call that loops
// over nothing, for counting the instructions of the others (valgrind's callgrind, one iteration
// each: `--benchmark_min_time=0`), which a busy machine's timing noise does not reach.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

extern "C" {
#include "quickjs.h"
}

namespace {

#ifndef KIV_QUICKJS_BUILD
#define KIV_QUICKJS_BUILD "patched"
#endif

constexpr const char* POLLING_BENCH_SETUP = R"(
    globalThis.array = Array.from({ length: 100000 }, (_, i) => i);
    globalThis.like = { length: 100000 };
    for (let i = 0; i < 100000; i++) like[i] = i;
    globalThis.bytes = Uint8Array.from(array, i => (i * 7919) & 255);
    globalThis.floats = Float64Array.from(array, i => (i * 7919) % 100003);
    globalThis.text = 'ab'.repeat(50000);
    globalThis.json = JSON.stringify(array);
    globalThis.keyed = {};
    for (let i = 0; i < 100000; i++) keyed['k' + i] = i;
    globalThis.loops = {
        none: () => true,
        sum: () => { let s = 0; for (let i = 0; i < array.length; i++) s += array[i]; return s > 0; },
        indexOf: () => array.indexOf(-1) === -1,
        includes: () => !array.includes(-1),
        indexOfLike: () => Array.prototype.indexOf.call(like, -1) === -1,
        join: () => array.join(',').length > 0,
        reduce: () => array.reduce((a, b) => a + b, 0) > 0,
        typedIndexOf: () => floats.indexOf(-1) === -1,
        typedSort: () => floats.slice().sort().length === 100000,
        typedSortBytes: () => bytes.slice().sort().length === 100000,
        typedJoin: () => bytes.join().length > 0,
        stringIndexOf: () => text.indexOf('abc') === -1,
        stringify: () => JSON.stringify(array).length > 0,
        parse: () => JSON.parse(json).length === 100000,
        keys: () => Object.keys(keyed).length === 100000,
        forIn: () => { let n = 0; for (const k in keyed) n++; return n === 100000; },
    };
)";

// What the script host's budget does each time the engine polls it.
struct Budget {
    std::atomic<bool> stop{false};
    timespec deadline{};
};

int poll(JSRuntime*, void* opaque) {
    auto& budget = *static_cast<Budget*>(opaque);
    if (budget.stop.load(std::memory_order_relaxed)) return 1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec != budget.deadline.tv_sec) return now.tv_sec > budget.deadline.tv_sec;
    return now.tv_nsec > budget.deadline.tv_nsec;
}

void run_loop(benchmark::State& state, const char* name) {
    const std::string call = std::string("loops.") + name + "()";
    Budget budget;
    clock_gettime(CLOCK_MONOTONIC, &budget.deadline);
    budget.deadline.tv_sec += 1'000'000;
    JSRuntime* rt = JS_NewRuntime();
    JS_SetMaxStackSize(rt, 4u << 20);
    JS_SetInterruptHandler(rt, &poll, &budget);
    JSContext* ctx = JS_NewContext(rt);
    JSValue setup = JS_Eval(ctx, POLLING_BENCH_SETUP, std::strlen(POLLING_BENCH_SETUP), "setup.js", JS_EVAL_TYPE_GLOBAL);
    if (JS_IsException(setup)) std::abort();
    JS_FreeValue(ctx, setup);
    for (auto _ : state) {
        JSValue v = JS_Eval(ctx, call.c_str(), call.size(), "bench.js", JS_EVAL_TYPE_GLOBAL);
        if (JS_ToBool(ctx, v) != 1) std::abort();
        JS_FreeValue(ctx, v);
    }
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
    state.SetLabel(KIV_QUICKJS_BUILD " engine");
}

#define POLLING_LOOP(name)                                                          \
    void BM_Polling_##name(benchmark::State& state) { run_loop(state, #name); }     \
    BENCHMARK(BM_Polling_##name)->Unit(benchmark::kMicrosecond)

POLLING_LOOP(none);
POLLING_LOOP(sum);
POLLING_LOOP(indexOf);
POLLING_LOOP(includes);
POLLING_LOOP(indexOfLike);
POLLING_LOOP(join);
POLLING_LOOP(reduce);
POLLING_LOOP(typedIndexOf);
POLLING_LOOP(typedSort);
POLLING_LOOP(typedSortBytes);
POLLING_LOOP(typedJoin);
POLLING_LOOP(stringIndexOf);
POLLING_LOOP(stringify);
POLLING_LOOP(parse);
POLLING_LOOP(keys);
POLLING_LOOP(forIn);

}  // namespace
