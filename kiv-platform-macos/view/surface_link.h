#pragma once
// What the node views, the mounter and the scroll views ask of the surface that owns them: the
// engine's control operations, events for the node's listeners, the media clock, later work on the
// main run loop, frame callbacks, and the mounter itself. The surface implements it; views hold it
// weakly, so work that outlives the surface finds nothing and does nothing.

#include "kiv-core/ops/command.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"

#include <cstdint>
#include <functional>

namespace kiv_platform_macos::mount {
class Mounter;
}

namespace kiv_platform_macos::view {

class KivView;

// A frame callback's answer: done, call again at the next frame, or call again by a given time.
struct Next {
    enum class Kind : uint8_t { Finished, Again, AgainBy };
    Kind kind = Kind::Finished;
    double by = 0;  // media seconds, for AgainBy
    static Next finished() { return {}; }
    static Next again() { return {Kind::Again, 0}; }
};

class SurfaceLink {
public:
    virtual ~SurfaceLink() = default;

    // Engine control; each call is dropped when no engine runs.
    virtual bool has_engine() const = 0;
    virtual void scroll(uint32_t node, uint32_t requests, float x, float y) = 0;
    virtual void set_states(uint32_t node, uint16_t bits) = 0;
    // An event for the node's listeners.
    virtual void event(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload) = 0;

    // An engine command that is not about one native view: the system module carries it out.
    virtual void command(const kiv_core::ops::Command& command, uint32_t target) = 0;

    // Media time in seconds.
    virtual double now() const = 0;
    // Runs `work` on the main run loop after `ms` milliseconds.
    virtual void post_after(double ms, std::function<void()> work) = 0;
    // Calls `callback` with the frame's media time at every display frame until it answers finished.
    virtual void add_frame_callback(std::function<Next(double)> callback) = 0;

    // The view's content is to be drawn when it is next shown.
    virtual void draw_when_shown(KivView& view) = 0;
    // The surface's mounter; null while it is applying a batch (busy) or gone.
    virtual mount::Mounter* mounter() = 0;
    // Whether frames, deferred messages, animations or frame callbacks keep the surface busy.
    virtual bool busy() const = 0;
    // The dark-appearance flag of the surface's environment.
    virtual bool dark() const = 0;
};

}  // namespace kiv_platform_macos::view
