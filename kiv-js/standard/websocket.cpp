#include "kiv-js/standard/websocket.h"

#include "kiv-core/element/thrown.h"
#include "kiv-core/fatal.h"
#include "kiv-core/url/url.h"
#include "kiv-js/classes/classes.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/hot/hot.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/scheduler/scheduler.h"
#include "kiv-js/state/state.h"
#include "kiv-js/web/blob.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>

namespace kiv_js::standard::websocket {

namespace {

namespace js = web::js;
namespace task = kiv_core::element::task;
using kiv_core::runtime::websocket::WebSocketData;
using kiv_core::runtime::websocket::WebSocketRequest;
using kiv_core::runtime::websocket::WebSocketTask;
using Kind = WebSocketEvent::Kind;

host::Shared& websocket_shared(JSContext* ctx) {
    state::State* st = state::of(ctx);
    if (!st || !st->shared) kiv_core::fatal("the host record of a running VM");
    return *st->shared;
}

// The incoming events of one host-transport connection, between the transport's sink and the
// delivery task (engine thread only).
struct HostEvents {
    std::deque<WebSocketEvent> queue;
    uint64_t queued_bytes = 0;
    std::optional<task::Waker> waker;
    bool overflowed = false;
    bool closed = false;
    // Set while the sink or the task works on the record: a second entry is a broken invariant.
    bool borrowed = false;
};

struct HostEventsBorrow {
    explicit HostEventsBorrow(HostEvents& e) : events(e) {
        if (events.borrowed) kiv_core::fatal("already borrowed: the WebSocket event queue");
        events.borrowed = true;
    }
    ~HostEventsBorrow() { events.borrowed = false; }
    HostEventsBorrow(const HostEventsBorrow&) = delete;
    HostEventsBorrow& operator=(const HostEventsBorrow&) = delete;
    HostEvents& events;
};

using HostTaskCell = std::optional<std::unique_ptr<WebSocketTask>>;

uint64_t host_event_size(const WebSocketEvent& event) {
    return event.kind == Kind::Message ? event.data.payload.size() : 0;
}

void host_events_take(HostEvents& events, WebSocketEvent event) {
    std::optional<task::Waker> waker;
    {
        HostEventsBorrow borrow(events);
        if (events.closed || events.overflowed) return;
        const uint64_t size = host_event_size(event);
        if (events.queue.size() >= EVENT_LIMIT || size > MESSAGE_LIMIT || events.queued_bytes + size > MESSAGE_LIMIT) {
            events.overflowed = true;
        } else {
            events.queue.push_back(std::move(event));
            events.queued_bytes += size;
        }
        waker = std::exchange(events.waker, std::nullopt);
    }
    if (waker) waker->wake();
}

// Drops whatever the failed delivery left pending.
void drop_pending(JSContext* ctx) { js::take_exception(ctx); }

// The delivery task of a host-transport connection. Its members go in this order when it ends:
// the task cell, the quota unit, the events, the protocols, the callback.
class HostDelivery final : public task::Future<task::Unit> {
public:
    HostDelivery(JSContext* ctx, V callback, std::vector<std::string> protocols, std::shared_ptr<HostEvents> events,
                 Held unit, std::shared_ptr<HostTaskCell> cell)
        : m_ctx(ctx), m_callback(std::move(callback)), m_protocols(std::move(protocols)), m_events(std::move(events)),
          m_unit(std::move(unit)), m_cell(std::move(cell)) {}

    std::optional<task::Unit> poll(task::Context& cx) override {
        for (;;) {
            WebSocketEvent event;
            bool overflow = false;
            {
                HostEventsBorrow borrow(*m_events);
                if (m_events->closed) return task::Unit{};
                if (m_events->overflowed) {
                    event = WebSocketEvent::error("WebSocket incoming queue exceeds its limit");
                    overflow = true;
                } else if (m_events->queue.empty()) {
                    m_events->waker = cx.waker;
                    return std::nullopt;
                } else {
                    event = std::move(m_events->queue.front());
                    m_events->queue.pop_front();
                    const uint64_t size = host_event_size(event);
                    m_events->queued_bytes -= std::min(size, m_events->queued_bytes);
                }
            }
            ++m_count;
            if (event.kind == Kind::Open && !event.text.empty() &&
                std::find(m_protocols.begin(), m_protocols.end(), event.text) == m_protocols.end()) {
                if (!deliver(m_ctx, m_callback.get(), WebSocketEvent::error(std::string(UNREQUESTED))))
                    drop_pending(m_ctx);
                if (!deliver(m_ctx, m_callback.get(), WebSocketEvent::close(false, 1006, {}))) drop_pending(m_ctx);
                return task::Unit{};
            }
            if (!deliver(m_ctx, m_callback.get(), event)) {
                drop_pending(m_ctx);
                return task::Unit{};
            }
            if (overflow) {
                if (!deliver(m_ctx, m_callback.get(), WebSocketEvent::close(false, 1006, {}))) drop_pending(m_ctx);
                return task::Unit{};
            }
            if (event.kind == Kind::Close) return task::Unit{};
            if (m_count >= DELIVERIES_PER_TURN) {
                m_count = 0;
                cx.waker.wake();
                return std::nullopt;
            }
        }
    }

private:
    JSContext* m_ctx;
    V m_callback;
    std::vector<std::string> m_protocols;
    std::shared_ptr<HostEvents> m_events;
    std::optional<Held> m_unit;
    std::shared_ptr<HostTaskCell> m_cell;
    uint32_t m_count = 0;
};

// The one-shot task of a refused connection: a turn's wait, then "error" and "close" 1006.
class RefusedDelivery final : public task::Future<task::Unit> {
public:
    RefusedDelivery(JSContext* ctx, V callback, std::string message)
        : m_ctx(ctx), m_callback(std::move(callback)), m_message(std::move(message)) {}

