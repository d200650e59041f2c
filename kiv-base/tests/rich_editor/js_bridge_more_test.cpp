// More of the rich editor's script bridge as bundles meet it on the application stage (the real
// driver on its engine thread, the surface and its mounter, the headless host).

#include "kiv-base/tests/rich_editor/js_support.h"

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/window/keys.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

using rich_js::Lines;
namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;

bool logged_warning(const kiv_core::log::Capture& capture, std::string_view text) {
    const auto lines = capture.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
        return line.level == kiv_core::log::Level::Warn && line.message.find(text) != std::string::npos;
    });
}

// A document of sixteen lists, each inside the last one's item, as `getJSON` hands it out, comes
// back whole through the `content` prop of a mounted editor, and so does a paragraph of 180,001
// text nodes (over a million entries); one nested past what the model holds (five thousand quotes, ten thousand JSON
// levels) is refused with the content's own limit, and its editor starts empty.
constexpr std::string_view CONTENT_PROP_BUNDLE = R"js(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { RichEditor, RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const list = (level) => ({
  type: "bulletList",
  content: [{
    type: "listItem",
    content: [{ type: "paragraph", content: [{ type: "text", text: `level ${level}` }] }, ...(level < 16 ? [list(level + 1)] : [])],
  }],
});
const handedOut = createRichEditor({ content: { type: "doc", content: [list(1)] } }).getJSON();
let depth = 0;
for (let at = handedOut; at && typeof at === "object"; at = Array.isArray(at) ? at[at.length - 1] : at.content) ++depth;
log("handed out", depth, createRichEditor({ content: handedOut }).getText().split("\n").length);
let deep = { type: "paragraph", content: [{ type: "text", text: "deepest" }] };
for (let i = 0; i < 5000; ++i) deep = { type: "blockquote", content: [deep] };
// One paragraph of 180,000 letters, bold and plain in turn: over a million entries, past the generic
// 1,048,576.
const letters = [];
for (let i = 0; i < 180000; ++i) letters.push(i % 2 ? { type: "text", text: "b", marks: [{ type: "bold" }] } : { type: "text", text: "p" });
letters.push({ type: "text", text: " many" });
const many = { type: "doc", content: [{ type: "paragraph", content: letters }] };
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  for (const [content, height] of [[handedOut, 420], [{ type: "doc", content: [deep] }, 60], [many, 60]]) {
    const box = element("view");
    prop(box, "style", { height, overflow: "hidden" });
    append(box, RichEditor({ content }));
    append(page, box);
  }
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(RichJsBridgeStage, TheContentPropTakesADocumentAsDeepAsTheModelHoldsAndRefusesADeeperOne) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(CONTENT_PROP_BUNDLE), dir, std::nullopt);
    options.width = 480;
    options.height = 900;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    // Sixty-nine JSON levels down to the innermost text, past the value bridge's generic 64.
    EXPECT_EQ(services::console_lines(capture), (Lines{"handed out 69 16", "mounted"}));
    for (const char* text : {"level 1", "level 8", "level 16"}) EXPECT_TRUE(stage.find_text(text)) << text << "\n" << stage.listing();
    const auto texts = stage.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) { return text.ends_with("pb many"); }))
        << stage.listing();
    EXPECT_FALSE(stage.find_text("deepest")) << stage.listing();
    EXPECT_TRUE(logged_warning(capture, "RichEditor.content: the content nests deeper than 1026 levels"))
        << services::console_text(capture);
}

// Depth through the calls that take content and commands: a document of sixteen nested lists that
// `getJSON` hands out comes back whole through `createRichEditor`, `setContent` and
// `insertContent`; ten thousand JSON levels are refused with the content's RangeError by each of
// them; "chain" and "first" nest 64 levels at most, deeper refused with a TypeError naming the bound.
constexpr std::string_view DEPTH_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const list = (level) => ({
  type: "bulletList",
  content: [{
    type: "listItem",
    content: [{ type: "paragraph", content: [{ type: "text", text: `level ${level}` }] }, ...(level < 16 ? [list(level + 1)] : [])],
  }],
});
const json = createRichEditor({ content: { type: "doc", content: [list(1)] } }).getJSON();
const same = (e) => JSON.stringify(e.getJSON()) === JSON.stringify(json);
trying("create", () => same(createRichEditor({ content: json })));
// Without the starter's plugins, whose trailing node would add a paragraph after the last list.
trying("set", () => { const e = createRichEditor({ content: "x", plugins: [] }); e.setContent(json); return same(e); });
trying("insert", () => { const e = createRichEditor({ content: "" }); e.insertContent(json.content); return e.getText().split("\n").length; });
trying("run insertContent", () => { const e = createRichEditor({ content: "" }); return [e.run({ command: "insertContent", content: json.content }), e.getText().split("\n").length]; });

