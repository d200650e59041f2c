// A script application opening WebSocket connections on the application stage against servers on
// the loopback interface: the opening request carries the script's headers and a user agent of its
// own unless the script names one; over TLS a server the trust store vouches for is reached by its
// name, carries messages and closes, while the same server is refused before it is trusted; messages
// arrive whole from fragments; how the server ends is what the connection records; refused calls
// change nothing; one read waits at a time; a full buffer stops the socket being read; and a close
// the server never answers times out on the application's clock, as does a write that cannot get
// out; eight commands wait at most; and 32 connections are open at a time.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/tests/websocket/ws_peer.h"
#include "kiv-engine/script/script.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using HandshakeServer = kiv_core::runtime::testing::LoopbackServer;
using kiv_core::runtime::testing::Peer;

// A page of one text line per check; `{checks}` is a script array of [label, async function]
// entries, each answering the line it shows. A press on "go" starts the checks labelled "later".
constexpr std::string_view HANDSHAKE_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";
import * as websocket from "websocket";

const PORT = {port};
const described = (e) => `${{e.constructor.name}}|${{e.message}}` + (e.code !== undefined ? `|${{e.code}}` : "");
const attempt = async (f) => {{ try {{ return await settled(f()); }} catch (e) {{ return described(e); }} }};
const settled = (p) => p.then((v) => (v === undefined ? "undefined" : v === null ? "null" : v instanceof Uint8Array ? `bytes ${{[...v]}}` : String(v)), described);
const checks = {checks};
const lines = checks.map(([label]) => signal(`${{label}} waiting`));
const run = ([label, check], i) =>
  check().then((line) => lines[i].set(`${{label}} ${{line}}`)).catch((e) => lines[i].set(`${{label}} rejected ${{described(e)}}`));
checks.forEach((c, i) => {{ if (!c[0].startsWith("later")) run(c, i); }});

function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 }});
  const go = element("view");
  prop(go, "style", {{ width: 80, height: 24, backgroundColor: "#285ac8" }});
  prop(go, "onPress", () => checks.forEach((c, i) => {{ if (c[0].startsWith("later")) run(c, i); }}));
  const label = element("text");
  prop(label, "style", {{ fontSize: 12, color: "#ffffff" }});
  insert(label, "go");
  append(go, label);
  append(page, go);
  for (const line of lines) {{
    const t = element("text");
    prop(t, "style", {{ fontSize: 11, height: 18, color: "#202020" }});
    insert(t, () => line());
    append(page, t);
  }}
  return page;
}}

mount(Page);
)";

StageOptions handshake_window(uint16_t port, std::string_view checks, std::vector<std::string> hosts) {
    StageOptions options;
    options.width = 1600;
    options.height = 200;
    options.name = "Handshakes";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(HANDSHAKE_BUNDLE), fmt::arg("port", port), fmt::arg("checks", checks));
    kiv_core::access::Capabilities granted;
    for (std::string& host : hosts) granted.network.hosts.push_back(kiv_core::access::HostPattern{std::move(host)});
    script->access = std::make_shared<const kiv_core::access::Access>(std::move(granted), std::nullopt);
    options.script = std::move(script);
    return options;
}

// The line a check shows once it has answered; empty when it did not answer within the wait.
std::string handshake_line(AppStage& stage, std::string_view label) {
    const std::string prefix = std::string(label) + " ";
    const std::string waiting = prefix + "waiting";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
        for (const std::string& shown : stage.texts())
            if (shown.starts_with(prefix) && shown != waiting) return shown;
        if (!stage.settle()) break;
    }
    return {};
}

