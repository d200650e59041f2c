// A script application talking to servers on the loopback interface through the "net" and
// "websocket" modules, played on the application stage: the connections arrive as instances of
// their script classes, carry text and bytes both ways and close; a server the grants do not name
// is refused; and a thousand connections opened one after another leave the application's memory,
// its open files and its connection slots as they were.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/system.h"
#include "kiv-core/tests/websocket/ws_peer.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/testing/sanitized.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#if KIV_TEST_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using SocketsServer = kiv_core::runtime::testing::LoopbackServer;
using kiv_core::runtime::testing::Peer;

// A page of one text line per check; `{checks}` is a script array of [label, async function]
// entries, each answering the line it shows. A press on "go" starts the checks labelled "later".
constexpr std::string_view SOCKETS_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";
import * as net from "net";
import * as websocket from "websocket";

const PORT = {port};
const URL = `ws://127.0.0.1:${{PORT}}/`;
const failure = (e) => `${{e.constructor.name}} ${{e.code}} ${{e.message}}`;
// "Class|message|{{fields}}", the fields an error carries in the order the modules give them.
const described = (e) => {{
  const fields = {{}};
  for (const k of ["code", "permission", "resource", "syscall", "address", "port"]) if (e[k] !== undefined) fields[k] = e[k];
  return `${{e.constructor.name}}|${{e.message}}` + (Object.keys(fields).length ? `|${{JSON.stringify(fields)}}` : "");
}};
const settled = (p) => p.then((v) => (v === undefined ? "undefined" : v === null ? "null" : v instanceof Uint8Array ? `bytes ${{text(v)}}` : String(v)),
                              described);
const members = (o) => Object.getOwnPropertyNames(Object.getPrototypeOf(o)).filter((n) => n !== "constructor").sort().join(",");
const text = (bytes) => String.fromCharCode(...bytes);
const checks = {checks};
const lines = checks.map(([label]) => signal(`${{label}} waiting`));
const run = ([label, check], i) =>
  check().then((line) => lines[i].set(`${{label}} ${{line}}`)).catch((e) => lines[i].set(`${{label}} rejected ${{e && e.message}}`));
checks.forEach((c, i) => {{ if (c[0] !== "later") run(c, i); }});

function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 }});
  const go = element("view");
  prop(go, "style", {{ width: 80, height: 24, backgroundColor: "#285ac8" }});
  prop(go, "onPress", () => checks.forEach((c, i) => {{ if (c[0] === "later") run(c, i); }}));
  const label = element("text");
  prop(label, "style", {{ fontSize: 12, color: "#ffffff" }});
  insert(label, "go");
  append(go, label);
  append(page, go);
  for (const line of lines) {{
    const t = element("text");
    prop(t, "style", {{ fontSize: 12, height: 18, color: "#202020" }});
    insert(t, () => line());
    append(page, t);
  }}
  return page;
}}

mount(Page);
)";

StageOptions sockets_window(uint16_t port, std::string_view checks,
                            kiv_core::element::system::RefuseConnections refuse = nullptr,
                            std::vector<kiv_core::access::SocketGrant> more_sockets = {}) {
    StageOptions options;
    options.width = 900;
    options.height = 240;
    options.name = "Sockets";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(SOCKETS_BUNDLE), fmt::arg("port", port), fmt::arg("checks", checks));
    script->refuse_connections = std::move(refuse);
    kiv_core::access::Capabilities granted;
    granted.network.hosts.push_back(kiv_core::access::HostPattern{"127.0.0.1"});
    granted.network.sockets.push_back(kiv_core::access::SocketGrant{"127.0.0.1", port});
    for (auto& grant : more_sockets) granted.network.sockets.push_back(std::move(grant));
    script->access = std::make_shared<const kiv_core::access::Access>(std::move(granted), std::nullopt);
    options.script = std::move(script);
    return options;
}

