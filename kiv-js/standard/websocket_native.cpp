// The built-in WebSocket client of scripts: one connection task per socket, polled on the engine
// thread by the script scheduler, with the sockets, timers and name lookups on the "kiv-js-io"
// thread. The task connects (resolution, TCP, TLS for wss and the opening handshake under one 30 s
// deadline), reports "open", then delivers incoming messages and writes the messages and the close
// the control object queues, yielding to the scheduler after every 32 deliveries.

#include "kiv-js/standard/websocket.h"

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/fatal.h"
#include "kiv-core/runtime/io/io.h"
#include "kiv-core/runtime/io/local.h"
#include "kiv-core/runtime/websocket/native/frames.h"
#include "kiv-core/runtime/websocket/native/handshake.h"
#include "kiv-core/url/url.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/hot/hot.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/scheduler/scheduler.h"
#include "kiv-js/state/state.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <variant>

namespace kiv_js::standard::websocket::native {

namespace {

namespace js = web::js;
namespace task = kiv_core::element::task;
namespace ambient = kiv_core::element::ambient;
namespace io = kiv_core::runtime::io;
namespace frames = kiv_core::runtime::websocket::native;
using kiv_core::time::Duration;

constexpr size_t OUTBOUND_CAPACITY = 1024;
constexpr size_t READ_BUFFER = 131072;
constexpr size_t HEAD_LIMIT = 65536;
constexpr Duration HANDSHAKE_WAIT = Duration::from_secs(30);
constexpr Duration WRITE_WAIT = Duration::from_secs(30);
constexpr Duration CLOSE_WAIT = Duration::from_secs(5);

struct SendCommand {
    bool binary = false;
    std::string bytes;
};
struct CloseCommand {
    uint16_t code = 1000;
    std::string reason;
};
using Command = std::variant<SendCommand, CloseCommand>;
using Outbound = io::Bounded<Command>;
using Cancel = io::Oneshot<task::Unit>;
using CancelCell = std::optional<Cancel::Sender>;
// The inner work's end: normal, or the failure text the script sees.
using Ending = tl::expected<task::Unit, std::string>;

host::Shared& native_shared(JSContext* ctx) {
    state::State* st = state::of(ctx);
    if (!st || !st->shared) kiv_core::fatal("the host record of a running VM");
    return *st->shared;
}

// Which of two ready sides a wait takes first.
bool coin() {
    thread_local std::minstd_rand random{std::random_device{}()};
    return (random() & 1) != 0;
}

std::string failure_text(const io::Failure& failure) {
    return failure.io ? fmt::format("IO error: {}", failure.text) : fmt::format("TLS error: {}", failure.text);
}

std::string protocol_text(const frames::ProtocolError& error) {
    switch (error.kind) {
    case frames::ProtocolError::Kind::TooLarge:
        return fmt::format("Space limit exceeded: Message too long: {} > {}", error.size, error.limit);
    case frames::ProtocolError::Kind::Utf8:
        return fmt::format("UTF-8 encoding error: {}", error.text);
    case frames::ProtocolError::Kind::Protocol:
        break;
    }
    return fmt::format("WebSocket protocol error: {}", error.text);
}

std::string handshake_text(const frames::HandshakeFailure& failure) {
    if (failure.status) return fmt::format("HTTP error: {}", *failure.status);
    const std::string& t = failure.text;
    if (t.find("not an HTTP response") != std::string::npos || t.find("valid status") != std::string::npos ||
        t.find("malformed header") != std::string::npos || t.find("head of more than") != std::string::npos)
        return fmt::format("HTTP format error: {}", t);
    return fmt::format("WebSocket protocol error: {}", t);
}

// The close statuses a peer may send; any other reads as 1002 "Protocol violation".
bool peer_status_accepted(uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013) || (code >= 3000 && code <= 4999);
}

// A wait for one step of the opening, watched by the deadline and the outbound queue.
template <class Op>
struct Opening {
    using Out = std::decay_t<decltype(*task::poll_of(std::declval<Op&>(), std::declval<task::Context&>()))>;
    struct Late {};
    using Result = std::variant<Out, Late, std::optional<Command>>;

