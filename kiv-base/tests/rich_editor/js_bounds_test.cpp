// The rich editor's script bridge at scale, as a bundle meets it on the application stage: a
// hundred thousand listeners, runs, sessions, plugins and decorations, ten thousand extensions and
// ten megabytes of content in every format. Each bundle does the work in one script turn and logs
// what it saw; work that grew with the square of its size would not finish before the stage gives
// up waiting.

#include "kiv-base/tests/rich_editor/js_support.h"
#include "kiv-core/element/component/root.h"

namespace {

using rich_js::Lines;
namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;

constexpr std::string_view LISTENERS_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const e = createRichEditor({ content: "hello" });
const heard = [];
let count = 0;
const stops = [];
for (let i = 0; i < 100000; ++i) stops.push(e.on("update", () => { ++count; if (i % 25000 === 0 || i % 25000 === 1) heard.push(i); }));
// Subscribed last, this one hears each update after all the others.
let phase = 0;
e.on("update", () => {
  log("heard", count, JSON.stringify(heard));
  count = 0;
  heard.length = 0;
  if (phase++ === 0) {
    for (let i = 0; i < stops.length; i += 2) stops[i]();
    stops[0]();
    e.run({ command: "insertText", text: "b" });
  } else {
    e.dispose();
    trying("stops after dispose", () => stops.forEach((stop) => stop()));
    trying("disposed", () => e.revision);
  }
});
e.run({ command: "insertText", text: "a" });
log("call returned", count);
)js";

TEST(RichJsBounds, AHundredThousandListenersSubscribeHearStopAndGoWithTheirObject) {
    const Lines expected = {
        "call returned 0",
        "heard 100000 [0,1,25000,25001,50000,50001,75000,75001]",
        // Every even listener stopped: the odd half still hears, in subscription order.
        "heard 50000 [1,25001,50001,75001]",
        // Disposing ended the rest; stopping afterwards does nothing.
        "stops after dispose -> undefined",
        "disposed !! TypeError: RichEditorSession is disposed",
    };
    EXPECT_EQ(rich_js::run_bundle(LISTENERS_BUNDLE, expected.back()), expected);
}

// Each run's events are posted behind the calls the script made before it, so a turn of many runs
// holds many posts at once: every one is delivered after the turn, once, in the editor's order.
constexpr std::string_view RUNS_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const e = createRichEditor({ content: "" });
const seen = { revision: 0, transaction: 0, update: 0, selectionUpdate: 0, outOfOrder: 0, duringTurn: 0 };
let turnOver = false;
let last = 0;
let expect = "revision";
const next = { revision: "transaction", transaction: "update", update: "selectionUpdate", selectionUpdate: "revision" };
for (const name of Object.keys(next)) {
  e.on(name, (payload) => {
    ++seen[name];
    if (!turnOver) ++seen.duringTurn;
    if (name !== expect) ++seen.outOfOrder;
    expect = next[name];
    if (name === "update") {
      if (payload.revision !== last + 1) ++seen.outOfOrder;
      last = payload.revision;
    }
  });
}
let answered = 0;
for (let i = 0; i < 100000; ++i) if (e.run({ command: "insertText", text: "a" })) ++answered;
log("runs", answered, e.revision, e.getText().length);
turnOver = true;
setTimeout(() => log("events", JSON.stringify(seen), last), 0);
)js";

TEST(RichJsBounds, AHundredThousandRunsInOneTurnDeliverTheirEventsAfterwardsInOrder) {
    const Lines expected = {
        "runs 100000 100000 100000",
        R"(events {"revision":100000,"transaction":100000,"update":100000,"selectionUpdate":100000,"outOfOrder":0,"duringTurn":0} 100000)",
    };
    EXPECT_EQ(rich_js::run_bundle(RUNS_BUNDLE, expected.back()), expected);
}

// Every session and plugin holds script functions that keep 4 KB of their own alive: were the
// hooks, handlers and listeners of dropped sessions and plugins kept, a hundred thousand of them
// would hold 400 MB, over the script heap's limit.
constexpr std::string_view DROPPED_BUNDLE = R"js(
import { RichEditorApi, RichEditorPlugin } from "kiv/base";
const { createRichEditor, starterSchema } = RichEditorApi;

