#include "kiv-core/runtime/websocket/native/native.h"

#include <fmt/format.h>

#include <deque>
#include <vector>

#include "kiv-core/url/url.h"

namespace kiv_core::runtime::websocket::native {

using element::system::IoError;
using element::task::Async;
using element::task::Context;

LayerFailure LayerFailure::of(const io::Failure& f) {
    if (f.io) return LayerFailure{Kind::Io, f.io, f.text, std::nullopt};
    return LayerFailure{Kind::Tls, std::nullopt, f.text, std::nullopt};
}

LayerFailure LayerFailure::of(const ProtocolError& e) {
    return LayerFailure{e.kind == ProtocolError::Kind::TooLarge ? Kind::TooLarge : Kind::Protocol, std::nullopt, e.text,
                        std::nullopt};
}

LayerFailure LayerFailure::of(const HandshakeFailure& f) {
    return LayerFailure{f.status ? Kind::Refused : Kind::Protocol, std::nullopt, f.text, f.status};
}

JsError failure(std::string_view prefix, const LayerFailure& f) {
    JsError error = JsError::error(fmt::format("{}: {}", prefix, f.text));
    switch (f.kind) {
    case LayerFailure::Kind::Closed:
        return std::move(error).with_code("ERR_SOCKET_CLOSED");
    case LayerFailure::Kind::Io: {
        std::optional<std::string_view> code;
        if (f.io) code = element::system::io_code(*f.io);
        return std::move(error).with_code(code.value_or("ERR_SOCKET_CLOSED"));
    }
    case LayerFailure::Kind::TooLarge:
        return std::move(error).with_code("EMSGSIZE");
    case LayerFailure::Kind::Refused:
        return std::move(error).with_code("EPROTO").with("status", *f.status);
    case LayerFailure::Kind::Tls:
    case LayerFailure::Kind::Protocol:
        break;
    }
    return std::move(error).with_code("EPROTO");
}

tl::expected<std::shared_ptr<io::TlsClient>, JsError> tls_config() {
    // The engine's own sockets trust what the system trusts.
    auto made = io::TlsClient::make(io::TrustAnchors::system());
    if (!made) return tl::unexpected(JsError::error(fmt::format("WebSocket TLS configuration failed: {}", made.error())));
    return std::move(*made);
}

CloseStatus received(const std::optional<Incoming>& frame) {
    if (!frame || !frame->code) return CloseStatus{1005, {}};
    return CloseStatus{*frame->code, frame->reason};
}

namespace {

const LayerFailure CLOSED_INPUT{LayerFailure::Kind::Closed, std::nullopt, "the connection was closed", std::nullopt};

JsError connection_closed() { return closed("WebSocket connection is closed"); }

// The closing handshake: our close frame, then the peer's frames until its close frame, the end of
// the input or a failure; only a failure to send is reported.
// A read the driver had started is taken over: the peer's answer may already be in it.
Async<Outcome<CloseStatus>> handshake(std::shared_ptr<io::Stream> stream, FrameReader& reader,
                                      BoxFuture<tl::expected<std::string, io::Failure>> started, uint16_t code,
                                      std::string reason) {
    auto sending = stream->write_all(client_frame(Opcode::Close, close_payload(code, reason)));
    auto sent = co_await sending;
    if (!sent) co_return tl::unexpected(failure("WebSocket close failed", LayerFailure::of(sent.error())));
    for (;;) {
        auto next = reader.next();
        if (!next) co_return CloseStatus{1006, {}};
        if (*next) {
            if ((*next)->kind == Incoming::Kind::Close) co_return received(*next);
            continue;
        }
        if (!started) started = stream->read_some(READ_BUFFER);
        auto bytes = co_await started;
        started.reset();
        if (!bytes || bytes->empty()) co_return CloseStatus{1006, {}};
        reader.feed(*bytes);
    }
}

// The driver of one connection (see the header): commands first, then the socket while the
// incoming buffer has room.
class Driver final : public element::task::Future<Unit> {
public:
    Driver(std::shared_ptr<io::Stream> stream, FrameReader reader, Commands::Receiver commands, Held slot,
           std::shared_ptr<std::optional<CloseStatus>> status)
        : m_stream(std::move(stream)), m_reader(std::move(reader)), m_commands(std::move(commands)),
          m_slot(std::move(slot)), m_status(std::move(status)) {}

