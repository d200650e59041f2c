// Commands made by name from JSON arguments: the exact messages of the argument readers, positions
// and ranges, content arguments, registries and the "chain" entry with its nesting limit.

#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rr = kiv_base::rich_editor::commands::registry;

// Makes by name; "" when the command is made, else the message.
std::string registry_message(const char* name, const char* args, const Schema& schema = rich_schema()) {
    auto made = rr::CommandRegistry::builtin()->make(name, Json::parse(args), schema);
    return made ? std::string() : made.error();
}

const Schema& registry_blockless_schema() {
    static const Schema schema = [] {
        SchemaSpec spec;
        NodeSpec top;
        top.content = "rule+";
        spec.nodes.emplace_back("doc", top);
        NodeSpec rule;
        rule.group = "block";
        spec.nodes.emplace_back("rule", rule);
        spec.nodes.emplace_back("text", NodeSpec{});
        return Schema::create(spec).value();
    }();
    return schema;
}

TEST(RichCommandRegistry, MakeGivesTheExactMessages) {
    struct RegistryMessageCase {
        const char* name;
        const char* args;
        const char* message;  // "" when the command is made
    };
    const std::vector<RegistryMessageCase> cases = {
        {"selectall", "{}", "no command named `selectall`"},
        {"selectAll", "null", ""},
        {"selectAll", "[1,2]", ""},
        {"selectAll", R"({"unrelated":true})", ""},
        {"setBlockType", "null", "setBlockType needs a string `name`"},
        {"setBlockType", R"(["heading"])", "setBlockType needs a string `name`"},
        {"setBlockType", R"({"name":7})", "setBlockType needs a string `name`"},
        {"setBlockType", R"({"name":"nope"})", "the schema has no node type `nope`"},
        {"setBlockType", R"({"name":"heading","attrs":3})", "setBlockType: `attrs` is an object, got 3"},
        {"setBlockType", R"({"name":"heading","attrs":null})", ""},
        {"setMark", R"({"name":"nope"})", "the schema has no mark type `nope`"},
        {"setMark", R"({"name":"heading"})", "the schema has no mark type `heading`"},
        {"updateAttributes", R"({"name":"nope"})", "the schema has no node or mark type `nope`"},
        {"lift", "{}", ""},
        {"lift", R"({"name":"nope"})", "the schema has no node type `nope`"},
        {"lift", R"({"name":"blockquote","attrs":"x"})", "lift: `attrs` is an object, got \"x\""},
        {"resetAttributes", R"({"attrs":{"level":1},"name":"heading"})", "resetAttributes needs `attrs`: a name or names"},
        {"resetAttributes", R"({"name":"heading"})", "resetAttributes needs `attrs`: a name or names"},
        {"resetAttributes", R"({"attrs":["level",3],"name":"heading"})", ""},
        {"extendMarkRange", R"({"attrs":5})", "extendMarkRange: `attrs` is an object, got 5"},
        {"extendMarkRange", R"({"name":"link"})", ""},
        {"toggleNode", R"({"name":"heading"})", "toggleNode needs a string `toggleName`"},
        {"liftListItem", "{}", "liftListItem needs a string `name`"},
        {"chain", "{}", "chain needs `commands`"},
        {"chain", R"({"commands":{}})", "chain needs `commands`"},
        {"chain", R"({"commands":[{}]})", "a command needs a `name`"},
        {"chain", R"({"commands":[7]})", "a command needs a `name`"},
        {"chain", R"({"commands":[{"name":"selectAll"},{"name":"nope"}]})", "no command named `nope`"},
        {"chain", R"({"commands":[{"name":"setMark","args":{"name":"nope"}}]})", "the schema has no mark type `nope`"},
        {"chain", R"({"commands":[]})", ""},
        {"toggleList", R"({"itemName":"list_item"})", "toggleList needs a string `listName`"},
        {"toggleList", R"({"listName":"bullet_list"})", "toggleList needs a string `itemName`"},
        {"toggleList", R"({"listName":"bullet_list","itemName":"list_item","keepMarks":"true"})", ""},
        {"toggleList", R"({"listName":"bullet_list","itemName":"list_item","attrs":[]})",
         "toggleList: `attrs` is an object, got []"},
        {"deleteNode", "{}", "deleteNode needs a string `name`"},
        {"deleteRange", R"({"from":1})", "deleteRange needs a position `to`"},
        {"deleteRange", R"({"to":1})", "deleteRange needs a position `from`"},
        {"deleteRange", R"({"from":-1,"to":1})", "deleteRange: `from` is a position, got -1"},
        {"cut", R"({"targetPos":1})", "cut needs `range`"},
        {"cut", R"({"range":{"from":1,"to":2}})", "cut needs a position `targetPos`"},
        {"insertContentAt", R"({"content":"x"})", "insertContentAt needs `position`"},
        {"insertContentAt", R"({"position":0})", "Invalid input for Node.fromJSON"},
        {"insertContentAt", R"({"position":0,"content":"a\nb","options":7})", ""},
        {"setMeta", R"({"value":1})", "setMeta needs a string `key`"},
        {"setMeta", R"({"key":"k"})", ""},
        {"setTextSelection", "{}", "setTextSelection needs `position`"},
        {"setNodeSelection", "{}", "setNodeSelection needs a position `position`"},
        {"focus", "{}", ""},
        {"focus", R"({"position":"middle"})", "focus: unknown position \"middle\""},
        {"focus", R"({"position":[1]})", "focus: unknown position [1]"},
        {"focus", R"({"position":{"at":1}})", "focus: unknown position {\"at\":1}"},
        {"joinItemBackward", "7", ""},
        {"scrollIntoView", "null", ""},
    };
    for (const RegistryMessageCase& c : cases) {
        EXPECT_EQ(registry_message(c.name, c.args), c.message) << c.name << " " << c.args;
    }
}

