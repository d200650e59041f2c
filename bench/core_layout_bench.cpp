// Layout through the engine core against the layout engine alone, in microseconds: a 10,000-node
// tree of nested rows and columns with text leaves, laid out from cleared caches, again after the
// window width changes, and again after one text changes. The baseline lays the same styles out
// in kiv-layout's own tree, with leaves measured by the same text engine; the core's share is the
// difference (its dispatcher, boundaries, leaf memo and text caches).
//
// The layout-only cases are the comparison: the baseline emits nothing. The full rounds add what a
// commit does with the result (frames, texts laid out for drawing) and are shown beside them.
// A first layout starts from texts that were prepared but never measured, in both trees, so each
// text is measured through the text engine as often in the core as in the baseline.
#include "kiv-core/core/core.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/style/style.h"
#include "kiv-core/testing/fixed_text_engine.h"

#include "kiv-layout/tree/node_tree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace kiv_core;
using kiv_layout::Length;

constexpr int ROWS = 100, COLUMNS = 10, LEAVES = 9;  // 1 + 100 + 1,000 + 9,000 layout nodes
constexpr float HEIGHT = 800.0f;
const kiv_layout::Size<kiv_layout::AvailableSpace> WINDOW{kiv_layout::AvailableSpace::definite(1200),
                                                          kiv_layout::AvailableSpace::definite(HEIGHT)};

kiv_layout::Style column_style() {
    kiv_layout::Style s = style::unstyled_layout();
    s.flex_grow = 1;
    s.flex_shrink = 1;
    s.padding = {Length::points(4), Length::points(4), Length::points(4), Length::points(4)};
    return s;
}
kiv_layout::Style row_style() {
    kiv_layout::Style s = style::unstyled_layout();
    s.flex_direction = kiv_layout::FlexDirection::Row;
    s.gap.width = Length::points(8);
    s.align_items = kiv_layout::ItemAlignment::FlexStart;
    return s;
}
kiv_layout::Style leaf_style() {
    kiv_layout::Style s = style::unstyled_layout();
    s.margin.bottom = Length::points(2);
    return s;
}
std::string leaf_text(int n) { return "item " + std::to_string(n) + " of the list"; }

// A peer layout engine's time for the same case, measured earlier on this machine with the same tree
// and kept here as a constant (the peer itself is not built or run), shown beside ours.
void peer_recorded(benchmark::State& state, double milliseconds) {
    state.counters["peer_recorded_ms"] = milliseconds;
    state.SetLabel("peer: Yoga, recorded on this machine");
}

// The fastest repetition: on a shared machine the least disturbed one.
double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

void must(core::Core& core, ops::Op op) {
    if (!core.apply(std::move(op))) std::abort();
}

std::shared_ptr<const style::Style> wrap(const kiv_layout::Style& layout) {
    auto s = std::make_shared<style::Style>();
    s->layout = layout;
    return s;
}

struct CoreTree {
    std::unique_ptr<core::Core> core;
    uint32_t changing_raw = 0;
};

CoreTree build_core(float width) {
    CoreTree t;
    t.core = std::make_unique<core::Core>(std::make_shared<testing::FixedTextEngine>(), width, HEIGHT);
    core::Core& c = *t.core;
    auto row = wrap(row_style()), column = wrap(column_style()), leaf = wrap(leaf_style());
    uint32_t id = 2;
    int n = 0;
    for (int r = 0; r < ROWS; ++r) {
        uint32_t row_id = id++;
        must(c, ops::op::Create{row_id, ops::Tag::View});
        must(c, ops::op::SetStyle{row_id, nullptr, row});
        for (int col = 0; col < COLUMNS; ++col) {
            uint32_t column_id = id++;
            must(c, ops::op::Create{column_id, ops::Tag::View});
            must(c, ops::op::SetStyle{column_id, nullptr, column});
            for (int l = 0; l < LEAVES; ++l) {
                uint32_t text = id++, raw = id++;
                must(c, ops::op::Create{text, ops::Tag::Text});
                must(c, ops::op::SetStyle{text, nullptr, leaf});
                must(c, ops::op::CreateText{raw, leaf_text(n++)});
                must(c, ops::op::Insert{text, raw, std::nullopt});
                must(c, ops::op::Insert{column_id, text, std::nullopt});
                if (r == ROWS / 2 && col == COLUMNS / 2 && l == LEAVES / 2) t.changing_raw = raw;
            }
            must(c, ops::op::Insert{row_id, column_id, std::nullopt});
        }
        must(c, ops::op::Insert{ops::ROOT_NODE, row_id, std::nullopt});
    }
    c.commit();
    return t;
}

