// The "net" module as scripts call it, against TCP servers on the loopback interface: refusals,
// the socket quota, open failures, reads and writes with their limits, closing, and a silent peer
// past the read deadline on the manual clock.

#include <gtest/gtest.h>

#include "kiv-core/element/later.h"
#include "kiv-core/runtime/net/net.h"
#include "kiv-core/tests/net/net_support.h"
#include "kiv-core/tests/process/process_host.h"

namespace kiv_core::runtime::net {
namespace {

using element::Json;
using element::JsRaw;
using process::testing::ProcessHost;
using testing::EngineLoop;
using testing::error_text;
using testing::LoopbackServer;

System sockets_to(std::vector<access::SocketGrant> sockets) {
    access::Capabilities granted;
    granted.network.sockets = std::move(sockets);
    return testing::system_granting(std::move(granted));
}

System loopback_system(uint16_t port) { return sockets_to({{"127.0.0.1", port}}); }

// A promise settled: the value as JSON ("[Socket]" for a socket), or the error.
std::string settled(const ProcessHost& host, element::module::CallResult result) {
    if (!result) return error_text(result.error().error());
    auto value = std::move(**result).to_js_value(host);
    if (!value) return "conversion failed: " + value.error();
    if (host.instance(value->raw())) return "[Socket]";
    return host.to_json(value->raw())->dump();
}

// Calls a function or member answering later; its future stays with the caller.
element::task::BoxFuture<element::module::CallResult> start(const ProcessHost& host, const element::module::Call& call) {
    auto starter = std::get<element::module::Start>(call).call(host);
    if (!starter) throw std::runtime_error("a promise-returning call threw: " + starter.error().message());
    return (*starter)();
}

const element::module::Call& member(std::string_view name) {
    for (const auto& m : Socket::DEF.members)
        if (m.name == name) return m.call;
    throw std::runtime_error("no such member");
}

// One script with its engine: connects, and calls the socket's members.
struct Script {
    explicit Script(System system) : host(std::move(system)) {}

    std::string connect(Json options) {
        ProcessHost call(host, {std::move(options)});
        auto future = start(call, Net::FUNCTIONS[0].call);
        auto result = loop.run(future);
        if (result) {
            auto value = std::move(**result).to_js_value(call);
            if (value && call.instance(value->raw())) {
                socket = value->raw();
                return "[Socket]";
            }
        }
        return settled(call, std::move(result));
    }
    element::task::BoxFuture<element::module::CallResult> begin(std::string_view name, std::vector<Json> args = {},
                                                                std::optional<JsRaw> self = std::nullopt) {
        ProcessHost call(host, std::move(args));
        call.receiver = self.value_or(socket);
        return start(call, member(name));
    }
    std::string finish(element::task::BoxFuture<element::module::CallResult>& future) {
        return settled(host, loop.run(future));
    }
    std::string call(std::string_view name, std::vector<Json> args = {}) {
        auto future = begin(name, std::move(args));
        return finish(future);
    }
    std::string close(std::optional<JsRaw> self = std::nullopt) {
        ProcessHost call(host, {});
        call.receiver = self.value_or(socket);
        auto result = std::get<element::module::Sync>(member("close")).call(call);
        if (!result) return error_text(result.error().error());
        return call.to_json(*result)->dump();
    }

