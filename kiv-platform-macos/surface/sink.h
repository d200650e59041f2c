#pragma once
// The surface's side of the engine's mount sink. The engine calls it on its own thread; every call
// becomes one message on the surface's channel, and the first message of a burst posts one wake-up
// to the main run loop. The wake flag stays set until the main thread starts draining, so a burst of
// any length costs one post, and a message sent while a drain runs posts the next one.
//
// The sink holds no reference to the surface: the wake-up carries only the surface id, and the
// surface is looked up again when it runs, so a surface that is gone by then is simply not drained.

#include "kiv-engine/driver/sink.h"
#include "kiv-host/loop/channel.h"
#include "kiv-host/loop/run_loop.h"
#include "kiv-platform-macos/surface/message.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv_platform_macos::surface {

// Runs on the main thread for a wake-up: finds the surface with that id and drains it.
using WakeHandler = std::function<void(uint64_t surface_id)>;

struct SinkParts {
    kiv_host::loop::Sender<Message> sender;
    std::optional<std::string> chunk_dir;
    // True while a wake-up is pending; the drain clears it.
    std::shared_ptr<std::atomic<bool>> wake_flag;
    // True while a performance monitor wants each batch stamped with its submission time.
    std::shared_ptr<std::atomic<bool>> stamp_batches;
    uint64_t surface_id = 0;
    // The loop the wake-ups go to; it outlives every sink (it is the host's main loop).
    kiv_host::loop::RunLoop* loop = nullptr;
    WakeHandler on_wake;
};

class Sink final : public kiv_engine::driver::MountSink {
public:
    explicit Sink(SinkParts parts);

    void submit(kiv_core::mount::MountBatch batch) override;
    bool needs_tree_order() override { return false; }
    bool second_order_query() override { return false; }
    void report_error(std::string message) override;
    void report(kiv_engine::error::AppError error) override;
    void request_frame() override;
    void hot_update_failed() override;
    void run_on_main_thread(kiv_core::main_thread::MainThreadTask task) override;
    void resized(float width, float height) override;
    void handled(uint64_t) override {}
    bool load_chunk(std::string id) override;

private:
    void send(Message message);

    SinkParts m_parts;
};

}  // namespace kiv_platform_macos::surface
