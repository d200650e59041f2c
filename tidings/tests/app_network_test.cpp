// The App's refresh cycle over real HTTP: its feed addresses pointed at a loopback server through
// the environment, its fetches sent through the host's network.

#include "tidings/feed.h"
#include "tidings/look.h"
#include "tidings/tests/stage.h"

#include "kiv-host/net/curl_network.h"
#include "kiv-host/testing/loopback_server.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tidings {
namespace {

using kiv_host::testing::LoopbackServer;
using kiv_host::testing::Reply;
using testing::feed_document;
using testing::Stage;

class AppOverLoopback : public ::testing::Test {
protected:
    AppOverLoopback() {
        setenv("KIV_TIDINGS_FIRST_FEED", server.url("/rss.xml").c_str(), 1);
        setenv("KIV_TIDINGS_SECOND_FEED", server.url("/latest.rss").c_str(), 1);
        setenv("KIV_TIDINGS_SECOND_MIRROR", server.url("/latest.xml").c_str(), 1);
        stage.use_network(std::make_shared<kiv_host::net::CurlNetwork>());
    }
    ~AppOverLoopback() override {
        unsetenv("KIV_TIDINGS_FIRST_FEED");
        unsetenv("KIV_TIDINGS_SECOND_FEED");
        unsetenv("KIV_TIDINGS_SECOND_MIRROR");
    }

    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) {
            out.push_back(request.method + " " + request.target);
        }
        return out;
    }

    LoopbackServer server;
    Stage stage;
};

TEST_F(AppOverLoopback, BothFeedsAreReadInTurn) {
    server.route("/rss.xml", LoopbackServer::respond(200, {}, feed_document("a", 2)));
    server.route("/latest.rss", LoopbackServer::respond(200, {}, feed_document("b", 3)));
    stage.open();
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /rss.xml", "GET /latest.rss"}));
    EXPECT_TRUE(stage.shows("已载入 5 条"));
    EXPECT_TRUE(stage.shows("a 1"));
}

TEST_F(AppOverLoopback, TheSecondFeedFallsBackToItsMirror) {
    server.route("/rss.xml", LoopbackServer::respond(200, {}, feed_document("a", 2)));
    server.route("/latest.rss", LoopbackServer::respond(502, {}, "bad gateway"));
    server.route("/latest.xml", LoopbackServer::respond(200, {}, feed_document("m", 4)));
    stage.open();
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /rss.xml", "GET /latest.rss", "GET /latest.xml"}));
    EXPECT_TRUE(stage.shows("已载入 6 条"));
    ASSERT_TRUE(stage.press(look::first_character(FeedSettings::built_in().second_label)));
    EXPECT_TRUE(stage.shows("m 3"));
}

TEST_F(AppOverLoopback, BothFeedsFailing) {
    stage.open();
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /rss.xml", "GET /latest.rss", "GET /latest.xml"}));
    EXPECT_TRUE(stage.shows(std::string(STATUS_PARTLY_UNAVAILABLE)));
    EXPECT_TRUE(stage.shows("最近同步 · 2024-05-01 08:00:00 UTC"));
}

TEST_F(AppOverLoopback, RefreshesPressedDuringASlowAnswerSendNothing) {
    const std::string first = feed_document("a", 1);
    server.route("/rss.xml", [first](const auto&, Reply& reply) {
        reply.wait("answer");
        reply.head(200);
        reply.write(first);
    });
    server.route("/latest.rss", LoopbackServer::respond(200, {}, feed_document("b", 1)));
    stage.open();
    stage.serve();
    ASSERT_TRUE(stage.press(std::string(look::REFRESH)));
    ASSERT_TRUE(stage.press(std::string(look::REFRESH_GLYPH)));
    stage.serve();
    server.open("answer");
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /rss.xml", "GET /latest.rss"}));
    EXPECT_TRUE(stage.shows("已载入 2 条"));
}

}  // namespace
}  // namespace tidings