const schema = starterSchema();
let made = 0;
for (let i = 0; i < 100000; ++i) {
  const kept = "x".repeat(4096) + i;
  const plugin = new RichEditorPlugin("p");
  plugin.filterTransaction(() => kept.length > 0);
  plugin.appendTransaction(() => (kept.length > 0 ? null : null));
  const e = createRichEditor({ schema, content: "s", plugins: [plugin] });
  e.on("update", () => kept.length);
  e.on("transaction", () => kept.length);
  e.dispatchTransaction = (tr) => kept.length && e.applyTransaction(tr);
  e.dispatchTransaction = null;
  if (i % 2) e.dispose();
  ++made;
}
log("made", made);
)js";

TEST(RichJsBounds, AHundredThousandDroppedSessionsAndPluginsLetTheirScriptFunctionsGo) {
    const Lines expected = {"made 100000"};
    EXPECT_EQ(rich_js::run_bundle(DROPPED_BUNDLE, expected.back()), expected);
}

constexpr std::string_view EXTENSIONS_BUNDLE = R"js(
import { RichEditorApi, RichExtensionApi, StarterKit } from "kiv/base";
const { createRichEditor, insertText } = RichEditorApi;

const extensions = [StarterKit];
for (let i = 0; i < 10000; ++i)
  extensions.push(RichExtensionApi.defineExtension({
    name: `e${i}`,
    addCommands: () => ({ [`c${i}`]: insertText(`<${i}>`) }),
    addKeyboardShortcuts: () => ({ [`Mod-Alt-${i % 10}`]: insertText(`[${i}]`) }),
  }));
const e = createRichEditor({ extensions, content: "q" });
log("first and last", e.run({ command: "command", name: "c0" }), e.run({ command: "command", name: "c9999" }), e.getText());
log("unknown", (() => { try { return e.run({ command: "command", name: "c10000" }); } catch (err) { return failure(err); } })());
)js";

TEST(RichJsBounds, TenThousandExtensionsMakeOneEditor) {
    const Lines expected = {
        "first and last true true <0><9999>q",
        "unknown TypeError: no command named `c10000`",
    };
    EXPECT_EQ(rich_js::run_bundle(EXTENSIONS_BUNDLE, expected.back()), expected);
}

constexpr std::string_view DECORATIONS_BUNDLE = R"js(
import { RichEditorApi, RichEditorPlugin } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const plugin = new RichEditorPlugin("marks");
const e = createRichEditor({ content: "y".repeat(200000), plugins: [plugin] });
const decorations = [];
for (let i = 0; i < 100000; ++i) decorations.push({ from: 1 + 2 * i, to: 2 + 2 * i, kind: "inline", attrs: { class: "hl" } });
let transactions = [];
e.on("transaction", (t) => transactions.push(`${t.origin} ${t.steps}`));
trying("set", () => e.setDecorations("marks", decorations));
trying("typed over them", () => [e.run({ command: "insertText", text: "z" }), e.run({ command: "setTextSelection", pos: 1000 }), e.run({ command: "insertText", text: "z" })]);
trying("cleared", () => e.setDecorations("marks", []));
setTimeout(() => log("transactions", JSON.stringify(transactions), e.characters()), 0);
)js";

TEST(RichJsBounds, AHundredThousandDecorationsAreSetMappedAndCleared) {
    const Lines expected = {
        "set -> undefined",
        "typed over them -> [true,true,true]",
        "cleared -> undefined",
        R"(transactions ["plugin:marks 0","api 1","api 0","api 1","plugin:marks 0"] 200002)",
    };
    EXPECT_EQ(rich_js::run_bundle(DECORATIONS_BUNDLE, expected.back()), expected);
}

