// The script WebSocket through a real host against WebSocket servers on the loopback interface
// (written in the tests, blocking sockets): the constructor's checks, refusals by the capability
// rules and by the engine's refusal function, the echo of text and bytes in both binary types,
// close codes and reasons from either side, subprotocols, the buffered amount and the outbound
// queue, the per-VM quota, and hostile sizes (a burst of 100,000 messages, an oversized frame, a
// thousand connections past the quota).

#include "kiv-js/tests/web_host.h"

#include "kiv-core/access/access.h"
#include "kiv-core/runtime/io/io.h"
#include "kiv-core/runtime/websocket/transport.h"
#include "kiv-core/tests/websocket/ws_peer.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kiv_js::web {
namespace {

using kiv_core::runtime::testing::LoopbackServer;
using kiv_core::runtime::testing::Peer;
using kiv_js::testing::expect_rows;
using kiv_js::testing::WebHost;

// A host whose rules grant WebSockets to the loopback address, and a loop that runs its scheduled
// work whenever the input/output thread wakes it, until a script condition holds.
struct SocketHost : WebHost {
    explicit SocketHost(bool grant = true) {
        kiv_core::access::Capabilities granted;
        if (grant) granted.network.hosts.push_back(kiv_core::access::HostPattern{"127.0.0.1"});
        host->set_system_access(std::make_shared<const kiv_core::access::Access>(std::move(granted), std::nullopt),
                                nullptr, kiv_core::element::system::Quotas(), std::nullopt);
        // The wake may come from the input/output thread at any time: it touches only this record.
        host->set_system_wake([wake = wake] {
            {
                std::lock_guard guard(wake->lock);
                wake->woken = true;
            }
            wake->changed.notify_all();
        });
    }
    ~SocketHost() {
        if (host) host->set_system_wake(nullptr);
    }

    // Runs the host's work until the expression reads "true"; false when it still does not after
    // the wait's bound (real time, only as a guard against a hang).
    bool until(std::string_view expression) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            host->run_system();
            if (value(expression) == "true") return true;
            std::unique_lock guard(wake->lock);
            if (!wake->changed.wait_until(guard, give_up, [&] { return wake->woken; })) return false;
            wake->woken = false;
        }
    }
    // One pass of the host's work without waiting.
    void turn() { host->run_system(); }

    struct Wake {
        std::mutex lock;
        std::condition_variable changed;
        bool woken = false;
    };
    std::shared_ptr<Wake> wake = std::make_shared<Wake>();
};

// The script's listeners: every event of socket `s` is logged as one line.
constexpr std::string_view SOCKET_LOG = R"(
    globalThis.log = [];
    globalThis.watch = (s) => {
      s.onopen = (e) => log.push(`open ${s.readyState} ${s.protocol} ${e.isTrusted}`);
      s.onmessage = (e) => log.push(typeof e.data === 'string' ? `text ${e.data}`
          : e.data instanceof ArrayBuffer ? `buffer ${e.data.byteLength}`
          : `blob ${e.data.size} [${e.data.type}]`);
      s.onerror = (e) => log.push(`error ${e.message}`);
      s.onclose = (e) => log.push(`close ${e.code} [${e.reason}] ${e.wasClean} ${s.readyState}`);
      return s;
    };
)";

std::string url_of(const LoopbackServer& server, std::string_view path = "/") {
    return "ws://127.0.0.1:" + std::to_string(server.port()) + std::string(path);
}

// A server that accepts the handshake (with `extra` header lines) and echoes until the close.
std::function<void(int)> echo_server(std::string extra = {}) {
    return [extra](int fd) {
        Peer peer(fd, nullptr);
        std::string head = peer.read_head();
        if (head.empty()) return;
        peer.accept(head, extra);
        peer.echo();
    };
}

