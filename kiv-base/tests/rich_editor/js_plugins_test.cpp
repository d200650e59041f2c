// Plugin specs, rule descriptions and key bindings as scripts write them: decoding with exact
// messages, the module's constructors, the plugins a spec becomes (input rules that type, key maps
// bound to command values), the bound on script patterns that run on every keystroke, and long
// lists of bindings and plugins handled in one pass.

#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/js/api_values.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-base/rich_editor/js/plugins.h"
#include "kiv-base/rich_editor/js/suggestions.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/tests/rich_editor/js_values_support.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace rp = kiv_base::rich_editor::js::plugins;
namespace rjs = kiv_base::rich_editor::js::commands;
namespace rst = kiv_base::rich_editor::state;
using rich_js_values::args_of;
using rich_js_values::call_function;
using rich_js_values::Json;

std::string api_call(std::string_view name, std::string_view args) {
    const auto* function = rich_js_values::find_function(kiv_base::rich_editor::js::api_values::before_mention(), name);
    if (!function) function = rich_js_values::find_function(kiv_base::rich_editor::js::api_values::after_mention(), name);
    if (!function) return "no function " + std::string(name);
    return call_function(*function, args_of(args));
}

const kiv_base::rich_editor::model::Schema& plugin_schema() { return kiv_base::rich_editor::extensions::starter::schema(); }
const rjs::CommandRegistry& plugin_registry() { return *rjs::CommandRegistry::builtin(); }

