// The calendar mounted in an engine core with layout, as the driver runs it. Building: a calendar
// of one month and one of twelve months mounted, rendered, committed and laid out (goals: under
// 5 ms and under 40 ms). A month change: the application sets `value` to a day of the next month,
// and the grids follow in place (goal: under 1 ms). A day move: the bound "right" key moves the
// tab stop while a day cell holds focus; the counter `views` is the number of views whose props
// the move sent (the two cells whose tab stop changed).

#include "bench/library_core.h"
#include "kiv-base/calendar/calendar.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

using namespace kiv_base::calendar;
namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::component::ComponentElement;

// What the bench root builds: a calendar of `months` months whose `value` the bench owns.
struct CalendarBenchPlan {
    uint32_t months = 1;
    std::shared_ptr<std::optional<reactive::Signal<CalendarValue>>> value =
        std::make_shared<std::optional<reactive::Signal<CalendarValue>>>();
};

CalendarBenchPlan& plan() {
    static CalendarBenchPlan p;
    return p;
}

struct CalendarBenchRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_bench::CalendarRoot";
    static builder::ElNode view(Props&, uint32_t) {
        CalendarProps props = CalendarProps::initial();
        props.number_of_months = Prop<uint32_t>(plan().months);
        auto value = reactive::Signal<CalendarValue>::new_(CalendarValue::of(Date::single(*Day::of(2026, 10, 28))));
        *plan().value = value;
        props.value = Prop<CalendarValue>(reactive::reactive_of<CalendarValue>(value));
        props.item_class = ClassProp(SharedString("w-8 h-8 items-center justify-center"));
        return ComponentElement<Calendar>(std::move(props)).into_element();
    }
};

struct CalendarCore {
    kiv_core::testing::CoreHarness h{1800.0f, 800.0f};
    std::shared_ptr<const kiv_core::ops::KeyBindingList> keymap;
    std::optional<uint32_t> stop_cell;
    size_t views = 0;

    CalendarCore() { kiv_bench::ready_library_core(h, 1800, 800); }

    // Mounts the calendar and settles its first commits (layout reports delivered).
    void mount() {
        h.core.mount_root(kiv_core::element::component::Root::of<CalendarBenchRoot>(
            [] { return kiv_core::element::component::NoProps{}; }));
        commit();
    }

    void commit() {
        for (int pass = 0; pass < 6; ++pass)
            if (!commit_once()) return;
    }

    bool commit_once() {
        h.core.render_components();
        const size_t before = h.sink.batches().size();
        h.commit();
        const auto events = kiv_bench::hand_back_events(h.core);
        const auto& batches = h.sink.batches();
        for (size_t b = before; b < batches.size(); ++b)
            for (const auto& item : batches[b].items) {
                namespace mi = kiv_core::mount::item;
                if (const auto* k = std::get_if<mi::Keymap>(&item)) keymap = k->keymap;
                if (const auto* v = std::get_if<mi::ViewProps>(&item)) {
                    ++views;
                    if (v->props->focusable == std::optional<bool>(true)) stop_cell = v->id;
                }
            }
        return !events.empty() || h.sink.batches().size() != before;
    }

    void key(std::string_view chord) {
        if (!keymap || !keymap->bindings) throw std::runtime_error("no key bindings");
        const auto keystroke = kiv_core::keymap::Keystroke::parse_with(chord, false);
        for (const auto& binding : *keymap->bindings) {
            if (!(binding.keystroke == *keystroke)) continue;
            kiv_core::ops::payload::Value id{kiv_core::ops::PayloadValue::number(double(binding.command))};
            h.core.component_event(kiv_core::ops::ROOT_NODE, kiv_core::ops::EventKind::KeyCommand,
                                   kiv_core::ops::EventPayload(id));
            return;
        }
        throw std::runtime_error("no binding for the key");
    }

    void set_value(Day day) {
        auto entered = h.core.comps().runtime.enter();
        (*plan().value)->set(CalendarValue::of(Date::single(day)));
    }
};

void build(benchmark::State& state, uint32_t months, double goal_ms) {
    plan().months = months;
    for (auto _ : state) {
        state.PauseTiming();
        auto core = std::make_unique<CalendarCore>();
        state.ResumeTiming();
        core->mount();
        benchmark::DoNotOptimize(core->views);
        state.PauseTiming();
        core.reset();
        state.ResumeTiming();
    }
    state.counters["goal_ms"] = goal_ms;
}

void BM_CalendarOneMonthBuilt(benchmark::State& state) { build(state, 1, 5); }
BENCHMARK(BM_CalendarOneMonthBuilt)->Unit(benchmark::kMillisecond);

void BM_CalendarTwelveMonthsBuilt(benchmark::State& state) { build(state, 12, 40); }
BENCHMARK(BM_CalendarTwelveMonthsBuilt)->Unit(benchmark::kMillisecond);

void BM_CalendarMonthChange(benchmark::State& state) {
    plan().months = 1;
    CalendarCore core;
    core.mount();
    Day day = *Day::of(2026, 10, 28);
    for (auto _ : state) {
        day = *day.plus_months(1);
        core.set_value(day);
        core.commit();
    }
    state.counters["goal_ms"] = 1;
}
BENCHMARK(BM_CalendarMonthChange)->Unit(benchmark::kMicrosecond);

void BM_CalendarDayMove(benchmark::State& state) {
    plan().months = 1;
    CalendarCore core;
    core.mount();
    if (!core.stop_cell) throw std::runtime_error("no day cell holds the tab stop");
    core.h.core.component_event(*core.stop_cell, kiv_core::ops::EventKind::Focus, {});
    core.commit();
    bool forward = true;
    size_t moves = 0;
    const size_t before = core.views;
    for (auto _ : state) {
        // Back and forth inside one week, so the shown month never changes.
        core.key(forward ? "right" : "left");
        forward = !forward;
        core.commit();
        ++moves;
    }
    state.counters["views"] = moves ? double(core.views - before) / double(moves) : 0;
    state.counters["goal_views"] = 2;
}
BENCHMARK(BM_CalendarDayMove)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