    std::optional<Unit> poll(Context& cx) override {
        for (;;) {
            if (m_op) {
                if (!poll_op(cx)) return std::nullopt;
                continue;
            }
            auto command = m_commands.poll(cx);
            if (m_ended) {
                if (!command) return std::nullopt;
                if (!*command) return Unit{};
                serve_after_end(std::move(**command));
                continue;
            }
            if (command) {
                if (!*command) {
                    m_buffer.clear();
                    m_buffered_bytes = 0;
                    end(connection_closed(), CloseStatus{1006, {}});
                    continue;
                }
                serve(std::move(**command));
                continue;
            }
            if (m_buffer.size() >= BUFFERED_MESSAGES || m_buffered_bytes >= BUFFERED_BYTES) return std::nullopt;
            auto next = m_reader.next();
            if (!next) {
                end(failure("WebSocket read failed", LayerFailure::of(next.error())), CloseStatus{1006, {}});
                continue;
            }
            if (*next) {
                take(std::move(**next));
                continue;
            }
            if (!m_reading) m_reading = m_stream->read_some(READ_BUFFER);
            auto bytes = m_reading->poll(cx);
            if (!bytes) return std::nullopt;
            m_reading.reset();
            if (!*bytes) {
                end(failure("WebSocket read failed", LayerFailure::of(bytes->error())), CloseStatus{1006, {}});
            } else if ((*bytes)->empty()) {
                end(closed("WebSocket connection ended without a close handshake"), CloseStatus{1006, {}});
            } else {
                m_reader.feed(**bytes);
            }
        }
    }

private:
    // The operation that holds everything else of the connection up.
    // One write carrying the frames of one or more sends queued one behind the other, answered
    // together.
    struct Sending {
        BoxFuture<tl::expected<Unit, io::Failure>> write;
        element::ambient::Delay limit;
        std::vector<Reply<Unit>::Sender> replies;
    };
    struct Closing {
        Async<Outcome<CloseStatus>> handshake;
        element::ambient::Delay limit;
        Reply<Unit>::Sender reply;
    };
    struct Flushing {
        BoxFuture<tl::expected<Unit, io::Failure>> write;
        // The peer's close frame being answered, or none for a pong.
        std::optional<Incoming> close;
    };
    using Op = std::variant<Sending, Closing, Flushing>;

    // Polls the operation in progress; true once it is over.
    bool poll_op(Context& cx) {
        if (auto* s = std::get_if<Sending>(&*m_op)) {
            std::optional<JsError> error;
            if (auto written = s->write->poll(cx)) {
                if (!*written) error = failure("WebSocket write failed", LayerFailure::of(written->error()));
            } else if (s->limit.poll(cx)) {
                error = timed_out("WebSocket write");
            } else {
                return false;
            }
            std::vector<Reply<Unit>::Sender> replies = std::move(s->replies);
            m_op.reset();
            if (!error) {
                for (auto& reply : replies) std::move(reply).send(Unit{});
                return true;
            }
            // The first send takes the failure and ends the connection; those merged behind it are
            // answered as sends after the end are.
            std::move(replies.front()).send(tl::unexpected(*error));
            for (size_t i = 1; i < replies.size(); ++i) std::move(replies[i]).send(tl::unexpected(connection_closed()));
            end(std::move(*error), CloseStatus{1006, {}});
            return true;
        }
        if (auto* c = std::get_if<Closing>(&*m_op)) {
            std::optional<Outcome<CloseStatus>> done = c->handshake.poll(cx);
            if (!done && c->limit.poll(cx)) done = Outcome<CloseStatus>(tl::unexpected(timed_out("WebSocket close")));
            if (!done) return false;
            Reply<Unit>::Sender reply = std::move(c->reply);
            m_op.reset();
            if (*done) {
                end(std::nullopt, std::move(**done));
                std::move(reply).send(Unit{});
            } else {
                end(std::nullopt, CloseStatus{1006, {}});
                std::move(reply).send(tl::unexpected(std::move(done->error())));
            }
            return true;
        }
        auto& f = std::get<Flushing>(*m_op);
        auto written = f.write->poll(cx);
        if (!written) return false;
        std::optional<Incoming> close = std::move(f.close);
        m_op.reset();
        if (close) {
            end(std::nullopt, received(close));
        } else if (!*written) {
            end(failure("WebSocket pong failed", LayerFailure::of(written->error())), CloseStatus{1006, {}});
        }
        return true;
    }

