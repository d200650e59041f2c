#include "kiv-engine/testing/driver_fixture.h"
#include "fake_script_host.h"

#include "kiv-core/element/services.h"
#include "kiv-engine/host_channel/host_channel.h"
#include "kiv-engine/script/script.h"

#include <gtest/gtest.h>

namespace kiv_engine::testing {
namespace {

namespace svc = kiv_core::element::services::action;
using host_channel::HostCall;
using kiv_core::element::task::Action;
using kiv_core::element::task::Answer;
using host_channel::HostChannel;
using kiv_core::host_channel::Json;
using Lines = std::vector<std::string>;

// A script application on the fake script host, with the embedding app's host channel.
struct ChannelFixture : DriverFixture {
    std::shared_ptr<FakeScriptHost::State> host = std::make_shared<FakeScriptHost::State>();
    std::shared_ptr<HostChannel> channel = HostChannel::make();
    // What the script's host-channel listeners and pending calls received.
    Lines script_saw;

    ChannelFixture() {
        host->on_host_event = [this](const std::string& name, const Json& value) {
            script_saw.push_back("event " + name + " " + value.dump());
        };
        host->on_reply = [this](uint64_t id, const tl::expected<Json, std::string>& result) {
            script_saw.push_back(fmt::format("reply {} {}", id, result ? result->dump() : "error: " + result.error()));
        };
    }
    driver::EngineConfig app() {
        auto c = config();
        c.host_channel = channel;
        c.script = script::starter(FakeScriptHost::factory(host), std::make_shared<const script::ScriptSource>());
        return c;
    }
};

TEST(HostChannelDriverTest, EventsPostedBeforeTheEngineStartedAreTheScriptsFirstHostEvents) {
    ChannelFixture f;
    f.channel->post_event("launched", Json{{"from", "dock"}});
    f.channel->post_event("theme", "dark");
    f.host->on_eval = [&] { f.script_saw.push_back("evaluated"); };
    ASSERT_TRUE(f.start(f.app()));
    f.channel->post_event("later", 1);
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.script_saw, (Lines{"evaluated", "event launched {\"from\":\"dock\"}", "event theme \"dark\"",
                                   "event later 1"}));
}

TEST(HostChannelDriverTest, AHostCallIsAnsweredThroughTheEnginesInbox) {
    ChannelFixture f;
    f.channel->set_handler("sum", host_channel::handler_of([](HostCall call) {
                               std::move(*call.reply).answer(Json(call.args[0].get<int>() + call.args[1].get<int>()));
                           }));
    f.channel->set_handler("forget", host_channel::handler_of([](HostCall) {}));
    ASSERT_TRUE(f.start(f.app()));
    auto& bridge = *f.host->bridge;
    EXPECT_TRUE(bridge.call(1, "sum", Json::array({2, 3})));
    EXPECT_TRUE(bridge.call(2, "forget", nullptr));
    auto unknown = bridge.call(3, "nobody", nullptr);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "host.call(\"nobody\"): the embedding app handles no \"nobody\"");
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.script_saw,
              (Lines{"reply 1 5", "reply 2 error: host.call(\"forget\"): the embedding app did not answer"}));
}

TEST(HostChannelDriverTest, HostEventsTheEngineDidNotHandleWaitForTheNextEngine) {
    ChannelFixture f;
    ASSERT_TRUE(f.start(f.app()));
    f.channel->post_event("unread", true);
    f.driver.reset();
    EXPECT_FALSE(f.channel->attached());
    EXPECT_EQ(f.channel->waiting_events(), 1u);
    EXPECT_TRUE(f.script_saw.empty());
}

TEST(HostChannelDriverTest, TheEmbeddingAppsUrlOpenerSeesEachUrlBeforeThePlatform) {
    ChannelFixture f;
    std::vector<host_channel::OpenUrlRequest> offered;
    f.channel->set_url_opener(host_channel::url_opener_of(
        [&](host_channel::OpenUrlRequest request) { offered.push_back(std::move(request)); }));
    ASSERT_TRUE(f.start(f.app()));
    f.sink->clear_calls();
    f.driver->core().apply_action(Action::of(svc::OpenUrl{"https://example.com/help", Answer<bool>()}));
    ASSERT_TRUE(f.pass());
    EXPECT_TRUE(f.sink->calls({"submit"}).empty());
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].id, 0u);  // the first answer the core filed
    EXPECT_EQ(offered[0].url, "https://example.com/help");

    // Without an opener the URL goes to the platform as the core's command.
    ChannelFixture g;
    ASSERT_TRUE(g.start(g.app()));
    g.driver->core().apply_action(Action::of(svc::OpenUrl{"https://example.com/", Answer<bool>()}));
    ASSERT_TRUE(g.pass());
    EXPECT_EQ(g.sink->batches().last_listing(), "Command #1 OpenUrl { id: 0, url: \"https://example.com/\" }\n");
}

TEST(HostChannelDriverTest, TheBridgeCarriesTheParamsAndAvailabilityOfTheEmbeddingApp) {
    ChannelFixture f;
    f.channel->set_params(Json{{"document", "/tmp/a.txt"}});
    f.channel->set_available(true);
    ASSERT_TRUE(f.start(f.app()));
    EXPECT_TRUE(f.host->bridge->available());
    EXPECT_EQ(f.host->bridge->params(), (Json{{"document", "/tmp/a.txt"}}));
}

}  // namespace
}  // namespace kiv_engine::testing