    std::optional<task::Unit> poll(task::Context& cx) override {
        if (m_first) {
            m_first = false;
            cx.waker.wake();
            return std::nullopt;
        }
        if (!deliver(m_ctx, m_callback.get(), WebSocketEvent::error(m_message))) {
            drop_pending(m_ctx);
            return task::Unit{};
        }
        if (!deliver(m_ctx, m_callback.get(), WebSocketEvent::close(false, 1006, {}))) drop_pending(m_ctx);
        return task::Unit{};
    }

private:
    JSContext* m_ctx;
    V m_callback;
    std::string m_message;
    bool m_first = true;
};

std::shared_ptr<scheduler::Scheduler> websocket_scheduler(JSContext* ctx) {
    auto scheduler = websocket_shared(ctx).scheduler.lock();
    if (!scheduler) kiv_core::fatal("the scheduler of a running VM");
    return scheduler;
}

Result<V> number_value(JSContext* ctx, double value) {
    V out = V::take(ctx, JS_NewFloat64(ctx, value));
    return out;
}

// A control object with its three functions, in their order.
Result<V> control_object(JSContext* ctx, V buffered_amount, V send, V close) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return js::thrown();
    if (!js::define_property(ctx, object.get(), "bufferedAmount", std::move(buffered_amount), true)) return js::thrown();
    if (!js::define_property(ctx, object.get(), "send", std::move(send), true)) return js::thrown();
    if (!js::define_property(ctx, object.get(), "close", std::move(close), true)) return js::thrown();
    return object;
}

// Registers a connection's cleanup with the current reactive owner, else with the module being
// evaluated (dropped when there is none).
void register_cleanup(JSContext* ctx, V cleanup) {
    if (reactive::has_owner(ctx)) {
        reactive::add_cleanup(ctx, cleanup.release());
        return;
    }
    (void)hot::undo_on_rerun(ctx, std::move(cleanup));
}

// The host-transport branch of `connect`, from its step 2.
Result<V> open_hosted(JSContext* ctx, std::shared_ptr<kiv_core::runtime::websocket::Transport> transport,
                      std::string_view text, std::vector<std::string> protocols, JSValueConst callback) {
    if (!JS_IsFunction(ctx, callback)) return tl::unexpected(js::type_error(ctx, NOT_A_FUNCTION));
    auto parsed = kiv_core::url::parse(text);
    if (!parsed) return tl::unexpected(js::syntax_error(ctx, INVALID_URL));
    const kiv_core::url::Url& url = *parsed;
    if ((url.scheme != "ws" && url.scheme != "wss") || url.fragment || !url.username.empty() || !url.password.empty())
        return tl::unexpected(js::syntax_error(ctx, BAD_SCHEME));
    const std::string serial = url.href();
    if (!native::allowed(ctx, serial)) return refused(ctx, callback, not_granted(serial));
    if (auto message = host_refusal(ctx, serial)) return refused(ctx, callback, std::move(*message));
    Result<Held> unit = slot(ctx);
    if (!unit) return tl::unexpected(unit.error());

    auto events = std::make_shared<HostEvents>();
    std::function<void(WebSocketEvent)> sink = [events](WebSocketEvent event) {
        host_events_take(*events, std::move(event));
    };
    auto answer = transport->connect(WebSocketRequest{serial, protocols, {}}, std::move(sink));
    if (!answer) {
        { Held released = std::move(*unit); }
        return refused(ctx, callback, std::move(answer.error()));
    }
    auto cell = std::make_shared<HostTaskCell>(std::move(*answer));
    std::weak_ptr<HostTaskCell> weak = cell;

    Result<V> buffered_amount = js::closure(
        ctx, {},
        [weak](JSContext* c, std::span<V>, js::Args) -> Result<V> {
            auto held = weak.lock();
            if (!held || !*held) return number_value(c, 0);
            return number_value(c, double((**held)->buffered_amount()));
        },
        "bufferedAmount", 0);
    if (!buffered_amount) return js::thrown();
    Result<V> send = js::closure(
        ctx, {},
        [weak](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
            Result<Outgoing> data = outgoing(c, args[0]);
            if (!data) return js::thrown();
            auto held = weak.lock();
            if (!held || !*held) return V();
            WebSocketTask& t = ***held;
            const uint64_t buffered = t.buffered_amount();
            if (data->bytes.size() + buffered > MESSAGE_LIMIT)
                return tl::unexpected(
                    throw_error(c, JsError::error(std::string(OVER_BUFFERED)).with_code("ERR_KIV_QUOTA_EXCEEDED")));
            WebSocketData message{data->binary, std::move(data->bytes)};
            if (auto failed = t.send(std::move(message))) return tl::unexpected(throw_error(c, JsError::error(*failed)));
            return V();
        },
        "send", 1);
    if (!send) return js::thrown();
    Result<V> close = js::closure(
        ctx, {},
        [weak](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
            uint32_t code = 0;
            if (JS_ToUint32(c, &code, args[0]) < 0) return js::thrown();
            Result<std::string> reason = js::to_string(c, args[1]);
            if (!reason) return js::thrown();
            auto held = weak.lock();
            if (!held || !*held) return V();
            if (auto failed = (**held)->close(uint16_t(code), std::move(*reason)))
                return tl::unexpected(throw_error(c, JsError::error(*failed)));
            return V();
        },
        "close", 2);
    if (!close) return js::thrown();
    Result<V> control = control_object(ctx, std::move(*buffered_amount), std::move(*send), std::move(*close));
    if (!control) return js::thrown();

    std::weak_ptr<HostEvents> weak_events = events;
    Result<V> cleanup = js::closure(
        ctx, {},
        [weak, weak_events](JSContext*, std::span<V>, js::Args) -> Result<V> {
            if (auto held = weak.lock(); held && *held) {
                std::unique_ptr<WebSocketTask> gone = std::move(**held);
                held->reset();
            }
            if (auto e = weak_events.lock()) {
                std::optional<task::Waker> waker;
                {
                    HostEventsBorrow borrow(*e);
                    e->closed = true;
                    waker = std::exchange(e->waker, std::nullopt);
                }
                if (waker) waker->wake();
            }
            return V();
        },
        "", 0);
    if (!cleanup) return js::thrown();
    register_cleanup(ctx, std::move(*cleanup));

    websocket_scheduler(ctx)->spawn(std::make_unique<HostDelivery>(ctx, V::dup(ctx, callback), std::move(protocols),
                                                                    std::move(events), std::move(*unit),
                                                                    std::move(cell)));
    return control;
}

}  // namespace