    Op& op;
    ambient::Delay& deadline;
    Outbound::Receiver& commands;

    std::optional<Result> poll(task::Context& cx) {
        const bool commands_first = coin();
        if (commands_first)
            if (auto c = commands.poll(cx)) return Result(std::in_place_index<2>, std::move(*c));
        if (auto r = task::poll_of(op, cx)) return Result(std::in_place_index<0>, std::move(*r));
        if (!commands_first)
            if (auto c = commands.poll(cx)) return Result(std::in_place_index<2>, std::move(*c));
        if (deadline.poll(cx)) return Result(std::in_place_index<1>, Late{});
        return std::nullopt;
    }
};

// How the opening ends when the wait did not give its step's result: time, a close, a closed queue.
template <class R>
std::optional<Ending> opening_interrupted(R& got) {
    if (got.index() == 1) return Ending(tl::unexpected(std::string("WebSocket handshake timed out")));
    if (got.index() == 2) {
        const std::optional<Command>& command = std::get<2>(got);
        if (command && std::holds_alternative<CloseCommand>(*command))
            return Ending(tl::unexpected(std::string("WebSocket closed while connecting")));
        // A closed queue, or a send the class never makes before "open": the task ends quietly.
        return Ending(task::Unit{});
    }
    return std::nullopt;
}

// A wait bounded by a timer: the step's result, or none when the time ran out.
template <class Op>
struct Bounded {
    using Out = std::decay_t<decltype(*task::poll_of(std::declval<Op&>(), std::declval<task::Context&>()))>;
    Op& op;
    ambient::Delay& limit;
    std::optional<std::optional<Out>> poll(task::Context& cx) {
        if (auto r = task::poll_of(op, cx)) return std::optional<Out>(std::move(*r));
        if (limit.poll(cx)) return std::optional<Out>();
        return std::nullopt;
    }
};

// The socket's incoming side: whole messages and control frames, the end of the stream, or the
// failure text.
struct Received {
    std::optional<frames::Incoming> incoming;
    bool ended = false;
    std::string failure;
};

struct Reading {
    std::shared_ptr<io::Stream> stream;
    frames::FrameReader reader;
    task::BoxFuture<tl::expected<std::string, io::Failure>> pending;