// --- through the core ---

// Every layout node as never laid out, and every text as prepared but never measured: the state
// the baseline's first layout starts from.
void forget_layout(core::Core& c) {
    size_t seen = 0;
    for (uint32_t i = 0; seen < c.layout.size(); ++i) {
        if (!c.layout.contains(i)) continue;
        ++seen;
        c.layout.clear_cache(i);
        core::LeafContext* context = c.layout.context(i);
        auto* tc = context ? std::get_if<core::TextContext>(context) : nullptr;
        if (!tc) continue;
        std::unique_ptr<text::Prepared> prepared = std::move(tc->prepared);
        tc->reset_measurements();
        tc->prepared = prepared ? std::move(prepared) : c.text_engine->prepare_aligned(tc->text, tc->alignments);
    }
    c.measure_cache.clear();
    c.layout_dirty = true;
}

void BM_CoreFirstLayout(benchmark::State& state) {
    CoreTree t = build_core(1200);
    core::Core& c = *t.core;
    for (auto _ : state) {
        state.PauseTiming();
        forget_layout(c);
        c.mount.clear();
        state.ResumeTiming();
        c.layout_round();
    }
    state.counters["layout_nodes"] = double(c.layout.size());
    // What a layout node takes: the record itself, and what its cache holds out of line once laid out.
    size_t cache_heap = 0, seen = 0;
    for (uint32_t i = 0; seen < c.layout.size(); ++i) {
        if (!c.layout.contains(i)) continue;
        ++seen;
        cache_heap += c.layout.get(i).cache.heap_bytes();
    }
    state.counters["node_bytes"] = double(sizeof(core::LayoutNode));
    state.counters["style_bytes"] = double(sizeof(kiv_layout::Style));
    state.counters["cache_heap_per_node"] = double(cache_heap) / double(seen);
}

// The same without frame emission: the layout pass alone, through the core's tree and text measurement.
void BM_CoreLayoutOnlyFirstLayout(benchmark::State& state) {
    CoreTree t = build_core(1200);
    core::Core& c = *t.core;
    uint32_t root = *c.node(c.root).layout_node;
    for (auto _ : state) {
        state.PauseTiming();
        forget_layout(c);
        state.ResumeTiming();
        (void)c.layout.compute(root, WINDOW, c.layout_records.leaves);
    }
    peer_recorded(state, 8.63);
}

void BM_CoreAfterRootWidthChange(benchmark::State& state) {
    CoreTree t = build_core(1200);
    core::Core& c = *t.core;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        c.set_viewport(wide ? 1000.0f : 1200.0f, HEIGHT);
        c.layout_round();
        state.PauseTiming();
        c.mount.clear();
        state.ResumeTiming();
    }
}

// The same without frame emission: the layout pass alone, through the core's tree and text measurement.
void BM_CoreLayoutOnlyAfterRootWidthChange(benchmark::State& state) {
    CoreTree t = build_core(1200);
    core::Core& c = *t.core;
    uint32_t root = *c.node(c.root).layout_node;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        float w = wide ? 1000.0f : 1200.0f;
        c.layout.set_style(root, core::root_style(w, HEIGHT));
        (void)c.layout.compute(
            root, {kiv_layout::AvailableSpace::definite(w), kiv_layout::AvailableSpace::definite(HEIGHT)},
            c.layout_records.leaves);
    }
    peer_recorded(state, 6.02);
}

// A width no cache has seen at each pass (a window dragged wider point by point): 200 widths taken
// in turn, more than any node keeps answers for, so every pass measures afresh what the width moves.
void BM_CoreLayoutOnlyNewWidthEachTime(benchmark::State& state) {
    CoreTree t = build_core(1200);
    core::Core& c = *t.core;
    uint32_t root = *c.node(c.root).layout_node;
    float w = 1000.0f;
    for (auto _ : state) {
        w = w >= 1199.0f ? 1000.0f : w + 1.0f;
        c.layout.set_style(root, core::root_style(w, HEIGHT));
        (void)c.layout.compute(
            root, {kiv_layout::AvailableSpace::definite(w), kiv_layout::AvailableSpace::definite(HEIGHT)},
            c.layout_records.leaves);
    }
    peer_recorded(state, 11.13);
}

