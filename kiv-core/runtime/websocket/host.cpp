#include "kiv-core/runtime/websocket/host.h"

#include <fmt/format.h>

#include "kiv-core/url/url.h"

namespace kiv_core::runtime::websocket {

using element::task::Context;
using element::task::Waker;

namespace {

constexpr time::Duration HOST_WAIT = time::Duration::from_secs(30);

JsError connection_closed() { return closed("WebSocket connection is closed"); }

JsError overflow() {
    return JsError::error(fmt::format("WebSocket closed: the transport kept delivering while {} messages or {} bytes "
                                      "waited unread",
                                      PAUSE_MESSAGES, PAUSE_BYTES))
        .with_code("ERR_KIV_QUOTA_EXCEEDED");
}

}  // namespace

void HostState::apply(const std::shared_ptr<HostState>& state, std::variant<WebSocketEvent, JsError> input) {
    if (state->status) return;
    bool pause = false;
    const auto end = [&](CloseStatus status, std::optional<JsError> error) {
        state->status = std::move(status);
        state->error = std::move(error);
    };
    if (auto* failure = std::get_if<JsError>(&input)) {
        end(CloseStatus{1006, {}}, std::move(*failure));
    } else {
        WebSocketEvent& event = std::get<WebSocketEvent>(input);
        switch (event.kind) {
        case WebSocketEvent::Kind::Open:
            state->open = true;
            break;
        case WebSocketEvent::Kind::Message: {
            if (state->closing) break;
            const uint64_t n = event.data.payload.size();
            const uint64_t total = state->unread_bytes + n < state->unread_bytes ? UINT64_MAX : state->unread_bytes + n;
            if (n > PAUSE_BYTES || state->unread.size() >= OVERFLOW_MESSAGES || total > OVERFLOW_BYTES) {
                end(CloseStatus{1006, {}}, overflow());
                break;
            }
            state->unread_bytes = total;
            state->unread.push_back(std::move(event.data));
            if (!state->paused && (state->unread.size() >= PAUSE_MESSAGES || state->unread_bytes >= PAUSE_BYTES)) {
                state->paused = true;
                pause = true;
            }
            break;
        }
        case WebSocketEvent::Kind::Error:
            end(CloseStatus{1006, {}}, closed(std::move(event.text)));
            break;
        case WebSocketEvent::Kind::Close:
            end(CloseStatus{event.code, event.reason},
                event.was_clean ? std::nullopt
                                : std::optional<JsError>(closed(fmt::format(
                                      "WebSocket connection ended without a close handshake ({})", event.code))));
            break;
        }
    }
    std::shared_ptr<TaskCell> drop;
    if (state->status) {
        state->slot.reset();
        drop = state->task.lock();
    }
    std::optional<Waker> waker = std::exchange(state->waker, std::nullopt);
    std::vector<Waker> closers = std::exchange(state->close_waiters, {});
    if (pause)
        if (auto cell = state->task.lock(); cell && *cell) (*cell)->set_paused(true);
    if (drop) {
        TaskCell gone = std::move(*drop);
        gone.reset();
    }
    if (waker) waker->wake();
    for (const Waker& w : closers) w.wake();
}

HostConnection::~HostConnection() {
    if (m_task.use_count() != 1) return;
    HostState::apply(m_state, connection_closed());
    TaskCell gone = std::move(*m_task);
    gone.reset();
    m_state->slot.reset();
}

namespace host {

namespace {

// The connect answer: the opening wait under its deadline, owning the connection until then.
class Opening final : public element::task::Future<Outcome<std::shared_ptr<HostConnection>>> {
public:
    Opening(tl::expected<std::unique_ptr<WebSocketTask>, std::string> task, std::shared_ptr<HostState> state)
        : m_task(std::move(task)), m_state(std::move(state)) {}