TEST(ScriptWebSocketPeers, TheRequestCarriesTheScriptsHeadersAndAUserAgent) {
    std::mutex lock;
    std::condition_variable recorded;
    std::vector<std::string> heads;
    HandshakeServer server([&](int fd) {
        Peer peer(fd, nullptr);
        std::string head = peer.handshake();
        {
            std::lock_guard guard(lock);
            heads.push_back(head);
        }
        recorded.notify_all();
        peer.echo();
    });
    // Both connections are open at once: each holds a connection slot of its own.
    const std::string checks = R"([
  ["both", async () => {
    const first = await websocket.connect(`ws://127.0.0.1:${PORT}/chat?room=1`, { headers: { "X-Token": "t", "Accept": "*/*" } });
    const second = await websocket.connect(`ws://127.0.0.1:${PORT}/`, { headers: { "USER-AGENT": "mine" } });
    const answer = `${first.constructor.name} ${second.constructor.name} ${await settled(first.write("a"))} ${await settled(first.read())} ` +
                   `${await settled(second.write("b"))} ${await settled(second.read())}`;
    await first.close();
    await second.close();
    return answer;
  }],
])";
    AppStage stage(component::Root{}, handshake_window(server.port(), checks, {"127.0.0.1"}));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(handshake_line(stage, "both"), "both WebSocketConnection WebSocketConnection undefined a undefined b");

    // The server notes a request just after answering it.
    std::unique_lock guard(lock);
    recorded.wait(guard, [&] { return heads.size() == 2; });
    if (!heads[0].starts_with("GET /chat")) std::swap(heads[0], heads[1]);
    const std::string& first = heads[0];
    EXPECT_TRUE(first.starts_with("GET /chat?room=1 HTTP/1.1\r\n")) << first;
    EXPECT_EQ(Peer::header(first, "Host"), fmt::format("127.0.0.1:{}", server.port()));
    EXPECT_EQ(Peer::header(first, "Upgrade"), "websocket");
    EXPECT_EQ(Peer::header(first, "Sec-WebSocket-Version"), "13");
    EXPECT_EQ(Peer::header(first, "User-Agent"), "kiv/0.5.1");
    EXPECT_LT(first.find("x-token: t\r\n"), first.find("accept: */*\r\n"));
    EXPECT_EQ(Peer::header(heads[1], "User-Agent"), "mine");
    EXPECT_EQ(heads[1].find("kiv/0.5.1"), std::string::npos);
}

// Trusts the test authority for the length of a test, through OpenSSL's own variable for the
// trust store's file.
struct StageTrustedFile {
    explicit StageTrustedFile(const std::string& file) {
        if (const char* old = std::getenv("SSL_CERT_FILE")) m_old = old;
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    ~StageTrustedFile() {
        if (m_old)
            ::setenv("SSL_CERT_FILE", m_old->c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
    }
    StageTrustedFile(const StageTrustedFile&) = delete;
    StageTrustedFile& operator=(const StageTrustedFile&) = delete;
    std::optional<std::string> m_old;
};

TEST(ScriptWebSocketPeers, AServerTheTrustStoreVouchesForIsReachedByItsName) {
    kiv_core::runtime::testing::TestAuthority authority("localhost");
    std::mutex lock;
    std::vector<std::string> names;
    HandshakeServer server([&](int fd) {
        SSL* ssl = authority.accept(fd);
        if (!ssl) return;
        {
            std::lock_guard guard(lock);
            const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            names.push_back(name ? name : "(none)");
        }
        Peer peer(fd, ssl);
        peer.handshake();
        peer.echo();
    });
    const std::string checks = R"([
  ["untrusted", async () => settled(websocket.connect(`wss://localhost:${PORT}/`))],
  ["later", async () => {
    const c = await websocket.connect(`wss://localhost:${PORT}/`);
    const named = `${c.constructor.name} ${await settled(c.write("secret"))} ${await settled(c.read())} ${await settled(c.close())} ${c.closeCode}`;
    const literal = await websocket.connect(`wss://127.0.0.1:${PORT}/`);
    return `${named} / ${literal.constructor.name} ${await settled(literal.close())}`;
  }],
])";
    AppStage stage(component::Root{}, handshake_window(server.port(), checks, {"localhost", "127.0.0.1"}));
    ASSERT_TRUE(stage.started()) << stage.listing();
    // Without the authority, the system's store knows nothing of it.
    const std::string untrusted = handshake_line(stage, "untrusted");
    EXPECT_TRUE(untrusted.starts_with("untrusted Error|WebSocket handshake failed: certificate verify failed: ")) << untrusted;
    EXPECT_TRUE(untrusted.ends_with("|EPROTO")) << untrusted;

    StageTrustedFile trusted(authority.ca_file());
    ASSERT_TRUE(stage.click_text("go")) << stage.listing();
    // Then an address literal is checked against the certificate's addresses and sent as no name.
    EXPECT_EQ(handshake_line(stage, "later"),
              "later WebSocketConnection undefined secret undefined 1000 / WebSocketConnection undefined");
    std::lock_guard guard(lock);
    // The refused attempt never finished its handshake on the server's side.
    EXPECT_EQ(names, (std::vector<std::string>{"localhost", "(none)"}));
}

