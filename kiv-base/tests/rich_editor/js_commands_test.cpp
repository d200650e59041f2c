// Command values as scripts write them: decoding with its exact messages (read here from JSON
// through the same decoders scripts use), the script form written back, resolution against the
// starter schema and the built-in registry with its messages, and the resolved commands run on
// editor states: selections at and past the document's end, attributes set to null, chains that
// stop, content read as HTML or as literal text, and nesting bounded before it can exhaust a stack.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/state/selection.h"
#include "kiv-core/element/json.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

namespace rjs = kiv_base::rich_editor::js::commands;
namespace rst = kiv_base::rich_editor::state;
using kiv_core::element::Json;

Json cmd_json(std::string_view text) { return Json::parse(text); }

std::string cmd_decode_error(std::string_view text) {
    auto decoded = rjs::from_json(cmd_json(text));
    return decoded ? std::string("decoded") : decoded.error().message();
}

const kiv_base::rich_editor::model::Schema& cmd_schema() { return kiv_base::rich_editor::extensions::starter::schema(); }

// A state over a document of paragraphs given as JSON content, with a text selection.
rst::EditorState cmd_state(std::string_view doc, size_t anchor, std::optional<size_t> head = std::nullopt) {
    auto node = rjs::doc_of(cmd_schema(), cmd_json(doc));
    EXPECT_TRUE(node.ok()) << (node.ok() ? "" : node.error());
    rst::EditorStateConfig config{cmd_schema(), node.value(), std::nullopt, std::nullopt, {}};
    config.selection(rst::TextSelection::create(node.value(), anchor, head));
    auto state = rst::EditorState::create(config);
    EXPECT_TRUE(state.ok());
    return state.value();
}

struct CmdRun {
    bool applies = false;
    size_t handed = 0;
    std::optional<rst::EditorState> after;
};

CmdRun cmd_run(std::string_view command, const rst::EditorState& state) {
    auto decoded = rjs::from_json(cmd_json(command));
    EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error().message());
    auto resolved = rjs::resolve(*decoded, state.schema());
    EXPECT_TRUE(resolved.ok()) << (resolved.ok() ? "" : resolved.error());
    CmdRun out;
    std::optional<rst::Transaction> handed;
    out.applies = resolved.value()(state, kiv_base::rich_editor::commands::DispatchFn([&](rst::Transaction tr) {
        ++out.handed;
        handed.emplace(std::move(tr));
    }));
    if (handed) {
        auto applied = state.apply(std::move(*handed));
        EXPECT_TRUE(applied.ok());
        if (applied.ok()) out.after = applied.value();
    }
    return out;
}

std::string cmd_doc_json(const rst::EditorState& state) { return kiv_core::element::json_text(state.doc().to_json()); }

constexpr std::string_view CMD_HELLO = R"([{"type":"paragraph","content":[{"type":"text","text":"Hello"}]}])";