    std::optional<Outcome<std::shared_ptr<HostConnection>>> poll(Context& cx) override {
        if (!m_connection) {
            if (!m_task) return Outcome<std::shared_ptr<HostConnection>>(tl::unexpected(JsError::error(m_task.error())));
            auto cell = std::make_shared<TaskCell>(std::move(*m_task));
            m_state->task = cell;
            m_connection = std::make_shared<HostConnection>(std::move(cell), m_state);
            m_deadline.emplace(element::ambient::timer(HOST_WAIT));
        }
        std::optional<JsError> failed;
        if (m_state->open) return Outcome<std::shared_ptr<HostConnection>>(std::exchange(m_connection, nullptr));
        if (m_state->error)
            failed = *m_state->error;
        else if (m_state->status)
            failed = closed("WebSocket closed during the handshake");
        else if (m_deadline->poll(cx))
            failed = timed_out("WebSocket handshake");
        if (!failed) {
            m_state->waker = cx.waker;
            return std::nullopt;
        }
        m_connection.reset();
        return Outcome<std::shared_ptr<HostConnection>>(tl::unexpected(std::move(*failed)));
    }

private:
    tl::expected<std::unique_ptr<WebSocketTask>, std::string> m_task;
    std::shared_ptr<HostState> m_state;
    std::shared_ptr<HostConnection> m_connection;
    std::optional<element::ambient::Delay> m_deadline;
};

template <class T>
BoxFuture<Outcome<T>> failed_with(const std::shared_ptr<HostState>& state, JsError error) {
    HostState::apply(state, error);
    return element::task::poll_fn<Outcome<T>>(
        [error = std::move(error)](Context&) mutable -> std::optional<Outcome<T>> {
            return Outcome<T>(tl::unexpected(std::move(error)));
        });
}

}  // namespace

tl::expected<BoxFuture<Outcome<std::shared_ptr<HostConnection>>>, JsError> connect(std::string_view text,
                                                                                  const Headers& headers,
                                                                                  const System& system) {
    auto parsed = url::parse(text);
    if (!parsed)
        return tl::unexpected(JsError::type_error(fmt::format("invalid WebSocket URL: {}", url::error_text(parsed.error()))));
    const url::Url& url = *parsed;
    const std::string serial = url.href();
    if ((url.scheme != "ws" && url.scheme != "wss") || !url.host || url.host->empty() || url.fragment ||
        !url.username.empty() || !url.password.empty())
        return tl::unexpected(JsError::type_error("connect(url) expects a ws:// or wss:// URL without credentials or fragment"));
    if (!system.access->allows_websocket(serial)) return tl::unexpected(denied(serial));
    if (system.refuse_connections)
        if (auto refused = (*system.refuse_connections)(serial)) return tl::unexpected(std::move(*refused));
    if (!headers.empty() && !system.websocket->supports_headers())
        return tl::unexpected(JsError::type_error("The browser WebSocket API does not support custom handshake headers"));
    auto unit = slot(system);
    if (!unit) return tl::unexpected(std::move(unit.error()));
    auto state = std::make_shared<HostState>();
    state->slot.emplace(std::move(*unit));
    auto task = system.websocket->connect(WebSocketRequest{serial, {}, headers},
                                          [state](WebSocketEvent event) { HostState::apply(state, std::move(event)); });
    return std::make_unique<Opening>(std::move(task), std::move(state));
}

BoxFuture<Outcome<std::optional<Data>>> read(const HostConnection& connection) {
    using Out = Outcome<std::optional<Data>>;
    // The mark of the outstanding read goes with the answer, finished or given up.
    struct Reading {
        explicit Reading(std::shared_ptr<HostState> s) : state(std::move(s)) { state->reading = true; }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        ~Reading() { state->reading = false; }
        std::shared_ptr<HostState> state;
    };
    auto guard = std::make_shared<Reading>(connection.state());
    return element::task::poll_fn<Out>(
        [guard, cell = connection.task()](Context& cx) mutable -> std::optional<Out> {
            HostState& state = *guard->state;
            if (!state.unread.empty()) {
                const size_t before = state.unread.size();
                Data message = std::move(state.unread.front());
                state.unread.pop_front();
                state.unread_bytes -= message.payload.size();
                if (state.paused && before <= PAUSE_MESSAGES && state.unread_bytes < PAUSE_BYTES) {
                    state.paused = false;
                    if (*cell) (*cell)->set_paused(false);
                }
                guard.reset();
                return Out(std::optional<Data>(std::move(message)));
            }
            if (state.error) {
                JsError error = *state.error;
                guard.reset();
                return Out(tl::unexpected(std::move(error)));
            }
            if (!state.status) {
                state.waker = cx.waker;
                return std::nullopt;
            }
            guard.reset();
            return Out(std::optional<Data>());
        });
}

BoxFuture<Outcome<Unit>> write(const HostConnection& connection, Data data) {
    const std::shared_ptr<HostState>& state = connection.state();
    const std::shared_ptr<TaskCell>& cell = connection.task();
    if (!*cell) return failed_with<Unit>(state, connection_closed());
    const uint64_t n = data.payload.size();
    const uint64_t buffered = (*cell)->buffered_amount();
    if (n + buffered < n || n + buffered > WRITE_LIMIT)
        return failed_with<Unit>(
            state, JsError::error(fmt::format("WebSocket writes waiting to be sent exceeded the {} byte limit", WRITE_LIMIT))
                       .with_code("ERR_KIV_QUOTA_EXCEEDED"));
    if (auto refused = (*cell)->send(std::move(data))) return failed_with<Unit>(state, JsError::error(std::move(*refused)));
    // Drained when nothing is buffered any more; asked again every 10 ms.
    struct Draining final : element::task::Future<Outcome<Unit>> {
        std::shared_ptr<HostState> state;
        std::shared_ptr<TaskCell> cell;
        std::optional<element::ambient::Delay> pause;
        std::optional<Outcome<Unit>> poll(Context& cx) override {
            for (;;) {
                if (pause) {
                    if (!pause->poll(cx)) return std::nullopt;
                    pause.reset();
                }
                if (state->error) return Outcome<Unit>(tl::unexpected(*state->error));
                if (!*cell) return Outcome<Unit>(tl::unexpected(connection_closed()));
                if ((*cell)->buffered_amount() == 0) return Outcome<Unit>(Unit{});
                pause.emplace(element::ambient::timer(time::Duration::from_millis(10)));
            }
        }
    };
    auto draining = std::make_unique<Draining>();
    draining->state = state;
    draining->cell = cell;
    auto bounded = timeout<Unit>("WebSocket write", HOST_WAIT, std::move(draining));
    return element::task::poll_fn<Outcome<Unit>>(
        [bounded = std::move(bounded), state](Context& cx) mutable -> std::optional<Outcome<Unit>> {
            auto done = bounded->poll(cx);
            if (done && !*done) HostState::apply(state, done->error());
            return done;
        });
}

BoxFuture<Outcome<Unit>> close(const HostConnection& connection, uint16_t code, std::string reason) {
    const std::shared_ptr<HostState>& state = connection.state();
    const std::shared_ptr<TaskCell>& cell = connection.task();
    state->unread.clear();
    state->unread_bytes = 0;
    const bool was_paused = std::exchange(state->paused, false);
    state->closing = true;
    if (*cell) {
        if (was_paused) (*cell)->set_paused(false);
        if (auto refused = (*cell)->close(code, std::move(reason)))
            return failed_with<Unit>(state, JsError::error(std::move(*refused)));
    }
    auto ended = element::task::poll_fn<Outcome<Unit>>([state](Context& cx) -> std::optional<Outcome<Unit>> {
        if (state->status) return Outcome<Unit>(Unit{});
        for (const Waker& w : state->close_waiters)
            if (w.will_wake(cx.waker)) return std::nullopt;
        state->close_waiters.push_back(cx.waker);
        return std::nullopt;
    });
    auto bounded = timeout<Unit>("WebSocket close", HOST_WAIT, std::move(ended));
    return element::task::poll_fn<Outcome<Unit>>(
        [bounded = std::move(bounded), state](Context& cx) mutable -> std::optional<Outcome<Unit>> {
            auto done = bounded->poll(cx);
            if (done && !*done) HostState::apply(state, done->error());
            return done;
        });
}

}  // namespace host

}  // namespace kiv_core::runtime::websocket
