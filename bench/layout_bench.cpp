// Layout engine costs, in microseconds per layout: a 10,000-node tree of nested flex rows and columns
// with measured leaves laid out from scratch, again after the root width changes, again after one
// leaf is marked dirty (which the per-node caches must make far cheaper), and a 100×100 grid.
#include "kiv-layout/tree/node_tree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace kiv_layout;

// A leaf that measures like a short wrapping text: 60 points wide in one line, wrapping to the room.
Size<float> measure_text(Size<std::optional<float>> known, Size<AvailableSpace> available) {
    constexpr float line_width = 60.0f, line_height = 16.0f;
    float width = known.width                                         ? *known.width
                  : available.width.kind == AvailableKind::MinContent ? 20.0f
                  : available.width.is_definite() ? std::min(line_width, available.width.value)
                                                  : line_width;
    float lines = width > 0 ? std::ceil(line_width / std::max(width, 20.0f)) : 1.0f;
    return {width, known.height ? *known.height : lines * line_height};
}

struct FlexTree {
    NodeTree tree;
    NodeId root = 0;
    NodeId some_leaf = 0;
    Style root_style;
};

// 1 root column, 100 rows, 10 columns per row, 9 leaves per column: 10,101 nodes.
FlexTree build_flex_tree() {
    FlexTree t;
    std::vector<NodeId> rows;
    for (int r = 0; r < 100; ++r) {
        std::vector<NodeId> columns;
        for (int c = 0; c < 10; ++c) {
            std::vector<NodeId> leaves;
            for (int l = 0; l < 9; ++l) {
                Style leaf;
                leaf.margin.bottom = Length::points(2);
                leaf.flex_shrink = 0;
                leaves.push_back(t.tree.add(leaf, {}, measure_text));
            }
            Style column;
            column.flex_direction = FlexDirection::Column;
            column.flex_grow = 1;
            column.padding = {Length::points(4), Length::points(4), Length::points(4), Length::points(4)};
            columns.push_back(t.tree.add(column, leaves));
            if (r == 50 && c == 5) t.some_leaf = leaves[4];
        }
        Style row;
        row.gap.width = Length::points(8);
        row.align_items = ItemAlignment::FlexStart;
        rows.push_back(t.tree.add(row, columns));
    }
    t.root_style.flex_direction = FlexDirection::Column;
    t.root_style.size = {Length::points(1200), Length::automatic()};
    t.root = t.tree.add(t.root_style, rows);
    return t;
}

void clear_all(NodeTree& tree) {
    for (NodeId n = 0; n < tree.size(); ++n) tree.cache_clear(n);
}

const Size<AvailableSpace> WINDOW{AvailableSpace::definite(1200), AvailableSpace::max_content()};

void BM_FlexTreeFromScratch(benchmark::State& state) {
    FlexTree t = build_flex_tree();
    for (auto _ : state) {
        clear_all(t.tree);
        t.tree.compute_layout(t.root, WINDOW);
    }
    benchmark::DoNotOptimize(t.tree.layout(t.some_leaf));
    // The per-node records every pass reads (what the cache keeps out of line: core_layout_bench).
    state.counters["style_bytes"] = double(sizeof(Style));
    state.counters["cache_bytes"] = double(sizeof(Cache));
}
BENCHMARK(BM_FlexTreeFromScratch)->Unit(benchmark::kMicrosecond);

void BM_FlexTreeAfterRootWidthChange(benchmark::State& state) {
    FlexTree t = build_flex_tree();
    t.tree.compute_layout(t.root, WINDOW);
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        Style s = t.root_style;
        s.size.width = Length::points(wide ? 1000.0f : 1200.0f);
        t.tree.set_style(t.root, s);
        t.tree.compute_layout(t.root, WINDOW);
    }
    benchmark::DoNotOptimize(t.tree.layout(t.some_leaf));
}
BENCHMARK(BM_FlexTreeAfterRootWidthChange)->Unit(benchmark::kMicrosecond);

void BM_FlexTreeAfterOneLeafDirty(benchmark::State& state) {
    FlexTree t = build_flex_tree();
    t.tree.compute_layout(t.root, WINDOW);
    for (auto _ : state) {
        t.tree.mark_dirty(t.some_leaf);
        t.tree.compute_layout(t.root, WINDOW);
    }
    benchmark::DoNotOptimize(t.tree.layout(t.some_leaf));
}
BENCHMARK(BM_FlexTreeAfterOneLeafDirty)->Unit(benchmark::kMicrosecond);

void BM_Grid100x100(benchmark::State& state) {
    NodeTree tree;
    Style grid;
    grid.display = Display::Grid;
    grid.size = {Length::points(2000), Length::automatic()};
    grid.grid_template_columns_mut().tracks.push_back(
        GridTemplateComponent::repetition(GridRepeat{RepeatKind::Count, 100, {TrackSize::fr(1)}, {}}));
    grid.grid_auto_rows_mut() = {TrackSize::automatic()};
    std::vector<NodeId> cells;
    for (int i = 0; i < 10000; ++i) cells.push_back(tree.add(Style{}, {}, measure_text));
    NodeId root = tree.add(grid, cells);
    for (auto _ : state) {
        clear_all(tree);
        tree.compute_layout(root, WINDOW);
    }
    benchmark::DoNotOptimize(tree.layout(cells.back()));
}
BENCHMARK(BM_Grid100x100)->Unit(benchmark::kMicrosecond);

}  // namespace