TEST(RichJsCommands, DecodingFailsWithTheMessageOfTheFirstBadKey) {
    std::string kinds;
    for (std::string_view name : rjs::command_kind_names()) kinds += std::string(kinds.empty() ? "" : " | ") + "\"" + std::string(name) + "\"";
    const struct {
        std::string_view json;
        std::string message;
    } cases[] = {
        {R"(5)", "expected an object, got 5"},
        {R"({})", "`command` is missing"},
        {R"({"command": null})", "`command` is missing"},
        {R"({"command": "bold"})", "`command`: expected one of " + kinds + ", got \"bold\""},
        {R"({"command": "toggleMark", "name": 3})", "`name`: expected a string, got 3"},
        {R"({"command": "insertContent", "content": 4})", "`content`: expected a string or a document's JSON, got 4"},
        {R"({"command": "insertContent", "content": "x", "format": "rtf"})",
         R"(`format`: expected one of "json" | "markdown" | "text" | "html", got "rtf")"},
        {R"({"command": "setTextSelection", "pos": -1})", "`pos`: expected an integer that fits usize, got -1"},
        {R"({"command": "setTextSelection", "pos": 1, "head": 2.5})", "`head`: expected an integer that fits usize, got 2.5"},
        {R"({"command": "chain", "commands": {}})", "`commands`: expected an array, got {}"},
        {R"({"command": "chain", "commands": [{"command": "lift"}, {"command": "undo"}, {}]})",
         "`commands`: [2]: `command` is missing"},
        {R"({"command": "first", "commands": [{"command": "chain", "commands": [{"command": 1}]}]})",
         "`commands`: [0]: `commands`: [0]: `command`: expected one of " + kinds + ", got 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(cmd_decode_error(c.json), c.message) << c.json;
}

TEST(RichJsCommands, TheScriptFormKeepsKeyOrderAndLeavesAbsentKeysOut) {
    // Null reads as absent for every key but "command"; keys come back in the value's own order.
    auto decoded = rjs::from_json(cmd_json(
        R"({"args": {"a": 1}, "value": null, "attr": "level", "pos": 3, "format": "html", "content": "<p>x</p>", "command": "setNodeAttribute", "name": null})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(kiv_core::element::json_text(decoded->to_json()),
              R"({"command":"setNodeAttribute","content":"<p>x</p>","format":"html","pos":3,"attr":"level","args":{"a":1}})");
    auto nested = rjs::from_json(cmd_json(R"({"command": "chain", "commands": [{"command": "selectAll"}, {"command": "first", "commands": []}]})"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(kiv_core::element::json_text(nested->to_json()),
              R"({"command":"chain","commands":[{"command":"selectAll"},{"command":"first","commands":[]}]})");
}

TEST(RichJsCommands, ResolutionNamesWhatIsMissingOrUnknown) {
    const struct {
        std::string_view json;
        std::string_view message;
    } cases[] = {
        {R"({"command": "toggleMark"})", "ToggleMark needs a type `name`"},
        {R"({"command": "setBlockType", "attrs": []})", "SetBlockType needs a type `name`"},
        {R"({"command": "command"})", "Command needs a type `name`"},
        {R"({"command": "command", "name": "noSuchThing"})", "no command named `noSuchThing`"},
        {R"({"command": "setMark", "name": "shout"})", "the schema has no mark type `shout`"},
        {R"({"command": "wrapIn", "name": "box"})", "the schema has no node type `box`"},
        {R"({"command": "setBlockType", "name": "heading", "attrs": []})", "attributes are an object, got []"},
        {R"({"command": "insertText"})", "insertText needs a `text`"},
        {R"({"command": "insertContent", "format": "html"})", "insertContent needs `content`"},
        {R"({"command": "setNodeAttribute", "attr": "level"})", "setNodeAttribute needs a `pos`"},
        {R"({"command": "setNodeAttribute", "pos": 0})", "setNodeAttribute needs an `attr`"},
        {R"({"command": "setTextSelection", "head": 1})", "setTextSelection needs a `pos`"},
        {R"({"command": "setNodeSelection"})", "setNodeSelection needs a `pos`"},
        // A member's message passes through "chain" and "first" unchanged.
        {R"({"command": "chain", "commands": [{"command": "selectAll"}, {"command": "toggleMark", "name": "nope"}]})",
         "the schema has no mark type `nope`"},
        {R"({"command": "first", "commands": [{"command": "chain", "commands": [{"command": "insertText"}]}]})",
         "insertText needs a `text`"},
    };
    for (const auto& c : cases) {
        auto decoded = rjs::from_json(cmd_json(c.json));
        ASSERT_TRUE(decoded) << c.json;
        auto resolved = rjs::resolve(*decoded, cmd_schema());
        ASSERT_FALSE(resolved.ok()) << c.json;
        EXPECT_EQ(resolved.error(), c.message) << c.json;
    }
}

TEST(RichJsCommands, MarkCommandsWithAnOptionsObjectGoThroughTheRegistry) {
    // With "args" an object the registry's factory of the kind makes the command, given the
    // value's own "name"; with "args" of another kind the kind resolves directly.
    const rst::EditorState state = cmd_state(CMD_HELLO, 1, 6);
    for (std::string_view json : {R"({"command": "toggleMark", "name": "bold", "args": {}})",
                                  R"({"command": "toggleMark", "name": "bold", "args": 5})"}) {
        CmdRun run = cmd_run(json, state);
        EXPECT_TRUE(run.applies) << json;
        ASSERT_TRUE(run.after) << json;
        EXPECT_EQ(cmd_doc_json(*run.after),
                  R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","marks":[{"type":"bold"}],"text":"Hello"}]}]})")
            << json;
    }
    auto unknown = rjs::resolve(*rjs::from_json(cmd_json(R"({"command": "toggleMark", "name": "nope", "args": {}})")), cmd_schema());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "the schema has no mark type `nope`");
}

TEST(RichJsCommands, SelectionsStopAtTheEndOfTheDocumentsContent) {
    const rst::EditorState state = cmd_state(CMD_HELLO, 1);
    const size_t end = state.doc().content_size();  // 7: the paragraph's size
    const struct {
        std::string json;
        bool applies;
    } cases[] = {
        {R"({"command": "setTextSelection", "pos": )" + std::to_string(end) + "}", true},
        {R"({"command": "setTextSelection", "pos": )" + std::to_string(end + 1) + "}", false},
        {R"({"command": "setTextSelection", "pos": 2, "head": )" + std::to_string(end + 1) + "}", false},
        {R"({"command": "setTextSelection", "pos": 2, "head": 4})", true},
        // Before a text node: not a node selection.
        {R"({"command": "setNodeSelection", "pos": 1})", false},
        {R"({"command": "setNodeSelection", "pos": 0})", true},
        {R"({"command": "setNodeSelection", "pos": 99})", false},
    };
    for (const auto& c : cases) {
        CmdRun run = cmd_run(c.json, state);
        EXPECT_EQ(run.applies, c.applies) << c.json;
        EXPECT_EQ(run.handed, c.applies ? 1u : 0u) << c.json;
    }
    CmdRun range = cmd_run(R"({"command": "setTextSelection", "pos": 2, "head": 4})", state);
    ASSERT_TRUE(range.after);
    EXPECT_EQ(range.after->selection().anchor(), 2u);
    EXPECT_EQ(range.after->selection().head(), 4u);
}

TEST(RichJsCommands, SetNodeAttributeWithoutAValueSetsNull) {
    const rst::EditorState state =
        cmd_state(R"([{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"T"}]}])", 1);
    CmdRun run = cmd_run(R"({"command": "setNodeAttribute", "pos": 0, "attr": "textAlign"})", state);
    EXPECT_TRUE(run.applies);
    ASSERT_TRUE(run.after);
    const Json* align = run.after->doc().child(0).attrs().get("textAlign");
    ASSERT_NE(align, nullptr);
    EXPECT_TRUE(align->is_null());
    CmdRun beyond = cmd_run(R"({"command": "setNodeAttribute", "pos": 40, "attr": "level", "value": 3})", state);
    EXPECT_FALSE(beyond.applies);
    EXPECT_EQ(beyond.handed, 0u);
}

TEST(RichJsCommands, ChainsApplyAllOrNothingAndFirstStopsAtTheFirstThatApplies) {
    const rst::EditorState state = cmd_state(CMD_HELLO, 6);
    const struct {
        std::string_view json;
        bool applies;
        size_t handed;
        std::string_view doc;  // empty: unchanged or nothing handed
    } cases[] = {
        {R"({"command": "chain"})", true, 1, ""},
        {R"({"command": "chain", "commands": []})", true, 1, ""},
        {R"({"command": "first", "commands": []})", false, 0, ""},
        {R"({"command": "first"})", false, 0, ""},
        // The first member applies, the second does not: nothing changes.
        {R"({"command": "chain", "commands": [{"command": "insertText", "text": "!"}, {"command": "setTextSelection", "pos": 400}]})",
         false, 0, ""},
        {R"({"command": "chain", "commands": [{"command": "insertText", "text": "!"}, {"command": "insertText", "text": "?"}]})",
         true, 1, R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"Hello!?"}]}]})"},
        {R"({"command": "first", "commands": [{"command": "setTextSelection", "pos": 400}, {"command": "insertText", "text": "."}, {"command": "insertText", "text": "never"}]})",
         true, 1, R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"Hello."}]}]})"},
    };
    for (const auto& c : cases) {
        CmdRun run = cmd_run(c.json, state);
        EXPECT_EQ(run.applies, c.applies) << c.json;
        EXPECT_EQ(run.handed, c.handed) << c.json;
        if (!c.doc.empty()) {
            ASSERT_TRUE(run.after) << c.json;
            EXPECT_EQ(cmd_doc_json(*run.after), c.doc) << c.json;
        } else if (run.after) {
            EXPECT_EQ(cmd_doc_json(*run.after), cmd_doc_json(state)) << c.json;
        }
    }
}