TEST(RichJsPlugins, SpecsRulesAndBindingsDecodeWithExactMessages) {
    const struct {
        std::string_view json;
        std::string_view message;
    } specs[] = {
        {R"({})", "`plugin` is missing"},
        {R"({"plugin": "undo"})",
         R"(`plugin`: expected one of "history" | "keymap" | "baseKeymap" | "starterKeymap" | "inputRules" | "markdown" | "starterKit" | "link" | "characterCount" | "suggestion", got "undo")"},
        {R"({"plugin": "history", "depth": -1})", "`depth`: expected an integer that fits usize, got -1"},
        {R"({"plugin": "keymap", "bindings": []})", "`bindings`: expected an object of commands by key, got []"},
        {R"({"plugin": "keymap", "bindings": {"Mod-b": {"command": "toggleMark", "name": "bold"}, "Mod-i": {}}})",
         "`bindings`: `Mod-i`: `command` is missing"},
        {R"({"plugin": "inputRules", "rules": [{"rule": "text"}, {"match": "x"}]})", "`rules`: [1]: `rule` is missing"},
        {R"({"plugin": "inputRules", "rules": [{"rule": "regex"}]})",
         R"(`rules`: [0]: `rule`: expected one of "text" | "mark" | "wrapping" | "textblock" | "smartQuotes" | "ellipsis" | "emDash" | "starter", got "regex")"},
        {R"({"plugin": "link", "link": {"autolink": 1}})", "`link`: `autolink`: expected a boolean, got 1"},
        {R"({"plugin": "suggestion", "suggestion": {"trigger": "#"}})", "`suggestion`: unknown field `trigger`"},
    };
    for (const auto& c : specs) {
        auto decoded = rp::spec_from_json(Json::parse(c.json));
        ASSERT_FALSE(decoded) << c.json;
        EXPECT_EQ(decoded.error().message(), c.message) << c.json;
    }
    auto full = rp::spec_from_json(Json::parse(
        R"({"suggestion": null, "plugin": "markdown", "paste": false, "rules": [{"undoable": false, "rule": "text", "match": "a"}]})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(kiv_core::element::json_text(full->to_json()),
              R"({"plugin":"markdown","rules":[{"rule":"text","match":"a","undoable":false}],"paste":false})");
}

TEST(RichJsPlugins, TheModuleBuildsSpecsAndRules) {
    const struct {
        std::string_view name;
        std::string_view args;
        std::string_view result;
    } cases[] = {
        {"history", "[]", R"({"plugin":"history"})"},
        {"history", R"([{"depth": 5}])", R"({"plugin":"history","depth":5})"},
        {"history", R"([{"deep": 5}])", "!! history: `options`: unknown field `deep`"},
        {"markdown", R"([{"paste": false}])", R"({"plugin":"markdown","paste":false})"},
        {"link", "[]",
         R"({"plugin":"link","link":{"mark":null,"autolink":null,"linkOnPaste":null,"openOnClick":null,"enableClickSelection":null,"protocols":null,"defaultProtocol":null}})"},
        {"link", R"([{"autolink": "yes"}])", "!! link: `options`: `autolink`: expected a boolean, got \"yes\""},
        {"characterCount", "[]", R"({"plugin":"characterCount","characterCount":{"limit":null,"mode":null,"autoTrim":null}})"},
        {"suggestion", "[]",
         R"({"plugin":"suggestion","suggestion":{"key":null,"char":null,"allowSpaces":null,"allowToIncludeChar":null,"allowedPrefixes":null,"anyPrefix":null,"startOfLine":null,"decorationClass":null,"decorationEmptyClass":null,"captureKeys":null}})"},
        {"keymap", R"([{"Mod-b": {"command": "toggleMark", "name": "bold"}}])",
         R"({"plugin":"keymap","bindings":{"Mod-b":{"command":"toggleMark","name":"bold"}}})"},
        {"keymap", "[[]]", "!! keymap: `bindings`: expected an object of commands by key, got []"},
        {"inputRules", R"([[{"rule": "emDash"}]])", R"({"plugin":"inputRules","rules":[{"rule":"emDash"}]})"},
        {"inputRules", R"([{}])", "!! inputRules: `rules`: expected an array, got {}"},
        {"starterKit", "[]", R"({"plugin":"starterKit"})"},
        {"textRule", R"(["->$", "=>"])", R"({"rule":"text","match":"->$","replacement":"=>"})"},
        {"markRule", R"(["\\*\\*(.+)\\*\\*$", "bold", null])", R"({"rule":"mark","match":"\\*\\*(.+)\\*\\*$","name":"bold"})"},
        {"wrappingRule", R"(["^> $", "blockquote", {"x": 1}])", R"({"rule":"wrapping","match":"^> $","name":"blockquote","attrs":{"x":1}})"},
        {"textblockRule", R"(["^# $"])", "!! textblockRule: `name`: expected a string, got undefined"},
        {"typographyRules", "[]", R"([{"rule":"smartQuotes"},{"rule":"ellipsis"},{"rule":"emDash"}])"},
        {"markdownRules", "[]", R"([{"rule":"starter"}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(api_call(c.name, c.args), c.result) << c.name << " " << c.args;
}

rst::EditorState plugin_state(const rst::Plugins& plugins) {
    auto doc = rjs::doc_of(plugin_schema(), Json::parse(R"([{"type":"paragraph"}])"));
    rst::EditorStateConfig config{plugin_schema(), doc.value(), std::nullopt, std::nullopt, {}};
    config.plugins(plugins);
    return rst::EditorState::create(config).value();
}

// Types each character through the plugins' text-input hooks (plain insertion when none takes it).
rst::EditorState plugin_type(rst::EditorState state, std::string_view text) {
    for (char c : text) {
        const std::string ch(1, c);
        std::optional<rst::Transaction> handed;
        const rst::DispatchFn take = [&](rst::Transaction tr) { handed.emplace(std::move(tr)); };
        bool taken = false;
        for (const auto& plugin : state.plugins())
            if (plugin->handle_text_input(state, state.selection().from(), state.selection().to(), ch, &take)) {
                taken = true;
                break;
            }
        if (!taken) {
            rst::Transaction tr = state.tr();
            tr.insert_text(ch);
            handed.emplace(std::move(tr));
        }
        state = state.apply(std::move(*handed)).value();
    }
    return state;
}

rst::Plugins plugins_from(std::string_view spec) {
    auto decoded = rp::spec_from_json(Json::parse(spec));
    EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error().message());
    auto made = rp::plugins_of(*decoded, plugin_schema(), plugin_registry());
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
    return made.ok() ? made.value() : rst::Plugins{};
}

TEST(RichJsPlugins, RulesFromScriptsTypeIntoTheDocument) {
    const struct {
        std::string_view rules;
        std::string_view typed;
        std::string_view doc;
    } cases[] = {
        {R"([{"rule": "text", "match": "->$", "replacement": "=>"}])", "a->", R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"a=>"}]}]})"},
        {R"([{"rule": "emDash"}])", "a--", R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"a—"}]}]})"},
        {R"([{"rule": "ellipsis"}])", "so...", R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"so…"}]}]})"},
        {R"([{"rule": "textblock", "match": "^# $", "name": "heading", "attrs": {"level": 1}}])", "# T",
         R"({"type":"doc","content":[{"type":"heading","attrs":{"level":1,"textAlign":null},"content":[{"type":"text","text":"T"}]}]})"},
        {R"([{"rule": "mark", "match": "\\*\\*([^*]+)\\*\\*$", "name": "bold"}])", "**b**",
         R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","marks":[{"type":"bold"}],"text":"b"}]}]})"},
    };
    for (const auto& c : cases) {
        const std::string spec = std::string(R"({"plugin": "inputRules", "rules": )") + std::string(c.rules) + "}";
        auto state = plugin_type(plugin_state(plugins_from(spec)), c.typed);
        EXPECT_EQ(kiv_core::element::json_text(state.doc().to_json()), c.doc) << c.rules;
    }
    const struct {
        std::string_view rules;
        std::string_view message;
    } refused[] = {
        {R"([{"rule": "text", "replacement": "x"}])", "a \"text\" rule needs a `match`"},
        {R"([{"rule": "text", "match": "a"}])", "a \"text\" rule needs a `replacement`"},
        {R"([{"rule": "mark", "match": "a"}])", "a \"mark\" rule needs a type `name`"},
        {R"([{"rule": "mark", "match": "a", "name": "shout"}])", "the schema has no mark type `shout`"},
        {R"([{"rule": "wrapping", "match": "a", "name": "box"}])", "the schema has no node type `box`"},
        {R"([{"rule": "wrapping", "match": "a", "name": "blockquote", "attrs": 3}])", "attributes are an object, got 3"},
    };
    for (const auto& c : refused) {
        auto rules = rp::rules_from_json(Json::parse(c.rules));
        ASSERT_TRUE(rules) << c.rules;
        auto made = rp::input_rules_of(*rules, plugin_schema());
        ASSERT_FALSE(made.ok()) << c.rules;
        EXPECT_EQ(made.error(), c.message) << c.rules;
    }
    auto broken = rp::input_rules_of(*rp::rules_from_json(Json::parse(R"([{"rule": "text", "match": "(", "replacement": "x"}])")),
                                     plugin_schema());
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().rfind("a \"text\" rule's `match` does not compile: ", 0), 0u) << broken.error();
}

