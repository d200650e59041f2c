// The engine core on a 10,000-node tree: building it through ops to its first batch, and the batch
// after one style property of one node changed (a paint-only change, and one that moves layout);
// and one signal under a 10,003-node component tree whose change moves layout.
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/style/style.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-core/testing/fixed_text_engine.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace kiv_core;

constexpr uint32_t SECTIONS = 50;
constexpr uint32_t ROWS = 50;  // per section; each row is four nodes

std::shared_ptr<style::Style> sized(float w, float h, uint32_t background = 0) {
    auto s = std::make_shared<style::Style>();
    if (w > 0) s->layout.size.width = kiv_layout::Length::points(w);
    if (h > 0) s->layout.size.height = kiv_layout::Length::points(h);
    s->layout.padding = {kiv_layout::Length::points(4), kiv_layout::Length::points(4),
                         kiv_layout::Length::points(2), kiv_layout::Length::points(2)};
    s->view.background_color = style::Color(background);
    return s;
}

void must(core::Core& core, ops::Op op) {
    if (!core.apply(std::move(op))) std::abort();
}

// Sections of rows; a row holds a text with its raw text and a badge view. Returns the node count.
size_t build(core::Core& core) {
    uint32_t id = 2;
    auto row_style = sized(0, 24, 0xFFFFFFFFu);
    row_style->layout.flex_direction = kiv_layout::FlexDirection::Row;
    auto badge_style = sized(16, 16, 0x3366FFFFu);
    auto section_style = sized(0, 0, 0xF0F0F0FFu);
    for (uint32_t s = 0; s < SECTIONS; ++s) {
        uint32_t section = id++;
        must(core, ops::op::Create{section, ops::Tag::View});
        must(core, ops::op::SetStyle{section, nullptr, section_style});
        for (uint32_t r = 0; r < ROWS; ++r) {
            uint32_t row = id++, text = id++, raw = id++, badge = id++;
            must(core, ops::op::Create{row, ops::Tag::View});
            must(core, ops::op::SetStyle{row, nullptr, row_style});
            must(core, ops::op::Create{text, ops::Tag::Text});
            must(core, ops::op::CreateText{raw, "row " + std::to_string(s * ROWS + r)});
            must(core, ops::op::Insert{text, raw, std::nullopt});
            must(core, ops::op::Create{badge, ops::Tag::View});
            must(core, ops::op::SetStyle{badge, nullptr, badge_style});
            must(core, ops::op::Insert{row, text, std::nullopt});
            must(core, ops::op::Insert{row, badge, std::nullopt});
            must(core, ops::op::Insert{section, row, std::nullopt});
        }
        must(core, ops::op::Insert{ops::ROOT_NODE, section, std::nullopt});
    }
    return core.node_count();
}

void BM_BuildTreeToFirstBatch(benchmark::State& state) {
    size_t nodes = 0, items = 0;
    for (auto _ : state) {
        auto core = std::make_unique<core::Core>(std::make_shared<testing::FixedTextEngine>(), 800, 600);
        nodes = build(*core);
        auto batch = core->commit();
        items = batch ? batch->items.size() : 0;
        benchmark::DoNotOptimize(batch);
        state.PauseTiming();
        core.reset();
        batch.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = double(nodes);
    state.counters["items"] = double(items);
}
BENCHMARK(BM_BuildTreeToFirstBatch)->Unit(benchmark::kMicrosecond);

// One row in the middle of the tree changes one property, then the next batch is emitted.
void one_change(benchmark::State& state, bool moves_layout) {
    core::Core core(std::make_shared<testing::FixedTextEngine>(), 800, 600);
    build(core);
    core.commit();
    uint32_t target = 2 + 25 * (1 + ROWS * 4) + 1 + 4 * 25;  // a row of section 25
    auto a = sized(0, 24, 0xFFFFFFFFu);
    a->layout.flex_direction = kiv_layout::FlexDirection::Row;
    auto b = std::make_shared<style::Style>(*a);
    if (moves_layout)
        b->layout.size.height = kiv_layout::Length::points(30);
    else
        b->view.opacity = 0.5f;
    bool flip = false;
    size_t items = 0;
    for (auto _ : state) {
        flip = !flip;
        must(core, ops::op::SetStyle{target, nullptr, flip ? b : a});
        auto batch = core.commit();
        items = batch ? batch->items.size() : 0;
        benchmark::DoNotOptimize(batch);
    }
    state.counters["items"] = double(items);
}

void BM_OneStyleChangePaintOnly(benchmark::State& state) { one_change(state, false); }
void BM_OneStyleChangeMovingLayout(benchmark::State& state) { one_change(state, true); }
BENCHMARK(BM_OneStyleChangePaintOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneStyleChangeMovingLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

// One signal under a 10,003-node component tree whose change moves layout, through to the emitted
// batch: a label whose text grows and shrinks, and one row whose height changes. Each is a write, the
// patch, the commit; the goal is under 500 microseconds each.
namespace {

using core::components::Child;
using element::SharedString;
using element::builder::ElNode;

// A host node whose row instance renders `view` whenever it is marked.
struct ComponentStage {
    testing::CoreHarness h;
    std::function<ElNode()> view;

    ComponentStage() {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const element::builder::Position&)>>(
            [this](const Child&, const element::builder::Position&) { return view(); });
        core::components::add_instance(h.core, 2, nullptr, core::components::inner::Row{wrapper});
        h.core.comps().mark(2);
        h.core.render_components();
    }
};

// 99 rows of 100 views each and a label: the changing node is the label, or row 50 when `row`.
void one_signal_moving_layout(benchmark::State& state, bool row) {
    ComponentStage s;
    std::optional<element::reactive::Signal<int>> count;
    s.view = [&] {
        count = element::reactive::signal(0);
        auto c = *count;
        ElNode root;
        for (int i = 0; i < 99; ++i) {
            ElNode group;
            for (int j = 0; j < 100; ++j) group.children.emplace_back();
            if (row && i == 50)
                group.bind_attr<int>(std::make_shared<std::function<int()>>([c] { return c.get(); }),
                                     [](element::builder::Attrs& a, int n) {
                                         a.inline_style = testing::CoreHarness::patch_of(
                                             {{"height", style::StyleValue::num(n % 2 ? 30 : 20)}});
                                     });
            root.children.push_back(std::move(group));
        }
        ElNode label;
        label.tag = ops::Tag::Text;
        if (row)
            label.text = SharedString("a label");
        else
            label.text_binder = std::make_shared<const std::function<SharedString()>>(
                [c] { return SharedString(c.get() % 2 ? "a label that has grown longer" : "a label"); });
        root.children.push_back(std::move(label));
        return root;
    };
    s.h.core.comps().mark(2);
    s.h.core.render_components();
    benchmark::DoNotOptimize(s.h.core.commit());
    int n = 0;
    size_t items = 0;
    for (auto _ : state) {
        {
            auto entered = s.h.core.comps().runtime.enter();
            count->set(++n);
        }
        s.h.core.render_components();
        std::optional<mount::MountBatch> batch = s.h.core.commit();
        items = batch ? batch->items.size() : 0;
        benchmark::DoNotOptimize(batch);
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["nodes"] = static_cast<double>(s.h.core.node_count());
}

void BM_OneSignalGrowingLabel(benchmark::State& state) { one_signal_moving_layout(state, false); }
void BM_OneSignalRowHeight(benchmark::State& state) { one_signal_moving_layout(state, true); }
BENCHMARK(BM_OneSignalGrowingLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneSignalRowHeight)->Unit(benchmark::kMicrosecond);

}  // namespace
