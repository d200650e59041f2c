// The dock area's layout model at its hostile sizes: a 10,000-panel layout (100 groups of 100 over
// the center and three docks) read from JSON text and normalized (goal: under 20 ms) and written
// back (goal: under 10 ms); the edits a tab press, a drop and a close make on a clone of it (goal:
// each well within a frame, under 8 ms); and a document past the budget of nodes and panels refused
// (goal: under 50 ms).
#include <benchmark/benchmark.h>

#include "kiv-base/dock/area.h"
#include "kiv-base/dock/value.h"
#include "kiv-core/element/json.h"

#include <fmt/format.h>

#include <string>

using kiv_base::dock::Area;
using kiv_core::element::Json;

namespace {

// `groups` groups of `per_group` panels in a vertical split of horizontal rows of five.
Json dock_bench_region(size_t groups, size_t per_group, size_t& next_panel) {
    Json rows = Json::array();
    for (size_t g = 0; g < groups; g += 5) {
        Json row = Json::array();
        for (size_t k = g; k < g + 5 && k < groups; ++k) {
            Json panels = Json::array();
            for (size_t p = 0; p < per_group; ++p) panels.push_back(fmt::format("panel-{}", next_panel++));
            row.push_back({{"type", "tabs"}, {"panels", panels}, {"activeIndex", per_group / 2}});
        }
        rows.push_back({{"type", "split"}, {"axis", "horizontal"}, {"children", row}});
    }
    return {{"type", "split"}, {"axis", "vertical"}, {"children", rows}};
}

std::string dock_bench_text() {
    size_t next = 0;
    Json doc = {{"center", dock_bench_region(40, 100, next)}};
    for (const char* side : {"left", "right", "bottom"})
        doc[side] = {{"layout", dock_bench_region(20, 100, next)}, {"size", 240}};
    return doc.dump();
}

Area dock_bench_area() { return Area::from_layout(kiv_base::dock::value::layout_from_json_text(dock_bench_text()).value()); }

void DockLayoutRead10k(benchmark::State& state) {
    const std::string text = dock_bench_text();
    for (auto _ : state) {
        auto layout = kiv_base::dock::value::layout_from_json_text(text);
        benchmark::DoNotOptimize(Area::from_layout(*layout).docks.size());
    }
    state.SetLabel("goal: under 20 ms");
}

void DockLayoutWrite10k(benchmark::State& state) {
    const Area area = dock_bench_area();
    for (auto _ : state) benchmark::DoNotOptimize(kiv_base::dock::value::layout_to_json(area.to_layout()).size());
    state.SetLabel("goal: under 10 ms");
}

void DockLayoutTabPress10k(benchmark::State& state) {
    const Area area = dock_bench_area();
    for (auto _ : state) {
        Area next = area;
        benchmark::DoNotOptimize(next.select_panel("panel-9999") && !(next == area));
    }
    state.SetLabel("goal: under 8 ms (clone, edit, compare)");
}

void DockLayoutDrop10k(benchmark::State& state) {
    const Area area = dock_bench_area();
    const auto target = *area.center.find_panel_node("panel-0");
    for (auto _ : state) {
        Area next = area;
        bool moved = next.move_panel("panel-9999", {kiv_base::dock::layout::Insert::Split{
                                                       target, kiv_base::dock::layout::Placement::Left, std::nullopt}});
        benchmark::DoNotOptimize(moved && !(next == area) && !area.removed_in(next).empty());
    }
    state.SetLabel("goal: under 8 ms (clone, edit, compare, removed panels)");
}

void DockLayoutClose10k(benchmark::State& state) {
    const Area area = dock_bench_area();
    for (auto _ : state) {
        Area next = area;
        benchmark::DoNotOptimize(next.remove_panel("panel-5000") && area.removed_in(next).size() == 1);
    }
    state.SetLabel("goal: under 8 ms (clone, edit, removed panels)");
}

// A document past the budget of nodes, panels and sizes: 50,001 groups of one panel each, refused
// once the budget is spent (a script's shared objects stop at the same count).
void DockLayoutOverBudgetRefused(benchmark::State& state) {
    std::string children;
    for (size_t i = 0; i <= 50000; ++i) children += fmt::format("{}{{\"type\":\"tabs\",\"panels\":[\"g{}\"]}}", i ? "," : "", i);
    const std::string text = R"({"center":{"type":"split","axis":"vertical","children":[)" + children + "]}}";
    for (auto _ : state) benchmark::DoNotOptimize(kiv_base::dock::value::layout_from_json_text(text).has_value());
    state.SetLabel("goal: under 50 ms");
}

BENCHMARK(DockLayoutRead10k)->Unit(benchmark::kMillisecond);
BENCHMARK(DockLayoutWrite10k)->Unit(benchmark::kMillisecond);
BENCHMARK(DockLayoutTabPress10k)->Unit(benchmark::kMillisecond);
BENCHMARK(DockLayoutDrop10k)->Unit(benchmark::kMillisecond);
BENCHMARK(DockLayoutClose10k)->Unit(benchmark::kMillisecond);
BENCHMARK(DockLayoutOverBudgetRefused)->Unit(benchmark::kMillisecond);

}  // namespace