TEST(RichJsPlugins, AScriptPatternOverTheMatchLimitMatchesNothingAndIsLoggedOnce) {
    // A pattern that backtracks exponentially on a line of word characters without a full stop:
    // each keystroke runs it over the text before the cursor.
    auto state = plugin_state(plugins_from(
        R"({"plugin": "inputRules", "rules": [{"rule": "text", "match": "(\\w+\\w+)+[.!]$", "replacement": "!"}, {"rule": "text", "match": "ab$", "replacement": "AB"}]})"));
    kiv_core::log::Capture capture;
    state = plugin_type(state, std::string(40, 'x'));
    EXPECT_EQ(kiv_core::element::json_text(state.doc().to_json()),
              R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":")" + std::string(40, 'x') + R"("}]}]})");
    size_t stopped = 0;
    for (const auto& line : capture.lines())
        if (line.message.find("(\\w+\\w+)+[.!]$") != std::string::npos) ++stopped;
    EXPECT_EQ(stopped, 1u);
    // The other rules still work.
    state = plugin_type(state, " ab");
    EXPECT_NE(kiv_core::element::json_text(state.doc().to_json()).find(" AB"), std::string::npos);
}

TEST(RichJsPlugins, KeymapSpecsBindCommandValuesAndNameTheFailingKey) {
    auto bindings = rp::bindings_from_json(Json::parse(
        R"({"Mod-b": {"command": "toggleMark", "name": "bold"}, "Mod-x": {"command": "toggleMark", "name": "shout"}})"));
    ASSERT_TRUE(bindings);
    auto made = rp::bindings_of(*bindings, plugin_schema(), plugin_registry());
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), "key `Mod-x`: the schema has no mark type `shout`");
    rp::RichPluginSpec spec;
    spec.plugin = rp::RichPluginKind::Keymap;
    spec.bindings = *bindings;
    auto plugins = rp::plugins_of(spec, plugin_schema(), plugin_registry());
    ASSERT_FALSE(plugins.ok());
    EXPECT_EQ(plugins.error(), "key `Mod-x`: the schema has no mark type `shout`");

    // A hundred thousand bindings decode in their order.
    std::string text = "{";
    for (size_t i = 0; i < 100'000; ++i)
        text += (i ? "," : "") + std::string("\"k") + std::to_string(i) + R"(":{"command":"selectAll"})";
    text += "}";
    auto many = rp::bindings_from_json(Json::parse(text));
    ASSERT_TRUE(many);
    ASSERT_EQ(many->entries.size(), 100'000u);
    EXPECT_EQ(many->entries.back().first, "k99999");
    auto resolved = rp::bindings_of(*many, plugin_schema(), plugin_registry());
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved.value().size(), 100'000u);
}

