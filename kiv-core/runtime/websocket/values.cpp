#include "kiv-core/runtime/websocket/values.h"

#include <fmt/format.h>

namespace kiv_core::runtime::websocket {

tl::expected<Held, JsError> slot(const System& system) {
    auto held = system.quotas.take(CONNECTIONS, CONNECTION_LIMIT);
    if (!held)
        return tl::unexpected(
            JsError::error(fmt::format("At most {} concurrent WebSockets are allowed per VM", CONNECTION_LIMIT))
                .with_code("ERR_KIV_QUOTA_EXCEEDED"));
    return std::move(*held);
}

JsError denied(std::string_view url) {
    return JsError::access_denied(
        fmt::format("a WebSocket to `{}` is not granted; add its host to capabilities.network.hosts or a GET rule in "
                    "capabilities.network.http",
                    url),
        "network", url);
}

JsError closed(std::string message) { return JsError::error(std::move(message)).with_code("ERR_SOCKET_CLOSED"); }

JsError timed_out(std::string_view label) {
    return JsError::error(fmt::format("{} timed out", label)).with_code("ETIMEDOUT");
}

}  // namespace kiv_core::runtime::websocket

namespace kiv_core::element::value {

Result<JsOwned> JsValue<runtime::websocket::Data>::to_js(const runtime::websocket::Data& data, const JsHost& host) {
    if (!data.binary) return host.new_string(data.payload).map([&](JsRaw r) { return host.own(r); });
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.payload.data());
    return host.new_bytes(std::span<const uint8_t>(bytes, data.payload.size())).map([&](JsRaw r) { return host.own(r); });
}

}  // namespace kiv_core::element::value
