#pragma once
// The script module "websocket": `connect(url, options)` answers a `WebSocketConnection`, on which
// a script reads one message at a time, writes text or bytes, closes with a code and a reason and
// reads how the connection ended. Connections go through the engine's own transport when it
// installed one, else through the native transport.

#include <tl/expected.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kiv-core/element/class.h"
#include "kiv-core/element/later.h"
#include "kiv-core/element/module.h"
#include "kiv-core/runtime/websocket/host.h"
#include "kiv-core/runtime/websocket/values.h"

namespace kiv_core::runtime::websocket {

namespace native {
struct WebSocketConnection;
}

using element::system::Later;

// The options of `connect`: extra handshake headers, names in lower case, in the script's order.
struct ConnectOptions {
    Headers headers;
};

// The options from a script value, or the problem with them.
tl::expected<ConnectOptions, std::string> connect_options(element::js::JsIn value);

// A connection as scripts hold it: over the native transport or over the engine's own.
struct WebSocketConnection {
    static const element::class_::ClassDef DEF;
    using Native = std::shared_ptr<native::WebSocketConnection>;
    using Host = std::shared_ptr<HostConnection>;
    std::shared_ptr<std::variant<Native, Host>> inner;
};

// The module's operations once the arguments are decoded: a refusal at once, or the deferred work.
tl::expected<Later<WebSocketConnection>, JsError> connect(std::string_view url, std::optional<ConnectOptions> options,
                                                          const System& system);
tl::expected<Later<std::optional<Data>>, JsError> read(const WebSocketConnection& connection);
tl::expected<Later<Unit>, JsError> write(const WebSocketConnection& connection, Data data);
tl::expected<Later<Unit>, JsError> close(const WebSocketConnection& connection, std::optional<double> code,
                                         std::optional<std::string> reason);
std::optional<CloseStatus> status(const WebSocketConnection& connection);

struct WebSocket {
    static constexpr std::string_view NAME = "WebSocket";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::websocket::WebSocket";
    static constexpr std::string_view DOC = "WebSocket client connections to the hosts capabilities.network grants.";
    static constexpr bool FLAT = true;
    static constexpr bool DEFAULT = true;
    static const element::module::Function FUNCTIONS[1];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::websocket

namespace kiv_core::element::value {
template <>
struct JsValue<runtime::websocket::WebSocketConnection> {
    static Result<JsOwned> to_js(const runtime::websocket::WebSocketConnection& connection, const JsHost& host);
};
}  // namespace kiv_core::element::value
