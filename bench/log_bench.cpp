// A log call below the threshold must cost next to nothing: hot paths log freely at debug level.
#include "kiv-core/log/log.h"

#include <benchmark/benchmark.h>

namespace {

void BM_FilteredLogCall(benchmark::State& state) {
    kiv_core::log::set_max_level(kiv_core::log::Level::Info);
    int i = 0;
    for (auto _ : state) kiv_core::log::trace("kiv_engine", "frame {}", ++i);
    benchmark::DoNotOptimize(i);
}
BENCHMARK(BM_FilteredLogCall);

void BM_CapturedLogCall(benchmark::State& state) {
    kiv_core::log::set_max_level(kiv_core::log::Level::Info);
    kiv_core::log::Capture capture;
    int i = 0;
    for (auto _ : state) {
        kiv_core::log::info("kiv::perf", "commit: {} ops, {}µs", ++i, 12);
        if ((i & 1023) == 0) capture.clear();
    }
}
BENCHMARK(BM_CapturedLogCall);

}  // namespace