    void serve(Command command) {
        if (auto* read = std::get_if<ReadCommand>(&command)) {
            if (!m_buffer.empty()) {
                std::move(read->reply).send(std::optional<Data>(pop()));
                return;
            }
            // A reply parked earlier is dropped: its reader learns the connection is closed.
            m_parked = std::move(read->reply);
            return;
        }
        if (auto* send = std::get_if<SendCommand>(&command)) {
            // Sends queued right behind this one go out in the same write: one transfer, and one
            // wake-up when it is done, for all of them.
            std::string frames = client_frame(send->data.binary ? Opcode::Binary : Opcode::Text, send->data.payload);
            std::vector<Reply<Unit>::Sender> replies;
            replies.push_back(std::move(send->reply));
            const auto is_send = [](const Command& c) { return std::holds_alternative<SendCommand>(c); };
            while (std::optional<Command> next = m_commands.take_if(is_send)) {
                auto& more = std::get<SendCommand>(*next);
                frames += client_frame(more.data.binary ? Opcode::Binary : Opcode::Text, more.data.payload);
                replies.push_back(std::move(more.reply));
            }
            m_op.emplace(Sending{m_stream->write_all(std::move(frames)), element::ambient::timer(NETWORK_WAIT),
                                 std::move(replies)});
            return;
        }
        auto& close = std::get<CloseCommand>(command);
        m_buffer.clear();
        m_buffered_bytes = 0;
        m_op.emplace(Closing{handshake(m_stream, m_reader, std::move(m_reading), close.code, std::move(close.reason)),
                             element::ambient::timer(NETWORK_WAIT), std::move(close.reply)});
    }

    void serve_after_end(Command command) {
        if (auto* read = std::get_if<ReadCommand>(&command)) {
            if (!m_buffer.empty())
                std::move(read->reply).send(std::optional<Data>(pop()));
            else if (m_error)
                std::move(read->reply).send(tl::unexpected(*m_error));
            else
                std::move(read->reply).send(std::optional<Data>());
            return;
        }
        if (auto* send = std::get_if<SendCommand>(&command)) {
            std::move(send->reply).send(tl::unexpected(connection_closed()));
            return;
        }
        m_buffer.clear();
        m_buffered_bytes = 0;
        std::move(std::get<CloseCommand>(command).reply).send(Unit{});
    }

    void take(Incoming incoming) {
        switch (incoming.kind) {
        case Incoming::Kind::Text:
        case Incoming::Kind::Binary: {
            Data data{incoming.kind == Incoming::Kind::Binary, std::move(incoming.payload)};
            if (m_parked) {
                Reply<std::optional<Data>>::Sender reply = std::move(*m_parked);
                m_parked.reset();
                std::move(reply).send(std::optional<Data>(std::move(data)));
                return;
            }
            m_buffered_bytes += data.payload.size();
            m_buffer.push_back(std::move(data));
            return;
        }
        case Incoming::Kind::Ping:
            m_op.emplace(Flushing{m_stream->write_all(client_frame(Opcode::Pong, incoming.payload)), std::nullopt});
            return;
        case Incoming::Kind::Pong:
            return;
        case Incoming::Kind::Close: {
            const std::string answer = incoming.code ? close_payload(*incoming.code, {}) : std::string();
            m_op.emplace(Flushing{m_stream->write_all(client_frame(Opcode::Close, answer)), std::move(incoming)});
            return;
        }
        }
    }