    EngineLoop loop;
    ProcessHost host;
    JsRaw socket{};
};

std::string bytes_json(std::string_view text) {
    Json array = Json::array();
    for (unsigned char c : text) array.push_back(uint64_t(c));
    return array.dump();
}

TEST(NetConnect, RefusalsRejectWithTheirExactMessages) {
    struct Row {
        Json options;
        std::string expected;
    };
    const std::vector<Row> table = {
        {"x", R"(TypeError|connect: `options`: expected an object, got "x")"},
        {Json::object(), "TypeError|connect: `options`: `host` is missing"},
        {{{"host", "a"}}, "TypeError|connect: `options`: `port` is missing"},
        {{{"host", nullptr}, {"port", 1}}, "TypeError|connect: `options`: `host` is missing"},
        {{{"host", 1}, {"port", 1}}, "TypeError|connect: `options`: `host`: expected a string, got 1"},
        {{{"host", "a"}, {"port", 70000}},
         "TypeError|connect: `options`: `port`: expected an integer that fits u16, got 70000"},
        {{{"host", "::1"}, {"port", 7}},
         R"(Error|a socket to `[::1]:7` is not granted; add "[::1]:7" to capabilities.network.sockets|{"code":"ERR_ACCESS_DENIED","permission":"network","resource":"[::1]:7"})"},
        {{{"host", "EXAMPLE.org"}, {"port", 80}},
         R"(Error|a socket to `example.org:80` is not granted; add "example.org:80" to capabilities.network.sockets|{"code":"ERR_ACCESS_DENIED","permission":"network","resource":"example.org:80"})"},
        {{{"host", "[::1]"}, {"port", 8}},
         R"(Error|a socket to `[::1]:8` is not granted; add "[::1]:8" to capabilities.network.sockets|{"code":"ERR_ACCESS_DENIED","permission":"network","resource":"[::1]:8"})"},
    };
    Script script(sockets_to({{"127.0.0.1", 9}}));
    for (const Row& row : table) {
        SCOPED_TRACE(row.options.dump());
        EXPECT_EQ(script.connect(row.options), row.expected);
    }
    EXPECT_EQ(script.host.system().quotas.in_use(SOCKETS), std::nullopt);
}

TEST(NetConnect, TheHostsHookRefusesWithItsOwnError) {
    System system = loopback_system(9);
    std::vector<std::string> asked;
    system = std::move(system).with_refuse_connections(std::make_shared<const std::function<std::optional<JsError>(std::string_view)>>(
        [&](std::string_view endpoint) -> std::optional<JsError> {
            asked.emplace_back(endpoint);
            return JsError::error("not now").with_code("E_HOST");
        }));
    Script script(std::move(system));
    EXPECT_EQ(script.connect({{"host", "127.0.0.1"}, {"port", 9}}), R"(Error|not now|{"code":"E_HOST"})");
    EXPECT_EQ(asked, std::vector<std::string>{"127.0.0.1:9"});
    EXPECT_EQ(script.host.system().quotas.in_use(SOCKETS), std::nullopt);
}

TEST(NetConnect, OpenFailuresNameTheStepTheHostAndThePort) {
    const uint16_t port = testing::closed_port();
    Script script(sockets_to({{"127.0.0.1", port}, {"no-such-host.invalid", 80}}));
    const std::string refused = script.connect({{"host", "127.0.0.1"}, {"port", port}});
    EXPECT_TRUE(refused.starts_with(fmt::format("Error|connecting to 127.0.0.1:{} failed: Connection refused (os error ", port)))
        << refused;
    EXPECT_TRUE(refused.ends_with(fmt::format(
        R"({{"code":"ECONNREFUSED","syscall":"connect","address":"127.0.0.1","port":{}}})", port)))
        << refused;
    const std::string unknown = script.connect({{"host", "no-such-host.invalid"}, {"port", 80}});
    EXPECT_TRUE(unknown.starts_with("Error|resolving no-such-host.invalid:80 failed: ")) << unknown;
    EXPECT_TRUE(unknown.ends_with(
        R"({"code":"ENOTFOUND","syscall":"getaddrinfo","address":"no-such-host.invalid","port":80})"))
        << unknown;
    // A failed open gives its unit back.
    EXPECT_EQ(script.host.system().quotas.in_use(SOCKETS), 0u);
}

TEST(NetSocket, EchoesAndKeepsItsLimits) {
    LoopbackServer server([](int fd) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !testing::send_all(fd, std::string_view(buffer, size_t(n)))) return;
        }
    });
    Script script(loopback_system(server.port()));
    ASSERT_EQ(script.connect({{"host", "127.0.0.1"}, {"port", server.port()}}), "[Socket]");
    EXPECT_EQ(script.host.system().quotas.in_use(SOCKETS), 1u);
    EXPECT_EQ(script.call("write", {"héllo"}), "null");
    std::string echoed;
    while (echoed.size() < 6) {
        const std::string got = script.call("read", {});
        const Json bytes = Json::parse(got);
        ASSERT_TRUE(bytes.is_array()) << got;
        for (const Json& b : bytes) echoed.push_back(char(b.get<int>()));
    }
    EXPECT_EQ(echoed, "héllo");
    struct Row {
        const char* member;
        std::vector<Json> args;
        std::string expected;
    };
    std::string two_byte;
    for (int i = 0; i < 1048576 / 2; ++i) two_byte += "é";
    const std::vector<Row> table = {
        {"read", {0}, "null"},
        {"read", {1048577}, R"(RangeError|socket read exceeded the 1048576 byte limit|{"code":"ERR_OUT_OF_RANGE"})"},
        {"read", {-1}, "TypeError|Socket.read: `size`: expected an integer that fits u64, got -1"},
        {"read", {"8"}, R"(TypeError|Socket.read: `size`: expected a number, got "8")"},
        {"write", {5}, "TypeError|Socket.write: `data`: expected a string, got 5"},
        {"write", {two_byte + "x"},
         R"(RangeError|socket write exceeded the 1048576 byte limit|{"code":"ERR_OUT_OF_RANGE"})"},
        {"write", {two_byte}, "null"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(script.call(row.member, row.args), row.expected);
    }
    // The megabyte came back; a read of the largest size takes what has arrived.
    size_t back = 0;
    while (back < 1048576) {
        const Json bytes = Json::parse(script.call("read", {1048576}));
        ASSERT_TRUE(bytes.is_array());
        back += bytes.size();
    }
    EXPECT_EQ(back, 1048576u);
    EXPECT_EQ(script.close(), "null");
    EXPECT_EQ(script.close(), "null");
    EXPECT_EQ(script.host.system().quotas.in_use(SOCKETS), 0u);
    EXPECT_EQ(script.call("read", {}), "null");
    EXPECT_EQ(script.call("write", {"late"}), R"(Error|socket is closed|{"code":"ERR_SOCKET_CLOSED"})");
}

