#pragma once
// The native half of the script `WebSocket`: `connect` checks a request (the URL, the capability
// rules, the engine's refusal function, the per-VM quota of 32 connections) and opens it through
// the engine's own transport when one is installed, else through the built-in client on the
// "kiv-js-io" thread. Either way the script side gets a control object ("bufferedAmount", "send",
// "close") and one callback that receives (kind, payload) for "open", "message", "error" and
// "close", always from a task the scheduler polls on the engine thread.

#include "kiv-js/web/js.h"

#include "kiv-core/element/system.h"
#include "kiv-core/runtime/websocket/transport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_js::standard::websocket {

using kiv_core::element::system::Held;
using kiv_core::element::system::JsError;
using kiv_core::runtime::websocket::WebSocketEvent;
using web::js::Result;
using web::js::V;

inline constexpr std::string_view CONNECTIONS = "websocket.connections";
inline constexpr uint64_t CONNECTION_LIMIT = 32;
// The largest message either way, and the most outgoing bytes waiting at once.
inline constexpr uint64_t MESSAGE_LIMIT = 8'388'608;
// Events a host-transport connection queues before it is failed, and their message bytes.
inline constexpr size_t EVENT_LIMIT = 32;
// Deliveries between two yields to the scheduler.
inline constexpr uint32_t DELIVERIES_PER_TURN = 32;

inline constexpr std::string_view INVALID_URL = "Invalid WebSocket URL";
inline constexpr std::string_view BAD_SCHEME = "WebSocket requires a ws/wss URL without credentials or fragment";
inline constexpr std::string_view NOT_A_FUNCTION = "WebSocket callback is not a function";
inline constexpr std::string_view UNREQUESTED = "Server selected an unrequested protocol";
inline constexpr std::string_view SEND_TYPES = "send expects text, Blob, ArrayBuffer or a typed array";
inline constexpr std::string_view TOO_LARGE = "WebSocket message exceeds 8 MiB";
inline constexpr std::string_view OVER_BUFFERED = "WebSocket buffered data exceeds 8 MiB";

// Opens a connection: the control object, or a thrown exception (a bad URL, the quota). A
// refusal is no exception: it arrives as "error" and "close" events a turn later.
Result<V> connect(JSContext* ctx, std::string_view url, std::vector<std::string> protocols, JSValueConst callback);

// The engine's refusal function's message for the URL, when one is installed.
std::optional<std::string> host_refusal(JSContext* ctx, std::string_view url);
// One unit of the VM's connection quota; the quota error thrown when all are held.
Result<Held> slot(JSContext* ctx);
// Throws the script error of a native error.
web::js::Throw throw_error(JSContext* ctx, const JsError& error);
// The control object of a connection that never happens: "error" with the message, then "close"
// 1006, delivered a turn later.
Result<V> refused(JSContext* ctx, JSValueConst callback, std::string message);
// Calls the callback with the event's kind and payload.
Result<void> deliver(JSContext* ctx, JSValueConst callback, const WebSocketEvent& event);
// The refusal message of a URL the capability rules do not grant.
std::string not_granted(std::string_view url);

// The outgoing data of a "send" call: a text's UTF-8 bytes, or the bytes of a Blob, buffer or view.
struct Outgoing {
    bool binary = false;
    std::string bytes;
};
// The data, or a thrown TypeError (an unsupported value) or RangeError (over 8 MiB).
Result<Outgoing> outgoing(JSContext* ctx, JSValueConst data);
// The text of the pending exception, taken out of the context.
std::string pending_text(JSContext* ctx);

namespace native {

// The built-in client's branch of `connect`.
Result<V> open(JSContext* ctx, std::string_view url, std::vector<std::string> protocols, JSValueConst callback);
// Whether the VM's capability rules grant a WebSocket to the URL (its serialization).
bool allowed(JSContext* ctx, std::string_view url);
// Delivers "close": the peer's frame ({1005, ""} without a status) or, without one, {1006, ""}.
struct CloseFrame {
    std::optional<uint16_t> code;
    std::string reason;
};
Result<void> closed(JSContext* ctx, JSValueConst callback, const std::optional<CloseFrame>& frame, bool was_clean);

}  // namespace native

}  // namespace kiv_js::standard::websocket