TEST(RichJsCommands, InsertContentReadsHtmlOnlyWhenAskedAndWarnsOnBadJson) {
    const rst::EditorState state = cmd_state(R"([{"type":"paragraph"}])", 1);
    const struct {
        std::string_view json;
        std::string_view doc;
    } cases[] = {
        {R"({"command": "insertContent", "content": "<p>x</p>", "format": "html"})",
         R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"x"}]}]})"},
        {R"({"command": "insertContent", "content": "<p>x</p>"})",
         R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"<p>x</p>"}]}]})"},
        {R"({"command": "insertContent", "content": "<p>x</p>", "format": "text"})",
         R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"<p>x</p>"}]}]})"},
        {R"({"command": "insertContent", "content": "**b**", "format": "markdown"})",
         R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","marks":[{"type":"bold"}],"text":"b"}]}]})"},
        {R"({"command": "insertContent", "content": "[{\"type\":\"text\",\"text\":\"j\"}]", "format": "json"})",
         R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"j"}]}]})"},
        {R"({"command": "insertContent", "content": [{"type": "text", "text": "n"}]})",
         R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"n"}]}]})"},
    };
    for (const auto& c : cases) {
        CmdRun run = cmd_run(c.json, state);
        EXPECT_TRUE(run.applies) << c.json;
        ASSERT_TRUE(run.after) << c.json;
        EXPECT_EQ(cmd_doc_json(*run.after), c.doc) << c.json;
    }
    kiv_core::log::Capture capture;
    CmdRun bad = cmd_run(R"({"command": "insertContent", "content": "{not json", "format": "json"})", state);
    EXPECT_FALSE(bad.applies);
    EXPECT_EQ(bad.handed, 0u);
    const auto lines = capture.messages("kiv_base::rich_editor::js::commands");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("insertContent: ", 0), 0u) << lines[0];
}

