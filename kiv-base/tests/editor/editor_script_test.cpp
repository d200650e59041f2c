// The code editor as a script meets it: a bundle on the application stage imports `Editor`, sizes
// it by rows, hears the text and selection changes that typing on the keyboard makes, and calls
// methods through the element reference: the text, the caret's and a range's bounds (each of several
// asked at once answered on its own), a definition link answered for no request, and the argument
// errors and the line guard; and the completion requests typing raises, answered through the
// reference with a popup's items or ghost text, an older request's late answers left unshown; and
// the paste command a button runs through the reference, which reads the desktop's clipboard; and
// replacing the search's matches and editing ranges through the reference; and props set by name
// and every further method, with a read-only editor's "replaceAll"; and the press, hover,
// completion-accept and request events the user raises, each heard in its script form.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace kiv_base {
namespace {

namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;
// The desktop key code of the full stop, which the platform code leaves unnamed.
constexpr uint16_t EDITOR_SCRIPT_KEY_PERIOD = 0x2F;

// What both bundles start with: the imports, a call that logs its answer or its failure, and a
// button that runs a function when pressed.
constexpr std::string_view EDITOR_SCRIPT_HELPERS = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { Editor } from "kiv/base";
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
)js";

constexpr std::string_view EDITOR_SCRIPT_BUNDLE = R"js(
let api;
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
    await trying("bounds at once", async () => {
      const [c, r1, r2] = await Promise.all(
        [api.caretBounds(), api.rangeBounds(range(1, 0, 1, 1)), api.rangeBounds(range(2, 0, 2, 1))]);
      return [c.bounds.size.height, r1.map((b) => b.bounds.origin.y), r2.map((b) => b.bounds.origin.y)];
    });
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

// Two editors asking for completions as the user types: the first answers its popup requests with
// items, the second its inline requests with ghost text; buttons close both through the reference
// and try bad arguments.
constexpr std::string_view COMPLETION_SCRIPT_BUNDLE = R"js(
let popup, ghost;
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  append(page, Editor({
    ref: (a) => { popup = a; },
    defaultValue: "one",
    minRows: 2,
    maxRows: 2,
    completion: true,
    inlineCompletionDelay: 100000,
    onCompletionRequest: (e) => {
      log("completionRequest", e.id, e.trigger);
      popup.presentCompletions(e.id + 1, [{ label: "stale" }]);
      popup.presentCompletions(e.id, [{ label: "zebra", detail: "animal" }, { label: "zulu" }]);
    },
  }));
  append(page, Editor({
    ref: (a) => { ghost = a; },
    defaultValue: "two",
    minRows: 2,
    maxRows: 2,
    completion: true,
    inlineCompletionDelay: 0,
    onInlineCompletionRequest: (e) => {
      log("inlineCompletionRequest", e.id, e.offset);
      ghost.presentInlineCompletion(e.id, "ooples");
    },
  }));
  append(page, button("hide", async () => {
    await trying("hideCompletions", () => popup.hideCompletions());
    await trying("hideInlineCompletion", () => ghost.hideInlineCompletion());
    await trying("presentCompletions id", () => popup.presentCompletions("x", []));
    await trying("presentCompletions items", () => popup.presentCompletions(1, 5));
    await trying("presentCompletions incomplete", () => popup.presentCompletions(1, [], 3));
    await trying("presentInlineCompletion text", () => ghost.presentInlineCompletion(1, 5));
    log("hidden");
  }));
  return page;
}
mount(Page);
log("mounted");
)js";

// An editor whose script answers a completion request only once a newer one has been made: the
// older request's answers come before and after the newer one's.
constexpr std::string_view LATE_SCRIPT_BUNDLE = R"js(
let api;
const asked = [];
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  append(page, Editor({
    ref: (a) => { api = a; },
    defaultValue: "one",
    minRows: 2,
    maxRows: 2,
    completion: true,
    // Inline requests share the counter: none may come between the keys however slow the machine.
    inlineCompletionDelay: 100000,
    completionTriggerCharacters: ["."],
    onCompletionRequest: (e) => {
      log("completionRequest", e.id, e.trigger);
      asked.push(e.id);
      if (asked.length < 2) return;
      api.presentCompletions(asked[0], [{ label: "lateone" }]);
      api.presentCompletions(asked[1], [{ label: "freshone" }]);
      api.presentCompletions(asked[0], [{ label: "latertwo" }]);
      log("answered");
    },
  }));
  return page;
}
mount(Page);
log("mounted");
)js";

