// The code editor as a script meets it: a bundle on the application stage imports `Editor`, sizes
// it by rows, hears the text and selection changes that typing on the keyboard makes, and calls
// methods through the element reference: the text, the caret's and a range's bounds, a definition
// link answered for no request, and the argument errors and the line guard.

#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-host/window/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base {
namespace {

namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;

constexpr std::string_view EDITOR_SCRIPT_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { Editor } from "kiv/base";
let api;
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
const range = (a, b, c, d) => ({ start: { line: a, column: b }, end: { line: c, column: d } });
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  append(page, Editor({
    ref: (a) => { api = a; },
    defaultValue: "ab\ncd\nef",
    minRows: 4,
    maxRows: 4,
    onChange: (e) => log("change", JSON.stringify(e.value)),
    onSelectionChange: (e) => log("selectionChange", JSON.stringify(e.selections.map((s) => [s.head.line, s.head.column]))),
  }));
  append(page, button("ask", async () => {
    await trying("value", () => api.value());
    await trying("caretBounds", async () => {
      const b = await api.caretBounds();
      return [b.bounds.size.width, b.bounds.size.height, b.pageBounds.origin.y - b.bounds.origin.y >= 0];
    });
    await trying("rangeBounds empty", async () => (await api.rangeBounds(range(0, 1, 0, 1))).map((b) => b.bounds.size.width));
    await trying("rangeBounds rows", async () => (await api.rangeBounds(range(2, 1, 0, 1))).map((b) => b.bounds.origin.y));
    await trying("rangeBounds number", () => api.rangeBounds(5));
    await trying("presentDefinitionLink unasked", () => api.presentDefinitionLink(7, range(0, 0, 0, 2)));
    await trying("presentDefinitionLink id", () => api.presentDefinitionLink("x", range(0, 0, 0, 2)));
    await trying("hideDefinitionLink", () => api.hideDefinitionLink());
    await trying("goToLine string", () => api.goToLine("2"));
    await trying("goToLine past", () => api.goToLine(9));
    await trying("goToLine", () => api.goToLine(2));
    await trying("selectedText", () => api.selectedText());
    await trying("setValue", () => api.setValue("one"));
    await trying("value after", () => api.value());
    log("asked");
  }));
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(EditorScript, ABundleTypesIntoTheEditorHearsItAndCallsItsMethods) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(EDITOR_SCRIPT_BUNDLE), dir,
                                        std::nullopt);
    options.height = 200;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    // A click before the first row's text puts the caret there; a typed letter goes into the text.
    const auto row = stage.find_text("ab");
    ASSERT_TRUE(row) << stage.listing();
    ASSERT_TRUE(stage.click(float(row->frame.x + 1), float(row->frame.y + row->frame.height / 2)));
    ASSERT_TRUE(stage.key(kiv_host::window::key::X, "x"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(change "xab\ncd\nef")")) << services::console_text(capture);
    EXPECT_TRUE(stage.find_text("xab")) << stage.listing();
    ASSERT_TRUE(stage.click_text("ask"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "asked")) << services::console_text(capture);
    auto lines = services::console_lines(capture);
    const auto from = std::find(lines.begin(), lines.end(), "value -> \"xab\\ncd\\nef\"");
    ASSERT_NE(from, lines.end()) << services::console_text(capture);
    // The methods answer in call order; the events they cause come with the engine's next batch.
    std::vector<std::string> answers;
    for (auto it = from; it != lines.end(); ++it)
        if (!it->starts_with("change ") && !it->starts_with("selectionChange ")) answers.push_back(*it);
    const std::vector<std::string> expected = {
        R"(value -> "xab\ncd\nef")",
        R"(caretBounds -> [2,20,true])",
        R"(rangeBounds empty -> [0])",
        R"(rangeBounds rows -> [0,20,40])",
        R"(rangeBounds number !! TypeError: Editor.rangeBounds: `range`: expected an object, got 5)",
        R"(presentDefinitionLink unasked -> undefined)",
        R"(presentDefinitionLink id !! TypeError: Editor.presentDefinitionLink: `id`: expected a number, got "x")",
        R"(hideDefinitionLink -> undefined)",
        R"(goToLine string !! TypeError: Editor.goToLine: `line`: expected a number, got "2")",
        R"(goToLine past -> undefined)",
        R"(goToLine -> undefined)",
        R"(selectedText -> "")",
        R"(setValue -> undefined)",
        R"(value after -> "one")",
        R"(asked)",
    };
    EXPECT_EQ(answers, expected) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(change "one")")) << services::console_text(capture);
    lines = services::console_lines(capture);
    // goToLine's caret at the third line's start, then the new text.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "selectionChange [[2,0]]"), lines.end()) << services::console_text(capture);
    // The line guard's warning names the method and the text's size.
    const auto warnings = capture.messages("kiv_base::editor");
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Editor.goToLine: line 9 out of range (the text has 3)"),
              warnings.end());
    EXPECT_TRUE(stage.find_text("one")) << stage.listing();
}

}  // namespace
}  // namespace kiv_base
