// The limits Tidings' entry gives the platform's network, and that network holding to them against
// a loopback server: a feed too large or too slow fails in the network itself.

#include "tidings/entry.h"
#include "tidings/feed.h"

#include "kiv-host/testing/fetch_recorder.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv_macos_app/root/native_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tidings {
namespace {

namespace app = kiv_platform_macos::app;
using kiv_core::platform::HttpRequest;
using kiv_host::testing::FetchRecorder;
using kiv_host::testing::LoopbackServer;
using namespace std::chrono_literals;

// The engine's network as a run of the reader makes it, after the entry has prepared the platform.
std::shared_ptr<kiv_engine::Network> engine_network() {
    auto root = std::make_shared<const kiv_core::element::component::Root>(prepare_platform());
    return app::native_config(root, app::AppOptions{}).network;
}

class TidingsNetwork : public ::testing::Test {
protected:
    ~TidingsNetwork() override { app::set_network_options({}); }
};

TEST_F(TidingsNetwork, TheEntryGivesThePlatformTheFeedLimits) {
    app::set_network_options({});
    prepare_platform();
    const kiv_host::net::CurlOptions limits = app::network_options();
    EXPECT_EQ(limits.total_timeout, std::chrono::milliseconds(30s));
    EXPECT_EQ(limits.max_body_bytes, uint64_t{16} * 1024 * 1024);
    EXPECT_EQ(limits.max_body_bytes, MAX_FEED_BYTES);
}

TEST_F(TidingsNetwork, AFeedOverTheBodyLimitFails) {
    struct Case {
        size_t size;
        bool with_length;
        bool fails;
    };
    const Case cases[] = {
        {MAX_FEED_BYTES + 1, true, true},
        {MAX_FEED_BYTES + 1, false, true},
        {MAX_FEED_BYTES, false, false},
    };
    auto network = engine_network();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, length given " << c.with_length);
        LoopbackServer server;
        server.route("/rss.xml", LoopbackServer::large(c.size, c.with_length));
        FetchRecorder recorder;
        auto task = network->fetch(HttpRequest::from(server.url("/rss.xml")), recorder.callback());
        ASSERT_TRUE(recorder.wait_end());
        EXPECT_LE(recorder.body().size(), MAX_FEED_BYTES);
        if (c.fails) {
            EXPECT_NE(recorder.failure().find("larger than the limit"), std::string::npos)
                << recorder.failure();
        } else {
            EXPECT_EQ(recorder.shape_merged(), "hcf");
            EXPECT_EQ(recorder.body().size(), c.size);
        }
    }
}

// The whole-request limit, shortened so that the held answer fails at once.
TEST_F(TidingsNetwork, AFeedThatDoesNotFinishInTimeFails) {
    prepare_platform();
    kiv_host::net::CurlOptions limits = app::network_options();
    limits.total_timeout = 200ms;
    app::set_network_options(limits);
    auto made = std::make_shared<const kiv_core::element::component::Root>(root());
    auto network = app::native_config(made, app::AppOptions{}).network;

    LoopbackServer server;
    server.route("/rss.xml", LoopbackServer::trickle({"<rss>"}, "held"));
    FetchRecorder recorder;
    auto task = network->fetch(HttpRequest::from(server.url("/rss.xml")), recorder.callback());
    ASSERT_TRUE(recorder.wait_end());
    EXPECT_NE(recorder.failure().find("timed out"), std::string::npos) << recorder.failure();
    EXPECT_EQ(recorder.body(), "");
}

}  // namespace
}  // namespace tidings