std::string not_granted(std::string_view url) {
    return fmt::format("a WebSocket to `{}` is not granted; add its host to capabilities.network.hosts or a GET rule "
                       "in capabilities.network.http",
                       url);
}

std::string pending_text(JSContext* ctx) {
    V error = js::take_exception(ctx);
    Result<std::string> text = js::to_string(ctx, error.get());
    if (text) return *text;
    js::take_exception(ctx);
    return "an exception";
}

Result<V> connect(JSContext* ctx, std::string_view url, std::vector<std::string> protocols, JSValueConst callback) {
    std::shared_ptr<kiv_core::runtime::websocket::Transport> transport = websocket_shared(ctx).websocket;
    if (transport) return open_hosted(ctx, std::move(transport), url, std::move(protocols), callback);
    return native::open(ctx, url, std::move(protocols), callback);
}

std::optional<std::string> host_refusal(JSContext* ctx, std::string_view url) {
    kiv_core::element::system::RefuseConnections refuse = websocket_shared(ctx).refuse_connections;
    if (!refuse || !*refuse) return std::nullopt;
    std::optional<JsError> refusal = (*refuse)(url);
    if (!refusal) return std::nullopt;
    return refusal->message();
}

Result<Held> slot(JSContext* ctx) {
    std::optional<Held> unit = websocket_shared(ctx).quotas.take(CONNECTIONS, CONNECTION_LIMIT);
    if (unit) return std::move(*unit);
    return tl::unexpected(throw_error(
        ctx, JsError::error(fmt::format("At most {} concurrent WebSockets are allowed per VM", CONNECTION_LIMIT))
                 .with_code("ERR_KIV_QUOTA_EXCEEDED")));
}

