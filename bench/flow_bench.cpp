// Keyed lists: one update of n rows that all survive (the common case of a list that changed
// elsewhere), the same rows reversed, one row put in at the front, and a whole list replaced by
// new keys. Kept rows must cost a lookup, two signal writes and their placeholders, never a render.

#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using namespace kiv_core::element;

struct Item {
    int id = 0;
    int value = 0;
    bool operator==(const Item&) const = default;
};

using ItemRows = flow::Rows<Item, int>;

std::shared_ptr<ItemRows> make_rows(long& renders) {
    return std::make_shared<ItemRows>(
        reactive::Reactive<std::vector<Item>>(std::vector<Item>{}), [](const Item& i) { return i.id; },
        [&renders](reactive::ReadSignal<Item>, reactive::ReadSignal<size_t>) {
            ++renders;
            return flow::Elements{builder::ElNode{}};
        });
}

std::vector<Item> items(int n, int first_id = 0) {
    std::vector<Item> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out[size_t(i)] = Item{first_id + i, i};
    return out;
}

void run(benchmark::State& state, std::vector<Item> first, std::vector<Item> second) {
    reactive::Runtime rt;
    auto entered = rt.enter();
    long renders = 0;
    auto rows = make_rows(renders);
    auto root = reactive::create_root([&] { rows->update(first); });
    renders = 0;
    bool flip = false;
    for (auto _ : state) {
        root.scope([&] { benchmark::DoNotOptimize(rows->update(flip ? first : second)); });
        flip = !flip;
    }
    state.counters["renders_per_update"] = double(renders) / double(std::max<int64_t>(state.iterations(), 1));
    root.dispose();
}

void AllRowsKept(benchmark::State& state) {
    const int n = int(state.range(0));
    auto list = items(n);
    auto changed = list;
    for (auto& i : changed) ++i.value;
    run(state, list, changed);
}
BENCHMARK(AllRowsKept)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void Reversed(benchmark::State& state) {
    auto list = items(int(state.range(0)));
    auto reversed = list;
    std::reverse(reversed.begin(), reversed.end());
    run(state, list, reversed);
}
BENCHMARK(Reversed)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void OneInsertedAtTheFront(benchmark::State& state) {
    auto list = items(int(state.range(0)));
    auto longer = list;
    longer.insert(longer.begin(), Item{-1, 0});
    run(state, list, longer);
}
BENCHMARK(OneInsertedAtTheFront)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void AllKeysNew(benchmark::State& state) {
    const int n = int(state.range(0));
    run(state, items(n), items(n, n));
}
BENCHMARK(AllKeysNew)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