    Data pop() {
        Data data = std::move(m_buffer.front());
        m_buffer.pop_front();
        m_buffered_bytes -= data.payload.size();
        return data;
    }

    void end(std::optional<JsError> error, CloseStatus status) {
        m_ended = true;
        m_error = std::move(error);
        *m_status = std::move(status);
        if (m_parked) {
            Reply<std::optional<Data>>::Sender reply = std::move(*m_parked);
            m_parked.reset();
            if (!m_buffer.empty())
                std::move(reply).send(std::optional<Data>(pop()));
            else if (m_error)
                std::move(reply).send(tl::unexpected(*m_error));
            else
                std::move(reply).send(std::optional<Data>());
        }
        m_reading.reset();
        m_stream.reset();
        m_slot.reset();
    }

    std::shared_ptr<io::Stream> m_stream;
    FrameReader m_reader;
    Commands::Receiver m_commands;
    std::optional<Held> m_slot;
    std::shared_ptr<std::optional<CloseStatus>> m_status;
    std::deque<Data> m_buffer;
    uint64_t m_buffered_bytes = 0;
    std::optional<Reply<std::optional<Data>>::Sender> m_parked;
    std::optional<JsError> m_error;
    bool m_ended = false;
    BoxFuture<tl::expected<std::string, io::Failure>> m_reading;
    // Last, so it goes first: it may borrow the reader.
    std::optional<Op> m_op;
};

JsError open_failed(std::string message, std::string_view code) {
    return JsError::error(fmt::format("WebSocket connection failed: {}", message)).with_code(code);
}

Async<Outcome<std::shared_ptr<WebSocketConnection>>> open(url::Url url, std::string host, uint16_t port,
                                                          Headers headers, Held slot) {
    Request request = request_for(url, headers, new_key());
    const std::string label = fmt::format("WebSocket host {}:{}", host, port);
    element::ambient::Delay deadline = element::ambient::timer(NETWORK_WAIT);
    auto resolving = io::resolve(host, port);
    auto resolved = co_await io::first(resolving, deadline);
    if (resolved.index() == 1) co_return tl::unexpected(open_failed(fmt::format("resolving {} timed out", label), "ETIMEDOUT"));
    auto& found = std::get<0>(resolved);
    if (!found)
        co_return tl::unexpected(open_failed(fmt::format("resolving {} failed: {}", label, found.error()), "ENOTFOUND"));
    std::shared_ptr<io::Stream> stream;
    std::optional<IoError> last;
    for (const io::Address& address : *found) {
        auto attempt = io::Stream::connect(address);
        auto got = co_await io::first(attempt, deadline);
        if (got.index() == 1)
            co_return tl::unexpected(open_failed(fmt::format("connecting to {} timed out", label), "ETIMEDOUT"));
        if (std::get<0>(got)) {
            stream = std::move(*std::get<0>(got));
            break;
        }
        last = std::move(std::get<0>(got).error());
    }
    if (!stream) {
        std::optional<std::string_view> code;
        if (last) code = element::system::io_code(*last);
        co_return tl::unexpected(open_failed(
            fmt::format("connecting to {} failed: {}", label, last ? last->text() : "host resolved to no addresses"),
            code.value_or("ENOTFOUND")));
    }
    const auto handshake_timed_out = [] { return timed_out("WebSocket handshake"); };
    const auto handshake_failed = [](const LayerFailure& f) { return failure("WebSocket handshake failed", f); };
    if (url.scheme == "wss") {
        auto config = tls_config();
        if (!config) co_return tl::unexpected(std::move(config.error()));
        std::string server_name = host;
        if (server_name.size() > 1 && server_name.front() == '[' && server_name.back() == ']')
            server_name = server_name.substr(1, server_name.size() - 2);
        auto securing = stream->start_tls(std::move(*config), std::move(server_name));
        auto secured = co_await io::first(securing, deadline);
        if (secured.index() == 1) co_return tl::unexpected(handshake_timed_out());
        if (!std::get<0>(secured)) co_return tl::unexpected(handshake_failed(LayerFailure::of(std::get<0>(secured).error())));
    }
    std::string text = request.text;
    ResponseReader answer(std::move(request));
    auto sending = stream->write_all(std::move(text));
    auto sent = co_await io::first(sending, deadline);
    if (sent.index() == 1) co_return tl::unexpected(handshake_timed_out());
    if (!std::get<0>(sent)) co_return tl::unexpected(handshake_failed(LayerFailure::of(std::get<0>(sent).error())));
    for (;;) {
        auto reading = stream->read_some(READ_BUFFER);
        auto got = co_await io::first(reading, deadline);
        if (got.index() == 1) co_return tl::unexpected(handshake_timed_out());
        auto& bytes = std::get<0>(got);
        if (!bytes) co_return tl::unexpected(handshake_failed(LayerFailure::of(bytes.error())));
        if (bytes->empty()) co_return tl::unexpected(handshake_failed(CLOSED_INPUT));
        auto accepted = answer.feed(*bytes);
        if (!accepted) co_return tl::unexpected(handshake_failed(LayerFailure::of(accepted.error())));
        if (*accepted) break;
    }
    FrameReader reader;
    reader.feed(answer.take_rest());
    auto [sender, receiver] = Commands::make(QUEUE_CAPACITY);
    auto handle = std::make_shared<WebSocketConnection>();
    handle->commands = std::make_unique<Commands::Sender>(std::move(sender));
    handle->status = std::make_shared<std::optional<CloseStatus>>();
    auto driver =
        std::make_unique<Driver>(std::move(stream), std::move(reader), std::move(receiver), std::move(slot), handle->status);
    handle->task.emplace(element::ambient::spawn<Unit>(std::move(driver)));
    handle->reading = std::make_shared<bool>(false);
    handle->writing = std::make_shared<uint64_t>(0);
    co_return handle;
}

bool token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

// Waits for a reply; a sender gone unanswered means the driver is.
template <class T>
BoxFuture<Outcome<T>> awaiting(typename Reply<T>::Receiver reply) {
    return element::task::poll_fn<Outcome<T>>(
        [reply = std::move(reply)](Context& cx) mutable -> std::optional<Outcome<T>> {
            auto got = reply.poll(cx);
            if (!got) return std::nullopt;
            if (!*got) return Outcome<T>(tl::unexpected(connection_closed()));
            return std::move(**got);
        });
}

}  // namespace

tl::expected<BoxFuture<Outcome<std::shared_ptr<WebSocketConnection>>>, JsError> connect(std::string_view text,
                                                                                        const Headers& headers,
                                                                                        const System& system) {
    auto parsed = url::parse(text);
    if (!parsed)
        return tl::unexpected(JsError::type_error(fmt::format("invalid WebSocket URL: {}", url::error_text(parsed.error()))));
    url::Url& url = *parsed;
    if (url.scheme != "ws" && url.scheme != "wss")
        return tl::unexpected(JsError::type_error("connect(url) expects a ws:// or wss:// URL"));
    if (url.fragment || !url.username.empty() || !url.password.empty())
        return tl::unexpected(JsError::type_error("connect(url) expects a URL without credentials or fragment"));
    if (!url.host || url.host->empty()) return tl::unexpected(JsError::type_error("WebSocket URL has no host"));
    std::optional<uint16_t> port = url.port ? url.port : url::default_port(url.scheme);
    if (!port) return tl::unexpected(JsError::type_error("WebSocket URL has no port and no known default"));
    if (!system.access->allows_websocket(text)) return tl::unexpected(denied(text));
    if (system.refuse_connections)
        if (auto refused = (*system.refuse_connections)(text)) return tl::unexpected(std::move(*refused));
    auto unit = slot(system);
    if (!unit) return tl::unexpected(std::move(unit.error()));
    for (const auto& [name, value] : headers) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return token_char(static_cast<unsigned char>(c)); }))
            return tl::unexpected(JsError::type_error("invalid HTTP header name"));
        for (unsigned char c : value)
            if (!(c == 0x09 || (c >= 0x20 && c != 0x7F)))
                return tl::unexpected(JsError::type_error("failed to parse header value"));
    }
    std::string host = *url.host;
    return open(std::move(url), std::move(host), *port, headers, std::move(*unit)).boxed();
}

