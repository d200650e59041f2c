// Suggestions typed character by character through the editor state: the two matching forms,
// prefixes, a cursor inside a word, selections, dismissal with Escape and what ends it, captured
// keys, decorations and the plugin's JSON; the three commands through their factories; the mention
// node and its text; and a keystroke after a megabyte of text that reads only the last word.

#include "kiv-base/rich_editor/extensions/suggestion.h"
#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/rich_editor/formats/html_out.h"
#include "kiv-base/rich_editor/formats/text.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rsg = kiv_base::rich_editor::extensions::suggestion;
namespace rreg = kiv_base::rich_editor::commands::registry;

const Schema& sugg_schema() {
    static const Schema schema = [] {
        SchemaSpec spec = rich_test_spec();
        spec.nodes.push_back(rsg::mention_node("mention", "@"));
        return Schema::create(std::move(spec)).value();
    }();
    return schema;
}

rcs::EditorState sugg_state(const std::string& text, rsg::SuggestionOptions options = {}) {
    const Node para = sugg_schema()
                          .node("paragraph", std::nullopt,
                                text.empty() ? Fragment() : Fragment::from(sugg_schema().text(text, {})), {})
                          .value();
    const Node d = sugg_schema().node("doc", std::nullopt, Fragment::from(para), {}).value();
    rcs::EditorStateConfig config{sugg_schema(), d, std::nullopt, std::nullopt, {}};
    config.selection(rcs::TextSelection::create(d, 1 + kiv_core::text::utf16_length(text)));
    config.plugins({rsg::suggestion(std::move(options))});
    return rcs::EditorState::create(config).value();
}

rcs::EditorState sugg_type(rcs::EditorState state, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = kiv_core::text::utf8_length_at(text, i);
        rcs::Transaction tr = state.tr();
        tr.insert_text(text.substr(i, n));
        i += n;
        state = state.apply(std::move(tr)).value();
    }
    return state;
}

// "off", or "on FROM-TO query|text", then " keys N LAST" once keys were captured.
std::string sugg_json(const rcs::EditorState& state, const char* key = "suggestion") {
    auto s = rsg::suggestion_state(state, key);
    if (!s) return "none";
    std::string out = s->active ? "on " + std::to_string(s->from) + "-" + std::to_string(s->to) + " " +
                                      s->query.value_or("?") + "|" + s->text.value_or("?")
                                : "off";
    if (s->active != bool(s->decoration_id)) out += " (decoration id out of step)";
    if (s->key_count) out += " keys " + std::to_string(s->key_count) + " " + s->last_key.value_or("?");
    return out;
}

rcs::EditorState sugg_key(const rcs::EditorState& state, rcs::KeyEvent event, bool* handled = nullptr) {
    std::optional<rcs::Transaction> handed;
    const rcs::DispatchFn take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    bool answered = false;
    for (const auto& plugin : state.plugins()) answered = answered || plugin->handle_key_down(state, event, &take);
    if (handled) *handled = answered;
    return handed ? state.apply(std::move(*handed)).value() : state;
}