TEST(ScriptWebSocketPeers, TextAndBytesGoBothWaysAndAFragmentedMessageArrivesWhole) {
    std::atomic<bool> ponged{false};
    HandshakeServer server([&](int fd) {
        Peer peer(fd, nullptr);
        peer.handshake();
        // A text message in three fragments, with a ping between them.
        peer.send_frame(1, "frag", false);
        peer.send_frame(9, "are you there");
        peer.send_frame(0, "men", false);
        peer.send_frame(0, "ted", true);
        auto pong = peer.next_frame();
        ponged = pong && pong->opcode == 10 && pong->payload == "are you there" && pong->masked;
        peer.echo();
    });
    // A long message crosses the two-byte and eight-byte length forms; the server answers the close
    // with the same code; a closed connection reads its end and refuses writes.
    const std::string checks = R"([
  ["messages", async () => {
    const c = await websocket.connect(`ws://127.0.0.1:${PORT}/`);
    const parts = [c.constructor.name, String(c.closeCode), String(c.closeReason), await settled(c.read())];
    parts.push(await settled(c.write("héllo")), await settled(c.read()));
    parts.push(await settled(c.write(new Uint8Array([0, 1, 255]))), await settled(c.read()));
    const long = "l".repeat(70000);
    parts.push(await settled(c.write(long)), (await c.read()) === long);
    parts.push("/", await settled(c.close(3001, "done")), c.closeCode, c.closeReason, await settled(c.read()));
    parts.push(await settled(c.write("late")), await settled(c.close()));
    return parts.join(" ");
  }],
])";
    AppStage stage(component::Root{}, handshake_window(server.port(), checks, {"127.0.0.1"}));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(handshake_line(stage, "messages"),
              "messages WebSocketConnection null null fragmented undefined héllo undefined bytes 0,1,255 undefined true / "
              "undefined 3001 done null Error|WebSocket connection is closed|ERR_SOCKET_CLOSED undefined");
    EXPECT_TRUE(ponged);
}

TEST(ScriptWebSocketPeers, HowTheServerEndsIsWhatTheConnectionRecords) {
    struct Row {
        std::function<void(Peer&)> ending;
        int reads;
        std::string expected;
    };
    const std::string oversize(8388609, 'o');
    const std::vector<Row> table = {
        {[](Peer& p) {
             for (const char* m : {"a", "b", "c"}) p.send_text(m);
             p.send_close(4000, "bye");
             p.next_frame();
         },
         5, "a b c null null / 4000 bye"},
        {[](Peer& p) {
             p.send_frame(8, "");
             p.next_frame();
         },
         1, "null / 1005 "},
        {[](Peer& p) { p.send_text("last"); }, 3,
         "last Error|WebSocket connection ended without a close handshake|ERR_SOCKET_CLOSED "
         "Error|WebSocket connection ended without a close handshake|ERR_SOCKET_CLOSED / 1006 "},
        {[&](Peer& p) {
             p.send_text("kept");
             p.send_text(oversize);
         },
         2, "kept Error|WebSocket read failed: a frame of 8388609 bytes exceeds the 8388608 byte limit|EMSGSIZE / 1006 "},
        {[](Peer& p) { p.send_frame(1, std::string("\xff\xfe", 2)); }, 1,
         "Error|WebSocket read failed: a text message is not valid UTF-8|EPROTO / 1006 "},
        {[](Peer& p) { p.write(std::string("\x81\x81xxxxy", 7)); }, 1,
         "Error|WebSocket read failed: the server masked a frame|EPROTO / 1006 "},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.expected);
        HandshakeServer server([&](int fd) {
            Peer peer(fd, nullptr);
            peer.handshake();
            row.ending(peer);
        });
        const std::string checks = fmt::format(R"([
  ["ended", async () => {{
    const c = await websocket.connect(`ws://127.0.0.1:${{PORT}}/`);
    const reads = [];
    for (let i = 0; i < {}; ++i) reads.push(await settled(c.read()));
    return `${{reads.join(" ")}} / ${{c.closeCode}} ${{c.closeReason}}`;
  }}],
])",
                                               row.reads);
        AppStage stage(component::Root{}, handshake_window(server.port(), checks, {"127.0.0.1"}));
        ASSERT_TRUE(stage.started()) << stage.listing();
        EXPECT_EQ(handshake_line(stage, "ended"), "ended " + row.expected);
    }
}