TEST(WebSocketClass, TheConstructorChecksTheUrlAndTheProtocols) {
    WebHost f;
    expect_rows(f, {
        {"new WebSocket()", "throws: SyntaxError: Invalid WebSocket URL"},
        {"new WebSocket('/relative')", "throws: SyntaxError: Invalid WebSocket URL"},
        {"new WebSocket('http://example.com/')",
         "throws: SyntaxError: WebSocket requires a ws/wss URL without credentials or fragment"},
        {"new WebSocket('ws://example.com/#')",
         "throws: SyntaxError: WebSocket requires a ws/wss URL without credentials or fragment"},
        {"new WebSocket('ws://user@example.com/')",
         "throws: SyntaxError: WebSocket requires a ws/wss URL without credentials or fragment"},
        {"new WebSocket('ws://:secret@example.com/')",
         "throws: SyntaxError: WebSocket requires a ws/wss URL without credentials or fragment"},
        {"new WebSocket('WS://EXAMPLE.com').url", "ws://example.com/"},
        {"new WebSocket('ws://example.com', ['chat', 'chat'])",
         "throws: SyntaxError: Invalid or duplicate WebSocket protocol"},
        {"new WebSocket('ws://example.com', ['Chat', 'chat']).readyState", "0"},
        {"new WebSocket('ws://example.com', [])", "[object WebSocket]"},
        {"new WebSocket('ws://example.com', '')", "throws: SyntaxError: Invalid or duplicate WebSocket protocol"},
        {"new WebSocket('ws://example.com', 'a b')", "throws: SyntaxError: Invalid or duplicate WebSocket protocol"},
        {"new WebSocket('ws://example.com', 'a,b')", "throws: SyntaxError: Invalid or duplicate WebSocket protocol"},
        {"new WebSocket('ws://example.com', 'caf\\u00e9')",
         "throws: SyntaxError: Invalid or duplicate WebSocket protocol"},
        {"new WebSocket('ws://example.com', {})", "throws: TypeError: value is not iterable"},
        {"new WebSocket('ws://example.com', { [Symbol.iterator]() { return 1; } })",
         "throws: TypeError: iterator is not an object"},
        {"new WebSocket('ws://example.com', { [Symbol.iterator]() { return { next() { return 1; } }; } })",
         "throws: TypeError: iterator result is not an object"},
        {"(() => { let closed = false; const it = { [Symbol.iterator]() { return { next() { return { value: "
         "{ toString() { throw new Error('bad'); } }, done: false }; }, return() { closed = true; return {}; } }; } };"
         " try { new WebSocket('ws://example.com', it); } catch (e) { return `${e.message} ${closed}`; } })()",
         "bad true"},
    });
}

TEST(WebSocketClass, MembersReadTheRecordAndCheckCodesReasonsAndState) {
    WebHost f;
    EXPECT_EQ(f.run("globalThis.s = new WebSocket('ws://example.com');"), "");
    expect_rows(f, {
        {"[WebSocket.CONNECTING, WebSocket.OPEN, WebSocket.CLOSING, WebSocket.CLOSED, s.OPEN].join()", "0,1,2,3,1"},
        {"s instanceof EventTarget", "true"},
        {"[WebSocket.length, s.send.length, s.close.length].join()", "1,1,0"},
        {"JSON.stringify([s.extensions, s.protocol, s.binaryType, s.bufferedAmount])", "[\"\",\"\",\"blob\",0]"},
        {"s.send('x')", "throws: InvalidStateError: WebSocket is connecting"},
        {"WebSocket.prototype.send.call({}, 'x')", "throws: TypeError: Illegal invocation: not a WebSocket"},
        {"(s.binaryType = 'Blob', s.binaryType)", "blob"},
        {"(s.binaryType = 'arraybuffer', s.binaryType)", "arraybuffer"},
        {"(s.binaryType = 'other', s.binaryType)", "arraybuffer"},
        {"(s.onmessage = () => 1, typeof s.onmessage)", "function"},
        {"(s.onmessage = null, s.onmessage)", "null"},
    });
    struct CloseRow {
        const char* arguments;
        const char* expected;
    };
    const CloseRow rows[] = {
        {"", "undefined"},
        {"1000", "undefined"},
        {"3000", "undefined"},
        {"4999", "undefined"},
        {"'3000'", "undefined"},
        {"999", "throws: InvalidAccessError: Invalid close code"},
        {"1001", "throws: InvalidAccessError: Invalid close code"},
        {"2999", "throws: InvalidAccessError: Invalid close code"},
        {"5000", "throws: InvalidAccessError: Invalid close code"},
        {"3000.5", "throws: InvalidAccessError: Invalid close code"},
        {"NaN", "throws: InvalidAccessError: Invalid close code"},
        {"'many'", "throws: InvalidAccessError: Invalid close code"},
        {"1000, 'x'.repeat(123)", "undefined"},
        {"1000, 'x'.repeat(124)", "throws: SyntaxError: Close reason exceeds 123 bytes"},
        {"1000, '\\u20ac'.repeat(42)", "throws: SyntaxError: Close reason exceeds 123 bytes"},
        {"999, 'x'.repeat(200)", "throws: InvalidAccessError: Invalid close code"},
    };
    for (const CloseRow& row : rows) {
        const std::string expression = std::string("new WebSocket('ws://example.com').close(") + row.arguments + ")";
        EXPECT_EQ(f.value(expression), row.expected) << row.arguments;
    }
    // A closing socket ignores a second close and every send, but still checks the code.
    expect_rows(f, {
        {"(s.close(), s.readyState)", "2"},
        {"s.close()", "undefined"},
        {"s.send('dropped')", "undefined"},
        {"s.bufferedAmount", "0"},
        {"s.close(1)", "throws: InvalidAccessError: Invalid close code"},
    });
}

