// The "websocket" module over a transport the engine installed: the URL checks of that branch,
// events applied to the connection's state, flow control towards the transport, and the waits of
// connect, write and close under their deadlines on the manual clock. The application itself
// installs no transport; the one here is the tests' own, installed as an embedder installs one, and
// the connections go through the module's own functions without a script host.

#include <gtest/gtest.h>

#include "kiv-core/runtime/websocket/websocket.h"
#include "kiv-core/tests/net/net_support.h"
#include "kiv-core/tests/process/process_host.h"

namespace kiv_core::runtime::websocket {
namespace {

using element::Json;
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

using CallFuture = element::task::BoxFuture<element::module::CallResult>;
using Opening = element::task::BoxFuture<Outcome<std::shared_ptr<HostConnection>>>;

// One script over the installed transport. A connect the module refuses is called as a script
// calls it, through the module's function; an opening goes through the transport's branch of
// connect itself, whose connection the module's read, write, close and status then take, as the
// script object's members do.
struct HostScript {
    explicit HostScript(bool headers = true, std::optional<std::string> refuse = std::nullopt)
        : seen(std::make_shared<Seen>()), system(system_with(seen, headers, std::move(refuse))) {}

    static System system_with(const std::shared_ptr<Seen>& seen, bool headers, std::optional<std::string> refuse) {
        access::Capabilities granted;
        granted.network.hosts.push_back(access::HostPattern{"a.test"});
        return testing::system_granting(std::move(granted))
            .with_websocket(std::make_shared<FakeTransport>(seen, headers, std::move(refuse)));
    }
    // The refusal of `connect(args...)`, or "connected" when the module let it through.
    std::string refused(std::vector<Json> args) {
        process::testing::ProcessHost call(system, std::move(args));
        auto starter = std::get<element::module::Start>(WebSocket::FUNCTIONS[0].call).call(call);
        if (!starter) return "thrown " + error_text(starter.error().error());
        auto future = (*starter)();
        auto result = loop.run(future);
        return result ? "connected" : error_text(result.error().error());
    }
    Opening begin_connect(std::string_view url, Headers headers = {}) {
        auto opening = host::connect(url, headers, system);
        if (!opening) throw std::runtime_error("connect refused: " + error_text(opening.error()));
        return std::move(*opening);
    }
    // The answer, its future let go once it settled, as the script host lets it go.
    std::string finish_connect(Opening& opening) {
        auto done = loop.run(opening);
        opening.reset();
        if (!done) return error_text(done.error());
        connection = WebSocketConnection{std::make_shared<std::variant<WebSocketConnection::Native, WebSocketConnection::Host>>(
            std::in_place_index<1>, std::move(*done))};
        return "[WebSocketConnection]";
    }
    template <class T>
    static CallFuture started(tl::expected<element::system::Later<T>, JsError> later) {
        if (!later) throw std::runtime_error("refused at once: " + error_text(later.error()));
        return std::move(*later).into_future();
    }
    CallFuture begin(std::string_view name, std::vector<Json> args = {}) {
        if (name == "read") return started(websocket::read(connection));
        if (name == "write") return started(websocket::write(connection, Data::text(args.at(0).get<std::string>())));
        std::optional<double> code;
        std::optional<std::string> reason;
        if (args.size() > 0) code = args[0].get<double>();
        if (args.size() > 1) reason = args[1].get<std::string>();
        return started(websocket::close(connection, code, std::move(reason)));
    }
    std::string finish(CallFuture& future) {
        auto result = loop.run(future);
        if (!result) return error_text(result.error().error());
        element::JsonHost host;
        auto value = std::move(**result).to_js_value(host);
        if (!value) return "unconverted " + value.error();
        return host.to_json(value->raw())->dump();
    }
    std::string call(std::string_view name, std::vector<Json> args = {}) {
        auto future = begin(name, std::move(args));
        return finish(future);
    }
    // `closeCode` and `closeReason` as the script reads them.
    std::string get(std::string_view name) {
        auto ended = status(connection);
        if (!ended) return "null";
        return name == "closeCode" ? Json(ended->code).dump() : Json(ended->reason).dump();
    }
    // Connects and lets the transport report the opening.
    std::string open() {
        auto opening = begin_connect("ws://a.test/");
        loop.poll_until(opening, [] { return true; });
        seen->events(WebSocketEvent::open());
        return finish_connect(opening);
    }
    void message(std::string text) { seen->events(WebSocketEvent::message(Data::text(std::move(text)))); }
    std::optional<uint64_t> units() const { return system.quotas.in_use(CONNECTIONS); }

    EngineLoop loop;
    std::shared_ptr<Seen> seen;
    System system;
    WebSocketConnection connection;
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
        EXPECT_EQ(script.refused(row.args), row.expected);
        EXPECT_EQ(script.units(), std::nullopt);
    }
    // The scheme is lowered by the parser, and the grant asked with the parsed form.
    HostScript script;
    auto opening = script.begin_connect("WSS://A.test:444/p?q");
    script.loop.poll_until(opening, [] { return true; });
    EXPECT_EQ(script.seen->request.url, "wss://a.test:444/p?q");
    script.seen->events(WebSocketEvent::open("chat"));
    EXPECT_EQ(script.finish_connect(opening), "[WebSocketConnection]");
    EXPECT_EQ(script.units(), 1u);
}

TEST(WebSocketHostTransport, HeadersNeedATransportThatSendsThem) {
    HostScript without(false);
    EXPECT_EQ(without.refused({"ws://a.test/", Json::parse(R"({"headers":{"X-A":"1"}})")}),
              "TypeError|The browser WebSocket API does not support custom handshake headers");
    EXPECT_EQ(without.units(), std::nullopt);
    EXPECT_EQ(without.open(), "[WebSocketConnection]");
    HostScript with(true);
    // The script's options, decoded as the module decodes them: names in lower case.
    element::JsonHost options_host;
    auto options = connect_options(element::js::JsIn{options_host, options_host.value(Json::parse(R"({"headers":{"X-A":"1"}})"))});
    ASSERT_TRUE(options);
    auto opening = with.begin_connect("ws://a.test/", options->headers);
    with.loop.poll_until(opening, [] { return true; });
    ASSERT_EQ(with.seen->request.headers.size(), 1u);
    EXPECT_EQ(with.seen->request.headers[0], (std::pair<std::string, std::string>{"x-a", "1"}));
    HostScript refusing(true, "no route");
    auto failed = refusing.begin_connect("ws://a.test/");
    EXPECT_EQ(refusing.finish_connect(failed), "Error|no route");
}

TEST(WebSocketHostTransport, OpeningEndsWithTheOpenAClosingOrTheDeadline) {
    HostScript closed;
    auto opening = closed.begin_connect("ws://a.test/");
    closed.loop.poll_until(opening, [] { return true; });
    closed.seen->events(WebSocketEvent::close(true, 1000, ""));
    EXPECT_EQ(closed.finish_connect(opening), R"(Error|WebSocket closed during the handshake|{"code":"ERR_SOCKET_CLOSED"})");
    EXPECT_EQ(closed.units(), 0u);

    HostScript silent;
    auto waiting = silent.begin_connect("ws://a.test/");
    EXPECT_FALSE(silent.loop.poll_until(waiting, [] { return true; }));
    silent.loop.advance(time::Duration::from_secs(30));
    EXPECT_EQ(silent.finish_connect(waiting), R"(Error|WebSocket handshake timed out|{"code":"ETIMEDOUT"})");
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
