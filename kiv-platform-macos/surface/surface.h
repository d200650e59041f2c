#pragma once
// The main thread's owner of one window's native view tree and of the engine that feeds it. The
// surface makes the root node view and its mounter, starts and stops the engine thread, keeps the
// engine control the main thread talks through, and drains the inbox the engine talks back through:
// batches are mounted in submission order (one wake-up per burst of engine messages), notices feed
// the frame cycle, main-thread tasks run, chunk reads go to a background worker.
//
// It paces itself by the display: a frame clock (one per surface, made from the window whose screen
// paces the frames) runs while there is work, and each frame applies the batches that waited for it,
// runs the frame callbacks, sends the engine the frame it asked for and revisits views whose
// visibility may have changed. A fallback timer runs a frame when the clock misses one near a pending
// deadline. When the root view changes size, the main thread waits a short while for the engine's
// layout at that size, so the window redraws in step with it.
//
// Surfaces live on the main thread and are shared; later work holds only a surface's id and looks it
// up again with `find`, doing nothing once the surface is gone.

#include "kiv-core/animation/animator.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/platform/environment.h"
#include "kiv-engine/driver/engine.h"
#include "kiv-engine/perf/perf_monitor.h"
#include "kiv-host/host.h"
#include "kiv-host/loop/frame_clock.h"
#include "kiv-platform-macos/animation/ui_animation.h"
#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/navigation/nav.h"
#include "kiv-platform-macos/surface/inbox.h"
#include "kiv-platform-macos/surface/message.h"
#include "kiv-platform-macos/view/surface_link.h"
#include "kiv-platform-macos/window/surface_link.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::app {
class Shell;
}
namespace kiv_platform_macos::input {
class Input;
}
namespace kiv_platform_macos::access {
class Tree;
}
namespace kiv_platform_macos::keymap {
class KeyMap;
}
namespace kiv_platform_macos::file_drop {
class Drops;
}