let deep = { type: "paragraph", content: [{ type: "text", text: "deepest" }] };
for (let i = 0; i < 5000; ++i) deep = { type: "blockquote", content: [deep] };
deep = { type: "doc", content: [deep] };
const kept = createRichEditor({ content: "kept" });
trying("create deep", () => createRichEditor({ content: deep }));
trying("set deep", () => kept.setContent(deep));
trying("insert deep", () => kept.insertContent(deep));
trying("run insertContent deep", () => kept.run({ command: "insertContent", content: deep }));
trying("kept", () => [kept.getText(), kept.revision]);

const nested = (levels, kind) => {
  let c = { command: "insertText", text: "a" };
  for (let i = 1; i < levels; ++i) c = { command: kind, commands: [c] };
  return c;
};
// A refusal names the member's path down to where the bound is passed: its end is what tells.
const ending = (f) => {
  try {
    return f();
  } catch (e) {
    const m = e.message;
    return `${e.name}: ${m.slice(0, m.indexOf("`commands`"))}${m.split("`commands`: [0]: ").length - 1} x "\`commands\`: [0]: ", ${m.slice(m.lastIndexOf("[0]: ") + 5)}`;
  }
};
for (const kind of ["chain", "first"]) {
  const e = createRichEditor({ content: "" });
  trying(`${kind} of 64 levels`, () => [e.run(nested(64, kind)), e.can(nested(64, kind)), e.getText()]);
  trying(`${kind} of 65 levels`, () => ending(() => e.run(nested(65, kind))));
  trying(`${kind} of 10000 levels`, () => ending(() => e.run(nested(10000, kind))));
  trying(`can ${kind} of 10000 levels`, () => ending(() => e.can(nested(10000, kind))));
  trying(`${kind} after`, () => [e.getText(), e.revision]);
}
log("done");
)js";

TEST(RichJsBridge, DocumentsAsDeepAsTheModelHoldsCrossEveryContentCallAndDeeperOnesAreRefused) {
    const std::string chained = R"(63 x \"`commands`: [0]: \", `commands`: \"chain\" and \"first\" commands nest at most 64 levels deep")";
    const Lines expected = {
        "create -> true",
        "set -> true",
        // Sixteen list items, and the empty paragraph the inserted lists went into.
        "insert -> 17",
        "run insertContent -> [true,17]",
        "create deep !! RangeError: the content nests deeper than 1026 levels",
        "set deep !! RangeError: the content nests deeper than 1026 levels",
        "insert deep !! RangeError: the content nests deeper than 1026 levels",
        // A command's content member is read as the command is decoded: a TypeError.
        "run insertContent deep !! TypeError: RichEditorSession.run: `command`: `content`: the content nests deeper than 1026 levels",
        R"(kept -> ["kept",0])",
        R"(chain of 64 levels -> [true,true,"a"])",
        R"(chain of 65 levels -> "TypeError: RichEditorSession.run: `command`: )" + chained,
        R"(chain of 10000 levels -> "TypeError: RichEditorSession.run: `command`: )" + chained,
        R"(can chain of 10000 levels -> "TypeError: RichEditorSession.can: `command`: )" + chained,
        R"(chain after -> ["a",1])",
        R"(first of 64 levels -> [true,true,"a"])",
        R"(first of 65 levels -> "TypeError: RichEditorSession.run: `command`: )" + chained,
        R"(first of 10000 levels -> "TypeError: RichEditorSession.run: `command`: )" + chained,
        R"(can first of 10000 levels -> "TypeError: RichEditorSession.can: `command`: )" + chained,
        R"(first after -> ["a",1])",
        "done",
    };
    EXPECT_EQ(rich_js::run_bundle(DEPTH_BUNDLE, expected.back()), expected);
}