TEST(NetSocket, ThePeersEndReadsAsNull) {
    LoopbackServer server([](int fd) { testing::send_all(fd, "bye"); });
    Script script(loopback_system(server.port()));
    ASSERT_EQ(script.connect({{"host", "127.0.0.1"}, {"port", server.port()}}), "[Socket]");
    std::string got;
    for (;;) {
        const std::string read = script.call("read", {});
        if (read == "null") break;
        for (const Json& b : Json::parse(read)) got.push_back(char(b.get<int>()));
    }
    EXPECT_EQ(got, "bye");
    EXPECT_EQ(script.call("read", {}), "null");
}

TEST(NetSocket, CloseWakesAWaitingReadAndFailsWaitingWrites) {
    // A peer that neither reads nor writes, with a small window: writes wait.
    testing::Gate gate;
    LoopbackServer server([&](int) { gate.wait(); }, {.receive_buffer = 4096, .on_stop = [&] { gate.open(); }});
    Script script(loopback_system(server.port()));
    ASSERT_EQ(script.connect({{"host", "127.0.0.1"}, {"port", server.port()}}), "[Socket]");
    auto reading = script.begin("read");
    EXPECT_FALSE(script.loop.poll_until(reading, [] { return true; }));
    // Four writes of a mebibyte fill the backlog; a fifth made before any finished is refused.
    const std::string mib(1048576, 'w');
    std::vector<element::task::BoxFuture<element::module::CallResult>> writes;
    for (int i = 0; i < 4; ++i) writes.push_back(script.begin("write", {mib}));
    EXPECT_EQ(script.call("write", {"x"}),
              R"(Error|socket writes waiting to be sent exceeded the 4194304 byte limit|{"code":"ERR_KIV_QUOTA_EXCEEDED"})");
    EXPECT_EQ(script.close(), "null");
    EXPECT_EQ(script.finish(reading), "null");
    // The peer reads nothing, so at least the last write still waited for its turn.
    EXPECT_EQ(script.finish(writes.back()), R"(Error|socket is closed|{"code":"ERR_SOCKET_CLOSED"})");
    writes.pop_back();
    for (auto& w : writes) script.finish(w);
    // Finished writes leave the backlog: the same socket refuses only because it is closed.
    EXPECT_EQ(script.call("write", {"x"}), R"(Error|socket is closed|{"code":"ERR_SOCKET_CLOSED"})");
}

