#include "kiv-engine/host_channel/host_channel.h"

#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>
#include <thread>

namespace kiv_engine::testing {
namespace {

using host_channel::HostCall;
using host_channel::HostChannel;
using kiv_core::host_channel::Json;
using kiv_core::host_channel::ModuleFake;
namespace message = driver::message;
using Lines = std::vector<std::string>;

// Every message waiting in the inbox, one line each.
Lines drain(driver::InboxReceiver& inbox) {
    Lines lines;
    while (auto got = inbox.try_receive()) {
        driver::Message& m = *got.message;
        if (auto* event = std::get_if<message::HostEvent>(&m))
            lines.push_back(fmt::format("HostEvent {} {}", event->name, event->value.dump()));
        else if (auto* reply = std::get_if<message::HostReply>(&m))
            lines.push_back(fmt::format("HostReply {} {}", reply->id,
                                        reply->result ? reply->result->dump() : "error: " + reply->result.error()));
        else if (auto* open = std::get_if<message::OpenUrl>(&m))
            lines.push_back(fmt::format("OpenUrl {} {} {}", open->id, open->url, open->taken));
        else
            lines.push_back(std::string(driver::message_name(m)));
    }
    return lines;
}

struct FakeEngine {
    driver::Inbox inbox = driver::Inbox::make();
};

TEST(HostChannelTest, EventsPostedBeforeAnEngineArriveFirstAndInPostingOrder) {
    auto channel = HostChannel::make();
    channel->post_event("a", 1);
    channel->post_event("b", 2);
    FakeEngine engine;
    engine.inbox.sender.send(message::Wake{});
    auto attachment = channel->attach(engine.inbox.sender, engine.inbox.receiver);
    channel->post_event("c", 3);
    EXPECT_EQ(drain(engine.inbox.receiver), (Lines{"Wake", "HostEvent a 1", "HostEvent b 2", "HostEvent c 3"}));
    EXPECT_EQ(channel->waiting_events(), 0u);
}

TEST(HostChannelTest, EventsLeftInAStoppedEnginesInboxWaitForTheNextEngine) {
    auto channel = HostChannel::make();
    {
        FakeEngine engine;
        auto attachment = channel->attach(engine.inbox.sender, engine.inbox.receiver);
        channel->post_event("unread", "x");
        engine.inbox.sender.send(message::Wake{});
    }
    EXPECT_FALSE(channel->attached());
    EXPECT_EQ(channel->waiting_events(), 1u);
    FakeEngine next;
    auto attachment = channel->attach(next.inbox.sender, next.inbox.receiver);
    EXPECT_EQ(drain(next.inbox.receiver), (Lines{"HostEvent unread \"x\""}));
}

TEST(HostChannelTest, OnlyTheNewest256EventsSurviveAStopAndEachDroppedOneIsLogged) {
    kiv_core::log::Capture log;
    auto channel = HostChannel::make();
    {
        FakeEngine engine;
        auto attachment = channel->attach(engine.inbox.sender, engine.inbox.receiver);
        for (int i = 0; i < 258; ++i) channel->post_event(fmt::format("e{}", i), i);
    }
    EXPECT_EQ(log.messages("kiv_engine::host_channel"),
              (Lines{"kiv/host: the app stopped; the oldest kept event (\"e0\") was dropped",
                     "kiv/host: the app stopped; the oldest kept event (\"e1\") was dropped"}));
    FakeEngine next;
    auto attachment = channel->attach(next.inbox.sender, next.inbox.receiver);
    Lines got = drain(next.inbox.receiver);
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(got.front(), "HostEvent e2 2");
    EXPECT_EQ(got.back(), "HostEvent e257 257");
}

TEST(HostChannelTest, AStaleDetachLeavesTheNewerEngineAttached) {
    auto channel = HostChannel::make();
    FakeEngine first, second;
    auto old_attachment = std::make_unique<host_channel::HostAttachment>(
        channel->attach(first.inbox.sender, first.inbox.receiver));
    auto attachment = channel->attach(second.inbox.sender, second.inbox.receiver);
    EXPECT_EQ(attachment.number(), 2u);
    old_attachment.reset();
    EXPECT_TRUE(channel->attached());
    channel->post_event("to-second", true);
    EXPECT_EQ(drain(second.inbox.receiver), (Lines{"HostEvent to-second true"}));
    EXPECT_TRUE(drain(first.inbox.receiver).empty());
}

TEST(HostChannelTest, ACallOfANameNobodyHandlesFailsAtOnceWithoutAReply) {
    auto channel = HostChannel::make();
    FakeEngine engine;
    auto bridge = channel->bridge(engine.inbox.sender);
    auto result = bridge->call(7, "pickFolder", Json::array());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "host.call(\"pickFolder\"): the embedding app handles no \"pickFolder\"");
    EXPECT_TRUE(drain(engine.inbox.receiver).empty());
}

TEST(HostChannelTest, EveryCallGetsExactlyOneAnswer) {
    struct Case {
        const char* what;
        std::function<void(HostCall)> body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"answered", [](HostCall call) { std::move(*call.reply).answer(Json{{"ok", call.args}}); },
         "HostReply 3 {\"ok\":[1]}"},
        {"answered with an error", [](HostCall call) { std::move(*call.reply).answer(tl::unexpected(std::string("no"))); },
         "HostReply 3 error: no"},
        {"dropped", [](HostCall) {}, "HostReply 3 error: host.call(\"ask\"): the embedding app did not answer"},
        {"failed", [](HostCall) { throw std::runtime_error("boom"); },
         "HostReply 3 error: host.call(\"ask\"): the embedding app did not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kiv_core::log::Capture log;
        auto channel = HostChannel::make();
        channel->set_handler("ask", host_channel::handler_of(c.body));
        FakeEngine engine;
        auto bridge = channel->bridge(engine.inbox.sender);
        EXPECT_TRUE(bridge->call(3, "ask", Json::array({1})));
        EXPECT_EQ(drain(engine.inbox.receiver), Lines{c.expected});
        if (std::string(c.what) == "failed") {
            EXPECT_EQ(log.messages("kiv_engine::host_channel"),
                      (Lines{"kiv/host: the embedding app's handler of \"ask\" panicked"}));
        }
    }
}

TEST(HostChannelTest, ARepliedCallAnswersFromAnotherThread) {
    auto channel = HostChannel::make();
    std::optional<host_channel::HostReply> pending;
    channel->set_handler("slow", host_channel::handler_of([&](HostCall call) { pending.emplace(std::move(*call.reply)); }));
    FakeEngine engine;
    auto bridge = channel->bridge(engine.inbox.sender);
    ASSERT_TRUE(bridge->call(11, "slow", nullptr));
    EXPECT_TRUE(drain(engine.inbox.receiver).empty());
    std::thread([reply = std::move(*pending)]() mutable { std::move(reply).answer(Json(42)); }).join();
    pending.reset();
    EXPECT_EQ(drain(engine.inbox.receiver), (Lines{"HostReply 11 42"}));
}

TEST(HostChannelTest, PostsReachTheirHandlerWithoutAReplyAndUnknownOnesAreDropped) {
    kiv_core::log::Capture log;
    kiv_core::log::set_max_level(kiv_core::log::Level::Debug);
    auto channel = HostChannel::make();
    Lines seen;
    channel->set_handler("track", host_channel::handler_of([&](HostCall call) {
                             seen.push_back(fmt::format("{} {} reply={}", call.name, call.args.dump(), call.reply.has_value()));
                         }));
    FakeEngine engine;
    auto bridge = channel->bridge(engine.inbox.sender);
    bridge->post("track", Json{{"page", 2}});
    bridge->post("Track", nullptr);
    kiv_core::log::set_max_level(kiv_core::log::Level::Info);
    EXPECT_EQ(seen, (Lines{"track {\"page\":2} reply=false"}));
    EXPECT_EQ(log.messages("kiv_engine::host_channel"),
              (Lines{"kiv/host: the embedding app handles no \"Track\"; the post was dropped"}));
    EXPECT_TRUE(drain(engine.inbox.receiver).empty());
}

TEST(HostChannelTest, AHandlerMayUseTheChannelWhileItRuns) {
    auto channel = HostChannel::make();
    channel->set_handler("echo", host_channel::handler_of([&](HostCall call) {
                             channel->post_event("echoed", call.args);
                             std::move(*call.reply).answer(Json(channel->available()));
                         }));
    FakeEngine engine;
    auto attachment = channel->attach(engine.inbox.sender, engine.inbox.receiver);
    auto bridge = channel->bridge(engine.inbox.sender);
    ASSERT_TRUE(bridge->call(1, "echo", "hi"));
    EXPECT_EQ(drain(engine.inbox.receiver), (Lines{"HostEvent echoed \"hi\"", "HostReply 1 false"}));
}

TEST(HostChannelTest, TheBridgeKeepsTheParamsAndFakesOfItsMaking) {
    auto channel = HostChannel::make();
    channel->set_params(Json{{"user", "ada"}});
    channel->set_available(true);
    channel->add_fake("kiv/device", "battery", ModuleFake{Json(0.5)});
    channel->add_fake("kiv/clipboard", "read", ModuleFake{Json("text")});
    channel->add_fake("kiv/device", "model", ModuleFake{ModuleFake::Handler{"model"}});
    FakeEngine engine;
    auto bridge = channel->bridge(engine.inbox.sender);
    channel->set_params(nullptr);
    channel->add_fake("kiv/device", "later", ModuleFake{Json(1)});
    channel->set_available(false);

    EXPECT_EQ(bridge->params(), (Json{{"user", "ada"}}));
    EXPECT_FALSE(bridge->available());  // read from the channel each time
    auto fakes = bridge->module_fakes("kiv/device");
    ASSERT_EQ(fakes.size(), 2u);
    EXPECT_EQ(fakes[0].first, "battery");
    EXPECT_EQ(fakes[0].second, ModuleFake{Json(0.5)});
    EXPECT_EQ(fakes[1].first, "model");
    EXPECT_EQ(fakes[1].second, (ModuleFake{ModuleFake::Handler{"model"}}));
    EXPECT_TRUE(bridge->module_fakes("kiv/camera").empty());
}

TEST(HostChannelTest, AFakeHandlerAnswersByNameAndAnUnknownOneIsAnError) {
    auto channel = HostChannel::make();
    channel->set_fake_handler("model", host_channel::handler_of([](HostCall call) { std::move(*call.reply).answer(Json("MacBook")); }));
    FakeEngine engine;
    auto bridge = channel->bridge(engine.inbox.sender);
    EXPECT_TRUE(bridge->call_module_fake(4, "model", nullptr));
    auto missing = bridge->call_module_fake(5, "serial", nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "no stand-in answers \"serial\"");
    // Fake handlers are not host-call handlers.
    EXPECT_FALSE(bridge->call(6, "model", nullptr));
    EXPECT_EQ(drain(engine.inbox.receiver), (Lines{"HostReply 4 \"MacBook\""}));
}

TEST(HostChannelTest, UrlsGoToTheEmbeddingAppsOpenerWhenThereIsOne) {
    kiv_core::log::Capture log;
    auto channel = HostChannel::make();
    FakeEngine engine;
    EXPECT_FALSE(channel->open_url(1, "https://a.example", engine.inbox.sender));

    channel->set_url_opener(host_channel::url_opener_of(
        [](host_channel::OpenUrlRequest request) { request.answer(request.url.starts_with("https:")); }));
    EXPECT_TRUE(channel->open_url(2, "https://b.example", engine.inbox.sender));
    EXPECT_TRUE(channel->open_url(3, "mailto:x@y", engine.inbox.sender));
    EXPECT_EQ(drain(engine.inbox.receiver), (Lines{"OpenUrl 2 https://b.example true", "OpenUrl 3 mailto:x@y false"}));

    channel->set_url_opener(host_channel::url_opener_of(
        [](host_channel::OpenUrlRequest) { throw std::runtime_error("boom"); }));
    EXPECT_TRUE(channel->open_url(4, "https://c.example", engine.inbox.sender));
    EXPECT_EQ(log.messages("kiv_engine::host_channel"), (Lines{"kiv/device: the embedding app's URL handler panicked"}));
}

TEST(HostChannelTest, TheFinalStopSetsTheStopFlagBeforeTheStopMessage) {
    auto channel = HostChannel::make();
    FakeEngine engine;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    channel->request_shutdown(engine.inbox.sender);
    EXPECT_FALSE(flag->load());
    channel->shutdown(engine.inbox.sender, flag);
    EXPECT_TRUE(flag->load());
    EXPECT_EQ(drain(engine.inbox.receiver), (Lines{"Stop", "Stop"}));
    // A stop to an engine that is gone is dropped without an error.
    driver::InboxSender orphan = [] {
        auto inbox = driver::Inbox::make();
        return inbox.sender;
    }();
    channel->shutdown(orphan, flag);
}

}  // namespace
}  // namespace kiv_engine::testing