// An editor a bundle sets props on by name (an unknown name, a value of the wrong type, a value out
// of range) and listens to the events of, and a button that calls each method the other bundles
// leave, then "replaceAll" on a read-only editor.
constexpr std::string_view EVERY_SCRIPT_BUNDLE = R"js(
let api, still;
const at = (line, column) => ({ line, column });
const range = (a, b, c, d) => ({ start: at(a, b), end: at(c, d) });
const heads = (list) => JSON.stringify(list.map((s) => [s.head.line, s.head.column]));
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  const ed = Editor({
    ref: (a) => { api = a; },
    defaultValue: "fn a() {\n  one\n  two\n}\nx\ny\nz\nw",
    minRows: 3,
    maxRows: 3,
    onChange: (e) => log("change", JSON.stringify(e.value)),
    onSelectionChange: (e) => log("selectionChange", heads(e.selections)),
    onFocus: () => log("focus"),
    onBlur: () => log("blur"),
    onFoldChange: (e) => log("foldChange", JSON.stringify(e)),
  });
  append(page, ed);
  for (const [name, value] of [["fontSise", 20], ["fontSize", "big"], ["scrollBeyondLastLine", -3],
                               ["scrollBeyondLastLine", 2.5], ["fontSize", 1e9]]) {
    try {
      append(page, Editor({ [name]: value, defaultValue: name, minRows: 1, maxRows: 1 }));
      log("prop", name, "->", "set");
    } catch (e) {
      log("prop", name, "!!", failure(e));
    }
  }
  append(page, Editor({ ref: (a) => { still = a; }, defaultValue: "a a", readOnly: true, minRows: 1, maxRows: 1 }));
  append(page, button("every", async () => {
    await trying("focus", () => api.focus());
    await trying("insert", () => api.insert("q"));
    await trying("selections", async () => heads(await api.selections()));
    await trying("setSelections", () => api.setSelections([{ anchor: at(1, 2), head: at(1, 5) }]));
    await trying("selectedText", () => api.selectedText());
    await trying("canUndo", () => api.canUndo());
    await trying("canRedo", () => api.canRedo());
    await trying("fold", () => api.fold(0));
    await trying("folds", () => api.folds());
    await trying("unfold", () => api.unfold(0));
    await trying("foldRecursive", () => api.foldRecursive(0));
    await trying("unfoldRecursive", () => api.unfoldRecursive(0));
    await trying("foldLevel", () => api.foldLevel(1));
    await trying("foldRange", () => api.foldRange({ startLine: 4, endLine: 6 }));
    await trying("setFolds", () => api.setFolds([]));
    await trying("setFolds bad", () => api.setFolds(3));
    await trying("fold past", () => api.fold(99));
    await trying("scrollToLine", () => api.scrollToLine(7));
    await trying("scrolled", async () => (await api.scrollOffset()).y > 0);
    await trying("setScrollOffset", () => api.setScrollOffset({ x: 0, y: 20 }));
    await trying("scrollOffset", () => api.scrollOffset());
    await trying("visibleRange", () => api.visibleRange());
    await trying("offsetToPosition", () => api.offsetToPosition(10));
    await trying("offsetToPosition bad", () => api.offsetToPosition("x"));
    await trying("positionToOffset", () => api.positionToOffset(at(1, 2)));
    await trying("revealPosition", () => api.revealPosition(at(6, 0), true));
    await trying("showCompletions", () => api.showCompletions());
    await trying("blur", () => api.blur());
    await trying("read-only replaceAll", () => still.replaceAll("b"));
    await trying("read-only value", () => still.value());
    log("done");
  }));
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(EditorScript, ABundleTypesIntoTheEditorHearsItAndCallsItsMethods) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(EDITOR_SCRIPT_HELPERS) +
                                            std::string(EDITOR_SCRIPT_BUNDLE), dir,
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
        R"(bounds at once -> [20,[20],[40]])",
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

