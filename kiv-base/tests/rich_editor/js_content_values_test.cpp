// Script values inside content that JSON has no form for, on the application stage, read as the
// value bridge's generic conversion reads them: a member that is a symbol or a function that is no
// constructor is left out, as if absent; a bigint or a class, or in a list a symbol or any
// function, is null, which the model takes for absent in some places and refuses in others. The
// content itself must still be a string, an object or an array.

#include "kiv-base/tests/rich_editor/js_support.h"

namespace {

using rich_js::Lines;

constexpr std::string_view CONTENT_VALUES_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const text = (t, more) => ({ type: "text", text: t, ...more });
const doc = (...content) => ({ type: "doc", content });
const para = (...content) => ({ type: "paragraph", content });
const cases = [
  ["symbol marks", doc(para(text("a", { marks: Symbol("m") })))],
  ["bigint marks", doc(para(text("a", { marks: 5n })))],
  ["bigint attribute", doc(para(text("a", { marks: [{ type: "link", attrs: { href: "x", title: 1n } }] })))],
  ["symbol in a list", doc(para(text("b")), Symbol("s"))],
  ["function in a list", [para(text("c")), () => 1]],
  ["bigint in a list", doc(para(text("d"), 7n))],
  ["a symbol", Symbol("t")],
  ["a bigint", 8n],
];
const e = createRichEditor({ content: "before", plugins: [] });
for (const [label, content] of cases) trying(label, () => { e.setContent(content); return e.getJSON().content; });
trying("command", () => [e.run({ command: "insertContent", content: [para(text("e", { marks: Symbol("m") }))] }), e.getText()]);
log("done");
)js";

TEST(RichJsContentValues, SymbolsBigintsAndFunctionsInsideContentReadAsNull) {
    const std::string plain = R"([{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"a"}]}])";
    const Lines expected = {
        "symbol marks -> " + plain,
        "bigint marks -> " + plain,
        R"(bigint attribute -> [{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","marks":[{"type":"link","attrs":{"class":null,"href":"x","rel":"noopener noreferrer nofollow","target":"_blank","title":null}}],"text":"a"}]}])",
        // A null in a list of nodes is no node, as it is in the JSON of the generic conversion.
        "symbol in a list !! Error: Invalid input for Node.fromJSON",
        "function in a list !! Error: Invalid input for Node.fromJSON",
        "bigint in a list !! Error: Invalid input for Node.fromJSON",
        "a symbol !! TypeError: RichEditorSession.setContent: `content`: expected a string or a document's JSON, got a symbol or bigint",
        "a bigint !! TypeError: RichEditorSession.setContent: `content`: expected a string or a document's JSON, got a symbol or bigint",
        R"(command -> [true,"ea"])",
        "done",
    };
    EXPECT_EQ(rich_js::run_bundle(CONTENT_VALUES_BUNDLE, expected.back()), expected);
}

// A heading's level left out is the attribute's default, where null is no level the schema takes:
// the two tell the members the conversion leaves out from those it reads as null.
constexpr std::string_view LEFT_OUT_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const heading = (level) => ({
  type: "doc",
  content: [{ type: "heading", attrs: { level }, content: [{ type: "text", text: "h" }] }],
});
const e = createRichEditor({ content: "before", plugins: [] });
const cases = [
  ["symbol", Symbol()],
  ["method", { m() {} }.m],
  ["arrow function", () => 2],
  ["undefined", undefined],
  ["bigint", 3n],
  ["class", class {}],
  ["function", function () {}],
  ["null", null],
];
for (const [label, level] of cases)
  trying(label, () => { e.setContent(heading(level)); return e.getJSON().content[0].attrs; });
log("done");
)js";

TEST(RichJsContentValues, MembersTheGenericConversionLeavesOutAreLeftOutAndTheRestReadAsNull) {
    const Lines expected = {
        R"(symbol -> {"level":1,"textAlign":null})",
        R"(method -> {"level":1,"textAlign":null})",
        R"(arrow function -> {"level":1,"textAlign":null})",
        R"(undefined -> {"level":1,"textAlign":null})",
        "bigint !! Error: Invalid value for attribute level of node heading: expected Number, got null",
        "class !! Error: Invalid value for attribute level of node heading: expected Number, got null",
        "function !! Error: Invalid value for attribute level of node heading: expected Number, got null",
        "null !! Error: Invalid value for attribute level of node heading: expected Number, got null",
        "done",
    };
    EXPECT_EQ(rich_js::run_bundle(LEFT_OUT_BUNDLE, expected.back()), expected);
}

}  // namespace