TEST(WebSocketRefusals, ARefusedUrlIsToldByEventsAfterTheConstructorReturned) {
    struct Case {
        const char* name;
        bool grant;
        bool refuse;
        std::string error;
    };
    LoopbackServer server(echo_server());
    const std::string url = url_of(server);
    const Case cases[] = {
        {"not granted by the capabilities", false, false,
         "error a WebSocket to `" + url +
             "` is not granted; add its host to capabilities.network.hosts or a GET rule in capabilities.network.http"},
        {"refused by the engine", true, true, "error connections are off: " + url},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketHost f(c.grant);
        if (c.refuse)
            f.host->set_refuse_connections(
                std::make_shared<const std::function<std::optional<kiv_core::element::system::JsError>(std::string_view)>>(
                    [](std::string_view address) {
                        return kiv_core::element::system::JsError::type_error("connections are off: " +
                                                                              std::string(address));
                    }));
        EXPECT_EQ(f.run(SOCKET_LOG), "");
        EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('" + url + "'));"), "");
        // Nothing is told in the turn of the constructor.
        EXPECT_EQ(f.value("log.length + ' ' + s.bufferedAmount"), "0 0");
        ASSERT_TRUE(f.until("log.length === 2")) << f.value("log.join('\\n')");
        EXPECT_EQ(f.value("log[0]"), c.error);
        EXPECT_EQ(f.value("log[1]"), "close 1006 [] false 3");
        EXPECT_EQ(f.value("s.send('x')"), "undefined");
    }
    EXPECT_EQ(server.accepted(), 0);
}

TEST(WebSocketEcho, TextAndBytesEchoInBothBinaryTypesAndTheCloseHandshakeCompletes) {
    LoopbackServer server(echo_server("Sec-WebSocket-Protocol: chat\r\n"));
    SocketHost f;
    EXPECT_EQ(f.run(SOCKET_LOG), "");
    EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('" + url_of(server, "/echo?x=1") +
                    "', ['chat', 'Chat']));"
                    "s.addEventListener('open', () => { s.send('hello'); s.send(new Uint8Array([1, 2, 3]));"
                    " s.send(new Blob(['four'])); s.send(new DataView(new ArrayBuffer(5))); });"),
              "");
    ASSERT_TRUE(f.until("log.length === 5")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("log.join('|')"), "open 1 chat true|text hello|blob 3 []|blob 4 []|blob 5 []");
    EXPECT_EQ(f.run("s.binaryType = 'arraybuffer'; s.send(new Uint16Array(4)); s.send('\\u20ac');"), "");
    ASSERT_TRUE(f.until("log.length === 7")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("log.slice(5).join('|')"), "buffer 8|text \u20ac");
    EXPECT_EQ(f.run("s.close(4000, 'done'); globalThis.state = s.readyState;"), "");
    ASSERT_TRUE(f.until("log.length === 8")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("state + ' ' + log[7]"), "2 close 4000 [done] true 3");
    EXPECT_EQ(f.value("s.send('after') + ' ' + s.bufferedAmount"), "undefined 0");
    EXPECT_TRUE(f.errors.empty()) << f.errors.front();
}

TEST(WebSocketEcho, TheServerSeesTheRequestedProtocolsAndTheScriptsCloseFrame) {
    std::mutex seen_lock;
    std::string seen_head;
    std::optional<Peer::Frame> seen_close;
    std::optional<LoopbackServer> server;
    server.emplace([&](int fd) {
        Peer peer(fd, nullptr);
        std::string head = peer.read_head();
        peer.accept(head, "Sec-WebSocket-Protocol: null\r\n");
        auto close = peer.echo();
        std::lock_guard guard(seen_lock);
        seen_head = head;
        seen_close = close;
    });
    SocketHost f;
    EXPECT_EQ(f.run(SOCKET_LOG), "");
    EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('" + url_of(*server) + "', null));"
                    "s.onopen = () => s.close(3001, 'r\\u00e9son');"),
              "");
    ASSERT_TRUE(f.until("log.length === 1")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("log[0]"), "close 3001 [r\u00e9son] true 3");
    // The server's thread has ended once the server is gone.
    server.reset();
    std::lock_guard guard(seen_lock);
    EXPECT_EQ(Peer::header(seen_head, "Sec-WebSocket-Protocol"), "null");
    EXPECT_EQ(Peer::header(seen_head, "User-Agent"), "");
    ASSERT_TRUE(seen_close);
    EXPECT_EQ(seen_close->payload, std::string("\x0b\xb9r\xc3\xa9son", 8));
}

// A server that accepts the handshake and then plays `act` on the connection.
std::function<void(int)> scripted_server(std::function<void(Peer&)> act, std::string extra = {}) {
    return [act, extra](int fd) {
        Peer peer(fd, nullptr);
        std::string head = peer.read_head();
        if (head.empty()) return;
        peer.accept(head, extra);
        act(peer);
    };
}

