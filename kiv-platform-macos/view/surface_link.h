#pragma once
// What the node views, the mounter and the scroll views ask of the surface that owns them: the
// engine's control operations, events for the node's listeners, the media clock, later work on the
// main run loop, frame callbacks, and the mounter itself. The surface implements it; views hold it
// weakly, so work that outlives the surface finds nothing and does nothing.

#include "kiv-core/ops/command.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kiv_platform_macos::mount {
class Mounter;
}
namespace kiv_platform_macos::navigation {
class Nav;
}
namespace kiv_host::system {
class Clipboard;
}
namespace kiv_platform_macos::input {
class Input;
}
namespace kiv_core::element::desktop {
enum class WindowCloseCause : uint8_t;
}
namespace kiv_core::keymap {
struct KeyBinding;
}
namespace kiv_platform_macos::file_drop {
class Drops;
}
namespace kiv_host::loop {
class RunLoop;
}
namespace kiv_platform_macos::image::loader {
struct SurfaceImages;
}
namespace kiv_platform_macos::shader {
class Shaders;
}
namespace kiv_platform_macos::native {
class NativeState;
}

namespace kiv_core::animation::animator {
class Animator;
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
    static Next again_by(double by) { return {Kind::AgainBy, by}; }
};

class SurfaceLink {
public:
    virtual ~SurfaceLink() = default;

    // Engine control; each call is dropped when no engine runs.
    virtual bool has_engine() const = 0;
    virtual void scroll(uint32_t node, uint32_t requests, double x, double y) = 0;
    virtual void set_states(uint32_t node, uint16_t bits) = 0;
    // An event for the node's listeners.
    virtual void event(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload) = 0;
    // A multi-line text input's scroll position: offset x and y, content width and height, viewport
    // width and height.
    virtual void input_scroll(uint32_t /*node*/, std::array<float, 6> /*geometry*/) {}
    // The rows (node ids) a selection refers to stay rendered while it does.
    virtual void keep_rendered(std::vector<uint32_t> /*rows*/) {}
    // The clipboard that pastes read; null when the surface has none.
    virtual kiv_host::system::Clipboard* clipboard() { return nullptr; }

    // An engine command that is not about one native view: the system module carries it out.
    virtual void command(const kiv_core::ops::Command& command, uint32_t target) = 0;
    // The application forces an appearance on its windows: 0 the system's, 1 light, 2 dark.
    virtual void set_appearance(uint8_t /*appearance*/) {}

    // Media time in seconds.
    virtual double now() const = 0;
    // Runs `work` on the main run loop after `ms` milliseconds.
    virtual void post_after(double ms, std::function<void()> work) = 0;
    // Calls `callback` with the frame's media time at every display frame until it answers finished.
    virtual void add_frame_callback(std::function<Next(double)> callback) = 0;
    // A frame callback running now animates at `rate` frames per second.
    virtual void declare_rate(float /*rate*/) {}

    // The view's content is to be drawn when it is next shown.
    virtual void draw_when_shown(KivView& view) = 0;
    // The pointer and key state of the surface's windows; null for a surface without one.
    virtual input::Input* input_state() { return nullptr; }
    // The surface's mounter; null while it is applying a batch (busy) or gone.
    virtual mount::Mounter* mounter() = 0;
    // Whether frames, deferred messages, animations or frame callbacks keep the surface busy.
    virtual bool busy() const = 0;
    // The dark-appearance flag of the surface's environment.
    virtual bool dark() const = 0;
    // The system shows scroll bars only while scrolling, not when the pointer hovers.
    virtual bool bars_only_when_scrolling() const { return false; }

    // Navigation: the surface's navigation state (null while it is in use), its root view and the
    // root that receives key input, the content insets (top, right, bottom, left) and reduced motion.
    virtual navigation::Nav* nav() = 0;
    virtual std::shared_ptr<KivView> root_view() = 0;
    virtual std::shared_ptr<KivView> key_root() { return root_view(); }
    virtual std::array<float, 4> content_insets() const { return {0, 0, 0, 0}; }
    virtual bool reduce_motion() const { return false; }
    // The size and insets of a separate layout root (a screen, a modal).
    virtual void set_root_size(uint32_t node, std::array<float, 4> insets, float width, float height) = 0;

    // Windows: the root view of the surface's secondary window with that node id (null for none),
    // whether a window closes on Escape, and closing one.
    virtual std::shared_ptr<KivView> window_root(uint32_t /*node*/) { return nullptr; }
    virtual bool main_closes_on_escape() const { return false; }
    // Closes the main window; answers whether it closed.
    virtual bool close_main_window() { return false; }
    virtual bool window_closes_on_escape(uint32_t /*node*/) const { return false; }
    virtual void dismiss_window(uint32_t /*node*/, kiv_core::element::desktop::WindowCloseCause /*cause*/) {}
    // The view of a secondary window's node left the tree: the window closes for good. Answers
    // whether the view was the root of one.
    virtual bool close_window(KivView& /*root*/) { return false; }

    // The surface's file-drop destinations and the drag in progress; null when it takes no drops.
    virtual file_drop::Drops* drops() { return nullptr; }
    // The surface's shader layers; null when it draws none.
    virtual shader::Shaders* shaders() { return nullptr; }
    // The hosts of the surface's web views, videos and native components; null when it has none.
    virtual native::NativeState* native() { return nullptr; }
    // The application's key bindings (none or empty: no key map).
    virtual void set_keymap(std::shared_ptr<const std::vector<kiv_core::keymap::KeyBinding>> /*bindings*/) {}

    // The main run loop, where work finished on other threads is delivered; null for none.
    virtual kiv_host::loop::RunLoop* run_loop() { return nullptr; }
    // What the surface's images are read with (asset location, capability rules) and where their
    // results go out; null: the thread's own loader context (no assets, every address granted).
    virtual const image::loader::SurfaceImages* surface_images() const { return nullptr; }

    // --- animated values that gestures and scrolling drive ---
    // The surface's animator, which pans, pinches, rotations, scroll offsets, pulls and scroll ends
    // feed; null for a surface without one.
    virtual kiv_core::animation::animator::Animator* gesture_animator() { return nullptr; }
    // The animator's values changed outside a frame: they reach the views now, without implicit
    // animation (nothing happens while the mounter applies a batch; the batch writes them).
    virtual void write_gesture_values() {}
    // The animator needs display frames (a snap or spring started).
    virtual void animator_needs_frames() {}
    // --- end animated values ---
};

}  // namespace kiv_platform_macos::view