    std::optional<Received> poll(task::Context& cx) {
        for (;;) {
            auto next = reader.next();
            if (!next) return Received{std::nullopt, false, protocol_text(next.error())};
            if (*next) return Received{std::move(**next), false, {}};
            if (!pending) pending = stream->read_some(READ_BUFFER);
            auto bytes = pending->poll(cx);
            if (!bytes) return std::nullopt;
            pending.reset();
            if (!*bytes) return Received{std::nullopt, false, failure_text(bytes->error())};
            if ((*bytes)->empty()) return Received{std::nullopt, true, {}};
            reader.feed(**bytes);
        }
    }
};

// Whichever comes first of an incoming message and a command, the side looked at first by chance.
struct OpenWait {
    Reading& reading;
    Outbound::Receiver& commands;
    using Result = std::variant<Received, std::optional<Command>>;
    std::optional<Result> poll(task::Context& cx) {
        const bool commands_first = coin();
        if (commands_first)
            if (auto c = commands.poll(cx)) return Result(std::in_place_index<1>, std::move(*c));
        if (auto r = reading.poll(cx)) return Result(std::in_place_index<0>, std::move(*r));
        if (!commands_first)
            if (auto c = commands.poll(cx)) return Result(std::in_place_index<1>, std::move(*c));
        return std::nullopt;
    }
};

// One yield to the scheduler: the task wakes itself and lets the tasks already ready run first.
struct YieldOnce {
    bool yielded = false;
    std::optional<task::Unit> poll(task::Context& cx) {
        if (yielded) return task::Unit{};
        yielded = true;
        cx.waker.wake();
        return std::nullopt;
    }
};

// What the connection task owns besides its work.
struct Link {
    JSContext* ctx = nullptr;
    V callback;
    std::vector<std::string> protocols;
    std::shared_ptr<uint64_t> buffered;
    std::optional<Outbound::Receiver> commands;
    kiv_core::url::Url url;
    std::string host;
    uint16_t port = 0;
    frames::Request request;
    // The roots a wss server's certificate must chain to.
    std::shared_ptr<const io::TrustAnchors> roots;
};

Ending engine_failure(JSContext* ctx) { return Ending(tl::unexpected(pending_text(ctx))); }

Result<void> deliver_text_or_bytes(JSContext* ctx, JSValueConst callback, frames::Incoming& incoming) {
    const bool binary = incoming.kind == frames::Incoming::Kind::Binary;
    return deliver(ctx, callback,
                   WebSocketEvent::message(kiv_core::runtime::websocket::Data{binary, std::move(incoming.payload)}));
}

std::optional<CloseFrame> frame_of(const frames::Incoming& incoming) {
    return CloseFrame{incoming.code, incoming.reason};
}

// The value of a header in a response head (the first of that name), trimmed; none when absent.
std::optional<std::string> head_header(std::string_view head, std::string_view name) {
    size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const size_t start = at + 2;
        const size_t end = head.find("\r\n", start);
        std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            return std::string(value);
        }
        at = end;
    }
    return std::nullopt;
}

bool visible_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u < 0x7F);
    });
}

// The subprotocol rules of the client, after the reply's other checks passed.
std::optional<std::string> subprotocol_failure(const std::vector<std::string>& requested,
                                               const std::optional<std::string>& selected) {
    const auto failed = [](std::string_view why) { return fmt::format("WebSocket protocol error: SubProtocol error: {}", why); };
    if (requested.empty()) {
        if (selected) return failed("Server sent a subprotocol but none was requested");
        return std::nullopt;
    }
    if (!selected) return failed("Server sent no subprotocol");
    if (std::find(requested.begin(), requested.end(), *selected) == requested.end())
        return failed("Server sent an invalid subprotocol");
    return std::nullopt;
}