// Settles the stage until a text shows (the connections run in real time, beside the engine).
bool sockets_shows(AppStage& stage, std::string_view text, std::chrono::seconds wait = std::chrono::seconds(30)) {
    const auto give_up = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < give_up) {
        if (stage.find_text(text)) return true;
        if (!stage.settle()) return false;
    }
    return false;
}

// The line a check shows once it has answered (it begins with its label; "waiting" and "reading"
// are still on the way); empty when it did not answer within the wait.
std::string sockets_line(AppStage& stage, std::string_view label) {
    const std::string prefix = std::string(label) + " ";
    const std::string waiting = prefix + "waiting", reading = prefix + "reading";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
        for (const std::string& shown : stage.texts())
            if (shown.starts_with(prefix) && shown != waiting && shown != reading) return shown;
        if (!stage.settle()) break;
    }
    return {};
}

// A loopback server that serves its connections one at a time on a single thread, so that a
// thousand connections made one after another leave no thousand threads behind to blur the
// memory they are measured by.
class OneByOneServer {
public:
    explicit OneByOneServer(std::function<void(int fd)> serve) : m_serve(std::move(serve)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listener, 16) != 0)
            throw std::runtime_error("the one-by-one server could not listen");
        socklen_t length = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    if (m_stopping) return;
                    continue;
                }
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                ++m_accepted;
                m_serving = fd;
                m_serve(fd);
                m_serving = -1;
                ::close(fd);
            }
        });
    }
    ~OneByOneServer() {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (const int fd = m_serving.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    OneByOneServer(const OneByOneServer&) = delete;
    OneByOneServer& operator=(const OneByOneServer&) = delete;

    uint16_t port() const { return m_port; }
    int accepted() const { return m_accepted.load(); }

private:
    std::function<void(int)> m_serve;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_serving{-1};
    std::thread m_thread;
};

// What this process holds, in bytes: its resident memory, or in a sanitized build the bytes it has
// allocated and not freed. There freed memory stays resident in the sanitizer's quarantine (a
// quarter of a gigabyte of it) and each allocation adds its shadow, so the resident figure grows
// with every connection made and gone; what a connection keeps is still held.
size_t held_bytes() {
#if KIV_TEST_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? size_t(resident) * size_t(::sysconf(_SC_PAGESIZE)) : 0;
#endif
}

// How many files this process has open.
size_t open_files() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(ScriptSockets, ASocketCarriesTextAndBytesAndCloses) {
    SocketsServer server([](int fd) {
        // Answers one "ping" with "pong", then ends its side.
        if (kiv_core::runtime::testing::read_exact(fd, 4) == "ping") kiv_core::runtime::testing::send_all(fd, "pong");
        ::shutdown(fd, SHUT_WR);
        kiv_core::runtime::testing::read_to_end(fd);
    });
    const std::string checks = R"([
  ["talk", async () => {
    const s = await net.connect({ host: "127.0.0.1", port: PORT });
    const shape = [s.constructor.name, Object.prototype.toString.call(s), members(s)].join(" ");
    const wrote = await s.write("ping");
    const first = await s.read(2);
    const rest = await s.read();
    const end = await s.read();
    return [shape, wrote, first.constructor.name, text(first), text(rest), String(end)].join(" ");
  }],
  ["closed", async () => {
    const s = await net.connect({ host: "127.0.0.1", port: PORT });
    const closed = [s.close(), s.close()].join(",");
    let written;
    try { await s.write("late"); written = "written"; } catch (e) { written = failure(e); }
    return `${closed} ${await s.read()} ${written}`;
  }],
  ["refused", async () => {
    try { await net.connect({ host: "127.0.0.1", port: PORT + 1 }); return "connected"; } catch (e) { return failure(e); }
  }],
  ["options", async () => {
    try { await net.connect({ host: "127.0.0.1" }); return "connected"; } catch (e) { return failure(e); }
  }],
])";
    AppStage stage(component::Root{}, sockets_window(server.port(), checks));
    ASSERT_TRUE(stage.started()) << stage.listing();

    EXPECT_TRUE(sockets_shows(stage, "talk Socket [object Socket] close,dispose,read,write  Uint8Array po ng null")) << stage.listing();
    EXPECT_TRUE(sockets_shows(stage, "closed , null Error ERR_SOCKET_CLOSED socket is closed")) << stage.listing();
    const uint16_t other = uint16_t(server.port() + 1);
    EXPECT_TRUE(sockets_shows(stage, fmt::format("refused Error ERR_ACCESS_DENIED a socket to `127.0.0.1:{0}` is not granted; "
                                                 "add \"127.0.0.1:{0}\" to capabilities.network.sockets",
                                                 other)))
        << stage.listing();
    EXPECT_TRUE(sockets_shows(stage, "options TypeError undefined connect: `options`: `port` is missing")) << stage.listing();
    EXPECT_EQ(server.accepted(), 2);
}