TEST(WebSocketEcho, ThePeersCloseFrameGivesTheCloseEvent) {
    struct Case {
        const char* name;
        std::string payload;
        const char* logged;
        std::string reply;
    };
    const Case cases[] = {
        {"a status and a reason", std::string("\x0f\xa1" "bye", 5), "close 4001 [bye] true 3", std::string("\x0f\xa1", 2)},
        {"no status", "", "close 1005 [] true 3", ""},
        {"a status the protocol forbids", std::string("\x03\xec", 2), "close 1002 [Protocol violation] true 3",
         std::string("\x03\xea", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex reply_lock;
        std::optional<std::string> reply;
        std::optional<LoopbackServer> server;
        server.emplace(scripted_server([&](Peer& peer) {
            peer.send_text("first");
            peer.send_frame(8, c.payload);
            auto frame = peer.next_frame();
            std::lock_guard guard(reply_lock);
            if (frame && frame->opcode == 8) reply = frame->payload;
        }));
        SocketHost f;
        EXPECT_EQ(f.run(SOCKET_LOG), "");
        EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('" + url_of(*server) + "'));"), "");
        ASSERT_TRUE(f.until("log.length === 3")) << f.value("log.join('\\n')");
        EXPECT_EQ(f.value("log.slice(1).join('|')"), std::string("text first|") + c.logged);
        // The client's reply has been flushed before the close was told.
        server.reset();
        std::lock_guard guard(reply_lock);
        EXPECT_EQ(reply, c.reply);
    }
}

TEST(WebSocketFailures, AFailedConnectionGivesErrorThenClose1006) {
    struct Case {
        const char* name;
        std::function<void(Peer&)> act;
        std::string extra;
        const char* protocols;
        std::string error;
    };
    const Case cases[] = {
        {"a subprotocol nobody asked for", [](Peer&) {}, "Sec-WebSocket-Protocol: chat\r\n", "undefined",
         "error WebSocket protocol error: SubProtocol error: Server sent a subprotocol but none was requested"},
        {"no subprotocol though one was asked for", [](Peer&) {}, "", "'chat'",
         "error WebSocket protocol error: SubProtocol error: Server sent no subprotocol"},
        {"another subprotocol than asked for", [](Peer&) {}, "Sec-WebSocket-Protocol: mail\r\n", "'chat'",
         "error WebSocket protocol error: SubProtocol error: Server sent an invalid subprotocol"},
        {"a frame over 8 MiB", [](Peer& p) { p.write(std::string("\x82\x7f\x00\x00\x00\x00\x00\x90\x00\x00", 10)); }, "",
         "undefined", "error Space limit exceeded: Message too long: 9437184 > 8388608"},
        {"a message over 8 MiB in fragments",
         [](Peer& p) {
             const std::string part(4'194'304, 'a');
             p.send_frame(1, part, false);
             p.send_frame(0, part, false);
             p.send_frame(0, "b", true);
         },
         "", "undefined", "error Space limit exceeded: Message too long: 8388609 > 8388608"},
        {"invalid UTF-8 in a text message", [](Peer& p) { p.send_text("\xff"); }, "", "undefined",
         "error UTF-8 encoding error: a text message is not valid UTF-8"},
        {"the peer goes without a close frame", [](Peer&) {}, "", "undefined",
         "error WebSocket connection ended without a close frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(scripted_server(c.act, c.extra));
        SocketHost f;
        EXPECT_EQ(f.run(SOCKET_LOG), "");
        EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('" + url_of(server) + "', " + c.protocols + "));"), "");
        ASSERT_TRUE(f.until("log.some((l) => l.startsWith('close'))")) << f.value("log.join('\\n')");
        EXPECT_EQ(f.value("log.filter((l) => !l.startsWith('open')).join('|')"), c.error + "|close 1006 [] false 3");
    }
}

TEST(WebSocketFailures, ANonWebSocketReplyAndAClosedPortAreErrors) {
    LoopbackServer server([](int fd) {
        Peer peer(fd, nullptr);
        peer.read_head();
        peer.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    SocketHost f;
    EXPECT_EQ(f.run(SOCKET_LOG), "");
    EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('" + url_of(server) + "'));"
                    "globalThis.t = watch(new WebSocket('ws://127.0.0.1:" +
                    std::to_string(kiv_core::runtime::testing::closed_port()) + "/'));"),
              "");
    ASSERT_TRUE(f.until("log.length === 4")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("log.filter((l) => l.startsWith('error')).sort().join('|')"),
              "error HTTP error: 404|error IO error: Connection refused (os error 111)");
}

TEST(WebSocketClosing, CloseWhileConnectingFailsTheAttempt) {
    kiv_core::runtime::testing::Gate answer;
    LoopbackServer server([&](int fd) {
        Peer peer(fd, nullptr);
        std::string head = peer.read_head();
        answer.wait();
        peer.accept(head);
        peer.echo();
    }, {.on_stop = [&] { answer.open(); }});
    SocketHost f;
    EXPECT_EQ(f.run(SOCKET_LOG), "");
    EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('" + url_of(server) + "')); s.close();"), "");
    ASSERT_TRUE(f.until("log.length === 2")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("log.join('|')"), "error WebSocket closed while connecting|close 1006 [] false 3");
}