// The inner work of one connection (phases: connecting, open, closing). It ends normally, or
// fails with the text the script is told.
task::Async<Ending> connection_work(Link& link) {
    Outbound::Receiver& commands = *link.commands;
    JSContext* ctx = link.ctx;
    JSValueConst callback = link.callback.get();

    // Phase 1: connecting, under one deadline, watching the queue.
    ambient::Delay deadline = ambient::timer(HANDSHAKE_WAIT);
    auto resolving = io::resolve(link.host, link.port);
    auto resolved = co_await Opening<decltype(resolving)>{resolving, deadline, commands};
    if (auto end = opening_interrupted(resolved)) co_return std::move(*end);
    auto& addresses = std::get<0>(resolved);
    if (!addresses) co_return Ending(tl::unexpected(fmt::format("IO error: {}", addresses.error())));
    if (addresses->empty()) co_return Ending(tl::unexpected(std::string("IO error: could not resolve to any address")));
    std::shared_ptr<io::Stream> stream;
    std::string last;
    for (const io::Address& address : *addresses) {
        auto attempt = io::Stream::connect(address);
        auto got = co_await Opening<decltype(attempt)>{attempt, deadline, commands};
        if (auto end = opening_interrupted(got)) co_return std::move(*end);
        auto& connected = std::get<0>(got);
        if (connected) {
            stream = std::move(*connected);
            break;
        }
        last = connected.error().text();
    }
    if (!stream) co_return Ending(tl::unexpected(fmt::format("IO error: {}", last)));
    if (link.url.scheme == "wss") {
        auto config = io::TlsClient::make(link.roots);
        if (!config) co_return Ending(tl::unexpected(fmt::format("TLS error: {}", config.error())));
        std::string server_name = link.host;
        if (server_name.size() > 1 && server_name.front() == '[' && server_name.back() == ']')
            server_name = server_name.substr(1, server_name.size() - 2);
        auto securing = stream->start_tls(std::move(*config), std::move(server_name));
        auto secured = co_await Opening<decltype(securing)>{securing, deadline, commands};
        if (auto end = opening_interrupted(secured)) co_return std::move(*end);
        if (!std::get<0>(secured)) co_return Ending(tl::unexpected(failure_text(std::get<0>(secured).error())));
    }
    auto sending = stream->write_all(link.request.text);
    auto sent = co_await Opening<decltype(sending)>{sending, deadline, commands};
    if (auto end = opening_interrupted(sent)) co_return std::move(*end);
    if (!std::get<0>(sent)) co_return Ending(tl::unexpected(failure_text(std::get<0>(sent).error())));
    std::string head;
    size_t head_end = std::string::npos;
    while (head_end == std::string::npos) {
        auto reading = stream->read_some(READ_BUFFER);
        auto got = co_await Opening<decltype(reading)>{reading, deadline, commands};
        if (auto end = opening_interrupted(got)) co_return std::move(*end);
        auto& bytes = std::get<0>(got);
        if (!bytes) co_return Ending(tl::unexpected(failure_text(bytes.error())));
        if (bytes->empty())
            co_return Ending(tl::unexpected(std::string("WebSocket protocol error: Handshake not finished")));
        const size_t from = head.size() >= 3 ? head.size() - 3 : 0;
        head += *bytes;
        head_end = head.find("\r\n\r\n", from);
        if (head_end == std::string::npos && head.size() > HEAD_LIMIT)
            co_return Ending(tl::unexpected(fmt::format("HTTP format error: the server's answer has a head of more "
                                                        "than {} bytes",
                                                        HEAD_LIMIT)));
    }
    const std::optional<std::string> selected_header = head_header(std::string_view(head).substr(0, head_end), "Sec-WebSocket-Protocol");
    // The reply's own checks (status, upgrade, accept key); the subprotocol rules follow.
    frames::Request checked = link.request;
    checked.protocols.clear();
    if (selected_header) checked.protocols.push_back(*selected_header);
    frames::ResponseReader answer(std::move(checked));
    auto accepted = answer.feed(head);
    if (!accepted) co_return Ending(tl::unexpected(handshake_text(accepted.error())));
    if (auto failed = subprotocol_failure(link.protocols, selected_header)) co_return Ending(tl::unexpected(*failed));

    // Phase 2: the protocol check and "open".
    std::string selected = selected_header && visible_ascii(*selected_header) ? *selected_header : std::string();
    if (!selected.empty() && std::find(link.protocols.begin(), link.protocols.end(), selected) == link.protocols.end())
        co_return Ending(tl::unexpected(std::string(UNREQUESTED)));
    if (!deliver(ctx, callback, WebSocketEvent::open(selected))) co_return engine_failure(ctx);

    // Phase 3: open.
    Reading reading{stream, frames::FrameReader(), nullptr};
    reading.reader.set_close_statuses(peer_status_accepted);
    reading.reader.feed(answer.take_rest());
    uint32_t count = 0;
    std::optional<CloseCommand> closing;
    for (;;) {
        if (count > DELIVERIES_PER_TURN - 1) {
            count = 0;
            co_await YieldOnce{};
        }
        auto next = co_await OpenWait{reading, commands};
        if (next.index() == 0) {
            Received& received = std::get<0>(next);
            if (received.ended)
                co_return Ending(tl::unexpected(std::string("WebSocket connection ended without a close frame")));
            if (!received.incoming) co_return Ending(tl::unexpected(std::move(received.failure)));
            frames::Incoming& incoming = *received.incoming;
            switch (incoming.kind) {
            case frames::Incoming::Kind::Text:
            case frames::Incoming::Kind::Binary:
                ++count;
                if (!deliver_text_or_bytes(ctx, callback, incoming)) co_return engine_failure(ctx);
                break;
            case frames::Incoming::Kind::Ping: {
                auto pong = stream->write_all(frames::client_frame(frames::Opcode::Pong, incoming.payload));
                auto flushed = co_await pong;
                if (!flushed) co_return Ending(tl::unexpected(failure_text(flushed.error())));
                break;
            }
            case frames::Incoming::Kind::Pong:
                break;
            case frames::Incoming::Kind::Close: {
                const std::string reply = incoming.code ? frames::close_payload(*incoming.code, {}) : std::string();
                auto answering = stream->write_all(frames::client_frame(frames::Opcode::Close, reply));
                (void)co_await answering;
                if (!closed(ctx, callback, frame_of(incoming), true)) co_return engine_failure(ctx);
                co_return Ending(task::Unit{});
            }
            }
            continue;
        }
        std::optional<Command>& command = std::get<1>(next);
        if (!command) co_return Ending(task::Unit{});
        if (auto* close = std::get_if<CloseCommand>(&*command)) {
            closing = std::move(*close);
            break;
        }
        auto& send = std::get<SendCommand>(*command);
        const uint64_t size = send.bytes.size();
        auto writing = stream->write_all(
            frames::client_frame(send.binary ? frames::Opcode::Binary : frames::Opcode::Text, send.bytes));
        ambient::Delay limit = ambient::timer(WRITE_WAIT);
        auto written = co_await Bounded<decltype(writing)>{writing, limit};
        if (!written) co_return Ending(tl::unexpected(std::string("WebSocket write timed out")));
        if (!*written) co_return Ending(tl::unexpected(failure_text(written->error())));
        *link.buffered -= std::min(size, *link.buffered);
    }

    // Phase 4: closing at the script's request.
    {
        auto sending_close = stream->write_all(
            frames::client_frame(frames::Opcode::Close, frames::close_payload(closing->code, closing->reason)));
        ambient::Delay limit = ambient::timer(CLOSE_WAIT);
        auto written = co_await Bounded<decltype(sending_close)>{sending_close, limit};
        if (!written) co_return Ending(tl::unexpected(std::string("WebSocket close timed out")));
        if (!*written) co_return Ending(tl::unexpected(failure_text(written->error())));
    }
    ambient::Delay limit = ambient::timer(CLOSE_WAIT);
    for (;;) {
        auto got = co_await Bounded<Reading>{reading, limit};
        if (!got) co_return Ending(tl::unexpected(std::string("WebSocket close timed out")));
        Received& received = *got;
        if (received.ended)
            co_return Ending(
                tl::unexpected(std::string("Peer disconnected before completing the WebSocket close handshake")));
        if (!received.incoming) co_return Ending(tl::unexpected(std::move(received.failure)));
        if (received.incoming->kind != frames::Incoming::Kind::Close) continue;
        if (!closed(ctx, callback, frame_of(*received.incoming), true)) co_return engine_failure(ctx);
        co_return Ending(task::Unit{});
    }
}

