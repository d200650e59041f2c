// Class strings are resolved once and then served from the cache; a cache hit must not allocate,
// since every node restyle asks for its class lists again.
#include "bench/counting_new.h"
#include "kiv-core/classes/engine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// 10,000 distinct strings of 5 to 15 tokens drawn from a realistic vocabulary.
const std::vector<std::string>& class_strings() {
    static const std::vector<std::string> strings = [] {
        const char* words[] = {
            "flex", "items-center", "justify-between", "p-4", "px-2", "py-1.5", "m-2", "-mt-1", "gap-3",
            "rounded-lg", "bg-white", "dark:bg-gray-900", "text-sm", "text-gray-700", "hover:bg-gray-100",
            "font-medium", "shadow-md", "ring-2", "ring-blue-500/50", "focus:outline-none", "w-full",
            "md:w-1/2", "h-10", "border", "border-gray-200", "truncate", "transition", "duration-150",
            "opacity-75", "disabled:opacity-50", "grid", "grid-cols-3", "col-span-2", "translate-x-1",
            "rotate-45", "scale-95", "bg-linear-to-r", "from-sky-500", "to-pink-500", "leading-6",
            "tracking-wide", "z-10", "absolute", "inset-0", "max-w-md", "min-h-[40px]", "text-[#333]",
            "group-hover:text-white", "data-open:block", "space-y-2", "overflow-hidden", "blur-sm",
        };
        const size_t count = sizeof(words) / sizeof(words[0]);
        std::mt19937 rng(7);
        std::vector<std::string> out;
        out.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            int tokens = 5 + int(rng() % 11);
            std::string s;
            for (int t = 0; t < tokens; ++t) {
                if (!s.empty()) s.push_back(' ');
                s += words[rng() % count];
            }
            // A distinct spacing step keeps every string distinct.
            s += " m-" + std::to_string(i);
            out.push_back(std::move(s));
        }
        return out;
    }();
    return strings;
}

void BM_ResolveColdStrings(benchmark::State& state) {
    const auto& strings = class_strings();
    for (auto _ : state) {
        kiv_core::classes::ClassEngine engine;
        for (const std::string& s : strings) benchmark::DoNotOptimize(engine.get(s));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(strings.size()));
}
BENCHMARK(BM_ResolveColdStrings)->Unit(benchmark::kMillisecond);

// Hits on a warm cache, through `look_up` (a shared lookup or a borrowing one). The cache holds at
// most 4,096 lists before it starts over, so hits are measured on 4,000 of the strings.
template <typename LookUp>
void cached_hits(benchmark::State& state, LookUp look_up) {
    const auto& all = class_strings();
    std::vector<std::string> strings(all.begin(), all.begin() + 4000);
    kiv_core::classes::ClassEngine engine;
    for (const std::string& s : strings) engine.get(s);
    size_t before = kiv_bench::allocations();
    size_t misses = 0;
    for (auto _ : state) {
        for (const std::string& s : strings) {
            auto found = look_up(engine, s);
            misses += found.fresh;
            benchmark::DoNotOptimize(found);
        }
    }
    size_t allocations = kiv_bench::allocations() - before;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(strings.size()));
    state.counters["allocations_per_hit"] =
        double(allocations) / double(int64_t(state.iterations()) * int64_t(strings.size()));
    state.counters["misses"] = double(misses);
}

void BM_ResolveCachedStrings(benchmark::State& state) {
    cached_hits(state, [](kiv_core::classes::ClassEngine& engine, const std::string& s) { return engine.get(s); });
}
BENCHMARK(BM_ResolveCachedStrings);

// A hit that takes no share of the list: what a restyle does to compare a node's class text with
// the list it already holds.
void BM_BorrowCachedStrings(benchmark::State& state) {
    cached_hits(state, [](kiv_core::classes::ClassEngine& engine, const std::string& s) { return engine.borrow(s); });
}
BENCHMARK(BM_BorrowCachedStrings);

// The yardstick for a cache hit: one lookup of the same strings in a plain string-keyed map.
void BM_PlainMapLookup(benchmark::State& state) {
    const auto& all = class_strings();
    std::vector<std::string> strings(all.begin(), all.begin() + 4000);
    std::unordered_map<std::string, int> map;
    for (size_t i = 0; i < strings.size(); ++i) map.emplace(strings[i], int(i));
    for (auto _ : state) {
        for (const std::string& s : strings) benchmark::DoNotOptimize(map.find(s));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(strings.size()));
}
BENCHMARK(BM_PlainMapLookup);

}  // namespace
