#include "kiv-platform-macos/image/download.h"

#include "kiv-host/canvas/canvas.h"
#include "kiv-host/net/curl_network.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-platform-macos/net/url_session_network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace image = kiv_platform_macos::image;
namespace loader = kiv_platform_macos::image::loader;
using kiv_host::testing::LoopbackRequest;
using kiv_host::testing::LoopbackServer;
using kiv_host::testing::Reply;

namespace {

std::shared_ptr<image::UrlSession> session(image::DownloadOptions options = {}, std::string pem = {}) {
    kiv_host::net::CurlOptions curl;
    if (!pem.empty()) curl.trusted_certificates_pem = pem;
    auto network = std::make_shared<kiv_platform_macos::net::UrlSessionNetwork>(
        std::make_shared<kiv_host::net::CurlNetwork>(curl), std::make_shared<kiv_host::net::CurlNetwork>(curl));
    return std::make_shared<image::UrlSession>(network, std::move(options));
}

loader::GetRequest get(std::string url) {
    loader::GetRequest r;
    r.url = std::move(url);
    return r;
}

std::string png_bytes() {
    kiv_host::canvas::Image img(3, 2);
    kiv_host::canvas::Canvas2D c(img);
    c.set_fill_color({0, 0.5, 1, 1});
    c.fill_rect({0, 0, 3, 2});
    img.flush();
    auto png = *img.encode_png();
    return {png.begin(), png.end()};
}

std::string error_of(const tl::expected<loader::Fetched, std::string>& result) {
    return result ? "status " + std::to_string(result->status) : result.error();
}

}  // namespace

TEST(ImageDownload, APictureArrivesWithItsStatusCacheHeadersAndProgress) {
    LoopbackServer server;
    const std::string png = png_bytes();
    server.route("/p.png", LoopbackServer::respond(200,
                                                   {{"Content-Type", "image/png"},
                                                    {"Cache-Control", "max-age=60"},
                                                    {"cache-control", " public "},
                                                    {"ETag", "\"v1\""}},
                                                   png));
    auto request = get(server.url("/p.png"));
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    request.progress = [&](uint64_t got, uint64_t expected) { progress.emplace_back(got, expected); };
    auto result = session()->get(request);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(std::string(result->body.begin(), result->body.end()), png);
    EXPECT_EQ(result->headers.cache_control, "max-age=60, public");
    EXPECT_EQ(result->headers.etag, "\"v1\"");
    EXPECT_FALSE(result->headers.expires);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::pair(uint64_t(png.size()), uint64_t(png.size())));
}

TEST(ImageDownload, AResponseWithoutLengthReportsProgressAgainstZero) {
    LoopbackServer server;
    server.route("/open", LoopbackServer::large(1000, false));
    auto request = get(server.url("/open"));
    std::vector<uint64_t> expected;
    request.progress = [&](uint64_t, uint64_t e) { expected.push_back(e); };
    auto result = session()->get(request);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->body.size(), 1000u);
    ASSERT_FALSE(expected.empty());
    for (uint64_t e : expected) EXPECT_EQ(e, 0u);
}

TEST(ImageDownload, ErrorStatusesAreResultsForTheLoaderToJudge) {
    LoopbackServer server;  // unscripted paths answer 404
    auto result = session()->get(get(server.url("/missing.png")));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 404);

    loader::Context context;
    auto location = context.resolve(server.url("/missing.png"));
    ASSERT_TRUE(location);
    loader::set_transport(session());
    auto read = kiv_core::image::loader::read_now(*location, context);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), server.url("/missing.png") + ": HTTP 404");
}

TEST(ImageDownload, BodiesOverSixtyFourMebibytesAreRefused) {
    LoopbackServer server;
    // The declared length alone refuses the download, before any body comes.
    server.route("/declared", [](const LoopbackRequest&, Reply& reply) {
        reply.head(200, {{"Content-Length", "70000000"}});
        reply.wait("never");
    });
    server.route("/streamed", LoopbackServer::large(image::MAX_DOWNLOAD + 1, false));
    for (const char* path : {"/declared", "/streamed"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(error_of(session()->get(get(server.url(path)))), "larger than 67108864 bytes");
    }
}

TEST(ImageDownload, TwentyRedirectsAreFollowedAndTheTwentyFirstIsRefused) {
    LoopbackServer server;
    for (int i = 0; i < 21; ++i) server.route("/r" + std::to_string(i), LoopbackServer::redirect(302, "/r" + std::to_string(i + 1)));
    server.route("/r21", LoopbackServer::respond(200, {}, "end"));
    server.route("/loop", LoopbackServer::redirect(301, "/loop"));

    auto twenty = session()->get(get(server.url("/r1")));
    ASSERT_TRUE(twenty) << twenty.error();
    EXPECT_EQ(std::string(twenty->body.begin(), twenty->body.end()), "end");
    EXPECT_EQ(error_of(session()->get(get(server.url("/r0")))), "too many redirects");
    EXPECT_EQ(error_of(session()->get(get(server.url("/loop")))), "too many redirects");
}

TEST(ImageDownload, ARedirectFromHttpsToHttpIsRefused) {
    LoopbackServer plain;
    plain.route("/x.png", LoopbackServer::respond(200, {}, "x"));
    LoopbackServer secure(LoopbackServer::Scheme::Https);
    secure.route("/down", LoopbackServer::redirect(302, plain.url("/x.png")));
    auto result = session({}, secure.certificate_pem())->get(get(secure.url("/down")));
    EXPECT_EQ(error_of(result), "redirect from https to `" + plain.url("/x.png") + "` refused");
    EXPECT_TRUE(plain.requests().empty());
}

TEST(ImageDownload, ABodyCutShortIsAnError) {
    LoopbackServer server;
    server.route("/cut", [](const LoopbackRequest&, Reply& reply) {
        reply.head(200, {{"Content-Length", "100"}});
        reply.write("only ten b");
    });
    auto result = session()->get(get(server.url("/cut")));
    ASSERT_FALSE(result) << "a body of " << result->body.size() << " bytes";
    EXPECT_FALSE(result.error().empty());
}

TEST(ImageDownload, ASlowServerTimesOutOnTheSessionClock) {
    LoopbackServer server;
    image::DownloadOptions options;
    options.clock = kiv_core::time::Clock::manual();
    // The server lets a minute pass on the session's clock once the request reached it, and never answers.
    server.route("/slow", [clock = options.clock](const LoopbackRequest&, Reply& reply) {
        clock.advance_by(kiv_core::time::Duration::from_secs(60));
        reply.wait("never");
    });
    EXPECT_EQ(error_of(session(options)->get(get(server.url("/slow")))), "timed out");
}

TEST(ImageDownload, TheLoadersCancelFlagEndsTheDownload) {
    LoopbackServer server;
    auto request = get(server.url("/held"));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    request.cancelled = cancel.get();
    server.route("/held", [cancel](const LoopbackRequest&, Reply& reply) {
        cancel->store(true);
        reply.wait("never");
    });
    EXPECT_EQ(error_of(session()->get(request)), "cancelled");
}

TEST(ImageDownload, CacheHeadersFoldByName) {
    auto h = loader::CacheHeaders::from_pairs(
        {{" Cache-Control ", " no-cache "}, {"X-Other", "1"}, {"PRAGMA", "no-cache"}, {"cache-control", "private"}});
    EXPECT_EQ(h.cache_control, "no-cache, private");
    EXPECT_EQ(h.pragma, "no-cache");
    EXPECT_FALSE(h.vary);
}
