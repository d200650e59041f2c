#include "kiv-js/web/websocket.h"

#include "kiv-core/url/url.h"
#include "kiv-js/standard/websocket.h"
#include "kiv-js/web/blob.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_js::web::websocket {

namespace {

using js::Result;
using js::V;

constexpr std::string_view SOCKET_LABEL = "WebSocket";
constexpr size_t REASON_LIMIT = 123;

JSValue socket_dom_error(JSContext* ctx, std::string_view message, std::string_view name) {
    Result<V> error = js::dom_exception(ctx, message, name);
    if (!error) return JS_EXCEPTION;
    return JS_Throw(ctx, error->release());
}

// The tchar rule of HTTP: letters, digits and "!#$%&'*+-.^_`|~".
bool socket_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool alnum = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Defines a read-only, non-enumerable own property of an event.
bool socket_event_field(JSContext* ctx, JSValueConst event, const char* name, V value) {
    return JS_DefinePropertyValueStr(ctx, event, name, value.release(), 0) >= 0;
}

// Copies the payload's property of that name onto the event.
bool socket_copy_field(JSContext* ctx, JSValueConst event, JSValueConst payload, const char* name) {
    Result<V> value = js::get(ctx, payload, name);
    if (!value) return false;
    return socket_event_field(ctx, event, name, std::move(*value));
}

// The body of the callback the connection service calls with (kind, payload).
Result<V> socket_event(JSContext* ctx, std::span<V> captured, js::Args args) {
    JSValueConst self = captured[0].get();
    Result<std::string> kind = js::to_string(ctx, args[0]);
    if (!kind) return js::thrown();
    JSValueConst payload = args[1];
    std::string protocol;
    if (*kind == "open") {
        Result<V> value = js::get(ctx, payload, "protocol");
        if (!value) return js::thrown();
        Result<std::string> text = js::to_string(ctx, value->get());
        if (!text) return js::thrown();
        protocol = std::move(*text);
    }
    bool arraybuffer = false;
    {
        auto socket = data<Socket>(ctx, self, SOCKET_LABEL);
        if (!socket) return js::thrown();
        if (*kind == "close") {
            (*socket)->ready_state = Socket::Closed;
        } else if (*kind == "open" && (*socket)->ready_state == Socket::Closing) {
            // `close()` came while connecting: the connection closes again, and "open" is not told.
            V control = (*socket)->control.copy();
            socket->release();
            Result<V> code = V::take(ctx, JS_NewInt32(ctx, 1000));
            Result<V> reason = js::string(ctx, "");
            if (!reason) return js::thrown();
            const JSValueConst close_args[] = {code->get(), reason->get()};
            return js::invoke(ctx, control.get(), "close", close_args);
        } else if (*kind == "open") {
            (*socket)->ready_state = Socket::Open;
            (*socket)->protocol = std::move(protocol);
        }
        arraybuffer = (*socket)->binary_arraybuffer;
    }
    Result<V> event = event::trusted(ctx, *kind);
    if (!event) return js::thrown();
    if (*kind == "message") {
        V data_value;
        std::optional<std::span<uint8_t>> bytes;
        if (!JS_IsString(payload) && !arraybuffer) bytes = js::bytes_of(ctx, payload);
        if (bytes) {
            std::vector<uint8_t> copy(bytes->begin(), bytes->end());
            Result<V> blob = blob::new_blob(ctx, blob::Blob::make(std::move(copy), ""));
            if (!blob) return js::thrown();
            data_value = std::move(*blob);
        } else {
            data_value = V::dup(ctx, payload);
        }
        if (!socket_event_field(ctx, event->get(), "data", std::move(data_value))) return js::thrown();
    } else if (*kind == "error") {
        if (!socket_event_field(ctx, event->get(), "message", V::dup(ctx, payload))) return js::thrown();
    } else if (*kind == "close") {
        for (const char* name : {"code", "reason", "wasClean"})
            if (!socket_copy_field(ctx, event->get(), payload, name)) return js::thrown();
    }
    if (!event::dispatch(ctx, self, event->get())) return js::thrown();
    return V();
}

JSValue socket_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    Result<std::string> text = js::to_string(ctx, args[0]);
    if (!text) return JS_EXCEPTION;
    auto parsed = kiv_core::url::parse(*text);
    if (!parsed) return (js::syntax_error(ctx, standard::websocket::INVALID_URL), JS_EXCEPTION);
    std::string url = parsed->href();