template <class T>
tl::expected<BoxFuture<Outcome<T>>, JsError> enqueue(const WebSocketConnection& handle, Command command,
                                                     typename Reply<T>::Receiver reply) {
    switch (handle.commands->try_send(command)) {
    case Commands::Sent::Closed:
        return tl::unexpected(connection_closed());
    case Commands::Sent::Full:
        return tl::unexpected(JsError::error("WebSocket command queue is full; wait for an outstanding operation")
                                  .with_code("ERR_KIV_QUOTA_EXCEEDED"));
    case Commands::Sent::Queued:
        break;
    }
    return awaiting<T>(std::move(reply));
}

tl::expected<BoxFuture<Outcome<std::optional<Data>>>, JsError> read(const WebSocketConnection& handle) {
    auto [sender, receiver] = Reply<std::optional<Data>>::make();
    auto queued = enqueue<std::optional<Data>>(handle, ReadCommand{std::move(sender)}, std::move(receiver));
    if (!queued) return tl::unexpected(std::move(queued.error()));
    *handle.reading = true;
    // The mark goes when the answer completes or is given up.
    struct Clear {
        explicit Clear(std::shared_ptr<bool> r) : reading(std::move(r)) {}
        Clear(const Clear&) = delete;
        Clear& operator=(const Clear&) = delete;
        ~Clear() { *reading = false; }
        std::shared_ptr<bool> reading;
    };
    auto clear = std::make_shared<Clear>(handle.reading);
    return element::task::poll_fn<Outcome<std::optional<Data>>>(
        [inner = std::move(*queued), clear](Context& cx) mutable -> std::optional<Outcome<std::optional<Data>>> {
            auto got = inner->poll(cx);
            if (!got) return std::nullopt;
            *clear->reading = false;
            return got;
        });
}