// The connection task: the cancel signal first on every poll, then the inner work, whose failure
// becomes "error" and "close" 1006. Its work goes first when it ends, then the rest of the record.
class Connection final : public task::Future<task::Unit> {
public:
    Connection(std::unique_ptr<Link> link, Held unit, Cancel::Receiver cancel, std::shared_ptr<CancelCell> cell)
        : m_link(std::move(link)), m_unit(std::move(unit)), m_cancel(std::move(cancel)), m_cell(std::move(cell)) {
        m_work.emplace(connection_work(*m_link));
    }

    std::optional<task::Unit> poll(task::Context& cx) override {
        if (m_cancel.poll(cx)) {
            m_work.reset();
            return task::Unit{};
        }
        std::optional<Ending> ended = m_work->poll(cx);
        if (!ended) return std::nullopt;
        m_work.reset();
        if (!*ended) {
            JSContext* ctx = m_link->ctx;
            if (!deliver(ctx, m_link->callback.get(), WebSocketEvent::error(std::move(ended->error()))))
                js::take_exception(ctx);
            if (!closed(ctx, m_link->callback.get(), std::nullopt, false)) js::take_exception(ctx);
        }
        return task::Unit{};
    }

private:
    std::unique_ptr<Link> m_link;
    std::optional<Held> m_unit;
    Cancel::Receiver m_cancel;
    std::shared_ptr<CancelCell> m_cell;
    std::optional<task::Async<Ending>> m_work;
};