    std::vector<std::string> protocols;
    JSValueConst given = args[1];
    if (JS_IsObject(given)) {
        Result<void> walked = js::for_each(ctx, given, [&](JSContext* c, V value) -> Result<void> {
            Result<std::string> protocol = js::to_string(c, value.get());
            if (!protocol) return js::thrown();
            protocols.push_back(std::move(*protocol));
            return {};
        });
        if (!walked) return JS_EXCEPTION;
    } else if (!JS_IsUndefined(given)) {
        Result<std::string> protocol = js::to_string(ctx, given);
        if (!protocol) return JS_EXCEPTION;
        protocols.push_back(std::move(*protocol));
    }
    for (size_t i = 0; i < protocols.size(); ++i) {
        const bool repeated = std::find(protocols.begin(), protocols.begin() + ptrdiff_t(i), protocols[i]) !=
                              protocols.begin() + ptrdiff_t(i);
        if (!socket_token(protocols[i]) || repeated)
            return (js::syntax_error(ctx, "Invalid or duplicate WebSocket protocol"), JS_EXCEPTION);
    }

    auto record = std::make_unique<Socket>();
    record->url = url;
    Result<V> made = instance(ctx, new_target, ClassIndex::WebSocket, std::move(record));
    if (!made) return JS_EXCEPTION;
    std::vector<V> captured;
    captured.push_back(made->copy());
    Result<V> callback = new_closure(ctx, Closure{std::move(captured), socket_event});
    if (!callback) return JS_EXCEPTION;
    Result<V> control = standard::websocket::connect(ctx, url, std::move(protocols), callback->get());
    if (!control) return JS_EXCEPTION;
    {
        auto socket = data<Socket>(ctx, made->get(), SOCKET_LABEL);
        if (!socket) return JS_EXCEPTION;
        (*socket)->control = std::move(*control);
    }
    return made->release();
}