void BM_CoreAfterOneTextChange(benchmark::State& state) {
    CoreTree t = build_core(1200);
    core::Core& c = *t.core;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        must(c, ops::op::SetText{t.changing_raw, flip ? "another item, a little longer" : leaf_text(0)});
        c.flush();
        c.layout_round();
        state.PauseTiming();
        c.mount.clear();
        state.ResumeTiming();
    }
}

// The same without the op, the flush and frame emission: the boundaries and the root laid out
// again through the core's tree and text measurement.
void BM_CoreLayoutOnlyAfterOneTextChange(benchmark::State& state) {
    CoreTree t = build_core(1200);
    core::Core& c = *t.core;
    uint32_t root = *c.node(c.root).layout_node;
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        flip = !flip;
        must(c, ops::op::SetText{t.changing_raw, flip ? "another item, a little longer" : leaf_text(0)});
        c.flush();
        c.mount.clear();
        state.ResumeTiming();
        (void)c.layout.relayout_boundaries(c.layout_records.leaves);
        (void)c.layout.compute(root, WINDOW, c.layout_records.leaves);
    }
    peer_recorded(state, 0.216);
}

// A long list of rows of a few styles taking turns, each row a text, in a scroll view: one row is
// given another style that places its text otherwise (at the end of the row rather than its
// start), its size the same, and the list is laid out again.
constexpr int LIST_ROWS = 5000, LIST_STYLES = 3;

struct VariedList {
    std::unique_ptr<core::Core> core;
    uint32_t restyled = 0;
    std::shared_ptr<const style::Style> before, after;
};

VariedList build_varied_list() {
    VariedList t;
    t.core = std::make_unique<core::Core>(std::make_shared<testing::FixedTextEngine>(), 1200, HEIGHT);
    core::Core& c = *t.core;
    std::shared_ptr<const style::Style> rows[LIST_STYLES];
    for (int k = 0; k < LIST_STYLES; ++k) {
        kiv_layout::Style s = row_style();
        const float pad = 2.0f + 2.0f * static_cast<float>(k);
        s.padding = {Length::points(pad), Length::points(pad), Length::points(pad), Length::points(pad)};
        rows[k] = wrap(s);
        if (k == 0) {
            s.justify_content = kiv_layout::ContentAlignment::FlexEnd;
            t.after = wrap(s);
        }
    }
    t.before = rows[0];
    auto fills = std::make_shared<style::Style>();
    fills->layout.size = {Length::percent(1.0f), Length::percent(1.0f)};
    auto leaf = wrap(leaf_style());
    must(c, ops::op::Create{2, ops::Tag::Scroll});
    must(c, ops::op::SetStyle{2, nullptr, fills});
    must(c, ops::op::Insert{ops::ROOT_NODE, 2, std::nullopt});
    uint32_t id = 3;
    for (int r = 0; r < LIST_ROWS; ++r) {
        const uint32_t row = id++, text = id++, raw = id++;
        must(c, ops::op::Create{row, ops::Tag::View});
        must(c, ops::op::SetStyle{row, nullptr, rows[r % LIST_STYLES]});
        must(c, ops::op::Create{text, ops::Tag::Text});
        must(c, ops::op::SetStyle{text, nullptr, leaf});
        must(c, ops::op::CreateText{raw, leaf_text(r)});
        must(c, ops::op::Insert{text, raw, std::nullopt});
        must(c, ops::op::Insert{row, text, std::nullopt});
        must(c, ops::op::Insert{2, row, std::nullopt});
        if (r == LIST_ROWS / 2 - LIST_ROWS / 2 % LIST_STYLES) t.restyled = row;
    }
    c.commit();
    return t;
}

void BM_CoreLayoutOnlyAfterOneRowRestyled(benchmark::State& state) {
    VariedList t = build_varied_list();
    core::Core& c = *t.core;
    uint32_t root = *c.node(c.root).layout_node;
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        flip = !flip;
        must(c, ops::op::SetStyle{t.restyled, nullptr, flip ? t.after : t.before});
        c.flush();
        c.mount.clear();
        state.ResumeTiming();
        (void)c.layout.relayout_boundaries(c.layout_records.leaves);
        (void)c.layout.compute(root, WINDOW, c.layout_records.leaves);
    }
}

// --- the layout engine alone ---

struct EngineTree {
    kiv_layout::NodeTree tree;
    kiv_layout::NodeId root = 0;
    kiv_layout::NodeId changing_leaf = 0;
    std::shared_ptr<testing::FixedTextEngine> engine = std::make_shared<testing::FixedTextEngine>();
    std::vector<std::shared_ptr<text::Prepared>> prepared;
};

