#pragma once
// Windows in the engine's placement vocabulary: displays with an identity that survives restarts,
// window states read from host windows, placements and modes applied to them, and the bookkeeping
// (`Watch`) that remembers a window's normal frame while it is maximised or in full screen. Host
// frames already count from the top-left corner of the primary display, y down, as the engine does.

#include "kiv-core/desktop/window_state.h"
#include "kiv-host/window/host_window.h"
#include "kiv-host/window/screens.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::window_state {

using kiv_core::desktop::window_state::Display;
using kiv_core::desktop::window_state::DisplayId;
using kiv_core::desktop::window_state::WindowMode;
using kiv_core::desktop::window_state::WindowPlacement;
using kiv_core::desktop::window_state::WindowState;
using kiv_host::geometry::Rect;

// 64-bit FNV-1a of a text.
uint64_t fnv1a64(std::string_view text);

// A monitor's identity: the hash of "vendor:model:serial" in lower-case hex, or of
// "vendor:model:unitN" when the monitor reports no serial number, so that two identical monitors
// without serials still differ.
DisplayId stable_id(const kiv_host::window::Screen& screen);

// The connected screen with this identity.
std::optional<kiv_host::window::Screen> screen(const kiv_host::window::Screens& screens, DisplayId id);
// The screen with this display number.
std::optional<kiv_host::window::Screen> screen_numbered(const kiv_host::window::Screens& screens, uint32_t number);

// A screen as the engine sees it; id 0 when the screen has no display number.
Display display(const kiv_host::window::Screen& screen);
// Every connected display, the primary first.
std::vector<Display> displays(const kiv_host::window::Screens& screens);

kiv_core::geometry::Bounds<kiv_core::geometry::Points> bounds_of(Rect rect);
Rect rect_of(const kiv_core::geometry::Bounds<kiv_core::geometry::Points>& bounds);

enum class Transition : uint8_t { None, Entering, Exiting };

// A window's placement bookkeeping.
struct Watch {
    // The frame in normal mode: the placement's bounds while the window is maximised or full screen.
    std::optional<Rect> restore_frame;
    // Bumped by every report of a secondary window; cancels older held-back reports.
    uint64_t generation = 0;
    // Applied once the window has left full screen.
    std::optional<WindowPlacement> pending_placement;
    // The window is ordered out once it has left full screen.
    bool hide_pending = false;
    Transition transition = Transition::None;
    // A zoom is under way: the frames it passes through are not the restore frame.
    bool zoom_pending = false;
    // Whether the watch follows a window.
    bool observing = false;

    void stop();
};

bool is_full_screen(const kiv_host::window::HostWindow& window);
bool is_zoomed(const kiv_host::window::HostWindow& window);

// The window's state now. `app_hidden`: the whole application is hidden; `focused`: the window
// counts as key.
WindowState read_window(Watch& watch, const kiv_host::window::HostWindow& window,
                        const kiv_host::window::Screens& screens, bool app_hidden, bool focused);

void set_placement(Watch& watch, kiv_host::window::HostWindow& window, const WindowPlacement& placement);
void set_mode(Watch& watch, kiv_host::window::HostWindow& window, WindowMode mode);
// Centres the window on the visible part of the screen (a window larger than it keeps its top-left
// corner on the screen).
void center_on(kiv_host::window::HostWindow& window, const kiv_host::window::Screen& screen);
// The top-left corner that centres a `size` within `area`, never left of or above it.
kiv_host::geometry::Point centered_origin(Rect area, kiv_host::geometry::Size size);

// Remembers the frame before a zoom from the title bar, unless the window is maximised already.
void zoom_starting(Watch& watch, const kiv_host::window::HostWindow& window);

}  // namespace kiv_platform_macos::window_state
