// The session class as a script meets it, without a view: a bundle creates editors, reads their
// state, subscribes to the seven events and hears them after its own call returns, in the
// editor's order; installs a dispatch handler that parks transactions and applies them itself;
// runs commands, queries the document, sets content and decorations; and meets each refusal with
// its kind and exact text.

#include "kiv-base/tests/rich_editor/js_support.h"

namespace {

using rich_js::Lines;

constexpr std::string_view SESSION_BUNDLE = R"js(
import { RichEditorApi, RichEditorPlugin } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const e = createRichEditor({ content: "hello world" });
trying("fresh", () => [e.composing, e.isFocused, e.isEditable, e.revision, e.isEmpty]);
trying("doc", () => e.doc);
trying("selection", () => e.selection);
trying("dispatchTransaction read", () => e.dispatchTransaction);
const stops = ["revision", "transaction", "delete", "update", "selectionUpdate", "focus", "blur"].map((name) =>
  e.on(name, (payload) => log("event", name, JSON.stringify(payload))));
trying("on Update", () => e.on("Update", () => {}));
trying("on listener", () => e.on("update", 5));
trying("on event", () => e.on(5, () => {}));
trying("run insert", () => e.run({ command: "insertText", text: "!" }));
log("call returned");
setTimeout(() => {
  trying("select", () => e.run({ command: "setTextSelection", pos: 3 }));
  log("call returned");
  setTimeout(() => {
    trying("setEditable same", () => e.setEditable(true));
    trying("setEditable off", () => [e.setEditable(false), e.isEditable]);
    trying("setEditable string", () => e.setEditable("no"));
    log("call returned");
    setTimeout(() => {
      e.setEditable(true);
      stops.forEach((stop) => stop());
      trying("stop twice", () => stops[0]());
      trying("after stop", () => e.run({ command: "insertText", text: "?" }));
      trying("focus blur", () => [e.focus(), e.blur(), e.isFocused]);
      secondPart();
    }, 0);
  }, 0);
}, 0);

function secondPart() {
  const h = createRichEditor({ content: "abc" });
  const seen = [];
  h.on("update", (p) => seen.push(`update ${p.revision}`));
  h.dispatchTransaction = (tr) => seen.push(`handler ${tr.id > 0} ${tr.steps.length}`);
  trying("parked", () => [h.run({ command: "insertText", text: "X" }), h.getText()]);
  trying("handler seen at once", () => seen.slice());
  seen.length = 0;
  h.dispatchTransaction = (tr) => {
    seen.push(`apply ${h.revision}`);
    h.applyTransaction(tr);
    seen.push(`applied ${h.revision} ${h.getText()}`);
  };
  trying("applying handler", () => [h.run({ command: "insertText", text: "Y" }), h.getText()]);
  trying("seen inside", () => seen.slice());
  seen.length = 0;
  const parked = [];
  h.dispatchTransaction = (tr) => parked.push(tr);
  for (let i = 0; i < 33; ++i) h.run({ command: "insertText", text: String(i % 10) });
  h.dispatchTransaction = null;
  trying("last of 33 by id", () => { h.applyTransaction(parked[32]); return h.getText(); });
  trying("first of 33 by json", () => { h.applyTransaction(parked[0]); return h.getText(); });
  trying("copy without id", () => { const { id, ...rest } = parked[31]; h.applyTransaction(rest); return h.getText(); });
  trying("direct after null", () => [h.run({ command: "insertText", text: "Z" }), h.getText()]);
  const thrower = createRichEditor({ content: "t" });
  thrower.dispatchTransaction = () => { throw new Error("no thanks"); };
  trying("throwing handler", () => [thrower.run({ command: "insertText", text: "u" }), thrower.getText()]);
  trying("dispatch bad", () => h.dispatch({ steps: 5 }));
  trying("dispatch stale", () => h.dispatch({ steps: [{ stepType: "replace", from: 900, to: 901 }] }));
  trying("handler number", () => { h.dispatchTransaction = 3; });
  setTimeout(() => { log("seen later", JSON.stringify(seen)); thirdPart(); }, 0);
}

function thirdPart() {
  const q = createRichEditor({ content: "# Title\n\nSome **bold** text", format: "markdown" });
  trying("markdown", () => q.getMarkdown());
  trying("html", () => q.getHTML());
  trying("text", () => q.getText());
  trying("json", () => q.getJSON());
  trying("textBetween", () => [q.textBetween(), q.textBetween(5, 2), q.textBetween(0, 999, " / ")]);
  trying("nodeAt", () => [q.nodeAt(0).type, q.nodeAt(q.doc.content.length * 0 + 7)]);
  const size = q.textBetween().length;
  trying("resolve 0", () => q.resolve(0));
  trying("resolve 3", () => q.resolve(3));
  trying("nodeAt past", () => q.nodeAt(1000));
  trying("nodeAt negative", () => q.nodeAt(-1));
  trying("nodeAt fraction", () => q.nodeAt(1.5));
  trying("nodeAt 2^53", () => q.nodeAt(2 ** 53));
  trying("getMarkRange", () => [q.getMarkRange(15, "bold"), q.getMarkRange(3, "bold")]);
  trying("getMarkRange unknown", () => q.getMarkRange(3, "blink"));
  trying("getMarkRange attrs", () => q.getMarkRange(3, "bold", []));
  trying("findParentNode", () => [q.findParentNode("heading", 3), q.findParentNode("doc", 3), q.findParentNode("paragraph")]);
  trying("isActive", () => [q.isActive("heading"), q.isActive("nothing"), q.isActive("heading", null), q.isActive("heading", { level: 1 })]);
  trying("isActive attrs array", () => q.isActive("bold", []));
  trying("getAttributes", () => [q.getAttributes("heading"), q.getAttributes("nothing")]);
  trying("characters", () => [q.characters(), q.characters("nodeSize"), q.words()]);
  trying("characters mode", () => q.characters("bytes"));
  trying("characterLimit", () => q.characterLimit);
  trying("depths", () => [q.undoDepth, q.redoDepth]);
  trying("suggestion", () => q.suggestion());
  trying("geometry without view", () => [q.coordsAtPos(1), q.posAtCoords({ x: 1, y: 2 }), q.pageCoordsAtPos(1), q.posAtPageCoords({ x: 1, y: 1 }), q.pageNodeRect(0), q.selectionRect()]);
  trying("posAtCoords unusable", () => [q.posAtCoords({ x: "1", y: 2 }), q.posAtCoords(5)]);
  trying("dragBlock unusable", () => [q.dragBlock(0, { x: 1 }), q.dragTo({}), q.endDrag()]);
  trying("dragBlock past", () => q.dragBlock(9999, { x: 1 }));
  trying("can", () => [q.can({ command: "undo" }), q.can({ command: "selectAll" })]);
  trying("run unknown", () => q.run({ command: "command", name: "nope" }));
  trying("run not command", () => q.run(5));
  q.on("transaction", (t) => log("q transaction", JSON.stringify(t)));
  trying("setContent doc", () => { q.setContent({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "new" }] }] }); return [q.getText(), q.selection]; });
  trying("setContent paragraph", () => { q.setContent({ type: "paragraph", content: [{ type: "text", text: "para" }] }); return q.getText(); });
  trying("setContent html", () => { q.setContent("<h2>H</h2>", "html"); return q.getMarkdown(); });
  trying("setContent json bad", () => q.setContent("{x", "json"));
  trying("setContent unfit", () => q.setContent({ type: "text", text: "bare" }));
  trying("setContent number", () => q.setContent(7));
  trying("insertContent", () => [q.insertContent("**b**", "markdown"), q.getMarkdown()]);
  trying("setDecorations no plugin", () => q.setDecorations("marks", []));
  trying("setDecorations attrs", () => q.setDecorations("marks", [{ from: 1, kind: "inline", attrs: [] }]));
  trying("setDecorations kind", () => q.setDecorations("marks", [{ from: 1, kind: "box" }]));
  trying("setDecorations from", () => q.setDecorations("marks", [{ kind: "inline" }]));
  const plugin = new RichEditorPlugin("marks");
  const d = createRichEditor({ content: "decorate me", plugins: [plugin] });
  d.on("transaction", (t) => log("d transaction", JSON.stringify(t)));
  trying("setDecorations", () => d.setDecorations("marks", [{ from: 1, to: 4, kind: "inline", attrs: { class: "hl" } }]));
  trying("setDecorations clear", () => [d.setDecorations("marks", []), d.undoDepth]);
  log("call returned");
  setTimeout(fourthPart, 0);
}