TEST(EditorScript, ABundleAnswersCompletionRequestsWithAPopupAndGhostTextAndClosesThem) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(EDITOR_SCRIPT_HELPERS) +
                                            std::string(COMPLETION_SCRIPT_BUNDLE),
                                        dir, std::nullopt);
    options.height = 300;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);

    // Typing a letter after "one" asks for completions; the answer for another request is dropped,
    // the one for this request fills the popup, filtered by what was typed.
    const auto first = stage.find_text("one");
    ASSERT_TRUE(first) << stage.listing();
    ASSERT_TRUE(stage.click(float(first->frame.x + first->frame.width + 20), float(first->frame.y + first->frame.height / 2)));
    ASSERT_TRUE(stage.key(kiv_host::window::key::SPACE, " "));
    ASSERT_TRUE(stage.key(kiv_host::window::key::Z, "z"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "completionRequest 1 typing")) << services::console_text(capture);
    stage.settle();
    EXPECT_TRUE(stage.find_text("ebra")) << stage.listing();
    EXPECT_TRUE(stage.find_text("ulu")) << stage.listing();
    EXPECT_TRUE(stage.find_text("animal")) << stage.listing();
    EXPECT_FALSE(stage.find_text("stale")) << stage.listing();
    // Escape closes the popup, which covers the editor below.
    ASSERT_TRUE(stage.key(kiv_host::window::key::ESCAPE, ""));
    stage.settle();
    EXPECT_FALSE(stage.find_text("animal")) << stage.listing();

    // Typing into the second editor asks for an inline completion, shown as ghost text after the caret.
    const auto second = stage.find_text("two");
    ASSERT_TRUE(second) << stage.listing();
    ASSERT_TRUE(stage.click(float(second->frame.x + second->frame.width + 20), float(second->frame.y + second->frame.height / 2)));
    ASSERT_TRUE(stage.key(kiv_host::window::key::SPACE, " "));
    ASSERT_TRUE(stage.key(kiv_host::window::key::A, "a"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "inlineCompletionRequest 3 5")) << services::console_text(capture);
    stage.settle();
    EXPECT_TRUE(stage.find_text("ooples")) << stage.listing();

    ASSERT_TRUE(stage.click_text("hide"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "hidden")) << services::console_text(capture);
    stage.settle();
    EXPECT_FALSE(stage.find_text("ooples")) << stage.listing();
    EXPECT_FALSE(stage.find_text("animal")) << stage.listing();
    auto lines = services::console_lines(capture);
    const auto from = std::find(lines.begin(), lines.end(), "hideCompletions -> undefined");
    ASSERT_NE(from, lines.end()) << services::console_text(capture);
    const std::vector<std::string> answers(from, lines.end());
    const std::vector<std::string> expected = {
        R"(hideCompletions -> undefined)",
        R"(hideInlineCompletion -> undefined)",
        R"(presentCompletions id !! TypeError: Editor.presentCompletions: `id`: expected a number, got "x")",
        R"(presentCompletions items !! TypeError: Editor.presentCompletions: `items`: expected an array, got 5)",
        R"(presentCompletions incomplete !! TypeError: Editor.presentCompletions: `incomplete`: expected a boolean, got 3)",
        R"(presentInlineCompletion text !! TypeError: Editor.presentInlineCompletion: `text`: expected a string, got 5)",
        R"(hidden)",
    };
    EXPECT_EQ(answers, expected) << services::console_text(capture);
}

