// The rich editor driven by a script application on the application stage (the real driver, the
// surface and its mounter, the headless host), over the 1 MB document rich_editor_stage_bench opens
// (bench/rich_bench_doc.h):
// - a typed character until its frame is presented, with three script listeners and a script
//   dispatch handler that applies each transaction [goal: under 8.3 ms, within 1 ms of the native
//   path that rich_editor_stage_bench measures];
// - `getJSON` of the document [goal: under 30 ms];
// - `setContent` of that document's Markdown [goal: under 150 ms];
// - 10,000 decorations set through `setDecorations` [goal: under 16 ms].
// Each figure is wall time on the main thread around one stage step: for the key, until its frame
// is presented; for the other three, the step that runs the script's timer making the call, until
// the frame after it (the stage's clocks are manual, so the script cannot time itself).
#include "bench/rich_bench_doc.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;

constexpr std::string_view RICH_JS_BENCH_BUNDLE = R"js(
import { mount } from "kiv";
import { element, append, prop } from "kiv:rt";
import { RichEditor, RichEditorApi, RichEditorPlugin } from "kiv/base";
const log = (...parts) => console.log(parts.map(String).join(" "));
let markdown = "";
function Page() {
  const marks = new RichEditorPlugin("marks");
  const editor = RichEditorApi.createRichEditor({ content: RICH_JS_BENCH_DOC, plugins: [marks] });
  markdown = editor.getMarkdown();
  let seen = 0;
  editor.on("transaction", () => { seen += 1; });
  editor.on("update", () => { seen += 1; });
  editor.on("selectionUpdate", () => { seen += 1; });
  editor.dispatchTransaction = (tr) => editor.applyTransaction(tr);
  if (typeof timedCalls === "function") timedCalls(editor);
  const box = element("view");
  prop(box, "style", { width: 600, height: 500 });
  // The editor's own box, as on the native path: only the rows near its view are drawn.
  append(box, RichEditor({ editor, autoFocus: true, classes: { root: "w-[600px] h-[500px]" } }));
  return box;
}
mount(Page);
)js";

// The calls timed one by one, each from a timer of its own, twenty seconds apart: the benchmark
// moves the stage's clocks to just before the timer, then times the step that runs it (the call and
// the frame after it) in real time, since the stage's clocks are manual. The keystrokes run without
// them, since the frames they wait for move the clocks too.
constexpr std::string_view RICH_JS_BENCH_CALLS = R"js(
function timedCalls(editor) {
  setTimeout(() => { editor.getJSON(); log("took getJSON"); }, 20000);
  setTimeout(() => { editor.setContent(markdown, "markdown"); log("took setContent"); }, 40000);
  setTimeout(() => {
    const decorations = [];
    for (let i = 0; i < 10000; ++i) decorations.push({ from: 1 + (i % 500), to: 2 + (i % 500), kind: "inline", attrs: { class: "hl" } });
    editor.setDecorations("marks", decorations);
    log("took setDecorations");
  }, 60000);
}
)js";

struct RichJsBenchApp {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "rich_js_bench";
    kiv_core::log::Capture capture;
    std::unique_ptr<AppStage> stage;

    explicit RichJsBenchApp(bool timed_calls) {
        std::filesystem::create_directories(dir);
        StageOptions options;
        options.width = 620;
        options.height = 520;
        options.name = "RichJsBench";
        options.wait = std::chrono::minutes(3);  // a 1 MB document is read before the first frame
        options.app_dir = dir;
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        // The native benchmark's document, as a JSON literal the bundle opens; `setContent` is
        // given its Markdown.
        std::string bundle = "const RICH_JS_BENCH_DOC = " + kiv_bench::rich_bench_doc(1'000'000).dump() + ";\n";
        bundle += RICH_JS_BENCH_BUNDLE;
        if (timed_calls) bundle += RICH_JS_BENCH_CALLS;
        script->bundle = std::move(bundle);
        options.script = std::move(script);
        stage = std::make_unique<AppStage>(kiv_core::element::component::Root{}, std::move(options));
    }
    ~RichJsBenchApp() {
        stage.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // The real milliseconds of the frame step that runs the script's timer due `at_s` seconds after
    // the script started (the call and its frame), or none when the script did not report it. The
    // clocks move untimed to 12 seconds before the timer (the start took less than that of the
    // stage's time), then on by one frame at a time.
    std::optional<double> timed(std::string_view label, uint64_t at_s) {
        const std::string line = "took " + std::string(label);
        const auto heard = [&] {
            const auto lines = capture.messages("js");
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        const uint64_t untimed_to = at_s * 1000 - 12000;
        if (elapsed_ms < untimed_to) {
            if (!stage->advance(kiv_core::time::Duration::from_millis(untimed_to - elapsed_ms))) return std::nullopt;
            elapsed_ms = untimed_to;
        }
        if (heard()) return std::nullopt;  // it ran untimed
        for (int step = 0; step < 2000; ++step) {
            const auto started = std::chrono::steady_clock::now();
            if (!stage->advance(kiv_core::time::Duration::from_millis(16))) return std::nullopt;
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            elapsed_ms += 16;
            if (heard()) return ms;
        }
        return std::nullopt;
    }
    uint64_t elapsed_ms = 0;
};

void rich_js_reported(benchmark::State& state, const char* label, const char* goal) {
    RichJsBenchApp app(true);
    if (!app.stage->started()) state.SkipWithError("the stage did not start");
    std::optional<double> ms;
    for (const auto& [name, at] : std::vector<std::pair<const char*, uint64_t>>{{"getJSON", 20}, {"setContent", 40}, {"setDecorations", 60}}) {
        const auto figure = app.timed(name, at);
        if (std::string_view(name) == label) {
            ms = figure;
            break;
        }
    }
    if (!ms) state.SkipWithError("the script reported no figure");
    for (auto _ : state) state.SetIterationTime(ms.value_or(0) / 1000.0);
    state.SetLabel(std::string("1 MB; ") + goal);
}
void BM_RichJsGetJson(benchmark::State& state) { rich_js_reported(state, "getJSON", "goal: under 30 ms"); }
void BM_RichJsSetContentMarkdown(benchmark::State& state) { rich_js_reported(state, "setContent", "goal: under 150 ms"); }
void BM_RichJsSetDecorations(benchmark::State& state) {
    rich_js_reported(state, "setDecorations", "10,000 decorations; goal: under 16 ms");
}
BENCHMARK(BM_RichJsGetJson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RichJsSetContentMarkdown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RichJsSetDecorations)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RichJsKeystroke(benchmark::State& state) {
    RichJsBenchApp app(false);
    if (!app.stage->started() || !app.stage->settle()) state.SkipWithError("the stage did not start");
    const uint16_t code = kiv_host::window::key_code_for_keysym('x').value_or(0);
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (!app.stage->key(code, "x")) state.SkipWithError("the key did not arrive");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    state.SetLabel("1 MB; three script listeners and a script handler; goal: under 8.3 ms");
}
BENCHMARK(BM_RichJsKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
