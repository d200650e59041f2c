// The registration of the rich editor's script surface and the rules every binding keeps: the
// library's set offers the classes and modules in their order; the session hooks stay those of the
// first registration in the process; a second registration into one set stops at the duplicate
// module; and a bundle meets the argument-then-this order, null as an omitted optional, disposal
// and its errors, and the class checks of objects carried in arguments.

#include "kiv-base/lib/registry.h"
#include "kiv-base/rich_editor/js/js.h"
#include "kiv-base/rich_editor/view/session.h"
#include "kiv-base/tests/rich_editor/js_support.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <cstdlib>

namespace {

using rich_js::Lines;
namespace js = kiv_base::rich_editor::js;
namespace vs = kiv_base::rich_editor::view::session;

TEST(RichJsBinding, TheSetOffersTheBridgesClassesAndModules) {
    const auto set = kiv_base::registry();
    std::set<std::string> classes;
    for (const auto& spec : set.class_specs()) classes.insert(std::string(spec->name));
    for (const char* name : {"RichSchema", "RichEditorSession", "RichEditorPlugin", "RichExtension", "StarterKit", "TableKit",
                             "RichTableCell", "History", "Bold"})
        EXPECT_TRUE(classes.count(name)) << name;
    std::set<std::string> modules;
    for (const auto& spec : set.module_specs()) modules.insert(std::string(spec->name));
    for (const char* name : {"RichEditorApi", "RichTableApi", "RichExtensionApi"}) EXPECT_TRUE(modules.count(name)) << name;
    bool found = false;
    for (const auto& spec : set.module_specs()) {
        if (spec->name != "RichEditorApi") continue;
        found = true;
        std::vector<std::string_view> names;
        for (const auto& f : spec->functions) names.push_back(f.name);
        ASSERT_EQ(names.size(), 67u);
        const std::vector<std::string_view> picked = {names[0], names[1], names[2], names[3], names[58], names[59], names[60], names[66]};
        EXPECT_EQ(picked, (std::vector<std::string_view>{"defineSchema", "starterSchema", "createRichEditor", "toggleMark",
                                                          "suggestion", "withMention", "setLink", "insertMention"}));
        EXPECT_TRUE(spec->functions[2].args.at(0).optional);
    }
    EXPECT_TRUE(found);
}

// The rich editor's classes and modules stand in the library's set (which keeps them by name),
// each once though `RichSchema`, `RichEditorSession` and `RichExtension` are registered twice, with
// their members and functions in declaration order.
TEST(RichJsBinding, TheSurfaceHoldsEachClassOnceWithItsMembersInOrder) {
    const auto set = kiv_base::registry();
    const std::vector<std::string> class_order = {
        "RichSchema", "RichEditorSession", "RichEditorPlugin", "RichExtension", "StarterKit", "Document", "Paragraph",
        "Heading", "Blockquote", "BulletList", "OrderedList", "ListItem", "TaskList", "TaskItem", "CodeBlock",
        "HardBreak", "HorizontalRule", "RichImage", "Bold", "Italic", "Strike", "Code", "Underline", "RichLink",
        "Highlight", "Subscript", "Superscript", "RichTextStyle", "TextAlign", "History", "TrailingNode", "Typography",
        "ListKeymap", "TableKit", "RichTable", "RichTableRow", "RichTableHeader", "RichTableCell"};
    const std::set<std::string> rich(class_order.begin(), class_order.end());
    std::vector<std::string> classes;
    std::map<std::string, std::vector<std::string>> members;
    for (const auto& spec : set.class_specs()) {
        if (!rich.count(std::string(spec->name))) continue;
        classes.emplace_back(spec->name);
        auto& names = members[std::string(spec->name)];
        for (const auto& m : spec->def->members) names.emplace_back(m.name);
    }
    std::vector<std::string> expected_classes = class_order;
    std::sort(expected_classes.begin(), expected_classes.end());
    std::sort(classes.begin(), classes.end());
    EXPECT_EQ(classes, expected_classes) << "each once";
    EXPECT_EQ(members["RichSchema"],
              (std::vector<std::string>{"nodes", "marks", "topNode", "parse", "parseMarkdown", "serialize", "check"}));
    EXPECT_EQ(members["RichEditorSession"],
              (std::vector<std::string>{
                  "state", "doc", "selection", "revision", "isEmpty", "undoDepth", "redoDepth", "composing", "run", "can",
                  "isActive", "getAttributes", "getMarkRange", "findParentNode", "nodeAt", "resolve", "coordsAtPos",
                  "posAtCoords", "pageCoordsAtPos", "pageNodeRect", "posAtPageCoords", "selectionRect", "dragBlock",
                  "dragTo", "endDrag", "isFocused", "isEditable", "setEditable", "on", "dispatch", "applyTransaction",
                  "dispatchTransaction", "setContent", "insertContent", "getJSON", "getHTML", "getMarkdown", "getText",
                  "textBetween", "setDecorations", "focus", "blur", "suggestion", "characters", "words",
                  "characterLimit"}));
    EXPECT_EQ(members["RichExtension"],
              (std::vector<std::string>{"name", "priority", "type", "options", "configure", "extend"}));
    const auto& plugin = members["RichEditorPlugin"];
    ASSERT_FALSE(plugin.empty());
    EXPECT_EQ(std::vector<std::string>(plugin.begin() + 1, plugin.end()),
              (std::vector<std::string>{"key", "filterTransaction", "appendTransaction", "captureKeys", "capturing",
                                        "capturing"}))
        << "after the constructor; `capturing` a getter and a setter";
    for (size_t i = 4; i < class_order.size(); ++i)
        EXPECT_EQ(members[class_order[i]], (std::vector<std::string>{"configure", "extend"})) << class_order[i];

    std::vector<std::string> modules;
    std::map<std::string, std::vector<std::string>> functions;
    for (const auto& spec : set.module_specs()) {
        const std::string name(spec->name);
        if (name != "RichEditorApi" && name != "RichTableApi" && name != "RichExtensionApi") continue;
        modules.push_back(name);
        for (const auto& f : spec->functions) functions[name].emplace_back(f.name);
    }
    std::sort(modules.begin(), modules.end());
    EXPECT_EQ(modules, (std::vector<std::string>{"RichEditorApi", "RichExtensionApi", "RichTableApi"}));
    EXPECT_EQ(functions["RichEditorApi"],
              (std::vector<std::string>{
                  "defineSchema", "starterSchema", "createRichEditor", "toggleMark", "setMark", "unsetMark",
                  "setBlockType", "wrapIn", "wrapInList", "liftListItem", "sinkListItem", "splitListItem", "lift",
                  "undo", "redo", "selectAll", "insertText", "insertContent", "setNodeAttribute", "setTextSelection",
                  "setNodeSelection", "command", "setNode", "toggleNode", "toggleWrap", "toggleList", "clearNodes",
                  "unsetAllMarks", "extendMarkRange", "updateAttributes", "resetAttributes", "deleteNode",
                  "deleteCurrentNode", "deleteRange", "insertContentAt", "cut", "setMeta", "scrollIntoView",
                  "joinItemBackward", "joinItemForward", "focus", "chain", "first", "history", "keymap", "baseKeymap",
                  "starterKeymap", "inputRules", "markdown", "starterKit", "textRule", "markRule", "wrappingRule",
                  "textblockRule", "typographyRules", "markdownRules", "link", "characterCount", "suggestion",
                  "withMention", "setLink", "toggleLink", "unsetLink", "setCharacterLimit", "replaceSuggestion",
                  "exitSuggestion", "insertMention"}));
    EXPECT_EQ(functions["RichTableApi"].size(), 23u);
    EXPECT_EQ(functions["RichExtensionApi"].size(), 2u);
}

TEST(RichJsBinding, TheFirstRegistrationInTheProcessKeepsTheSessionHooks) {
    // In a process of its own (the program started again for this test alone), so that nothing
    // registered before; it ends without running the process's destructors.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (vs::SESSION_JS.get()) std::_Exit(2);
            auto first = kiv_base::registry();
            const vs::SessionJs* hooks = vs::SESSION_JS.get();
            if (!hooks || hooks->from_js != &js::session_from_js || hooks->to_js != &js::session_to_js) std::_Exit(3);
            auto second = kiv_base::registry();
            if (vs::SESSION_JS.get() != hooks) std::_Exit(4);
            if (vs::SESSION_JS.set(vs::SessionJs{})) std::_Exit(5);
            if (vs::SESSION_JS.get() != hooks) std::_Exit(6);
            std::fputs("kept the first hooks\n", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "kept the first hooks");
    // Hooks set before the library registers stay in place too.
    EXPECT_EXIT(
        {
            vs::SessionJs own{};
            if (!vs::SESSION_JS.set(own)) std::_Exit(2);
            auto set = kiv_base::registry();
            if (vs::SESSION_JS.get()->from_js != nullptr) std::_Exit(3);
            std::fputs("kept the earlier hooks\n", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "kept the earlier hooks");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(RichJsBinding, RegisteringTwiceIntoOneSetStopsAtTheModule) {
    auto set = kiv_base::registry();
    try {
        set = js::register_(std::move(set));
        FAIL() << "registered twice";
    } catch (const kiv_core::Fatal& fatal) {
        EXPECT_EQ(std::string(fatal.message()).rfind("module `kiv_base::rich_editor::js::RichEditorApi` is registered twice", 0), 0u)
            << fatal.message();
    }
}

constexpr std::string_view BINDING_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor, defineSchema, starterSchema } = RichEditorApi;
const schema = starterSchema();
const editor = createRichEditor({ content: "text" });
const proto = Object.getPrototypeOf(schema);
trying("this wrong", () => proto.check.call(editor, { type: "doc" }));
trying("argument first", () => proto.parse.call(editor, 5));
trying("null optional", () => JSON.stringify(schema.parse("x", null)) === JSON.stringify(schema.parse("x")));
trying("undefined optional", () => JSON.stringify(schema.serialize(schema.parse("x"), undefined)) === JSON.stringify(schema.serialize(schema.parse("x"))));
trying("getter this", () => Object.getOwnPropertyDescriptor(proto, "nodes").get.call({}));
trying("static", () => typeof RichEditorApi.defineSchema);
const one = defineSchema({ nodes: { doc: { content: "text*" }, text: {} } });
const two = defineSchema({ nodes: { doc: { content: "text*" }, text: {} } });
trying("distinct", () => one !== two);
one.dispose();
trying("one disposed", () => one.nodes);
trying("two usable", () => two.nodes);
trying("dispose again", () => one.dispose());
trying("disposed into create", () => createRichEditor({ schema: one }));
trying("disposed this wrong", () => proto.check.call(5, {}));
trying("dispose this wrong", () => proto.dispose.call({}));
trying("nested reason", () => createRichEditor({ plugins: [{ plugin: "link", link: { autolink: 3 } }] }));
trying("session from element", () => editor.revision);
log("done");
)js";

TEST(RichJsBinding, ABundleMeetsTheBindingRules) {
    const Lines expected = {
        R"x(this wrong !! TypeError: RichSchema.check: Illegal invocation: not a RichSchema)x",
        R"x(argument first !! TypeError: RichSchema.parse: `content`: expected a string or a document's JSON, got 5)x",
        R"x(null optional -> true)x",
        R"x(undefined optional -> true)x",
        R"x(getter this !! TypeError: RichSchema.nodes: Illegal invocation: not a RichSchema)x",
        R"x(static -> "function")x",
        R"x(distinct -> true)x",
        R"x(one disposed !! TypeError: RichSchema is disposed)x",
        R"x(two usable -> ["doc","text"])x",
        R"x(dispose again -> undefined)x",
        R"x(disposed into create !! Error: RichSchema is disposed)x",
        R"x(disposed this wrong !! TypeError: RichSchema.check: Illegal invocation: not a RichSchema)x",
        R"x(dispose this wrong !! TypeError: RichSchema.dispose: Illegal invocation: not a RichSchema)x",
        R"x(nested reason !! TypeError: createRichEditor: `options`: `plugins`: [0]: `link`: `autolink`: expected a boolean, got 3)x",
        R"x(session from element -> 0)x",
        R"x(done)x",
    };
    const Lines lines = rich_js::run_bundle(BINDING_BUNDLE, expected.back());
    EXPECT_EQ(lines, expected);
}

}  // namespace
