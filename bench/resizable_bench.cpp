// A resizable panel group dragged at a handle through the engine, in microseconds per move: each
// move is a touch report to the engine core, the band's responder and the size model, the panels'
// restyle, the commit with its layout, and the layout reports handed back to the panels and the
// group until nothing changes. Groups of 10 and of 100 panels, 100 moves back and forth each run;
// the goal is a move under 2 ms at 100 panels, and at most 12 times the cost of one at 10.

#include "bench/library_core.h"
#include "kiv-base/resizable/panel.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using namespace kiv_base::resizable::panel;
using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::geometry::Points;

constexpr float PANEL = 200.0f;

std::function<ElNode()>& bench_view() {
    static std::function<ElNode()> view;
    return view;
}

struct BenchRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_bench::ResizableRoot";
    static ElNode view(Props&, uint32_t) { return bench_view()(); }
};

ElNode group_of(int panels) {
    ResizablePanelGroupElement group;
    group.props().handle_accessibility_label = Prop<std::optional<SharedString>>(SharedString("Resize"));
    for (int i = 0; i < panels; ++i) {
        ResizablePanelElement panel = resizable_panel();
        panel.props().min_size = Prop<Points>(Points(20));
        group = std::move(group).child(
            std::move(panel).child(kiv_core::element::builder::Text(SharedString("panel")).into_element()).into_element());
    }
    kiv_core::element::builder::View frame;
    frame.w(PANEL * float(panels));
    frame.h(400.0f);
    return std::move(frame).child(std::move(group).into_element()).into_element();
}

struct Stage {
    std::unique_ptr<kiv_core::testing::CoreHarness> h;
    std::vector<uint32_t> handles;

    explicit Stage(int panels) {
        const float width = PANEL * float(panels);
        h = std::make_unique<kiv_core::testing::CoreHarness>(width, 400.0f);
        kiv_bench::ready_library_core(*h, width, 400);
        bench_view() = [panels] { return group_of(panels); };
        h->core.mount_root(kiv_core::element::component::Root::of<BenchRoot>(
            [] { return kiv_core::element::component::NoProps{}; }));
        settle();
        for (const auto& batch : h->sink.batches())
            for (const auto& item : batch.items)
                if (const auto* v = std::get_if<kiv_core::mount::item::ViewProps>(&item))
                    if (v->props->accessibility.label && v->props->accessibility.label->view() == "Resize")
                        handles.push_back(v->id);
        if (handles.size() != size_t(panels - 1)) {
            std::fprintf(stderr, "%zu handles for %d panels\n", handles.size(), panels);
            std::abort();
        }
    }
    ~Stage() { bench_view() = nullptr; }

    // Commits and hands the layout reports back until nothing changes.
    void settle() {
        auto& core = h->core;
        for (int round = 0; round < 20; ++round) {
            core.render_components();
            const bool mounted = !h->commit().empty();
            const bool told = kiv_bench::report_layouts(core);
            if (!told && !mounted) return;
        }
    }

    void touch(kiv_core::ops::TouchPhase phase, uint32_t band, float x, double ms) {
        kiv_core::ops::TouchPoint point;
        if (phase == kiv_core::ops::TouchPhase::Start) point.path = {band};
        point.pageX = x;
        point.pageY = 100;
        point.locationX = 4;
        point.locationY = 100;
        point.identifier = 1;
        point.target = band;
        point.changed = true;
        kiv_core::ops::TouchEvent event;
        event.touches = {point};
        event.timestamp = ms;
        event.phase = phase;
        {
            // The engine's driver hands touches to the core inside the component runtime.
            auto entered = h->core.comps().runtime.enter();
            h->core.touches(event);
        }
        settle();
    }
};

// The 100 moves of one run, each the total translation since the press; kept out of line, so that
// an instruction count of this function alone is the cost of 100 moves.
[[gnu::noinline]] void drag_back_and_forth(Stage& stage, uint32_t band, float x, double& ms) {
    for (int i = 0; i < 100; ++i) {
        const float offset = float((i % 20) - 10) * 7.0f;
        stage.touch(kiv_core::ops::TouchPhase::Move, band, x + offset, ms += 16);
    }
}

void BM_DragPanels(benchmark::State& state) {
    const int panels = int(state.range(0));
    Stage stage(panels);
    const uint32_t band = stage.handles[stage.handles.size() / 2];
    const float x = PANEL * float(panels / 2);
    double ms = 0;
    int64_t moves = 0;
    double spent_us = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stage.touch(kiv_core::ops::TouchPhase::Start, band, x, ms += 16);
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        drag_back_and_forth(stage, band, x, ms);
        spent_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
        moves += 100;
        state.PauseTiming();
        stage.touch(kiv_core::ops::TouchPhase::End, band, x, ms += 16);
        state.ResumeTiming();
    }
    state.counters["us_per_move"] = spent_us / double(moves);
    state.counters["panels"] = panels;
}
BENCHMARK(BM_DragPanels)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
