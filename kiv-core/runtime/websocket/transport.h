#pragma once
// The interface through which an engine may carry WebSocket connections itself instead of the
// native transport: it connects a request, reports what happens to the connection through an event
// callback on the engine thread, and gives the module a task to send, close, measure what is still
// buffered and pause delivery.

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiv-core/runtime/websocket/values.h"

namespace kiv_core::runtime::websocket {

// A message as a transport carries it: the module's own `Data`, handed over without a copy.
using WebSocketData = Data;

struct WebSocketRequest {
    std::string url;
    std::vector<std::string> protocols;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct WebSocketEvent {
    enum class Kind : uint8_t { Open, Message, Error, Close };
    Kind kind = Kind::Open;
    // Open: the subprotocol the server chose ("" for none). Error: the failure's text.
    std::string text;
    // Message.
    WebSocketData data;
    // Close.
    bool was_clean = false;
    uint16_t code = 0;
    std::string reason;

    static WebSocketEvent open(std::string protocol = {}) { return {Kind::Open, std::move(protocol), {}, false, 0, {}}; }
    static WebSocketEvent message(WebSocketData data) { return {Kind::Message, {}, std::move(data), false, 0, {}}; }
    static WebSocketEvent error(std::string text) { return {Kind::Error, std::move(text), {}, false, 0, {}}; }
    static WebSocketEvent close(bool was_clean, uint16_t code, std::string reason) {
        return {Kind::Close, {}, {}, was_clean, code, std::move(reason)};
    }
};

// One connection of a transport. Dropping it ends the connection at once.
class WebSocketTask {
public:
    virtual ~WebSocketTask() = default;
    // Nothing, or why the message could not be sent.
    virtual std::optional<std::string> send(WebSocketData data) = 0;
    // Starts the closing handshake: nothing, or why it could not start.
    virtual std::optional<std::string> close(uint16_t code, std::string reason) = 0;
    // Bytes accepted by `send` and not yet handed to the network.
    virtual uint64_t buffered_amount() = 0;
    // Stops (true) or resumes (false) the delivery of messages.
    virtual void set_paused(bool paused) = 0;
};

// The transport itself; the engine installs it in its runtimes' `System`.
class Transport {
public:
    virtual ~Transport() = default;
    virtual bool supports_headers() = 0;
    // A task for the request, or why the transport refused it. `events` may be called from
    // inside this call, and later on the engine thread, any number of times.
    virtual tl::expected<std::unique_ptr<WebSocketTask>, std::string> connect(
        WebSocketRequest request, std::function<void(WebSocketEvent)> events) = 0;
};
using WebSocketTransport = Transport;

}  // namespace kiv_core::runtime::websocket
