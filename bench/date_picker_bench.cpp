// The date picker's presets and display patterns: decoding 1,000 to 10,000 presets from a script
// value (linear), opening a mounted picker with 10,000 preset buttons on the widget stage (the real
// driver on its engine thread, the surface, the headless host: a press and release on the trigger
// until the window is quiet with the popup shown; closing it with Escape is not timed), and writing
// display patterns of 64 KB to 1 MB (linear). Goals: the opening under 100 ms.
#include "kiv-base/date_picker/date_picker.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/json_host.h"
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
namespace dp = kiv_base::date_picker;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;

constexpr size_t DATE_PICKER_PRESETS = 10'000;
constexpr double DATE_PICKER_OPEN_GOAL_MS = 100.0;
// 2026-10-28 12:00 UTC.
constexpr double DATE_PICKER_NOW_MS = 1'793'188'800'000.0;

Json date_picker_presets_json(size_t count) {
    Json list = Json::array();
    for (size_t i = 0; i < count; ++i) {
        const unsigned day = unsigned(i % 28) + 1;
        list.push_back(Json{{"label", fmt::format("Preset {}", i)},
                            {"value", Json::array({fmt::format("2026-10-{:02}T08:00", day), fmt::format("2026-11-{:02}", day)})}});
    }
    return list;
}

void BM_DecodePresets(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    kiv_core::element::json_host::JsonHost host(std::vector<Json>{date_picker_presets_json(count)});
    for (auto _ : state) {
        auto decoded = kiv_core::element::value::from_js<dp::Presets>({host, host.arg(0)});
        if (!decoded || decoded->size() != count) {
            state.SkipWithError("the presets did not decode");
            return;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetComplexityN(state.range(0));
    state.counters["presets"] = double(count);
}
BENCHMARK(BM_DecodePresets)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_FormatPattern(benchmark::State& state) {
    std::string pattern;
    while (pattern.size() < size_t(state.range(0))) pattern += "%A %e %B %Y, %I:%M:%S %p | ";
    const dp::DayTime at{*kiv_base::calendar::Day::of(2026, 10, 28), kiv_base::time_field::TimeOfDay::of(21, 5, 9)};
    for (auto _ : state) {
        auto text = dp::DateTime::range(at, at).format(pattern);
        if (!text) {
            state.SkipWithError("the pattern gave no text");
            return;
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pattern.size()));
}
BENCHMARK(BM_FormatPattern)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

builder::ElNode date_picker_page(const dp::Presets& presets) {
    dp::DatePickerProps props = dp::DatePickerProps::initial();
    props.presets = kiv_core::element::prop::Prop<dp::Presets>(presets);
    props.time_precision = kiv_core::element::prop::Prop<dp::OptionalPrecision>(dp::TimePrecision::Minute);
    props.popup_class = dp::ClassProp(SharedString("bg-white border border-[#94a3b8] rounded-md p-2"));
    props.content_class = dp::ClassProp(SharedString("flex-row gap-3"));
    props.preset_class = dp::ClassProp(SharedString("h-7 px-2 justify-center text-sm"));
    props.item_class = dp::ClassProp(SharedString("min-w-8 h-7 items-center justify-center text-sm"));
    builder::ElNode element = ComponentElement<dp::DatePicker>(std::move(props)).into_element();
    builder::ElNode slot;
    slot.kind = builder::kind::Named{"trigger"};
    slot.children.push_back(
        builder::View().test_id("trigger").app_class(SharedString("w-40 h-8 bg-[#334155]")).into_element());
    element.children.push_back(std::move(slot));
    return builder::View().app_class(SharedString("flex-row items-start")).child(std::move(element)).into_element();
}

void BM_OpenDatePickerWith10kPresets(benchmark::State& state) {
    dp::Presets presets;
    presets.reserve(DATE_PICKER_PRESETS);
    for (size_t i = 0; i < DATE_PICKER_PRESETS; ++i) {
        const auto day = *kiv_base::calendar::Day::of(2026, 10, uint32_t(i % 28) + 1);
        presets.push_back(dp::DateRangePreset{SharedString(fmt::format("Preset {}", i)),
                                              dp::DateTime::single(dp::DayTime{day, {}})});
    }
    WidgetStage stage([&](const Notes&) { return date_picker_page(presets); },
                      {.width = 480, .height = 480, .unix_ms = DATE_PICKER_NOW_MS});
    if (!stage.started() || !stage.view("trigger")) {
        state.SkipWithError("the page did not start");
        return;
    }
    const auto opened_once = [&] { return stage.app().find_text("Preset 0").has_value(); };
    if (!stage.click("trigger") || !opened_once() || !stage.key(kiv_host::window::key::ESCAPE) || opened_once()) {
        state.SkipWithError("the popup did not show its presets and close");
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
    state.counters["presets"] = double(DATE_PICKER_PRESETS);
    state.counters["goal_ms"] = DATE_PICKER_OPEN_GOAL_MS;
}

double date_picker_fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_OpenDatePickerWith10kPresets)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ComputeStatistics("min", date_picker_fastest);

}  // namespace
