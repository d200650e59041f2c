// The editor controller on the widget stage (the real driver on its engine thread, the surface, the
// headless host) behind the engine's input element: a keystroke typed into a 100,000-line
// JavaScript file with highlighting on, from the host key until the change is reported (goal: under
// one 16 ms frame); the controller's own work for that keystroke on the engine thread (goal: under
// 4 ms); a page move in that file (the key table's cost, independent of the file's size); and one
// 256-byte report of the hidden input (goal: under 0.2 ms).
#include "kiv-base/testing/editor_probe.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using kiv_base::editor::Ed;
using kiv_base::editor::EditorProps;
using kiv_base::editor::EditorText;
using kiv_base::editor::testing::EdPage;
using kiv_base::testing::WidgetStage;

double ed_bench_ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string ed_bench_source(size_t lines) {
    std::string out;
    out.reserve(lines * 40);
    for (size_t i = 0; i < lines; ++i) out += "function f" + std::to_string(i) + "(a, b) { return a + b; }\n";
    return out;
}

EdPage ed_bench_page(size_t lines) {
    EdPage page;
    page.props = [lines](EditorProps& p) {
        p.default_value = kiv_core::element::prop::Prop<EditorText>(EditorText(kiv_core::element::SharedString(ed_bench_source(lines))));
        p.language = kiv_core::element::prop::Prop<EditorText>(EditorText(kiv_core::element::SharedString("javascript")));
        p.auto_focus = kiv_core::element::prop::Prop<bool>(true);
    };
    return page;
}

// Engine-thread time of one controller call.
double ed_bench_engine_ms(WidgetStage& stage, const EdPage& page, const std::function<void(const Ed&)>& f) {
    double ms = 0;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        const Ed& ed = **page.ed;
        const auto at = std::chrono::steady_clock::now();
        ed.owner.scope([&] { f(ed); });
        ms = ed_bench_ms(std::chrono::steady_clock::now() - at);
    });
    stage.app().settle();
    return ms;
}

void EdKeystrokeIn100kLines(benchmark::State& state) {
    EdPage page = ed_bench_page(100000);
    WidgetStage stage(page.build(), {.width = 640, .height = 400});
    if (!kiv_base::editor::testing::ed_ready(stage, page)) {
        state.SkipWithError("the editor did not start");
        return;
    }
    // The caret in the middle of the file, in view.
    ed_bench_engine_ms(stage, page, [](const Ed& ed) { ed.go_to_line(50000); });
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        stage.type("x");
        slowest = std::max(slowest, ed_bench_ms(std::chrono::steady_clock::now() - at));
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: under 16 ms from host key to settled frame");
}
BENCHMARK(EdKeystrokeIn100kLines)->Unit(benchmark::kMillisecond)->Iterations(100);

void EdControllerTypingIn100kLines(benchmark::State& state) {
    EdPage page = ed_bench_page(100000);
    WidgetStage stage(page.build(), {.width = 640, .height = 400});
    if (!kiv_base::editor::testing::ed_ready(stage, page)) {
        state.SkipWithError("the editor did not start");
        return;
    }
    ed_bench_engine_ms(stage, page, [](const Ed& ed) { ed.go_to_line(50000); });
    std::string input;
    double slowest = 0;
    for (auto _ : state) {
        input += 'y';
        if (input.size() > 200) input = "y";
        const double ms = ed_bench_engine_ms(stage, page, [&](const Ed& ed) { ed.sink_changed(input); });
        state.SetIterationTime(ms / 1000.0);
        slowest = std::max(slowest, ms);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: under 4 ms on the engine thread");
}
BENCHMARK(EdControllerTypingIn100kLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

void EdPageDownBySize(benchmark::State& state) {
    EdPage page = ed_bench_page(size_t(state.range(0)));
    WidgetStage stage(page.build(), {.width = 640, .height = 400});
    if (!kiv_base::editor::testing::ed_ready(stage, page)) {
        state.SkipWithError("the editor did not start");
        return;
    }
    for (auto _ : state) {
        const double ms = ed_bench_engine_ms(stage, page, [](const Ed& ed) { ed.run(kiv_base::editor::EditAction{9, 0}); });
        state.SetIterationTime(ms / 1000.0);
    }
    state.SetLabel("goal: the same cost at every size");
}
BENCHMARK(EdPageDownBySize)->Unit(benchmark::kMillisecond)->UseManualTime()->Arg(1000)->Arg(100000)->Iterations(200);

void EdSinkReport256(benchmark::State& state) {
    EdPage page = ed_bench_page(1000);
    WidgetStage stage(page.build(), {.width = 640, .height = 400});
    if (!kiv_base::editor::testing::ed_ready(stage, page)) {
        state.SkipWithError("the editor did not start");
        return;
    }
    const std::string report(256, 'z');
    for (auto _ : state) {
        const double ms = ed_bench_engine_ms(stage, page, [&](const Ed& ed) { ed.sink_changed(report); });
        state.SetIterationTime(ms / 1000.0);
        // Not timed: the text back as it was, the input emptied by a caret move.
        ed_bench_engine_ms(stage, page, [](const Ed& ed) {
            ed.run(kiv_base::editor::EditAction{40, 0});
            ed.run(kiv_base::editor::EditAction{10, 0});
        });
    }
    state.SetLabel("goal: under 0.2 ms a report");
}
BENCHMARK(EdSinkReport256)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

}  // namespace