function fourthPart() {
  const one = createRichEditor({ content: "shared" });
  trying("dispose", () => one.dispose());
  trying("disposed state", () => one.state);
  trying("disposed twice", () => one.dispose());
  trying("illegal", () => Object.getOwnPropertyDescriptor(Object.getPrototypeOf(createRichEditor()), "state").get.call({}));
  trying("argument before this", () => createRichEditor().setEditable.call({}, "x"));
  fifthPart();
}

function fifthPart() {
  const watch = new RichEditorPlugin("watch");
  const r = createRichEditor({ content: "ab", plugins: [watch] });
  const met = [];
  watch.filterTransaction(() => {
    for (const [label, call] of [
      ["run", () => r.run({ command: "insertText", text: "z" })],
      ["applyTransaction", () => r.applyTransaction({ steps: [] })],
      ["dispatch", () => r.dispatch({ steps: [] })],
      ["setContent", () => r.setContent("q")],
      ["insertContent", () => r.insertContent("q")],
    ]) {
      try { call(); met.push(`${label} ran`); } catch (err) { met.push(`${label} ${failure(err)}`); }
    }
    met.push(`reads ${r.getText()} ${r.revision}`);
    return true;
  });
  trying("hook reaching its session", () => [r.run({ command: "insertText", text: "c" }), r.getText(), met]);
  watch.filterTransaction(() => r.run({ command: "insertText", text: "z" }));
  trying("hook failing on its session", () => [r.run({ command: "insertText", text: "d" }), r.getText()]);
  log("done");
}
)js";