// Ten megabytes in each format, through `createRichEditor` and `setContent`: Markdown, plain text,
// HTML, the JSON of a document (as an object and as JSON text). A document object is read whole,
// bounded by the memory it already takes rather than by the bridge's budget of 1,048,576 entries a
// call: three hundred thousand paragraphs (some two million entries) cross as an object as they do
// as JSON text, while the budget still holds for what is not a document.
constexpr std::string_view CONTENT_BUNDLE = R"js(
import { RichEditorApi, RichEditorPlugin } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const words = "word ".repeat(200);
const blocks = 10000;
const size = (e) => `${e.characters()} in ${e.doc.content.length}`;
{
  const markdown = (words + "\n\n").repeat(blocks);
  const text = (words + "\n").repeat(blocks);
  const html = ("<p>" + words + "</p>").repeat(blocks);
  log("sizes", markdown.length, text.length, html.length);
  for (const [format, content] of [["markdown", markdown], ["text", text], ["html", html]]) {
    trying(`create ${format}`, () => size(createRichEditor({ content, format })));
    const e = createRichEditor({ content: "before" });
    trying(`set ${format}`, () => { e.setContent(content, format); return size(e); });
  }
}
{
  const json = createRichEditor({ content: (words + "\n\n").repeat(blocks), format: "markdown" }).getJSON();
  const jsonText = JSON.stringify(json);
  log("json size", jsonText.length);
  trying("create json", () => size(createRichEditor({ content: json })));
  trying("create json text", () => size(createRichEditor({ content: jsonText, format: "json" })));
  const e = createRichEditor({ content: "before" });
  trying("set json", () => { e.setContent(json); return size(e); });
  trying("set json text", () => { e.setContent(jsonText, "json"); return size(e); });
}
{
  const many = { type: "doc", content: [] };
  for (let i = 0; i < 300000; ++i) many.content.push({ type: "paragraph", content: [{ type: "text", text: "w" }] });
  trying("create many entries", () => createRichEditor({ content: many }).characters());
  const kept = createRichEditor({ content: "kept" });
  trying("set many entries", () => kept.setContent(many));
  trying("read back", () => kept.getText().slice(0, 10));
  trying("many entries as text", () => { kept.setContent(JSON.stringify(many), "json"); return kept.characters(); });
  const keys = [];
  for (let i = 0; i < 1100000; ++i) keys.push(`k${i}`);
  trying("not a document", () => new RichEditorPlugin("p").captureKeys(keys, () => {}));
}
)js";

TEST(RichJsBounds, TenMegabytesOfContentInEveryFormat) {
    const Lines expected = {
        "sizes 10020000 10010000 10070000",
        R"(create markdown -> "9990000 in 10000")",
        R"(set markdown -> "9990000 in 10000")",
        // Plain text keeps each line's last space, and its last line break ends an empty line.
        R"(create text -> "10000000 in 10001")",
        R"(set text -> "10000000 in 10001")",
        R"(create html -> "9990000 in 10000")",
        R"(set html -> "9990000 in 10000")",
        "json size 10850026",
        R"(create json -> "9990000 in 10000")",
        R"(create json text -> "9990000 in 10000")",
        R"(set json -> "9990000 in 10000")",
        R"(set json text -> "9990000 in 10000")",
        "create many entries -> 300000",
        "set many entries -> undefined",
        R"(read back -> "w\nw\nw\nw\nw\n")",
        "many entries as text -> 300000",
        "not a document !! TypeError: RichEditorPlugin.captureKeys: `keys`: the value has more than 1048576 entries",
    };
    EXPECT_EQ(rich_js::run_bundle(CONTENT_BUNDLE, expected.back()), expected);
}

// A page shows what a session made from a document object of three hundred thousand paragraphs
// holds (its count and its first and last paragraphs, as its update events tell them), then what
// another such object sets: each is read whole.
constexpr std::string_view DOCUMENT_OBJECT_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const paragraphs = (word) => {
  const doc = { type: "doc", content: [] };
  for (let i = 0; i < 300000; ++i) doc.content.push({ type: "paragraph", content: [{ type: "text", text: `${word} ${i}` }] });
  return doc;
};
const editor = createRichEditor({ content: paragraphs("first") });
const summary = () => {
  const blocks = editor.doc.content;
  return `${blocks.length} paragraphs from ${blocks[0].content[0].text} to ${blocks[blocks.length - 1].content[0].text}`;
};
const shown = signal(summary());
editor.on("update", () => shown.set(summary()));
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  const replace = element("view");
  prop(replace, "style", { height: 22, backgroundColor: "#dddddd" });
  prop(replace, "onPress", () => trying("set", () => editor.setContent(paragraphs("second"))));
  const label = element("text");
  insert(label, "replace");
  append(replace, label);
  append(page, replace);
  const line = element("text");
  insert(line, () => shown());
  append(page, line);
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(RichJsBounds, AThreeHundredThousandParagraphObjectCreatesSetsAndShows) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(kiv_core::element::component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(rich_js::TRYING) +
                                            std::string(DOCUMENT_OBJECT_BUNDLE),
                                        dir, std::nullopt));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("300000 paragraphs from first 0 to first 299999")) << stage.listing();
    ASSERT_TRUE(stage.click_text("replace"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "set -> undefined")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("300000 paragraphs from second 0 to second 299999")) << stage.listing();
}