TEST(WebSocketClosing, APeerThatNeverAnswersTheCloseTimesOutAfterFiveSeconds) {
    kiv_core::runtime::testing::Gate done;
    kiv_core::runtime::testing::Gate closed_seen;
    LoopbackServer server(scripted_server([&](Peer& peer) {
        peer.next_frame();
        closed_seen.open();
        done.wait();
    }), {.on_stop = [&] { done.open(); }});
    SocketHost f;
    EXPECT_EQ(f.run(SOCKET_LOG), "");
    EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('" + url_of(server) + "'));"
                    "s.addEventListener('open', () => s.close());"),
              "");
    ASSERT_TRUE(f.until("log.length === 1")) << f.value("log.join('\\n')");
    closed_seen.wait();
    // The engine's clock moves a second at a time: the wait for the peer's answer ends after five.
    int seconds = 0;
    while (seconds < 20 && f.value("log.length") == "1") {
        f.advance_ms(1000);
        f.turn();
        ++seconds;
    }
    EXPECT_GE(seconds, 5);
    EXPECT_LE(seconds, 6);
    EXPECT_EQ(f.value("log.slice(1).join('|')"), "error WebSocket close timed out|close 1006 [] false 3");
}

TEST(WebSocketSending, TheBufferedAmountCountsQueuedBytesUntilTheyAreWritten) {
    LoopbackServer server(echo_server());
    SocketHost f;
    EXPECT_EQ(f.run(SOCKET_LOG), "");
    EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('" + url_of(server) + "'));"), "");
    ASSERT_TRUE(f.until("log.length === 1")) << f.value("log.join('\\n')");
    expect_rows(f, {
        {"(s.send('x'.repeat(1000)), s.send(new Uint8Array(24)), s.bufferedAmount)", "1024"},
        {"s.send('x'.repeat(8388608 - 1024))", "undefined"},
        {"s.bufferedAmount", "8388608"},
        {"(() => { try { s.send('y'); } catch (e) { return `${e.name} ${e.message} ${e.code} ${s.bufferedAmount}`; } })()",
         "Error WebSocket buffered data exceeds 8 MiB ERR_KIV_QUOTA_EXCEEDED 8388608"},
        {"s.send('x'.repeat(8388609))", "throws: RangeError: WebSocket message exceeds 8 MiB"},
        {"s.send(new Uint8Array(8388609))", "throws: RangeError: WebSocket message exceeds 8 MiB"},
        {"s.send(new Blob([new Uint8Array(8388609)]))", "throws: RangeError: WebSocket message exceeds 8 MiB"},
        {"s.send(12)", "throws: TypeError: send expects text, Blob, ArrayBuffer or a typed array"},
    });
    ASSERT_TRUE(f.until("s.bufferedAmount === 0 && log.length === 4")) << f.value("s.bufferedAmount");
    // With the earlier writes done, the same send goes.
    expect_rows(f, {{"(s.send('y'), s.bufferedAmount)", "1"}});
}

TEST(WebSocketSending, TheOutboundQueueHoldsAtMost1024Commands) {
    LoopbackServer server(echo_server());
    SocketHost f;
    EXPECT_EQ(f.run(SOCKET_LOG), "");
    EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('" + url_of(server) + "'));"), "");
    ASSERT_TRUE(f.until("log.length === 1")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("(() => { let n = 0; try { for (;;) { s.send('m'); ++n; } } catch (e) {"
                      " return `${n} ${e.message} ${e.code} ${s.bufferedAmount}`; } })()"),
              "1024 WebSocket outbound queue is full ERR_KIV_QUOTA_EXCEEDED 1024");
    ASSERT_TRUE(f.until("log.length === 1025")) << f.value("log.length");
    EXPECT_EQ(f.value("s.bufferedAmount"), "0");
}

TEST(WebSocketQuota, The33rdLiveConnectionThrowsAndAnEndedOneGivesItsUnitBack) {
    LoopbackServer server(echo_server());
    SocketHost f;
    EXPECT_EQ(f.run(SOCKET_LOG), "");
    EXPECT_EQ(f.run("globalThis.sockets = []; for (let i = 0; i < 32; ++i) sockets.push(new WebSocket('" +
                    url_of(server) + "'));"),
              "");
    // A refused connection holds no unit.
    EXPECT_EQ(f.value("new WebSocket('ws://example.com/').readyState"), "0");
    // Hostile: a thousand more attempts, every one refused at once.
    EXPECT_EQ(f.value("(() => { let refused = 0, text; for (let i = 0; i < 1000; ++i) {"
                      " try { new WebSocket('" + url_of(server) + "'); } catch (e) { ++refused; text = `${e.name} ${e.message} ${e.code}`; } }"
                      " return `${refused} ${text}`; })()"),
              "1000 Error At most 32 concurrent WebSockets are allowed per VM ERR_KIV_QUOTA_EXCEEDED");
    EXPECT_EQ(f.run("sockets.forEach((s) => s.onopen = () => { s.opened = true; });"), "");
    ASSERT_TRUE(f.until("sockets.every((s) => s.opened)"));
    EXPECT_EQ(f.run("watch(sockets[0]).close();"), "");
    ASSERT_TRUE(f.until("log.length === 1")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("new WebSocket('" + url_of(server) + "').readyState"), "0");
    EXPECT_EQ(server.accepted(), 32);
}