TEST(NetSocket, ASilentPeerTimesAReadOutAndTheSocketStaysUsable) {
    testing::Gate speak;
    LoopbackServer server(
        [&](int fd) {
            speak.wait();
            testing::send_all(fd, "late");
            testing::read_to_end(fd);
        },
        {.on_stop = [&] { speak.open(); }});
    Script script(loopback_system(server.port()));
    ASSERT_EQ(script.connect({{"host", "127.0.0.1"}, {"port", server.port()}}), "[Socket]");
    auto reading = script.begin("read");
    EXPECT_FALSE(script.loop.poll_until(reading, [] { return true; }));
    script.loop.advance(time::Duration::from_millis(29999));
    EXPECT_FALSE(script.loop.poll_until(reading, [] { return true; }));
    script.loop.advance(time::Duration::from_millis(1));
    EXPECT_EQ(script.finish(reading), R"(Error|socket.read(size) timed out|{"code":"ETIMEDOUT","syscall":"read"})");
    speak.open();
    EXPECT_EQ(script.call("read", {}), bytes_json("late"));
    script.close();
}

TEST(NetSocket, ShortReadsTakeWhatArrivedInOrderAndLeaveTheRest) {
    // The peer speaks only once a read waits, so the bytes arrive while a read stands on the socket.
    testing::Gate speak;
    LoopbackServer server(
        [&](int fd) {
            speak.wait();
            testing::send_all(fd, "abcdefg");
            testing::read_to_end(fd);
        },
        {.on_stop = [&] { speak.open(); }});
    Script script(loopback_system(server.port()));
    ASSERT_EQ(script.connect({{"host", "127.0.0.1"}, {"port", server.port()}}), "[Socket]");
    auto reading = script.begin("read", {2});
    EXPECT_FALSE(script.loop.poll_until(reading, [] { return true; }));
    speak.open();
    std::string got;
    for (std::string read = script.finish(reading);; read = script.call("read", {2})) {
        const Json bytes = Json::parse(read);
        ASSERT_TRUE(bytes.is_array()) << read;
        ASSERT_GE(bytes.size(), 1u);
        ASSERT_LE(bytes.size(), 2u);
        for (const Json& b : bytes) got.push_back(char(b.get<int>()));
        if (got.size() >= 7) break;
    }
    EXPECT_EQ(got, "abcdefg");
    script.close();
}

TEST(NetSocket, ThirtyTwoSocketsAtATime) {
    LoopbackServer server([](int fd) { testing::read_to_end(fd); });
    Script script(loopback_system(server.port()));
    std::vector<JsRaw> sockets;
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(script.connect({{"host", "127.0.0.1"}, {"port", server.port()}}), "[Socket]");
        sockets.push_back(script.socket);
    }
    EXPECT_EQ(script.connect({{"host", "127.0.0.1"}, {"port", server.port()}}),
              R"(Error|At most 32 concurrent sockets are allowed per VM|{"code":"ERR_KIV_QUOTA_EXCEEDED"})");
    script.close(sockets.front());
    EXPECT_EQ(script.connect({{"host", "127.0.0.1"}, {"port", server.port()}}), "[Socket]");
    sockets.push_back(script.socket);
    for (JsRaw s : sockets) script.close(s);
    EXPECT_EQ(script.host.system().quotas.in_use(SOCKETS), 0u);
}

}  // namespace
}  // namespace kiv_core::runtime::net
