#pragma once
// What the application shell needs of the surface that owns a window tree: a way to the engine
// (events, root sizes, the main window's close question, the environment and the display list).
// The surface implements it; until it exists the runner uses a stand-in that keeps what it is told
// (`RecordingSurfaceLink`), which the tests read too.

#include "kiv-core/desktop/window_state.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/host_window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_platform_macos::file_requests {
struct FileGrants;
}

namespace kiv_platform_macos::window {

class SurfaceLink {
public:
    virtual ~SurfaceLink();

    // Sends an event to a node; dropped while no engine runs.
    virtual void event(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload) = 0;
    // Whether an engine runs and hears events.
    virtual bool engine_running() const = 0;
    // Tells the engine the size of a layout root (a window's content).
    virtual void set_root_size(uint32_t id, float width, float height) = 0;
    // A secondary window closes for good: what it shows leaves it first.
    virtual void window_closing(uint32_t /*id*/) {}
    // Asks the engine whether the main window may close after a close press; `reply` runs on any
    // thread once the engine has handled the question. False when no engine runs.
    virtual bool ask_close(std::function<void()> reply) = 0;
    // The environment the engine was last given, and a new one (passed on only when it differs).
    virtual const kiv_core::platform::Environment& environment() const = 0;
    virtual void set_environment(kiv_core::platform::Environment environment) = 0;
    virtual void set_displays(std::vector<kiv_core::desktop::window_state::Display> displays) = 0;
    // What the running application may do with local files; none while no engine runs.
    virtual std::shared_ptr<const file_requests::FileGrants> file_grants() const = 0;
    // Input reaching the content of a window (1 the main window, else a window element's node id);
    // answers whether it was taken. A link without input state takes nothing.
    virtual bool input(uint32_t /*window*/, const kiv_host::window::Event& /*event*/) { return false; }
    // Files dragged over a window's content: the operation offered (one of `drag_op`) as the drag
    // enters and moves, its end without a drop, and the drop, answering whether a node took it.
    virtual uint32_t drag_entered(uint32_t /*window*/, const kiv_host::window::DragInfo& /*drag*/) {
        return kiv_host::window::drag_op::NONE;
    }
    virtual uint32_t drag_updated(uint32_t /*window*/, const kiv_host::window::DragInfo& /*drag*/) {
        return kiv_host::window::drag_op::NONE;
    }
    virtual void drag_exited(uint32_t /*window*/) {}
    virtual bool perform_drop(uint32_t /*window*/, const kiv_host::window::DragInfo& /*drag*/) { return false; }
};

// A link that keeps everything it is told, for a shell running without an engine and for tests.
class RecordingSurfaceLink final : public SurfaceLink {
public:
    struct Sent {
        uint32_t node;
        kiv_core::ops::EventKind kind;
        kiv_core::ops::EventPayload payload;
    };

    RecordingSurfaceLink();
    void event(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload) override;
    bool engine_running() const override { return running; }
    void set_root_size(uint32_t id, float width, float height) override;
    bool ask_close(std::function<void()> reply) override;
    const kiv_core::platform::Environment& environment() const override { return m_environment; }
    void set_environment(kiv_core::platform::Environment environment) override;
    void set_displays(std::vector<kiv_core::desktop::window_state::Display> displays) override;
    std::shared_ptr<const file_requests::FileGrants> file_grants() const override { return grants; }

    bool running = true;
    // Unlimited unless a test says otherwise.
    std::shared_ptr<const file_requests::FileGrants> grants;
    std::vector<Sent> events;
    std::vector<std::tuple<uint32_t, float, float>> root_sizes;
    // Close questions not answered yet; calling one answers it.
    std::vector<std::function<void()>> close_questions;
    int environments_set = 0;
    std::vector<std::vector<kiv_core::desktop::window_state::Display>> display_lists;

private:
    kiv_core::platform::Environment m_environment;
};

}  // namespace kiv_platform_macos::window
