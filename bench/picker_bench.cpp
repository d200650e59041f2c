// Opening a Select of 100,000 items on the widget stage (the real driver on its engine thread, the
// surface, the headless host), in the desktop form and in character cells: one opening is a press
// and release on the trigger until the window is quiet with the popup shown; closing it again with
// Escape is not timed. The items' titles are measured when the items change, not at each opening,
// so an opening costs the popup and the rows it shows, whatever the number of items. Goal: within
// the 16 ms of a display frame.
#include "kiv-base/select/select.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

namespace builder = kiv_core::element::builder;
using kiv_base::select::SelectItem;
using kiv_base::select::SelectItems;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;

constexpr size_t PICKER_ITEMS = 100'000;
constexpr double FRAME_BUDGET_MS = 16.0;

// Whether the page shows the Select yet, so that the form is set before it is first built.
struct PickerShown {
    bool on = false;
};

SelectItems picker_items() {
    SelectItems items;
    items.reserve(PICKER_ITEMS);
    for (size_t i = 0; i < PICKER_ITEMS; ++i)
        items.push_back(SelectItem{SharedString(fmt::format("v{}", i)),
                                   SharedString(fmt::format("Item {} of the catalogue", i)), i % 17 == 0,
                                   SharedString(fmt::format("Group {}", i / 100))});
    return items;
}

builder::ElNode picker_page(const SelectItems& items) {
    const auto show = kiv_core::element::ambient::global<PickerShown>();
    return builder::View()
        .app_class(SharedString("flex-row items-start"))
        .child(kiv_core::element::flow::when(
            [show] { return show.get().on; },
            [items] {
                using namespace kiv_base::select;
                SelectProps props = SelectProps::initial();
                props.items = Prop<SelectItems>(items);
                props.popup_class = ClassProp(SharedString("bg-white border border-[#94a3b8] rounded-md py-1"));
                props.item_class = ClassProp(SharedString("h-7 px-3 justify-center focus:bg-[#dbeafe]"));
                props.group_class = ClassProp(SharedString("h-6 px-2 justify-center text-xs"));
                builder::ElNode element = ComponentElement<Select>(std::move(props)).into_element();
                builder::ElNode slot;
                slot.kind = builder::kind::Named{"trigger"};
                slot.children.push_back(
                    builder::View().test_id("trigger").app_class(SharedString("w-40 h-8 bg-[#334155]")).into_element());
                element.children.push_back(std::move(slot));
                return element;
            }))
        .into_element();
}

// The item rows on screen (a list keeps some cells hidden or parked far above for later rows).
size_t shown_rows(const WidgetStage& stage) {
    size_t rows = 0;
    for (const kiv_base::testing::WidgetView& v : stage.views())
        if (!v.hidden && v.frame.y > -10000 && v.access.role == kiv_core::ops::AccessibilityRole::Option) ++rows;
    return rows;
}

void open_picker(benchmark::State& state, bool cells) {
    const SelectItems items = picker_items();
    WidgetStage stage([&](const Notes&) { return picker_page(items); }, {.width = 360, .height = 480});
    if (!stage.started()) {
        state.SkipWithError("the page did not start");
        return;
    }
    const bool shown = stage.app().on_engine([cells](kiv_core::core::Core& core) {
        if (!cells) return;
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        core.comps().runtime.set_environment(environment);
    }) && stage.change([] { kiv_core::element::ambient::global<PickerShown>().set({true}); });
    if (!shown || !stage.view("trigger")) {
        state.SkipWithError("the Select did not show");
        return;
    }
    // Once outside the timing: the opening shows rows and Escape takes them away again.
    const size_t shown_rows_when_open = stage.click("trigger") ? shown_rows(stage) : 0;
    if (shown_rows_when_open == 0 || !stage.key(kiv_host::window::key::ESCAPE) || shown_rows(stage) != 0) {
        state.SkipWithError("the popup did not show its rows and close");
        return;
    }
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const bool opened = stage.click("trigger");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!opened || !stage.key(kiv_host::window::key::ESCAPE)) {
            state.SkipWithError("the popup did not open and close");
            return;
        }
    }
    state.counters["items"] = double(PICKER_ITEMS);
    state.counters["rows_shown"] = double(shown_rows_when_open);
    state.counters["goal_ms"] = FRAME_BUDGET_MS;
}

void BM_OpenSelectOf100kItems(benchmark::State& state) { open_picker(state, false); }
void BM_OpenSelectOf100kItemsInCells(benchmark::State& state) { open_picker(state, true); }

double fastest_opening(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_OpenSelectOf100kItems)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest_opening);
BENCHMARK(BM_OpenSelectOf100kItemsInCells)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest_opening);

}  // namespace
