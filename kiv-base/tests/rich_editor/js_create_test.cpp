// Editor creation as a script meets it: a bundle creates editors from no options, a schema or a
// spec, a document or content in a format, a selection, plugin lists (empty means none) and the
// editable flag, and meets each refusal of the options with its kind and exact text.

#include "kiv-base/tests/rich_editor/js_support.h"

namespace {

using rich_js::Lines;

constexpr std::string_view CREATE_BUNDLE = R"js(
import { RichEditorApi, RichEditorPlugin, StarterKit } from "kiv/base";
const { createRichEditor, defineSchema, starterSchema } = RichEditorApi;
const plain = createRichEditor();
trying("no options", () => [plain.isEditable, plain.isEmpty, plain.doc, plain.state.doc.type]);
trying("null options", () => createRichEditor(null).getText());
trying("history present", () => { const e = createRichEditor({ content: "a" }); e.run({ command: "insertText", text: "b" }); return [e.undoDepth, e.can({ command: "undo" })]; });
trying("empty plugins", () => { const e = createRichEditor({ content: "a", plugins: [] }); e.run({ command: "insertText", text: "b" }); return [e.getText(), e.undoDepth, e.can({ command: "undo" })]; });
trying("editable false", () => createRichEditor({ editable: false }).isEditable);
trying("editable string", () => createRichEditor({ editable: "no" }));
trying("misspelt key", () => createRichEditor({ Schema: {} }));
trying("options number", () => createRichEditor(5));
trying("both schema and extensions", () => createRichEditor({ schema: starterSchema(), extensions: [StarterKit] }));
trying("doc wins", () => createRichEditor({ doc: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "d" }] }] }, content: { type: "nothing" }, format: "html" }).getText());
trying("selection ignored", () => createRichEditor({ selection: { type: "text", anchor: 99, head: 99 } }).selection);
trying("selection used", () => createRichEditor({ content: "abcdef", selection: { type: "text", anchor: 2, head: 4 } }).selection);
trying("selection bad", () => createRichEditor({ content: "abc", selection: { type: "text", anchor: 90, head: 90 } }));
trying("content text", () => createRichEditor({ content: "**x**" }).getText());
trying("content markdown", () => createRichEditor({ content: "**x**", format: "markdown" }).getJSON().content[0].content[0].marks);
trying("content number", () => createRichEditor({ content: 4 }));
trying("format bad", () => createRichEditor({ content: "x", format: "doc" }));
trying("content unfit", () => createRichEditor({ content: { type: "text", text: "t" } }));
const small = defineSchema({ nodes: { doc: { content: "paragraph+" }, paragraph: { content: "text*" }, text: {} } });
trying("schema object", () => { const e = createRichEditor({ schema: small, content: "s", plugins: [] }); return [e.getJSON(), e.getMarkdown()]; });
trying("schema spec", () => createRichEditor({ schema: { nodes: { doc: { content: "text*" }, text: {} } }, plugins: [] }).doc);
trying("schema spec bad", () => createRichEditor({ schema: { nodes: "x" } }));
trying("schema other class", () => createRichEditor({ schema: plain }));
trying("schema number", () => createRichEditor({ schema: 3 }));
const gone = defineSchema({ nodes: { doc: { content: "text*" }, text: {} } });
gone.dispose();
trying("schema disposed", () => createRichEditor({ schema: gone }));
trying("plugins not array", () => createRichEditor({ plugins: {} }));
trying("plugins other class", () => createRichEditor({ plugins: [small] }));
trying("two plugin keys", () => createRichEditor({ plugins: [new RichEditorPlugin("k"), new RichEditorPlugin("k")] }));
trying("extensions not array", () => createRichEditor({ extensions: 1 }));
log("done");
)js";

TEST(RichJsCreate, ABundleCreatesEditorsFromEachKindOfOptions) {
    const Lines expected = {
        R"x(no options -> [true,true,{"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null}}]},"doc"])x",
        R"x(null options -> "")x",
        R"x(history present -> [1,true])x",
        R"x(empty plugins -> ["ba",0,false])x",
        R"x(editable false -> false)x",
        R"x(editable string !! TypeError: createRichEditor: `options`: `editable`: expected a boolean, got "no")x",
        R"x(misspelt key !! TypeError: createRichEditor: `options`: unknown field `Schema`)x",
        R"x(options number !! TypeError: createRichEditor: `options`: expected an object, got 5)x",
        R"x(both schema and extensions !! Error: an editor's schema comes from its `extensions` or its `schema`, not both)x",
        R"x(doc wins -> "d")x",
        R"x(selection ignored -> {"type":"text","anchor":1,"head":1})x",
        R"x(selection used -> {"type":"text","anchor":2,"head":4})x",
        R"x(selection bad !! Error: invalid editor state JSON: a selection's `anchor` out of range)x",
        R"x(content text -> "**x**")x",
        R"x(content markdown -> [{"type":"bold"}])x",
        R"x(content number !! TypeError: createRichEditor: `options`: `content`: expected a string or a document's JSON, got 4)x",
        R"x(format bad !! TypeError: createRichEditor: `options`: `format`: expected one of "json" | "markdown" | "text" | "html", got "doc")x",
        R"x(content unfit !! Error: the content does not fit the schema's top node)x",
        R"x(schema object -> [{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"s"}]}]},"s\n"])x",
        R"x(schema spec -> {"type":"doc"})x",
        R"x(schema spec bad !! Error: Expected an object or an array of [name, spec] pairs)x",
        R"x(schema other class !! TypeError: createRichEditor: `options`: `schema`: expected a RichSchema, got a RichEditorSession)x",
        R"x(schema number !! TypeError: createRichEditor: `options`: `schema`: expected a schema spec object, got 3)x",
        R"x(schema disposed !! Error: RichSchema is disposed)x",
        R"x(plugins not array !! TypeError: createRichEditor: `options`: `plugins`: expected an array, got an object)x",
        R"x(plugins other class !! TypeError: createRichEditor: `options`: `plugins`: [0]: expected a RichEditorPlugin, got a RichSchema)x",
        R"x(two plugin keys !! Error: two plugins have the key `k`)x",
        R"x(extensions not array !! TypeError: createRichEditor: `options`: `extensions`: expected an array, got 1)x",
        R"x(done)x",
    };
    const Lines lines = rich_js::run_bundle(CREATE_BUNDLE, expected.back());
    EXPECT_EQ(lines, expected);
}

}  // namespace