TEST(RichJsSession, ABundleDrivesAnEditorThroughItsSessionObject) {
    const Lines expected = {
        R"x(fresh -> [false,false,true,0,false])x",
        R"x(doc -> {"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"hello world"}]}]})x",
        R"x(selection -> {"type":"text","anchor":1,"head":1})x",
        R"x(dispatchTransaction read -> undefined)x",
        R"x(on Update !! Error: no editor event `Update`)x",
        R"x(on listener !! TypeError: RichEditorSession.on: `listener`: expected a function, got 5)x",
        R"x(on event !! TypeError: RichEditorSession.on: `event`: expected a string, got 5)x",
        R"x(run insert -> true)x",
        R"x(call returned)x",
        R"x(event revision {"revision":1})x",
        R"x(event transaction {"origin":"api","docChanged":true,"meta":[],"steps":1})x",
        R"x(event update {"revision":1})x",
        R"x(event selectionUpdate {"anchor":2,"head":2,"from":2,"to":2,"empty":true})x",
        R"x(select -> true)x",
        R"x(call returned)x",
        R"x(setEditable same -> undefined)x",
        R"x(setEditable off -> [null,false])x",
        R"x(setEditable string !! TypeError: RichEditorSession.setEditable: `editable`: expected a boolean, got "no")x",
        R"x(call returned)x",
        R"x(stop twice -> undefined)x",
        R"x(after stop -> true)x",
        R"x(focus blur -> [null,null,false])x",
        R"x(parked -> [true,"abc"])x",
        R"x(handler seen at once -> ["handler true 1"])x",
        R"x(applying handler -> [true,"Yabc"])x",
        R"x(seen inside -> ["apply 0","applied 1 Yabc"])x",
        R"x(last of 33 by id -> "Y2abc")x",
        R"x(first of 33 by json -> "Y02abc")x",
        R"x(copy without id -> "Y102abc")x",
        R"x(direct after null -> [true,"Y1Z02abc"])x",
        R"x(throwing handler -> [true,"t"])x",
        R"x(dispatch bad !! Error: `steps`: expected an array, got 5)x",
        R"x(dispatch stale !! Error: `steps`: [0]: step failed: Position 900 out of range (0..=10))x",
        R"x(handler number !! TypeError: RichEditorSession.dispatchTransaction: `handler`: expected a function, got 3)x",
        R"x(seen later [])x",
        R"x(markdown -> "# Title\n\nSome **bold** text\n")x",
        R"x(html -> "<h1>Title</h1><p>Some <strong>bold</strong> text</p>")x",
        R"x(text -> "Title\nSome bold text")x",
        R"x(json -> {"type":"doc","content":[{"type":"heading","attrs":{"level":1,"textAlign":null},"content":[{"type":"text","text":"Title"}]},{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"Some "},{"type":"text","marks":[{"type":"bold"}],"text":"bold"},{"type":"text","text":" text"}]}]})x",
        R"x(textBetween -> ["Title\nSome bold text","","Title / Some bold text"])x",
        R"x(nodeAt -> ["heading",{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"Some "},{"type":"text","marks":[{"type":"bold"}],"text":"bold"},{"type":"text","text":" text"}]}])x",
        R"x(resolve 0 -> {"pos":0,"depth":0,"parentOffset":0,"parent":"doc","index":0,"start":0,"end":23,"marks":[]})x",
        R"x(resolve 3 -> {"pos":3,"depth":1,"parentOffset":2,"parent":"heading","index":0,"start":1,"end":6,"marks":[]})x",
        R"x(nodeAt past !! RangeError: nodeAt: position 1000 out of range (the document's are 0 to 23))x",
        R"x(nodeAt negative !! TypeError: RichEditorSession.nodeAt: `pos`: expected an integer that fits usize, got -1)x",
        R"x(nodeAt fraction !! TypeError: RichEditorSession.nodeAt: `pos`: expected an integer that fits usize, got 1.5)x",
        R"x(nodeAt 2^53 !! RangeError: nodeAt: position 9007199254740992 out of range (the document's are 0 to 23))x",
        R"x(getMarkRange -> [{"from":13,"to":17},null])x",
        R"x(getMarkRange unknown !! TypeError: the schema has no mark type `blink`)x",
        R"x(getMarkRange attrs !! TypeError: attributes are an object, got [])x",
        R"x(findParentNode -> [{"pos":0,"start":1,"depth":1,"node":{"type":"heading","attrs":{"level":1,"textAlign":null},"content":[{"type":"text","text":"Title"}]}},null,null])x",
        R"x(isActive -> [true,false,true,true])x",
        R"x(isActive attrs array !! TypeError: attributes are an object, got [])x",
        R"x(getAttributes -> [{"level":1,"textAlign":null},{}])x",
        R"x(characters -> [19,25,4])x",
        R"x(characters mode !! TypeError: no character count mode `bytes` (textSize, nodeSize))x",
        R"x(characterLimit -> null)x",
        R"x(depths -> [0,0])x",
        R"x(suggestion -> null)x",
        R"x(geometry without view -> [null,null,null,null,null,null])x",
        R"x(posAtCoords unusable -> [null,null])x",
        R"x(dragBlock unusable -> [null,null,null])x",
        R"x(dragBlock past !! RangeError: dragBlock: position 9999 out of range (the document's are 0 to 23))x",
        R"x(can -> [false,true])x",
        R"x(run unknown !! TypeError: no command named `nope`)x",
        R"x(run not command !! TypeError: RichEditorSession.run: `command`: expected an object, got 5)x",
        R"x(setContent doc -> ["new",{"type":"text","anchor":1,"head":1}])x",
        R"x(setContent paragraph -> "para")x",
        R"x(setContent html -> "## H\n\n\n")x",
        R"x(setContent json bad !! Error: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object key - invalid literal; last read: '{x'; expected string literal)x",
        R"x(setContent unfit !! Error: the content does not fit the schema's top node)x",
        R"x(setContent number !! TypeError: RichEditorSession.setContent: `content`: expected a string or a document's JSON, got 7)x",
        R"x(insertContent -> [true,"## **b**H\n\n\n"])x",
        R"x(setDecorations no plugin !! TypeError: setDecorations: the editor has no plugin with the key `marks`)x",
        R"x(setDecorations attrs !! TypeError: attributes are an object, got [])x",
        R"x(setDecorations kind !! TypeError: RichEditorSession.setDecorations: `decorations`: [0]: `kind`: expected one of "inline" | "widget" | "node", got "box")x",
        R"x(setDecorations from !! TypeError: RichEditorSession.setDecorations: `decorations`: [0]: `from` is missing)x",
        R"x(setDecorations -> undefined)x",
        R"x(setDecorations clear -> [null,0])x",
        R"x(call returned)x",
        R"x(dispose -> undefined)x",
        R"x(disposed state !! TypeError: RichEditorSession is disposed)x",
        R"x(disposed twice -> undefined)x",
        R"x(illegal !! TypeError: RichEditorSession.state: Illegal invocation: not a RichEditorSession)x",
        R"x(argument before this !! TypeError: RichEditorSession.setEditable: `editable`: expected a boolean, got "x")x",
        R"x(hook reaching its session -> [true,"cab",["run TypeError: RichEditorSession used re-entrantly","applyTransaction TypeError: RichEditorSession used re-entrantly","dispatch TypeError: RichEditorSession used re-entrantly","setContent TypeError: RichEditorSession used re-entrantly","insertContent TypeError: RichEditorSession used re-entrantly","reads ab 0"]])x",
        R"x(hook failing on its session -> [true,"cdab"])x",
        R"x(done)x",
        R"x(event revision {"revision":2})x",
        R"x(event transaction {"origin":"api","docChanged":false,"meta":[],"steps":0})x",
        R"x(event selectionUpdate {"anchor":3,"head":3,"from":3,"to":3,"empty":true})x",
        R"x(event revision {"revision":2})x",
        R"x(event revision {"revision":2})x",
        R"x(q transaction {"origin":"api","docChanged":true,"meta":[],"steps":1})x",
        R"x(q transaction {"origin":"api","docChanged":true,"meta":[],"steps":1})x",
        R"x(q transaction {"origin":"api","docChanged":true,"meta":[],"steps":1})x",
        R"x(q transaction {"origin":"api","docChanged":true,"meta":["appendedTransaction"],"steps":1})x",
        R"x(q transaction {"origin":"api","docChanged":true,"meta":[],"steps":1})x",
        R"x(d transaction {"origin":"plugin:marks","docChanged":false,"meta":["addToHistory","marks"],"steps":0})x",
        R"x(d transaction {"origin":"plugin:marks","docChanged":false,"meta":["addToHistory","marks"],"steps":0})x",
    };
    Lines warnings;
    const Lines lines = rich_js::run_bundle(SESSION_BUNDLE, expected.back(), &warnings);
    EXPECT_EQ(lines, expected);
    const Lines warned = {
        "kiv_base::rich_editor::js RichEditor: dispatchTransaction threw: no thanks",
        // The hook's own failure, reaching its session from inside the application: logged, and
        // the transaction went on.
        "kiv_base::rich_editor::js::plugins watch: filterTransaction threw: RichEditorSession used re-entrantly",
    };
    EXPECT_EQ(warnings, warned);
}