TEST(EditorScript, AnAnswerToAnOlderRequestIsNotShownOnceANewerOneWasMade) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(EDITOR_SCRIPT_HELPERS) +
                                            std::string(LATE_SCRIPT_BUNDLE),
                                        dir, std::nullopt);
    options.height = 300;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    const auto shows = [&](std::string_view part) {
        const auto texts = stage.texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    // A letter asks (typing), left unanswered; the trigger character after it asks again.
    const auto row = stage.find_text("one");
    ASSERT_TRUE(row) << stage.listing();
    ASSERT_TRUE(stage.click(float(row->frame.x + row->frame.width + 20), float(row->frame.y + row->frame.height / 2)));
    ASSERT_TRUE(stage.key(kiv_host::window::key::SPACE, " "));
    ASSERT_TRUE(stage.key(kiv_host::window::key::Z, "z"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "completionRequest 1 typing")) << services::console_text(capture);
    ASSERT_TRUE(stage.key(EDITOR_SCRIPT_KEY_PERIOD, "."));
    ASSERT_TRUE(services::console_reaches(stage, capture, "answered")) << services::console_text(capture);
    stage.settle();
    const auto lines = services::console_lines(capture);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "completionRequest 2 character"), lines.end())
        << services::console_text(capture);
    EXPECT_TRUE(shows("freshone")) << stage.listing();
    EXPECT_FALSE(shows("lateone")) << stage.listing();
    EXPECT_FALSE(shows("latertwo")) << stage.listing();
}

constexpr std::string_view PASTE_SCRIPT_BUNDLE = R"js(
let api;
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  append(page, Editor({
    ref: (a) => { api = a; },
    defaultValue: "ab",
    minRows: 2,
    maxRows: 2,
    onChange: (e) => log("change", JSON.stringify(e.value)),
  }));
  append(page, button("paste", () => { api.run("paste"); log("ran"); }));
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(EditorScript, ThePasteCommandABundleRunsPastesTheClipboardAtTheCaret) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(EDITOR_SCRIPT_HELPERS) +
                                            std::string(PASTE_SCRIPT_BUNDLE),
                                        dir, std::nullopt);
    options.height = 200;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    // The caret after the row's text, then the clipboard's text pasted there by the button.
    const auto row = stage.find_text("ab");
    ASSERT_TRUE(row) << stage.listing();
    ASSERT_TRUE(stage.click(float(row->frame.x + row->frame.width + 20), float(row->frame.y + row->frame.height / 2)));
    const std::string clip = "Z\r\nY";
    stage.services().clipboard.write(
        {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(clip.begin(), clip.end())}});
    ASSERT_TRUE(stage.click_text("paste"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(change "abZ\nY")")) << services::console_text(capture);
    const auto lines = services::console_lines(capture);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ran"), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("change "); }), 1);
}

constexpr std::string_view REPLACE_SCRIPT_BUNDLE = R"js(
let api;
const range = (a, b, c, d) => ({ start: { line: a, column: b }, end: { line: c, column: d } });
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  append(page, Editor({
    ref: (a) => { api = a; },
    defaultValue: "one two one\nthree one",
    search: { query: "one" },
    minRows: 2,
    maxRows: 2,
    onChange: (e) => log("change", JSON.stringify(e.value)),
    onSearchChange: (e) => log("search", JSON.stringify(e.result)),
  }));
  append(page, button("replace", () => { api.replace("1"); log("replaced"); }));
  append(page, button("replace all", () => trying("replaceAll", () => api.replaceAll("ONE"))));
  append(page, button("edit", () => {
    api.edit([{ range: range(0, 0, 0, 1), text: "A" }, { range: range(1, 0, 1, 5), text: "B" }]);
    log("edited");
  }));
  return page;
}
mount(Page);
log("mounted");
)js";

