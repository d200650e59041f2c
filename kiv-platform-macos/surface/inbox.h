#pragma once
// The main thread's end of the surface's channel. A drain takes every message queued at that moment
// and handles each in arrival order: batches are mounted in the order the engine submitted them,
// main-thread tasks run, and the notices the frame cycle acts on (a frame request, a resize the
// engine has caught up with, errors, chunk requests) are recorded for it to read.

#include "kiv-host/loop/channel.h"
#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/surface/message.h"
#include "kiv-platform-macos/surface/sink.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::surface {

// What the frame cycle reads (and clears) after a drain.
struct Notices {
    bool frame_requested = false;
    // The engine handled a resize: the last size it laid out.
    std::optional<std::pair<float, float>> resized;
    bool hot_update_failed = false;
    std::vector<std::string> errors;
    // Chunk ids the engine wants loaded, in request order.
    std::vector<std::string> chunk_loads;
    // When the last batch mounted in a drain was submitted, while batches are stamped.
    std::optional<kiv_core::time::Instant> last_submitted;
};

class Inbox {
public:
    Inbox(kiv_host::loop::Receiver<Message> receiver, std::shared_ptr<std::atomic<bool>> wake_flag);

    // Main thread. Handles every message queued now; answers whether a batch was mounted.
    bool drain(view::SurfaceLink& surface, mount::Mounter& mounter);
    // Main thread. Handles one message; answers whether it mounted a batch.
    bool handle(Message message, view::SurfaceLink& surface, mount::Mounter& mounter);
    // Main thread. Everything queued now, in arrival order; the wake flag is cleared first, so what
    // is sent from here on brings a wake-up of its own.
    std::vector<Message> take_all();
    // Main thread. The next message, waiting for one until `deadline` on the channel's clock.
    kiv_host::loop::Received<Message> receive_until(kiv_core::time::Instant deadline);

    Notices& notices() { return m_notices; }
    const std::shared_ptr<std::atomic<bool>>& wake_flag() const { return m_wake_flag; }

private:
    kiv_host::loop::Receiver<Message> m_receiver;
    std::shared_ptr<std::atomic<bool>> m_wake_flag;
    Notices m_notices;
};

// The two ends a starting engine is given and the surface keeps: a fresh channel and a fresh wake
// flag, so nothing a previous engine sent or left pending reaches the new one's drains.
struct Connection {
    std::shared_ptr<Sink> sink;
    Inbox inbox;
};
// `clock` is the one waits on the channel read (the host's, so a manual clock never really waits).
Connection connect(std::optional<std::string> chunk_dir, std::shared_ptr<std::atomic<bool>> stamp_batches,
                   uint64_t surface_id, kiv_host::loop::RunLoop& loop, WakeHandler on_wake,
                   kiv_core::time::Clock clock = kiv_core::time::Clock::system());

}  // namespace kiv_platform_macos::surface