// A transaction handed back by its id is the parked one, whatever else the object carries (the
// rest is not read); an object whose id is not parked with the session called (another session's,
// one already taken, a fractional one, a call on no session) is read as transaction JSON, with the
// failures of JSON values.
constexpr std::string_view PARKED_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;
const h = createRichEditor({ content: "abc" });
const other = createRichEditor({ content: "abc" });
const parked = [];
h.dispatchTransaction = (tr) => parked.push(tr);
for (const text of ["1", "2", "3"]) h.run({ command: "insertText", text });
h.dispatchTransaction = null;
trying("parked elsewhere", () => { other.applyTransaction(parked[1]); return [other.getText(), h.getText()]; });
trying("this not a session", () => Object.getPrototypeOf(h).dispatch.call({}, parked[0]));
parked[0].self = parked[0];
trying("parked with a cycle", () => { h.applyTransaction(parked[0]); return h.getText(); });
trying("taken twice", () => h.applyTransaction(parked[0]));
trying("parked from an older state", () => h.applyTransaction(parked[1]));
parked[2].id = parked[2].id + 0.5;
trying("fractional id", () => { h.dispatch(parked[2]); return h.getText(); });
log("done");
)js";

TEST(RichJsSession, AParkedTransactionIsTakenBackByItsIdAlone) {
    const Lines expected = {
        R"x(parked elsewhere -> ["2abc","abc"])x",
        R"x(this not a session !! TypeError: RichEditorSession.dispatch: Illegal invocation: not a RichEditorSession)x",
        R"x(parked with a cycle -> "1abc")x",
        R"x(taken twice !! RangeError: a native component value is nested deeper than 4096 or has more than 1048576 entries)x",
        R"x(parked from an older state !! Error: the transaction was not started from this state)x",
        R"x(fractional id -> "31abc")x",
        R"x(done)x",
    };
    EXPECT_EQ(rich_js::run_bundle(PARKED_BUNDLE, expected.back()), expected);
}