// The events of a transaction that deletes two ranges, in their order; and subscriptions that end
// with the script scope that made them: an effect's run when it runs again, a module's evaluation
// when hot reload evaluates it again.
constexpr std::string_view EVENTS_BUNDLE = R"js(
import { signal, effect } from "kiv";
import { hot } from "kiv:hot";
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const e = createRichEditor({ content: "abcdef", plugins: [] });
const heard = [];
for (const name of ["revision", "transaction", "delete", "update", "selectionUpdate"])
  e.on(name, (payload) => heard.push(`${name} ${JSON.stringify(payload)}`));
const steps = [];
const step = (label, f) => steps.push(() => { heard.length = 0; trying(label, f); });
const showHeard = () => { log("heard", heard.length); for (const line of heard) log(" ", line); };
const typed = (text) => e.run({ command: "insertText", text });

// "b", then "ef" of what is left ("acdef", positions 4 to 6).
step("two deletes", () => e.dispatch({ steps: [{ stepType: "replace", from: 2, to: 3 }, { stepType: "replace", from: 4, to: 6 }] }));
steps.push(showHeard);

// Each step's listeners are heard after the step; the next step shows what they heard. A step that
// types goes on when its selection event, the last of its commit, has been delivered.
const owners = [];
let waiting = false;
e.on("selectionUpdate", () => { if (waiting) { waiting = false; setTimeout(next, 0); } });
const owned = (label, f, types = true) => step(label, () => { waiting = types; return [JSON.stringify(owners.splice(0)), f()]; });
const run = signal(0);
effect(() => {
  const n = run();
  if (n < 2) e.on("update", () => owners.push(`effect run ${n}`));
});
hot.define("editor.js", () => { e.on("update", () => owners.push("module 1")); });
hot.start("editor.js");
owned("typed", () => typed("1"));
owned("effect again", () => { run.set(1); return typed("2"); });
owned("effect without", () => { run.set(2); return typed("3"); });
owned("module again", () => { hot.update({ "editor.js": () => { e.on("update", () => owners.push("module 2")); } }); return typed("4"); });
owned("text", () => e.getText(), false);
function next() {
  const f = steps.shift();
  if (!f) return log("done");
  f();
  if (!waiting) setTimeout(next, 0);
}
next();
)js";

TEST(RichJsBridge, EventsOfTwoDeletesComeInOrderAndSubscriptionsEndWithTheirScope) {
    const Lines expected = {
        "two deletes -> undefined",
        // One transaction, then one delete per removed range (in the positions before it and
        // after it), then the update; the caret stays, so no selection event.
        "heard 5",
        R"(  revision {"revision":1})",
        R"(  transaction {"origin":"api","docChanged":true,"meta":[],"steps":2})",
        R"(  delete {"from":2,"to":3,"newFrom":2,"newTo":2})",
        R"(  delete {"from":5,"to":7,"newFrom":4,"newTo":4})",
        R"(  update {"revision":1})",
        // What the owned listeners heard of the deletes' update, then of each typing.
        R"(typed -> ["[\"effect run 0\",\"module 1\"]",true])",
        R"(effect again -> ["[\"effect run 0\",\"module 1\"]",true])",
        // The effect ran again: its first run's listener ended, its second run's took over.
        R"(effect without -> ["[\"module 1\",\"effect run 1\"]",true])",
        // It ran once more, subscribing nothing: none of its runs hears.
        R"(module again -> ["[\"module 1\"]",true])",
        // Hot reload evaluated the module again: its first evaluation's listener ended.
        R"(text -> ["[\"module 2\"]","1234acd"])",
        "done",
    };
    EXPECT_EQ(rich_js::run_bundle(EVENTS_BUNDLE, expected.back()), expected);
}