// The search's next match selected and then replaced, then every match left, then two ranges edited
// at once: each through the element reference from a button, each one change of the text.
TEST(EditorScript, ABundleReplacesTheSearchsMatchesAndEditsRangesThroughTheReference) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(EDITOR_SCRIPT_HELPERS) +
                                            std::string(REPLACE_SCRIPT_BUNDLE),
                                        dir, std::nullopt);
    options.height = 240;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(search {"count":3})"))
        << services::console_text(capture);
    // A first "replace" only selects the next match; the second replaces it.
    ASSERT_TRUE(stage.click_text("replace"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(search {"count":3,"current":0})"))
        << services::console_text(capture);
    const auto changes = [&] {
        const auto lines = services::console_lines(capture);
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("change "); });
    };
    EXPECT_EQ(changes(), 0) << services::console_text(capture);
    ASSERT_TRUE(stage.click_text("replace"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(change "1 two one\nthree one")"))
        << services::console_text(capture);
    ASSERT_TRUE(stage.click_text("replace all"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(replaceAll -> {"count":2})")) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(change "1 two ONE\nthree ONE")"))
        << services::console_text(capture);
    ASSERT_TRUE(stage.click_text("edit"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(change "A two ONE\nB ONE")"))
        << services::console_text(capture);
    EXPECT_EQ(changes(), 3) << services::console_text(capture);
}

// Props set by name take their decoders' errors; every further method answers, each argument error
// and the line guard as the others do, and a read-only editor's "replaceAll" counts nothing.
TEST(EditorScript, ABundleSetsPropsByNameAndCallsEveryOtherMethod) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(EDITOR_SCRIPT_HELPERS) +
                                            std::string(EVERY_SCRIPT_BUNDLE),
                                        dir, std::nullopt);
    options.height = 240;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.click_text("every"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "blur")) << services::console_text(capture);
    // The answers in call order; the events they cause come with the engine's later batches.
    const auto is_event = [](const std::string& l) {
        return l.starts_with("change ") || l.starts_with("selectionChange ") || l.starts_with("foldChange ") ||
               l == "focus" || l == "blur";
    };
    std::vector<std::string> answers, folds;
    for (const std::string& line : services::console_lines(capture)) {
        if (line.starts_with("foldChange ")) folds.push_back(line);
        if (!is_event(line)) answers.push_back(line);
    }
    const std::vector<std::string> expected = {
        // A name the editor has no prop for is ignored and a value its decoder refuses leaves the
        // default (both warned below); a number out of the used range is taken and drawn clamped.
        "prop fontSise -> set",
        "prop fontSize -> set",
        "prop scrollBeyondLastLine -> set",
        "prop scrollBeyondLastLine -> set",
        "prop fontSize -> set",
        "mounted",
        "focus -> undefined",
        "insert -> undefined",
        R"(selections -> "[[0,1]]")",
        "setSelections -> undefined",
        R"(selectedText -> "one")",
        "canUndo -> true",
        "canRedo -> false",
        "fold -> undefined",
        R"(folds -> [{"startLine":0,"endLine":2}])",
        "unfold -> undefined",
        "foldRecursive -> undefined",
        "unfoldRecursive -> undefined",
        "foldLevel -> undefined",
        "foldRange -> undefined",
        "setFolds -> undefined",
        "setFolds bad !! TypeError: Editor.setFolds: `folds`: expected an array, got 3",
        "fold past -> undefined",
        "scrollToLine -> undefined",
        "scrolled -> true",
        "setScrollOffset -> undefined",
        R"(scrollOffset -> {"x":0,"y":20})",
        R"(visibleRange -> {"start":{"line":1,"column":0},"end":{"line":3,"column":1}})",
        R"(offsetToPosition -> {"line":1,"column":0})",
        R"(offsetToPosition bad !! TypeError: Editor.offsetToPosition: `offset`: expected a number, got "x")",
        "positionToOffset -> 12",
        "revealPosition -> undefined",
        "showCompletions -> undefined",
        "blur -> undefined",
        // A read-only editor replaces nothing and counts nothing.
        R"(read-only replaceAll -> {"count":0})",
        R"(read-only value -> "a a")",
        "done",
    };
    EXPECT_EQ(answers, expected) << services::console_text(capture);
    const std::vector<std::string> fold_events = {
        R"(foldChange {"folds":[{"startLine":0,"endLine":2}]})",
        R"(foldChange {"folds":[]})",
        R"(foldChange {"folds":[{"startLine":0,"endLine":2}]})",
        R"(foldChange {"folds":[]})",
        R"(foldChange {"folds":[{"startLine":0,"endLine":2}]})",
        R"(foldChange {"folds":[{"startLine":0,"endLine":2},{"startLine":4,"endLine":6}]})",
        R"(foldChange {"folds":[]})",
    };
    EXPECT_EQ(folds, fold_events) << services::console_text(capture);
    const auto lines = services::console_lines(capture);
    for (const char* event : {"focus", "blur", R"(change "qfn a() {\n  one\n  two\n}\nx\ny\nz\nw")",
                              "selectionChange [[1,5]]"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), event), lines.end()) << event << "\n" << services::console_text(capture);
    const auto protocol = capture.messages("kiv_js::protocol");
    for (const char* warning : {"Editor: unknown prop `fontSise`", R"(Editor.fontSize: expected a number, got "big")",
                                "Editor.scrollBeyondLastLine: expected a boolean or a whole number of rows, got -3",
                                "Editor.scrollBeyondLastLine: expected a boolean or a whole number of rows, got 2.5"})
        EXPECT_NE(std::find(protocol.begin(), protocol.end(), warning), protocol.end()) << warning;
    // No name the editor takes is reported as unknown.
    for (const auto& warning : protocol) {
        if (warning.find("unknown prop") != std::string::npos) {
            EXPECT_EQ(warning, "Editor: unknown prop `fontSise`");
        }
    }
    const auto guard = capture.messages("kiv_base::editor");
    EXPECT_NE(std::find(guard.begin(), guard.end(), "Editor.fold: line 99 out of range (the text has 8)"), guard.end());
    // The editors the refused and clamped props were given start with their texts.
    for (const char* text : {"fontSise", "fontSize", "scrollBeyondLastLine"}) EXPECT_TRUE(stage.find_text(text)) << text;
}