TEST(RichCommandRegistry, ArgumentsAreReadInOrderAndTheFirstErrorWins) {
    struct RegistryOrderCase {
        const char* name;
        const char* args;
        const char* message;  // "" when the command is made
    };
    const std::vector<RegistryOrderCase> cases = {
        {"wrapIn", R"({"name":"nope","attrs":3})", "the schema has no node type `nope`"},
        {"wrapIn", R"({"name":"blockquote","attrs":3})", "wrapIn: `attrs` is an object, got 3"},
        {"wrapInList", R"({"attrs":3})", "wrapInList needs a string `name`"},
        {"splitListItem", R"({"name":"nope","attrs":3})", "the schema has no node type `nope`"},
        {"splitListItem", R"({"name":"list_item","attrs":3})", "splitListItem: `attrs` is an object, got 3"},
        {"setNode", R"({"name":7,"attrs":3})", "setNode needs a string `name`"},
        {"toggleNode", R"({"name":7,"toggleName":7,"attrs":3})", "toggleNode needs a string `name`"},
        {"toggleNode", R"({"name":"heading","toggleName":"nope","attrs":3})", "the schema has no node type `nope`"},
        {"toggleNode", R"({"name":"heading","toggleName":"paragraph","attrs":3})",
         "toggleNode: `attrs` is an object, got 3"},
        {"toggleWrap", R"({"name":"nope","attrs":3})", "the schema has no node type `nope`"},
        {"toggleList", R"({"listName":7,"itemName":7})", "toggleList needs a string `listName`"},
        {"toggleList", R"({"listName":"bullet_list","itemName":"nope","attrs":3})", "the schema has no node type `nope`"},
        {"setMark", R"({"name":"nope","attrs":3})", "the schema has no mark type `nope`"},
        {"setMark", R"({"name":"strong","attrs":3})", "setMark: `attrs` is an object, got 3"},
        {"unsetMark", R"({"name":"strong","extendEmptyMarkRange":1})", ""},
        {"toggleMark", R"({"name":"nope","attrs":3})", "the schema has no mark type `nope`"},
        {"toggleMark", R"({"name":"strong","attrs":3})", "toggleMark: `attrs` is an object, got 3"},
        {"toggleMark", R"({"name":"strong","extendEmptyMarkRange":"yes"})", ""},
        {"extendMarkRange", R"({"attrs":{}})", "extendMarkRange needs a string `name`"},
        {"extendMarkRange", R"({"attrs":null,"name":"nope"})", "the schema has no mark type `nope`"},
        {"updateAttributes", R"({"name":7,"attrs":3})", "updateAttributes needs a string `name`"},
        {"updateAttributes", R"({"name":"strong","attrs":3})", "updateAttributes: `attrs` is an object, got 3"},
        {"resetAttributes", R"({"attrs":3,"name":7})", "resetAttributes needs `attrs`: a name or names"},
        {"resetAttributes", R"({"attrs":"level","name":"nope"})", "the schema has no node or mark type `nope`"},
        {"resetAttributes", R"({"attrs":[1,2],"name":"heading"})", ""},
        {"deleteRange", R"({"from":"x","to":"y"})", "deleteRange: `from` is a position, got \"x\""},
        {"insertContentAt", R"({"position":"x","content":3})", "insertContentAt: `position` is a position, got \"x\""},
        {"insertContentAt", R"({"position":1,"content":3,"options":{"updateSelection":"no"}})",
         "Invalid input for Node.fromJSON"},
        {"insertContentAt", R"({"position":1,"content":"x","options":null})", ""},
        {"cut", R"({"range":"x","targetPos":"y"})", "cut: `range` is a position, got \"x\""},
        {"cut", R"({"range":1,"targetPos":"y"})", "cut: `targetPos` is a position, got \"y\""},
        {"setMeta", R"({"key":7})", "setMeta needs a string `key`"},
        {"setTextSelection", R"({"position":{"from":"a","to":"b"}})", "setTextSelection: `from` is a position, got \"a\""},
        {"setNodeSelection", R"({"position":-2})", "setNodeSelection: `position` is a position, got -2"},
        {"focus", "null", ""},
        {"focus", R"({"position":false})", ""},
        {"focus", R"({"position":true})", ""},
        {"focus", R"({"position":"all"})", ""},
        {"chain", R"({"commands":[{"name":"nope"},{"name":7}]})", "no command named `nope`"},
        {"chain", R"({"commands":[{"name":7},{"name":"nope"}]})", "a command needs a `name`"},
    };
    for (const RegistryOrderCase& c : cases) {
        EXPECT_EQ(registry_message(c.name, c.args), c.message) << c.name << " " << c.args;
    }
}