// A script plugin's hooks as a script's own calls meet them: a filter that lets a transaction
// through, drops it, or answers wrongly (a warning, and it goes through); an append hook that
// appends a transaction of its own, throws, or answers with no transaction (warnings, nothing
// appended); a transaction the filter drops handed to `applyTransaction`.
constexpr std::string_view HOOKS_BUNDLE = R"js(
import { RichEditorApi, RichEditorPlugin } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const p = new RichEditorPlugin("watch");
trying("key", () => p.key);
const e = createRichEditor({ content: "ab", plugins: [p] });
const heard = [];
e.on("transaction", (t) => heard.push(`${t.origin} ${t.steps} ${JSON.stringify(t.meta)}`));
const typed = (label, text) => trying(label, () => [e.run({ command: "insertText", text }), e.getText()]);

for (const [label, filter] of [
  ["lets through", () => true],
  ["drops", () => false],
  ["answers a number", () => 1],
  ["throws", () => { throw new Error("no filter"); }],
]) {
  p.filterTransaction(filter);
  typed(`filter ${label}`, "f");
}
p.filterTransaction(() => true);

let appended = 0;
const bang = { steps: [{ stepType: "replace", from: 1, to: 1, slice: { content: [{ type: "text", text: "!" }] } }] };
for (const [label, append] of [
  ["appends once", (trs, state) => (appended++ === 0 ? bang : null)],
  ["throws", () => { throw new Error("no append"); }],
  ["answers no transaction", () => ({ steps: 5 })],
  ["answers a step that fails", () => ({ steps: [{ stepType: "replace", from: 900, to: 901 }] })],
]) {
  p.appendTransaction(append);
  typed(`append ${label}`, "a");
}
p.appendTransaction(() => null);

// Handed to the dispatch handler, then applied while the filter drops it.
p.filterTransaction(() => false);
e.dispatchTransaction = (tr) => trying("apply dropped", () => [show(e.applyTransaction(tr)), e.getText()]);
trying("run into the handler", () => e.run({ command: "insertText", text: "d" }));
trying("after", () => [e.getText(), e.revision]);
// Events are delivered after the turn: one per transaction applied.
setTimeout(() => {
  for (const line of heard) log("heard", line);
  log("done");
}, 0);
)js";

TEST(RichJsBridge, APluginsHooksLetThroughDropAppendAndWarn) {
    const Lines expected = {
        R"(key -> "watch")",
        R"(filter lets through -> [true,"fab"])",
        // The command ran; its transaction never reached the document.
        R"(filter drops -> [true,"fab"])",
        R"(filter answers a number -> [true,"ffab"])",
        R"(filter throws -> [true,"fffab"])",
        R"(append appends once -> [true,"!fffaab"])",
        R"(append throws -> [true,"!fffaaab"])",
        R"(append answers no transaction -> [true,"!fffaaaab"])",
        R"(append answers a step that fails -> [true,"!fffaaaaab"])",
        R"(apply dropped -> ["undefined","!fffaaaaab"])",
        "run into the handler -> true",
        R"(after -> ["!fffaaaaab",8])",
        // Three typings through the filters that let them pass, then four typings and the one
        // transaction appended; nothing for the dropped ones.
        "heard api 1 []",
        "heard api 1 []",
        "heard api 1 []",
        "heard api 1 []",
        R"(heard api 1 ["appendedTransaction"])",
        "heard api 1 []",
        "heard api 1 []",
        "heard api 1 []",
        "done",
    };
    Lines warnings;
    EXPECT_EQ(rich_js::run_bundle(HOOKS_BUNDLE, expected.back(), &warnings), expected);
    const std::string target = "kiv_base::rich_editor::js::plugins ";
    EXPECT_EQ(warnings, (Lines{
                            target + "watch: filterTransaction threw: expected a boolean, got 1",
                            target + "watch: filterTransaction threw: no filter",
                            target + "watch: appendTransaction threw: no append",
                            target + "watch: appendTransaction: `steps`: expected an array, got 5",
                            target + "watch: appendTransaction: `steps`: [0]: step failed: Position 900 out of range (0..=12)",
                        }));
}

// An editor the bundle mounts, measured, dragged and focused from the script while the user types,
// moves the pointer and presses keys: the geometry members in view and page coordinates, the block
// drag requests, `composing` and `isFocused`, `focus` and `blur`; a plugin whose filter drops every
// transaction passes over the user's typing, and one whose second `captureKeys` is refused keeps the
// keys of its first.
constexpr std::string_view VIEW_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { RichEditor, RichEditorApi, RichEditorPlugin } from "kiv/base";
const { createRichEditor, history, starterKeymap } = RichEditorApi;

