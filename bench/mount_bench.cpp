// The mounter on a 10,000-view tree: the batch that creates, inserts, frames and styles every view,
// and the batch after one view moved. Times are per batch: milliseconds for the first, microseconds for
// the second (a millisecond column would read 0.000).
#include "bench/quiet_mount.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace kiv_platform_macos;
namespace item = kiv_core::mount::item;

constexpr uint32_t GROUPS = 100;
constexpr uint32_t PER_GROUP = 99;  // with the groups themselves: 10,000 views

using Tree = kiv_bench::QuietMount;

kiv_core::mount::MountBatch creation() {
    auto style = std::make_shared<kiv_core::style::ViewStyle>();
    style->background_color = kiv_core::style::Color::rgba(200, 210, 230, 255);
    kiv_core::mount::MountBatch batch;
    uint32_t id = 2;
    for (uint32_t g = 0; g < GROUPS; ++g) {
        uint32_t group = id++;
        batch.items.push_back(item::Create{group});
        batch.items.push_back(item::Insert{std::nullopt, 1, group});
        batch.items.push_back(item::Frame{0, float(g) * 30, 400, 30, group});
        batch.items.push_back(item::ViewStyle{style, group});
        for (uint32_t i = 0; i < PER_GROUP; ++i) {
            uint32_t child = id++;
            batch.items.push_back(item::Create{child});
            batch.items.push_back(item::Insert{std::nullopt, group, child});
            batch.items.push_back(item::Frame{float(i) * 4, 0, 4, 30, child});
            batch.items.push_back(item::ViewStyle{style, child});
        }
    }
    return batch;
}

void BM_MountTenThousandViews(benchmark::State& state) {
    auto batch = creation();
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        state.ResumeTiming();
        tree->mounter.apply_batch(tree->surface.get(), batch);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["views"] = double(GROUPS * (PER_GROUP + 1));
}

void BM_MoveOneView(benchmark::State& state) {
    Tree tree;
    tree.mounter.apply_batch(tree.surface.get(), creation());
    float x = 0;
    for (auto _ : state) {
        x = x == 0 ? 1 : 0;
        kiv_core::mount::MountBatch one{{item::Frame{x, 0, 4, 30, 500}}};
        tree.mounter.apply_batch(tree.surface.get(), one);
    }
}

BENCHMARK(BM_MountTenThousandViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveOneView)->Unit(benchmark::kMicrosecond);

}  // namespace