TEST(RichCommandRegistry, PositionsReadIntegersAsIntegersAndSaturate) {
    constexpr size_t largest = std::numeric_limits<size_t>::max();
    struct RegistryPosCase {
        const char* args;
        std::optional<size_t> pos;
        const char* message;  // "" when read
    };
    const std::vector<RegistryPosCase> cases = {
        {R"({"p":3})", 3, ""},
        {R"({"p":3.0})", 3, ""},
        {R"({"p":0})", 0, ""},
        {R"({"p":null})", std::nullopt, ""},
        {"{}", std::nullopt, ""},
        {"[3]", std::nullopt, ""},
        {R"({"p":9007199254740993})", size_t(9007199254740993ull), ""},
        {R"({"p":18446744073709551615})", largest, ""},
        {R"({"p":1e300})", largest, ""},
        {R"({"p":1.8446744073709552e19})", largest, ""},
        {R"({"p":3.5})", std::nullopt, "cmd: `p` is a position, got 3.5"},
        {R"({"p":-1})", std::nullopt, "cmd: `p` is a position, got -1"},
        {R"({"p":-0.5})", std::nullopt, "cmd: `p` is a position, got -0.5"},
        {R"({"p":"3"})", std::nullopt, "cmd: `p` is a position, got \"3\""},
        {R"({"p":true})", std::nullopt, "cmd: `p` is a position, got true"},
        {R"({"p":[1]})", std::nullopt, "cmd: `p` is a position, got [1]"},
    };
    for (const RegistryPosCase& c : cases) {
        const Json args = Json::parse(c.args);
        auto read = rr::Args("cmd", args).opt_pos("p");
        if (*c.message) {
            ASSERT_FALSE(read) << c.args;
            EXPECT_EQ(read.error().text, c.message) << c.args;
        } else {
            ASSERT_TRUE(read) << c.args << ": " << read.error().text;
            EXPECT_EQ(read.value(), c.pos) << c.args;
        }
    }
}