TEST(RichJsCommands, ContentAndDocumentsKeepTheReadersMessages) {
    const struct {
        std::string_view content;
        std::optional<rjs::RichFormat> format;
        std::string_view message;
    } cases[] = {
        {R"({"type": "shout"})", std::nullopt, "There is no node type shout in this schema"},
        {R"([{"type": "nope"}])", std::nullopt, "There is no node type nope in this schema"},
        {R"([{"type": "text", "text": "bare"}])", std::nullopt, "the content does not fit the schema's top node"},
    };
    for (const auto& c : cases) {
        auto doc = rjs::doc_of(cmd_schema(), cmd_json(c.content), c.format);
        ASSERT_FALSE(doc.ok()) << c.content;
        EXPECT_EQ(doc.error(), c.message) << c.content;
    }
    auto broken = rjs::fragment_of(cmd_schema(), Json("{oops"), rjs::RichFormat::Json);
    ASSERT_FALSE(broken.ok());
    EXPECT_FALSE(broken.error().empty());
    // A document of the top node gives its own content.
    auto doc = rjs::doc_of(cmd_schema(), cmd_json(R"({"type":"doc","content":[{"type":"paragraph"}]})"));
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(kiv_core::element::json_text(doc.value().to_json()),
              R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null}}]})");
    auto none = rjs::attrs_of(nullptr);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
    const Json null_attrs = nullptr;
    EXPECT_FALSE(rjs::attrs_of(&null_attrs).value());
    const Json list = Json::array();
    auto bad = rjs::attrs_of(&list);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "attributes are an object, got []");
}

