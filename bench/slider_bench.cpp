// A mounted slider dragged by its thumb through 1,000 moves, each a touch report to the engine
// core, the thumb's responder and the slider's controller, a change of its value with the
// "change" event, the restyle of its range and thumb and the commit with layout; and a time
// field's hidden input typed one digit at a time, each a text change through the segment editor,
// the "change" event, the segments' update and the commit. Microseconds per move and per digit;
// the goals are a move under 500 and a digit under 200.

#include "bench/library_core.h"
#include "kiv-base/slider/slider.h"
#include "kiv-base/time_field/time_field.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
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
#include <string>
#include <string_view>

namespace {

using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::prop::Prop;
using kiv_core::geometry::Points;

std::function<ElNode()>& value_bench_view() {
    static std::function<ElNode()> view;
    return view;
}

struct ValueBenchRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_bench::ValueInputsRoot";
    static ElNode view(Props&, uint32_t) { return value_bench_view()(); }
};

struct ValueStage {
    std::unique_ptr<kiv_core::testing::CoreHarness> h;

    explicit ValueStage(std::function<ElNode()> view) {
        h = std::make_unique<kiv_core::testing::CoreHarness>(400.0f, 200.0f);
        kiv_bench::ready_library_core(*h, 400, 200);
        value_bench_view() = std::move(view);
        h->core.mount_root(kiv_core::element::component::Root::of<ValueBenchRoot>(
            [] { return kiv_core::element::component::NoProps{}; }));
        settle();
    }
    ~ValueStage() { value_bench_view() = nullptr; }

    // The first view whose accessibility label is `label`.
    uint32_t labelled(std::string_view label) const {
        for (const auto& batch : h->sink.batches())
            for (const auto& item : batch.items)
                if (const auto* v = std::get_if<kiv_core::mount::item::ViewProps>(&item))
                    if (v->props->accessibility.label && v->props->accessibility.label->view() == label) return v->id;
        std::fprintf(stderr, "nothing labelled %.*s\n", int(label.size()), label.data());
        std::abort();
    }

    // Runs the executor's ready tasks, commits and hands the layout reports back until nothing
    // changes, as the driver's turn does.
    void settle() {
        auto& core = h->core;
        for (int round = 0; round < 20; ++round) {
            {
                auto entered = core.comps().runtime.enter();
                core.comps().executor->poll_ready();
            }
            core.render_components();
            const bool mounted = !h->commit().empty();
            const bool told = kiv_bench::report_layouts(core);
            if (!told && !mounted) return;
        }
    }

    void touch(kiv_core::ops::TouchPhase phase, uint32_t target, float x, double ms) {
        kiv_core::ops::TouchPoint point;
        if (phase == kiv_core::ops::TouchPhase::Start) point.path = {target};
        point.pageX = x;
        point.pageY = 20;
        point.locationX = 8;
        point.locationY = 8;
        point.identifier = 1;
        point.target = target;
        point.changed = true;
        kiv_core::ops::TouchEvent event;
        event.touches = {point};
        event.timestamp = ms;
        event.phase = phase;
        {
            auto entered = h->core.comps().runtime.enter();
            h->core.touches(event);
        }
        settle();
    }
};

ElNode bench_slider() {
    auto props = kiv_base::slider::SliderProps::initial();
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Level"));
    props.default_value = Prop<kiv_base::slider::SliderValue>(kiv_base::slider::SliderValue::single(0));
    props.track_class = Prop<std::optional<SharedString>>(SharedString("w-[200px] h-[20px] py-[8px]"));
    props.indicator_class = Prop<std::optional<SharedString>>(SharedString("flex-1 bg-[#cbd5e1]"));
    props.range_class = Prop<std::optional<SharedString>>(SharedString("bg-[#2563eb]"));
    props.thumb_class = Prop<std::optional<SharedString>>(SharedString("w-[16px] h-[16px] bg-[#ffffff]"));
    return kiv_core::element::component::ComponentElement<kiv_base::slider::Slider>(std::move(props)).into_element();
}

// 1,000 moves, each two points on from the last along a triangle wave: on a 200-point track of
// 0..100 by 1 every move changes the value.
[[gnu::noinline]] size_t drag_thousand(ValueStage& stage, uint32_t thumb, float x, double& ms) {
    const size_t before = stage.h->sink.batches().size();
    for (int i = 1; i <= 1000; ++i) {
        const int tri = i % 180 < 90 ? i % 180 : 180 - i % 180;
        stage.touch(kiv_core::ops::TouchPhase::Move, thumb, x + 2.0f * float(tri), ms += 16);
    }
    // The batches that moved the thumb: one for each move that changed the value.
    size_t moved = 0;
    const auto& batches = stage.h->sink.batches();
    for (size_t b = before; b < batches.size(); ++b)
        for (const auto& item : batches[b].items)
            if (const auto* f = std::get_if<kiv_core::mount::item::Frame>(&item); f && f->id == thumb) {
                ++moved;
                break;
            }
    return moved;
}

void BM_SliderDrag(benchmark::State& state) {
    ValueStage stage(bench_slider);
    const uint32_t thumb = stage.labelled("Level");
    double ms = 0;
    int64_t moves = 0;
    double spent_us = 0;
    size_t committed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stage.touch(kiv_core::ops::TouchPhase::Start, thumb, 8, ms += 16);
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        committed += drag_thousand(stage, thumb, 8, ms);
        spent_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
        moves += 1000;
        state.PauseTiming();
        // Back to where the gesture began, so that the next run starts from 0 again.
        stage.touch(kiv_core::ops::TouchPhase::Move, thumb, 8, ms += 16);
        stage.touch(kiv_core::ops::TouchPhase::End, thumb, 8, ms += 16);
        state.ResumeTiming();
    }
    // Every move must have moved the thumb on the screen, or the figure times nothing.
    if (committed < size_t(moves)) {
        std::fprintf(stderr, "%zu commits for %lld moves\n", committed, (long long)moves);
        std::abort();
    }
    state.counters["us_per_move"] = spent_us / double(moves);
    state.SetLabel("goal: under 500 us a move");
}
BENCHMARK(BM_SliderDrag)->Unit(benchmark::kMillisecond);

ElNode bench_time_field() {
    auto props = kiv_base::time_field::TimeFieldProps::initial();
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("At"));
    props.precision = Prop<kiv_base::time_field::TimePrecision>(
        kiv_base::time_field::TimePrecision::Second);
    return kiv_core::element::component::ComponentElement<kiv_base::time_field::TimeField>(std::move(props))
        .into_element();
}

void BM_TimeFieldDigit(benchmark::State& state) {
    ValueStage stage(bench_time_field);
    const uint32_t input = stage.labelled("At");
    stage.h->core.component_event(input, kiv_core::ops::EventKind::Focus, {});
    stage.settle();
    int64_t digits = 0;
    double spent_us = 0;
    std::string text = "00:00:00";
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            // The input shows the display text again after each digit's turn; a digit is typed at
            // its end, as the pinned caret makes it.
            const char d = char('1' + i % 9);
            const auto begin = std::chrono::steady_clock::now();
            stage.h->core.component_event(input, kiv_core::ops::EventKind::ChangeText,
                                          kiv_core::ops::EventPayload(kiv_core::ops::payload::Text{text + d}));
            stage.settle();
            spent_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
            ++digits;
        }
    }
    state.counters["us_per_digit"] = spent_us / double(digits);
    state.SetLabel("goal: under 200 us a digit");
}
BENCHMARK(BM_TimeFieldDigit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
