#pragma once
// The windows of one surface: the main window (id 1), whose records live here too, and the secondary
// windows the engine opens, registered by the node id of their window element. Turns the engine's
// window commands into host windows, decides when a new window first shows, carries close presses,
// focus and modal blocking, and reports every window's state back: the main window's through the
// surface's environment, the others' as window events on their nodes. Main thread only; work that
// runs later holds this object weakly and does nothing once it is gone.

#include "kiv-core/desktop/window.h"
#include "kiv-core/element/desktop/live_windows.h"
#include "kiv-host/host.h"
#include "kiv-host/system/system_info.h"
#include "kiv-platform-macos/chrome/title_bar.h"
#include "kiv-platform-macos/window/attributes.h"
#include "kiv-platform-macos/window/surface_link.h"
#include "kiv-platform-macos/window_state/window_state.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace kiv_host::layer {
class Layer;
}

namespace kiv_platform_macos::window {

using kiv_core::desktop::window::WindowOptions;
using kiv_core::element::desktop::CloseReason;
using kiv_core::element::desktop::WindowCloseCause;
using window_state::DisplayId;
using window_state::WindowMode;
using window_state::WindowPlacement;

inline constexpr uint32_t MAIN = 1;
// How long a new window waits for its content, and the main window for the engine's answer to a close
// press, before going ahead without it.
inline constexpr uint64_t FALLBACK_MS = 250;
// A burst of moves or resizes of a secondary window is reported once, this long after the last one.
inline constexpr uint64_t DEBOUNCE_MS = 150;

using OpenWindow = kiv_core::desktop::window::OpenWindow;
namespace request = kiv_core::desktop::window::request;
using Request = kiv_core::desktop::window::WindowRequest;

enum class WindowControl : uint8_t { Minimize, Maximize, Close };

struct Services {
    kiv_host::Host& host;
    kiv_host::system::SystemInfo& system;
};

class WindowObserver;

// One open secondary window.
struct AppWindow {
    std::optional<uint32_t> parent;
    std::shared_ptr<kiv_host::window::HostWindow> window;
    std::unique_ptr<WindowObserver> observer;
    std::shared_ptr<kiv_host::layer::Layer> root;
    Held held;
    window_state::Watch watch;
    std::optional<kiv_core::geometry::Edges<kiv_core::geometry::Points>> title_bar_area;
    std::optional<window_state::WindowState> last_state;
    std::optional<kiv_host::geometry::Size> last_root_size;
    bool awaiting_first_frame = true;
    bool batch_seen = false;
    bool modal = false;
    kiv_core::desktop::window::WindowKind kind = kiv_core::desktop::window::WindowKind::Normal;
    bool focus_on_first_frame = false;
    std::optional<WindowMode> pending_mode;
    // What the window's views export to assistive technology; detached before the window closes.
    std::unique_ptr<kiv_host::window::AxAdapter> access;
};

class Windows : public std::enable_shared_from_this<Windows> {
public:
    Windows(Services services, SurfaceLink& link, uint64_t surface_id);
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    // Exports a secondary window's views to assistive technology through `adapter` (held by the
    // window's entry until it closes); nothing for a window that is not open.
    void set_access(uint32_t id, std::unique_ptr<kiv_host::window::AxAdapter> adapter);

    // The main window and the layer tree it shows; watched from now on.
    void set_main(std::shared_ptr<kiv_host::window::HostWindow> window, std::shared_ptr<kiv_host::layer::Layer> root);
    kiv_host::window::HostWindow* main() const { return m_main.get(); }
    Held& main_held() { return m_main_held; }
    window_state::Watch& main_watch() { return m_main_watch; }
    std::optional<WindowMode>& main_pending_mode() { return m_main_pending_mode; }
    // The application's close of the main window (it may hide it instead); called when a close press
    // of the main window completes, and for a Close request.
    void set_close_main(std::function<bool()> close_main) { m_close_main = std::move(close_main); }
    // Called when the main window goes for good.
    void set_main_will_close(std::function<void()> will_close) { m_main_will_close = std::move(will_close); }
    // Called when the main window moved to another screen or its scale changed: the whole environment
    // is built again (the pixel ratio goes with the window).
    void set_main_backing_changed(std::function<void()> changed) { m_main_backing_changed = std::move(changed); }
    // The colour behind the content, given to windows that are not transparent.
    void set_background(uint32_t rgba);

    // The engine's window commands; a command for id 1 acts on the main window.
    void open_window(uint32_t id, std::shared_ptr<kiv_host::layer::Layer> root, const OpenWindow& command);
    void request(uint32_t id, const Request& request);
    void set_attributes(uint32_t id, const kiv_core::desktop::window::WindowAttributes& attributes);