TEST(ScriptWebSocketPeers, RefusedCallsChangeNothing) {
    HandshakeServer server([](int fd) {
        Peer peer(fd, nullptr);
        peer.handshake();
        peer.echo();
    });
    // The reason is checked before the code. An exact 8 MiB message goes, and the connection stays open.
    const std::string checks = R"([
  ["refused", async () => {
    const c = await websocket.connect(`ws://127.0.0.1:${PORT}/`);
    const reason = "é".repeat(62);
    const calls = [
      () => c.write(5), () => c.write(null), () => c.write("x".repeat(8388609)),
      () => c.close("x"), () => c.close(1000, 5), () => c.close(1000, reason), () => c.close(1001, reason),
      () => c.close(1001), () => c.close(2999), () => c.close(5000), () => c.close(3000.5),
    ];
    const answers = [];
    for (const call of calls) answers.push(await attempt(call));
    answers.push(await settled(c.write("m".repeat(8388608))), (await c.read()).length, String(c.closeCode));
    answers.push(await settled(c.close(null, "bye")), c.closeCode, c.closeReason);
    return answers.join("\n");
  }],
])";
    AppStage stage(component::Root{}, handshake_window(server.port(), checks, {"127.0.0.1"}));
    ASSERT_TRUE(stage.started()) << stage.listing();
    const std::string answered = handshake_line(stage, "refused");
    std::vector<std::string> answers;
    for (size_t at = 0, next = 0; at <= answered.size(); at = next + 1) {
        next = answered.find('\n', at);
        if (next == std::string::npos) next = answered.size();
        answers.push_back(answered.substr(at, next - at));
    }
    const std::string range = "|ERR_OUT_OF_RANGE";
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "refused TypeError|WebSocketConnection.write: `data`: expected a string or Uint8Array, got 5",
                           "TypeError|WebSocketConnection.write: `data`: expected a string or Uint8Array, got null",
                           "RangeError|WebSocket write of 8388609 bytes exceeded the 8388608 byte limit" + range,
                           R"(TypeError|WebSocketConnection.close: `code`: expected a number, got "x")",
                           "TypeError|WebSocketConnection.close: `reason`: expected a string, got 5",
                           "RangeError|WebSocket close reason of 124 bytes exceeded the 123 byte limit" + range,
                           "RangeError|WebSocket close reason of 124 bytes exceeded the 123 byte limit" + range,
                           "RangeError|WebSocket close code 1001 is neither 1000 nor an integer from 3000 to 4999" + range,
                           "RangeError|WebSocket close code 2999 is neither 1000 nor an integer from 3000 to 4999" + range,
                           "RangeError|WebSocket close code 5000 is neither 1000 nor an integer from 3000 to 4999" + range,
                           "RangeError|WebSocket close code 3000.5 is neither 1000 nor an integer from 3000 to 4999" + range,
                           "undefined", "8388608", "null", "undefined", "1000", "bye"}));
}

TEST(ScriptWebSocketPeers, AMessageWaitingForAParkedReadBypassesTheBuffer) {
    kiv_core::runtime::testing::Gate go;
    HandshakeServer server(
        [&](int fd) {
            Peer peer(fd, nullptr);
            peer.handshake();
            go.wait();
            peer.send_text("now");
            peer.echo();
        },
        {.on_stop = [&] { go.open(); }});
    // One read at a time: the second is refused while the first waits for the server.
    const std::string checks = R"([
  ["parked", async () => {
    const c = await websocket.connect(`ws://127.0.0.1:${PORT}/`);
    globalThis.parkedConnection = c;
    globalThis.parkedRead = settled(c.read());
    return attempt(() => c.read());
  }],
  ["later", async () => `${await parkedRead} ${await settled(parkedConnection.close())} ${parkedConnection.closeCode}`],
])";
    AppStage stage(component::Root{}, handshake_window(server.port(), checks, {"127.0.0.1"}));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(handshake_line(stage, "parked"), "parked TypeError|WebSocketConnection.read() already has an outstanding read");
    go.open();
    ASSERT_TRUE(stage.click_text("go")) << stage.listing();
    EXPECT_EQ(handshake_line(stage, "later"), "later now undefined 1000");
}

