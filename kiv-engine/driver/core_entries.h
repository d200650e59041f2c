#pragma once
// The driver's side of the engine core: the component-world parts the driver talks to next to the
// node store (the reactive runtime, the executor with its registries, the frame waiters, the queue
// of main-thread tasks) and the least form of the core entries the driver calls that the core does
// not offer yet. Each entry here is the smallest behaviour the driver relies on; the hooks are where
// the component machinery plugs in its own handling (unset hooks do nothing), so the driver's
// calls stay the same when the core grows the full entries.

#include "kiv-core/core/core.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/messages.h"
#include "kiv-engine/driver/sink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace kiv_core::element::component {
struct Root;
}

namespace kiv_engine::driver {

// The five bytes of the utility-class environment: dark, reduced motion, fine pointer (desktop),
// the character-cell idiom, and the platform number the platform rules match (iOS 0, Android 1,
// web 2; 255 for the desktop systems, which match no platform rule).
struct ClassEnvironment {
    bool dark = false;
    bool reduced_motion = false;
    bool fine_pointer = false;
    bool terminal = false;
    uint8_t platform = 255;
    bool operator==(const ClassEnvironment&) const = default;
};

// A task awaiting the next frame: the instant is delivered into the cell.
using FrameWaiter = std::shared_ptr<kiv_core::element::task::Output<kiv_core::time::Instant>>;

struct CoreSide {
    CoreSide();
    ~CoreSide();
    CoreSide(const CoreSide&) = delete;
    CoreSide& operator=(const CoreSide&) = delete;

    kiv_core::element::reactive::Runtime runtime;
    std::shared_ptr<kiv_core::element::task::Executor> executor;

    // --- hooks the component machinery fills ---
    // A native listener's handling of an event; true when one handled it.
    std::function<bool(uint32_t node, kiv_core::ops::EventKind kind,
                       const kiv_core::ops::EventPayload& payload)>
        native_event;
    // Builds the native root component under node 1.
    std::function<void(const kiv_core::element::component::Root& root)> mount_root;

    // --- state the driver reads and writes ---
    std::vector<kiv_core::main_thread::MainThreadTask> main_thread_tasks;
    std::vector<FrameWaiter> frame_waiters;
    bool frame_wanted = false;
    bool frame_flag = true;
    bool lazy_rows = false;
    // Mount items in tree order (two options) and the third ordering option, asked of the sink.
    bool tree_order = false;
    bool tree_order_dirty = false;
    bool second_order = false;
    bool keyboard = false;
    std::optional<uint32_t> focused;
    bool focus_visible = false;
    uint32_t focus_style_updates = 0;
    float font_scale = 1;
    uint32_t text_relayouts = 0;
    ClassEnvironment class_environment;
    bool environment_dark = false;
    Insets insets;
    std::optional<kiv_core::platform::Environment> environment;
    std::shared_ptr<const kiv_core::element::tokens::Tokens> host_tokens;
    std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens;
    uint32_t remounts = 0;
    uint32_t fonts_changes = 0;
};

// --- events ---
// Dispatches inside the reactive runtime and routes the component emits it caused; true when a
// native listener handled it.
bool dispatch_event(CoreSide& side, uint32_t node, kiv_core::ops::EventKind kind,
                    const kiv_core::ops::EventPayload& payload);
// Hands the emits queued in the runtime to their targets' component listeners.
void flush_component_emits(CoreSide& side);

// --- tasks, frames and quitting ---
// Runs the executor's due timers, woken tasks and delivered answers.
void run_component_tasks(CoreSide& side);
// Clears the frame-wanted flag and delivers the instant to every task awaiting the frame.
void run_frame(CoreSide& side, kiv_core::time::Instant now);
// Whether a task awaiting the next frame is still alive (someone besides the list holds it).
bool frame_waiter_alive(const CoreSide& side);
bool has_quit_listeners(CoreSide& side);
// Calls every quit listener and runs the futures they return as executor tasks.
void start_quit(CoreSide& side);
// Whether quit work started by `start_quit` is still running.
bool quit_pending(CoreSide& side);

// --- environment ---
// The class environment for the environment's platform byte (0 iOS, 1 Android, 2 macOS, 3 Windows,
// 4 Linux, 5 web), the host platform byte (same numbering), and the dark flag in force.
ClassEnvironment class_environment(const kiv_core::platform::Environment& environment, uint8_t host_platform,
                                   bool dark);
uint8_t platform_byte(kiv_core::platform::OsKind os);
// The host this engine runs on, by the same numbering.
uint8_t host_platform_byte();

// --- fonts ---
tl::expected<void, std::string> register_font(kiv_core::core::Core& core, std::span<const uint8_t> bytes);

}  // namespace kiv_engine::driver
