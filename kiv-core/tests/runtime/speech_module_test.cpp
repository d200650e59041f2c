// `Speech` of "kiv" through the engine where no session is made: the options, language tags and
// capability checked at `start`, called as a script calls it over the JSON value host, and the
// availability answer. What a `SpeechSession` does is played by bundles on the application stage.

#include "kiv-core/core/events/events.h"
#include "kiv-core/runtime/speech/speech.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime::speech {
namespace {

using element::Json;
using testing::Call;
using testing::ModuleStage;

class SpeechStage : public ModuleStage {
public:
    SpeechStage() {
        ev.features.speech = true;
        rules = with_speech();
    }

    static std::shared_ptr<const access::Access> with_speech() {
        access::Capabilities caps{};
        caps.speech = true;
        return std::make_shared<const access::Access>(caps, std::nullopt);
    }

    // The speech commands the platform received since the last look.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const auto& [node, command] : std::exchange(h.core.commands, {}))
            if (std::get_if<ops::command::Speech>(&command)) out.push_back("speech");
        return out;
    }

    Call start(std::vector<Json> args = {}) { return call(Speech::FUNCTIONS, "start", std::move(args)); }
};

TEST_F(SpeechStage, OptionsAndLanguageTagsAreCheckedBeforeTheCapability) {
    rules = std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt);
    struct Case {
        Json options;
        std::string expected;
    };
    const std::string bad_tag = "thrown RangeError: `lang` must be a language tag such as \"en-US\", not ";
    const std::string denied =
        "thrown Error: speech recognition is not granted: add `\"speech\": true` to capabilities in kiv.json "
        "[code=ERR_ACCESS_DENIED] [permission=speech] [resource=]";
    const Case cases[] = {
        {Json{{"lang", "en-US"}, {"continuous", true}},
         "thrown TypeError: Speech.start: `options`: unknown field `continuous`"},
        {Json(5), "thrown TypeError: Speech.start: `options`: expected an object, got 5"},
        {Json{{"interim", "yes"}},
         "thrown TypeError: Speech.start: `options`: `interim`: expected a boolean, got \"yes\""},
        {Json{{"lang", 7}}, "thrown TypeError: Speech.start: `options`: `lang`: expected a string, got 7"},
        {Json{{"lang", ""}}, bad_tag + "\"\""},
        {Json{{"lang", "en-"}}, bad_tag + "\"en-\""},
        {Json{{"lang", "-en"}}, bad_tag + "\"-en\""},
        {Json{{"lang", "en--US"}}, bad_tag + "\"en--US\""},
        {Json{{"lang", "en US"}}, bad_tag + "\"en US\""},
        {Json{{"lang", "fr-\xC3\xA9"}}, bad_tag + "\"fr-\xC3\xA9\""},
        {Json{{"lang", "say \"hi\"\n"}}, bad_tag + "\"say \\\"hi\\\"\\n\""},
        {Json{{"lang", std::string(36, 'a')}}, bad_tag + "\"" + std::string(36, 'a') + "\""},
        // Good tags reach the capability check.
        {Json{{"lang", "en_US"}}, denied},
        {Json{{"lang", "zh-Hans-CN"}}, denied},
        {Json{{"lang", "x1"}}, denied},
        {Json{{"lang", std::string(35, 'a')}}, denied},
        {Json{{"lang", nullptr}, {"interim", nullptr}}, denied},
        {Json(nullptr), denied},
    };
    for (const Case& c : cases) EXPECT_EQ(start({c.options}).state(), c.expected) << c.options.dump();
    EXPECT_EQ(start().state(), denied);
    // Nothing was started, and availability still answers without the capability.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(call(Speech::FUNCTIONS, "available", {}).state(), "= true");
    ev.features.speech = false;
    EXPECT_EQ(call(Speech::FUNCTIONS, "available", {}).state(), "= false");
}

}  // namespace
}  // namespace kiv_core::runtime::speech
