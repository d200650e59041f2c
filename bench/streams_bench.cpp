// Script streams: 100 MB (and 10 MB) of 64 KiB Uint8Array chunks piped through an identity
// TransformStream into a counting WritableStream, and through TextDecoderStream then
// TextEncoderStream. Reports MB/s and the peak script heap above its level at the start.
// Goals (Release): the identity pipe at least 200 MB/s; a peak under 4 MiB, the same for 10 MB as
// for 100 MB.
#include <benchmark/benchmark.h>

extern "C" {
#include "quickjs.h"
}

#include "kiv-js/web/js.h"
#include "kiv-js/web/mod.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// Counts the engine's live bytes and their peak.
struct BenchHeap {
    size_t live = 0;
    size_t peak = 0;
};

void* bench_malloc(JSMallocState* s, size_t size) {
    void* p = std::malloc(size);
    if (!p) return nullptr;
    auto* heap = static_cast<BenchHeap*>(s->opaque);
    heap->live += malloc_usable_size(p);
    if (heap->live > heap->peak) heap->peak = heap->live;
    s->malloc_count++;
    s->malloc_size += malloc_usable_size(p);
    return p;
}

void bench_free(JSMallocState* s, void* p) {
    if (!p) return;
    auto* heap = static_cast<BenchHeap*>(s->opaque);
    const size_t n = malloc_usable_size(p);
    heap->live -= n;
    s->malloc_count--;
    s->malloc_size -= n;
    std::free(p);
}

void* bench_realloc(JSMallocState* s, void* p, size_t size) {
    if (!p) return bench_malloc(s, size);
    if (size == 0) {
        bench_free(s, p);
        return nullptr;
    }
    auto* heap = static_cast<BenchHeap*>(s->opaque);
    const size_t old = malloc_usable_size(p);
    void* q = std::realloc(p, size);
    if (!q) return nullptr;
    const size_t now = malloc_usable_size(q);
    heap->live = heap->live - old + now;
    if (heap->live > heap->peak) heap->peak = heap->live;
    s->malloc_size = s->malloc_size - old + now;
    return q;
}

size_t bench_usable(const void* p) { return malloc_usable_size(const_cast<void*>(p)); }

const JSMallocFunctions BENCH_MALLOC{bench_malloc, bench_free, bench_realloc, bench_usable};

std::string bench_script(size_t total, bool text) {
    std::string through = text ? ".pipeThrough(new TextDecoderStream()).pipeThrough(new TextEncoderStream())"
                               : ".pipeThrough(new TransformStream())";
    return "globalThis.__done = -1; let produced = 0; const total = " + std::to_string(total) +
           "; const size = 65536;"
           "const source = new ReadableStream({ pull(c) { if (produced >= total) { c.close(); return; }"
           " const a = new Uint8Array(size); a.fill(97); produced += size; c.enqueue(a); } }, { highWaterMark: 0 });"
           "let counted = 0; const sink = new WritableStream({ write(c) { counted += c.byteLength; } });"
           "source" +
           through + ".pipeTo(sink).then(() => { __done = counted; }, e => { __done = -2; });";
}

void bench_pipe(benchmark::State& state, bool text) {
    const size_t total = size_t(state.range(0)) * 1024 * 1024;
    double mb_per_s = 0;
    double peak_mib = 0;
    for (auto _ : state) {
        BenchHeap heap;
        JSRuntime* rt = JS_NewRuntime2(&BENCH_MALLOC, &heap);
        JSContext* ctx = JS_NewContext(rt);
        (void)kiv_js::web::js::setup(ctx);
        (void)kiv_js::web::install(ctx);
        // Build the classes before measuring: their set-up is not part of the pipe.
        JS_FreeValue(ctx, JS_Eval(ctx, "new TransformStream(); new TextDecoderStream(); 0", 51, "warm.js", 0));
        JSContext* warm_job = nullptr;
        while (JS_ExecutePendingJob(rt, &warm_job) > 0) {
        }
        JS_RunGC(rt);
        const size_t start = heap.live;
        heap.peak = heap.live;
        const std::string source = bench_script(total, text);
        const auto began = std::chrono::steady_clock::now();
        JS_FreeValue(ctx, JS_Eval(ctx, source.c_str(), source.size(), "bench.js", 0));
        JSContext* job = nullptr;
        while (JS_ExecutePendingJob(rt, &job) > 0) {
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        JSValue global = JS_GetGlobalObject(ctx);
        JSValue done = JS_GetPropertyStr(ctx, global, "__done");
        double counted = 0;
        JS_ToFloat64(ctx, &counted, done);
        JS_FreeValue(ctx, done);
        JS_FreeValue(ctx, global);
        if (counted != double(total)) state.SkipWithError("the pipe did not deliver every byte");
        mb_per_s = double(total) / (1024.0 * 1024.0) / seconds;
        peak_mib = double(heap.peak - start) / (1024.0 * 1024.0);
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
    state.counters["MB/s"] = mb_per_s;
    state.counters["peak_heap_MiB"] = peak_mib;
}

void BM_IdentityTransformPipe(benchmark::State& state) { bench_pipe(state, false); }
void BM_TextDecodeEncodePipe(benchmark::State& state) { bench_pipe(state, true); }

BENCHMARK(BM_IdentityTransformPipe)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextDecodeEncodePipe)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