TEST(RichCommandRegistry, Ranges) {
    using Range = std::pair<size_t, size_t>;
    struct RegistryRangeCase {
        const char* args;
        Range range;
        const char* message;
    };
    const std::vector<RegistryRangeCase> cases = {
        {R"({"r":5})", {5, 5}, ""},
        {R"({"r":{"from":2}})", {2, 2}, ""},
        {R"({"r":{"from":2,"to":null}})", {2, 2}, ""},
        {R"({"r":{"from":4,"to":1}})", {4, 1}, ""},
        {R"({"r":{"to":3}})", {}, "cmd needs a position `from`"},
        {R"({"r":{"from":-1}})", {}, "cmd: `from` is a position, got -1"},
        {R"({"r":{"from":1,"to":"x"}})", {}, "cmd: `to` is a position, got \"x\""},
        {R"({"r":1.5})", {}, "cmd: `r` is a position, got 1.5"},
        {"{}", {}, "cmd needs `r`"},
        {R"({"r":null})", {}, "cmd needs `r`"},
    };
    for (const RegistryRangeCase& c : cases) {
        const Json args = Json::parse(c.args);
        auto read = rr::Args("cmd", args).range("r");
        if (*c.message) {
            ASSERT_FALSE(read) << c.args;
            EXPECT_EQ(read.error().text, c.message) << c.args;
        } else {
            ASSERT_TRUE(read) << c.args << ": " << read.error().text;
            EXPECT_EQ(read.value(), c.range) << c.args;
        }
    }
    const Json required = Json::parse("{}");
    EXPECT_EQ(rr::Args("deleteRange", required).pos("to").error().text, "deleteRange needs a position `to`");
}

TEST(RichCommandRegistry, ContentFragments) {
    struct RegistryContentCase {
        const char* json;
        const char* fragment;  // the children's display forms, or the message
        bool ok;
    };
    const std::vector<RegistryContentCase> cases = {
        {R"("")", "", true},
        {R"("ab")", "\"ab\"", true},
        {R"("ab\n")", "paragraph(\"ab\") paragraph", true},
        {R"("a\n\nb")", "paragraph(\"a\") paragraph paragraph(\"b\")", true},
        {R"("a\r\nb")", "paragraph(\"a\\r\") paragraph(\"b\")", true},
        {R"({"type":"doc","content":[{"type":"paragraph"},{"type":"horizontal_rule"}]})", "paragraph horizontal_rule",
         true},
        {R"({"type":"paragraph","content":[{"type":"text","text":"x"}]})", "paragraph(\"x\")", true},
        {R"([{"type":"text","text":"x"},{"type":"hard_break"}])", "\"x\" hard_break", true},
        {"null", "Invalid input for Node.fromJSON", false},
        {"3", "Invalid input for Node.fromJSON", false},
    };
    for (const RegistryContentCase& c : cases) {
        auto read = rr::content_fragment(rich_schema(), Json::parse(c.json));
        ASSERT_EQ(bool(read), c.ok) << c.json;
        if (!c.ok) {
            EXPECT_EQ(read.error().text, c.fragment) << c.json;
            continue;
        }
        std::string form;
        for (size_t i = 0; i < read.value().child_count(); ++i) {
            if (i) form += " ";
            form += read.value().child(i).text_form();
        }
        EXPECT_EQ(form, c.fragment) << c.json;
    }
    EXPECT_TRUE(rr::content_fragment(registry_blockless_schema(), Json("one line")));
    auto blockless = rr::content_fragment(registry_blockless_schema(), Json("two\nlines"));
    ASSERT_FALSE(blockless);
    EXPECT_EQ(blockless.error().text, "the schema has no textblock");
}

