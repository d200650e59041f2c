// The dock area's layout model at its hostile sizes: a 10,000-panel layout (100 groups of 100 over
// the center and three docks) read from JSON text and normalized (goal: under 20 ms) and written
// back (goal: under 10 ms); the edits a tab press, a drop and a close make on a clone of it (goal:
// each well within a frame, under 8 ms); and a document past the budget of nodes and panels refused
// (goal: under 50 ms). The panels' options as the tabs of that layout ask for them: a 100,000-entry
// `panels` list indexed once, then every one of the 10,000 panels looked up (goal: within a frame). A tab drag over 200 panels in 40 groups across the center and the docks:
// one pointer move resolving its target over the measured zones (goal: under 1 ms) and the drop
// (the move on a clone of the layout and its layout JSON for the change event; goal: under 8 ms).
// 10,000-node layouts, one as deep as a layout may nest and one balanced, their clones edited at the
// deepest level: a tab press, a drop and a close, each with the comparison that tells whether it
// changed anything (goal: within a frame, under 8 ms; the clone copies only the edited path).
#include <benchmark/benchmark.h>

#include "kiv-base/dock/area.h"
#include "kiv-base/dock/dock_area/drag.h"
#include "kiv-base/dock/dock_area/options.h"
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

void DockPanelOptions10k(benchmark::State& state) {
    using kiv_base::dock::dock_area::DockPanelOptions;
    const Area area = dock_bench_area();
    const auto panels = area.panels();
    std::vector<DockPanelOptions> listed;
    listed.reserve(100000);
    for (size_t i = 0; i < 100000; ++i)
        listed.push_back(DockPanelOptions{kiv_base::dock::layout::PanelId(fmt::format("panel-{}", 99999 - i)), {}, {}, i % 3 == 0});
    for (auto _ : state) {
        const kiv_base::dock::dock_area::PanelOptionsIndex index(listed);
        size_t visible = 0;
        for (const auto& p : panels) visible += index.of(p.view()).is_visible();
        benchmark::DoNotOptimize(visible);
    }
    state.SetLabel("goal: within a frame (index once, 10,000 lookups)");
}

// Two 10,000-node layouts of one panel per group, "p<n>" in walk order: wide (shape 0), splits of
// alternating axes at depths 0 to 31, each holding 312 groups and then the next split: 10,016 nodes;
// balanced (shape 1), splits of three children eight levels deep: 9,841 nodes.
std::string dock_deep_node(size_t shape, size_t depth, size_t& next_panel) {
    const size_t last = shape == 0 ? 31 : 7;
    std::string children;
    const size_t groups = shape == 0 ? 312 : depth == last ? 3 : 0;
    for (size_t n = 0; n < groups; ++n)
        children += fmt::format(R"({}{{"type":"tabs","panels":["p{}"]}})", n ? "," : "", next_panel++);
    if (depth < last)
        for (size_t n = 0; n < (shape == 0 ? 1 : 3); ++n)
            children += (children.empty() ? "" : ",") + dock_deep_node(shape, depth + 1, next_panel);
    return fmt::format(R"({{"type":"split","axis":"{}","children":[{}]}})", depth % 2 ? "vertical" : "horizontal",
                       children);
}

// The edits land in the last group of the walk and its two neighbours, which lie deepest: every
// lookup of their panels reads the whole layout before it finds them.
void DockLayoutDeepEdit10k(benchmark::State& state) {
    const auto shape = static_cast<size_t>(state.range(0));
    size_t panels = 0;
    std::string text = R"({"center":)" + dock_deep_node(shape, 0, panels) + "}";
    const std::string last = fmt::format(R"("p{}")", panels - 1);
    text.replace(text.find(last), last.size(), last + R"(,"deep-tab")");
    const Area area = Area::from_layout(kiv_base::dock::value::layout_from_json_text(text).value());
    const auto target = *area.center.find_panel_node("deep-tab");
    const std::string moved = fmt::format("p{}", panels - 2), closed = fmt::format("p{}", panels - 3);
    const auto edit = state.range(1);
    for (auto _ : state) {
        Area next = area;
        bool changed = false;
        if (edit == 0)
            changed = next.select_panel("deep-tab");
        else if (edit == 1)
            changed = next.move_panel(moved, {kiv_base::dock::layout::Insert::Tab{target, std::nullopt, true}});
        else
            changed = next.remove_panel(closed);
        benchmark::DoNotOptimize(changed && !(next == area));
        if (!changed) state.SkipWithError("the edit changed nothing");
    }
    state.SetLabel(fmt::format("{} {}; goal: under 8 ms (clone, edit, compare)", shape == 0 ? "wide" : "balanced",
                               edit == 0   ? "tab press"
                               : edit == 1 ? "drop"
                                           : "close"));
}