TEST(ScriptSockets, AWebSocketConnectionCarriesTextAndBytesAndClosesWithItsStatus) {
    SocketsServer server([](int fd) {
        Peer peer(fd, nullptr);
        peer.handshake();
        peer.echo();
    });
    const std::string checks = R"([
  ["talk", async () => {
    const c = await websocket.connect(URL);
    const shape = [c.constructor.name, Object.prototype.toString.call(c), members(c), c.closeCode, c.closeReason].join(" ");
    await c.write("hello");
    const echoed = await c.read();
    await c.write(new Uint8Array([1, 2, 250]));
    const bytes = await c.read();
    const closed = await c.close(3001, "done");
    const end = await c.read();
    return [shape, echoed, bytes.constructor.name, Array.from(bytes).join(","), closed, c.closeCode, c.closeReason, String(end)].join(" ");
  }],
  ["refused", async () => {
    try { await websocket.connect(`ws://localhost:${PORT}/`); return "connected"; } catch (e) { return failure(e); }
  }],
])";
    AppStage stage(component::Root{}, sockets_window(server.port(), checks));
    ASSERT_TRUE(stage.started()) << stage.listing();

    EXPECT_TRUE(sockets_shows(stage, "talk WebSocketConnection [object WebSocketConnection] close,closeCode,closeReason,dispose,"
                                     "read,write   hello Uint8Array 1,2,250  3001 done null"))
        << stage.listing();
    EXPECT_TRUE(sockets_shows(stage, fmt::format("refused Error ERR_ACCESS_DENIED a WebSocket to `ws://localhost:{}/` is not "
                                                 "granted; add its host to capabilities.network.hosts or a GET rule in "
                                                 "capabilities.network.http",
                                                 server.port())))
        << stage.listing();
    EXPECT_EQ(server.accepted(), 1);
}

TEST(ScriptSockets, ConnectRefusalsRejectWithTheirExactMessages) {
    struct Row {
        const char* options;
        std::string expected;
    };
    const std::vector<Row> table = {
        {R"("x")", R"(TypeError|connect: `options`: expected an object, got "x")"},
        {"{}", "TypeError|connect: `options`: `host` is missing"},
        {R"({ host: "a" })", "TypeError|connect: `options`: `port` is missing"},
        {"{ host: null, port: 1 }", "TypeError|connect: `options`: `host` is missing"},
        {"{ host: 1, port: 1 }", "TypeError|connect: `options`: `host`: expected a string, got 1"},
        {R"({ host: "a", port: 70000 })",
         "TypeError|connect: `options`: `port`: expected an integer that fits u16, got 70000"},
        {R"({ host: "::1", port: 7 })",
         R"(Error|a socket to `[::1]:7` is not granted; add "[::1]:7" to capabilities.network.sockets|{"code":"ERR_ACCESS_DENIED","permission":"network","resource":"[::1]:7"})"},
        {R"({ host: "EXAMPLE.org", port: 80 })",
         R"(Error|a socket to `example.org:80` is not granted; add "example.org:80" to capabilities.network.sockets|{"code":"ERR_ACCESS_DENIED","permission":"network","resource":"example.org:80"})"},
        {R"({ host: "[::1]", port: 8 })",
         R"(Error|a socket to `[::1]:8` is not granted; add "[::1]:8" to capabilities.network.sockets|{"code":"ERR_ACCESS_DENIED","permission":"network","resource":"[::1]:8"})"},
    };
    std::string checks = "[";
    for (size_t i = 0; i < table.size(); ++i)
        checks += fmt::format("[\"row{}\", () => settled(net.connect({}))],", i, table[i].options);
    checks += "]";
    AppStage stage(component::Root{}, sockets_window(9, checks));
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(sockets_line(stage, fmt::format("row{}", i)), fmt::format("row{} {}", i, table[i].expected)) << table[i].options;
}

