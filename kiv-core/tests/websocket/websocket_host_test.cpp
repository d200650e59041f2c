// The "websocket" module over a transport the engine installed: the URL checks of that branch,
// events applied to the connection's state, flow control towards the transport, and the waits of
// connect, write and close under their deadlines on the manual clock.

#include <gtest/gtest.h>

#include "kiv-core/runtime/websocket/websocket.h"
#include "kiv-core/tests/net/net_support.h"
#include "kiv-core/tests/websocket/connection_host.h"

namespace kiv_core::runtime::websocket {
namespace {

using element::Json;
using element::JsRaw;
using testing::ConnectionHost;
using testing::EngineLoop;
using testing::error_text;

// What the fake transport saw, in order.
struct Seen {
    std::vector<std::string> calls;
    std::function<void(WebSocketEvent)> events;
    WebSocketRequest request;
    uint64_t buffered = 0;
    bool task_alive = false;
};

class FakeTask final : public WebSocketTask {
public:
    explicit FakeTask(std::shared_ptr<Seen> seen) : m_seen(std::move(seen)) { m_seen->task_alive = true; }
    ~FakeTask() override {
        m_seen->task_alive = false;
        m_seen->calls.push_back("dropped");
    }
    std::optional<std::string> send(WebSocketData data) override {
        m_seen->calls.push_back("send " + data.payload);
        return std::nullopt;
    }
    std::optional<std::string> close(uint16_t code, std::string reason) override {
        m_seen->calls.push_back(fmt::format("close {} {}", code, reason));
        return std::nullopt;
    }
    uint64_t buffered_amount() override { return m_seen->buffered; }
    void set_paused(bool paused) override { m_seen->calls.push_back(paused ? "pause" : "resume"); }

private:
    std::shared_ptr<Seen> m_seen;
};

class FakeTransport final : public Transport {
public:
    FakeTransport(std::shared_ptr<Seen> seen, bool headers, std::optional<std::string> refuse = std::nullopt)
        : m_seen(std::move(seen)), m_headers(headers), m_refuse(std::move(refuse)) {}
    bool supports_headers() override { return m_headers; }
    tl::expected<std::unique_ptr<WebSocketTask>, std::string> connect(WebSocketRequest request,
                                                                     std::function<void(WebSocketEvent)> events) override {
        m_seen->request = std::move(request);
        m_seen->events = std::move(events);
        if (m_refuse) return tl::unexpected(*m_refuse);
        return std::make_unique<FakeTask>(m_seen);
    }

private:
    std::shared_ptr<Seen> m_seen;
    bool m_headers;
    std::optional<std::string> m_refuse;
};

const element::module::Call& host_member(std::string_view name) {
    for (const auto& m : WebSocketConnection::DEF.members)
        if (m.name == name) return m.call;
    throw std::runtime_error("no such member");
}

using CallFuture = element::task::BoxFuture<element::module::CallResult>;

struct HostScript {
    explicit HostScript(bool headers = true, std::optional<std::string> refuse = std::nullopt)
        : seen(std::make_shared<Seen>()), host(system_with(seen, headers, std::move(refuse))) {}

    static System system_with(const std::shared_ptr<Seen>& seen, bool headers, std::optional<std::string> refuse) {
        access::Capabilities granted;
        granted.network.hosts.push_back(access::HostPattern{"a.test"});
        return testing::system_granting(std::move(granted))
            .with_websocket(std::make_shared<FakeTransport>(seen, headers, std::move(refuse)));
    }
    std::string settled(element::module::CallResult result) {
        if (!result) return error_text(result.error().error());
        auto value = std::move(**result).to_js_value(host);
        if (host.instance(value->raw())) {
            connection = value->raw();
            return "[WebSocketConnection]";
        }
        return host.to_json(value->raw())->dump();
    }
    CallFuture begin_connect(std::vector<Json> args) {
        ConnectionHost call(host, std::move(args));
        return (*std::get<element::module::Start>(WebSocket::FUNCTIONS[0].call).call(call))();
    }
    CallFuture begin(std::string_view name, std::vector<Json> args = {}) {
        ConnectionHost call(host, std::move(args));
        call.receiver = connection;
        return (*std::get<element::module::Start>(host_member(name)).call(call))();
    }
    std::string finish(CallFuture& future) { return settled(loop.run(future)); }
    std::string call(std::string_view name, std::vector<Json> args = {}) {
        auto future = begin(name, std::move(args));
        return finish(future);
    }
    std::string get(std::string_view name) {
        ConnectionHost call(host, {});
        call.receiver = connection;
        auto result = std::get<element::module::Sync>(host_member(name)).call(call);
        return call.to_json(*result)->dump();
    }
    // Connects and lets the transport report the opening.
    std::string open() {
        auto opening = begin_connect({"ws://a.test/"});
        loop.poll_until(opening, [] { return true; });
        seen->events(WebSocketEvent::open());
        return finish(opening);
    }
    void message(std::string text) { seen->events(WebSocketEvent::message(Data::text(std::move(text)))); }
    std::optional<uint64_t> units() const { return host.system().quotas.in_use(CONNECTIONS); }