JSValue socket_send(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    V control;
    uint8_t state = Socket::Connecting;
    {
        auto socket = data<Socket>(ctx, this_value, SOCKET_LABEL);
        if (!socket) return JS_EXCEPTION;
        control = (*socket)->control.copy();
        state = (*socket)->ready_state;
    }
    if (state == Socket::Connecting) return socket_dom_error(ctx, "WebSocket is connecting", "InvalidStateError");
    if (state != Socket::Open) return JS_UNDEFINED;
    const JSValueConst send_args[] = {args[0]};
    Result<V> sent = js::invoke(ctx, control.get(), "send", send_args);
    if (!sent) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue socket_close(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    double code = 1000;
    if (argc >= 1 && !JS_IsUndefined(args[0])) {
        auto [failed, number] = js::to_number(ctx, args[0]);
        if (failed) return JS_EXCEPTION;
        const bool valid = std::isfinite(number) && std::trunc(number) == number &&
                           (number == 1000 || (number >= 3000 && number <= 4999));
        if (!valid) return socket_dom_error(ctx, "Invalid close code", "InvalidAccessError");
        code = number;
    }
    std::string reason;
    if (argc >= 2 && !JS_IsUndefined(args[1])) {
        Result<std::string> text = js::to_string(ctx, args[1]);
        if (!text) return JS_EXCEPTION;
        if (text->size() > REASON_LIMIT) return (js::syntax_error(ctx, "Close reason exceeds 123 bytes"), JS_EXCEPTION);
        reason = std::move(*text);
    }
    V control;
    {
        auto socket = data<Socket>(ctx, this_value, SOCKET_LABEL);
        if (!socket) return JS_EXCEPTION;
        if ((*socket)->ready_state == Socket::Closing || (*socket)->ready_state == Socket::Closed) return JS_UNDEFINED;
        (*socket)->ready_state = Socket::Closing;
        control = (*socket)->control.copy();
    }
    V code_value = V::take(ctx, JS_NewInt32(ctx, int32_t(code)));
    Result<V> reason_value = js::string(ctx, reason);
    if (!reason_value) return JS_EXCEPTION;
    const JSValueConst close_args[] = {code_value.get(), reason_value->get()};
    Result<V> closed = js::invoke(ctx, control.get(), "close", close_args);
    if (!closed) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue socket_url(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    std::string url;
    {
        auto socket = data<Socket>(ctx, this_value, SOCKET_LABEL);
        if (!socket) return JS_EXCEPTION;
        url = (*socket)->url;
    }
    Result<V> out = js::string(ctx, url);
    return out ? out->release() : JS_EXCEPTION;
}

JSValue socket_ready_state(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto socket = data<Socket>(ctx, this_value, SOCKET_LABEL);
    if (!socket) return JS_EXCEPTION;
    return JS_NewInt32(ctx, (*socket)->ready_state);
}

JSValue socket_protocol(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    std::string protocol;
    {
        auto socket = data<Socket>(ctx, this_value, SOCKET_LABEL);
        if (!socket) return JS_EXCEPTION;
        protocol = (*socket)->protocol;
    }
    Result<V> out = js::string(ctx, protocol);
    return out ? out->release() : JS_EXCEPTION;
}

JSValue socket_extensions(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    {
        auto socket = data<Socket>(ctx, this_value, SOCKET_LABEL);
        if (!socket) return JS_EXCEPTION;
    }
    return JS_NewString(ctx, "");
}

JSValue socket_buffered_amount(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    V control;
    {
        auto socket = data<Socket>(ctx, this_value, SOCKET_LABEL);
        if (!socket) return JS_EXCEPTION;
        control = (*socket)->control.copy();
    }
    Result<V> amount = js::invoke(ctx, control.get(), "bufferedAmount");
    return amount ? amount->release() : JS_EXCEPTION;
}

JSValue socket_binary_type(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto socket = data<Socket>(ctx, this_value, SOCKET_LABEL);
    if (!socket) return JS_EXCEPTION;
    return JS_NewString(ctx, (*socket)->binary_arraybuffer ? "arraybuffer" : "blob");
}

JSValue socket_set_binary_type(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    Result<std::string> text = js::to_string(ctx, args[0]);
    if (!text) return JS_EXCEPTION;
    auto socket = data<Socket>(ctx, this_value, SOCKET_LABEL);
    if (!socket) return JS_EXCEPTION;
    if (*text == "blob") (*socket)->binary_arraybuffer = false;
    if (*text == "arraybuffer") (*socket)->binary_arraybuffer = true;
    return JS_UNDEFINED;
}

constexpr std::array<const char*, 4> SOCKET_HANDLER_TYPES{"open", "message", "error", "close"};

template <size_t I>
JSValue socket_handler(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto socket = data<Socket>(ctx, this_value, SOCKET_LABEL);
    if (!socket) return JS_EXCEPTION;
    return (*socket)->events.handler(ctx, SOCKET_HANDLER_TYPES[I]);
}

template <size_t I>
JSValue socket_set_handler(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto socket = data<Socket>(ctx, this_value, SOCKET_LABEL);
    if (!socket) return JS_EXCEPTION;
    (*socket)->events.set_handler(ctx, SOCKET_HANDLER_TYPES[I], args[0]);
    return JS_UNDEFINED;
}

const Method SOCKET_METHODS[] = {
    {"send", socket_send, 1},
    {"close", socket_close, 0},
};

const Accessor SOCKET_ACCESSORS[] = {
    {"url", socket_url},
    {"readyState", socket_ready_state},
    {"bufferedAmount", socket_buffered_amount},
    {"onopen", socket_handler<0>, socket_set_handler<0>},
    {"onerror", socket_handler<2>, socket_set_handler<2>},
    {"onclose", socket_handler<3>, socket_set_handler<3>},
    {"extensions", socket_extensions},
    {"protocol", socket_protocol},
    {"onmessage", socket_handler<1>, socket_set_handler<1>},
    {"binaryType", socket_binary_type, socket_set_binary_type},
};

const Constant SOCKET_CONSTANTS[] = {
    {"CONNECTING", 0},
    {"OPEN", 1},
    {"CLOSING", 2},
    {"CLOSED", 3},
};

}  // namespace

std::span<const Spec> classes() {
    static const std::array<Spec, 1> specs{{
        {ClassIndex::WebSocket, ClassIndex::EventTarget, "WebSocket", SOCKET_METHODS, SOCKET_ACCESSORS, {},
         SOCKET_CONSTANTS, socket_constructor, 1, true},
    }};
    return specs;
}

}  // namespace kiv_js::web::websocket
