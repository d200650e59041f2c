// The desktop shell's hot lookups: the node-id table over a million ids, a key map searched on
// every key press, and select-all with copy over a long document of selectable runs.
#include "kiv-core/id_table/id_table.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/selection/model.h"
#include "kiv-core/text/attributed.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kiv_core::id_table::IdTable;

constexpr uint32_t IDS = 1'000'000;

// Per operation: items processed are ids, so the reported rate is per table operation.
void BM_IdTableInsert(benchmark::State& state) {
    for (auto _ : state) {
        IdTable<uint32_t> table;
        for (uint32_t id = 1; id <= IDS; ++id) table.insert(id, id);
        benchmark::DoNotOptimize(table.len());
    }
    state.SetItemsProcessed(state.iterations() * IDS);
}
BENCHMARK(BM_IdTableInsert)->Unit(benchmark::kMillisecond);

void BM_IdTableLookup(benchmark::State& state) {
    IdTable<uint32_t> table;
    for (uint32_t id = 1; id <= IDS; ++id) table.insert(id, id);
    uint64_t sum = 0;
    for (auto _ : state) {
        // A stride through the ids, so that lookups do not walk the pages in order.
        for (uint32_t i = 0, id = 1; i < IDS; ++i, id = (id + 7919) % IDS + 1)
            if (auto v = table.get(id)) sum += *v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * IDS);
}
BENCHMARK(BM_IdTableLookup)->Unit(benchmark::kMillisecond);

void BM_IdTableRemove(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        IdTable<uint32_t> table;
        for (uint32_t id = 1; id <= IDS; ++id) table.insert(id, id);
        state.ResumeTiming();
        for (uint32_t id = 1; id <= IDS; ++id) benchmark::DoNotOptimize(table.remove(id));
    }
    state.SetItemsProcessed(state.iterations() * IDS);
}
BENCHMARK(BM_IdTableRemove)->Unit(benchmark::kMillisecond);

// 1,000 bindings of distinct keystrokes; the one looked up was added first, so the newest-first
// search walks them all.
void BM_KeymapFindIn(benchmark::State& state) {
    using namespace kiv_core::keymap;
    std::vector<KeyBinding> map;
    // Every modifier combination with the printable characters: 16 × 94 distinct keystrokes.
    for (uint32_t i = 0; map.size() < 1000; ++i) {
        KeyBinding b;
        b.keystroke.modifiers = {bool(i & 1), bool(i & 2), bool(i & 4), bool(i & 8)};
        b.keystroke.key = Key{KeyKind::Char, char32_t('!' + (i >> 4)), 0};
        b.command = i;
        map.push_back(b);
    }
    map.front().window = 1;
    const Keystroke wanted = map.front().keystroke;
    for (auto _ : state) benchmark::DoNotOptimize(find_in(map, 1, wanted, false, false));
}
BENCHMARK(BM_KeymapFindIn);

// 10,000 runs of 100 characters, one per row.
class Document final : public kiv_core::selection::SelectionTexts {
public:
    explicit Document(size_t runs) {
        std::string line;
        for (int i = 0; i < 100; ++i) line += char('a' + i % 26);
        for (size_t i = 0; i < runs; ++i) {
            auto t = std::make_shared<kiv_core::text::AttributedText>();
            t->push_run(line, kiv_core::text::ResolvedTextStyle{});
            m_texts.push_back(std::move(t));
        }
    }
    size_t count() const override { return m_texts.size(); }
    const kiv_core::text::AttributedText& text(size_t run) const override { return *m_texts[run]; }
    kiv_core::selection::Frame frame(size_t run) const override { return {0, 20.f * run, 600, 18}; }
    bool continues_previous(size_t) const override { return false; }
    uint32_t key(size_t run) const override { return uint32_t(run + 1); }
    uint32_t offset_at(size_t, float, float) const override { return 0; }
    std::optional<kiv_core::selection::Frame> range_bounds(size_t run, uint32_t, uint32_t) const override {
        return frame(run);
    }

private:
    std::vector<std::shared_ptr<kiv_core::text::AttributedText>> m_texts;
};

void BM_SelectAllAndCopy(benchmark::State& state) {
    const Document document(10'000);
    size_t copied = 0;
    for (auto _ : state) {
        kiv_core::selection::SelectionModel model;
        model.select_all(document);
        copied += model.text(document).size();
    }
    benchmark::DoNotOptimize(copied);
}
BENCHMARK(BM_SelectAllAndCopy)->Unit(benchmark::kMillisecond);

}  // namespace
