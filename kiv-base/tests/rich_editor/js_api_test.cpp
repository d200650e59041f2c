// The editor module's command and plugin-spec constructors as a script meets them: each built-in
// kind's value with its fields written in their order, the named commands with exactly three
// fields and their argument objects, the plugin specs and rules, the argument refusals, and a
// mention node type added to a schema and a mention inserted (the node and one space after it).

#include "kiv-base/tests/rich_editor/js_support.h"

namespace {

using rich_js::Lines;

constexpr std::string_view API_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const A = RichEditorApi;
trying("toggleMark", () => A.toggleMark("bold"));
trying("toggleMark attrs options", () => A.toggleMark("link", { href: "x" }, { extendEmptyMarkRange: true }));
trying("toggleMark options not an object", () => A.toggleMark("bold", null, 5));
trying("setMark", () => A.setMark("italic", { a: 1 }));
trying("unsetMark", () => A.unsetMark("bold"));
trying("unsetMark options", () => A.unsetMark("bold", { extendEmptyMarkRange: true }));
trying("setBlockType", () => A.setBlockType("heading", { level: 2 }));
trying("wrapIn", () => A.wrapIn("blockquote"));
trying("wrapInList", () => A.wrapInList("orderedList", { start: 3 }));
trying("liftListItem", () => A.liftListItem("listItem"));
trying("sinkListItem", () => A.sinkListItem("taskItem"));
trying("splitListItem", () => A.splitListItem("taskItem", { checked: false }));
trying("lift undo redo selectAll", () => [A.lift(), A.undo(), A.redo(), A.selectAll()]);
trying("insertText", () => A.insertText("hi"));
trying("insertContent", () => A.insertContent("<p>x</p>", "html"));
trying("insertContent no format", () => A.insertContent({ type: "paragraph" }));
trying("setNodeAttribute", () => A.setNodeAttribute(3, "level", null));
trying("setTextSelection", () => [A.setTextSelection(2), A.setTextSelection(2, 5)]);
trying("setNodeSelection", () => A.setNodeSelection(0));
trying("command", () => [A.command("selectAll"), A.command("x", { a: [1] })]);
trying("chain first", () => [A.chain([A.undo(), A.lift()]), A.first([])]);
trying("setNode", () => [A.setNode("heading"), A.setNode("heading", { level: 1 })]);
trying("toggleNode", () => A.toggleNode("heading", "paragraph", { level: 3 }));
trying("toggleWrap", () => A.toggleWrap("blockquote"));
trying("toggleList", () => [A.toggleList("bulletList", "listItem"), A.toggleList("taskList", "taskItem", true, { a: 1 })]);
trying("no-argument names", () => [A.clearNodes(), A.unsetAllMarks(), A.deleteCurrentNode(), A.scrollIntoView(),
  A.joinItemBackward(), A.joinItemForward(), A.unsetLink()]);
trying("extendMarkRange", () => A.extendMarkRange("link", { href: "y" }));
trying("updateAttributes resetAttributes", () => [A.updateAttributes("heading", { level: 4 }), A.resetAttributes("heading", "level")]);
trying("deleteNode", () => A.deleteNode("table"));
trying("deleteRange", () => A.deleteRange({ from: 1, to: 3 }));
trying("insertContentAt", () => [A.insertContentAt(4, "<b>x</b>"), A.insertContentAt({ from: 1, to: 2 }, "y", { updateSelection: false })]);
trying("cut", () => A.cut({ from: 1, to: 3 }, 9));
trying("setMeta", () => A.setMeta("addToHistory", false));
trying("focus", () => [A.focus(), A.focus("end"), A.focus(null)]);
trying("links", () => [A.setLink({ href: "https://a" }), A.toggleLink(), A.toggleLink({ href: "b" })]);
trying("setCharacterLimit", () => [A.setCharacterLimit(), A.setCharacterLimit(10)]);
trying("setCharacterLimit negative", () => A.setCharacterLimit(-1));
trying("setCharacterLimit fraction", () => A.setCharacterLimit(2.5));
trying("cut without target", () => A.cut({ from: 1, to: 3 }));
trying("setNode name number", () => A.setNode(5));
trying("plugin specs", () => [A.history(), A.history({ depth: 5 }), A.baseKeymap(), A.starterKeymap(), A.starterKit()]);
trying("option specs", () => [A.link(), A.characterCount(), A.characterCount({ limit: 3 })]);
trying("rules", () => [A.textRule("->", "→"), A.markRule("\\*\\*(\\w+)\\*\\*$", "bold"), A.wrappingRule("^> $", "blockquote", { a: 1 }),
  A.textblockRule("^# $", "heading", { level: 1 })]);
trying("rule sets", () => [A.typographyRules(), A.markdownRules()]);
trying("specs with arguments", () => [A.keymap({ "Mod-b": A.toggleMark("bold") }), A.inputRules([A.textRule("a", "b")]),
  A.markdown({ paste: false }), A.markdown()]);
trying("suggestion spec", () => A.suggestion({ char: "#" }));
const mentions = A.withMention(A.starterSchema());
trying("withMention", () => mentions.nodes.filter((n) => n === "mention"));
trying("withMention twice", () => A.withMention(mentions));
trying("withMention person", () => A.withMention(mentions, { name: "person" }).nodes.filter((n) => n === "person" || n === "mention"));
trying("insertMention value", () => A.insertMention({ from: 1, to: 3 }, "u1", "Ada"));
const tagged = A.withMention(A.starterSchema(), { char: "#" });
const editor = A.createRichEditor({ schema: tagged, content: "hi @ad" });
trying("insertMention run", () => {
  editor.run(A.insertMention({ from: 4, to: 7 }, "u1", "Ada"));
  const para = editor.getJSON().content[0];
  return [para.content.map((n) => n.type), para.content[1].attrs, para.content[2].text];
});
log("done");
)js";