TEST(RichSuggestion, Matching) {
    rsg::SuggestionOptions spaces;
    spaces.trigger.allow_spaces = true;
    rsg::SuggestionOptions any_prefix;
    any_prefix.trigger.allowed_prefixes.reset();
    rsg::SuggestionOptions line_start;
    line_start.trigger.start_of_line = true;
    rsg::SuggestionOptions colon;
    colon.trigger.char_ = "::";
    rsg::SuggestionOptions include;
    include.trigger.allow_to_include_char = true;
    struct MatchCase {
        const char* what;
        std::string before;
        const char* typed;
        rsg::SuggestionOptions options;
        const char* state;
    };
    const char* inactive = "off";
    const std::vector<MatchCase> cases = {
        {"a space, the trigger and two letters", "x", " @ab", {},
         "on 3-6 ab|@ab"},
        {"a letter before the trigger", "x", "@ab", {}, inactive},
        {"at the start of the paragraph", "", "@ab", {},
         "on 1-4 ab|@ab"},
        {"just the trigger", "", "@", {},
         "on 1-2 |@"},
        {"a space in the query", "", "@ab cd", {}, inactive},
        {"a space in the query with spaces allowed", "", "@ab cd", spaces,
         "on 1-7 ab cd|@ab cd"},
        {"two triggered words with spaces allowed", "", "@ab @cd", spaces,
         "on 5-8 cd|@cd"},
        {"any prefix", "x", "@ab", any_prefix,
         "on 2-5 ab|@ab"},
        {"start of line, not at the start", "x", " @ab", line_start, inactive},
        {"start of line at the start", "", "@ab", line_start,
         "on 1-4 ab|@ab"},
        {"a trigger of two characters", "", "::sm", colon,
         "on 1-5 sm|::sm"},
        {"a second trigger ends the query", "", "@a@b", {}, inactive},
        {"a second trigger kept when allowed", "", "@a@b", include,
         "on 1-5 a@b|@a@b"},
        {"UTF-16 positions", "\xF0\x9F\x98\x80", " @\xC3\xA9", {},
         "on 4-6 é|@é"},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(sugg_json(sugg_type(sugg_state(c.before, c.options), c.typed)), c.state) << c.what;
    }
    // A cursor inside a triggered word matches the part before it.
    rcs::EditorState state = sugg_state(" @abcd");
    rcs::Transaction move = state.tr();
    move.set_selection(rcs::TextSelection::create(state.doc(), 5));
    state = state.apply(std::move(move)).value();
    EXPECT_EQ(sugg_json(state),
              "on 2-5 ab|@ab");
    // A selection ends it.
    rcs::Transaction select = state.tr();
    select.set_selection(rcs::TextSelection::create(state.doc(), 3, 5));
    state = state.apply(std::move(select)).value();
    EXPECT_EQ(sugg_json(state), inactive);
    EXPECT_FALSE(state.plugins()[0]->decorations(state));
}

