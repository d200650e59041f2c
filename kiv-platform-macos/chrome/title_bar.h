#pragma once
// Title-bar chrome of a window. A hidden title bar lets the content run under the bar; the engine is
// told how much of the top and left of the content the bar covers. This desktop draws its window
// buttons itself, so there are no buttons to move: the requested bar height and button offset are kept
// as the window's model and only the reported area follows them.

#include "kiv-core/desktop/window.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-host/window/host_window.h"

#include <optional>

namespace kiv_platform_macos::chrome {

// The standard bar's height and the room its buttons take at the left.
inline constexpr float STANDARD_BAR = 28;
inline constexpr float BUTTONS_WIDTH = 78;

struct TitleBar {
    std::optional<float> height;
    std::optional<kiv_core::geometry::Point<kiv_core::geometry::Points>> controls_offset;
    bool hidden = false;

    // Takes the options a window was given (none: the default bar).
    void set_options(const std::optional<kiv_core::desktop::window::TitleBarOptions>& options);
};

// Switches the window to content under a hidden bar, or back.
void apply_title_bar(const TitleBar& bar, kiv_host::window::HostWindow& window);

// The insets (top, right, bottom, left) the bar covers: none unless the bar is hidden and the window
// is not in full screen.
kiv_core::geometry::Edges<kiv_core::geometry::Points> title_bar_area(const TitleBar& bar,
                                                                     const kiv_host::window::HostWindow& window);

// A move or resize request: each side optional (a missing one keeps the window's), y counting from
// the top of the first screen; without y the top edge stays.
using FrameRequest = kiv_core::desktop::window::WindowFrame;
void set_frame(kiv_host::window::HostWindow& window, const FrameRequest& request);

// What a double click on a drag region does.
enum class DoubleClickAction : uint8_t { Zoom, Minimize, None };
// A press in a drag region: a double click runs the action, any other press moves the window.
void drag_region_press(kiv_host::window::HostWindow& window, const kiv_host::window::Event& event, int clicks,
                       DoubleClickAction action = DoubleClickAction::Zoom);

}  // namespace kiv_platform_macos::chrome
