// The library's stable sort over a million records, beside std::stable_sort on the same input. The
// library sorts an index order through a type-erased comparison and then permutes the records with
// swaps; goal: within twice the time of std::stable_sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kiv-base/kit/sort/sort.h"

namespace {

constexpr size_t RECORDS = 1'000'000;

// A mid-sized record such as a diagnostic mark: a range to sort by and some payload.
struct Record {
    uint32_t start;
    uint32_t end;
    uint64_t payload[2];
};

std::vector<Record> records(bool presorted) {
    std::mt19937_64 rng(42);
    std::vector<Record> out(RECORDS);
    for (size_t k = 0; k < RECORDS; ++k) {
        // Many equal keys, so stability matters.
        const uint32_t start =
            presorted ? static_cast<uint32_t>(k / 4) : static_cast<uint32_t>(rng() % (RECORDS / 4));
        out[k] = {start, start + static_cast<uint32_t>(rng() % 8), {k, rng()}};
    }
    return out;
}

kiv_base::sort::Comparison by_range(const Record& a, const Record& b) {
    if (a.start != b.start) return a.start < b.start ? -1 : 1;
    if (a.end != b.end) return a.end < b.end ? -1 : 1;
    return 0;
}

bool range_less(const Record& a, const Record& b) { return by_range(a, b) < 0; }

void run(benchmark::State& state, bool presorted, bool library) {
    const auto input = records(presorted);
    std::vector<Record> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        if (library) {
            kiv_base::sort::sort_by(work, by_range);
        } else {
            std::stable_sort(work.begin(), work.end(), range_less);
        }
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["records"] = static_cast<double>(RECORDS);
}

void SortBy1M(benchmark::State& state) { run(state, false, true); }
void StdStableSort1M(benchmark::State& state) { run(state, false, false); }
void SortBy1MPresorted(benchmark::State& state) { run(state, true, true); }
void StdStableSort1MPresorted(benchmark::State& state) { run(state, true, false); }

BENCHMARK(SortBy1M)->Unit(benchmark::kMillisecond);
BENCHMARK(StdStableSort1M)->Unit(benchmark::kMillisecond);
BENCHMARK(SortBy1MPresorted)->Unit(benchmark::kMillisecond);
BENCHMARK(StdStableSort1MPresorted)->Unit(benchmark::kMillisecond);

}  // namespace
