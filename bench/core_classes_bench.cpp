// Restyling 10,000 nodes that carry class lists when the dark byte of the class environment flips:
// every node reads the scheme (a `dark:` rule), so each flip re-resolves all of them and sends their
// new view styles. A second tree where only one node in ten reads the scheme shows that the others
// are not visited beyond one flag test. Times are printed in microseconds.
#include "kiv-core/core/core.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/testing/fixed_text_engine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace kiv_core;

constexpr uint32_t SECTIONS = 100;
constexpr uint32_t ROWS = 99;  // per section: 100 × (1 + 99) = 10,000 nodes

void must(core::Core& core, ops::Op op) {
    if (!core.apply(std::move(op))) std::abort();
}

void set_class(core::Core& core, uint32_t id, std::string text) {
    must(core, ops::op::SetProp{id, std::make_shared<const ops::Prop>(ops::prop::Class{std::move(text)})});
}

// Sections of rows, every node with classes; `every` says how many rows share one `dark:` rule.
void build(core::Core& core, uint32_t every) {
    uint32_t id = 2;
    for (uint32_t s = 0; s < SECTIONS; ++s) {
        uint32_t section = id++;
        must(core, ops::op::Create{section, ops::Tag::View});
        set_class(core, section, "flex-col p-2 bg-gray-100 dark:bg-gray-900 space-y-1");
        for (uint32_t r = 0; r < ROWS; ++r) {
            uint32_t row = id++;
            must(core, ops::op::Create{row, ops::Tag::View});
            set_class(core, row,
                      r % every == 0 ? "flex-row h-6 px-2 rounded bg-white dark:bg-gray-800 hover:bg-blue-50"
                                     : "flex-row h-6 px-2 rounded bg-white hover:bg-blue-50");
            must(core, ops::op::Insert{section, row, std::nullopt});
        }
        must(core, ops::op::Insert{ops::ROOT_NODE, section, std::nullopt});
    }
}

uint64_t dark(bool on) { return on ? 1u : 0u; }

void flip(benchmark::State& state, uint32_t every) {
    core::Core core(std::make_shared<testing::FixedTextEngine>(), 1024, 768);
    build(core, every);
    core.commit();
    bool on = false;
    size_t items = 0;
    for (auto _ : state) {
        on = !on;
        core.apply_class_environment(dark(on));
        auto batch = core.commit();
        items = batch ? batch->items.size() : 0;
        benchmark::DoNotOptimize(items);
    }
    state.counters["nodes"] = double(core.node_count());
    state.counters["items"] = double(items);
}

void BM_DarkFlipAllNodesRead(benchmark::State& state) { flip(state, 1); }
void BM_DarkFlipOneInTenReads(benchmark::State& state) { flip(state, 10); }

BENCHMARK(BM_DarkFlipAllNodesRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DarkFlipOneInTenReads)->Unit(benchmark::kMicrosecond);

}  // namespace

// The appearance switched as the host reports it: the settings go to the core's components and
// then, as the class environment, to the class rules (what the engine's driver does with a
// report), and the commit sends the new view styles. The goal is 8 ms for 10,000 classed nodes.
namespace {

void switch_appearance(benchmark::State& state, uint32_t every) {
    core::Core core(std::make_shared<testing::FixedTextEngine>(), 1024, 768);
    build(core, every);
    platform::Environment environment;
    environment.os = platform::OsKind::Linux;
    environment.idiom = platform::Idiom::Desktop;
    auto report = [&](bool dark) {
        environment.dark = dark;
        core.set_environment(environment);
        // Dark, then a fine pointer, and the platform byte of a desktop system.
        core.apply_class_environment(uint64_t(dark) | uint64_t(1) << 16 | uint64_t(255) << 32);
    };
    report(false);
    core.commit();
    bool on = false;
    size_t items = 0;
    for (auto _ : state) {
        on = !on;
        report(on);
        auto batch = core.commit();
        items = batch ? batch->items.size() : 0;
        benchmark::DoNotOptimize(items);
    }
    state.counters["nodes"] = double(core.node_count());
    state.counters["items"] = double(items);
}

void BM_AppearanceSwitchAllNodesRead(benchmark::State& state) { switch_appearance(state, 1); }
void BM_AppearanceSwitchOneInTenReads(benchmark::State& state) { switch_appearance(state, 10); }

BENCHMARK(BM_AppearanceSwitchAllNodesRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppearanceSwitchOneInTenReads)->Unit(benchmark::kMicrosecond);

}  // namespace