// What a dispatch handler and a plugin's filter receive is made straight from the transaction, and
// what `getJSON` and `doc` give straight from the document: each is the value its JSON makes, as the
// plugin's append hook and the state's JSON receive it, key for key.
constexpr std::string_view HANDED_BUNDLE = R"js(
import { RichEditorApi, RichEditorPlugin } from "kiv/base";
const { createRichEditor } = RichEditorApi;
const watch = new RichEditorPlugin("watch");
const e = createRichEditor({ content: "x", plugins: [watch] });
const handed = [], filtered = [], appended = [];
watch.filterTransaction((tr) => { filtered.push(JSON.stringify(tr)); return true; });
watch.appendTransaction((trs) => { for (const tr of trs) appended.push(JSON.stringify(tr)); return null; });
e.dispatchTransaction = (tr) => {
  const { id, ...rest } = tr;
  handed.push(JSON.stringify(rest));
  e.applyTransaction(tr);
};
const text = (t, marks) => (marks ? { type: "text", marks, text: t } : { type: "text", text: t });
const para = (...content) => ({ type: "paragraph", content });
e.setContent({ type: "doc", content: [
  { type: "heading", attrs: { level: 2 }, content: [text("Ti\"tle \u{1F600}")] },
  para(text("a "), text("link", [{ type: "link", attrs: { href: "https://x.y/?q=1" } }, { type: "bold" }]), text(" tail\n")),
  { type: "bulletList", content: [{ type: "listItem", content: [para(text("one")), { type: "bulletList", content: [{ type: "listItem", content: [para(text("two"))] }] }] }] },
  { type: "taskList", content: [{ type: "taskItem", attrs: { checked: true }, content: [para(text("done"))] }] },
  { type: "table", content: [{ type: "tableRow", content: [{ type: "tableHeader", content: [para(text("h"))] }, { type: "tableCell", content: [para()] }] }] },
] });
e.run({ command: "setTextSelection", pos: 3 });
e.run({ command: "toggleMark", name: "bold" });
e.run({ command: "insertText", text: "B" });
e.run({ command: "setTextSelection", pos: 15 });
e.run({ command: "wrapInList", name: "bulletList" });
e.setDecorations("watch", [{ from: 1, to: 3, kind: "inline", attrs: { class: "hl" } }, { from: 2, kind: "widget", widget: "w", side: -1 }]);
trying("handed as appended", () => [handed.length, handed.every((t, i) => t === appended[i])]);
trying("filtered as appended", () => [filtered.length, filtered.every((t, i) => t === appended[i])]);
trying("document", () => [JSON.stringify(e.getJSON()) === JSON.stringify(e.state.doc), JSON.stringify(e.doc) === JSON.stringify(e.state.doc)]);
trying("kinds", () => [typeof e.getJSON().content[0].attrs.level, e.getJSON().content.length, handed[0].length > 500,
  handed.some((t) => t.includes('"stepType":"replaceAround"')), handed.some((t) => t.includes('"storedMarks":[{"type":"bold"}]'))]);
