// The `host` module of scripts through the engine: name and argument refusals with their exact
// texts, calls the core forwards and answers, no host, time limits on the manual clock (30 s by
// default, none for 0) and posts.

#include "kiv-core/host_channel/errors.h"
#include "kiv-core/runtime/host/host.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv_core::runtime::host {
namespace {

using testing::ModuleStage;
using element::Json;

class HostModule : public ModuleStage {
public:
    HostModule() {
        access::Capabilities granted;
        granted.host = {"ui.close", "sum"};
        rules = std::make_shared<const access::Access>(granted, std::nullopt);
        ev.features.host_channel = true;
    }
    // The host calls the core has sent to the platform, as "id name args".
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& [node, command] : h.core.commands)
            if (auto* c = std::get_if<ops::command::HostCall>(&static_cast<const ops::CommandVariant&>(command)))
                out.push_back(fmt::format("{} {} {}", c->id, c->name(), c->args().dump()));
        return out;
    }
    std::vector<std::string> posted() const {
        std::vector<std::string> out;
        for (const auto& [node, command] : h.core.commands)
            if (auto* p = std::get_if<ops::command::HostPost>(&static_cast<const ops::CommandVariant&>(command))) out.push_back(p->name() + " " + p->args().dump());
        return out;
    }
};

TEST_F(HostModule, RefusalsNameTheFunctionAndArgumentAndSendNothing) {
    const std::string invalid_rule = "(1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)";
    struct Case {
        const char* function;
        std::vector<Json> args;
        std::string expected;
    };
    const Case cases[] = {
        {"call", {Json(5)}, "thrown TypeError: host.call: `name`: expected a string, got 5"},
        {"post", {}, "thrown TypeError: host.post: `name`: expected a string, got undefined"},
        {"call", {Json("a b")}, "thrown TypeError: kiv/host: invalid function name \"a b\" " + invalid_rule},
        {"call", {Json("")}, "thrown TypeError: kiv/host: invalid function name \"\" " + invalid_rule},
        {"post", {Json("a..b")}, "thrown TypeError: kiv/host: invalid function name \"a..b\" " + invalid_rule},
        {"call", {Json("say\"\n")}, "thrown TypeError: kiv/host: invalid function name \"say\\\"\\u000a\" " + invalid_rule},
        {"call", {Json(std::string(129, 'a'))},
         "thrown TypeError: kiv/host: invalid function name \"" + std::string(129, 'a') + "\" " + invalid_rule},
        {"call", {Json("other")},
         "thrown Error: kiv/host: `other` is not granted: add it to capabilities.host in kiv.json "
         "[code=ERR_ACCESS_DENIED] [permission=host] [resource=other]"},
        {"post", {Json("other")},
         "thrown Error: kiv/host: `other` is not granted: add it to capabilities.host in kiv.json "
         "[code=ERR_ACCESS_DENIED] [permission=host] [resource=other]"},
        {"call", {Json("sum"), Json(), Json(3)}, "thrown TypeError: host.call: `options`: expected an object, got 3"},
        {"call", {Json("sum"), Json(), Json{{"timeout", "soon"}}},
         "thrown TypeError: host.call: `options`: `timeout`: expected a number, got \"soon\""},
        {"call", {Json("sum"), Json(), Json{{"timeout", -1}}}, "! RangeError: kiv/host: invalid timeout -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(call(Host::FUNCTIONS, c.function, c.args).state(), c.expected);
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(posted().empty());
}

TEST_F(HostModule, TheLongestNameAndEveryAllowedCharacterPass) {
    access::Capabilities granted;
    const std::string longest(128, 'x');
    granted.host = {longest, "Az09_.:-"};
    rules = std::make_shared<const access::Access>(granted, std::nullopt);
    EXPECT_EQ(call(Host::FUNCTIONS, "call", {Json(longest)}).state(), "pending");
    EXPECT_EQ(call(Host::FUNCTIONS, "call", {Json("Az09_.:-")}).state(), "pending");
    EXPECT_EQ(sent(), (std::vector<std::string>{"1 " + longest + " null", "2 Az09_.:- null"}));
}

TEST_F(HostModule, ACallIsForwardedAndSettledByTheHostsAnswer) {
    auto summed = call(Host::FUNCTIONS, "call", {Json("sum"), Json::array({1, 2})});
    auto refused = call(Host::FUNCTIONS, "call", {Json("sum"), Json(nullptr)});
    EXPECT_EQ(summed.state(), "pending");
    EXPECT_EQ(sent(), (std::vector<std::string>{"1 sum [1,2]", "2 sum null"}));
    h.core.answer_host(1, Json{{"total", 3}});
    h.core.answer_host(2, tl::unexpected(host_channel::host_error("no sums today")));
    settle();
    EXPECT_EQ(summed.state(), "= {\"total\":3}");
    EXPECT_EQ(refused.state(), "! Error: no sums today [code=ERR_KIV_HOST_ERROR]");
}

TEST_F(HostModule, WithoutAHostACallFailsAndAPostIsDropped) {
    ev.features.host_channel = false;
    EXPECT_EQ(call(Host::FUNCTIONS, "call", {Json("sum")}).state(),
              "! Error: kiv/host: this platform has no host [code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
    EXPECT_EQ(call(Host::FUNCTIONS, "post", {Json("ui.close"), Json{{"now", true}}}).state(), "= undefined");
    EXPECT_TRUE(posted().empty());
    ev.features.host_channel = true;
    EXPECT_EQ(call(Host::FUNCTIONS, "post", {Json("ui.close"), Json{{"now", true}}}).state(), "= undefined");
    EXPECT_EQ(posted(), std::vector<std::string>{"ui.close {\"now\":true}"});
}

TEST_F(HostModule, ACallTimesOutAfterThirtySecondsByDefaultAndALateAnswerIsDropped) {
    auto waiting = call(Host::FUNCTIONS, "call", {Json("sum")});
    h.clock.advance_by(time::Duration::from_millis(29'999));
    settle();
    EXPECT_EQ(waiting.state(), "pending");
    h.clock.advance_by(time::Duration::from_millis(1));
    settle();
    EXPECT_EQ(waiting.state(), "! Error: kiv/host: sum timed out after 30000 ms [code=ETIMEDOUT]");
    // The core forgot the call: the late answer goes nowhere.
    EXPECT_EQ(ev.host_calls.size(), 0u);
    h.core.answer_host(1, Json(3));
    settle();
    EXPECT_EQ(waiting.state(), "! Error: kiv/host: sum timed out after 30000 ms [code=ETIMEDOUT]");
}

TEST_F(HostModule, AGivenTimeoutLimitsTheCallAndZeroWaitsForEver) {
    auto quick = call(Host::FUNCTIONS, "call", {Json("sum"), Json(), Json{{"timeout", 250.5}}});
    auto patient = call(Host::FUNCTIONS, "call", {Json("sum"), Json(), Json{{"timeout", 0}}});
    auto unlimited = call(Host::FUNCTIONS, "call", {Json("sum"), Json(), Json{{"timeout", 1e300}}});
    h.clock.advance_by(time::Duration::from_millis(251));
    settle();
    EXPECT_EQ(quick.state(), "! Error: kiv/host: sum timed out after 250 ms [code=ETIMEDOUT]");
    h.clock.advance_by(time::Duration::from_secs(86'400 * 365));
    settle();
    EXPECT_EQ(patient.state(), "pending");
    EXPECT_EQ(unlimited.state(), "pending");
    h.core.answer_host(2, Json("late but fine"));
    settle();
    EXPECT_EQ(patient.state(), "= \"late but fine\"");
}

TEST(HostTimeLimit, NumbersThatAreNoTimeLimitAreRefusedByName) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double timeout;
        const char* shown;
    };
    for (const Case& c : {Case{-1, "-1"}, Case{-0.5, "-0.5"}, Case{nan, "NaN"}, Case{inf, "Infinity"},
                          Case{-inf, "-Infinity"}}) {
        auto limit = time_limit(c.timeout);
        ASSERT_FALSE(limit) << c.shown;
        EXPECT_EQ(limit.error().message(), std::string("kiv/host: invalid timeout ") + c.shown);
        EXPECT_EQ(limit.error().error_class(), 1);
    }
    EXPECT_EQ(time_limit(-0.0).value(), std::nullopt);
    EXPECT_EQ(time_limit(0).value(), std::nullopt);
    EXPECT_EQ(time_limit(1.5).value(), (time::Duration{0, 1'500'000}));
    EXPECT_EQ(time_limit(2e22).value(), std::nullopt);
}

TEST(HostChannelErrors, MessageNamesAndTheFixedTexts) {
    EXPECT_TRUE(host_channel::check_name(1));
    EXPECT_TRUE(host_channel::check_name(256));
    EXPECT_EQ(host_channel::check_name(0).error(), "a message name is not empty");
    EXPECT_EQ(host_channel::check_name(257).error(), "a message name has at most 256 bytes (this one has 257)");
    EXPECT_EQ(testing::described(host_channel::too_many_calls("sum")),
              "Error: host.call(\"sum\"): 1024 calls already wait for the embedding app's answers "
              "[code=ERR_KIV_QUOTA_EXCEEDED]");
    EXPECT_EQ(testing::described(host_channel::timed_out("f", time::Duration{2, 999'999'999})),
              "Error: kiv/host: f timed out after 2999 ms [code=ETIMEDOUT]");
}

}  // namespace
}  // namespace kiv_core::runtime::host
