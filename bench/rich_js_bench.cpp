// The rich editor driven by a script application on the application stage (the real driver, the
// surface and its mounter, the headless host), over a generated Markdown document of about 1 MB:
// - a typed character until its frame is presented, with three script listeners and a script
//   dispatch handler that applies each transaction [goal: under 8.3 ms, within 1 ms of the native
//   path that rich_editor_stage_bench measures];
// - `getJSON` of the document [goal: under 30 ms];
// - `setContent` of the 1 MB Markdown [goal: under 150 ms];
// - 10,000 decorations set through `setDecorations` [goal: under 16 ms].
// The key figure is wall time around one stage call; the other three are the script's own clock
// around the call, reported as the iteration's time.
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

namespace {

using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;

constexpr std::string_view RICH_JS_BENCH_BUNDLE = R"js(
import { mount } from "kiv";
import { element, append, prop } from "kiv:rt";
import { RichEditor, RichEditorApi, RichEditorPlugin } from "kiv/base";
const log = (...parts) => console.log(parts.map(String).join(" "));
let markdown = "";
for (let i = 0; markdown.length < 1000000; ++i) {
  markdown += `## Section ${i}\n\nRunning text of a realistic note goes on here with words and more words ${i} **bold part** and the rest.\n\n`;
  markdown += `Running text of a realistic note goes on here with words and more words ${i} *italic*\n\n- item 0\n- item 1\n- item 2\n\n`;
}
function Page() {
  const marks = new RichEditorPlugin("marks");
  const editor = RichEditorApi.createRichEditor({ content: markdown, format: "markdown", plugins: [marks] });
  let seen = 0;
  editor.on("transaction", () => { seen += 1; });
  editor.on("update", () => { seen += 1; });
  editor.on("selectionUpdate", () => { seen += 1; });
  editor.dispatchTransaction = (tr) => editor.applyTransaction(tr);
  const time = (label, call) => {
    const started = Date.now();
    call();
    log("took", label, Date.now() - started);
  };
  setTimeout(() => {
    time("getJSON", () => editor.getJSON());
    time("setContent", () => editor.setContent(markdown, "markdown"));
    const decorations = [];
    for (let i = 0; i < 10000; ++i) decorations.push({ from: 1 + (i % 500), to: 2 + (i % 500), kind: "inline", attrs: { class: "hl" } });
    time("setDecorations", () => editor.setDecorations("marks", decorations));
    log("measured");
  }, 0);
  const box = element("view");
  prop(box, "style", { width: 600, height: 500 });
  append(box, RichEditor({ editor, autoFocus: true }));
  return box;
}
mount(Page);
)js";

struct RichJsBenchApp {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "rich_js_bench";
    kiv_core::log::Capture capture;
    std::unique_ptr<AppStage> stage;

    RichJsBenchApp() {
        std::filesystem::create_directories(dir);
        StageOptions options;
        options.width = 620;
        options.height = 520;
        options.name = "RichJsBench";
        options.wait = std::chrono::minutes(3);  // a 1 MB document is read before the first frame
        options.app_dir = dir;
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        script->bundle = std::string(RICH_JS_BENCH_BUNDLE);
        options.script = std::move(script);
        stage = std::make_unique<AppStage>(kiv_core::element::component::Root{}, std::move(options));
    }
    ~RichJsBenchApp() {
        stage.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // The milliseconds the script logged for a label ("took {label} {ms}"), once "measured" came.
    std::optional<double> took(std::string_view label) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const auto lines = capture.messages("js");
            if (std::find(lines.begin(), lines.end(), "measured") != lines.end()) {
                const std::string prefix = "took " + std::string(label) + " ";
                for (const auto& line : lines)
                    if (line.starts_with(prefix)) return std::stod(line.substr(prefix.size()));
                return std::nullopt;
            }
            if (std::chrono::steady_clock::now() > give_up || !stage->settle()) return std::nullopt;
        }
    }
};

void rich_js_reported(benchmark::State& state, const char* label, const char* goal) {
    RichJsBenchApp app;
    if (!app.stage->started()) state.SkipWithError("the stage did not start");
    const auto ms = app.took(label);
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
    RichJsBenchApp app;
    if (!app.stage->started() || !app.took("getJSON")) state.SkipWithError("the stage did not start");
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