TEST(WebSocketOwners, AnEffectThatRunsAgainDropsItsEarlierSocketWithoutAnEvent) {
    std::mutex ends_lock;
    std::condition_variable ended;
    std::vector<std::string> ends;
    std::optional<LoopbackServer> server;
    server.emplace([&](int fd) {
        Peer peer(fd, nullptr);
        peer.handshake();
        auto close = peer.echo();
        {
            std::lock_guard guard(ends_lock);
            ends.push_back(close ? "close frame" : "dropped");
        }
        ended.notify_all();
    });
    SocketHost f;
    EXPECT_EQ(f.bundle(R"(
        import { signal, effect } from "kiv";
        globalThis.events = [];
        globalThis.generation = signal(0);
        effect(() => {
          const g = generation();
          const s = new WebSocket(")" + url_of(*server) + R"(");
          s.onopen = () => events.push(`open ${g}`);
          s.onerror = (e) => events.push(`error ${g} ${e.message}`);
          s.onclose = () => events.push(`close ${g}`);
          globalThis.last = s;
        });
    )"),
              "");
    ASSERT_TRUE(f.until("events.length === 1")) << f.value("events.join('\\n')");
    EXPECT_EQ(f.run("generation.set(1);"), "");
    ASSERT_TRUE(f.until("events.length === 2")) << f.value("events.join('\\n')");
    // The first socket is gone without a close frame; its quota unit came back.
    EXPECT_EQ(f.run("last.close();"), "");
    ASSERT_TRUE(f.until("events.length === 3")) << f.value("events.join('\\n')");
    EXPECT_EQ(f.value("events.join('|')"), "open 0|open 1|close 1");
    {
        // The server saw the first connection end without a close frame, the second with one.
        std::unique_lock guard(ends_lock);
        ASSERT_TRUE(ended.wait_for(guard, std::chrono::seconds(20), [&] { return ends.size() == 2; }));
        std::sort(ends.begin(), ends.end());
        EXPECT_EQ(ends, (std::vector<std::string>{"close frame", "dropped"}));
    }
    EXPECT_EQ(f.value("(() => { const all = []; for (let i = 0; i < 32; ++i) all.push(new WebSocket('" + url_of(*server) +
                      "')); return all.length; })()"),
              "32");
    // The host goes first, with the sockets it held, then the server and its threads.
    f.host->set_system_wake(nullptr);
    f.host.reset();
    server.reset();
}

// The engine's own transport, as an engine installs one: it keeps each connection's event sink
// and records what the socket asks of its task.
struct RecordingTransport final : kiv_core::runtime::websocket::Transport {
    struct Task final : kiv_core::runtime::websocket::WebSocketTask {
        explicit Task(RecordingTransport& t) : transport(t) {}
        ~Task() override { transport.calls.push_back("dropped"); }
        std::optional<std::string> send(kiv_core::runtime::websocket::WebSocketData data) override {
            transport.calls.push_back((data.binary ? "bytes " : "text ") + data.payload);
            transport.buffered += data.payload.size();
            return std::nullopt;
        }
        std::optional<std::string> close(uint16_t code, std::string reason) override {
            transport.calls.push_back("close " + std::to_string(code) + " " + reason);
            return std::nullopt;
        }
        uint64_t buffered_amount() override { return transport.buffered; }
        void set_paused(bool) override {}
        RecordingTransport& transport;
    };
    bool supports_headers() override { return false; }
    tl::expected<std::unique_ptr<kiv_core::runtime::websocket::WebSocketTask>, std::string> connect(
        kiv_core::runtime::websocket::WebSocketRequest request,
        std::function<void(kiv_core::runtime::websocket::WebSocketEvent)> events) override {
        std::string protocols;
        for (const std::string& p : request.protocols) protocols += " " + p;
        calls.push_back("connect " + request.url + protocols);
        if (refuse) return tl::unexpected(*refuse);
        sink = std::move(events);
        return std::make_unique<Task>(*this);
    }
    std::optional<std::string> refuse;
    std::function<void(kiv_core::runtime::websocket::WebSocketEvent)> sink;
    std::vector<std::string> calls;
    uint64_t buffered = 0;
};

