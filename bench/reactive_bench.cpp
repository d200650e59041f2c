// Propagation through the reactive graph: a grid of memo chains, one signal with one effect, a deep chain, a broad fan-out,
// a diamond, and creating then disposing many signals with memos. Reports time per update, the
// allocations each update makes and the bytes each row takes (row record plus its edge and
// ownership lists).

#include "bench/counting_new.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>


namespace {

using namespace kiv_core::element::reactive;

// Writes a new value to `source` once per iteration and reports the allocations an update makes
// once the graph has settled: the first update grows the queues and the marking stack, which are
// then kept and reused.
void measure_updates(benchmark::State& state, const Signal<int>& source) {
    int v = 0;
    source.set(++v);
    const size_t before = kiv_bench::allocations();
    for (auto _ : state) source.set(++v);
    const size_t allocations = kiv_bench::allocations() - before;
    state.counters["allocations_per_update"] = double(allocations) / double(std::max<int64_t>(state.iterations(), 1));
}

// Peer signal libraries' times for the same case, measured earlier on this machine and kept here as
// constants (the peers themselves are not built or run), shown beside ours.
void peers_recorded(benchmark::State& state, const char* counter, double alien, double preact) {
    if (alien > 0) state.counters[std::string("peer_alien_signals_recorded_") + counter] = alien;
    state.counters[std::string("peer_preact_signals_recorded_") + counter] = preact;
    state.SetLabel("peers recorded on this machine");
}

double bytes_per_row(const NativeGraph& g) {
    if (g.nodes.size() == 0) return 0;
    size_t bytes = g.nodes.capacity() * sizeof(g.nodes[0]);
    for (size_t row = 0; row < g.nodes.size(); ++row) {
        const auto& n = g.nodes[row];
        bytes += n.sources.heap_bytes() + n.observers.heap_bytes() + n.owned.capacity() * sizeof(n.owned[0]) +
                 n.cleanups.capacity() * sizeof(n.cleanups[0]);
    }
    return double(bytes) / double(g.nodes.size());
}

// One signal feeding `w` chains of `h` memos, each chain ending in an effect.
void Grid(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Runtime rt;
    Entered e = rt.enter();
    auto source = signal(0);
    long sink = 0;
    create_root([&] {
        for (int i = 0; i < w; ++i) {
            Memo<int> last = computed([source] { return source.get() + 1; });
            for (int j = 1; j < h; ++j) last = computed([last] { return last.get() + 1; });
            render_effect([last, &sink] { sink += last.get(); });
        }
    });
    measure_updates(state, source);
    benchmark::DoNotOptimize(sink);
    state.counters["bytes_per_row"] = bytes_per_row(graph());
    state.counters["rows"] = double(graph().nodes.size());
    if (w == 100 && h == 100) peers_recorded(state, "us", 0, 403);
}
BENCHMARK(Grid)->ArgsProduct({{1, 10, 100}, {1, 10, 100}})->Unit(benchmark::kMicrosecond);

// One signal read by one render effect: the cost of a write that reaches an effect directly.
void SignalEffect(benchmark::State& state) {
    Runtime rt;
    Entered e = rt.enter();
    auto source = signal(0);
    long sink = 0;
    create_root([&] { render_effect([source, &sink] { sink += source.get(); }); });
    measure_updates(state, source);
    benchmark::DoNotOptimize(sink);
    peers_recorded(state, "ns", 39, 50);
}
BENCHMARK(SignalEffect);

void DeepChain(benchmark::State& state) {
    Runtime rt;
    Entered e = rt.enter();
    auto source = signal(0);
    long sink = 0;
    create_root([&] {
        Memo<int> last = computed([source] { return source.get(); });
        for (int j = 1; j < 1000; ++j) last = computed([last] { return last.get() + 1; });
        render_effect([last, &sink] { sink += last.get(); });
    });
    measure_updates(state, source);
    benchmark::DoNotOptimize(sink);
    state.counters["bytes_per_row"] = bytes_per_row(graph());
}
BENCHMARK(DeepChain)->Unit(benchmark::kMicrosecond);

void BroadFanOut(benchmark::State& state) {
    Runtime rt;
    Entered e = rt.enter();
    auto source = signal(0);
    long sink = 0;
    create_root([&] {
        for (int i = 0; i < 1000; ++i) render_effect([source, &sink] { sink += source.get(); });
    });
    measure_updates(state, source);
    benchmark::DoNotOptimize(sink);
    state.counters["bytes_per_row"] = bytes_per_row(graph());
}
BENCHMARK(BroadFanOut)->Unit(benchmark::kMicrosecond);

void Diamond(benchmark::State& state) {
    Runtime rt;
    Entered e = rt.enter();
    auto a = signal(0);
    long sink = 0;
    create_root([&] {
        auto b = computed([a] { return a.get() + 1; });
        auto c = computed([a] { return a.get() * 2; });
        render_effect([b, c, &sink] { sink += b.get() + c.get(); });
    });
    measure_updates(state, a);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(Diamond);

void CreateAndDispose(benchmark::State& state) {
    Runtime rt;
    Entered e = rt.enter();
    for (auto _ : state) {
        Owner root = create_root([] {
            for (int i = 0; i < 100'000; ++i) {
                auto s = signal(i);
                computed([s] { return s.get() + 1; });
            }
        });
        root.dispose();
    }
    state.counters["bytes_per_row"] = bytes_per_row(graph());
    state.SetItemsProcessed(state.iterations() * 200'000);
}
BENCHMARK(CreateAndDispose)->Unit(benchmark::kMillisecond);

}  // namespace
