// The "websocket" module over the native transport, against WebSocket servers written in these
// tests on the loopback interface, plain and over TLS: argument, URL and certificate refusals, the
// opening handshake's refusals and deadline, and a dropped connection, through the module's own
// functions without a script host. Messages, closes, the command queue, the connection bound and
// trusted TLS are played by bundles on the application stage.

#include <gtest/gtest.h>

#include <condition_variable>

#include "kiv-core/runtime/websocket/native/handshake.h"
#include "kiv-core/runtime/websocket/native/native.h"
#include "kiv-core/runtime/websocket/websocket.h"
#include "kiv-core/tests/process/process_host.h"
#include "kiv-core/tests/websocket/ws_peer.h"
#include "kiv-core/url/url.h"

namespace kiv_core::runtime::websocket {
namespace {

using element::Json;
using testing::EngineLoop;
using testing::error_text;
using testing::LoopbackServer;
using testing::Peer;

System hosts_granting(std::vector<std::string> hosts) {
    access::Capabilities granted;
    for (std::string& h : hosts) granted.network.hosts.push_back(access::HostPattern{std::move(h)});
    return testing::system_granting(std::move(granted));
}

// One script with its engine. A connect is called as a script calls it, through the module's
// function, when only its refusal matters; an opening that succeeds goes through the native branch
// of connect itself, which hands over the connection the script object would hold.
struct Script {
    explicit Script(System system) : system(std::move(system)) {}

    // The refusal of `connect(args...)`, or "connected" when the module let it through.
    std::string connect(std::vector<Json> args) {
        process::testing::ProcessHost call(system, std::move(args));
        auto starter = std::get<element::module::Start>(WebSocket::FUNCTIONS[0].call).call(call);
        if (!starter) return "thrown " + error_text(starter.error().error());
        auto future = (*starter)();
        auto result = loop.run(future);
        return result ? "connected" : error_text(result.error().error());
    }
    using Opening = element::task::BoxFuture<Outcome<std::shared_ptr<native::WebSocketConnection>>>;
    Opening begin_connect(std::string_view url) {
        auto opening = native::connect(url, {}, system);
        if (!opening) throw std::runtime_error("connect refused: " + error_text(opening.error()));
        return std::move(*opening);
    }
    // The answer, its future let go once it settled, as the script host lets it go.
    std::string finish(Opening& opening) {
        auto done = loop.run(opening);
        opening.reset();
        if (!done) return error_text(done.error());
        connection = std::move(*done);
        return "[WebSocketConnection]";
    }
    // Lets the connection go, as when the script host disposes of the script's object.
    void drop() { connection.reset(); }
    std::optional<uint64_t> units() const { return system.quotas.in_use(CONNECTIONS); }

