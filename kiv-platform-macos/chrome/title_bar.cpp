#include "kiv-platform-macos/chrome/title_bar.h"

#include "kiv-platform-macos/window_state/window_state.h"

#include <algorithm>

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

kiv_core::geometry::Edges<Points> title_bar_area(const TitleBar& bar, const kiv_host::window::HostWindow& window) {
    if (!bar.hidden || window_state::is_full_screen(window)) return {};
    // The height of the bar the desktop would draw: the frame less the content of a window without
    // content under the bar.
    auto frame = window.frame();
    float top = STANDARD_BAR;
    if (window.style_mask() & style::TITLED) {
        auto content = window.content_rect_for_frame(frame);
        float h = float(frame.height - content.height);
        if (h > 0) top = h;
    }
    if (bar.controls_offset) top = std::max(top, 2 * bar.controls_offset->y.value);
    return {Points(top), Points(0), Points(0), Points(BUTTONS_WIDTH)};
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