// A chain nested `depth` levels deep, written as JSON text without recursion.
std::string cmd_nested(size_t depth) {
    std::string text;
    for (size_t i = 1; i < depth; ++i) text += R"({"command":"chain","commands":[)";
    text += R"({"command":"selectAll"})";
    for (size_t i = 1; i < depth; ++i) text += "]}";
    return text;
}

TEST(RichJsCommands, NestingIsBoundedAtSixtyFourLevels) {
    EXPECT_EQ(cmd_decode_error(cmd_nested(64)), "decoded");
    const std::string refused = cmd_decode_error(cmd_nested(65));
    EXPECT_NE(refused.find(rjs::nesting_message()), std::string::npos) << refused;
    EXPECT_NE(rjs::nesting_message().find("64"), std::string::npos);
    // Ten thousand levels are refused at the bound, long before the decoder's stack could run out.
    Json deep = Json::parse(cmd_nested(10'000), nullptr, true, false);
    auto decoded = rjs::from_json(deep);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().message().find(rjs::nesting_message()), std::string::npos);
    // A value built in code skips the decoder: resolution refuses it too.
    rjs::RichCommand built;
    built.command = rjs::RichCommandName::SelectAll;
    for (size_t i = 0; i < 70; ++i) {
        rjs::RichCommand outer;
        outer.command = rjs::RichCommandName::First;
        outer.commands = std::vector<rjs::RichCommand>{std::move(built)};
        built = std::move(outer);
    }
    auto resolved = rjs::resolve(built, cmd_schema());
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(resolved.error(), rjs::nesting_message());
}

TEST(RichJsCommands, AHundredThousandMembersDecodeAndResolve) {
    std::string text = R"({"command":"chain","commands":[)";
    for (size_t i = 0; i < 100'000; ++i) text += i ? R"(,{"command":"selectAll"})" : R"({"command":"selectAll"})";
    text += "]}";
    auto decoded = rjs::from_json(Json::parse(text));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->commands->size(), 100'000u);
    auto resolved = rjs::resolve(*decoded, cmd_schema());
    ASSERT_TRUE(resolved.ok());
    EXPECT_TRUE(resolved.value()(cmd_state(CMD_HELLO, 1)));
}

}  // namespace

namespace {

// A document's shape in short: each node by its type's name, its children in parentheses, text as
// itself with its marks' names in brackets ("bulletList(listItem(paragraph(Hi[bold])))").
std::string cmd_shape(const kiv_base::rich_editor::model::Node& node) {
    if (node.is_text()) {
        std::string out = node.text();
        if (!node.marks().empty()) {
            out += '[';
            for (size_t i = 0; i < node.marks().size(); ++i) out += (i ? "," : "") + node.marks()[i].type().name();
            out += ']';
        }
        return out;
    }
    std::string out = node.type().name();
    if (node.child_count() == 0) return out;
    out += '(';
    for (size_t i = 0; i < node.child_count(); ++i) out += (i ? " " : "") + cmd_shape(node.child(i));
    return out + ')';
}

std::string cmd_doc_shape(const rst::EditorState& state) {
    std::string out;
    for (size_t i = 0; i < state.doc().child_count(); ++i) out += (i ? " " : "") + cmd_shape(state.doc().child(i));
    return out;
}

std::string cmd_selection(const rst::EditorState& state) {
    const auto& s = state.selection();
    const char* kind = s.kind() == rst::Selection::Kind::Text   ? "text"
                       : s.kind() == rst::Selection::Kind::Node ? "node"
                       : s.kind() == rst::Selection::Kind::All  ? "all"
                                                                : "custom";
    return std::string(kind) + " " + std::to_string(s.anchor()) + "-" + std::to_string(s.head());
}

}  // namespace

// The 38 command kinds, in the order their expected-value message lists them.
TEST(RichJsCommands, TheThirtyEightKindsInTheirOrder) {
    std::vector<std::string> names;
    for (std::string_view name : rjs::command_kind_names()) names.emplace_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "toggleMark", "setMark", "unsetMark", "setBlockType", "wrapIn", "wrapInList", "liftListItem",
                         "sinkListItem", "splitListItem", "lift", "undo", "redo", "undoInputRule", "selectAll",
                         "insertText", "insertContent", "setNodeAttribute", "setTextSelection", "setNodeSelection",
                         "deleteSelection", "splitBlock", "splitBlockKeepMarks", "joinBackward", "joinForward",
                         "joinUp", "joinDown", "newlineInCode", "exitCode", "createParagraphNear", "liftEmptyBlock",
                         "selectParentNode", "selectNodeBackward", "selectNodeForward", "selectTextblockStart",
                         "selectTextblockEnd", "chain", "first", "command"}));
}