tl::expected<BoxFuture<Outcome<Unit>>, JsError> write(const WebSocketConnection& handle, Data data) {
    const uint64_t n = data.payload.size();
    auto [sender, receiver] = Reply<Unit>::make();
    auto queued = enqueue<Unit>(handle, SendCommand{std::move(data), std::move(sender)}, std::move(receiver));
    if (!queued) return tl::unexpected(std::move(queued.error()));
    *handle.writing += n;
    // The bytes count as waiting until the answer arrives or is given up.
    struct Pending {
        Pending(std::shared_ptr<uint64_t> w, uint64_t count) : writing(std::move(w)), n(count) {}
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        ~Pending() { *writing -= n; }
        std::shared_ptr<uint64_t> writing;
        uint64_t n;
    };
    auto pending = std::make_shared<Pending>(handle.writing, n);
    return element::task::poll_fn<Outcome<Unit>>(
        [inner = std::move(*queued), pending](Context& cx) mutable -> std::optional<Outcome<Unit>> {
            auto got = inner->poll(cx);
            if (got) pending.reset();
            return got;
        });
}

tl::expected<BoxFuture<Outcome<Unit>>, JsError> close(const WebSocketConnection& handle, uint16_t code,
                                                      std::string reason) {
    auto [sender, receiver] = Reply<Unit>::make();
    return enqueue<Unit>(handle, CloseCommand{code, std::move(reason), std::move(sender)}, std::move(receiver));
}

}  // namespace kiv_core::runtime::websocket::native