TEST(RichCommandRegistry, TenMegabytesOfTextWithAMillionLineFeeds) {
    std::string text;
    text.reserve(10'000'000);
    for (size_t i = 0; i < 1'000'000; ++i) {
        const std::string digits = std::to_string(10000 + i % 10000).substr(1);
        text += "line " + digits + "\n";  // ten bytes a line
    }
    ASSERT_EQ(text.size(), 10'000'000u);
    const size_t feeds = size_t(std::count(text.begin(), text.end(), '\n'));
    auto read = rr::content_fragment(rich_schema(), Json(text));
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read.value().child_count(), feeds + 1);
    EXPECT_EQ(read.value().child(0).text_form(), "paragraph(\"line 0000\")");
    EXPECT_EQ(read.value().child(feeds).text_form(), "paragraph") << "a text ending in a line feed ends with an empty block";
}

TEST(RichCommandRegistry, RegisteringReplacesAndCopiesShareFactories) {
    rr::CommandRegistry r;
    r.register_fn("x", [](const Json&, const Schema&) -> rr::MakeResult { return std::string("first"); })
        .register_fn("x", [](const Json&, const Schema&) -> rr::MakeResult { return std::string("second"); });
    EXPECT_EQ(r.make("x", Json(), rich_schema()).error(), "second");
    EXPECT_EQ(r.entries().size(), 1u);

    rr::CommandRegistry copy;
    for (const auto& [name, factory] : rr::CommandRegistry::builtin()->entries()) copy.register_(name, factory);
    EXPECT_EQ(copy.entries().size(), rr::CommandRegistry::builtin()->entries().size());
    EXPECT_EQ(copy.entries().at("selectAll").get(), rr::CommandRegistry::builtin()->entries().at("selectAll").get());
    EXPECT_EQ(rr::CommandRegistry::builtin().get(), rr::CommandRegistry::builtin().get());
}

Json registry_nested_chain(size_t levels) {
    Json description = Json::parse(R"({"name":"selectAll"})");
    for (size_t i = 0; i < levels; ++i) {
        Json outer = Json::object();
        outer["name"] = "chain";
        outer["args"] = Json::object();
        outer["args"]["commands"] = Json::array();
        outer["args"]["commands"].push_back(std::move(description));
        description = std::move(outer);
    }
    return description;
}

TEST(RichCommandRegistry, ChainsNestAtMost64Deep) {
    const auto make_nested = [](size_t levels) {
        const Json description = registry_nested_chain(levels);
        return rr::CommandRegistry::builtin()->make("chain", description["args"], rich_schema());
    };
    auto deepest = make_nested(rr::max_chain_nesting);
    ASSERT_TRUE(deepest) << deepest.error();
    const RcOutcome out = rc_run(deepest.value(), rc_state(doc({p({"a<a>b"})})));
    EXPECT_TRUE(out.real);
    EXPECT_EQ(out.selection, "all");
    for (size_t levels : {rr::max_chain_nesting + 1, size_t(10000)}) {
        auto too_deep = make_nested(levels);
        ASSERT_FALSE(too_deep) << levels;
        EXPECT_EQ(too_deep.error(), "chain descriptions nest at most 64 levels deep") << levels;
    }
}