log("done");
)js";

TEST(RichJsSession, HandedTransactionsAndDocumentsAreTheValuesOfTheirJson) {
    const Lines expected = {
        R"x(handed as appended -> [7,true])x",
        R"x(filtered as appended -> [7,true])x",
        R"x(document -> [true,true])x",
        R"x(kinds -> ["number",5,true,true,true])x",
        R"x(done)x",
    };
    EXPECT_EQ(rich_js::run_bundle(HANDED_BUNDLE, expected.back()), expected);
}

// The same for a large document, whose tree is walked apart from the script values made of it: the
// transaction setting it, handed to the dispatch handler, and the document read back are the values
// of their JSON.
constexpr std::string_view HANDED_LARGE_BUNDLE = R"js(
import { RichEditorApi, RichEditorPlugin } from "kiv/base";
const { createRichEditor } = RichEditorApi;
const watch = new RichEditorPlugin("watch");
const e = createRichEditor({ content: "x", plugins: [watch] });
let handed = "", appended = "";
watch.appendTransaction((trs) => { for (const tr of trs) appended = JSON.stringify(tr); return null; });
e.dispatchTransaction = (tr) => {
  const { id, ...rest } = tr;
  handed = JSON.stringify(rest);
  e.applyTransaction(tr);
};
const blocks = [];
for (let i = 0; i < 6000; ++i) {
  blocks.push({ type: "heading", attrs: { level: 1 + (i % 6) }, content: [{ type: "text", text: "Section " + i }] });
  blocks.push({ type: "paragraph", content: [{ type: "text", text: "w".repeat(i % 90) + " words " + i },
    { type: "text", marks: [{ type: "link", attrs: { href: "https://x.y/" + i } }, { type: "bold" }], text: "linked" }] });
  blocks.push({ type: "bulletList", content: [{ type: "listItem", content: [{ type: "paragraph", content: [{ type: "text", text: "item " + i }] }] }] });
}
e.setContent({ type: "doc", content: blocks });
trying("large", () => e.getText().length > 300000);
trying("handed as appended", () => [handed.length > 1000000, handed === appended]);
trying("document", () => [JSON.stringify(e.getJSON()) === JSON.stringify(e.state.doc), JSON.stringify(e.doc) === JSON.stringify(e.state.doc)]);
log("done");
)js";

