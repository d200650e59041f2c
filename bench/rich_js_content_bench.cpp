// Content handed to a script application's rich editor as objects, on the application stage (the
// real driver, the surface and its mounter, the headless host), over the 1 MB document
// rich_editor_stage_bench opens (bench/rich_bench_doc.h):
// - `setContent` of that document's JSON as the editor hands it out, read object by object under
//   the content's bounds (no goal of its own: the bounds should cost nothing here);
// - `setContent` of thirty levels of quotes each holding the one below twice (sixty objects, 2^30
//   paragraphs), refused once the read passes its bound on what it builds (no goal of its own: the
//   time the bounds let a hostile document take).
// Each figure is wall time on the main thread around the stage step that runs the script's timer
// making the call, until the frame after it (the stage's clocks are manual, so the script cannot
// time itself).
#include "bench/rich_bench_doc.h"
#include "bench/rich_js_stage.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view RICH_JS_CONTENT_BUNDLE = R"js(
import { mount } from "kiv";
import { element, append, prop } from "kiv:rt";
import { RichEditor, RichEditorApi } from "kiv/base";
const log = (...parts) => console.log(parts.map(String).join(" "));
function Page() {
  const editor = RichEditorApi.createRichEditor({ content: RICH_JS_CONTENT_DOC });
  const json = editor.getJSON();
  let doubled = { type: "paragraph", content: [{ type: "text", text: "x" }] };
  for (let i = 0; i < 30; ++i) doubled = { type: "blockquote", content: [doubled, doubled] };
  doubled = { type: "doc", content: [doubled] };
  setTimeout(() => { editor.setContent(json); log("took setContent"); }, 20000);
  setTimeout(() => {
    try {
      editor.setContent(doubled);
    } catch (e) {
      log("took refusal");
    }
  }, 40000);
  const box = element("view");
  prop(box, "style", { width: 600, height: 500 });
  append(box, RichEditor({ editor, classes: { root: "w-[600px] h-[500px]" } }));
  return box;
}
mount(Page);
)js";

struct RichJsContentApp : kiv_bench::RichJsStage {
    RichJsContentApp()
        : RichJsStage("const RICH_JS_CONTENT_DOC = " + kiv_bench::rich_bench_doc(1'000'000).dump() + ";\n" +
                          std::string(RICH_JS_CONTENT_BUNDLE),
                      "RichJsContentBench") {}
};

void rich_js_content_reported(benchmark::State& state, const char* label, const char* what) {
    RichJsContentApp app;
    if (!app.stage->started()) state.SkipWithError("the stage did not start");
    std::optional<double> ms;
    for (const auto& [name, at] : std::vector<std::pair<const char*, uint64_t>>{{"setContent", 20}, {"refusal", 40}}) {
        const auto figure = app.timed(name, at);
        if (std::string_view(name) == label) {
            ms = figure;
            break;
        }
    }
    if (!ms) state.SkipWithError("the script reported no figure");
    for (auto _ : state) state.SetIterationTime(ms.value_or(0) / 1000.0);
    state.SetLabel(what);
}
void BM_RichJsSetContentJson(benchmark::State& state) {
    rich_js_content_reported(state, "setContent", "1 MB as objects; no goal of its own");
}
void BM_RichJsSharedContentRefused(benchmark::State& state) {
    rich_js_content_reported(state, "refusal", "60 objects, 2^30 paragraphs refused; no goal of its own");
}
BENCHMARK(BM_RichJsSetContentJson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RichJsSharedContentRefused)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
