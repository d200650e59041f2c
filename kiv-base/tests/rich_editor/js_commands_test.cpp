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