TEST(RichCommandRegistry, CommandsMadeByNameRunAsTheirOwn) {
    struct RegistryRunCase {
        const char* what;
        RichDoc before;
        const char* name;
        const char* args;
        const char* doc;
        const char* selection;
    };
    const std::vector<RegistryRunCase> cases = {
        {"bold over a range", doc({p({"<a>ab<b>c"})}), "toggleMark", R"({"name":"strong"})",
         "doc(paragraph(strong(\"ab\"), \"c\"))", "1-3"},
        {"a list", doc({p({"a<a>b"})}), "wrapInList", R"({"name":"bullet_list"})",
         "doc(bullet_list(list_item(paragraph(\"ab\"))))", "4"},
        {"a heading", doc({p({"a<a>b"})}), "setNode", R"({"name":"heading","attrs":{"level":2}})",
         "doc(heading(\"ab\"))", "2"},
        {"a chain in one transaction", doc({p({"<a>ab<b>"})}), "chain",
         R"({"commands":[{"name":"setBlockType","args":{"name":"heading"}},{"name":"toggleMark","args":{"name":"em"}}]})",
         "doc(heading(em(\"ab\")))", "1-3"},
        {"two lines of content at 0 become two paragraphs in front", doc({p({"<a>ab"})}), "insertContentAt",
         R"({"position":0,"content":"x\ny"})", "doc(paragraph(\"x\"), paragraph(\"y\"), paragraph(\"ab\"))", "5"},
        {"without updating the selection it is only mapped", doc({p({"<a>ab"})}), "insertContentAt",
         R"({"position":0,"content":"x\ny","options":{"updateSelection":false}})",
         "doc(paragraph(\"x\"), paragraph(\"y\"), paragraph(\"ab\"))", "7"},
        {"plain text is typed in", doc({p({"a<a>b"})}), "insertContentAt", R"({"position":2,"content":"x"})",
         "doc(paragraph(\"axb\"))", "3"},
        {"a range deleted", doc({p({"a<a>bc"})}), "deleteRange", R"({"from":1,"to":2})", "doc(paragraph(\"bc\"))",
         "1"},
        {"a range moved after the next letter", doc({p({"<a>abc"})}), "cut",
         R"({"range":{"from":1,"to":2},"targetPos":3})", "doc(paragraph(\"bac\"))", "1"},
        {"a text selection", doc({p({"<a>abc"})}), "setTextSelection", R"({"position":{"from":1,"to":3}})",
         "doc(paragraph(\"abc\"))", "1-3"},
        {"a text selection brought inside the document", doc({p({"<a>abc"})}), "setTextSelection",
         R"({"position":{"from":0,"to":1000}})", "doc(paragraph(\"abc\"))", "1-4"},
        {"a node selection", doc({p({"<a>a"}), hr()}), "setNodeSelection", R"({"position":3})",
         "doc(paragraph(\"a\"), horizontal_rule)", "node 3"},
        {"focus at the end", doc({p({"<a>ab"})}), "focus", R"({"position":"end"})", "doc(paragraph(\"ab\"))", "3"},
        {"focus at 7.9 is at 7", doc({p({"<a>abcdefghij"})}), "focus", R"({"position":7.9})",
         "doc(paragraph(\"abcdefghij\"))", "7"},
        {"focus at -3 is at the first valid position", doc({p({"abc<a>"})}), "focus", R"({"position":-3})",
         "doc(paragraph(\"abc\"))", "1"},
        {"a paragraph toggled into a list", doc({p({"a<a>b"})}), "toggleList",
         R"({"listName":"bullet_list","itemName":"list_item"})", "doc(bullet_list(list_item(paragraph(\"ab\"))))",
         "4"},
        {"a list toggled off", doc({ul({li({p({"a<a>b"})})})}), "toggleList",
         R"({"listName":"bullet_list","itemName":"list_item"})", "doc(paragraph(\"ab\"))", "2"},
        {"the second item joined to the first", doc({ul({li({p({"a"})}), li({p({"<a>b"})})})}), "joinItemBackward",
         "null", "doc(bullet_list(list_item(paragraph(\"ab\"))))", "4"},
        {"the list around the cursor deleted", doc({p({"a"}), ul({li({p({"<a>b"})})})}), "deleteNode",
         R"({"name":"bullet_list"})", "doc(paragraph(\"a\"))", "2"},
    };
    for (const RegistryRunCase& c : cases) {
        auto made = rr::CommandRegistry::builtin()->make(c.name, Json::parse(c.args), rich_schema());
        ASSERT_TRUE(made) << c.what << ": " << made.error();
        const RcOutcome out = rc_run(made.value(), rc_state(c.before));
        EXPECT_TRUE(out.dry) << c.what;
        EXPECT_TRUE(out.real) << c.what;
        EXPECT_EQ(out.handed, 1u) << c.what;
        EXPECT_EQ(out.doc, c.doc) << c.what;
        EXPECT_EQ(out.selection, c.selection) << c.what;
    }
}