Result<V> native_number(JSContext* ctx, double value) { return V::take(ctx, JS_NewFloat64(ctx, value)); }

JsError queue_full() {
    return JsError::error("WebSocket outbound queue is full").with_code("ERR_KIV_QUOTA_EXCEEDED");
}

}  // namespace

bool allowed(JSContext* ctx, std::string_view url) {
    const host::Shared& shared = native_shared(ctx);
    if (!shared.access) return kiv_core::access::Access().allows_websocket(url);
    return shared.access->allows_websocket(url);
}

Result<void> closed(JSContext* ctx, JSValueConst callback, const std::optional<CloseFrame>& frame, bool was_clean) {
    if (!frame) return deliver(ctx, callback, WebSocketEvent::close(was_clean, 1006, {}));
    if (!frame->code) return deliver(ctx, callback, WebSocketEvent::close(was_clean, 1005, {}));
    return deliver(ctx, callback, WebSocketEvent::close(was_clean, *frame->code, frame->reason));
}

Result<V> open(JSContext* ctx, std::string_view text, std::vector<std::string> protocols, JSValueConst callback) {
    if (!JS_IsFunction(ctx, callback)) return tl::unexpected(js::type_error(ctx, NOT_A_FUNCTION));
    host::Shared& shared = native_shared(ctx);
    std::shared_ptr<scheduler::Scheduler> scheduler = shared.scheduler.lock();
    if (!scheduler) kiv_core::fatal("the scheduler of a running VM");
    if (auto started = scheduler->start_io(); !started)
        return tl::unexpected(js::type_error(ctx, fmt::format("cannot start WebSocket I/O: {}", started.error())));
    auto parsed = kiv_core::url::parse(text);
    if (!parsed) return tl::unexpected(js::syntax_error(ctx, INVALID_URL));
    kiv_core::url::Url& url = *parsed;
    if ((url.scheme != "ws" && url.scheme != "wss") || url.fragment || !url.username.empty() || !url.password.empty())
        return tl::unexpected(js::syntax_error(ctx, BAD_SCHEME));
    const std::string serial = url.href();
    if (!allowed(ctx, serial)) return refused(ctx, callback, not_granted(serial));
    if (auto message = host_refusal(ctx, serial)) return refused(ctx, callback, std::move(*message));
    Result<Held> unit = slot(ctx);
    if (!unit) return tl::unexpected(unit.error());

    auto link = std::make_unique<Link>();
    if (!url.host || url.host->empty()) return tl::unexpected(js::syntax_error(ctx, INVALID_URL));
    link->host = *url.host;
    link->port = url.port ? *url.port : (url.scheme == "wss" ? 443 : 80);
    frames::Headers headers;
    if (!protocols.empty()) {
        std::string joined;
        for (const std::string& p : protocols) {
            if (!joined.empty()) joined += ", ";
            joined += p;
        }
        if (!visible_ascii(joined)) return tl::unexpected(js::syntax_error(ctx, "Invalid WebSocket protocols"));
        headers.emplace_back("Sec-WebSocket-Protocol", std::move(joined));
    }
    link->request = frames::request_for(url, headers, frames::new_key());
    // The client adds no header of its own besides the protocols.
    const std::string agent = fmt::format("User-Agent: {}\r\n", frames::USER_AGENT);
    if (size_t at = link->request.text.find(agent); at != std::string::npos) link->request.text.erase(at, agent.size());
    link->ctx = ctx;
    link->callback = V::dup(ctx, callback);
    link->protocols = std::move(protocols);
    link->url = std::move(url);
    link->buffered = std::make_shared<uint64_t>(0);
    // The roots the engine handed over; never the system's store.
    link->roots = shared.tls_roots ? shared.tls_roots : io::public_roots();

    auto [sender, receiver] = Outbound::make(OUTBOUND_CAPACITY);
    link->commands.emplace(std::move(receiver));
    auto queue = std::make_shared<Outbound::Sender>(std::move(sender));
    std::shared_ptr<uint64_t> buffered = link->buffered;

    Result<V> buffered_amount = js::closure(
        ctx, {}, [buffered](JSContext* c, std::span<V>, js::Args) -> Result<V> { return native_number(c, double(*buffered)); },
        "bufferedAmount", 0);
    if (!buffered_amount) return js::thrown();
    Result<V> send = js::closure(
        ctx, {},
        [queue, buffered](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
            if (args.size() < 1) return tl::unexpected(js::type_error(c, "send: missing argument `data`"));
            Result<Outgoing> data = outgoing(c, args[0]);
            if (!data) return js::thrown();
            const uint64_t size = data->bytes.size();
            if (*buffered > MESSAGE_LIMIT || size > MESSAGE_LIMIT - *buffered)
                return tl::unexpected(
                    throw_error(c, JsError::error(std::string(OVER_BUFFERED)).with_code("ERR_KIV_QUOTA_EXCEEDED")));
            Command command = SendCommand{data->binary, std::move(data->bytes)};
            switch (queue->try_send(command)) {
            case Outbound::Sent::Queued:
                *buffered += size;
                break;
            case Outbound::Sent::Full:
                return tl::unexpected(throw_error(c, queue_full()));
            case Outbound::Sent::Closed:
                break;
            }
            return V();
        },
        "send", 1);
    if (!send) return js::thrown();
    Result<V> close = js::closure(
        ctx, {},
        [queue](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
            if (args.size() < 2) return tl::unexpected(js::type_error(c, "close: missing argument"));
            uint32_t code = 0;
            if (JS_ToUint32(c, &code, args[0]) < 0) return js::thrown();
            Result<std::string> reason = js::to_string(c, args[1]);
            if (!reason) return js::thrown();
            Command command = CloseCommand{uint16_t(code), std::move(*reason)};
            if (queue->try_send(command) == Outbound::Sent::Full) return tl::unexpected(throw_error(c, queue_full()));
            return V();
        },
        "close", 2);
    if (!close) return js::thrown();
    V control = V::take(ctx, JS_NewObject(ctx));
    if (control.is_exception()) return js::thrown();
    if (!js::define_property(ctx, control.get(), "bufferedAmount", std::move(*buffered_amount), true) ||
        !js::define_property(ctx, control.get(), "send", std::move(*send), true) ||
        !js::define_property(ctx, control.get(), "close", std::move(*close), true))
        return js::thrown();

    auto [cancel_sender, cancel_receiver] = Cancel::make();
    auto cell = std::make_shared<CancelCell>(std::move(cancel_sender));
    Result<V> cleanup = js::closure(
        ctx, {},
        [cell](JSContext*, std::span<V>, js::Args) -> Result<V> {
            if (std::optional<Cancel::Sender> fire = std::exchange(*cell, std::nullopt)) std::move(*fire).send(task::Unit{});
            return V();
        },
        "", 0);
    if (!cleanup) return js::thrown();
    if (reactive::has_owner(ctx))
        reactive::add_cleanup(ctx, cleanup->release());
    else
        (void)hot::undo_on_rerun(ctx, std::move(*cleanup));

    scheduler->spawn(std::make_unique<Connection>(std::move(link), std::move(*unit), std::move(cancel_receiver), cell));
    return control;
}

}  // namespace kiv_js::standard::websocket::native