    EngineLoop loop;
    std::shared_ptr<Seen> seen;
    ConnectionHost host;
    JsRaw connection{};
};

TEST(WebSocketHostTransport, TheUrlIsCheckedThenHandedOnInItsParsedForm) {
    struct Row {
        std::vector<Json> args;
        std::string expected;
    };
    const std::string expects = "TypeError|connect(url) expects a ws:// or wss:// URL without credentials or fragment";
    const std::vector<Row> table = {
        {{"http://a.test/"}, expects},
        {{"ws://u:p@a.test/"}, expects},
        {{"ws://a.test/x#"}, expects},
        {{"ws://b.test/"},
         R"(Error|a WebSocket to `ws://b.test/` is not granted; add its host to capabilities.network.hosts or a GET rule in capabilities.network.http|{"code":"ERR_ACCESS_DENIED","permission":"network","resource":"ws://b.test/"})"},
    };
    for (const Row& row : table) {
        HostScript script;
        auto future = script.begin_connect(row.args);
        EXPECT_EQ(script.finish(future), row.expected);
        EXPECT_EQ(script.units(), std::nullopt);
    }
    // The scheme is lowered by the parser, and the grant asked with the parsed form.
    HostScript script;
    auto opening = script.begin_connect({"WSS://A.test:444/p?q"});
    script.loop.poll_until(opening, [] { return true; });
    EXPECT_EQ(script.seen->request.url, "wss://a.test:444/p?q");
    script.seen->events(WebSocketEvent::open("chat"));
    EXPECT_EQ(script.finish(opening), "[WebSocketConnection]");
    EXPECT_EQ(script.units(), 1u);
}

TEST(WebSocketHostTransport, HeadersNeedATransportThatSendsThem) {
    HostScript without(false);
    auto refused = without.begin_connect({"ws://a.test/", Json::parse(R"({"headers":{"X-A":"1"}})")});
    EXPECT_EQ(without.finish(refused), "TypeError|The browser WebSocket API does not support custom handshake headers");
    EXPECT_EQ(without.units(), std::nullopt);
    EXPECT_EQ(without.open(), "[WebSocketConnection]");
    HostScript with(true);
    auto opening = with.begin_connect({"ws://a.test/", Json::parse(R"({"headers":{"X-A":"1"}})")});
    with.loop.poll_until(opening, [] { return true; });
    ASSERT_EQ(with.seen->request.headers.size(), 1u);
    EXPECT_EQ(with.seen->request.headers[0], (std::pair<std::string, std::string>{"x-a", "1"}));
    HostScript refusing(true, "no route");
    auto failed = refusing.begin_connect({"ws://a.test/"});
    EXPECT_EQ(refusing.finish(failed), "Error|no route");
}

TEST(WebSocketHostTransport, OpeningEndsWithTheOpenAClosingOrTheDeadline) {
    HostScript closed;
    auto opening = closed.begin_connect({"ws://a.test/"});
    closed.loop.poll_until(opening, [] { return true; });
    closed.seen->events(WebSocketEvent::close(true, 1000, ""));
    EXPECT_EQ(closed.finish(opening), R"(Error|WebSocket closed during the handshake|{"code":"ERR_SOCKET_CLOSED"})");
    EXPECT_EQ(closed.units(), 0u);

    HostScript silent;
    auto waiting = silent.begin_connect({"ws://a.test/"});
    EXPECT_FALSE(silent.loop.poll_until(waiting, [] { return true; }));
    silent.loop.advance(time::Duration::from_secs(30));
    EXPECT_EQ(silent.finish(waiting), R"(Error|WebSocket handshake timed out|{"code":"ETIMEDOUT"})");
    EXPECT_FALSE(silent.seen->task_alive);
    EXPECT_EQ(silent.units(), 0u);
}

TEST(WebSocketHostTransport, ASlowReaderPausesTheTransportAndAnUnstoppableOneEndsTheConnection) {
    HostScript script;
    ASSERT_EQ(script.open(), "[WebSocketConnection]");
    for (int i = 0; i < 7; ++i) script.message(fmt::format("m{}", i));
    EXPECT_EQ(script.seen->calls, std::vector<std::string>{});
    script.message("m7");
    EXPECT_EQ(script.seen->calls, std::vector<std::string>{"pause"});
    EXPECT_EQ(script.call("read"), R"("m0")");
    EXPECT_EQ(script.seen->calls, (std::vector<std::string>{"pause", "resume"}));
    // Now a transport that does not stop: the 17th unread message ends the connection.
    script.message("m8");
    for (int i = 9; i <= 16; ++i) script.message(fmt::format("m{}", i));
    EXPECT_EQ(script.get("closeCode"), "null");
    script.message("m17");
    EXPECT_EQ(script.get("closeCode"), "1006");
    EXPECT_FALSE(script.seen->task_alive);
    EXPECT_EQ(script.units(), 0u);
    for (int i = 1; i <= 16; ++i) EXPECT_EQ(script.call("read"), fmt::format("\"m{}\"", i));
    EXPECT_EQ(script.call("read"),
              R"(Error|WebSocket closed: the transport kept delivering while 8 messages or 8388608 bytes waited unread|{"code":"ERR_KIV_QUOTA_EXCEEDED"})");
}

TEST(WebSocketHostTransport, HowTheTransportEndsIsWhatReadsSee) {
    struct Row {
        WebSocketEvent ending;
        std::string after_queue;
        std::string code;
    };
    const std::vector<Row> table = {
        {WebSocketEvent::close(true, 1000, "fine"), "null", "1000"},
        {WebSocketEvent::close(false, 1000, ""),
         R"(Error|WebSocket connection ended without a close handshake (1000)|{"code":"ERR_SOCKET_CLOSED"})", "1000"},
        {WebSocketEvent::error("network down"), R"(Error|network down|{"code":"ERR_SOCKET_CLOSED"})", "1006"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.after_queue);
        HostScript script;
        ASSERT_EQ(script.open(), "[WebSocketConnection]");
        script.message("queued");
        script.seen->events(row.ending);
        EXPECT_EQ(script.call("read"), R"("queued")");
        EXPECT_EQ(script.call("read"), row.after_queue);
        EXPECT_EQ(script.get("closeCode"), row.code);
    }
    // A read waiting when the error comes is answered with it.
    HostScript waiting;
    ASSERT_EQ(waiting.open(), "[WebSocketConnection]");
    auto reading = waiting.begin("read");
    EXPECT_FALSE(waiting.loop.poll_until(reading, [] { return true; }));
    waiting.seen->events(WebSocketEvent::error("reset"));
    EXPECT_EQ(waiting.finish(reading), R"(Error|reset|{"code":"ERR_SOCKET_CLOSED"})");
}

TEST(WebSocketHostTransport, WritesWaitForTheTransportToDrainAndClosesForTheEnd) {
    HostScript script;
    ASSERT_EQ(script.open(), "[WebSocketConnection]");
    script.seen->buffered = 5;
    auto writing = script.begin("write", {"hello"});
    EXPECT_FALSE(script.loop.poll_until(writing, [] { return true; }));
    script.seen->buffered = 0;
    script.loop.advance(time::Duration::from_millis(10));
    EXPECT_EQ(script.finish(writing), "null");
    // A write still buffered after 30 seconds ends the connection.
    script.seen->buffered = 7;
    auto stuck = script.begin("write", {"again"});
    EXPECT_FALSE(script.loop.poll_until(stuck, [] { return true; }));
    script.loop.advance(time::Duration::from_secs(30));
    EXPECT_EQ(script.finish(stuck), R"(Error|WebSocket write timed out|{"code":"ETIMEDOUT"})");
    EXPECT_EQ(script.get("closeCode"), "1006");
    EXPECT_EQ(script.call("write", {"late"}), R"(Error|WebSocket connection is closed|{"code":"ERR_SOCKET_CLOSED"})");
    EXPECT_EQ(script.call("close"), "null");

    HostScript closing;
    ASSERT_EQ(closing.open(), "[WebSocketConnection]");
    auto close = closing.begin("close", {4001, "done"});
    EXPECT_FALSE(closing.loop.poll_until(close, [] { return true; }));
    closing.message("dropped");
    closing.seen->events(WebSocketEvent::close(true, 4001, "done too"));
    EXPECT_EQ(closing.finish(close), "null");
    EXPECT_EQ(closing.get("closeCode"), "4001");
    EXPECT_EQ(closing.get("closeReason"), R"("done too")");
    EXPECT_EQ(closing.call("read"), "null");
    EXPECT_EQ(closing.seen->calls, (std::vector<std::string>{"close 4001 done", "dropped"}));
}

}  // namespace
}  // namespace kiv_core::runtime::websocket