TEST(ScriptSockets, TheHostsHookRefusesWithItsOwnError) {
    auto asked = std::make_shared<std::vector<std::string>>();
    auto lock = std::make_shared<std::mutex>();
    auto refuse = std::make_shared<const std::function<std::optional<kiv_core::element::system::JsError>(std::string_view)>>(
        [asked, lock](std::string_view endpoint) -> std::optional<kiv_core::element::system::JsError> {
            std::lock_guard held(*lock);
            asked->emplace_back(endpoint);
            return kiv_core::element::system::JsError::error("not now").with_code("E_HOST");
        });
    AppStage stage(component::Root{},
                   sockets_window(9, R"([["hook", () => settled(net.connect({ host: "127.0.0.1", port: PORT }))]])", refuse));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(sockets_line(stage, "hook"), R"(hook Error|not now|{"code":"E_HOST"})");
    std::lock_guard held(*lock);
    EXPECT_EQ(*asked, std::vector<std::string>{"127.0.0.1:9"});
}

TEST(ScriptSockets, OpenFailuresNameTheStepTheHostAndThePort) {
    const uint16_t port = kiv_core::runtime::testing::closed_port();
    const std::string checks = R"([
  ["refused", () => settled(net.connect({ host: "127.0.0.1", port: PORT }))],
  ["unknown", () => settled(net.connect({ host: "no-such-host.invalid", port: 80 }))],
])";
    AppStage stage(component::Root{}, sockets_window(port, checks, nullptr, {{"no-such-host.invalid", 80}}));
    ASSERT_TRUE(stage.started()) << stage.listing();
    const std::string refused = sockets_line(stage, "refused");
    EXPECT_TRUE(refused.starts_with(fmt::format("refused Error|connecting to 127.0.0.1:{} failed: Connection refused (os error ", port)))
        << refused;
    EXPECT_TRUE(refused.ends_with(fmt::format(R"({{"code":"ECONNREFUSED","syscall":"connect","address":"127.0.0.1","port":{}}})", port)))
        << refused;
    const std::string unknown = sockets_line(stage, "unknown");
    EXPECT_TRUE(unknown.starts_with("unknown Error|resolving no-such-host.invalid:80 failed: ")) << unknown;
    EXPECT_TRUE(unknown.ends_with(R"({"code":"ENOTFOUND","syscall":"getaddrinfo","address":"no-such-host.invalid","port":80})"))
        << unknown;
}