// The same text measurement the core asks of the text engine, rounded up to whole points.
kiv_layout::NodeTree::MeasureFunction measure(EngineTree& t, std::shared_ptr<text::Prepared> prepared) {
    return [engine = t.engine.get(), prepared](kiv_layout::Size<std::optional<float>> known,
                                               kiv_layout::Size<kiv_layout::AvailableSpace> room) {
        geometry::Size<float> size;
        if (known.width)
            size = engine->measure(*prepared, true, *known.width);
        else if (room.width.kind == kiv_layout::AvailableKind::MaxContent)
            size = engine->measure(*prepared, false, 0.0f);
        else if (room.width.kind == kiv_layout::AvailableKind::MinContent)
            size = engine->measure(*prepared, true, 0.0f);
        else
            size = engine->measure(*prepared, true, room.width.value);
        return kiv_layout::Size<float>{known.width.value_or(std::ceil(size.width)),
                                       known.height.value_or(std::ceil(size.height))};
    };
}

std::unique_ptr<EngineTree> build_engine() {
    auto t = std::make_unique<EngineTree>();
    std::vector<kiv_layout::NodeId> rows;
    int n = 0;
    for (int r = 0; r < ROWS; ++r) {
        std::vector<kiv_layout::NodeId> columns;
        for (int col = 0; col < COLUMNS; ++col) {
            std::vector<kiv_layout::NodeId> leaves;
            for (int l = 0; l < LEAVES; ++l) {
                auto text = std::make_shared<text::AttributedText>();
                text->push(leaf_text(n++), text::ResolvedTextStyle{});
                std::shared_ptr<text::Prepared> prepared =
                    t->engine->prepare_aligned(text, text::AttachmentAlignments{});
                auto leaf = t->tree.add(leaf_style(), {}, measure(*t, prepared));
                leaves.push_back(leaf);
                if (r == ROWS / 2 && col == COLUMNS / 2 && l == LEAVES / 2) t->changing_leaf = leaf;
            }
            columns.push_back(t->tree.add(column_style(), leaves));
        }
        rows.push_back(t->tree.add(row_style(), columns));
    }
    t->root = t->tree.add(core::root_style(1200, HEIGHT), rows);
    return t;
}

void BM_EngineFirstLayout(benchmark::State& state) {
    auto t = build_engine();
    for (auto _ : state) {
        state.PauseTiming();
        for (kiv_layout::NodeId i = 0; i < t->tree.size(); ++i) t->tree.cache_clear(i);
        state.ResumeTiming();
        (void)t->tree.compute_layout(t->root, WINDOW);
    }
    state.counters["layout_nodes"] = double(t->tree.size());
}

void BM_EngineAfterRootWidthChange(benchmark::State& state) {
    auto t = build_engine();
    (void)t->tree.compute_layout(t->root, WINDOW);
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        float w = wide ? 1000.0f : 1200.0f;
        t->tree.set_style(t->root, core::root_style(w, HEIGHT));
        (void)t->tree.compute_layout(
            t->root, {kiv_layout::AvailableSpace::definite(w), kiv_layout::AvailableSpace::definite(HEIGHT)});
    }
}

void BM_EngineAfterOneTextChange(benchmark::State& state) {
    auto t = build_engine();
    (void)t->tree.compute_layout(t->root, WINDOW);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        auto text = std::make_shared<text::AttributedText>();
        text->push(flip ? "another item, a little longer" : leaf_text(0), text::ResolvedTextStyle{});
        std::shared_ptr<text::Prepared> prepared = t->engine->prepare_aligned(text, text::AttachmentAlignments{});
        t->tree.set_measure(t->changing_leaf, measure(*t, prepared));
        t->tree.mark_dirty(t->changing_leaf);
        (void)t->tree.compute_layout(t->root, WINDOW);
    }
}

// Each case beside its baseline, so that the two run close together on a busy machine (with
// --benchmark_enable_random_interleaving=true their repetitions mix too). The comparison of the
// goal is each layout-only case against the engine's; the full rounds show the commit around it.
BENCHMARK(BM_EngineFirstLayout)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_CoreLayoutOnlyFirstLayout)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_CoreFirstLayout)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_EngineAfterRootWidthChange)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_CoreLayoutOnlyAfterRootWidthChange)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_CoreAfterRootWidthChange)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_CoreLayoutOnlyNewWidthEachTime)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_EngineAfterOneTextChange)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_CoreLayoutOnlyAfterOneTextChange)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_CoreAfterOneTextChange)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_CoreLayoutOnlyAfterOneRowRestyled)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

}  // namespace