TEST(ScriptWebSocketPeers, EightUnreadMessagesStopTheSocketBeingRead) {
    std::mutex lock;
    std::vector<std::string> frames;
    HandshakeServer server([&](int fd) {
        Peer peer(fd, nullptr);
        peer.handshake();
        // Eight messages and a ping in one piece: the ping is behind a full buffer.
        std::string burst;
        for (int i = 0; i < 8; ++i) burst += std::string{char(0x81), char(2), 'm', char('0' + i)};
        burst += std::string{char(0x89), char(4)} + "ping";
        burst += std::string{char(0x81), char(2)} + "m8";
        peer.write(burst);
        for (;;) {
            auto f = peer.next_frame();
            if (!f) return;
            std::lock_guard guard(lock);
            frames.push_back(fmt::format("{} {}", f->opcode, f->payload));
            if (f->opcode == 8) {
                peer.send_frame(8, f->payload);
                return;
            }
        }
    });
    // Commands are served while the buffer is full; the ping waits unanswered.
    const std::string checks = R"([
  ["unread", async () => {
    const c = await websocket.connect(`ws://127.0.0.1:${PORT}/`);
    const answers = [await settled(c.write("marker"))];
    for (let i = 0; i <= 8; ++i) answers.push(await settled(c.read()));
    answers.push(await settled(c.close()));
    return answers.join(" ");
  }],
])";
    AppStage stage(component::Root{}, handshake_window(server.port(), checks, {"127.0.0.1"}));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(handshake_line(stage, "unread"), "unread undefined m0 m1 m2 m3 m4 m5 m6 m7 m8 undefined");
    std::lock_guard guard(lock);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], "1 marker");
    EXPECT_EQ(frames[1], "10 ping");
    const std::string normal_closure = std::string("8 ") + char(0x03) + char(0xE8);
    EXPECT_EQ(frames[2], normal_closure);
}

TEST(ScriptWebSocketPeers, AServerThatNeverAnswersTheCloseTimesItOut) {
    kiv_core::runtime::testing::Gate done;
    std::atomic<bool> closing{false};
    HandshakeServer server(
        [&](int fd) {
            Peer peer(fd, nullptr);
            peer.handshake();
            auto f = peer.next_frame();
            closing = f && f->opcode == 8;
            done.wait();
        },
        {.on_stop = [&] { done.open(); }});
    const std::string checks = R"([
  ["closing", async () => {
    const c = await websocket.connect(`ws://127.0.0.1:${PORT}/`);
    globalThis.closingConnection = c;
    globalThis.closed = settled(c.close());
    return "sent";
  }],
  ["later", async () => `${await closed} ${closingConnection.closeCode} ${await settled(closingConnection.read())}`],
])";
    AppStage stage(component::Root{}, handshake_window(server.port(), checks, {"127.0.0.1"}));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_EQ(handshake_line(stage, "closing"), "closing sent");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!closing.load() && std::chrono::steady_clock::now() < give_up) ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(closing.load());
    // The close gives up after 30 seconds of the application's clock.
    for (int second = 0; second < 30; ++second) ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1'000)));
    ASSERT_TRUE(stage.click_text("go")) << stage.listing();
    EXPECT_EQ(handshake_line(stage, "later"), "later Error|WebSocket close timed out|ETIMEDOUT 1006 null");
}

TEST(ScriptWebSocketPeers, TheCommandQueueHoldsEightAndWritesWaitingHoldEightMebibytes) {
    kiv_core::runtime::testing::Gate go;
    HandshakeServer server(
        [&](int fd) {
            Peer peer(fd, nullptr);
            peer.handshake();
            go.wait();
            peer.echo();
        },
        {.on_stop = [&] { go.open(); }});
    // Queued in one turn of the script, so the connection takes none in between: the ninth is
    // refused at once. Later, the bytes of unanswered writes count against the next.
    const std::string checks = R"([
  ["queue", async () => {
    const c = await websocket.connect(`ws://127.0.0.1:${PORT}/`);
    globalThis.queueConnection = c;
    globalThis.queued = [];
    for (let i = 0; i < 8; ++i) queued.push(settled(c.write(`m${i}`)));
    return attempt(() => c.write("ninth"));
  }],
  ["later", async () => {
    const c = queueConnection;
    const answers = [(await Promise.all(queued)).join(",")];
    for (let i = 0; i < 8; ++i) answers.push(await settled(c.read()));
    const big = settled(c.write("b".repeat(8000000)));
    answers.push(await attempt(() => c.write("s".repeat(388609))));
    answers.push(await big, (await c.read()).length, await settled(c.write("s".repeat(388609))), await settled(c.close()));
    return answers.join(" ");
  }],
])";
    AppStage stage(component::Root{}, handshake_window(server.port(), checks, {"127.0.0.1"}));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(handshake_line(stage, "queue"),
              "queue Error|WebSocket command queue is full; wait for an outstanding operation|ERR_KIV_QUOTA_EXCEEDED");
    go.open();
    ASSERT_TRUE(stage.click_text("go")) << stage.listing();
    EXPECT_EQ(handshake_line(stage, "later"),
              "later undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined m0 m1 m2 m3 m4 m5 m6 m7 "
              "Error|WebSocket writes waiting to be sent exceeded the 8388608 byte limit|ERR_KIV_QUOTA_EXCEEDED "
              "undefined 8000000 undefined undefined");
}

