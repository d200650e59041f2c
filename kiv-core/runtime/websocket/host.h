#pragma once
// Connections over a transport the engine installed: the state the transport's events and the
// module's pending answers share, how each event changes it (with the flow control that pauses a
// transport while the script does not read, and ends a connection whose transport does not stop),
// and the host side of connect, read, write and close.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kiv-core/element/later.h"
#include "kiv-core/runtime/websocket/transport.h"
#include "kiv-core/runtime/websocket/values.h"

namespace kiv_core::runtime::websocket {

// Delivery pauses when a message arrives while this many messages or bytes are unread, and
// resumes below them.
inline constexpr size_t PAUSE_MESSAGES = 8;
inline constexpr uint64_t PAUSE_BYTES = 8'388'608;
// A transport that goes on delivering past these ends its connection.
inline constexpr size_t OVERFLOW_MESSAGES = 16;
inline constexpr uint64_t OVERFLOW_BYTES = 16'777'216;

// The cell of a connection's task: emptied when the connection ends.
using TaskCell = std::unique_ptr<WebSocketTask>;

struct HostState {
    std::optional<CloseStatus> status;
    std::optional<JsError> error;
    std::deque<WebSocketData> unread;
    std::optional<element::task::Waker> waker;
    std::vector<element::task::Waker> close_waiters;
    std::optional<Held> slot;
    std::weak_ptr<TaskCell> task;
    uint64_t unread_bytes = 0;
    bool open = false;
    bool paused = false;
    bool closing = false;
    bool reading = false;

    // Applies one event of the transport, or a failure of the module's own.
    static void apply(const std::shared_ptr<HostState>& state, std::variant<WebSocketEvent, JsError> input);
};

// A connection over the installed transport. Dropping it tears the connection down unless a
// pending answer still holds its task.
class HostConnection {
public:
    HostConnection(std::shared_ptr<TaskCell> task, std::shared_ptr<HostState> state)
        : m_task(std::move(task)), m_state(std::move(state)) {}
    ~HostConnection();
    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

    const std::shared_ptr<TaskCell>& task() const { return m_task; }
    const std::shared_ptr<HostState>& state() const { return m_state; }

private:
    std::shared_ptr<TaskCell> m_task;
    std::shared_ptr<HostState> m_state;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

namespace host {

tl::expected<BoxFuture<Outcome<std::shared_ptr<HostConnection>>>, JsError> connect(std::string_view url,
                                                                                  const Headers& headers,
                                                                                  const System& system);
BoxFuture<Outcome<std::optional<Data>>> read(const HostConnection& connection);
BoxFuture<Outcome<Unit>> write(const HostConnection& connection, Data data);
BoxFuture<Outcome<Unit>> close(const HostConnection& connection, uint16_t code, std::string reason);

}  // namespace host

}  // namespace kiv_core::runtime::websocket