TEST(ScriptSockets, ASocketEchoesAndKeepsItsLimits) {
    SocketsServer server([](int fd) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !kiv_core::runtime::testing::send_all(fd, std::string_view(buffer, size_t(n)))) return;
        }
    });
    const std::string checks = R"([
  ["echo", async () => {
    const s = await net.connect({ host: "127.0.0.1", port: PORT });
    const out = [await settled(s.write("héllo"))];
    const echoed = [];
    while (echoed.length < 6) echoed.push(...await s.read());
    out.push(new TextDecoder().decode(new Uint8Array(echoed)));
    const twoByte = "é".repeat(1048576 / 2);
    for (const call of [() => s.read(0), () => s.read(1048577), () => s.read(-1), () => s.read("8"), () => s.write(5),
                        () => s.write(twoByte + "x"), () => s.write(twoByte)])
      out.push(await settled(call()));
    // The megabyte came back; a read of the largest size takes what has arrived.
    let back = 0;
    while (back < 1048576) back += (await s.read(1048576)).length;
    out.push(back, s.close(), s.close(), await settled(s.read()), await settled(s.write("late")));
    return out.join(" ~ ");
  }],
])";
    AppStage stage(component::Root{}, sockets_window(server.port(), checks));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(sockets_line(stage, "echo"),
              "echo undefined ~ héllo ~ null ~ "
              R"(RangeError|socket read exceeded the 1048576 byte limit|{"code":"ERR_OUT_OF_RANGE"} ~ )"
              "TypeError|Socket.read: `size`: expected an integer that fits u64, got -1 ~ "
              R"(TypeError|Socket.read: `size`: expected a number, got "8" ~ )"
              "TypeError|Socket.write: `data`: expected a string, got 5 ~ "
              R"(RangeError|socket write exceeded the 1048576 byte limit|{"code":"ERR_OUT_OF_RANGE"} ~ )"
              "undefined ~ 1048576 ~  ~  ~ null ~ "
              R"(Error|socket is closed|{"code":"ERR_SOCKET_CLOSED"})");
}

TEST(ScriptSockets, ThePeersEndReadsAsNull) {
    SocketsServer server([](int fd) { kiv_core::runtime::testing::send_all(fd, "bye"); });
    const std::string checks = R"([
  ["end", async () => {
    const s = await net.connect({ host: "127.0.0.1", port: PORT });
    let got = "";
    for (let bytes = await s.read(); bytes !== null; bytes = await s.read()) got += text(bytes);
    return `${got} ${await s.read()}`;
  }],
])";
    AppStage stage(component::Root{}, sockets_window(server.port(), checks));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(sockets_line(stage, "end"), "end bye null");
}

TEST(ScriptSockets, CloseWakesAWaitingReadAndFailsWaitingWrites) {
    // A peer that neither reads nor writes, with a small window: writes wait.
    kiv_core::runtime::testing::Gate gate;
    SocketsServer server([&](int) { gate.wait(); }, {.receive_buffer = 4096, .on_stop = [&] { gate.open(); }});
    const std::string checks = R"([
  ["close", async () => {
    const s = await net.connect({ host: "127.0.0.1", port: PORT });
    const reading = settled(s.read());
    // Four writes of a mebibyte fill the backlog; a fifth made before any finished is refused.
    const mib = "w".repeat(1048576);
    const writes = [0, 1, 2, 3].map(() => settled(s.write(mib)));
    const fifth = await settled(s.write("x"));
    s.close();
    const read = await reading;
    // The peer reads nothing, so at least the last write still waited for its turn.
    const last = await writes[3];
    await Promise.all(writes);
    // Finished writes leave the backlog: the same socket refuses only because it is closed.
    return [fifth, read, last, await settled(s.write("x"))].join(" ~ ");
  }],
])";
    AppStage stage(component::Root{}, sockets_window(server.port(), checks));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(sockets_line(stage, "close"),
              R"(close Error|socket writes waiting to be sent exceeded the 4194304 byte limit|{"code":"ERR_KIV_QUOTA_EXCEEDED"} ~ )"
              R"(null ~ Error|socket is closed|{"code":"ERR_SOCKET_CLOSED"} ~ Error|socket is closed|{"code":"ERR_SOCKET_CLOSED"})");
}

