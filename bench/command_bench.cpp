// The command palette's list over 10,000 commands of mixed scripts in groups, three keywords each:
// building the index (goal: under 20 ms), one typed character at a time, each narrowing the
// previous matches (goal: under 1 ms a step), and one character deleted, which scans every item
// again (goal: under 2 ms). Each step computes the shown rows as the palette's memo does.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv-base/command/index.h"

namespace {

using kiv_base::command::CommandItem;
using kiv_base::command::Index;
using kiv_base::command::Narrow;
using kiv_base::command::SharedString;

constexpr size_t ITEMS = 10'000;

std::vector<CommandItem> commands() {
    static const char* const VERBS[] = {"Open", "Close", "Toggle", "Show", "Hide", "Format", "Run", "Ouvrir",
                                        "Fermer", "Открыть", "Закрыть", "Άνοιγμα", "開く", "閉じる", "Zoom", "Sort"};
    static const char* const NOUNS[] = {"file", "folder", "panel", "terminal", "editor", "window", "fichier",
                                        "dossier", "файл", "папку", "αρχείο", "ファイル", "タブ", "selection",
                                        "settings", "theme", "brouillon", "Straße"};
    static const char* const WORDS[] = {"document", "workspace", "view", "layout", "ΣΕΛΙΔΑ", "ОКНО", "vue",
                                        "mise en page", "ビュー", "search", "build", "debug"};
    static const char* const GROUPS[] = {"File", "Edit", "View", "Terminal", "Файл", "Προβολή", "表示"};
    std::vector<CommandItem> out;
    out.reserve(ITEMS);
    for (size_t i = 0; i < ITEMS; ++i) {
        CommandItem item;
        item.id = SharedString("command." + std::to_string(i));
        item.label = SharedString(std::string(VERBS[i % 16]) + " " + NOUNS[(i / 16) % 18] + " " + std::to_string(i));
        for (size_t k = 0; k < 3; ++k) item.keywords.emplace_back(WORDS[(i * 7 + k * 5) % 12]);
        item.group = SharedString(GROUPS[(i / 50) % 7]);
        item.disabled = i % 13 == 0;
        out.push_back(std::move(item));
    }
    return out;
}

void BM_BuildIndex(benchmark::State& state) {
    const auto items = commands();
    for (auto _ : state) {
        auto index = std::make_shared<const Index>(items);
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

// Types "open file 1" one character at a time; each step narrows the matches of the one before.
// An iteration is one step (the steps taken in turn), so the time shown is the time of a step.
void BM_TypeNarrowing(benchmark::State& state) {
    const auto items = commands();
    const auto index = std::make_shared<const Index>(items);
    const std::string typed = "open file 1";
    size_t n = 2;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<Narrow> narrow;
        kiv_base::command::filter(items, index, typed.substr(0, n - 1), true, narrow);
        state.ResumeTiming();
        auto shown =
            kiv_base::command::filter(items, index, kiv_base::command::normalise_query(typed.substr(0, n)), true, narrow);
        benchmark::DoNotOptimize(shown);
        n = n == typed.size() ? 2 : n + 1;
    }
}
BENCHMARK(BM_TypeNarrowing)->Unit(benchmark::kMicrosecond);

// One character deleted: the shorter query is no longer a growth, so every item is tested again.
void BM_DeleteRescan(benchmark::State& state) {
    const auto items = commands();
    const auto index = std::make_shared<const Index>(items);
    for (auto _ : state) {
        std::optional<Narrow> narrow;
        state.PauseTiming();
        kiv_base::command::filter(items, index, "open fi", true, narrow);
        state.ResumeTiming();
        auto shown = kiv_base::command::filter(items, index, kiv_base::command::normalise_query("open f"), true, narrow);
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_DeleteRescan)->Unit(benchmark::kMicrosecond);

// The first character, and an empty query showing every row: full scans as well.
void BM_FullScan(benchmark::State& state) {
    const auto items = commands();
    const auto index = std::make_shared<const Index>(items);
    const std::string query = state.range(0) == 0 ? "" : "o";
    for (auto _ : state) {
        std::optional<Narrow> narrow;
        auto shown = kiv_base::command::filter(items, index, query, true, narrow);
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_FullScan)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
