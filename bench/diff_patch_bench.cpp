// The unified-diff reader on a generated 100 MB git patch, in one file and in 5,000 (source-like
// lines, hunks of three context lines around edits, git headers between files): reading speed
// (goal: over 150 MB/s) and the heap the read patch holds (goal: under 6 times its size).
#include "bench/diff_corpus.h"
#include "kiv-base/diff/patch.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

namespace {

void DiffPatchRead(benchmark::State& state) {
    const std::string text = kiv_bench_diff::patch_text(size_t(100) << 20, size_t(state.range(0)));
    double heap_ratio = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto files = kiv_base::diff::patch::parse_patch(text);
        if (!files) {
            state.SkipWithError(files.error().c_str());
            break;
        }
        heap_ratio = double(mallinfo2().uordblks - before) / double(text.size());
        benchmark::DoNotOptimize(files);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
    state.counters["heap_per_byte"] = heap_ratio;
    state.SetLabel("goal: over 150 MB/s, heap under 6 times the patch");
}
BENCHMARK(DiffPatchRead)->Arg(1)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
