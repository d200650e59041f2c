// The diff view as a script meets it: a bundle on the application stage imports `DiffView`, hears
// its totals, accepts a hunk through the element reference and passes the texts of "change" back
// as props, and calls the other methods: hunks, totals, selection and its text, an out-of-range
// hunk, the files of plain texts, scroll offsets and an argument error.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base {
namespace {

namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;

constexpr std::string_view DIFF_SCRIPT_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { DiffView } from "kiv/base";
let api;
const oldText = signal("a\nb\nc\nd\n");
const newText = signal("a\nB\nc\nd\ne\n");
const trying = async (label, f) => {
  try {
    const v = await f();
    log(label, "->", v === undefined ? "undefined" : JSON.stringify(v));
  } catch (e) {
    log(label, "!!", failure(e));
  }
};
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 20, width: 120, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", run);
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  const box = element("view");
  prop(box, "style", { height: 140 });
  append(box, DiffView({
    ref: (a) => { api = a; },
    get oldValue() { return oldText(); },
    get newValue() { return newText(); },
    layout: "unified",
    onStatsChange: (e) => log("stats", JSON.stringify(e.stats)),
    onChange: (e) => { log("change", JSON.stringify(e.change)); oldText.set(e.change.oldValue); newText.set(e.change.newValue); },
    onLineSelectionChange: (e) => log("selection", JSON.stringify(e.range)),
  }));
  append(page, box);
  append(page, button("ask", async () => {
    await trying("hunks", () => api.hunks());
    await trying("stats", () => api.stats());
    await trying("setSelectedLines", () => api.setSelectedLines({ side: "new", start: 0, end: 1 }));
    await trying("selectedLines", () => api.selectedLines());
    await trying("selectedText", () => api.selectedText());
    await trying("goToHunk past", () => api.goToHunk(9));
    await trying("goToHunk string", () => api.goToHunk("1"));
    await trying("files", () => api.files());
    await trying("scrollOffset", () => api.scrollOffset());
    await trying("acceptHunk", () => api.acceptHunk(0));
    log("asked");
  }));
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(DiffViewScript, ABundleHearsTotalsCallsMethodsAndPassesTheAcceptedTextsBack) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DIFF_SCRIPT_BUNDLE), dir,
                                        std::nullopt);
    options.height = 240;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(stats {"added":2,"deleted":1,"hunks":2})"))
        << services::console_text(capture);
    ASSERT_TRUE(stage.click_text("ask"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "asked")) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(stats {"added":1,"deleted":0,"hunks":1})"))
        << services::console_text(capture);
    const auto lines = services::console_lines(capture);
    const auto from = std::find(lines.begin(), lines.end(), std::string(R"(hunks -> [{"index":0,"oldStart":1,"oldLines":1,"newStart":1,"newLines":1,"file":0},{"index":1,"oldStart":4,"oldLines":0,"newStart":4,"newLines":1,"file":0}])"));
    ASSERT_NE(from, lines.end()) << services::console_text(capture);
    std::vector<std::string> answers;
    for (auto it = from; it != lines.end(); ++it)
        if (!it->starts_with("stats {") && !it->starts_with("selection ")) answers.push_back(*it);
    const std::vector<std::string> expected = {
        R"(hunks -> [{"index":0,"oldStart":1,"oldLines":1,"newStart":1,"newLines":1,"file":0},{"index":1,"oldStart":4,"oldLines":0,"newStart":4,"newLines":1,"file":0}])",
        R"(stats -> {"added":2,"deleted":1,"hunks":2})",
        R"(setSelectedLines -> undefined)",
        R"(selectedLines -> {"side":"new","start":0,"end":1})",
        R"(selectedText -> "a\nB")",
        R"(goToHunk past -> undefined)",
        R"(goToHunk string !! TypeError: DiffView.goToHunk: `index`: expected a number, got "1")",
        R"(files -> [])",
        R"(scrollOffset -> {"x":0,"y":0})",
        R"(acceptHunk -> undefined)",
        "asked",
        R"(change {"oldValue":"a\nB\nc\nd\n","newValue":"a\nB\nc\nd\ne\n"})",
    };
    std::vector<std::string> shown(answers.begin(), answers.begin() + std::min(answers.size(), expected.size()));
    EXPECT_EQ(shown, expected) << services::console_text(capture);
    bool warned = false;
    for (const auto& line : capture.lines())
        warned |= line.message == "DiffView.goToHunk: change 9 out of range (the diff has 2)";
    EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace kiv_base
