#include "kiv-host/net/curl_network.h"

#include "kiv-host/testing/counted_body.h"
#include "kiv-host/testing/fetch_recorder.h"
#include "kiv-host/testing/loopback_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace kiv_host::net {
namespace {

using kiv_core::platform::FetchEvent;
using kiv_core::platform::HttpRequest;
using kiv_core::platform::StreamedBody;
using testing::CountedBody;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using ::testing::Pair;
using namespace std::chrono_literals;

using Recorder = testing::FetchRecorder;

TEST(CurlNetwork, ReportsHeadThenBodyThenFinished) {
    LoopbackServer server;
    server.route("/feed",
                 LoopbackServer::respond(
                     200, {{"X-Kind", "feed"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}, "hello"));
    Recorder recorder;
    CurlNetwork network;
    auto request = HttpRequest::from(server.url("/feed?page=2"));
    request.headers = {{"Accept", "text/plain"}, {"X-Empty", ""}};
    auto task = network.fetch(request, recorder.callback());
    ASSERT_TRUE(recorder.wait_end());

    EXPECT_EQ(recorder.shape_merged(), "hcf");
    EXPECT_EQ(recorder.body(), "hello");
    auto head = recorder.head();
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.status_text, "OK");
    EXPECT_EQ(head.url, server.url("/feed?page=2"));
    EXPECT_FALSE(head.redirected);
    // Repeated names stay apart, in the order received.
    EXPECT_THAT(head.headers, ::testing::IsSupersetOf({Pair("X-Kind", "feed"), Pair("Set-Cookie", "a=1"),
                                                       Pair("Set-Cookie", "b=2")}));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/feed?page=2");
    EXPECT_EQ(seen[0].header("Accept"), "text/plain");
    EXPECT_EQ(seen[0].header("X-Empty"), "");
}

TEST(CurlNetwork, FollowsRedirectsOnlyWhenAsked) {
    struct Case {
        bool follow;
        uint16_t status;
        std::string shape;
        std::string body;
        size_t requests;
    };
    const Case cases[] = {
        {true, 301, "hcf", "landed", 2},
        {true, 307, "hcf", "landed", 2},
        {false, 301, "hcf", "moved", 1},
        {false, 308, "hcf", "moved", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "follow " << c.follow << ", status " << c.status);
        LoopbackServer server;
        server.route("/old", LoopbackServer::redirect(c.status, "/new"));
        server.route("/new", LoopbackServer::respond(200, {}, "landed"));
        Recorder recorder;
        CurlNetwork network;
        auto request = HttpRequest::from(server.url("/old"));
        request.follow_redirects = c.follow;
        auto task = network.fetch(request, recorder.callback());
        ASSERT_TRUE(recorder.wait_end());

        EXPECT_EQ(recorder.shape_merged(), c.shape);
        EXPECT_EQ(recorder.body(), c.body);
        auto head = recorder.head();
        EXPECT_EQ(head.status, c.follow ? 200 : c.status);
        EXPECT_EQ(head.redirected, c.follow);
        EXPECT_EQ(head.url, server.url(c.follow ? "/new" : "/old"));
        if (!c.follow) {
            EXPECT_THAT(head.headers, ::testing::Contains(Pair("Location", "/new")));
        }
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

TEST(CurlNetwork, EndlessRedirectsFail) {
    LoopbackServer server;
    server.route("/loop", LoopbackServer::redirect(302, "/loop"));
    Recorder recorder;
    CurlNetwork network;
    auto task = network.fetch(HttpRequest::from(server.url("/loop")), recorder.callback());
    ASSERT_TRUE(recorder.wait_end());
    EXPECT_EQ(recorder.shape(), "x");
    EXPECT_THAT(recorder.failure(), HasSubstr("redirect"));
}

TEST(CurlNetwork, TotalTimeoutFailsAHeldResponse) {
    LoopbackServer server;
    // Answers the head, then holds the body until the server stops.
    server.route("/held", LoopbackServer::trickle({"never"}, "held"));
    Recorder recorder;
    CurlNetwork network(CurlOptions{.total_timeout = 300ms});
    auto task = network.fetch(HttpRequest::from(server.url("/held")), recorder.callback());
    ASSERT_TRUE(recorder.wait_end());
    // The head is normally in by then; on a machine too busy to deliver it in time, the failure
    // comes alone. Either way the body never arrives and the request fails.
    EXPECT_THAT(recorder.shape(), ::testing::AnyOf("hx", "x"));
    EXPECT_THAT(recorder.failure(), HasSubstr("timed out"));
}

TEST(CurlNetwork, ConnectTimeoutFailsAHandshakeThatNeverAnswers) {
    testing::SilentListener silent;
    Recorder recorder;
    CurlNetwork network(CurlOptions{.connect_timeout = 200ms});
    auto task = network.fetch(HttpRequest::from("https://127.0.0.1:" + std::to_string(silent.port()) + "/"),
                              recorder.callback());
    ASSERT_TRUE(recorder.wait_end());
    EXPECT_EQ(recorder.shape(), "x");
    EXPECT_THAT(recorder.failure(), ::testing::AnyOf(HasSubstr("timed out"), HasSubstr("timeout")));
}

TEST(CurlNetwork, BodyCapFailsALongerResponse) {
    struct Case {
        size_t size;
        bool with_length;
        bool fails;
    };
    const Case cases[] = {
        {100000, true, true}, {100000, false, true}, {65536, true, false}, {65535, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, length given " << c.with_length);
        LoopbackServer server;
        server.route("/big", LoopbackServer::large(c.size, c.with_length));
        Recorder recorder;
        CurlNetwork network(CurlOptions{.max_body_bytes = 65536});
        auto task = network.fetch(HttpRequest::from(server.url("/big")), recorder.callback());
        ASSERT_TRUE(recorder.wait_end());
        EXPECT_LE(recorder.body().size(), 65536u);
        if (c.fails) {
            EXPECT_EQ(recorder.failure(), "the response body is larger than the limit of 65536 bytes");
        } else {
            EXPECT_EQ(recorder.shape_merged(), "hcf");
            EXPECT_EQ(recorder.body().size(), c.size);
        }
    }
}

TEST(CurlNetwork, WithoutCapALargeBodyArrivesWholeAndInOrder) {
    LoopbackServer server;
    server.route("/big", LoopbackServer::large(3'000'000, false));
    Recorder recorder;
    CurlNetwork network;
    auto task = network.fetch(HttpRequest::from(server.url("/big")), recorder.callback());
    ASSERT_TRUE(recorder.wait_end());
    EXPECT_EQ(recorder.shape_merged(), "hcf");
    std::string body = recorder.body();
    ASSERT_EQ(body.size(), 3'000'000u);
    for (size_t i = 0; i < body.size(); i += 4099) ASSERT_EQ(body[i], char('a' + i % 26)) << "at " << i;
}

TEST(CurlNetwork, CancelStopsEventsAndTheTransfer) {
    LoopbackServer server;
    server.route("/slow", [](const testing::LoopbackRequest&, testing::Reply& reply) {
        reply.head(200);
        reply.write("first");
        reply.wait("go");
        // Keeps writing until the client's closed connection refuses the bytes.
        std::string piece(16384, 'x');
        for (int i = 0; i < 10000 && reply.write(piece); ++i) {
        }
    });
    Recorder recorder;
    CurlNetwork network;
    auto task = network.fetch(HttpRequest::from(server.url("/slow")), recorder.callback());
    ASSERT_TRUE(recorder.wait_count<FetchEvent::Chunk>(1));
    task->cancel();
    server.open("go");
    EXPECT_TRUE(server.wait_for_client_gone());
    EXPECT_EQ(recorder.shape(), "hc");
    EXPECT_EQ(recorder.body(), "first");
}

TEST(CurlNetwork, StreamedBodyIsPulledPieceByPiece) {
    LoopbackServer server;
    server.route("/echo", LoopbackServer::echo());
    Recorder recorder;
    CurlNetwork network;
    auto request = HttpRequest::make("POST", server.url("/echo"));
    request.body = StreamedBody{};
    auto task = network.fetch(request, recorder.callback());
    // Each piece goes only when the network asks for one, as a paced sender does.
    const char* pieces[] = {"one", "two", "three"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(recorder.wait_count<FetchEvent::BodyWanted>(i + 1));
        std::string piece = pieces[i];
        task->send(std::vector<uint8_t>(piece.begin(), piece.end()));
    }
    ASSERT_TRUE(recorder.wait_count<FetchEvent::BodyWanted>(4));
    task->finish();
    ASSERT_TRUE(recorder.wait_end());

    EXPECT_EQ(recorder.shape_merged(), "wwwwhcf");
    EXPECT_EQ(recorder.body(), "POST onetwothree");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].chunked);
}

TEST(CurlNetwork, DroppingAStreamingTaskEndsTheBodyButNotTheRequest) {
    LoopbackServer server;
    server.route("/echo", LoopbackServer::echo());
    Recorder recorder;
    CurlNetwork network;
    auto request = HttpRequest::make("PUT", server.url("/echo"));
    request.body = StreamedBody{};
    auto task = network.fetch(request, recorder.callback());
    ASSERT_TRUE(recorder.wait_count<FetchEvent::BodyWanted>(1));
    task->send({'a', 'b'});
    task.reset();
    ASSERT_TRUE(recorder.wait_end());
    EXPECT_EQ(recorder.body(), "PUT ab");
}

TEST(CurlNetwork, WholeBodiesGoWithTheirMethod) {
    for (std::string method : {"POST", "PUT", "PATCH", "DELETE"}) {
        SCOPED_TRACE(method);
        LoopbackServer server;
        server.route("/echo", LoopbackServer::echo());
        Recorder recorder;
        CurlNetwork network;
        auto request = HttpRequest::make(method, server.url("/echo"));
        request.body = std::vector<uint8_t>{'d', 'a', 't', 'a'};
        auto task = network.fetch(request, recorder.callback());
        ASSERT_TRUE(recorder.wait_end());
        EXPECT_EQ(recorder.body(), method + " data");
        // A body that the sender gives whole is sent with its length, not streamed.
        EXPECT_FALSE(server.requests().at(0).chunked);
    }
}

TEST(CurlNetwork, PausedResponseResumesWithNothingLost) {
    LoopbackServer server;
    server.route("/slow", LoopbackServer::trickle({"a", "b", "c"}, "piece"));
    Recorder recorder;
    CurlNetwork network;
    auto task = network.fetch(HttpRequest::from(server.url("/slow")), recorder.callback());
    server.open("piece0");
    ASSERT_TRUE(recorder.wait_count<FetchEvent::Chunk>(1));
    task->pause(true);
    server.open("piece1");
    server.open("piece2");
    task->pause(false);
    ASSERT_TRUE(recorder.wait_end());
    EXPECT_EQ(recorder.body(), "abc");
    EXPECT_EQ(recorder.shape_merged(), "hcf");
}

// A paced body is handed over one write at a time: the next comes only once the engine has taken
// what it was handed, and all of it comes, in order.
TEST(CurlNetwork, APacedBodyComesAsItIsTaken) {
    constexpr size_t SIZE = 1'000'000;
    LoopbackServer server;
    server.route("/big", LoopbackServer::large(SIZE, false));
    Recorder recorder;
    CurlNetwork network;
    auto task = network.fetch_paced(HttpRequest::from(server.url("/big")), recorder.callback());
    size_t taken = 0;
    for (size_t chunks = 1; taken < SIZE; ++chunks) {
        ASSERT_TRUE(recorder.wait_count<FetchEvent::Chunk>(chunks)) << "after " << taken << " bytes";
        const size_t handed = recorder.body().size();
        // One write of libcurl's at most waits untaken; more would have run ahead of the engine.
        ASSERT_LE(handed - taken, 16384u);
        task->taken(handed - taken);
        taken = handed;
    }
    ASSERT_TRUE(recorder.wait_end());
    EXPECT_EQ(recorder.shape_merged(), "hcf");
    const std::string body = recorder.body();
    ASSERT_EQ(body.size(), SIZE);
    for (size_t i = 0; i < body.size(); i += 4099) ASSERT_EQ(body[i], char('a' + i % 26)) << "at " << i;
}

// A paced body nobody takes: after the one write handed over the transfer reads no more, so the
// server stops once the kernel's buffers are full, and the client holds next to nothing of what left
// the socket. Taken, the body goes on.
TEST(CurlNetwork, APacedBodyLeftUntakenHoldsTheServerBack) {
    CountedBody body;
    LoopbackServer server;
    server.route("/unread", body.handler());
    Recorder recorder;
    CurlNetwork network;
    auto task = network.fetch_paced(HttpRequest::from(server.url("/unread")), recorder.callback());
    ASSERT_TRUE(recorder.wait_count<FetchEvent::Chunk>(1));
    const CountedBody::Stall stall = body.wait_for_stall(server, 500ms, 30s);
    const size_t handed = recorder.body().size();
    std::printf(
        "server wrote %llu bytes; kernel queues %llu unsent, %llu unread; handed over %zu; held at most "
        "%llu\n",
        (unsigned long long)stall.written, (unsigned long long)stall.queued.unsent,
        (unsigned long long)stall.queued.unread, handed, (unsigned long long)stall.held());
    EXPECT_FALSE(stall.ended);
    EXPECT_EQ(recorder.shape(), "hc");
    EXPECT_LE(handed, 16384u);
    // The write handed over, and the piece the server was writing when it stopped.
    EXPECT_LE(stall.held(), 16384u + CountedBody::PIECE);

    task->taken(handed);
    ASSERT_TRUE(recorder.wait_count<FetchEvent::Chunk>(2));
    task->cancel();
}

TEST(CurlNetwork, HttpsWithTheTrustedTestCertificate) {
    LoopbackServer server(LoopbackServer::Scheme::Https);
    server.route("/secure", LoopbackServer::respond(200, {}, "sealed"));
    {
        Recorder recorder;
        CurlNetwork network(CurlOptions{.trusted_certificates_pem = server.certificate_pem()});
        auto task = network.fetch(HttpRequest::from(server.url("/secure")), recorder.callback());
        ASSERT_TRUE(recorder.wait_end());
        EXPECT_EQ(recorder.shape_merged(), "hcf");
        EXPECT_EQ(recorder.body(), "sealed");
    }
    {
        // The system's store does not know the test certificate: the handshake is refused.
        Recorder recorder;
        CurlNetwork network;
        auto task = network.fetch(HttpRequest::from(server.url("/secure")), recorder.callback());
        ASSERT_TRUE(recorder.wait_end());
        EXPECT_EQ(recorder.shape(), "x");
        EXPECT_THAT(recorder.failure(), HasSubstr("certificate"));
    }
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(CurlNetwork, RequestsThatCannotStartFailAtOnce) {
    struct Case {
        HttpRequest request;
        std::string message;
    };
    LoopbackServer server;
    auto with_header = [&](std::string name, std::string value) {
        auto r = HttpRequest::from(server.url("/"));
        r.headers = {{std::move(name), std::move(value)}};
        return r;
    };
    const Case cases[] = {
        {HttpRequest::from("not a url"), "invalid URL `not a url`"},
        {HttpRequest::make("GET /x HTTP/1.1\r\nHost: a\r\n\r\nGET", server.url("/")),
         "invalid HTTP method `GET /X HTTP/1.1\r\nHOST: A\r\n\r\nGET`"},
        // A value or name that would end its line must not smuggle in headers of its own.
        {with_header("X-A", "1\r\nX-Injected: 2"), "invalid HTTP header `X-A`"},
        {with_header("X-A\r\nX-B", "1"), "invalid HTTP header `X-A\r\nX-B`"},
        {with_header("", "1"), "invalid HTTP header ``"},
    };
    CurlNetwork network;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<FetchEvent> events;
        auto task = network.fetch(c.request, [&](FetchEvent e) { events.push_back(std::move(e)); });
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], FetchEvent{FetchEvent::Failed{c.message}});
        task->send({'x'});
        task->finish();
        task->pause(true);
        task->cancel();
        EXPECT_EQ(events.size(), 1u);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(CurlNetwork, OnlyWebSchemesAreFetched) {
    Recorder recorder;
    CurlNetwork network;
    auto task = network.fetch(HttpRequest::from("file:///etc/hostname"), recorder.callback());
    ASSERT_TRUE(recorder.wait_end());
    EXPECT_EQ(recorder.shape(), "x");
}

TEST(CurlNetwork, RedirectToAFileIsRefused) {
    LoopbackServer server;
    server.route("/sneaky", LoopbackServer::redirect(302, "file:///etc/hostname"));
    Recorder recorder;
    CurlNetwork network;
    auto task = network.fetch(HttpRequest::from(server.url("/sneaky")), recorder.callback());
    ASSERT_TRUE(recorder.wait_end());
    EXPECT_EQ(recorder.shape(), "x");
    EXPECT_EQ(recorder.body(), "");
}

}  // namespace
}  // namespace kiv_host::net
