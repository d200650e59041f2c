// The schema class as a script meets it: a bundle defines schemas from specs (types listed in the
// spec's order, whether given as objects or as pairs), reads content in each format, writes a
// document in each format, checks documents against the content rules, and meets each refusal
// with its kind and its exact text; starter schemas are distinct objects over one schema.

#include "kiv-base/tests/rich_editor/js_support.h"

namespace {

using rich_js::Lines;

constexpr std::string_view SCHEMA_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { defineSchema, starterSchema } = RichEditorApi;
const spec = {
  nodes: {
    doc: { content: "block+" },
    paragraph: { content: "inline*", group: "block", toDOM: ["p", 0] },
    heading: { content: "inline*", group: "block", attrs: { level: { default: 1 } }, toDOM: ["h1", 0] },
    text: { group: "inline" },
  },
  marks: { strong: { toDOM: ["strong", 0] }, em: { toDOM: ["em", 0] } },
};
const s = defineSchema(spec);
trying("nodes", () => s.nodes);
trying("marks", () => s.marks);
trying("topNode", () => s.topNode);
const pairs = defineSchema({ nodes: [["doc", { content: "paragraph+" }], ["text", {}], ["paragraph", { content: "text*" }]] });
trying("pairs order", () => pairs.nodes);
trying("top named", () => defineSchema({ topNode: "page", nodes: { page: { content: "text*" }, text: {} } }).topNode);
trying("nodes string", () => defineSchema({ nodes: "doc" }));
trying("no text", () => defineSchema({ nodes: { doc: { content: "para*" } } }));
trying("bad expression", () => defineSchema({ nodes: { doc: { content: "paragraph+" }, text: {} } }));
trying("spec number", () => defineSchema(5));
trying("spec missing", () => defineSchema());
trying("twice distinct", () => defineSchema(spec) !== defineSchema(spec));

trying("parse text", () => s.parse("one\ntwo"));
trying("parse markdown", () => s.parse("**bold** and *it*", "markdown"));
trying("parseMarkdown same", () => JSON.stringify(s.parseMarkdown("**bold** and *it*")) === JSON.stringify(s.parse("**bold** and *it*", "markdown")));
trying("parse html", () => s.parse("<h1>T</h1><p>x</p>", "html"));
trying("parse json text", () => s.parse('{"type":"paragraph","content":[{"type":"text","text":"j"}]}', "json"));
trying("parse json bad", () => s.parse("{nope", "json"));
trying("parse array", () => s.parse([{ type: "paragraph" }, { type: "heading", attrs: { level: 2 } }]));
trying("parse doc object", () => s.parse({ type: "doc", content: [{ type: "paragraph" }] }));
trying("parse null format", () => s.parse("plain *x*", null));
trying("parse number", () => s.parse(5));
trying("parse bad format", () => s.parse("x", "rtf"));
trying("parse unknown type", () => s.parse({ type: "table" }));
trying("parse text top", () => s.parse({ type: "text", text: "t" }));
trying("parseMarkdown number", () => s.parseMarkdown(1));

const doc = s.parse("**bold** and *it*", "markdown");
trying("serialize default", () => s.serialize(doc));
trying("serialize json", () => typeof s.serialize(doc, "json"));
trying("serialize json text", () => s.serialize(doc, "json"));
trying("serialize text", () => s.serialize(s.parse("one\ntwo"), "text"));
trying("serialize html", () => s.serialize(doc, "html"));
trying("serialize empty markdown", () => s.serialize({ type: "doc" }));
const broken = { type: "doc", content: [{ type: "text", text: "loose" }] };
trying("serialize broken", () => s.serialize(broken, "text"));
trying("check broken", () => s.check(broken));
trying("check good", () => s.check({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "k" }] }] }));
trying("serialize unknown attr", () => s.serialize({ type: "doc", content: [{ type: "heading", attrs: { size: 3 } }] }));

const a = starterSchema();
const b = starterSchema();
trying("starter distinct", () => a !== b);
trying("starter nodes", () => a.nodes.slice(0, 4));
a.dispose();
trying("disposed nodes", () => a.nodes);
trying("disposed twice", () => a.dispose());
trying("other usable", () => b.topNode);
log("done");
)js";

TEST(RichJsSchema, ABundleDefinesReadsWritesAndChecksSchemas) {
    const Lines expected = {
        R"x(nodes -> ["doc","paragraph","heading","text"])x",
        R"x(marks -> ["strong","em"])x",
        R"x(topNode -> "doc")x",
        R"x(pairs order -> ["doc","text","paragraph"])x",
        R"x(top named -> "page")x",
        R"x(nodes string !! Error: Expected an object or an array of [name, spec] pairs)x",
        R"x(no text !! Error: Every schema needs a 'text' type)x",
        R"x(bad expression !! Error: No node type or group 'paragraph' found (in content expression of doc))x",
        R"x(spec number !! TypeError: defineSchema: `spec`: expected a schema spec object, got 5)x",
        R"x(spec missing !! TypeError: defineSchema: `spec`: expected a schema spec object, got undefined)x",
        R"x(twice distinct -> true)x",
        R"x(parse text -> {"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"one"}]},{"type":"paragraph","content":[{"type":"text","text":"two"}]}]})x",
        R"x(parse markdown -> {"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"bold and it"}]}]})x",
        R"x(parseMarkdown same -> true)x",
        R"x(parse html -> {"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"T"}]},{"type":"paragraph","content":[{"type":"text","text":"x"}]}]})x",
        R"x(parse json text -> {"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"j"}]}]})x",
        R"x(parse json bad !! Error: [json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing object key - invalid literal; last read: '{no'; expected string literal)x",
        R"x(parse array -> {"type":"doc","content":[{"type":"paragraph"},{"type":"heading","attrs":{"level":2}}]})x",
        R"x(parse doc object -> {"type":"doc","content":[{"type":"paragraph"}]})x",
        R"x(parse null format -> {"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"plain *x*"}]}]})x",
        R"x(parse number !! TypeError: RichSchema.parse: `content`: expected a string or a document's JSON, got 5)x",
        R"x(parse bad format !! TypeError: RichSchema.parse: `format`: expected one of "json" | "markdown" | "text" | "html", got "rtf")x",
        R"x(parse unknown type !! Error: There is no node type table in this schema)x",
        R"x(parse text top !! Error: the content does not fit the schema's top node)x",
        R"x(parseMarkdown number !! TypeError: RichSchema.parseMarkdown: `markdown`: expected a string, got 1)x",
        R"x(serialize default -> "bold and it\n")x",
        R"x(serialize json -> "string")x",
        R"x(serialize json text -> "{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"bold and it\"}]}]}")x",
        R"x(serialize text -> "one\ntwo")x",
        R"x(serialize html -> "<p>bold and it</p>")x",
        R"x(serialize empty markdown -> "")x",
        R"x(serialize broken -> "loose")x",
        R"x(check broken !! Error: Invalid content for node doc: <"loose">)x",
        R"x(check good -> {"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"k"}]}]})x",
        R"x(serialize unknown attr -> "# \n")x",
        R"x(starter distinct -> true)x",
        R"x(starter nodes -> ["doc","paragraph","blockquote","horizontalRule"])x",
        R"x(disposed nodes !! TypeError: RichSchema is disposed)x",
        R"x(disposed twice -> undefined)x",
        R"x(other usable -> "doc")x",
        R"x(done)x",
    };
    const Lines lines = rich_js::run_bundle(SCHEMA_BUNDLE, expected.back());
    EXPECT_EQ(lines, expected);
}

}  // namespace