TEST(RichCommandRegistry, TheBuiltInTableHoldsEveryName) {
    const std::vector<const char*> names = {
        "selectAll", "deleteSelection", "splitBlock", "splitBlockKeepMarks", "joinBackward", "joinForward",
        "joinTextblockBackward", "joinTextblockForward", "joinUp", "joinDown", "newlineInCode", "exitCode",
        "createParagraphNear", "liftEmptyBlock", "selectParentNode", "selectNodeBackward", "selectNodeForward",
        "selectTextblockStart", "selectTextblockEnd", "joinItemBackward", "joinItemForward", "clearNodes",
        "unsetAllMarks", "deleteCurrentNode", "scrollIntoView", "lift", "wrapIn", "setBlockType", "wrapInList",
        "liftListItem", "sinkListItem", "splitListItem", "setNode", "toggleNode", "toggleWrap", "toggleList",
        "setMark", "unsetMark", "toggleMark", "extendMarkRange", "updateAttributes", "resetAttributes",
        "deleteNode", "deleteRange", "insertContentAt", "cut", "setMeta", "setTextSelection", "setNodeSelection",
        "focus", "chain", "undo", "redo", "undoInputRule", "setLink", "toggleLink", "unsetLink",
        "setCharacterLimit", "exitSuggestion", "replaceSuggestion", "insertMention", "insertTable",
        "addColumnBefore", "addColumnAfter", "deleteColumn", "addRowBefore", "addRowAfter", "deleteRow",
        "deleteTable", "mergeCells", "splitCell", "mergeOrSplit", "toggleHeaderColumn", "toggleHeaderRow",
        "toggleHeaderCell", "setCellAttribute", "goToNextCell", "goToPreviousCell", "fixTables", "setCellSelection",
        "moveTableRow", "moveTableColumn", "setColumnWidth", "setRowHeight"};
    const auto registry = rr::CommandRegistry::builtin();
    for (const char* name : names) EXPECT_TRUE(registry->contains(name)) << name;
    EXPECT_EQ(registry->entries().size(), names.size());
}

TEST(RichCommandRegistry, MetaAndScrollEntriesAreCarried) {
    const rcs::EditorState state = rc_state(doc({p({"a<a>b"})}));
    const auto registry = rr::CommandRegistry::builtin();
    std::optional<rcs::Transaction> handed;
    const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    auto meta = registry->make("setMeta", Json::parse(R"({"key":"k","value":{"x":[1]}})"), rich_schema());
    ASSERT_TRUE(meta);
    ASSERT_TRUE(meta.value()(state, rc::DispatchFn(take)));
    ASSERT_TRUE(handed && handed->get_meta("k"));
    EXPECT_EQ(*handed->get_meta("k"), Json::parse(R"({"x":[1]})"));
    EXPECT_FALSE(handed->scroll_into_view());
    handed.reset();
    auto focus = registry->make("focus", Json::parse("{}"), rich_schema());
    ASSERT_TRUE(focus);
    ASSERT_TRUE(focus.value()(state, rc::DispatchFn(take)));
    ASSERT_TRUE(handed && handed->get_meta("focus"));
    EXPECT_EQ(*handed->get_meta("focus"), Json(true));
    EXPECT_TRUE(handed->scroll_into_view());
    EXPECT_FALSE(handed->selection_set()) << "no position keeps the selection";
}

