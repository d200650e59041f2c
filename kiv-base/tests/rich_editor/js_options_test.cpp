// The option records scripts pass: every own key examined before any field, so a foreign key wins
// over a bad value; fields in order with their exact messages; null the same as not given; records
// written back with every key; ranges with both ends required; and the defaults applied only when
// the plugins are built.

#include "kiv-base/rich_editor/extensions/character_count.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/js/options.h"
#include "kiv-base/rich_editor/js/plugins.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ro = kiv_base::rich_editor::js::options;
namespace rp = kiv_base::rich_editor::js::plugins;
using kiv_core::element::Json;

template <class T>
std::string opt_error(std::string_view text) {
    auto decoded = kiv_core::element::json_host::from_json<T>(Json::parse(text));
    return decoded ? std::string("ok") : decoded.error().message();
}

TEST(RichJsOptions, RecordsDecodeStrictlyWithTheFirstProblemNamed) {
    const struct {
        std::string (*decode)(std::string_view);
        std::string_view json;
        std::string_view message;
    } cases[] = {
        {&opt_error<ro::RichLinkOptions>, R"([])", "expected an object, got []"},
        {&opt_error<ro::RichLinkOptions>, R"({})", "ok"},
        {&opt_error<ro::RichLinkOptions>, R"({"autolink": null})", "ok"},
        {&opt_error<ro::RichLinkOptions>, R"({"autolink": 0})", "`autolink`: expected a boolean, got 0"},
        {&opt_error<ro::RichLinkOptions>, R"({"Mark": "a", "mark": "link"})", "unknown field `Mark`"},
        // All keys are examined before any field: the foreign key is named, not the bad boolean.
        {&opt_error<ro::RichLinkOptions>, R"({"autolink": "yes", "foo": 1})", "unknown field `foo`"},
        {&opt_error<ro::RichLinkOptions>, R"({"protocols": ["ftp", 3]})", "`protocols`: [1]: expected a string, got 3"},
        {&opt_error<ro::RichCharacterCountOptions>, R"({"mode": "words"})", "ok"},
        {&opt_error<ro::RichCharacterCountOptions>, R"({"limit": -1})", "`limit`: expected an integer that fits usize, got -1"},
        {&opt_error<ro::RichCharacterCountOptions>, R"({"limit": 2.5})", "`limit`: expected an integer that fits usize, got 2.5"},
        {&opt_error<ro::RichHistoryOptions>, R"({"newGroupDelay": -5})", "ok"},
        {&opt_error<ro::RichHistoryOptions>, R"({"depth": "x"})", "`depth`: expected a number, got \"x\""},
        {&opt_error<ro::RichMarkdownOptions>, R"({"paste": false, "tables": true})", "unknown field `tables`"},
        {&opt_error<ro::RichSuggestionOptions>, R"({"anyPrefix": true, "allowedPrefixes": ["("]})", "ok"},
        {&opt_error<ro::RichSuggestionOptions>, R"({"captureKeys": "Enter"})", "`captureKeys`: expected an array, got \"Enter\""},
        {&opt_error<ro::RichMentionOptions>, R"({"name": "person", "char": "#"})", "ok"},
        {&opt_error<ro::RichMentionOptions>, R"({"label": "x"})", "unknown field `label`"},
        {&opt_error<ro::RichRange>, R"({"to": 4})", "`from` is missing"},
        {&opt_error<ro::RichRange>, R"({"from": 7, "to": null})", "`to` is missing"},
        {&opt_error<ro::RichRange>, R"({"from": 7, "to": 3, "extra": true})", "ok"},
        {&opt_error<ro::RichRange>, R"({"from": -1, "to": 3})", "`from`: expected an integer that fits usize, got -1"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.decode(c.json), c.message) << c.json;
}

TEST(RichJsOptions, RecordsAreWrittenBackWithEveryKey) {
    ro::RichLinkOptions link;
    link.mark = "anchor";
    EXPECT_EQ(kiv_core::element::json_text(link.to_json()),
              R"({"mark":"anchor","autolink":null,"linkOnPaste":null,"openOnClick":null,"enableClickSelection":null,"protocols":null,"defaultProtocol":null})");
    EXPECT_EQ(kiv_core::element::json_text(ro::RichCharacterCountOptions{}.to_json()),
              R"({"limit":null,"mode":null,"autoTrim":null})");
    EXPECT_EQ(kiv_core::element::json_text(ro::RichSuggestionOptions{}.to_json()),
              R"({"key":null,"char":null,"allowSpaces":null,"allowToIncludeChar":null,"allowedPrefixes":null,"anyPrefix":null,"startOfLine":null,"decorationClass":null,"decorationEmptyClass":null,"captureKeys":null})");
    auto range = kiv_core::element::json_host::from_json<ro::RichRange>(Json::parse(R"({"from": 7, "to": 3, "x": 1})"));
    ASSERT_TRUE(range);
    EXPECT_EQ(kiv_core::element::json_text(range->to_json()), R"({"from":7,"to":3})");
    // A record read back from its written form is the same record.
    auto again = ro::link_from_json(link.to_json());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, link);
}

// The plugins a spec makes on the starter schema.
kiv_base::rich_editor::state::EditorState opt_state_with(std::string_view spec_json) {
    auto spec = rp::spec_from_json(Json::parse(spec_json));
    EXPECT_TRUE(spec) << (spec ? "" : spec.error().message());
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    auto plugins = rp::plugins_of(*spec, schema, *kiv_base::rich_editor::commands::registry::CommandRegistry::builtin());
    EXPECT_TRUE(plugins.ok()) << (plugins.ok() ? "" : plugins.error());
    kiv_base::rich_editor::state::EditorStateConfig config{schema, std::nullopt, std::nullopt, std::nullopt, {}};
    config.plugins(plugins.value());
    auto state = kiv_base::rich_editor::state::EditorState::create(config);
    EXPECT_TRUE(state.ok());
    return state.value();
}

TEST(RichJsOptions, DefaultsApplyWhenThePluginsAreBuilt) {
    namespace hist = kiv_base::rich_editor::extensions::history;
    namespace count = kiv_base::rich_editor::extensions::character_count;
    const struct {
        std::string_view spec;
        uint64_t depth;
        uint64_t delay;
    } histories[] = {
        {R"({"plugin": "history"})", 100, 500},
        {R"({"plugin": "history", "depth": 7, "newGroupDelay": -5})", 7, 500},
        {R"({"plugin": "history", "newGroupDelay": 0})", 100, 0},
        {R"({"plugin": "history", "newGroupDelay": 250.5})", 100, 250},
    };
    for (const auto& c : histories) {
        auto state = opt_state_with(c.spec);
        auto plugin = state.plugins().front();
        auto history = std::dynamic_pointer_cast<const hist::History>(plugin);
        ASSERT_TRUE(history) << c.spec;
        EXPECT_EQ(history->depth(), c.depth) << c.spec;
        EXPECT_EQ(history->new_group_delay(), c.delay) << c.spec;
    }
    auto counted = opt_state_with(R"({"plugin": "characterCount", "characterCount": {"limit": 0}})");
    EXPECT_EQ(count::character_limit(counted), std::nullopt);
    auto limited = opt_state_with(R"({"plugin": "characterCount", "characterCount": {"limit": 12, "mode": "nodeSize"}})");
    EXPECT_EQ(count::character_limit(limited), 12u);
    EXPECT_EQ(count::plugin_options(limited)->mode, count::CountMode::NodeSize);
    EXPECT_TRUE(count::plugin_options(limited)->auto_trim);

    auto words = rp::spec_from_json(Json::parse(R"({"plugin": "characterCount", "characterCount": {"mode": "words"}})"));
    ASSERT_TRUE(words);
    auto refused = rp::plugins_of(*words, kiv_base::rich_editor::extensions::starter::schema(),
                                  *kiv_base::rich_editor::commands::registry::CommandRegistry::builtin());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no character count mode `words` (textSize, nodeSize)");
}

}  // namespace