const strict = new RichEditorPlugin("strict");
let strictly = false;
strict.filterTransaction(() => !strictly);
const keys = new RichEditorPlugin("keys");
const editor = createRichEditor({ plugins: [keys, strict, history(), starterKeymap()], content: "one\n\ntwo\n\nthree", format: "markdown" });
trying("keys", () => keys.captureKeys(["ArrowLeft"], (key) => log("captured", key, JSON.stringify(editor.selection))) === keys);
trying("bad keys", () => keys.captureKeys(["Hyper-x"], (key) => log("wrongly captured", key)));
// No view yet: nothing to measure, and the drag requests reach no one.
trying("unmounted", () => [editor.coordsAtPos(1), editor.posAtCoords({ x: 1, y: 1 }), editor.pageCoordsAtPos(1),
  editor.posAtPageCoords({ x: 1, y: 1 }), editor.pageNodeRect(0), editor.selectionRect(), editor.dragBlock(0, { x: 1, y: 1 }),
  editor.dragTo({ x: 1, y: 1 }), editor.endDrag(), editor.isFocused, editor.composing].map(show));
trying("no point", () => editor.dragBlock(0, { x: 1 }));
trying("past the end", () => editor.dragBlock(18, { x: 1 }));
let focused = 0;
for (const name of ["focus", "blur"])
  editor.on(name, () => {
    // The first focus comes from `autoFocus`, before the pointer has moved over the editor.
    if (name === "focus" && focused++ === 0) log("first focus", editor.isFocused);
    else log("event", name, editor.isFocused);
  });
editor.on("update", () => log("text", JSON.stringify(editor.getText())));
const rect = (r) => (r ? [r.x, r.y, r.width, r.height].map(Math.round).join(" ") : "null");
const page = (r) => (r ? { x: r.x + 1, y: r.y + r.height / 2 } : null);
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 22, backgroundColor: "#dddddd" });
  prop(view, "onPress", () => trying(label, run));
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
function Page() {
  const root = element("view");
  prop(root, "style", { flexGrow: 1, padding: 8 });
  const box = element("view");
  prop(box, "style", { height: 160 });
  append(box, RichEditor({ editor, autoFocus: true }));
  append(root, box);
  append(root, button("state", () => [editor.composing, editor.isFocused]));
  append(root, button("measure", () => {
    const caret = editor.coordsAtPos(6);
    return {
      caret: rect(caret),
      at: editor.posAtCoords({ x: caret.x + 1, y: caret.y + caret.height / 2 }),
      bad: [editor.posAtCoords({ x: "1", y: 2 }), editor.posAtCoords(5)],
      pageCaret: rect(editor.pageCoordsAtPos(6)),
      pageAt: editor.posAtPageCoords(page(editor.pageCoordsAtPos(6))),
      blocks: [0, 5, 10].map((pos) => rect(editor.pageNodeRect(pos))),
      inside: rect(editor.pageNodeRect(6)),
      selection: rect(editor.selectionRect()),
    };
  }));
  append(root, button("select", () => [editor.run({ command: "setTextSelection", pos: 6, head: 8 }), rect(editor.selectionRect())]));
  append(root, button("drag", () => {
    const blocks = editor.doc.content.map((b) => b.content[0].text.length + 2);
    const last = blocks.slice(0, -1).reduce((sum, size) => sum + size, 0);
    const from = editor.pageNodeRect(0), to = editor.pageNodeRect(last);
    editor.dragBlock(0, { x: from.x + 2, y: from.y + 2 });
    editor.dragTo({ x: to.x + 2, y: to.y + to.height - 1 });
    editor.endDrag();
    return editor.getText();
  }));
  append(root, button("strict", () => (strictly = !strictly)));
  append(root, button("capture", () => { keys.capturing = true; return keys.capturing; }));
  append(root, button("blur", () => { editor.blur(); return editor.isFocused; }));
  append(root, button("focus", () => { editor.focus(); return editor.isFocused; }));
  return root;
}
mount(Page);
log("mounted");
)js";