TEST(ScriptWebSocketPeers, SendsQueuedTogetherKeepTheirOwnAnswersWhenTheFirstTimesOut) {
    // A peer that reads nothing through a small window: the first message cannot get out.
    kiv_core::runtime::testing::Gate go;
    std::atomic<bool> arriving{false};
    HandshakeServer server(
        [&](int fd) {
            Peer peer(fd, nullptr);
            peer.handshake();
            // The first bytes of the long message show that its write, and its deadline, began.
            char first = 0;
            if (::recv(fd, &first, 1, MSG_PEEK) == 1) arriving = true;
            go.wait();
        },
        {.receive_buffer = 4096, .on_stop = [&] { go.open(); }});
    const std::string checks = R"([
  ["sends", async () => {
    const c = await websocket.connect(`ws://127.0.0.1:${PORT}/`);
    const began = Date.now();
    const writes = [settled(c.write("b".repeat(8000000))), settled(c.write("a")), settled(c.write("c"))];
    const answers = [];
    for (const w of writes) answers.push(await w);
    answers.push(`after ${Math.floor((Date.now() - began) / 1000)} s`, c.closeCode, await settled(c.read()));
    return answers.join(" / ");
  }],
])";
    AppStage stage(component::Root{}, handshake_window(server.port(), checks, {"127.0.0.1"}));
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The write gives up after 30 seconds of the application's clock, not before: the stage moves
    // the clock on a second at a time, and the script tells how long its writes waited.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!arriving.load() && std::chrono::steady_clock::now() < give_up) ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(arriving.load());
    for (int second = 0; second < 40 && stage.find_text("sends waiting"); ++second)
        ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1'000)));
    EXPECT_EQ(handshake_line(stage, "sends"),
              "sends Error|WebSocket write timed out|ETIMEDOUT / Error|WebSocket connection is closed|ERR_SOCKET_CLOSED / "
              "Error|WebSocket connection is closed|ERR_SOCKET_CLOSED / after 30 s / 1006 / "
              "Error|WebSocket write timed out|ETIMEDOUT");
}

TEST(ScriptWebSocketPeers, ThirtyTwoConnectionsAtATime) {
    HandshakeServer server([](int fd) {
        Peer peer(fd, nullptr);
        peer.handshake();
        peer.echo();
    });
    // A closed connection gives its slot back; once all are closed, 32 open again.
    const std::string checks = R"([
  ["slots", async () => {
    const url = `ws://127.0.0.1:${PORT}/`;
    const open = [];
    for (let i = 0; i < 32; ++i) open.push(await websocket.connect(url));
    const refused = await attempt(() => websocket.connect(url));
    await open[0].close();
    open[0] = await websocket.connect(url);
    const closes = new Set();
    for (const c of open) closes.add(await settled(c.close()));
    const again = [];
    for (let i = 0; i < 32; ++i) again.push(await websocket.connect(url));
    for (const c of again) await c.close();
    return `${open.every((c) => c.constructor.name === "WebSocketConnection")} ${refused} ${[...closes]} ${again.length}`;
  }],
])";
    AppStage stage(component::Root{}, handshake_window(server.port(), checks, {"127.0.0.1"}));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(handshake_line(stage, "slots"),
              "slots true Error|At most 32 concurrent WebSockets are allowed per VM|ERR_KIV_QUOTA_EXCEEDED undefined 32");
}

}  // namespace
}  // namespace kiv_platform_macos::testing