TEST(RichJsSession, LargeHandedTransactionsAndDocumentsAreTheValuesOfTheirJson) {
    const Lines expected = {
        R"x(large -> true)x",
        R"x(handed as appended -> [true,true])x",
        R"x(document -> [true,true])x",
        R"x(done)x",
    };
    EXPECT_EQ(rich_js::run_bundle(HANDED_LARGE_BUNDLE, expected.back()), expected);
}

}  // namespace

namespace {

// Records whose attributes read alike share one reading of them; anything that could read
// otherwise (other keys or key order, other values, nested objects, getters) is read on its own.
// The handler's meta is written from the records, the append hook's from the meta's JSON.
constexpr std::string_view ALIKE_ATTRS_BUNDLE = R"js(
import { RichEditorApi, RichEditorPlugin } from "kiv/base";
const { createRichEditor } = RichEditorApi;
const watch = new RichEditorPlugin("watch");
const e = createRichEditor({ content: "abcdefghijkl", plugins: [watch] });
let handed = "", appended = "";
const attrsOf = (tr) => JSON.stringify(tr.meta.watch.decorations.map((d) => d.attrs));
e.dispatchTransaction = (tr) => { handed = attrsOf(tr); e.applyTransaction(tr); };
watch.appendTransaction((trs) => { appended = attrsOf(trs[0]); return null; });
let reads = 0;
const getter = () => ({ get class() { reads += 1; return "g" + reads; } });
const shared = { class: "s" };
const cases = [
  ["alike", [{ class: "hl" }, { class: "hl" }, { class: "hl" }]],
  ["one object", [shared, shared]],
  ["values", [{ n: 1 }, { n: 1.0 }, { n: "1" }, { n: -0 }, { n: 0 }, { n: NaN }, { n: NaN }, { n: null }, { n: undefined }, {}]],
  ["keys", [{ a: 1, b: 2 }, { b: 2, a: 1 }, { a: 1, b: 2, c: 3 }, { a: 1 }]],
  ["nested", [{ a: { b: 1 } }, { a: { b: 1 } }, { a: { b: 2 } }]],
  ["getters", [getter(), getter(), getter()]],
  ["holes", [{ c: "x" }, undefined, { c: "x" }, null, { c: "x" }]],
];
for (const [name, attrs] of cases) {
  e.setDecorations("watch", attrs.map((a, i) => ({ from: 1 + i, kind: "inline", attrs: a })));
  log(name, handed, handed === appended);
}
log("getter reads", reads);
trying("an array after an object", () => e.setDecorations("watch", [{ from: 1, kind: "inline", attrs: { a: 1 } }, { from: 2, kind: "inline", attrs: [1] }]));
log("done");
)js";