    EngineLoop loop;
    System system;
    std::shared_ptr<native::WebSocketConnection> connection;
};

std::string ws_url(uint16_t port, std::string_view rest = "/") { return fmt::format("ws://127.0.0.1:{}{}", port, rest); }

TEST(WebSocketOptions, HeadersAreCheckedLoweredAndKeptInOrder) {
    struct Row {
        Json options;
        std::string expected;
    };
    const std::vector<Row> table = {
        {Json::parse(R"({"headers":{"X-Token":"a","Accept":"b"}})"), R"([["x-token","a"],["accept","b"]])"},
        {Json::parse(R"({"headers":null})"), "[]"},
        {Json::parse(R"({})"), "[]"},
        {Json::parse(R"({"headers":{"X-A":"tab\there","X-B":"é"}})"), R"([["x-a","tab\there"],["x-b","é"]])"},
        {Json::parse(R"({"headers":{"x-a":"1","X-A":"2"}})"), R"([["x-a","1"],["x-a","2"]])"},
        {Json::parse(R"({"timeout":5})"), "unknown option `timeout` for connect(url, options); expected headers"},
        {Json::parse(R"({"headers":[]})"), "headers: expected a plain object of string values"},
        {Json::parse(R"({"headers":"x"})"), "headers: expected a plain object of string values"},
        {Json(5), "expected an object with headers, got 5"},
        {Json::parse(R"({"headers":{"Host":"x"}})"), "headers may not set handshake-control or proxy authorization header `Host`"},
        {Json::parse(R"({"headers":{"Upgrade":"x"}})"), "headers may not set handshake-control or proxy authorization header `Upgrade`"},
        {Json::parse(R"({"headers":{"CONNECTION":"x"}})"), "headers may not set handshake-control or proxy authorization header `CONNECTION`"},
        {Json::parse(R"({"headers":{"Proxy-Authorization":"x"}})"), "headers may not set handshake-control or proxy authorization header `Proxy-Authorization`"},
        {Json::parse(R"({"headers":{"Sec-WebSocket-Protocol":"x"}})"), "headers may not set handshake-control or proxy authorization header `Sec-WebSocket-Protocol`"},
        {Json::parse(R"({"headers":{"sEc-wEbSoCkEt-anything":"x"}})"), "headers may not set handshake-control or proxy authorization header `sEc-wEbSoCkEt-anything`"},
        {Json::parse(R"({"headers":{"X A":"x"}})"), "invalid header name `X A`"},
        {Json::parse(R"({"headers":{"":"x"}})"), "invalid header name ``"},
        {Json::parse(R"({"headers":{"X-A":"line\nfeed"}})"), "invalid value of header `X-A`"},
        {Json::parse(R"({"headers":{"X-A":"del\u007f"}})"), "invalid value of header `X-A`"},
        {Json::parse(R"({"headers":{"X-A":1}})"), "headers: expected string header values"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.options.dump());
        element::JsonHost host;
        auto options = connect_options(element::js::JsIn{host, host.value(row.options)});
        if (!options) {
            EXPECT_EQ(options.error(), row.expected);
            continue;
        }
        Json pairs = Json::array();
        for (auto& [name, value] : options->headers) pairs.push_back(Json::array({name, value}));
        EXPECT_EQ(pairs.dump(), row.expected);
    }
}

TEST(WebSocketConnect, RefusalsComeBeforeAnyNetworkActivity) {
    struct Row {
        std::vector<Json> args;
        std::string expected;
    };
    const std::string not_granted =
        "a WebSocket to `{}` is not granted; add its host to capabilities.network.hosts or a GET rule in "
        "capabilities.network.http";
    const auto refusal = [&](std::string url) {
        return "Error|" + fmt::format(fmt::runtime(not_granted), url) +
               R"(|{"code":"ERR_ACCESS_DENIED","permission":"network","resource":")" + url + "\"}";
    };
    const std::vector<Row> table = {
        {{42}, "TypeError|connect: `url`: expected a string, got 42"},
        {{"ws://a.test/", Json::parse(R"({"timeout":1})")},
         "TypeError|connect: `options`: unknown option `timeout` for connect(url, options); expected headers"},
        {{"not a url"}, "TypeError|invalid WebSocket URL: " + std::string(url::error_text(url::ParseError::MissingScheme))},
        {{"http://a.test/"}, "TypeError|connect(url) expects a ws:// or wss:// URL"},
        {{"ws://user:pw@a.test/"}, "TypeError|connect(url) expects a URL without credentials or fragment"},
        {{"ws://a.test/#"}, "TypeError|connect(url) expects a URL without credentials or fragment"},
        {{"ws://b.test/"}, refusal("ws://b.test/")},
        // The host written differs from the host the parser reads: refused, so the host connected
        // to is always the host granted.
        {{"ws://1.1/"}, refusal("ws://1.1/")},
    };
    Script script(hosts_granting({"a.test", "1.0.0.1"}));
    for (const Row& row : table) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(script.connect(row.args), row.expected);
    }
    EXPECT_EQ(script.units(), std::nullopt);
}

TEST(WebSocketConnect, TheNativeTransportChecksHeadersItself) {
    System system = hosts_granting({"127.0.0.1"});
    const auto refused = [&](native::Headers headers) -> std::string {
        auto r = native::connect("ws://127.0.0.1:9/", headers, system);
        return r ? "accepted" : error_text(r.error());
    };
    EXPECT_EQ(refused({{"x a", "1"}}), "TypeError|invalid HTTP header name");
    EXPECT_EQ(refused({{"x-a", "line\nfeed"}}), "TypeError|failed to parse header value");
    EXPECT_EQ(refused({{"x-a", "tab\there"}}), "accepted");
    // The refused ones gave their unit back; the accepted open was dropped unstarted.
    EXPECT_EQ(system.quotas.in_use(CONNECTIONS), 0u);
}

TEST(WebSocketHandshake, RefusedAnswersFailTheOpen) {
    struct Row {
        std::string answer;  // empty: answer with the right key plus `extra`
        std::string extra;
        std::string expected;
    };
    const std::vector<Row> table = {
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "",
         R"(Error|WebSocket handshake failed: the server answered with status 403 instead of switching protocols|{"code":"EPROTO","status":403})"},
        {"HTTP/1.1 404 Not Found\r\n\r\n", "",
         R"(Error|WebSocket handshake failed: the server answered with status 404 instead of switching protocols|{"code":"EPROTO","status":404})"},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: wrong\r\n\r\n", "",
         R"(Error|WebSocket handshake failed: the server's Sec-WebSocket-Accept does not match the key|{"code":"EPROTO"})"},
        {"SSH-2.0-OpenSSH\r\n\r\n", "", R"(Error|WebSocket handshake failed: the server's answer is not an HTTP response|{"code":"EPROTO"})"},
        {"", "Sec-WebSocket-Extensions: permessage-deflate\r\n",
         R"(Error|WebSocket handshake failed: the server chose an extension that was not offered|{"code":"EPROTO"})"},
        {"", "Sec-WebSocket-Protocol: chat\r\n",
         R"(Error|WebSocket handshake failed: the server chose a subprotocol that was not offered|{"code":"EPROTO"})"},
        {"close", "", R"(Error|WebSocket handshake failed: the connection was closed|{"code":"ERR_SOCKET_CLOSED"})"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.expected);
        LoopbackServer server([&](int fd) {
            Peer peer(fd, nullptr);
            std::string head = peer.read_head();
            if (row.answer == "close") return;
            if (row.answer.empty())
                peer.accept(head, row.extra);
            else
                peer.write(row.answer);
            testing::read_to_end(fd);
        });
        Script script(hosts_granting({"127.0.0.1"}));
        auto opening = script.begin_connect(ws_url(server.port()));
        EXPECT_EQ(script.finish(opening), row.expected);
        EXPECT_EQ(script.units(), 0u);
    }
}