TEST(WebSocketHostTransport, TheEnginesTransportCarriesTheSocketUnderTheSameContract) {
    using Event = kiv_core::runtime::websocket::WebSocketEvent;
    using Data = kiv_core::runtime::websocket::Data;
    auto transport = std::make_shared<RecordingTransport>();
    SocketHost f;
    f.host->set_websocket_transport(transport);
    EXPECT_EQ(f.run(SOCKET_LOG), "");
    EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('ws://127.0.0.1:9/a', ['chat']));"), "");
    transport->sink(Event::open("chat"));
    transport->sink(Event::message(Data::text("hi")));
    transport->sink(Event::message(Data::bytes("abc")));
    ASSERT_TRUE(f.until("log.length === 3")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("(s.send('out'), s.send(new Uint8Array([65, 66])), s.bufferedAmount)"), "5");
    transport->buffered = 8'388'000;
    EXPECT_EQ(f.value("(() => { try { s.send('x'.repeat(700)); } catch (e) { return `${e.message} ${e.code}`; } })()"),
              "WebSocket buffered data exceeds 8 MiB ERR_KIV_QUOTA_EXCEEDED");
    EXPECT_EQ(f.run("s.close(3000, 'bye');"), "");
    transport->sink(Event::close(true, 3000, "bye"));
    ASSERT_TRUE(f.until("log.length === 4")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("log.join('|')"), "open 1 chat true|text hi|blob 3 []|close 3000 [bye] true 3");
    EXPECT_EQ(transport->calls, (std::vector<std::string>{"connect ws://127.0.0.1:9/a chat", "text out", "bytes AB",
                                                          "close 3000 bye", "dropped"}));
}

TEST(WebSocketHostTransport, AConnectionThatOpensAfterCloseIsClosedAgainWithoutOpen) {
    using Event = kiv_core::runtime::websocket::WebSocketEvent;
    auto transport = std::make_shared<RecordingTransport>();
    SocketHost f;
    f.host->set_websocket_transport(transport);
    EXPECT_EQ(f.run(SOCKET_LOG), "");
    EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('ws://127.0.0.1:9/')); s.close(4000, 'early');"), "");
    transport->sink(Event::open(""));
    ASSERT_TRUE(f.until("s.readyState === 2"));
    f.turn();
    EXPECT_EQ(f.value("log.length + ' ' + s.readyState"), "0 2");
    transport->sink(Event::close(true, 1000, ""));
    ASSERT_TRUE(f.until("log.length === 1")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("log[0]"), "close 1000 [] true 3");
    EXPECT_EQ(transport->calls, (std::vector<std::string>{"connect ws://127.0.0.1:9/", "close 4000 early", "close 1000 ",
                                                          "dropped"}));
}

TEST(WebSocketHostTransport, AnOverfullQueueAnUnrequestedProtocolAndARefusalEndIn1006) {
    using Event = kiv_core::runtime::websocket::WebSocketEvent;
    using Data = kiv_core::runtime::websocket::Data;
    auto transport = std::make_shared<RecordingTransport>();
    SocketHost f;
    f.host->set_websocket_transport(transport);
    EXPECT_EQ(f.run(SOCKET_LOG), "");
    // 33 events before the delivery task runs: none of the queued ones is told.
    EXPECT_EQ(f.run("globalThis.s = watch(new WebSocket('ws://127.0.0.1:9/'));"), "");
    transport->sink(Event::open(""));
    for (int i = 0; i < 32; ++i) transport->sink(Event::message(Data::text("m")));
    ASSERT_TRUE(f.until("log.length === 2")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("log.join('|')"), "error WebSocket incoming queue exceeds its limit|close 1006 [] false 3");
    // A protocol nobody asked for.
    EXPECT_EQ(f.run("log.length = 0; globalThis.s = watch(new WebSocket('ws://127.0.0.1:9/'));"), "");
    transport->sink(Event::open("chat"));
    ASSERT_TRUE(f.until("log.length === 2")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("log.join('|')"), "error Server selected an unrequested protocol|close 1006 [] false 3");
    // A transport that refuses: events, and the quota unit back at once.
    transport->refuse = "no route";
    EXPECT_EQ(f.run("log.length = 0; globalThis.s = watch(new WebSocket('ws://127.0.0.1:9/'));"), "");
    ASSERT_TRUE(f.until("log.length === 2")) << f.value("log.join('\\n')");
    EXPECT_EQ(f.value("log.join('|')"), "error no route|close 1006 [] false 3");
    transport->refuse.reset();
    EXPECT_EQ(f.value("(() => { const all = []; for (let i = 0; i < 32; ++i) all.push(new WebSocket('ws://127.0.0.1:9/'));"
                      " return all.length; })()"),
              "32");
}