TEST(RichJsSession, DecorationsOfAlikeAttributesShareTheirReading) {
    const Lines expected = {
        R"x(alike [{"class":"hl"},{"class":"hl"},{"class":"hl"}] true)x",
        R"x(one object [{"class":"s"},{"class":"s"}] true)x",
        R"x(values [{"n":1},{"n":1},{"n":"1"},{"n":0},{"n":0},{"n":null},{"n":null},{"n":null},{},{}] true)x",
        R"x(keys [{"a":1,"b":2},{"b":2,"a":1},{"a":1,"b":2,"c":3},{"a":1}] true)x",
        R"x(nested [{"a":{"b":1}},{"a":{"b":1}},{"a":{"b":2}}] true)x",
        R"x(getters [{"class":"g1"},{"class":"g2"},{"class":"g3"}] true)x",
        R"x(holes [{"c":"x"},null,{"c":"x"},null,{"c":"x"}] true)x",
        R"x(getter reads 3)x",
        R"x(an array after an object !! TypeError: attributes are an object, got [1])x",
        R"x(done)x",
    };
    EXPECT_EQ(rich_js::run_bundle(ALIKE_ATTRS_BUNDLE, expected.back()), expected);
}

// A getter the decoding of a record runs may change, in place, an attribute object an earlier
// record of the list read: a later record holding that object reads it as it is then.
constexpr std::string_view CHANGED_ATTRS_BUNDLE = R"js(
import { RichEditorApi, RichEditorPlugin } from "kiv/base";
const { createRichEditor } = RichEditorApi;
const watch = new RichEditorPlugin("watch");
const e = createRichEditor({ content: "abcdefghijkl", plugins: [watch] });
let handed = "", appended = "";
const attrsOf = (tr) => JSON.stringify(tr.meta.watch.decorations.map((d) => d.attrs));
e.dispatchTransaction = (tr) => { handed = attrsOf(tr); e.applyTransaction(tr); };
watch.appendTransaction((trs) => { appended = attrsOf(trs[0]); return null; });
const a = { class: "x" };
e.setDecorations("watch", [
  { from: 1, kind: "inline", attrs: a, spec: { get s() { a.class = "y"; return 1; } } },
  { from: 2, kind: "inline", attrs: a },
]);
log("spec getter", handed, handed === appended);
const b = { class: "p" };
e.setDecorations("watch", [
  { from: 1, kind: "inline", attrs: b },
  { from: 2, get kind() { b.class = "q"; return "inline"; } },
  { from: 3, kind: "inline", attrs: b },
]);
log("record getter", handed, handed === appended);
log("done");
)js";

TEST(RichJsSession, AnAttributeObjectChangedWhileTheListIsReadReadsAsItIsThen) {
    const Lines expected = {
        R"x(spec getter [{"class":"x"},{"class":"y"}] true)x",
        R"x(record getter [{"class":"p"},null,{"class":"q"}] true)x",
        R"x(done)x",
    };
    EXPECT_EQ(rich_js::run_bundle(CHANGED_ATTRS_BUNDLE, expected.back()), expected);
}

}  // namespace
