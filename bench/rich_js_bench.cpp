// The rich editor driven by a script application on the application stage (the real driver, the
// surface and its mounter, the headless host), over the 1 MB document rich_editor_stage_bench opens
// (bench/rich_bench_doc.h):
// - a typed character until its frame is presented, with three script listeners and a script
//   dispatch handler that applies each transaction [goal: under 8.3 ms, within 1 ms of the native
//   path, which the same benchmark measures first as rich_editor_stage_bench does];
// - `getJSON` of the document [goal: under 30 ms];
// - `setContent` of that document's Markdown [goal: under 150 ms];
// - 10,000 decorations set through `setDecorations` [goal: under 16 ms].
// Each figure is wall time on the main thread around one stage step: for the key, until its frame
// is presented; for the other three, the step that runs the script's timer making the call, until
// the frame after it (the stage's clocks are manual, so the script cannot time itself), each call
// made five times in one process and the figure their mean.
#include "bench/rich_bench_doc.h"
#include "bench/rich_bench_page.h"
#include "bench/rich_js_stage.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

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

// The calls timed one by one, each from a timer of its own, `RICH_JS_BENCH_CALLS_EACH` of each kind
// a second apart, the kinds twenty seconds apart: the benchmark moves the stage's clocks to just
// before the first timer, then times the step that runs each (the call and the frame after it) in
// real time, since the stage's clocks are manual. Each call is the one a single call would be: the
// getJSON value is let go in its own turn, every setContent replaces the whole document with the
// same Markdown and every setDecorations replaces the plugin's whole set. The keystrokes run
// without them, since the frames they wait for move the clocks too.
constexpr int RICH_JS_BENCH_CALLS_EACH = 5;
constexpr std::string_view RICH_JS_BENCH_CALLS = R"js(
function timedCalls(editor) {
  for (let n = 0; n < RICH_JS_BENCH_CALLS_EACH; ++n) {
    setTimeout(() => { editor.getJSON(); log("took getJSON " + n); }, 20000 + 1000 * n);
    setTimeout(() => { editor.setContent(markdown, "markdown"); log("took setContent " + n); }, 40000 + 1000 * n);
    setTimeout(() => {
      const decorations = [];
      for (let i = 0; i < 10000; ++i) decorations.push({ from: 1 + (i % 500), to: 2 + (i % 500), kind: "inline", attrs: { class: "hl" } });
      editor.setDecorations("marks", decorations);
      log("took setDecorations " + n);
    }, 60000 + 1000 * n);
  }
}
)js";

// The bench's script application over the 1 MB document, with the timed calls or without them.
struct RichJsBenchApp : kiv_bench::RichJsStage {
    explicit RichJsBenchApp(bool timed_calls) : RichJsStage(bundle(timed_calls), "RichJsBench") {}
    // The native benchmark's document, as a JSON literal the bundle opens; `setContent` is given
    // its Markdown.
    static std::string bundle(bool timed_calls) {
        std::string out = "const RICH_JS_BENCH_DOC = " + kiv_bench::rich_bench_doc(1'000'000).dump() + ";\n";
        out += "const RICH_JS_BENCH_CALLS_EACH = " + std::to_string(RICH_JS_BENCH_CALLS_EACH) + ";\n";
        out += RICH_JS_BENCH_BUNDLE;
        if (timed_calls) out += RICH_JS_BENCH_CALLS;
        return out;
    }
};

// Each iteration is one call of the kind `label`, in the order the script made them; the figure is
// their mean, with their median, the slowest and the first (the one whose values are made in memory
// the process never used before) beside it.
void rich_js_reported(benchmark::State& state, std::string_view label, const char* goal) {
    RichJsBenchApp app(true);
    if (!app.stage->started()) state.SkipWithError("the stage did not start");
    std::vector<double> figures;
    for (const auto& [name, at] : std::vector<std::pair<std::string_view, uint64_t>>{{"getJSON", 20}, {"setContent", 40}, {"setDecorations", 60}}) {
        for (int n = 0; n < RICH_JS_BENCH_CALLS_EACH; ++n) {
            const auto figure = app.timed(std::string(name) + " " + std::to_string(n), at + static_cast<uint64_t>(n));
            if (name == label && figure) figures.push_back(*figure);
        }
        if (name == label) break;
    }
    if (figures.size() != RICH_JS_BENCH_CALLS_EACH) state.SkipWithError("the script did not report every call");
    size_t next = 0;
    for (auto _ : state) state.SetIterationTime(next < figures.size() ? figures[next++] / 1000.0 : 0);
    if (!figures.empty()) {
        std::vector<double> sorted = figures;
        std::sort(sorted.begin(), sorted.end());
        state.counters["median_ms"] = sorted[sorted.size() / 2];
        state.counters["max_ms"] = sorted.back();
        state.counters["first_ms"] = figures.front();
    }
    state.SetLabel(std::string("1 MB; ") + goal);
}
void BM_RichJsGetJson(benchmark::State& state) { rich_js_reported(state, "getJSON", "goal: under 30 ms"); }
void BM_RichJsSetContentMarkdown(benchmark::State& state) { rich_js_reported(state, "setContent", "goal: under 150 ms"); }
void BM_RichJsSetDecorations(benchmark::State& state) {
    rich_js_reported(state, "setDecorations", "10,000 decorations; goal: under 16 ms");
}
BENCHMARK(BM_RichJsGetJson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(RICH_JS_BENCH_CALLS_EACH);
BENCHMARK(BM_RichJsSetContentMarkdown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(RICH_JS_BENCH_CALLS_EACH);
BENCHMARK(BM_RichJsSetDecorations)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(RICH_JS_BENCH_CALLS_EACH);

// The native path's figure first (rich_editor_stage_bench's typed character, the same document
// in a native `RichEditor`), then the script application's; both are shown.
void BM_RichJsKeystroke(benchmark::State& state) {
    double native_ms = 0;
    {
        kiv_base::testing::WidgetStage native(kiv_bench::rich_bench_page(kiv_bench::rich_bench_doc(1'000'000)),
                                              {.width = 620, .height = 520});
        if (!native.started()) state.SkipWithError("the native stage did not start");
        constexpr int keys = 20;
        for (int i = 0; i < keys; ++i) {
            const auto started = std::chrono::steady_clock::now();
            if (!native.type("x")) state.SkipWithError("the native key did not arrive");
            native_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        }
        native_ms /= keys;
    }
    RichJsBenchApp app(false);
    if (!app.stage->started() || !app.stage->settle()) state.SkipWithError("the stage did not start");
    const uint16_t code = kiv_host::window::key_code_for_keysym('x').value_or(0);
    double script_ms = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (!app.stage->key(code, "x")) state.SkipWithError("the key did not arrive");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        script_ms += s * 1000.0;
        state.SetIterationTime(s);
    }
    script_ms /= static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["native_ms"] = native_ms;
    state.counters["over_native_ms"] = script_ms - native_ms;
    state.SetLabel("1 MB; three script listeners and a script handler; goal: under 8.3 ms, within 1 ms of native_ms");
}
BENCHMARK(BM_RichJsKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