TEST(RichJsBridgeStage, AMountedEditorIsMeasuredDraggedAndFocusedFromTheScript) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(rich_js::TRYING) + std::string(VIEW_BUNDLE),
                                        dir, std::nullopt);
    options.width = 320;
    options.height = 400;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    const auto lines_of = [&](const std::function<bool()>& act) {
        const size_t from = services::console_lines(capture).size();
        EXPECT_TRUE(act());
        EXPECT_TRUE(stage.settle());
        const Lines all = services::console_lines(capture);
        return Lines(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end());
    };
    const auto click = [&](std::string_view label) { return lines_of([&] { return stage.click_text(label); }); };
    EXPECT_EQ(services::console_lines(capture),
              (Lines{"keys -> true", "bad keys !! Error: unrecognized modifier `Hyper` in key binding `Hyper-x`",
                     R"(unmounted -> ["null","null","null","null","null","null","undefined","undefined","undefined","false","false"])",
                     "no point -> undefined",
                     "past the end !! RangeError: dragBlock: position 18 out of range (the document's are 0 to 17)", "mounted",
                     "first focus true"}));
    // The caret after "one" (position 6, the second line's start), in view points and in page
    // points (the content sits at the page's padding of 8); a position inside a block starts none.
    const std::string measured = R"(measure -> {"caret":"0 17 0 16","at":6,"bad":[null,null],"pageCaret":"8 25 0 16","pageAt":6,)"
                                 R"("blocks":["8 8 304 17","8 25 304 17","8 42 304 17"],"inside":"null","selection":"0 0 0 16"})";
    EXPECT_EQ(click("state"), Lines{"state -> [false,true]"});
    EXPECT_EQ(click("measure"), Lines{measured});
    // A pointer move over the content measures the same shift again.
    ASSERT_TRUE(stage.mouse_move(60, 30));
    EXPECT_EQ(click("measure"), Lines{measured});
    // The selection of "tw" is measured once the view shows it: within the call that made it the
    // view still shows the caret before.
    EXPECT_EQ(click("select"), Lines{R"(select -> [true,"0 0 0 16"])"});
    std::string selected = measured;
    selected.replace(selected.find(R"("selection":"0 0 0 16")"), 22, R"("selection":"0 17 17 16")");
    EXPECT_EQ(click("measure"), Lines{selected});
    // Typing with a filter that drops every transaction of the script's own calls: the user's
    // typing passes it by.
    EXPECT_EQ(click("strict"), Lines{"strict -> true"});
    EXPECT_EQ(lines_of([&] { return stage.key(kiv_host::window::key_code_for_keysym('z').value_or(0), "z"); }),
              Lines{R"(text "one\nzo\nthree")"});
    EXPECT_EQ(click("strict"), Lines{"strict -> false"});
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.window());
    kiv_host::headless::HeadlessEditor* input = nullptr;
    for (auto it = window.editors().rbegin(); it != window.editors().rend() && !input; ++it)
        if (auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get()); !e->removed()) input = e;
    ASSERT_NE(input, nullptr);
    input->compose(u"ni");
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(click("state"), Lines{"state -> [true,true]"});
    input->type(u"\u4f60");
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(click("state"), Lines{"state -> [false,true]"});
    // The first block dragged below the last by the script's requests to the mounted view: the
    // move lands when the view drops it, after the call.
    EXPECT_EQ(click("drag"), (Lines{R"(drag -> "one\nz你o\nthree")", R"(text "z你o\nthree\none")"}));
    // The keys of the first `captureKeys` stayed: ArrowLeft goes to the handler, and the moved
    // block stays selected.
    EXPECT_EQ(click("capture"), Lines{"capture -> true"});
    EXPECT_EQ(lines_of([&] { return stage.key(kiv_host::window::key::LEFT); }), Lines{R"(captured ArrowLeft {"type":"node","anchor":12})"});
    EXPECT_EQ(click("blur"), (Lines{"blur -> true", "event blur false"}));
    EXPECT_EQ(click("focus"), (Lines{"focus -> false", "event focus true"}));
}

}  // namespace