TEST(RichJsPlugins, SpecsBecomeThePluginsTheyName) {
    const struct {
        std::string_view spec;
        size_t at_least;
    } cases[] = {
        {R"({"plugin": "baseKeymap"})", 1},
        {R"({"plugin": "starterKeymap"})", 1},
        {R"({"plugin": "markdown", "paste": false})", 1},
        {R"({"plugin": "starterKit"})", 3},
        {R"({"plugin": "link"})", 2},
        {R"({"plugin": "suggestion", "suggestion": {"key": "tags", "char": "#", "anyPrefix": true}})", 1},
    };
    for (const auto& c : cases) EXPECT_GE(plugins_from(c.spec).size(), c.at_least) << c.spec;
    auto suggestion = plugin_state(plugins_from(R"({"plugin": "suggestion", "suggestion": {"key": "tags", "char": "#"}})"));
    ASSERT_EQ(suggestion.plugins().size(), 1u);
    EXPECT_EQ(suggestion.plugins()[0]->key().text(), "tags");
    // A hundred thousand specs resolve in one pass.
    rp::PluginEntries entries;
    for (size_t i = 0; i < 100'000; ++i) {
        rp::RichPluginSpec spec;
        spec.plugin = rp::RichPluginKind::History;
        spec.depth = i % 7;
        entries.entries.emplace_back(std::move(spec));
    }
    auto made = rp::resolve_plugins(entries, plugin_schema());
    ASSERT_TRUE(made.ok());
    EXPECT_GE(made.value().size(), 100'000u);
}

}  // namespace

namespace {

rst::EditorState suggest_run(const rst::EditorState& state, std::string_view name, std::string_view args, bool* applied) {
    auto value = rjs::from_json(Json::parse(api_call(name, args)));
    EXPECT_TRUE(value) << name;
    auto command = rjs::resolve(*value, state.schema());
    EXPECT_TRUE(command.ok()) << (command.ok() ? "" : command.error());
    std::optional<rst::Transaction> handed;
    *applied = command.value()(state, kiv_base::rich_editor::commands::DispatchFn([&](rst::Transaction tr) { handed.emplace(std::move(tr)); }));
    return handed ? state.apply(std::move(*handed)).value() : state;
}

TEST(RichJsPlugins, SuggestionCommandsFinishOrLeaveTheActiveSuggestion) {
    const auto typed = plugin_type(plugin_state(plugins_from(R"({"plugin": "suggestion", "suggestion": {"captureKeys": ["ArrowDown"]}})")),
                                   "hi @ad");
    auto shown = kiv_base::rich_editor::js::suggestions::suggestion_state_json(typed, std::nullopt);
    ASSERT_TRUE(shown);
    // The decoration's id is the decoration set's own; it stands before "lastKey" (absent here).
    ASSERT_TRUE(shown->contains("decorationId") && (*shown)["decorationId"].is_string());
    shown->erase("decorationId");
    EXPECT_EQ(kiv_core::element::json_text(*shown), R"({"active":true,"range":{"from":4,"to":7},"query":"ad","text":"@ad","keyCount":0})");
    EXPECT_FALSE(kiv_base::rich_editor::js::suggestions::suggestion_state_json(typed, std::string("tags")));

    bool applied = false;
    const auto replaced = suggest_run(typed, "replaceSuggestion", R"(["Ada"])", &applied);
    EXPECT_TRUE(applied);
    EXPECT_EQ(kiv_core::element::json_text(replaced.doc().to_json()),
              R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"hi Ada"}]}]})");
    EXPECT_EQ(replaced.selection().head(), 7u);
    EXPECT_FALSE(kiv_core::element::json_text(*kiv_base::rich_editor::js::suggestions::suggestion_state_json(replaced, std::nullopt))
                     .starts_with(R"({"active":true)"));

    const auto left = suggest_run(typed, "exitSuggestion", "[]", &applied);
    EXPECT_TRUE(applied);
    EXPECT_EQ(kiv_core::element::json_text(left.doc().to_json()), kiv_core::element::json_text(typed.doc().to_json()));
    EXPECT_TRUE(kiv_core::element::json_text(*kiv_base::rich_editor::js::suggestions::suggestion_state_json(left, std::nullopt))
                    .starts_with(R"({"active":false)"));
    (void)suggest_run(left, "exitSuggestion", "[]", &applied);
    EXPECT_FALSE(applied);
    // The starter schema has no mention node: the command does not apply.
    (void)suggest_run(typed, "insertMention", R"([{"from": 4, "to": 7}, "42"])", &applied);
    EXPECT_FALSE(applied);

    const struct {
        std::string_view name;
        std::string_view args;
        std::string_view result;
    } values[] = {
        {"exitSuggestion", "[]", R"({"command":"command","name":"exitSuggestion","args":{"key":null}})"},
        {"replaceSuggestion", R"([{"type": "text", "text": "x"}, "tags"])",
         R"({"command":"command","name":"replaceSuggestion","args":{"content":{"type":"text","text":"x"},"key":"tags"}})"},
        {"replaceSuggestion", "[3]", "!! replaceSuggestion: `content`: expected a string or a document's JSON, got 3"},
        {"insertMention", R"([{"from": 1, "to": 3}, "42", null, "person"])",
         R"({"command":"command","name":"insertMention","args":{"range":{"from":1,"to":3},"id":"42","label":null,"name":"person"}})"},
        {"insertMention", R"([{"from": -1, "to": 3}, "42"])",
         "!! insertMention: `range`: `from`: expected an integer that fits usize, got -1"},
    };
    for (const auto& c : values) EXPECT_EQ(api_call(c.name, c.args), c.result) << c.name << " " << c.args;
    auto hand_written = rjs::resolve(*rjs::from_json(Json::parse(
                                         R"({"command": "command", "name": "insertMention", "args": {"range": {"from": -1, "to": 3}}})")),
                                     typed.schema());
    ASSERT_FALSE(hand_written.ok());
    EXPECT_EQ(hand_written.error(), "insertMention: `range.from` is a position");
}

TEST(RichJsPlugins, DroppedScriptPluginsTakeTheirHookEntriesWithThem) {
    std::vector<std::weak_ptr<const kiv_base::rich_editor::js::HookRef>> hooks;
    {
        rst::Plugins installed;
        for (size_t i = 0; i < 100'000; ++i) {
            rp::RichEditorPlugin plugin("p" + std::to_string(i));
            hooks.push_back(plugin.hooks());
            installed.push_back(plugin.plugin());
        }
        EXPECT_TRUE(hooks.front().lock()->get().has_value());
        EXPECT_TRUE(hooks.back().lock()->get().has_value());
    }
    size_t alive = 0;
    for (const auto& hook : hooks) alive += hook.expired() ? 0 : 1;
    EXPECT_EQ(alive, 0u);
}

}  // namespace