// 200 panels in 40 groups of five: 20 in the center, 10 in the left dock, 5 in each other dock.
std::string dock_drag_text() {
    size_t next = 0;
    Json doc = {{"center", dock_bench_region(20, 5, next)}};
    doc["left"] = {{"layout", dock_bench_region(10, 5, next)}, {"size", 240}};
    for (const char* side : {"right", "bottom"}) doc[side] = {{"layout", dock_bench_region(5, 5, next)}, {"size", 240}};
    return doc.dump();
}

// The zones of those groups as a drag measures them: rows of 120 × 80 groups, a 20-point bar of
// five tabs over each body.
std::vector<kiv_base::dock::dock_area::Zone> dock_drag_zones(const Area& area) {
    using kiv_base::dock::dock_area::DragBounds;
    using kiv_core::geometry::Points;
    const auto box = [](float x, float y, float w, float h) {
        return DragBounds{{Points(x), Points(y)}, {Points(w), Points(h)}};
    };
    std::vector<kiv_base::dock::dock_area::Zone> zones;
    size_t i = 0;
    for (const auto& group : area.groups()) {
        const float x = float(i % 8) * 120, y = float(i / 8) * 100;
        kiv_base::dock::dock_area::Zone zone;
        zone.group = group.id;
        zone.bar = box(x, y, 120, 20);
        zone.body = box(x, y + 20, 120, 80);
        for (size_t t = 0; t < group.panels.size(); ++t) zone.tabs.emplace_back(group.panels[t], box(x + float(t) * 24, y, 24, 20));
        zones.push_back(std::move(zone));
        ++i;
    }
    return zones;
}

void DockDragMove200(benchmark::State& state) {
    const Area area = Area::from_layout(kiv_base::dock::value::layout_from_json_text(dock_drag_text()).value());
    const auto zones = dock_drag_zones(area);
    kiv_base::dock::dock_area::DropFacts facts;
    facts.panel_count = [&area](kiv_base::dock::layout::NodeId g) -> std::optional<size_t> {
        const auto found = area.group(g);
        if (!found) return std::nullopt;
        return found->panels.size();
    };
    const kiv_base::dock::dock_area::TabDrag drag{"panel-0", zones.front().group, 0, 0, std::nullopt};
    // The pointer over the last group's bar, then the last group's body edge: the far ends of the walk.
    const float bx = float((zones.size() - 1) % 8) * 120 + 50, by = float((zones.size() - 1) / 8) * 100;
    size_t n = 0;
    for (auto _ : state) {
        const bool bar = (n++ % 2) == 0;
        benchmark::DoNotOptimize(kiv_base::dock::dock_area::resolve_drop(zones, drag, bx, bar ? by + 10 : by + 30, facts));
    }
    state.SetLabel("goal: under 1 ms");
}

void DockDragDrop200(benchmark::State& state) {
    const Area area = Area::from_layout(kiv_base::dock::value::layout_from_json_text(dock_drag_text()).value());
    const auto target = area.groups().back().id;
    for (auto _ : state) {
        Area next = area;
        const bool moved = next.move_panel("panel-0", {kiv_base::dock::layout::Insert::Split{
                                                        target, kiv_base::dock::layout::Placement::Left, std::nullopt}});
        benchmark::DoNotOptimize(moved && !(next == area) &&
                                 !kiv_base::dock::value::layout_to_json(next.to_layout()).empty());
    }
    state.SetLabel("goal: under 8 ms (clone, move, compare, the change's layout JSON)");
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
BENCHMARK(DockLayoutDeepEdit10k)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(DockLayoutOverBudgetRefused)->Unit(benchmark::kMillisecond);
BENCHMARK(DockPanelOptions10k)->Unit(benchmark::kMillisecond);
BENCHMARK(DockDragMove200)->Unit(benchmark::kMicrosecond);
BENCHMARK(DockDragDrop200)->Unit(benchmark::kMicrosecond);

}  // namespace