TEST(RichJsApi, TheConstructorsWriteTheirValuesAndRefuseBadArguments) {
    const Lines expected = {
        R"x(toggleMark -> {"command":"toggleMark","name":"bold"})x",
        R"x(toggleMark attrs options -> {"command":"toggleMark","name":"link","attrs":{"href":"x"},"args":{"extendEmptyMarkRange":true}})x",
        R"x(toggleMark options not an object -> {"command":"toggleMark","name":"bold"})x",
        R"x(setMark -> {"command":"setMark","name":"italic","attrs":{"a":1}})x",
        R"x(unsetMark -> {"command":"unsetMark","name":"bold"})x",
        R"x(unsetMark options -> {"command":"unsetMark","name":"bold","args":{"extendEmptyMarkRange":true}})x",
        R"x(setBlockType -> {"command":"setBlockType","name":"heading","attrs":{"level":2}})x",
        R"x(wrapIn -> {"command":"wrapIn","name":"blockquote"})x",
        R"x(wrapInList -> {"command":"wrapInList","name":"orderedList","attrs":{"start":3}})x",
        R"x(liftListItem -> {"command":"liftListItem","name":"listItem"})x",
        R"x(sinkListItem -> {"command":"sinkListItem","name":"taskItem"})x",
        R"x(splitListItem -> {"command":"splitListItem","name":"taskItem","attrs":{"checked":false}})x",
        R"x(lift undo redo selectAll -> [{"command":"lift"},{"command":"undo"},{"command":"redo"},{"command":"selectAll"}])x",
        R"x(insertText -> {"command":"insertText","text":"hi"})x",
        R"x(insertContent -> {"command":"insertContent","content":"<p>x</p>","format":"html"})x",
        R"x(insertContent no format -> {"command":"insertContent","content":{"type":"paragraph"}})x",
        R"x(setNodeAttribute -> {"command":"setNodeAttribute","pos":3,"attr":"level","value":null})x",
        R"x(setTextSelection -> [{"command":"setTextSelection","pos":2},{"command":"setTextSelection","pos":2,"head":5}])x",
        R"x(setNodeSelection -> {"command":"setNodeSelection","pos":0})x",
        R"x(command -> [{"command":"command","name":"selectAll","args":null},{"command":"command","name":"x","args":{"a":[1]}}])x",
        R"x(chain first -> [{"command":"chain","commands":[{"command":"undo"},{"command":"lift"}]},{"command":"first","commands":[]}])x",
        R"x(setNode -> [{"command":"command","name":"setNode","args":{"name":"heading","attrs":null}},{"command":"command","name":"setNode","args":{"name":"heading","attrs":{"level":1}}}])x",
        R"x(toggleNode -> {"command":"command","name":"toggleNode","args":{"name":"heading","toggleName":"paragraph","attrs":{"level":3}}})x",
        R"x(toggleWrap -> {"command":"command","name":"toggleWrap","args":{"name":"blockquote","attrs":null}})x",
        R"x(toggleList -> [{"command":"command","name":"toggleList","args":{"listName":"bulletList","itemName":"listItem","keepMarks":false,"attrs":null}},{"command":"command","name":"toggleList","args":{"listName":"taskList","itemName":"taskItem","keepMarks":true,"attrs":{"a":1}}}])x",
        R"x(no-argument names -> [{"command":"command","name":"clearNodes","args":null},{"command":"command","name":"unsetAllMarks","args":null},{"command":"command","name":"deleteCurrentNode","args":null},{"command":"command","name":"scrollIntoView","args":null},{"command":"command","name":"joinItemBackward","args":null},{"command":"command","name":"joinItemForward","args":null},{"command":"command","name":"unsetLink","args":null}])x",
        R"x(extendMarkRange -> {"command":"command","name":"extendMarkRange","args":{"name":"link","attrs":{"href":"y"}}})x",
        R"x(updateAttributes resetAttributes -> [{"command":"command","name":"updateAttributes","args":{"name":"heading","attrs":{"level":4}}},{"command":"command","name":"resetAttributes","args":{"name":"heading","attrs":"level"}}])x",
        R"x(deleteNode -> {"command":"command","name":"deleteNode","args":{"name":"table"}})x",
        R"x(deleteRange -> {"command":"command","name":"deleteRange","args":{"from":1,"to":3}})x",
        R"x(insertContentAt -> [{"command":"command","name":"insertContentAt","args":{"position":4,"content":"<b>x</b>","options":null}},{"command":"command","name":"insertContentAt","args":{"position":{"from":1,"to":2},"content":"y","options":{"updateSelection":false}}}])x",
        R"x(cut -> {"command":"command","name":"cut","args":{"range":{"from":1,"to":3},"targetPos":9}})x",
        R"x(setMeta -> {"command":"command","name":"setMeta","args":{"key":"addToHistory","value":false}})x",
        R"x(focus -> [{"command":"command","name":"focus","args":{"position":null}},{"command":"command","name":"focus","args":{"position":"end"}},{"command":"command","name":"focus","args":{"position":null}}])x",
        R"x(links -> [{"command":"command","name":"setLink","args":{"href":"https://a"}},{"command":"command","name":"toggleLink","args":null},{"command":"command","name":"toggleLink","args":{"href":"b"}}])x",
        R"x(setCharacterLimit -> [{"command":"command","name":"setCharacterLimit","args":{"limit":null}},{"command":"command","name":"setCharacterLimit","args":{"limit":10}}])x",
        R"x(setCharacterLimit negative !! TypeError: setCharacterLimit: `limit`: expected an integer that fits usize, got -1)x",
        R"x(setCharacterLimit fraction !! TypeError: setCharacterLimit: `limit`: expected an integer that fits usize, got 2.5)x",
        R"x(cut without target !! TypeError: cut: `targetPos`: expected a number, got undefined)x",
        R"x(setNode name number !! TypeError: setNode: `name`: expected a string, got 5)x",
        R"x(plugin specs -> [{"plugin":"history"},{"plugin":"history","depth":5},{"plugin":"baseKeymap"},{"plugin":"starterKeymap"},{"plugin":"starterKit"}])x",
        R"x(option specs -> [{"plugin":"link","link":{"mark":null,"autolink":null,"linkOnPaste":null,"openOnClick":null,"enableClickSelection":null,"protocols":null,"defaultProtocol":null}},{"plugin":"characterCount","characterCount":{"limit":null,"mode":null,"autoTrim":null}},{"plugin":"characterCount","characterCount":{"limit":3,"mode":null,"autoTrim":null}}])x",
        R"x(rules -> [{"rule":"text","match":"->","replacement":"→"},{"rule":"mark","match":"\\*\\*(\\w+)\\*\\*$","name":"bold"},{"rule":"wrapping","match":"^> $","name":"blockquote","attrs":{"a":1}},{"rule":"textblock","match":"^# $","name":"heading","attrs":{"level":1}}])x",
        R"x(rule sets -> [[{"rule":"smartQuotes"},{"rule":"ellipsis"},{"rule":"emDash"}],[{"rule":"starter"}]])x",
        R"x(specs with arguments -> [{"plugin":"keymap","bindings":{"Mod-b":{"command":"toggleMark","name":"bold"}}},{"plugin":"inputRules","rules":[{"rule":"text","match":"a","replacement":"b"}]},{"plugin":"markdown","paste":false},{"plugin":"markdown"}])x",
        R"x(suggestion spec -> {"plugin":"suggestion","suggestion":{"key":null,"char":"#","allowSpaces":null,"allowToIncludeChar":null,"allowedPrefixes":null,"anyPrefix":null,"startOfLine":null,"decorationClass":null,"decorationEmptyClass":null,"captureKeys":null}})x",
        R"x(withMention -> ["mention"])x",
        R"x(withMention twice !! Error: the schema has a node type `mention` already)x",
        R"x(withMention person -> ["mention","person"])x",
        R"x(insertMention value -> {"command":"command","name":"insertMention","args":{"range":{"from":1,"to":3},"id":"u1","label":"Ada","name":null}})x",
        R"x(insertMention run -> [["text","mention","text"],{"id":"u1","label":"Ada","mentionSuggestionChar":"#"}," "])x",
        R"x(done)x",
    };
    const Lines lines = rich_js::run_bundle(API_BUNDLE, expected.back());
    EXPECT_EQ(lines, expected);
}

}  // namespace