TEST(RichSuggestion, DismissAndKeys) {
    rsg::SuggestionOptions options;
    options.capture_keys = {"ArrowDown", "Enter"};
    options.decoration_class = "suggest";
    options.decoration_empty_class = "empty";
    std::vector<std::string> seen;
    options.on_key_down = std::make_shared<const std::function<bool(const rsg::SuggestionKeyDown&)>>(
        [&](const rsg::SuggestionKeyDown& k) {
            seen.push_back(k.key + ":" + k.query + ":" + std::to_string(k.from));
            return k.key == "Tab";
        });
    rcs::EditorState state = sugg_type(sugg_state("", options), "@");
    auto decorations = state.plugins()[0]->decorations(state);
    ASSERT_TRUE(decorations);
    const auto& found = decorations->decorations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].attrs().get("class")->get<std::string>(), "suggest empty");
    const std::string first_id = found[0].attrs().get("data-decoration-id")->get<std::string>();
    EXPECT_TRUE(first_id.starts_with("id_"));
    state = sugg_type(state, "ab");
    EXPECT_EQ(state.plugins()[0]->decorations(state)->decorations()[0].attrs().get("class")->get<std::string>(),
              "suggest");
    EXPECT_EQ(rsg::suggestion_state(state, "suggestion")->decoration_id, first_id) << "kept while active";

    // Captured keys: Ctrl stops capture, Shift does not; the hook sees keys first.
    bool handled = false;
    state = sugg_key(state, {.key = "ArrowDown", .ctrl = true}, &handled);
    EXPECT_FALSE(handled);
    state = sugg_key(state, {.key = "ArrowDown", .shift = true}, &handled);
    EXPECT_TRUE(handled);
    state = sugg_key(state, {.key = "x"}, &handled);
    EXPECT_FALSE(handled);
    state = sugg_key(state, {.key = "Tab"}, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(sugg_json(state),
              "on 1-4 ab|@ab keys 1 ArrowDown");

    // Escape exits and dismisses: more letters keep it closed; a space and a new trigger reopen it.
    state = sugg_key(state, {.key = "Escape"}, &handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(rsg::suggestion_state(state, "suggestion")->active);
    EXPECT_EQ(seen.back(), "Escape:ab:1");
    state = sugg_type(state, "c");
    EXPECT_FALSE(rsg::suggestion_state(state, "suggestion")->active);
    state = sugg_type(state, " @d");
    auto reopened = rsg::suggestion_state(state, "suggestion");
    EXPECT_TRUE(reopened->active);
    EXPECT_EQ(reopened->from, 6u);
    EXPECT_NE(reopened->decoration_id, first_id);
    // Keys while inactive pass by.
    state = sugg_key(state, {.key = "Escape"});
    state = sugg_key(state, {.key = "Enter"}, &handled);
    EXPECT_FALSE(handled);
}

TEST(RichSuggestion, DismissalInEachForm) {
    // White space typed elsewhere while the dismissed match still starts at the same place ends the
    // dismissal in the expression form only; in the form that allows spaces it holds.
    rsg::SuggestionOptions spaces;
    spaces.trigger.allow_spaces = true;
    struct DismissCase {
        rsg::SuggestionOptions options;
        const char* inserted;
        const char* after;
    };
    const std::vector<DismissCase> cases = {
        {{}, " ", "on 4-7 ab|@ab"},
        {{}, "y", "off"},
        {spaces, " ", "off"},
    };
    for (const DismissCase& c : cases) {
        rcs::EditorState state = sugg_key(sugg_type(sugg_state("x", c.options), " @ab"), {.key = "Escape"});
        ASSERT_EQ(sugg_json(state), "off");
        rcs::Transaction elsewhere = state.tr();
        elsewhere.insert_text(c.inserted, 1, 1);
        state = state.apply(std::move(elsewhere)).value();
        EXPECT_EQ(sugg_json(state), c.after) << c.inserted << c.options.trigger.allow_spaces;
    }
    // The exit command works only while active.
    rcs::EditorState active = sugg_type(sugg_state(""), "@a");
    EXPECT_TRUE(rsg::exit_suggestion("suggestion")(active));
    EXPECT_FALSE(rsg::exit_suggestion("suggestion")(sugg_state("")));
    EXPECT_FALSE(rsg::exit_suggestion("other")(active));
    const rcs::Transaction exit = rsg::exit_transaction(active, "suggestion");
    EXPECT_EQ(*exit.get_meta("addToHistory"), Json(false));
    EXPECT_EQ(exit.origin()->text(), "plugin:suggestion");
}

TEST(RichSuggestion, Commands) {
    rreg::CommandRegistry r;
    rsg::register_commands(r);
    struct SuggFactoryCase {
        const char* name;
        Json args;
        const char* error;
    };
    const std::vector<SuggFactoryCase> errors = {
        {"replaceSuggestion", Json::object(), "replaceSuggestion needs `content`"},
        {"insertMention", Json::object(), "insertMention needs `range`"},
        {"insertMention", Json::parse(R"({"range": 3})"), "insertMention needs `range`"},
        {"insertMention", Json::parse(R"({"range": {"from": -1, "to": 2}})"), "insertMention: `range.from` is a position"},
        {"insertMention", Json::parse(R"({"range": {"from": 1, "to": "2"}})"), "insertMention: `range.to` is a position"},
        {"insertMention", Json::parse(R"({"range": {"from": 1.5, "to": 2}})"), "insertMention: `range.from` is a position"},
    };
    for (const SuggFactoryCase& c : errors) {
        auto made = r.make(c.name, c.args, sugg_schema());
        ASSERT_FALSE(made) << c.args.dump();
        EXPECT_EQ(made.error(), c.error);
    }
    EXPECT_TRUE(r.make("exitSuggestion", Json(), sugg_schema()));

    // A mention over the triggered word absorbs the space after it; the cursor lands after its own.
    rcs::EditorState state = sugg_type(sugg_state("hi "), "@jo");
    rcs::Transaction more = state.tr();
    more.insert_text(" there", state.selection().from());
    state = state.apply(std::move(more)).value();
    rcs::Transaction back = state.tr();
    back.set_selection(rcs::TextSelection::create(state.doc(), 7));
    state = state.apply(std::move(back)).value();
    ASSERT_TRUE(rsg::suggestion_state(state, "suggestion")->active);
    const auto s = rsg::suggestion_state(state, "suggestion");
    auto mention = r.make("insertMention",
                          Json{{"range", {{"from", s->from}, {"to", s->to}}}, {"id", "u1"}, {"label", "Jo"}, {"char", nullptr}},
                          sugg_schema());
    ASSERT_TRUE(mention);
    const RcOutcome out = rc_run(mention.value(), state);
    EXPECT_TRUE(out.real);
    EXPECT_EQ(out.doc, "doc(paragraph(\"hi \", mention, \" there\"))");
    EXPECT_EQ(out.selection, "6");
    const Node& inserted = out.after->doc().child(0).child(1);
    EXPECT_EQ(*inserted.attrs().get("mentionSuggestionChar"), Json("@")) << "a null char takes the default";
    EXPECT_EQ(rsg::mention_text(inserted, "#"), "@Jo");

    // Replacing the active suggestion with content.
    auto replace = r.make("replaceSuggestion", Json::parse(R"({"content": [{"type": "text", "text": "Joan"}]})"),
                          sugg_schema());
    ASSERT_TRUE(replace);
    const RcOutcome replaced = rc_run(replace.value(), state);
    EXPECT_EQ(replaced.doc, "doc(paragraph(\"hi Joan there\"))");
    EXPECT_EQ(replaced.selection, "8");
    EXPECT_FALSE(rc_run(replace.value(), sugg_state("x")).real) << "not active";
    EXPECT_FALSE(rc_run(rsg::insert_mention("nobody", 1, 1, {}), state).real) << "no such node type";
}

TEST(RichSuggestion, MentionNodeAndText) {
    const auto [name, spec] = rsg::mention_node("person", "+");
    EXPECT_EQ(name, "person");
    EXPECT_EQ(spec.group, "inline");
    EXPECT_TRUE(spec.inline_ && spec.atom);
    EXPECT_FALSE(spec.selectable);
    EXPECT_FALSE(spec.content);
    EXPECT_EQ(spec.parse_dom[0]["tag"], "span[data-type=\"person\"]");
    EXPECT_EQ(spec.to_dom[1]["data-type"], "person");
    const NodeType type = *sugg_schema().node_type("mention");
    struct MentionTextCase {
        Json attrs;
        const char* default_char;
        const char* expected;
    };
    const std::vector<MentionTextCase> cases = {
        {Json::parse(R"({"id": "u1", "label": null, "mentionSuggestionChar": null})"), "#", "#u1"},
        {Json::parse(R"({"id": "u1", "label": "Ann", "mentionSuggestionChar": "@"})"), "#", "@Ann"},
        {Json::parse(R"({"id": 7})"), "#", "@7"},
        {Json::parse(R"({"label": {"a": 1}})"), "#", "@{\"a\":1}"},
        {Json::parse(R"({"id": null})"), "#", "@"},
    };
    for (const MentionTextCase& c : cases) {
        const Node node = type.create(object_attrs(c.attrs), Fragment(), {}).value();
        EXPECT_EQ(rsg::mention_text(node, c.default_char), c.expected) << c.attrs.dump();
    }
}

// A mention inserted by its command reads as its trigger and name in the document's plain text and
// in its HTML, and comes back from that HTML whole; a node type made with another trigger text
// falls back to it when the node's own is not a string.
TEST(RichSuggestion, MentionTextInPlainTextAndHtml) {
    static const Schema schema = [] {
        SchemaSpec spec = rich_test_spec();
        spec.nodes.push_back(rsg::mention_node("mention", "@"));
        spec.nodes.push_back(rsg::mention_node("tag", "#"));
        return Schema::create(std::move(spec)).value();
    }();
    const Node para = schema.node("paragraph", std::nullopt, Fragment::from(schema.text("hi  there", {})), {}).value();
    const Node d = schema.node("doc", std::nullopt, Fragment::from(para), {}).value();
    rcs::EditorStateConfig config{schema, d, std::nullopt, std::nullopt, {}};
    config.plugins({rsg::suggestion({})});
    rcs::EditorState state = rcs::EditorState::create(config).value();
    const RcOutcome mention = rc_run(
        rsg::insert_mention("mention", 4, 4, object_attrs(Json{{"id", "u1"}, {"label", "Jo"}})), state);
    ASSERT_TRUE(mention.real);
    state = *mention.after;
    const RcOutcome tag =
        rc_run(rsg::insert_mention("tag", 1, 1, object_attrs(Json{{"id", 7}, {"mentionSuggestionChar", 5}})), state);
    ASSERT_TRUE(tag.real);
    state = *tag.after;
    EXPECT_EQ(kiv_base::rich_editor::formats::text::fragment_text(state.doc().content()), "#7 hi @Jo there");
    const std::string html =
        kiv_base::rich_editor::formats::html_out::DomSerializer::serialize_fragment(state.doc().content());
    // The span carries its data attributes and, as its text, the trigger and the name.
    EXPECT_NE(html.find("<span data-type=\"mention\" data-id=\"u1\" data-label=\"Jo\" data-mention-suggestion-char=\"@\""),
              std::string::npos)
        << html;
    EXPECT_NE(html.find(">@Jo</span> there"), std::string::npos) << html;
    EXPECT_NE(html.find(">5</span> hi "), std::string::npos) << html;
    const auto back = kiv_base::rich_editor::formats::html::DomParser::from_schema(schema).parse(html);
    ASSERT_TRUE(back) << back.error().text();
    const Node& read = back.value().child(0).child(2);
    EXPECT_EQ(read.type().name(), "mention");
    EXPECT_EQ(read.attrs().to_json(), state.doc().child(0).child(2).attrs().to_json());
    EXPECT_EQ(read.type().spec().render_text->text(read), "@Jo");
}

TEST(RichSuggestion, OptionsAndInitialJson) {
    EXPECT_EQ(rsg::SuggestionState{}.to_json().dump(),
              R"({"active":false,"range":{"from":0,"to":0},"query":null,"text":null,"decorationId":null,"lastKey":null,"keyCount":0})");
    const rsg::SuggestionOptions read = rsg::SuggestionOptions::from_json(Json::parse(
        R"({"key": "tags", "char": "#", "allowedPrefixes": [" ", "("], "allowSpaces": true, "startOfLine": 1,
            "decorationClass": "tag", "captureKeys": ["Enter", 3]})"));
    EXPECT_EQ(read.key, "tags");
    EXPECT_EQ(read.trigger.char_, "#");
    EXPECT_EQ(read.trigger.allowed_prefixes, (std::vector<std::string>{" ", "("}));
    EXPECT_TRUE(read.trigger.allow_spaces);
    EXPECT_FALSE(read.trigger.start_of_line);
    EXPECT_EQ(read.decoration_class, "tag");
    EXPECT_FALSE(read.decoration_empty_class);
    EXPECT_EQ(read.capture_keys, (std::vector<std::string>{"Enter"}));
    EXPECT_FALSE(rsg::SuggestionOptions::from_json(Json::parse(R"({"anyPrefix": true})")).trigger.allowed_prefixes);
    // The plugin's JSON is its state's, under its own key.
    const rcs::EditorState state = sugg_type(sugg_state("", read), "#x");
    EXPECT_TRUE(rsg::suggestion_state(state, "tags")->active);
    EXPECT_FALSE(rsg::suggestion_state(state, "suggestion"));
    EXPECT_EQ(state.to_json()["tags"]["query"], "x");
}

// A keystroke after a megabyte of words in one text node finds the same match as a short text.
TEST(RichSuggestion, LongTextNode) {
    std::string words;
    while (words.size() < 1'000'000) words += "word @name ";
    for (bool spaces : {false, true}) {
        rsg::SuggestionOptions options;
        options.trigger.allow_spaces = spaces;
        const rcs::EditorState state = sugg_type(sugg_state(words, options), "@jo");
        const auto s = rsg::suggestion_state(state, "suggestion");
        ASSERT_TRUE(s->active) << spaces;
        EXPECT_EQ(s->query, "jo");
        EXPECT_EQ(s->to, 1 + words.size() + 3);
        EXPECT_EQ(s->from, 1 + words.size());
    }
}

}  // namespace
}  // namespace rich_command_test
