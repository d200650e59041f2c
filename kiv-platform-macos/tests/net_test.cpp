#include "kiv-platform-macos/net/url_session_network.h"

#include "kiv-host/net/curl_network.h"
#include "kiv-host/testing/fetch_recorder.h"
#include "kiv-host/testing/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace kiv_platform_macos::net {
namespace {

using kiv_core::platform::FetchEvent;
using kiv_core::platform::HttpRequest;
using kiv_core::platform::StreamedBody;
using kiv_host::testing::LoopbackServer;
using namespace std::chrono_literals;

using Recorder = kiv_host::testing::FetchRecorder;

std::shared_ptr<UrlSessionNetwork> curl_network() {
    return std::make_shared<UrlSessionNetwork>(std::make_shared<kiv_host::net::CurlNetwork>(),
                                               std::make_shared<kiv_host::net::CurlNetwork>());
}

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(UrlSessionNetworkTest, AnInvalidUrlFailsAtOnceWithATaskThatDoesNothing) {
    auto network = curl_network();
    Recorder recorder;
    auto task = network->fetch(HttpRequest::from("not a url"), recorder.callback());
    ASSERT_EQ(recorder.shape_merged(), "x");
    EXPECT_EQ(std::get<FetchEvent::Failed>(recorder.events()[0].kind).message, "invalid URL `not a url`");
    task->send(bytes("x"));
    task->finish();
    task->pause(true);
    task->cancel();
    EXPECT_EQ(recorder.shape_merged(), "x");
    EXPECT_EQ(network->running(), 0u);
}

TEST(UrlSessionNetworkTest, RedirectsAreReportedOrFollowedAsTheRequestAsks) {
    LoopbackServer server;
    server.route("/old", LoopbackServer::redirect(301, "/new"));
    server.route("/new", LoopbackServer::respond(200, {}, "fresh"));
    auto network = curl_network();

    struct Case {
        bool follow;
        uint16_t status;
        bool redirected;
        std::string body;
    };
    for (const Case& c : {Case{false, 301, false, ""}, Case{true, 200, true, "fresh"}}) {
        SCOPED_TRACE(c.follow ? "following" : "manual");
        Recorder recorder;
        auto request = HttpRequest::from(server.url("/old"));
        request.follow_redirects = c.follow;
        auto task = network->fetch(request, recorder.callback());
        ASSERT_TRUE(recorder.wait_end());
        EXPECT_EQ(recorder.head().status, c.status);
        EXPECT_EQ(recorder.head().redirected, c.redirected);
        EXPECT_EQ(recorder.events().back(), FetchEvent{FetchEvent::Finished{}});
        if (!c.body.empty()) {
            EXPECT_EQ(recorder.body(), c.body);
        }
    }
    EXPECT_EQ(network->running(), 0u);
}

TEST(UrlSessionNetworkTest, ACancelledRequestReportsNothingMore) {
    LoopbackServer server;
    server.route("/slow", [](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.head(200);
        reply.write("first");
        reply.wait("go");
        // Keeps writing until the closed connection refuses the bytes.
        std::string piece(16384, 'x');
        for (int i = 0; i < 10000 && reply.write(piece); ++i) {
        }
    });
    auto network = curl_network();
    Recorder recorder;
    auto task = network->fetch(HttpRequest::from(server.url("/slow")), recorder.callback());
    ASSERT_TRUE(recorder.wait([](const auto& events) { return events.size() >= 2; }));
    task->cancel();
    server.open("go");
    EXPECT_TRUE(server.wait_for_client_gone());
    EXPECT_EQ(recorder.shape_merged(), "hc");
    EXPECT_EQ(recorder.body(), "first");
    EXPECT_EQ(network->running(), 0u);
}

TEST(UrlSessionNetworkTest, AStreamedBodyAsksForEachPieceOnceTheLastHasGoneIn) {
    LoopbackServer server;
    server.route("/echo", LoopbackServer::echo());
    auto network = curl_network();
    Recorder recorder;
    auto request = HttpRequest::make("POST", server.url("/echo"));
    request.body = StreamedBody{};
    auto task = network->fetch(request, recorder.callback());

    auto wanted = [&](size_t n) {
        return recorder.wait([n](const auto& events) {
            size_t count = 0;
            for (const auto& e : events) count += std::holds_alternative<FetchEvent::BodyWanted>(e.kind);
            return count >= n;
        });
    };
    size_t asked = 0;
    for (const char* piece : {"al", "ph", "a"}) {
        ASSERT_TRUE(wanted(++asked));
        task->send(bytes(piece));
    }
    ASSERT_TRUE(wanted(4));
    task->finish();
    ASSERT_TRUE(recorder.wait_end());
    EXPECT_EQ(recorder.shape_merged(), "wwwwhcf");
    EXPECT_EQ(recorder.body(), "POST alpha");
}

// A session on the test's hand: it keeps the callbacks and counts what its tasks are asked.
class HandSession final : public kiv_engine::Network {
public:
    struct Log {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> calls;
        // The calls once there are `n` of them (10 s at most).
        std::vector<std::string> wait(size_t n) {
            std::unique_lock guard(lock);
            changed.wait_for(guard, 10s, [&] { return calls.size() >= n; });
            return calls;
        }
    };
    std::unique_ptr<kiv_engine::FetchTask> fetch(HttpRequest request, kiv_engine::FetchCallback on_event) override {
        requests.push_back(std::move(request));
        callbacks.push_back(std::move(on_event));
        return std::make_unique<HandTask>(log);
    }
    std::vector<HttpRequest> requests;
    std::vector<kiv_engine::FetchCallback> callbacks;
    std::shared_ptr<Log> log = std::make_shared<Log>();

private:
    class HandTask final : public kiv_engine::FetchTask {
    public:
        explicit HandTask(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
        void send(std::vector<uint8_t> b) override { note("send " + std::string(b.begin(), b.end())); }
        void finish() override { note("finish"); }
        void pause(bool p) override { note(p ? "pause" : "resume"); }
        void cancel() override { note("cancel"); }

    private:
        void note(std::string call) {
            {
                std::lock_guard guard(m_log->lock);
                m_log->calls.push_back(std::move(call));
            }
            m_log->changed.notify_all();
        }
        std::shared_ptr<Log> m_log;
    };
};

TEST(UrlSessionNetworkTest, EachSessionsReportsReachTheirOwnRequest) {
    auto following = std::make_shared<HandSession>();
    auto manual = std::make_shared<HandSession>();
    UrlSessionNetwork network(following, manual);
    Recorder a, b;
    auto follow_request = HttpRequest::from("http://a.test/");
    auto manual_request = HttpRequest::from("http://b.test/");
    manual_request.follow_redirects = false;
    auto ta = network.fetch(follow_request, a.callback());
    auto tb = network.fetch(manual_request, b.callback());
    ASSERT_EQ(following->callbacks.size(), 1u);
    ASSERT_EQ(manual->callbacks.size(), 1u);

    // Both sessions number their first task 1; the reports still go apart.
    manual->callbacks[0](FetchEvent{FetchEvent::Chunk{bytes("b")}});
    following->callbacks[0](FetchEvent{FetchEvent::Chunk{bytes("a")}});
    manual->callbacks[0](FetchEvent{FetchEvent::Finished{}});
    EXPECT_EQ(a.shape_merged(), "c");
    EXPECT_EQ(a.body(), "a");
    EXPECT_EQ(b.shape_merged(), "cf");
    EXPECT_EQ(b.body(), "b");
    // After the end nothing more is delivered.
    manual->callbacks[0](FetchEvent{FetchEvent::Chunk{bytes("late")}});
    EXPECT_EQ(b.shape_merged(), "cf");
    EXPECT_EQ(network.running(), 1u);
}

TEST(UrlSessionNetworkTest, CancelMarksTheRequestSoLateReportsAreDropped) {
    auto session = std::make_shared<HandSession>();
    UrlSessionNetwork network(session, session);
    Recorder recorder;
    auto task = network.fetch(HttpRequest::from("http://a.test/"), recorder.callback());
    session->callbacks[0](FetchEvent{FetchEvent::Head{}});
    task->pause(true);
    task->cancel();
    session->callbacks[0](FetchEvent{FetchEvent::Chunk{bytes("x")}});
    session->callbacks[0](FetchEvent{FetchEvent::Failed{"cancelled"}});
    EXPECT_EQ(recorder.shape_merged(), "h");
    EXPECT_EQ(session->log->calls, (std::vector<std::string>{"pause", "cancel"}));
    EXPECT_EQ(network.running(), 0u);
}

TEST(UrlSessionNetworkTest, TheEngineCallbackRunsWithoutTheTableLocked) {
    auto session = std::make_shared<HandSession>();
    UrlSessionNetwork network(session, session);
    std::unique_ptr<kiv_engine::FetchTask> task;
    size_t seen_running = 99;
    bool cancelled_inside = false;
    task = network.fetch(HttpRequest::from("http://a.test/"), [&](FetchEvent event) {
        // Both calls take the table's lock: under a held lock they would never return.
        seen_running = network.running();
        if (std::holds_alternative<FetchEvent::Chunk>(event.kind)) {
            task->cancel();
            cancelled_inside = true;
        }
    });
    auto report = session->callbacks[0];
    auto delivered = std::async(std::launch::async, [&] {
        report(FetchEvent{FetchEvent::Head{}});
        report(FetchEvent{FetchEvent::Chunk{bytes("x")}});
        report(FetchEvent{FetchEvent::Finished{}});
    });
    ASSERT_EQ(delivered.wait_for(10s), std::future_status::ready) << "a report held the table locked";
    // The chunk's report was the last one delivered, while the request was still running.
    EXPECT_EQ(seen_running, 1u);
    EXPECT_TRUE(cancelled_inside);
    EXPECT_EQ(network.running(), 0u);
}

TEST(UrlSessionNetworkTest, NoThreadForTheBodyFailsTheRequestInsteadOfStopping) {
    auto session = std::make_shared<HandSession>();
    UrlSessionNetwork network(session, session, [](const std::string&, std::function<void()>) { return false; });
    Recorder recorder;
    auto request = HttpRequest::make("PUT", "http://a.test/");
    request.body = StreamedBody{};
    auto task = network.fetch(request, recorder.callback());
    ASSERT_EQ(recorder.shape_merged(), "x");
    EXPECT_EQ(std::get<FetchEvent::Failed>(recorder.events()[0].kind).message, "no stream for the request body");
    // The session's request is stopped and later reports go nowhere.
    EXPECT_EQ(session->log->calls, (std::vector<std::string>{"cancel"}));
    session->callbacks[0](FetchEvent{FetchEvent::Finished{}});
    EXPECT_EQ(recorder.shape_merged(), "x");
    task->send(bytes("ignored"));
    EXPECT_EQ(network.running(), 0u);
}

TEST(UrlSessionNetworkTest, DroppingAStreamingTaskEndsTheBodyButNotTheRequest) {
    auto session = std::make_shared<HandSession>();
    UrlSessionNetwork network(session, session);
    Recorder recorder;
    auto request = HttpRequest::make("PUT", "http://a.test/");
    request.body = StreamedBody{};
    auto task = network.fetch(request, recorder.callback());
    session->callbacks[0](FetchEvent{FetchEvent::BodyWanted{}});
    ASSERT_TRUE(recorder.wait([](const auto& e) { return e.size() == 1; }));
    task->send(bytes("one"));
    EXPECT_EQ(session->log->wait(1), (std::vector<std::string>{"send one"}));
    task.reset();
    // The session took the piece; the body thread asks for the next, finds the sender gone and ends
    // the body where it stands.
    session->callbacks[0](FetchEvent{FetchEvent::BodyWanted{}});
    EXPECT_EQ(session->log->wait(2), (std::vector<std::string>{"send one", "finish"}));
    session->callbacks[0](FetchEvent{FetchEvent::Finished{}});
    EXPECT_EQ(recorder.shape_merged(), "wwf");
}

}  // namespace
}  // namespace kiv_platform_macos::net