// The system's trust store as OpenSSL reads it (its default file), pointed at a test authority.
struct SocketTrustedFile {
    explicit SocketTrustedFile(const std::string& file) {
        if (const char* old = std::getenv("SSL_CERT_FILE")) m_old = old;
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    ~SocketTrustedFile() {
        if (m_old)
            ::setenv("SSL_CERT_FILE", m_old->c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
    }
    std::optional<std::string> m_old;
};

std::shared_ptr<const kiv_core::runtime::io::TrustAnchors> roots_of(
    const kiv_core::runtime::testing::TestAuthority& authority) {
    auto roots = kiv_core::runtime::io::TrustAnchors::from_pem(authority.ca_pem());
    if (!roots) ADD_FAILURE() << roots.error();
    return roots ? *roots : nullptr;
}

TEST(WebSocketTls, OnlyTheRootsTheEngineHandsOverAreTrustedAndTheNameIsTheUrlsHost) {
    struct Case {
        const char* name;
        const char* certified;   // the server certificate's DNS name (its address is 10.0.0.1)
        bool test_roots;          // the test authority handed over as the roots; else the built-in ones
        const char* host;
        const char* expected;
    };
    const Case cases[] = {
        {"the test authority, a certificate for the host", "localhost", true, "localhost", "open 1  true|text secret"},
        // The system's store (SSL_CERT_FILE) names the test authority: it is not consulted.
        {"the built-in roots", "localhost", false, "localhost",
         "error TLS error: certificate verify failed: unable to get local issuer certificate|close 1006 [] false 3"},
        {"a certificate for another name", "elsewhere.test", true, "localhost",
         "error TLS error: certificate verify failed: hostname mismatch|close 1006 [] false 3"},
        // The address is not in the certificate: an address URL is checked as an address.
        {"an address the certificate does not name", "localhost", true, "127.0.0.1",
         "error TLS error: certificate verify failed: IP address mismatch|close 1006 [] false 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiv_core::runtime::testing::TestAuthority authority(c.certified, "10.0.0.1");
        LoopbackServer server([&](int fd) {
            SSL* ssl = authority.accept(fd);
            if (!ssl) return;
            Peer peer(fd, ssl);
            peer.handshake();
            peer.echo();
        });
        SocketTrustedFile trusted(authority.ca_file());
        SocketHost f(false);
        kiv_core::access::Capabilities granted;
        granted.network.hosts.push_back(kiv_core::access::HostPattern{c.host});
        f.host->set_system_access(std::make_shared<const kiv_core::access::Access>(std::move(granted), std::nullopt),
                                  nullptr, kiv_core::element::system::Quotas(), std::nullopt);
        if (c.test_roots) f.host->set_tls_roots(roots_of(authority));
        EXPECT_EQ(f.run(SOCKET_LOG), "");
        EXPECT_EQ(f.run(fmt::format("globalThis.s = watch(new WebSocket('wss://{}:{}/'));"
                                    " s.addEventListener('open', () => s.send('secret'));",
                                    c.host, server.port())),
                  "");
        ASSERT_TRUE(f.until("log.length === 2")) << f.value("log.join('\\n')");
        EXPECT_EQ(f.value("log.join('|')"), c.expected);
        EXPECT_EQ(f.run("s.close();"), "");
        ASSERT_TRUE(f.until("s.readyState === 3"));
    }
}

TEST(WebSocketHostile, ABurstOf100000MessagesArrivesWholeInTurnsOf32) {
    constexpr int BURST = 100'000;
    LoopbackServer server(scripted_server([](Peer& peer) {
        std::string all;
        for (int i = 0; i < BURST; ++i) {
            const std::string text = std::to_string(i);
            all.push_back(char(0x81));
            all.push_back(char(text.size()));
            all += text;
        }
        peer.write(all);
        peer.send_close(1000, "");
        peer.next_frame();
    }));
    SocketHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.count = 0; globalThis.inOrder = true; globalThis.closed = '';
        globalThis.longestRun = 0; globalThis.run = 0; globalThis.marked = false;
        // A promise job runs only between the scheduler's passes: it ends a run of deliveries.
        globalThis.mark = () => { if (!marked) { marked = true; Promise.resolve().then(() => { marked = false; run = 0; }); } };
    )"),
              "");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(f.run("const s = new WebSocket('" + url_of(server) + "');"
                    "s.onmessage = (e) => { if (e.data !== String(count)) inOrder = false; ++count; mark();"
                    " longestRun = Math.max(longestRun, ++run); };"
                    "s.onclose = (e) => { closed = `${e.code} ${e.wasClean}`; };"),
              "");
    ASSERT_TRUE(f.until("closed !== ''")) << f.value("count");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(f.value("`${count} ${inOrder} ${closed}`"), "100000 true 1000 true");
    // Promise jobs run between the runs of deliveries: the longest run of messages is 32.
    EXPECT_EQ(f.value("longestRun"), "32");
    std::cout << "[ figures ] 100000 messages delivered in " << took.count() << " ms, longest run "
              << f.value("longestRun") << "\n";
}

}  // namespace
}  // namespace kiv_js::web
