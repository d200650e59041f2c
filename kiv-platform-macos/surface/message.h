#pragma once
// One item of a surface's inbox: everything the engine thread tells the main thread travels as one
// of these, in the order the engine said it.

#include "kiv-core/main_thread/task.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/sink.h"

#include <optional>
#include <string>
#include <variant>

namespace kiv_platform_macos::surface {

namespace message {
// A batch to mount; `submitted` is set while batches are stamped for the performance monitor.
struct Batch {
    kiv_core::mount::MountBatch batch;
    std::optional<kiv_core::time::Instant> submitted;
};
struct Error {
    std::string text;
};
struct FrameRequest {};
struct HotUpdateFailed {};
struct Resized {
    float width = 0, height = 0;
};
struct ChunkLoad {
    std::string id;
};
struct Task {
    kiv_core::main_thread::MainThreadTask task;
};
}  // namespace message

using Message = std::variant<message::Batch, message::Error, message::FrameRequest, message::HotUpdateFailed,
                             message::Resized, message::ChunkLoad, message::Task>;

}  // namespace kiv_platform_macos::surface