    void show(uint32_t id, bool focus);
    void hide(uint32_t id);
    void first_frame(uint32_t id);
    // After every mount batch: a window is first shown after the second batch since it opened.
    void batch_applied();
    // Hides a window as closed and tells the engine; its children go first.
    void dismiss(uint32_t id, WindowCloseCause cause);
    // Tears a window down for good (its node went).
    void close(uint32_t id);
    void close_all();

    // Reports: a secondary window's state and title-bar area as events; the main window's into the
    // environment.
    void state_changed(uint32_t id);
    void main_changed();
    // The main window's state and title-bar insets into an environment record.
    void main_into(kiv_core::platform::Environment& env);
    void screens_changed();
    // Keeps the engine's root size equal to the window's content.
    void resized(uint32_t id);

    kiv_host::window::HostWindow* window_of(uint32_t id) const;
    std::optional<uint32_t> id_of(const kiv_host::window::HostWindow* window) const;
    bool is_window(uint32_t id) const { return m_registry.count(id) != 0; }
    const AppWindow* entry(uint32_t id) const;
    std::vector<uint32_t> ids() const;

    // An application that never activates: the desktop makes none of its windows key, so the shell
    // keeps the window that counts as key itself.
    void set_never_activates(bool never) { m_never_activates = never; }
    std::optional<uint32_t> background_key() const { return m_background_key; }

    // Focus, close presses and modal blocking.
    bool is_key(const kiv_host::window::HostWindow& window) const;
    void became_key(uint32_t id);
    void lost_key(uint32_t id);
    void resigned_key(uint32_t id);
    void close_press(uint32_t id, CloseReason reason);
    void complete_close(uint64_t token);
    bool close_pending() const { return m_pending_close.has_value(); }
    void control(uint32_t id, WindowControl control, bool option_held);
    bool is_blocked(uint32_t id) const;
    // The blocking test; a press on a blocked window brings its modal child forward.
    bool blocked(uint32_t id, bool press);
    void bring_modal(uint32_t parent);
    // The window a sheet or a panel should belong to.
    kiv_host::window::HostWindow* panel_window() const;
    // The window keyboard commands go to.
    uint32_t key_root() const;
    // Whether a window is seen: shown, on a screen and not minimized.
    bool seen(const kiv_host::window::HostWindow& window) const;
    // The window whose screen paces the frames: the main window while it is seen, else the best seen
    // window (a key one at once, else one `preferred`, else any), else a preferred one, else the main.
    uint32_t link_root(std::optional<uint32_t> preferred) const;
    // The application's forced appearance (none follows the desktop), for every window and new ones.
    void set_appearance(std::optional<bool> dark);

    // What the host window observers report.
    void general_change(uint32_t id);
    void backing_change(uint32_t id);
    void geometry_change(uint32_t id);
    void full_screen_entering(uint32_t id, bool entering);
    void full_screen_entered(uint32_t id);
    void full_screen_left(uint32_t id);
    // Input reaching a window's content: presses first settle modal blocking and key status, then
    // everything goes to the surface.
    bool input(uint32_t id, const kiv_host::window::Event& event);
    // The surface behind the windows (file drags go straight to it).
    SurfaceLink& link() { return m_link; }

private:
    window_state::Watch* watch_of(uint32_t id);
    Held* held_of(uint32_t id);
    void order_front(kiv_host::window::HostWindow& window, uint32_t id, bool activate, bool make_key, bool explicit_);
    void hidden_after_full_screen(uint32_t id);
    void send(uint32_t node, kiv_core::ops::WindowEvent::Change change);
    void place(AppWindow& entry, uint32_t id, const OpenWindow& command, kiv_host::geometry::Size frame_size);
    kiv_host::window::Screen target_screen(const OpenWindow& command) const;
    void main_focus(const std::optional<window_state::WindowState>& state);
    template <typename Step>
    void later(Step step);
    template <typename Step>
    void after(uint64_t ms, Step step);

    Services m_services;
    SurfaceLink& m_link;
    uint64_t m_surface_id;
    std::shared_ptr<kiv_host::window::HostWindow> m_main;
    std::unique_ptr<WindowObserver> m_main_observer;
    std::shared_ptr<kiv_host::layer::Layer> m_main_root;
    Held m_main_held;
    window_state::Watch m_main_watch;
    std::optional<WindowMode> m_main_pending_mode;
    std::optional<kiv_host::geometry::Size> m_main_root_size;
    bool m_main_focused = false;
    struct PendingClose {
        uint64_t token;
        bool close_on_press;
    };
    std::optional<PendingClose> m_pending_close;
    uint64_t m_close_presses = 0;
    std::optional<uint32_t> m_background;
    std::optional<bool> m_forced_dark;
    bool m_never_activates = false;
    std::optional<uint32_t> m_background_key;
    std::map<uint32_t, AppWindow> m_registry;
    std::function<bool()> m_close_main;
    std::function<void()> m_main_will_close;
    std::function<void()> m_main_backing_changed;
};

}  // namespace kiv_platform_macos::window
