// A list of rows, each with a closed popover and a tooltip, driven through the engine core: one
// round opens one popover by a press on its trigger and closes it by another, then rests the
// pointer on one tooltip's anchor until the tooltip shows and moves it off again. Each step is the
// event to the core, the hint's wait on the core's clock where there is one, the notices handed
// back to the components, and the commits until nothing changes. Lists of 10 and 1,000 rows; closed
// popups cost only their trigger and a few cells, so the goal is a round at 1,000 rows within 20 %
// of one at 10.

#include "bench/library_core.h"
#include "kiv-base/popover/popover.h"
#include "kiv-base/tooltip/tooltip.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace builder = kiv_core::element::builder;
using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::component::ComponentElement;
using kiv_core::geometry::Points;
using kiv_core::ops::EventKind;

std::function<ElNode()>& bench_view() {
    static std::function<ElNode()> view;
    return view;
}

struct BenchRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_bench::OverlaysRoot";
    static ElNode view(Props&, uint32_t) { return bench_view()(); }
};

// Row i: a popover whose trigger is "p<i>", with a box inside its panel, and a box "t<i>" holding a
// tooltip with a line of text.
ElNode row(int i) {
    using namespace kiv_base;
    popover::PopoverProps props = popover::PopoverProps::initial();
    props.popup_class = popover::Prop<std::optional<SharedString>>(SharedString("w-24 h-12 p-2 bg-[#dbeafe]"));
    ElNode pop = ComponentElement<popover::Popover>(std::move(props)).into_element();
    ElNode trigger;
    trigger.kind = builder::kind::Named{"trigger"};
    trigger.children.push_back(
        builder::View().test_id(SharedString("p" + std::to_string(i))).app_class(SharedString("w-16 h-6")).into_element());
    pop.children.push_back(std::move(trigger));
    pop.children.push_back(builder::View().app_class(SharedString("w-8 h-6 bg-[#1d4ed8]")).into_element());

    ElNode tip = ComponentElement<tooltip::Tooltip>(tooltip::TooltipProps::initial()).into_element();
    tip.children.push_back(builder::Text(SharedString("Row " + std::to_string(i))).into_element());
    ElNode anchor =
        builder::View().test_id(SharedString("t" + std::to_string(i))).app_class(SharedString("w-16 h-6")).into_element();
    return builder::View()
        .app_class(SharedString("flex-row gap-2 h-8"))
        .child(std::move(pop))
        .child(builder::hint_tooltip(std::move(anchor), std::move(tip)))
        .into_element();
}

struct Stage {
    std::unique_ptr<kiv_core::testing::CoreHarness> h;
    uint32_t trigger = 0;
    uint32_t anchor = 0;

    explicit Stage(int rows) {
        h = std::make_unique<kiv_core::testing::CoreHarness>(800.0f, 600.0f);
        kiv_bench::ready_library_core(*h, 800, 600);
        // A Linux system on a Linux host: a pointer that hovers, as the engine tells the core.
        h->core.settling.overlays.pointing = {uint8_t(kiv_core::platform::OsKind::Linux), 4};
        bench_view() = [rows] {
            ElNode list = builder::View().app_class(SharedString("flex-col")).into_element();
            for (int i = 0; i < rows; ++i) list.children.push_back(row(i));
            return list;
        };
        h->core.mount_root(kiv_core::element::component::Root::of<BenchRoot>(
            [] { return kiv_core::element::component::NoProps{}; }));
        settle();
        // The middle row's trigger and anchor.
        const std::string p = "p" + std::to_string(rows / 2), t = "t" + std::to_string(rows / 2);
        for (const auto& batch : h->sink.batches())
            for (const auto& item : batch.items)
                if (const auto* v = std::get_if<kiv_core::mount::item::ViewProps>(&item); v && v->props->test_id) {
                    if (v->props->test_id->view() == p) trigger = v->id;
                    if (v->props->test_id->view() == t) anchor = v->id;
                }
        if (!trigger || !anchor) {
            std::fprintf(stderr, "no trigger or anchor among %d rows\n", rows);
            std::abort();
        }
    }
    ~Stage() { bench_view() = nullptr; }

    // Runs what is due, hands the core's events back to the components (as the engine's commit
    // does) and commits, until nothing changes.
    void settle() {
        auto& core = h->core;
        for (int round = 0; round < 20; ++round) {
            core.run_component_tasks();
            core.render_components();
            const bool mounted = !h->commit().empty();
            std::vector<kiv_core::core::JsEvent> events;
            core.take_events(events);
            bool told = false;
            for (auto& event : events) {
                if (const auto* fields = std::get_if<kiv_core::ops::PayloadFields>(&event.payload)) {
                    core.component_event(event.node, event.kind, kiv_core::ops::EventPayload::fields(*fields));
                    told = true;
                    continue;
                }
                const auto* frame = std::get_if<std::array<float, 4>>(&event.payload);
                if (!frame || event.kind != EventKind::Layout) continue;
                kiv_core::ops::PageBounds bounds{{Points((*frame)[0]), Points((*frame)[1])},
                                                 {Points((*frame)[2]), Points((*frame)[3])}};
                core.component_event(event.node, event.kind,
                                     kiv_core::ops::EventPayload(kiv_core::ops::payload::Bounds{bounds}));
                told = true;
            }
            told = core.run_layout_seeds() || told;
            if (!told && !mounted) return;
        }
    }

    void event(uint32_t node, EventKind kind) {
        h->core.component_event(node, kind, {});
        settle();
    }
    void wait_ms(uint64_t ms) {
        h->clock.advance_by(kiv_core::time::Duration::from_millis(ms));
        settle();
    }
    // The open overlays: panels and shown tooltips (among the overlays the core lists as anchored).
    size_t shown() const {
        size_t n = 0;
        for (const auto k : h->core.settling.overlays.anchored)
            if (h->core.contains(k) && h->core.node(k).root_state() &&
                h->core.node(k).root_state()->anchor_active)
                ++n;
        return n;
    }

    void round() {
        event(trigger, EventKind::Press);
        if (shown() != 1) fail("the popover did not open");
        event(trigger, EventKind::Press);
        event(anchor, EventKind::MouseEnter);
        wait_ms(500);
        if (shown() != 1) fail("the tooltip did not show");
        event(anchor, EventKind::MouseLeave);
        if (shown() != 0) fail("something stayed open");
    }
    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
};

void BM_PopoverAndTooltipRound(benchmark::State& state) {
    const int rows = int(state.range(0));
    Stage stage(rows);
    stage.round();
    int64_t rounds = 0;
    double spent_us = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        stage.round();
        spent_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
        ++rounds;
    }
    state.counters["us_per_round"] = spent_us / double(rounds);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_PopoverAndTooltipRound)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
