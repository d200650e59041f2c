#include "kiv-platform-macos/chrome/title_bar.h"

#include "kiv-platform-macos/window_state/window_state.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::chrome {

using kiv_core::geometry::Points;
namespace style = kiv_host::window::style;

void TitleBar::set_options(const std::optional<kiv_core::desktop::window::TitleBarOptions>& options) {
    hidden = options && options->style == kiv_core::desktop::TitleBarStyle::Hidden;
    height = options ? options->height : std::nullopt;
    controls_offset = options ? options->controls_offset : std::nullopt;
}

void apply_title_bar(const TitleBar& bar, kiv_host::window::HostWindow& window) {
    const uint32_t mask = window.style_mask();
    const uint32_t wanted = bar.hidden ? mask | style::FULL_SIZE_CONTENT : mask & ~style::FULL_SIZE_CONTENT;
    if (wanted != mask) window.set_style_mask(wanted);
}

namespace {

// The height of the bar the desktop would draw: the frame less the content of a window without
// content under the bar; 0 when that cannot be told.
float standard_bar_height(const kiv_host::window::HostWindow& window) {
    if (!(window.style_mask() & style::TITLED)) return 0;
    auto frame = window.frame();
    auto content = window.content_rect_for_frame(frame);
    return float(frame.height - content.height);
}

}  // namespace

std::optional<std::array<kiv_host::geometry::Rect, 3>> standard_buttons(const TitleBar& bar,
                                                                        const kiv_host::window::HostWindow& window) {
    if (!(window.style_mask() & style::TITLED)) return std::nullopt;
    const bool full_screen = window_state::is_full_screen(window);
    const float standard = standard_bar_height(window);
    const float container = standard > 0 ? standard : STANDARD_BAR;
    // Where the desktop puts them: in a row, centred in the standard bar.
    std::array<kiv_host::geometry::Rect, 3> buttons;
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i] = {FIRST_BUTTON_X + BUTTON_STEP * double(i), std::round((container - BUTTON_HEIGHT) * 0.5),
                      BUTTON_WIDTH, BUTTON_HEIGHT};
    if (full_screen) return buttons;
    const bool custom = bar.height && bar.hidden;
    if (custom && !bar.controls_offset) {
        // Centred in the taller bar, never shorter than the standard one; halves round away from zero.
        const float height = std::max(*bar.height, container);
        const double gap = std::round((height - BUTTON_HEIGHT) * 0.5);
        for (auto& b : buttons) b.y = gap;
    }
    if (bar.controls_offset) {
        const double first = buttons[0].x;
        for (auto& b : buttons) {
            b.x = b.x - first + bar.controls_offset->x.value;
            b.y = bar.controls_offset->y.value;
        }
    }
    return buttons;
}

kiv_core::geometry::Edges<Points> title_bar_area(const TitleBar& bar, const kiv_host::window::HostWindow& window) {
    if (!bar.hidden || window_state::is_full_screen(window)) return {};
    const auto buttons = standard_buttons(bar, window);
    float h = standard_bar_height(window);
    // The buttons stand in a bar of the requested height (no toolbar exists on this desktop).
    if (buttons && bar.height) h = *bar.height;
    float left = BUTTONS_WIDTH;
    if (buttons) {
        const auto& zoom = (*buttons)[2];
        const float past_zoom = float(zoom.x + zoom.width + 8);
        if (past_zoom > 8) left = past_zoom;
    }
    float top = h > 0 ? h : STANDARD_BAR;
    if (bar.controls_offset && buttons)
        top = std::max(top, float(2 * bar.controls_offset->y.value + (*buttons)[0].height));
    return {Points(top), Points(0), Points(0), Points(left)};
}

void set_frame(kiv_host::window::HostWindow& window, const FrameRequest& request) {
    auto f = window.frame();
    kiv_host::geometry::Rect next;
    next.width = request.width ? *request.width : f.width;
    next.height = request.height ? *request.height : f.height;
    next.x = request.x ? *request.x : f.x;
    // Host frames count y downwards from the top: without a y the top edge stays where it is.
    next.y = request.y ? *request.y : f.y;
    window.set_frame(next);
}

void drag_region_press(kiv_host::window::HostWindow& window, const kiv_host::window::Event& event, int clicks,
                       DoubleClickAction action) {
    if (clicks != 2) {
        window.begin_system_move(event);
        return;
    }
    switch (action) {
        case DoubleClickAction::None:
            break;
        case DoubleClickAction::Minimize:
            window.miniaturize();
            break;
        case DoubleClickAction::Zoom:
            window.zoom();
            break;
    }
}

}  // namespace kiv_platform_macos::chrome