// An editor on macOS whose bundle listens to the events the other bundles leave out, each raised
// by the user: a press on the text and on a line number, a secondary press, a pointer resting on
// a word and typing after it, a completion the bundle answers and Enter accepts, Command-E, F12
// and Command-full stop. Each payload comes in its script form.
constexpr std::string_view EVENTS_SCRIPT_BUNDLE = R"js(
let api;
const hear = (name) => (e) => log(name, JSON.stringify(e === undefined ? null : e));
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  append(page, Editor({
    ref: (a) => { api = a; },
    defaultValue: "alpha beta\ngamma",
    minRows: 3,
    maxRows: 3,
    completion: true,
    inlineCompletionDelay: 100000,
    onTextPress: hear("textPress"),
    onLineNumberPress: hear("lineNumberPress"),
    onContextMenu: hear("contextMenu"),
    onHover: hear("hover"),
    onHoverEnd: hear("hoverEnd"),
    onFindWithSelection: hear("findWithSelection"),
    onCompletionRequest: (e) => api.presentCompletions(e.id, [{ label: "gammaray", detail: "ray" }]),
    onCompletionAccept: hear("completionAccept"),
    onDefinitionRequest: hear("definitionRequest"),
    onCodeActionRequest: hear("codeActionRequest"),
  }));
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(EditorScript, ABundleHearsThePressHoverCompletionAndRequestEventsTheUserRaises) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(EDITOR_SCRIPT_HELPERS) +
                                            std::string(EVENTS_SCRIPT_BUNDLE),
                                        dir, std::nullopt);
    options.height = 200;
    options.environment.os = kiv_core::platform::OsKind::Macos;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    namespace window = kiv_host::window;
    namespace key = kiv_host::window::key;
    const auto pointer = [&stage](window::EventType type, float x, float y) {
        window::Event e;
        e.type = type;
        e.location = {x, y};
        e.click_count = 1;
        e.pressed_buttons = type == window::EventType::LeftMouseUp || type == window::EventType::MouseMoved ? 0 : 1;
        return stage.send(e);
    };
    const auto row = stage.find_text("alpha beta");
    ASSERT_TRUE(row) << stage.listing();
    const float advance = float(row->frame.width) / 10;
    const float y = float(row->frame.y + row->frame.height / 2);
    const float x0 = float(row->frame.x);
    // Settles until the console has a line starting with `head`, within 20 seconds of settling.
    const auto heard = [&](std::string_view head) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            for (const std::string& seen : services::console_lines(capture))
                if (seen.starts_with(head)) return true;
            if (std::chrono::steady_clock::now() > give_up || !stage.settle()) return false;
        }
    };

    // A press on the text, then on the second line's number.
    ASSERT_TRUE(stage.click(x0 + 1.5f * advance, y));
    ASSERT_TRUE(heard(R"(textPress {"position":{"line":0,"column":1},"offset":1,"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":5}})"))
        << services::console_text(capture);
    const auto number = stage.find_text("2");
    ASSERT_TRUE(number) << stage.listing();
    ASSERT_TRUE(stage.click(float(number->frame.x + number->frame.width / 2), float(number->frame.y + number->frame.height / 2)));
    ASSERT_TRUE(heard(R"(lineNumberPress {"line":1})")) << services::console_text(capture);
    // A secondary press on "beta".
    ASSERT_TRUE(pointer(window::EventType::RightMouseDown, x0 + 7.5f * advance, y));
    ASSERT_TRUE(pointer(window::EventType::RightMouseUp, x0 + 7.5f * advance, y));
    ASSERT_TRUE(heard("contextMenu ")) << services::console_text(capture);
    // The pointer rests on "alpha"; typing at the end of the second line ends the hover and asks
    // for completions, which the bundle answers and Enter accepts.
    ASSERT_TRUE(stage.click(float(row->frame.x + row->frame.width + 40), y + float(row->frame.height)));
    ASSERT_TRUE(pointer(window::EventType::MouseMoved, x0 + 2.5f * advance, y));
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(600)));
    ASSERT_TRUE(heard("hover ")) << services::console_text(capture);
    ASSERT_TRUE(stage.key(key::SPACE, " "));
    ASSERT_TRUE(stage.key(key::G, "g"));
    ASSERT_TRUE(heard("hoverEnd null")) << services::console_text(capture);
    stage.settle();
    ASSERT_TRUE(stage.find_text("ray")) << stage.listing();
    ASSERT_TRUE(stage.key(key::RETURN, "\r"));
    ASSERT_TRUE(heard("completionAccept ")) << services::console_text(capture);
    stage.settle();
    EXPECT_TRUE(stage.find_text("gamma gammaray")) << stage.listing();
    // Command-E, F12 and Command-full stop with the caret after "gammaray".
    ASSERT_TRUE(stage.key(key::E, "e", window::modifier::COMMAND));
    ASSERT_TRUE(heard("findWithSelection ")) << services::console_text(capture);
    ASSERT_TRUE(stage.key(key::F12, ""));
    ASSERT_TRUE(heard("definitionRequest ")) << services::console_text(capture);
    ASSERT_TRUE(stage.key(EDITOR_SCRIPT_KEY_PERIOD, ".", window::modifier::COMMAND));
    ASSERT_TRUE(heard("codeActionRequest ")) << services::console_text(capture);
    // The payloads in their script forms.
    const auto lines = services::console_lines(capture);
    const auto find = [&lines](std::string_view head) -> std::string {
        for (const std::string& l : lines)
            if (l.starts_with(head)) return l;
        return {};
    };
    // The secondary press lies past the middle of "beta"'s first letter: the nearer boundary.
    EXPECT_NE(find("contextMenu ").find(R"("position":{"line":0,"column":8})"), std::string::npos) << find("contextMenu ");
    EXPECT_NE(find("hover ").find(R"("range":{"start":{"line":0,"column":0},"end":{"line":0,"column":5}})"),
              std::string::npos)
        << find("hover ");
    EXPECT_NE(find("completionAccept ").find(R"("label":"gammaray")"), std::string::npos) << find("completionAccept ");
    EXPECT_NE(find("definitionRequest ").find(R"("trigger":"key")"), std::string::npos) << find("definitionRequest ");
    EXPECT_NE(find("codeActionRequest ").find(R"("position":{"line":1,"column":14})"), std::string::npos)
        << find("codeActionRequest ");
}

}  // namespace
}  // namespace kiv_base
