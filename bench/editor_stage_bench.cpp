// The code editor on the widget stage (the real driver on its engine thread, the surface, the
// headless host) with long texts: the first frame after a 1,000,000-line text is set (goal: under
// 200 ms), wheel steps inside and across the row window (under 8 ms), a typed character to the
// presented frame at 10,000 and 1,000,000 lines (under 8 ms and 16 ms).
#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_base::editor::Editor;
using kiv_base::editor::EditorProps;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetStageOptions;
using kiv_core::element::SharedString;

double editor_bench_ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::shared_ptr<const std::string> editor_bench_text(size_t lines) {
    auto text = std::make_shared<std::string>();
    text->reserve(lines * 24);
    for (size_t i = 0; i < lines; ++i) fmt::format_to(std::back_inserter(*text), "let value_{} = {};\n", i, i * 7);
    return text;
}

WidgetStage::Build editor_bench_page(std::shared_ptr<const std::string> text) {
    return [text](const Notes& notes) -> builder::ElNode {
        EditorProps props = EditorProps::initial();
        props.default_value = kiv_core::element::prop::Prop<std::optional<SharedString>>(SharedString(*text));
        return component::ComponentElement<Editor>(std::move(props))
            .app_class(SharedString("w-[640px] h-[400px]"))
            .on_event(builder::Listener<kiv_base::editor::EditorEvent>::of_event(
                [notes](const kiv_base::editor::EditorEvent& e) {
                    if (e.kind == kiv_base::editor::EditorEvent::Kind::Change) notes.add("change");
                }))
            .into_element();
    };
}

void EditorFirstFrame(benchmark::State& state) {
    const auto text = editor_bench_text(size_t(state.range(0)));
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        WidgetStage stage(editor_bench_page(text), WidgetStageOptions{.width = 680, .height = 440});
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        if (!stage.started()) {
            state.SkipWithError("the editor did not mount");
            return;
        }
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: the stage started and settled with the first frame under 200 ms");
}
BENCHMARK(EditorFirstFrame)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void EditorWheelStep(benchmark::State& state) {
    WidgetStage stage(editor_bench_page(editor_bench_text(1'000'000)), WidgetStageOptions{.width = 680, .height = 440});
    if (!stage.started()) {
        state.SkipWithError("the editor did not mount");
        return;
    }
    const double step = double(state.range(0));
    double slowest = 0;
    bool down = true;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        // Down and back up, so that every step moves (a negative delta scrolls toward the end).
        stage.app().wheel(300, 200, 0, down ? -step : step);
        down = !down;
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: a settled wheel step under 8 ms");
}
// 12 points stay inside the row window; 4,000 points move it.
BENCHMARK(EditorWheelStep)->Arg(12)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void EditorTypedCharacter(benchmark::State& state) {
    WidgetStage stage(editor_bench_page(editor_bench_text(size_t(state.range(0)))),
                      WidgetStageOptions{.width = 680, .height = 440});
    // A press on the first row's text (the rows box itself is as tall as the whole text).
    if (!stage.started() || !stage.press(300, 30) || !stage.release(300, 30)) {
        state.SkipWithError("the editor did not mount");
        return;
    }
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        stage.type("x");
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    if (stage.notes().empty()) {
        state.SkipWithError("no typed character reached the text");
        return;
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel(state.range(0) > 100'000 ? "goal: under 16 ms to the settled frame"
                                            : "goal: under 8 ms to the settled frame");
}
BENCHMARK(EditorTypedCharacter)->Arg(10'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace


