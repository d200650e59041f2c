#pragma once
// Title-bar chrome of a window. A hidden title bar lets the content run under the bar; the engine is
// told how much of the top and left of the content the bar covers. This desktop draws its window
// buttons itself, so there are no buttons to move: the three standard buttons (close, minimise, zoom)
// are modelled where a titled window has them, placed by the requested bar height and button offset,
// and the reported area follows that placement.

#include "kiv-core/desktop/window.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-host/window/host_window.h"

#include <array>
#include <optional>

namespace kiv_platform_macos::chrome {

// The standard bar's height and the room its buttons take at the left when there is no zoom button.
inline constexpr float STANDARD_BAR = 28;
inline constexpr float BUTTONS_WIDTH = 78;
// The standard buttons: their size, the first one's x and the step from one to the next.
inline constexpr float BUTTON_WIDTH = 14;
inline constexpr float BUTTON_HEIGHT = 16;
inline constexpr float FIRST_BUTTON_X = 7;
inline constexpr float BUTTON_STEP = 20;

struct TitleBar {
    std::optional<float> height;
    std::optional<kiv_core::geometry::Point<kiv_core::geometry::Points>> controls_offset;
    bool hidden = false;

    // Takes the options a window was given (none: the default bar).
    void set_options(const std::optional<kiv_core::desktop::window::TitleBarOptions>& options);
};

// The close, minimise and zoom buttons of a titled window, in the bar's coordinates (y down from the
// bar's top): centred in a requested height under a hidden bar, or moved to the requested offset
// keeping their spacing; none for a window without a title bar.
std::optional<std::array<kiv_host::geometry::Rect, 3>> standard_buttons(const TitleBar& bar,
                                                                        const kiv_host::window::HostWindow& window);

// Switches the window to content under a hidden bar, or back.
void apply_title_bar(const TitleBar& bar, kiv_host::window::HostWindow& window);

// The insets (top, right, bottom, left) the bar covers: none unless the bar is hidden and the window
// is not in full screen. The top is the requested height (else the standard bar's), at least twice the
// buttons' offset plus a button; the left reaches 8 points past the zoom button.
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