js::Throw throw_error(JSContext* ctx, const JsError& error) {
    V value = classes::error_value(ctx, kiv_core::element::Thrown(error));
    JS_Throw(ctx, value.release());
    return js::Throw{};
}

Result<V> refused(JSContext* ctx, JSValueConst callback, std::string message) {
    Result<V> buffered_amount = js::closure(
        ctx, {}, [](JSContext* c, std::span<V>, js::Args) -> Result<V> { return number_value(c, 0); },
        "bufferedAmount", 0);
    if (!buffered_amount) return js::thrown();
    Result<V> send = js::closure(
        ctx, {}, [](JSContext*, std::span<V>, js::Args) -> Result<V> { return V(); }, "send", 1);
    if (!send) return js::thrown();
    Result<V> close = js::closure(
        ctx, {}, [](JSContext*, std::span<V>, js::Args) -> Result<V> { return V(); }, "close", 2);
    if (!close) return js::thrown();
    Result<V> control = control_object(ctx, std::move(*buffered_amount), std::move(*send), std::move(*close));
    if (!control) return js::thrown();
    websocket_scheduler(ctx)->spawn(std::make_unique<RefusedDelivery>(ctx, V::dup(ctx, callback), std::move(message)));
    return control;
}

Result<void> deliver(JSContext* ctx, JSValueConst callback, const WebSocketEvent& event) {
    const char* kind = "open";
    V payload;
    switch (event.kind) {
    case Kind::Open: {
        payload = V::take(ctx, JS_NewObject(ctx));
        if (payload.is_exception()) return js::thrown();
        Result<V> protocol = js::string(ctx, event.text);
        if (!protocol || !js::define_property(ctx, payload.get(), "protocol", std::move(*protocol), true)) return js::thrown();
        break;
    }
    case Kind::Message: {
        kind = "message";
        const std::string& bytes = event.data.payload;
        Result<V> made = event.data.binary
                             ? js::array_buffer(ctx, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
                             : js::string(ctx, bytes);
        if (!made) return js::thrown();
        payload = std::move(*made);
        break;
    }
    case Kind::Error: {
        kind = "error";
        Result<V> made = js::string(ctx, event.text);
        if (!made) return js::thrown();
        payload = std::move(*made);
        break;
    }
    case Kind::Close: {
        kind = "close";
        payload = V::take(ctx, JS_NewObject(ctx));
        if (payload.is_exception()) return js::thrown();
        if (!js::define_property(ctx, payload.get(), "code", V::take(ctx, JS_NewInt32(ctx, event.code)), true)) return js::thrown();
        Result<V> reason = js::string(ctx, event.reason);
        if (!reason || !js::define_property(ctx, payload.get(), "reason", std::move(*reason), true)) return js::thrown();
        if (!js::define_property(ctx, payload.get(), "wasClean", V::take(ctx, JS_NewBool(ctx, event.was_clean)), true))
            return js::thrown();
        break;
    }
    }
    Result<V> kind_value = js::string(ctx, kind);
    if (!kind_value) return js::thrown();
    const JSValueConst args[] = {kind_value->get(), payload.get()};
    Result<V> called = js::call(ctx, callback, JS_UNDEFINED, args);
    if (!called) return js::thrown();
    return {};
}

Result<Outgoing> outgoing(JSContext* ctx, JSValueConst data) {
    Outgoing out;
    if (JS_IsString(data)) {
        Result<std::string> text = js::to_string(ctx, data);
        if (!text) return js::thrown();
        out.bytes = std::move(*text);
    } else {
        Result<std::optional<web::blob::Blob>> blob = web::blob::blob_of(ctx, data);
        if (!blob) return js::thrown();
        out.binary = true;
        if (*blob) {
            std::span<const uint8_t> bytes = (*blob)->bytes();
            if (bytes.size() > MESSAGE_LIMIT) return tl::unexpected(js::range_error(ctx, TOO_LARGE));
            out.bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        } else if (std::optional<std::span<uint8_t>> bytes = js::bytes_of(ctx, data)) {
            if (bytes->size() > MESSAGE_LIMIT) return tl::unexpected(js::range_error(ctx, TOO_LARGE));
            out.bytes.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        } else if (!(JS_IsObject(data) && (js::is_detached(ctx, data) || js::view_kind(ctx, data)))) {
            return tl::unexpected(js::type_error(ctx, SEND_TYPES));
        }
    }
    if (out.bytes.size() > MESSAGE_LIMIT) return tl::unexpected(js::range_error(ctx, TOO_LARGE));
    return out;
}

}  // namespace kiv_js::standard::websocket
