#pragma once
// The script `WebSocket`: the constructor's URL and protocol checks, the ready state, the binary
// type, `send` and `close` with their rules, and the open, message, error and close events
// dispatched at the socket (it is an event target). The connection itself belongs to the
// WebSocket connection service, whose control object and callback the class wraps.

#include "kiv-js/web/event.h"
#include "kiv-js/web/mod.h"

#include <cstdint>
#include <span>
#include <string>

namespace kiv_js::web::websocket {

// The classes of this module: WebSocket.
std::span<const Spec> classes();

// The native record of a script `WebSocket`.
class Socket final : public Object {
public:
    enum State : uint8_t { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

    event::Target events;
    // The serialization of the parsed URL.
    std::string url;
    // The protocol the server selected; empty until "open".
    std::string protocol;
    // The connection service's control object.
    js::V control;
    bool binary_arraybuffer = false;
    uint8_t ready_state = Connecting;

    event::Target* target() override { return &events; }
    void trace(const std::function<void(JSValueConst)>& mark) const override {
        events.trace(mark);
        mark(control.get());
    }
};

}  // namespace kiv_js::web::websocket