TEST(RichCommandRegistry, AChainOfAHundredThousandCommands) {
    Json selects = Json::object();
    selects["commands"] = Json::array();
    for (size_t i = 0; i < 100000; ++i) selects["commands"].push_back(Json::parse(R"({"name":"selectAll"})"));
    auto all = rr::CommandRegistry::builtin()->make("chain", selects, rich_schema());
    ASSERT_TRUE(all) << all.error();
    const RcOutcome out = rc_run(all.value(), rc_state(doc({p({"a<a>b"})})));
    EXPECT_TRUE(out.dry);
    EXPECT_TRUE(out.real);
    EXPECT_EQ(out.handed, 1u);
    EXPECT_EQ(out.selection, "all");
}

// Counts the transactions applied to states of its editor: each is offered to the filter once.
struct RegistryCountingApplies final : rcs::PluginSpec {
    std::shared_ptr<size_t> applied = std::make_shared<size_t>(0);
    rcs::PluginKey key() const override { return rcs::PluginKey("countApplies$"); }
    bool filter_transaction(const rcs::Transaction&, const rcs::EditorState&) const override {
        ++*applied;
        return true;
    }
};

TEST(RichCommandRegistry, AChainAppliesEachInnerTransactionOnce) {
    // A hundred thousand commands, each handing on one transaction: selections, meta and, every
    // hundredth, a letter typed at the start of the paragraph.
    constexpr size_t commands = 100000;
    Json mixed = Json::object();
    mixed["commands"] = Json::array();
    for (size_t i = 0; i < commands; ++i) {
        if (i % 100 == 99) {
            mixed["commands"].push_back(Json::parse(R"({"name":"insertContentAt","args":{"position":1,"content":"x"}})"));
        } else if (i % 2) {
            mixed["commands"].push_back(Json{{"name", "setMeta"}, {"args", Json{{"key", "k"}, {"value", i}}}});
        } else {
            mixed["commands"].push_back(Json::parse(R"({"name":"selectAll"})"));
        }
    }
    auto made = rr::CommandRegistry::builtin()->make("chain", mixed, rich_schema());
    ASSERT_TRUE(made) << made.error();
    const auto counting = std::make_shared<RegistryCountingApplies>();
    const rcs::EditorState state = rc_state(doc({p({"a<a>b"})}), {counting});

    EXPECT_TRUE(made.value()(state));
    EXPECT_EQ(*counting->applied, commands) << "the dry run applies each inner transaction once too";
    *counting->applied = 0;
    std::optional<rcs::Transaction> handed;
    size_t handed_count = 0;
    const auto take = [&](rcs::Transaction tr) {
        ++handed_count;
        handed.emplace(std::move(tr));
    };
    ASSERT_TRUE(made.value()(state, rc::DispatchFn(take)));
    EXPECT_EQ(*counting->applied, commands);
    ASSERT_EQ(handed_count, 1u);
    EXPECT_EQ(handed->steps().size(), commands / 100) << "one step per typed letter";
    ASSERT_TRUE(handed->get_meta("k"));
    EXPECT_EQ(*handed->get_meta("k"), Json(commands - 3)) << "the last value set wins";
    auto applied = state.apply(std::move(*handed));
    ASSERT_TRUE(applied) << applied.error().text();
    EXPECT_EQ(*counting->applied, commands + 1);
    EXPECT_EQ(applied.value().doc().text_content(), std::string(commands / 100, 'x') + "ab");
    EXPECT_EQ(rc_selection(applied.value().selection()), "2") << "after the last letter typed, at the start";
}

}  // namespace
}  // namespace rich_command_test