TEST(ScriptSockets, ASilentPeerTimesAReadOutAndTheSocketStaysUsable) {
    kiv_core::runtime::testing::Gate speak;
    SocketsServer server(
        [&](int fd) {
            speak.wait();
            kiv_core::runtime::testing::send_all(fd, "late");
            kiv_core::runtime::testing::read_to_end(fd);
        },
        {.on_stop = [&] { speak.open(); }});
    const std::string checks = R"([
  ["silent", async () => {
    globalThis.silentSocket = await net.connect({ host: "127.0.0.1", port: PORT });
    const began = Date.now();
    const reading = settled(silentSocket.read());
    lines[0].set("silent reading");
    const outcome = await reading;
    return `${outcome} after ${Math.floor((Date.now() - began) / 1000)} s`;
  }],
  ["later", async () => `${await settled(silentSocket.read())} ${silentSocket.close() === undefined}`],
])";
    AppStage stage(component::Root{}, sockets_window(server.port(), checks));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(sockets_shows(stage, "silent reading")) << stage.listing();
    // The read gives up after 30 seconds of the application's clock, not before: the stage moves
    // the clock on a second at a time, and the script tells how long its read waited.
    for (int second = 0; second < 40 && stage.find_text("silent reading"); ++second)
        ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1'000)));
    EXPECT_EQ(sockets_line(stage, "silent"),
              R"(silent Error|socket.read(size) timed out|{"code":"ETIMEDOUT","syscall":"read"} after 30 s)");
    speak.open();
    ASSERT_TRUE(stage.click_text("go")) << stage.listing();
    EXPECT_EQ(sockets_line(stage, "later"), "later bytes late true");
}

TEST(ScriptSockets, ShortReadsTakeWhatArrivedInOrderAndLeaveTheRest) {
    // The peer speaks only once a read waits, so the bytes arrive while a read stands on the socket.
    kiv_core::runtime::testing::Gate speak;
    SocketsServer server(
        [&](int fd) {
            speak.wait();
            kiv_core::runtime::testing::send_all(fd, "abcdefg");
            kiv_core::runtime::testing::read_to_end(fd);
        },
        {.on_stop = [&] { speak.open(); }});
    const std::string checks = R"([
  ["short", async () => {
    const s = await net.connect({ host: "127.0.0.1", port: PORT });
    const first = s.read(2);
    lines[0].set("short reading");
    const sizes = [];
    let got = "";
    for (let bytes = await first;; bytes = await s.read(2)) {
      sizes.push(bytes.length);
      got += text(bytes);
      if (got.length >= 7) break;
    }
    s.close();
    return `${got} ${sizes.every((n) => n >= 1 && n <= 2)}`;
  }],
])";
    AppStage stage(component::Root{}, sockets_window(server.port(), checks));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(sockets_shows(stage, "short reading")) << stage.listing();
    speak.open();
    EXPECT_EQ(sockets_line(stage, "short"), "short abcdefg true");
}

TEST(ScriptSockets, ThirtyTwoSocketsAtATime) {
    SocketsServer server([](int fd) { kiv_core::runtime::testing::read_to_end(fd); });
    const std::string checks = R"([
  ["slots", async () => {
    const open = () => net.connect({ host: "127.0.0.1", port: PORT });
    const sockets = [];
    for (let i = 0; i < 32; i++) sockets.push(await open());
    const refused = await settled(open());
    sockets.shift().close();
    sockets.push(await open());
    for (const s of sockets) s.close();
    // Every slot is free again.
    const again = [];
    for (let i = 0; i < 32; i++) again.push(await open());
    for (const s of again) s.close();
    return `${refused} ~ ${again.length}`;
  }],
])";
    AppStage stage(component::Root{}, sockets_window(server.port(), checks));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(sockets_line(stage, "slots"),
              R"(slots Error|At most 32 concurrent sockets are allowed per VM|{"code":"ERR_KIV_QUOTA_EXCEEDED"} ~ 32)");
}

// Opens `count` connections one after another, each used and closed before the next; the check
// answers how many went through. With more than the 32 connection slots of a runtime, a
// connection whose slot was kept would stop the loop.
constexpr std::string_view SOCKETS_LOOP = R"(
  async () => {{
    let done = 0;
    for (let i = 0; i < {count}; i++) {{
      {body}
      done++;
    }}
    return `${{done}} opened`;
  }}
)";