// A document handed out again and again leaves the collector running: between the calls the bundle
// drops 400 MB of objects that hold themselves, which only a collection frees, in a heap of 256 MB.
constexpr std::string_view HANDED_OUT_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const content = [];
for (let i = 0; i < 3000; ++i) content.push({ type: "paragraph", content: [{ type: "text", text: `p${i}` }] });
const e = createRichEditor({ content: { type: "doc", content } });
let last = 0, dropped = 0;
for (let round = 0; round < 40; ++round) {
  const doc = e.getJSON();
  last = doc.content.length + doc.content[2999].content[0].text;
  for (let i = 0; i < 10000; ++i) {
    const held = { text: "x".repeat(1000) + i };
    held.self = held;
    ++dropped;
  }
}
log("handed out", last, dropped);
)js";

TEST(RichJsBounds, DocumentsHandedOutOftenLeaveTheCollectorRunning) {
    const Lines expected = {"handed out 3000p2999 400000"};
    EXPECT_EQ(rich_js::run_bundle(HANDED_OUT_BUNDLE, expected.back()), expected);
}

// Each member and binding is read for the keys it has: a hundred thousand of them stay within the
// script host's budget of 1,048,576 entries read in one call.
constexpr std::string_view MEMBERS_BUNDLE = R"js(
import { RichEditorApi, RichEditorPlugin, RichExtensionApi, StarterKit } from "kiv/base";
const { createRichEditor, insertText } = RichEditorApi;

const e = createRichEditor({ content: "" });
const members = [];
for (let i = 0; i < 100000; ++i) members.push(i % 2 ? { command: "insertText", text: "a" } : { command: "selectAll" });
trying("chain of 100000", () => [e.run({ command: "chain", commands: members }), e.getText().length, e.revision]);
trying("first of 100000", () => e.can({ command: "first", commands: members.slice(1) }));
members[99999] = { command: "insertText", text: 5 };
trying("a bad last member", () => e.run({ command: "chain", commands: members }));
const keys = [];
for (let i = 0; i < 100000; ++i) keys.push(`Mod-Alt-Shift-F${i}`);
const p = new RichEditorPlugin("k");
trying("captureKeys of 100000", () => p.captureKeys(keys, () => {}) === p);
const bindings = {};
for (let i = 0; i < 100000; ++i) bindings[`Mod-Alt-k${i}`] = insertText("x");
const ext = RichExtensionApi.defineExtension({ name: "many", addKeyboardShortcuts: () => bindings, addCommands: () => bindings });
trying("100000 shortcuts and commands", () => { const m = createRichEditor({ extensions: [StarterKit, ext] }); return [m.run({ command: "command", name: "Mod-Alt-k99999" }), m.getText()]; });
)js";

TEST(RichJsBounds, AHundredThousandChainMembersAndKeyBindings) {
    const Lines expected = {
        // selectAll then "a", 50,000 times over: the document ends as one "a", in one transaction.
        R"(chain of 100000 -> [true,1,1])",
        "first of 100000 -> true",
        "a bad last member !! TypeError: RichEditorSession.run: `command`: `commands`: [99999]: `text`: expected a string, got 5",
        "captureKeys of 100000 -> true",
        R"(100000 shortcuts and commands -> [true,"x"])",
    };
    EXPECT_EQ(rich_js::run_bundle(MEMBERS_BUNDLE, expected.back()), expected);
}

}  // namespace
