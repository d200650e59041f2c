#pragma once
// The native WebSocket transport: connecting (resolution, one address after another, TLS for wss,
// the opening handshake, all under one deadline), the handle through which the module queues its
// reads, writes and closes for the connection's driver, and the driver itself, which owns the
// socket from the handshake until the connection ends.

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/later.h"
#include "kiv-core/runtime/io/io.h"
#include "kiv-core/runtime/io/local.h"
#include "kiv-core/runtime/websocket/native/frames.h"
#include "kiv-core/runtime/websocket/native/handshake.h"
#include "kiv-core/runtime/websocket/values.h"

namespace kiv_core::runtime::websocket::native {

using element::system::Later;

inline constexpr size_t QUEUE_CAPACITY = 8;
inline constexpr size_t READ_BUFFER = 131072;
// The incoming buffer holds at most this many unread messages, or this many bytes, before the
// socket stops being read.
inline constexpr size_t BUFFERED_MESSAGES = 8;
inline constexpr uint64_t BUFFERED_BYTES = 8'388'608;
inline constexpr time::Duration NETWORK_WAIT = time::Duration::from_secs(30);

template <class T>
using Reply = io::Oneshot<Outcome<T>>;

struct SendCommand {
    Data data;
    Reply<Unit>::Sender reply;
};
struct ReadCommand {
    Reply<std::optional<Data>>::Sender reply;
};
struct CloseCommand {
    uint16_t code = 1000;
    std::string reason;
    Reply<Unit>::Sender reply;
};
using Command = std::variant<SendCommand, ReadCommand, CloseCommand>;
using Commands = io::Bounded<Command>;

// The handle the module holds for one open connection.
struct WebSocketConnection {
    std::unique_ptr<Commands::Sender> commands;
    std::shared_ptr<bool> reading;
    std::shared_ptr<uint64_t> writing;
    std::shared_ptr<std::optional<CloseStatus>> status;
    std::optional<element::ambient::Spawned<Unit>> task;
};

// What failed below the module: the socket, the TLS layer, the framing or the handshake.
struct LayerFailure {
    enum class Kind : uint8_t { Closed, Io, Tls, Protocol, TooLarge, Refused };
    Kind kind = Kind::Closed;
    std::optional<element::system::IoError> io;
    std::string text;
    std::optional<uint16_t> status;

    static LayerFailure of(const io::Failure& f);
    static LayerFailure of(const ProtocolError& e);
    static LayerFailure of(const HandshakeFailure& f);
};

// "{prefix}: {description}" with the code the kind of failure calls for.
JsError failure(std::string_view prefix, const LayerFailure& failure);

// The TLS client configuration of a wss connection.
tl::expected<std::shared_ptr<io::TlsClient>, JsError> tls_config();

// The native branch of connect: the URL, grant, hook, unit and header checks at once, then the
// open as a deferred answer.
tl::expected<BoxFuture<Outcome<std::shared_ptr<WebSocketConnection>>>, JsError> connect(std::string_view url,
                                                                                        const Headers& headers,
                                                                                        const System& system);

// Queues a command for the driver without waiting: the refusal of a closed or full queue, or the
// wait for the reply.
template <class T>
tl::expected<BoxFuture<Outcome<T>>, JsError> enqueue(const WebSocketConnection& handle, Command command,
                                                     typename Reply<T>::Receiver reply);

// The answers of the module's operations on a native connection.
tl::expected<BoxFuture<Outcome<std::optional<Data>>>, JsError> read(const WebSocketConnection& handle);
tl::expected<BoxFuture<Outcome<Unit>>, JsError> write(const WebSocketConnection& handle, Data data);
tl::expected<BoxFuture<Outcome<Unit>>, JsError> close(const WebSocketConnection& handle, uint16_t code,
                                                      std::string reason);

// The status the peer's close frame (or its absence) gives.
CloseStatus received(const std::optional<Incoming>& frame);

}  // namespace kiv_core::runtime::websocket::native
