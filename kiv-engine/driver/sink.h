#pragma once
// The engine's only way to talk to its platform. The platform implements it; the engine holds the
// implementation behind a shared handle and calls it on the engine thread only, so an
// implementation forwards to its own main thread by itself.
//
// Within one engine turn the calls come in this order: `submit` (when the commit produced a
// batch), `run_on_main_thread` for each queued task, `resized` (when a resize was handled),
// `handled` (when the count changed), `load_chunk` for each requested chunk, then `request_frame`
// (when the engine wants a frame and has not asked since the last one).

#include "kiv-core/main_thread/task.h"
#include "kiv-core/mount/item.h"
#include "kiv-engine/error/app_error.h"

#include <cstdint>
#include <string>

namespace kiv_engine::driver {

class MountSink {
public:
    virtual ~MountSink() = default;

    // A batch to apply on the main thread, after every batch submitted before it.
    virtual void submit(kiv_core::mount::MountBatch batch) = 0;
    // Asked once at driver start: whether the platform wants mount items in tree order.
    virtual bool needs_tree_order() = 0;
    // Asked once at driver start, kept as the core's third ordering option.
    virtual bool second_order_query() = 0;
    virtual void report_error(std::string message) = 0;
    virtual void report(error::AppError error) = 0;
    // The platform answers with one frame message on its next display tick.
    virtual void request_frame() = 0;
    virtual void hot_update_failed() = 0;
    // Platform work the core queued for the main thread; run there once, in queue order.
    virtual void run_on_main_thread(kiv_core::main_thread::MainThreadTask task) = 0;
    // The last size handled in a turn that handled resizes.
    virtual void resized(float width, float height) = 0;
    // The running count of input events handled, when it changed during a turn.
    virtual void handled(uint64_t count) = 0;
    // False when the platform cannot load chunks; the engine then fails the chunk itself.
    virtual bool load_chunk(std::string id) = 0;
};

}  // namespace kiv_engine::driver