constexpr std::string_view NET_ROUND = R"(
      const s = await net.connect({ host: "127.0.0.1", port: PORT });
      await s.write("x");
      if (text(await s.read()) !== "x") throw new Error(`socket ${i} lost its echo`);
      s.close();)";

constexpr std::string_view WEBSOCKET_ROUND = R"(
      const c = await websocket.connect(URL);
      await c.write("x");
      if (await c.read() !== "x") throw new Error(`connection ${i} lost its echo`);
      await c.close();)";

struct LoopRun {
    size_t warm_resident = 0, resident = 0;
    size_t warm_files = 0, files = 0;
};

// Runs 100 connections to warm up, then (after a press on "go") 1,000 more, and reads the
// process's memory and open files after each.
LoopRun thousand_connections(uint16_t port, std::string_view round) {
    const std::string checks = fmt::format(
        "[[\"warm\", {}], [\"later\", {}]]", fmt::format(fmt::runtime(SOCKETS_LOOP), fmt::arg("count", 100), fmt::arg("body", round)),
        fmt::format(fmt::runtime(SOCKETS_LOOP), fmt::arg("count", 1000), fmt::arg("body", round)));
    LoopRun run;
    AppStage stage(component::Root{}, sockets_window(port, checks));
    EXPECT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(sockets_shows(stage, "warm 100 opened", std::chrono::seconds(60))) << stage.listing();
    run.warm_resident = held_bytes();
    run.warm_files = open_files();
    EXPECT_TRUE(stage.click_text("go")) << stage.listing();
    EXPECT_TRUE(sockets_shows(stage, "later 1000 opened", std::chrono::seconds(120))) << stage.listing();
    run.resident = held_bytes();
    run.files = open_files();
    return run;
}

// What 1,000 connections may add to what the process holds after the warm-up: far less
// than one read buffer (64 KiB) kept per connection would (over 60 MiB).
constexpr size_t THOUSAND_CONNECTIONS_GROWTH = 8u << 20;

TEST(ScriptSockets, AThousandSocketsOneAfterAnotherKeepMemoryFlat) {
    OneByOneServer server([](int fd) {
        const std::string got = kiv_core::runtime::testing::read_exact(fd, 1);
        if (!got.empty()) kiv_core::runtime::testing::send_all(fd, got);
        kiv_core::runtime::testing::read_to_end(fd);
    });
    const LoopRun run = thousand_connections(server.port(), NET_ROUND);
    EXPECT_EQ(server.accepted(), 1100);
    EXPECT_LE(run.files, run.warm_files + 2) << run.warm_files << " open files after the warm-up";
    EXPECT_LT(run.resident, run.warm_resident + THOUSAND_CONNECTIONS_GROWTH)
        << (double(run.resident) - double(run.warm_resident)) / 1048576.0 << " MiB more";
    std::printf("1000 sockets: held %+.2f MiB, open files %+d\n",
                (double(run.resident) - double(run.warm_resident)) / 1048576.0, int(run.files) - int(run.warm_files));
}

TEST(ScriptSockets, AThousandWebSocketsOneAfterAnotherKeepMemoryFlat) {
    OneByOneServer server([](int fd) {
        Peer peer(fd, nullptr);
        peer.handshake();
        peer.echo();
    });
    const LoopRun run = thousand_connections(server.port(), WEBSOCKET_ROUND);
    EXPECT_EQ(server.accepted(), 1100);
    EXPECT_LE(run.files, run.warm_files + 2) << run.warm_files << " open files after the warm-up";
    EXPECT_LT(run.resident, run.warm_resident + THOUSAND_CONNECTIONS_GROWTH)
        << (double(run.resident) - double(run.warm_resident)) / 1048576.0 << " MiB more";
    std::printf("1000 WebSockets: held %+.2f MiB, open files %+d\n",
                (double(run.resident) - double(run.warm_resident)) / 1048576.0, int(run.files) - int(run.warm_files));
}

}  // namespace
}  // namespace kiv_platform_macos::testing
