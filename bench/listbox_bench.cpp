// The list pickers' filtering on 10,000 items of mixed scripts in groups of 25: building the index
// (every title lower-cased once), then a query typed one character at a time, where each longer
// query re-tests only what the previous one matched, then one character deleted, which scans every
// item again; each step also builds the shown rows (headers, entries, keys). Goals: a narrowing
// keystroke under 1 ms, a full rescan under 2 ms, the index under 20 ms.
#include <benchmark/benchmark.h>

#include "kiv-base/kit/listbox/index.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kiv_base::listbox::Index;
using kiv_base::listbox::Narrow;
using kiv_base::listbox::Shown;
using kiv_base::select::SelectItem;
using kiv_base::select::SelectItems;
using kiv_core::element::SharedString;

constexpr size_t ITEMS = 10'000;

// Titles in Latin, Greek, Cyrillic, Japanese and accented Latin, with capitals.
SelectItems mixed_items() {
    static const char* const WORDS[] = {"Alpha",   "Ωμέγα", "Привет", "東京タワー", "Éléphant", "Straße",
                                        "Station", "Σοφία", "Москва", "Zürich",     "Ångström", "Delta"};
    constexpr size_t WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);
    SelectItems items;
    items.reserve(ITEMS);
    for (size_t i = 0; i < ITEMS; ++i) {
        const std::string title =
            fmt::format("{} {} {}", WORDS[i % WORD_COUNT], WORDS[(i / 7) % WORD_COUNT], i);
        items.push_back(SelectItem{SharedString(fmt::format("v{}", i)), SharedString(title), i % 11 == 0,
                                   SharedString(fmt::format("Group {}", i / 25))});
    }
    return items;
}

void BM_BuildIndex(benchmark::State& state) {
    const SelectItems items = mixed_items();
    for (auto _ : state) benchmark::DoNotOptimize(Index::make(items));
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMicrosecond);

// One step: the query's matches (narrowed while it grows) and the rows they show.
size_t step(std::optional<Narrow>& remembered, const SelectItems& items,
            const std::shared_ptr<const Index>& index, const std::string& query) {
    const std::vector<uint32_t> matches =
        kiv_base::listbox::narrow(remembered, index, kiv_base::listbox::lower(query));
    return Shown::make(items, *index, matches).rows.size();
}

// Typing "st" then "sta", "stat", "stati": each keystroke narrows the one before.
void BM_NarrowingKeystroke(benchmark::State& state) {
    const SelectItems items = mixed_items();
    const auto index = Index::make(items);
    const std::string typed = "stati";
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<Narrow> remembered;
        step(remembered, items, index, "s");
        state.ResumeTiming();
        for (size_t n = 2; n <= typed.size(); ++n)
            benchmark::DoNotOptimize(step(remembered, items, index, typed.substr(0, n)));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(typed.size() - 1));
    state.counters["us_per_step"] =
        benchmark::Counter(double(state.iterations() * (typed.size() - 1)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NarrowingKeystroke)->Unit(benchmark::kMicrosecond);

// The first keystroke and a deletion both scan every item.
void BM_FullRescan(benchmark::State& state) {
    const SelectItems items = mixed_items();
    const auto index = Index::make(items);
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<Narrow> remembered;
        step(remembered, items, index, "stat");
        state.ResumeTiming();
        benchmark::DoNotOptimize(step(remembered, items, index, "sta"));
    }
}
BENCHMARK(BM_FullRescan)->Unit(benchmark::kMicrosecond);

// A query of another script, typed into from empty: the first letter scans, the rest narrow.
void BM_TypingGreek(benchmark::State& state) {
    const SelectItems items = mixed_items();
    const auto index = Index::make(items);
    const std::string typed[] = {"σ", "σο", "σοφ", "σοφί"};
    for (auto _ : state) {
        std::optional<Narrow> remembered;
        for (const std::string& q : typed) benchmark::DoNotOptimize(step(remembered, items, index, q));
    }
    state.counters["us_per_step"] = benchmark::Counter(
        double(state.iterations() * 4), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypingGreek)->Unit(benchmark::kMicrosecond);

}  // namespace