// Every kind resolved against the starter schema and run on a small document: whether it applies,
// the document's shape and the selection after it.
TEST(RichJsCommands, EveryKindResolvesAndRuns) {
    const std::string hello = R"([{"type":"paragraph","content":[{"type":"text","text":"Hello"}]}])";
    const std::string bold = R"([{"type":"paragraph","content":[{"type":"text","marks":[{"type":"bold"}],"text":"Hello"}]}])";
    const std::string two = R"([{"type":"paragraph","content":[{"type":"text","text":"a"}]},{"type":"paragraph","content":[{"type":"text","text":"b"}]}])";
    const std::string item = R"({"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"X"}]}]})";
    const auto list_of = [&](std::string a, std::string b) {
        std::string one = item, other = item;
        one.replace(one.find("\"X\""), 3, "\"" + a + "\"");
        other.replace(other.find("\"X\""), 3, "\"" + b + "\"");
        return R"({"type":"bulletList","content":[)" + one + "," + other + "]}";
    };
    const std::string list = "[" + list_of("a", "b") + "]";
    const std::string one_item = R"([{"type":"bulletList","content":[)" + item + "]}]";
    const std::string two_lists = R"([{"type":"bulletList","content":[)" + item + R"(]},{"type":"bulletList","content":[)" +
                                  item + "]}]";
    const std::string quote = R"([{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"Hello"}]}]}])";
    const std::string quote_empty =
        R"([{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},{"type":"paragraph"}]}])";
    const std::string code = R"([{"type":"codeBlock","attrs":{"language":null},"content":[{"type":"text","text":"ab"}]}])";
    const std::string rule_then = R"([{"type":"horizontalRule"},{"type":"paragraph","content":[{"type":"text","text":"a"}]}])";
    const std::string then_rule = R"([{"type":"paragraph","content":[{"type":"text","text":"a"}]},{"type":"horizontalRule"}])";
    const std::string heading = R"([{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"T"}]}])";
    const struct {
        const char* name;
        std::string doc;
        size_t anchor;
        std::optional<size_t> head;
        std::string command;
        bool applies;
        std::string shape;      // after it, when it applies
        std::string selection;  // after it, when given
    } cases[] = {
        {"toggleMark", hello, 1, 6, R"({"command":"toggleMark","name":"bold"})", true, "paragraph(Hello[bold])", ""},
        {"setMark", hello, 1, 3, R"({"command":"setMark","name":"italic"})", true, "paragraph(He[italic] llo)", ""},
        {"unsetMark", bold, 1, 6, R"({"command":"unsetMark","name":"bold"})", true, "paragraph(Hello)", ""},
        {"setBlockType", hello, 2, {}, R"({"command":"setBlockType","name":"heading","attrs":{"level":2}})", true,
         "heading(Hello)", ""},
        {"wrapIn", hello, 2, {}, R"({"command":"wrapIn","name":"blockquote"})", true, "blockquote(paragraph(Hello))", ""},
        {"wrapInList", hello, 2, {}, R"({"command":"wrapInList","name":"bulletList"})", true,
         "bulletList(listItem(paragraph(Hello)))", ""},
        {"liftListItem", one_item, 3, {}, R"({"command":"liftListItem","name":"listItem"})", true, "paragraph(X)", ""},
        {"sinkListItem", list, 8, {}, R"({"command":"sinkListItem","name":"listItem"})", true,
         "bulletList(listItem(paragraph(a) bulletList(listItem(paragraph(b)))))", ""},
        {"sinkListItem, the first item", list, 3, {}, R"({"command":"sinkListItem","name":"listItem"})", false, "", ""},
        {"splitListItem", one_item, 3, {}, R"({"command":"splitListItem","name":"listItem"})", true,
         "bulletList(listItem(paragraph) listItem(paragraph(X)))", ""},
        {"lift", quote, 2, {}, R"({"command":"lift"})", true, "paragraph(Hello)", ""},
        {"undo, no history", hello, 2, {}, R"({"command":"undo"})", false, "", ""},
        {"redo, no history", hello, 2, {}, R"({"command":"redo"})", false, "", ""},
        {"undoInputRule, no rule ran", hello, 2, {}, R"({"command":"undoInputRule"})", false, "", ""},
        {"selectAll", hello, 2, {}, R"({"command":"selectAll"})", true, "paragraph(Hello)", "all 0-7"},
        {"insertText", hello, 6, {}, R"({"command":"insertText","text":"!"})", true, "paragraph(Hello!)", "text 7-7"},
        {"insertContent", hello, 6, {}, R"({"command":"insertContent","content":"<b>x</b>","format":"text"})", true,
         "paragraph(Hello<b>x</b>)", ""},
        {"setNodeAttribute", heading, 1, {}, R"({"command":"setNodeAttribute","pos":0,"attr":"level","value":3})", true,
         "heading(T)", ""},
        {"setTextSelection", hello, 1, {}, R"({"command":"setTextSelection","pos":2,"head":5})", true, "paragraph(Hello)",
         "text 2-5"},
        {"setNodeSelection", hello, 1, {}, R"({"command":"setNodeSelection","pos":0})", true, "paragraph(Hello)",
         "node 0-7"},
        {"deleteSelection", hello, 1, 3, R"({"command":"deleteSelection"})", true, "paragraph(llo)", "text 1-1"},
        {"deleteSelection, empty", hello, 2, {}, R"({"command":"deleteSelection"})", false, "", ""},
        {"splitBlock", hello, 3, {}, R"({"command":"splitBlock"})", true, "paragraph(He) paragraph(llo)", "text 5-5"},
        {"splitBlockKeepMarks", bold, 3, {}, R"({"command":"splitBlockKeepMarks"})", true,
         "paragraph(He[bold]) paragraph(llo[bold])", "text 5-5"},
        {"joinBackward", two, 4, {}, R"({"command":"joinBackward"})", true, "paragraph(ab)", ""},
        {"joinForward", two, 2, {}, R"({"command":"joinForward"})", true, "paragraph(ab)", ""},
        {"joinUp", two_lists, 9, {}, R"({"command":"joinUp"})", true,
         "bulletList(listItem(paragraph(X)) listItem(paragraph(X)))", ""},
        {"joinDown", two_lists, 3, {}, R"({"command":"joinDown"})", true,
         "bulletList(listItem(paragraph(X)) listItem(paragraph(X)))", ""},
        {"newlineInCode", code, 2, {}, R"({"command":"newlineInCode"})", true, "codeBlock(a\nb)", "text 3-3"},
        {"newlineInCode, outside code", hello, 2, {}, R"({"command":"newlineInCode"})", false, "", ""},
        {"exitCode", code, 3, {}, R"({"command":"exitCode"})", true, "codeBlock(ab) paragraph", "text 5-5"},
        {"createParagraphNear, the first block selected: before it", rule_then, 2, {},
         R"({"command":"chain","commands":[{"command":"setNodeSelection","pos":0},{"command":"createParagraphNear"}]})",
         true, "paragraph horizontalRule paragraph(a)", ""},
        {"createParagraphNear, a later block selected: after it", then_rule, 2, {},
         R"({"command":"chain","commands":[{"command":"setNodeSelection","pos":3},{"command":"createParagraphNear"}]})",
         true, "paragraph(a) horizontalRule paragraph", ""},
        {"liftEmptyBlock", quote_empty, 5, {}, R"({"command":"liftEmptyBlock"})", true,
         "blockquote(paragraph(a)) paragraph", ""},
        {"selectParentNode", hello, 3, {}, R"({"command":"selectParentNode"})", true, "paragraph(Hello)", "node 0-7"},
        {"selectNodeBackward", rule_then, 2, {}, R"({"command":"selectNodeBackward"})", true,
         "horizontalRule paragraph(a)", "node 0-1"},
        {"selectNodeForward", then_rule, 2, {}, R"({"command":"selectNodeForward"})", true,
         "paragraph(a) horizontalRule", "node 3-4"},
        {"selectTextblockStart", hello, 4, {}, R"({"command":"selectTextblockStart"})", true, "paragraph(Hello)",
         "text 1-1"},
        {"selectTextblockEnd", hello, 2, {}, R"({"command":"selectTextblockEnd"})", true, "paragraph(Hello)", "text 6-6"},
        {"chain", hello, 6, {}, R"({"command":"chain","commands":[{"command":"insertText","text":"!"},{"command":"selectAll"}]})",
         true, "paragraph(Hello!)", "all 0-8"},
        {"first", hello, 6, {}, R"({"command":"first","commands":[{"command":"undo"},{"command":"insertText","text":"?"}]})",
         true, "paragraph(Hello?)", ""},
        {"command", hello, 2, {}, R"({"command":"command","name":"selectAll"})", true, "paragraph(Hello)", "all 0-7"},
    };
    std::set<std::string> kinds_run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const rst::EditorState state = cmd_state(c.doc, c.anchor, c.head);
        CmdRun run = cmd_run(c.command, state);
        EXPECT_EQ(run.applies, c.applies);
        EXPECT_EQ(run.handed, c.applies ? 1u : 0u);
        kinds_run.insert(rjs::from_json(cmd_json(c.command))->to_json()["command"].get<std::string>());
        if (!c.applies) continue;
        ASSERT_TRUE(run.after);
        EXPECT_EQ(cmd_doc_shape(*run.after), c.shape);
        if (!c.selection.empty()) {
            EXPECT_EQ(cmd_selection(*run.after), c.selection);
        }
    }
    // The heading's new level, which its shape does not show.
    CmdRun level = cmd_run(R"({"command":"setNodeAttribute","pos":0,"attr":"level","value":3})", cmd_state(heading, 1));
    ASSERT_TRUE(level.after);
    EXPECT_EQ(level.after->doc().child(0).attrs().get("level")->get<int>(), 3);
    // Every kind stands in the table (createParagraphNear inside its case's chain).
    kinds_run.insert("createParagraphNear");
    for (std::string_view name : rjs::command_kind_names()) EXPECT_TRUE(kinds_run.count(std::string(name))) << name;
}