namespace kiv_platform_macos::surface {

// How long a batch train may run in one frame once something was mounted, and how long a root-view
// size change waits for the engine's layout.
inline constexpr kiv_core::time::Duration DEFERRED_BUDGET = kiv_core::time::Duration::from_millis(4);
inline constexpr kiv_core::time::Duration RESIZE_WAIT = kiv_core::time::Duration::from_millis(16);

// Makes the frame clock that paces a window; the surface falls back to a run-loop timer when it
// answers null (a backend without display-paced frames).
using FrameClockMaker =
    std::function<std::shared_ptr<kiv_host::loop::FrameClock>(kiv_host::window::HostWindow* window)>;

struct FrameCallbackEntry {
    std::function<view::Next(double)> callback;
    // Media seconds by which the callback wants its next frame; none once it answered again.
    std::optional<double> deadline;
};

class Surface final : public view::SurfaceLink,
                      public window::SurfaceLink,
                      public std::enable_shared_from_this<Surface> {
public:
    // Main thread. The host outlives the surface (it is the process's).
    static std::shared_ptr<Surface> create(kiv_host::Host& host,
                                           kiv_core::platform::Environment environment = {});
    ~Surface() override;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // The live surface with that id on this thread.
    static std::shared_ptr<Surface> find(uint64_t id);
    uint64_t id() const { return m_id; }

    // --- set-up ---
    void set_text_engine(kiv_engine::driver::TextEngineMaker maker) { m_text_engine = std::move(maker); }
    void set_chunk_dir(std::optional<std::string> dir) { m_chunk_dir = std::move(dir); }
    void set_tokens(std::optional<kiv_core::element::tokens::Tokens> tokens) { m_tokens = std::move(tokens); }
    // URL opens that came before the engine ran; they reach the root once it has started.
    void add_pending_url(std::string url) { m_pending_urls.push_back(std::move(url)); }
    void set_frame_clock_maker(FrameClockMaker maker) { m_clock_maker = std::move(maker); }
    // The shell whose windows and system services this surface reports to (held weakly).
    void set_shell(const std::shared_ptr<app::Shell>& shell);
    // Shows the root view as the content of `window`, at the window's content size.
    void attach(kiv_host::window::HostWindow& window);
    // Takes the root view out of its window (before the window goes).
    void detach();
    // Called after every drain or frame that mounted a batch.
    void set_mounted_observer(std::function<void()> observer) { m_mounted_observer = std::move(observer); }

    // --- the engine ---
    // Starts (or restarts) the engine thread with the surface's environment and root size.
    void start(kiv_engine::driver::EngineConfig config);
    // Stops the engine (waiting for its thread) and clears the native tree, ready for another start.
    void stop();
    // The surface's half of a new connection: a fresh inbox (what an earlier engine sent is dropped)
    // and the sink an engine talks back through. `start` makes one for the engine it starts.
    std::shared_ptr<Sink> open_inbox();
    // Talks to an engine through `control` that the surface did not start itself (one whose thread
    // its embedder runs); the engine talks back through a sink from `open_inbox`.
    void adopt_control(kiv_engine::driver::EngineControl control) { m_control = std::move(control); }
    // Runs the operation with the engine control while an engine runs; otherwise drops it.
    void control(const std::function<void(const kiv_engine::driver::EngineControl&)>& operation);
    // The engine the surface started; null while none runs.
    const kiv_engine::driver::Engine* engine() const { return m_engine.get(); }
    void set_perf_monitor(std::shared_ptr<kiv_engine::perf::PerfMonitor> monitor);
    const std::shared_ptr<kiv_engine::perf::PerfMonitor>& perf_monitor() const { return m_perf; }

    // --- the inbox ---
    // Handles what the engine sent (the wake-up's work).
    void drain();
    // Handles one message; answers whether it mounted a batch.
    bool handle(Message message);

    // --- the frame cycle ---
    // Keeps the frame clock running while there is work, and the fallback timer armed.
    void ensure_ticking();
    bool needs_ticking() const;
    // A frame callback declares the rate it animates at while it runs.
    void declare_rate(float rate) override;
    // One frame at `timestamp` (media seconds); what the clock calls.
    void frame(double timestamp, double interval);
    // The root view changed size: tells the engine, then waits a bounded time for its layout.
    void resized(float width, float height);
    // Shows what changed on every window of the surface.
    void needs_display();

    // What the frame cycle keeps, for the shell and for tests.
    bool frame_requested() const { return m_frame_requested; }
    bool engine_behind() const { return m_engine_behind; }
    size_t deferred_count() const { return m_deferred.size(); }
    const std::vector<FrameCallbackEntry>& frame_callbacks() const { return m_callbacks; }
    const std::shared_ptr<kiv_host::loop::FrameClock>& frame_clock() const { return m_link.clock; }
    std::optional<float> cached_rate() const { return m_cached_rate; }
    std::optional<double> watchdog() const { return m_watchdog; }
    const std::shared_ptr<view::KivView>& root() const { return m_root; }
    mount::Mounter& mount() { return *m_mounter; }
    // The animated values running on this surface's views (once the graph operations of a batch
    // being mounted are applied).
    kiv_core::animation::animator::Animator& animator() {
        settle_graph();
        return m_animator;
    }
    const kiv_core::animation::animator::Animator& animator() const {
        // Surfaces are made only as shared, never const, objects.
        const_cast<Surface*>(this)->settle_graph();
        return m_animator;
    }
    const kiv_core::platform::Environment& current_environment() const { return m_environment; }

    // --- view::SurfaceLink ---
    bool has_engine() const override { return m_control.has_value(); }
    void scroll(uint32_t node, uint32_t requests, double x, double y) override;
    void set_states(uint32_t node, uint16_t bits) override;
    void event(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload) override;
    void input_scroll(uint32_t node, std::array<float, 6> geometry) override;
    kiv_host::system::Clipboard* clipboard() override;
    void keep_rendered(std::vector<uint32_t> rows) override;
    void command(const kiv_core::ops::Command& command, uint32_t target) override;
    void set_appearance(uint8_t appearance) override;
    double now() const override;
    void post_after(double ms, std::function<void()> work) override;
    void add_frame_callback(std::function<view::Next(double)> callback) override;
    void draw_when_shown(view::KivView& view) override;
    mount::Mounter* mounter() override { return m_mounter_busy ? nullptr : m_mounter.get(); }
    input::Input* input_state() override { return m_input.get(); }
    bool busy() const override { return needs_ticking(); }
    bool dark() const override { return m_environment.dark; }
    navigation::Nav* nav() override { return &m_nav; }
    std::shared_ptr<view::KivView> root_view() override { return m_root; }
    bool reduce_motion() const override { return m_environment.reduce_motion; }
    void set_root_size(uint32_t node, std::array<float, 4> insets, float width, float height) override;
    void dismiss_window(uint32_t node, kiv_core::element::desktop::WindowCloseCause cause) override;
    std::shared_ptr<view::KivView> window_root(uint32_t node) override;
    bool close_window(view::KivView& root) override;
    void set_keymap(std::shared_ptr<const std::vector<kiv_core::keymap::KeyBinding>> bindings) override;
    const std::shared_ptr<keymap::KeyMap>& keymap() const { return m_keys; }
    file_drop::Drops* drops() override;
    kiv_host::loop::RunLoop* run_loop() override { return &m_host.run_loop(); }
    shader::Shaders* shaders() override;
    native::NativeState* native() override { return m_native.get(); }

    // --- window::SurfaceLink ---
    bool engine_running() const override { return m_control.has_value(); }
    void set_root_size(uint32_t id, float width, float height) override;
    void window_closing(uint32_t id) override;
    bool ask_close(std::function<void()> reply) override;
    const kiv_core::platform::Environment& environment() const override { return m_environment; }
    void set_environment(kiv_core::platform::Environment environment) override;
    void set_displays(std::vector<kiv_core::desktop::window_state::Display> displays) override;
    bool input(uint32_t window, const kiv_host::window::Event& event) override;
    uint32_t drag_entered(uint32_t window, const kiv_host::window::DragInfo& drag) override;
    uint32_t drag_updated(uint32_t window, const kiv_host::window::DragInfo& drag) override;
    void drag_exited(uint32_t window) override;
    bool perform_drop(uint32_t window, const kiv_host::window::DragInfo& drag) override;

    // --- images: read with the asset location and capability rules of the engine's configuration ---
    const image::loader::SurfaceImages* surface_images() const override { return m_images.get(); }
    std::shared_ptr<const file_requests::FileGrants> file_grants() const override { return m_file_grants; }

    // --- animated values that gestures and scrolling drive (view::SurfaceLink) ---
    kiv_core::animation::animator::Animator* gesture_animator() override { return &animator(); }
    void write_gesture_values() override;
    void animator_needs_frames() override { ensure_ticking(); }
    // --- end animated values ---

private:
    Surface(kiv_host::Host& host, kiv_core::platform::Environment environment);

    // The frame clock and the window it paces by.
    struct Link {
        std::shared_ptr<kiv_host::loop::FrameClock> clock;
        uint32_t host = 0;
    };

    void tick(double timestamp);
    void keep_deadline();
    void make_link(uint32_t host);
    void drop_link();
    void update_frame_rate(bool raise_only);
    void apply_range();
    std::optional<float> frame_rate() const;
    float screen_max(uint32_t host) const;
    uint32_t link_root() const;
    kiv_host::window::HostWindow* window_of(uint32_t host) const;
    static void clock_ticked(uint64_t id, kiv_host::loop::FrameClock* clock, double timestamp, double target);
    void watchdog_fired(double deadline);
    void write_animations();
    void revisit();
    bool mount_batch(message::Batch& batch);
    void load_chunk(std::string id);
    void mounted();
    // A window node's view becomes the content of a window of its own.
    // A secondary window's root view takes the window's content size; the modals in it follow.
    void place_window_root(view::KivView& root, float width, float height);
    void open_window(app::Shell& shell, uint32_t node, const kiv_core::desktop::DesktopCommand& command);
    kiv_core::time::Instant monotonic() const;

    kiv_host::Host& m_host;
    std::shared_ptr<view::KivView> m_root;
    std::unique_ptr<mount::Mounter> m_mounter;
    std::unique_ptr<native::NativeState> m_native;
    // Reached through `animator()` everywhere but where a batch is mounted: the graph operations of
    // a large batch are applied on a worker of their own while the mounter applies the batch, and
    // whatever reaches the animator meanwhile waits for them first.
    kiv_core::animation::animator::Animator m_animator;
    struct GraphAside;
    std::unique_ptr<GraphAside> m_aside;
    void settle_graph() { settle_aside(true); }
    // Waits for graph operations applied aside and takes their reports; rethrows their failure
    // when asked.
    void settle_aside(bool rethrow);
    animation::UiAnimation m_writer;
    std::shared_ptr<input::Input> m_input;
    // The window the input being handled reached (1 the main window).
    uint32_t m_input_window = 1;
    navigation::Nav m_nav;
    std::unique_ptr<kiv_engine::driver::Engine> m_engine;
    std::optional<kiv_engine::driver::EngineControl> m_control;
    std::optional<Inbox> m_inbox;
    std::optional<std::string> m_chunk_dir;
    std::optional<kiv_core::element::tokens::Tokens> m_tokens;
    std::vector<std::string> m_pending_urls;
    std::deque<Message> m_deferred;
    std::vector<FrameCallbackEntry> m_callbacks;
    // Callbacks added while the frame callbacks run; they join after the kept ones.
    std::vector<FrameCallbackEntry> m_added;
    bool m_in_callbacks = false;
    // Counts stops, so work that a stop interrupted can tell.
    uint64_t m_stops = 0;
    Link m_link;
    FrameClockMaker m_clock_maker;
    std::shared_ptr<kiv_engine::perf::PerfMonitor> m_perf;
    std::shared_ptr<std::atomic<bool>> m_stamp_batches = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::weak_ptr<view::KivView>> m_postponed;
    std::weak_ptr<app::Shell> m_shell;
    kiv_host::window::HostWindow* m_window = nullptr;
    // The main window's accessibility tree, exported while the root shows in the window.
    std::unique_ptr<access::Tree> m_access;
    std::shared_ptr<keymap::KeyMap> m_keys;
    std::unique_ptr<file_drop::Drops> m_drops;
    std::shared_ptr<shader::Shaders> m_shaders;
    kiv_engine::driver::TextEngineMaker m_text_engine;
    std::function<void()> m_mounted_observer;
    kiv_core::platform::Environment m_environment;
    std::optional<std::pair<float, float>> m_root_size;
    uint64_t m_id;
    // The frame cycle's numbers.
    std::optional<float> m_cached_rate;
    uint64_t m_rated_callbacks = 0;
    float m_rated_max = 0;
    float m_screen_rate = 60;
    double m_last_frame = 0;
    std::optional<double> m_watchdog;
    uint64_t m_seen_moves = 0;
    bool m_frame_requested = false;
    bool m_engine_behind = false;
    bool m_mounter_busy = false;
    // --- images ---
    std::shared_ptr<const image::loader::SurfaceImages> m_images;
    // The running application's file grants, for the file manager's actions.
    std::shared_ptr<const file_requests::FileGrants> m_file_grants;
};

// The main-thread surfaces by id (weakly).
std::shared_ptr<Surface> find(uint64_t id);

}  // namespace kiv_platform_macos::surface