TEST(WebSocketHandshake, ASilentServerFailsThirtySecondsAfterTheOpenStarted) {
    testing::Gate done;
    std::atomic<bool> asked{false};
    Script script(hosts_granting({"127.0.0.1"}));
    LoopbackServer server(
        [&](int fd) {
            Peer peer(fd, nullptr);
            peer.read_head();
            asked = true;
            script.loop.nudge();
            done.wait();
        },
        {.on_stop = [&] { done.open(); }});
    auto opening = script.begin_connect(ws_url(server.port()));
    ASSERT_FALSE(script.loop.poll_until(opening, [&] { return asked.load(); }));
    script.loop.advance(time::Duration::from_millis(29999));
    EXPECT_FALSE(script.loop.poll_until(opening, [] { return true; }));
    script.loop.advance(time::Duration::from_millis(1));
    EXPECT_EQ(script.finish(opening), R"(Error|WebSocket handshake timed out|{"code":"ETIMEDOUT"})");
    EXPECT_EQ(script.units(), 0u);
}

TEST(WebSocketConnect, EveryRefusingAddressIsTriedThenTheLastErrorNamed) {
    const uint16_t port = testing::closed_port();
    Script script(hosts_granting({"127.0.0.1"}));
    auto opening = script.begin_connect(ws_url(port));
    const std::string failed = script.finish(opening);
    EXPECT_TRUE(failed.starts_with(fmt::format(
        "Error|WebSocket connection failed: connecting to WebSocket host 127.0.0.1:{} failed: Connection refused", port)))
        << failed;
    EXPECT_TRUE(failed.ends_with(R"({"code":"ECONNREFUSED"})")) << failed;
    EXPECT_EQ(script.units(), 0u);
}

TEST(WebSocketClose, DroppingTheConnectionEndsItWithoutACloseFrame) {
    std::atomic<int> seen{-1};
    std::atomic<bool> ended{false};
    Script script(hosts_granting({"127.0.0.1"}));
    LoopbackServer server([&](int fd) {
        Peer peer(fd, nullptr);
        peer.handshake();
        auto f = peer.next_frame();
        seen = f ? f->opcode : -2;
        ended = true;
        script.loop.nudge();
    });
    auto opening = script.begin_connect(ws_url(server.port()));
    ASSERT_EQ(script.finish(opening), "[WebSocketConnection]");
    EXPECT_EQ(script.units(), 1u);
    script.drop();
    script.loop.until([&] { return ended.load() && script.units() == 0u; });
    EXPECT_EQ(seen, -2);
}

// Trusts the test authority for the length of a test, through OpenSSL's own variable for the
// trust store's file.
struct TrustedFile {
    explicit TrustedFile(const std::string& file) {
        if (const char* old = std::getenv("SSL_CERT_FILE")) m_old = old;
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    ~TrustedFile() {
        if (m_old)
            ::setenv("SSL_CERT_FILE", m_old->c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
    }
    std::optional<std::string> m_old;
};

TEST(WebSocketTls, ACertificateForAnotherNameIsRefused) {
    testing::TestAuthority authority("elsewhere.test", "10.0.0.1");
    LoopbackServer server([&](int fd) {
        SSL* ssl = authority.accept(fd);
        if (!ssl) return;
        Peer peer(fd, ssl);
        peer.handshake();
        peer.echo();
    });
    TrustedFile trusted(authority.ca_file());
    Script script(hosts_granting({"localhost"}));
    auto opening = script.begin_connect(fmt::format("wss://localhost:{}/", server.port()));
    const std::string refused = script.finish(opening);
    EXPECT_TRUE(refused.starts_with("Error|WebSocket handshake failed: certificate verify failed: ")) << refused;
    EXPECT_TRUE(refused.find("hostname mismatch") != std::string::npos) << refused;
    EXPECT_EQ(script.units(), 0u);
}

}  // namespace
}  // namespace kiv_core::runtime::websocket
