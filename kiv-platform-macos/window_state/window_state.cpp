#include "kiv-platform-macos/window_state/window_state.h"

#include <fmt/core.h>

#include <algorithm>

namespace kiv_platform_macos::window_state {

using kiv_core::geometry::Bounds;
using kiv_core::geometry::Points;
using kiv_host::window::HostWindow;
using kiv_host::window::Screen;
using kiv_host::window::Screens;
using HostState = kiv_host::window::WindowState;

uint64_t fnv1a64(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

DisplayId stable_id(const Screen& screen) {
    std::string text = screen.serial != 0
                           ? fmt::format("{:x}:{:x}:{:x}", screen.vendor, screen.model, screen.serial)
                           : fmt::format("{:x}:{:x}:unit{}", screen.vendor, screen.model, screen.unit);
    return fnv1a64(text);
}

std::optional<Screen> screen(const Screens& screens, DisplayId id) {
    for (const Screen& s : screens.screens())
        if (s.number != 0 && stable_id(s) == id) return s;
    return std::nullopt;
}

std::optional<Screen> screen_numbered(const Screens& screens, uint32_t number) {
    for (const Screen& s : screens.screens())
        if (s.number == number) return s;
    return std::nullopt;
}

Bounds<Points> bounds_of(Rect r) {
    return {{Points(float(r.x)), Points(float(r.y))}, {Points(float(r.width)), Points(float(r.height))}};
}

Rect rect_of(const Bounds<Points>& b) {
    return {b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value};
}

Display display(const Screen& screen) {
    Display d;
    d.id = screen.number != 0 ? stable_id(screen) : 0;
    d.name = screen.name;
    d.bounds = bounds_of(screen.frame);
    d.visible_bounds = bounds_of(screen.visible_frame);
    d.primary = screen.frame.x == 0 && screen.frame.y == 0;
    d.scale_factor = float(screen.scale);
    if (screen.refresh_rate > 0) d.refresh_rate = float(screen.refresh_rate);
    return d;
}

std::vector<Display> displays(const Screens& screens) {
    std::vector<Display> out;
    for (const Screen& s : screens.screens()) out.push_back(display(s));
    return out;
}

void Watch::stop() {
    observing = false;
    restore_frame.reset();
    zoom_pending = false;
    hide_pending = false;
    transition = Transition::None;
}

bool is_full_screen(const HostWindow& window) {
    return (window.style_mask() & kiv_host::window::style::FULL_SCREEN) != 0 ||
           window.state() == HostState::FullScreen;
}

bool is_zoomed(const HostWindow& window) {
    return is_full_screen(window) || window.state() == HostState::Maximized;
}

WindowState read_window(Watch& watch, const HostWindow& window, const Screens& screens, bool app_hidden,
                        bool focused) {
    const Rect frame = window.frame();
    const bool full_screen = is_full_screen(window);
    const bool zoomed = is_zoomed(window);
    const bool minimized = window.state() == HostState::Minimized;
    bool hidden = false;
    if (minimized) {
        watch.zoom_pending = false;
    } else {
        hidden = app_hidden || !window.is_visible();
        if (zoomed) watch.zoom_pending = false;
        if (!zoomed && !watch.zoom_pending) watch.restore_frame = frame;
    }

    WindowState state;
    state.bounds = bounds_of(frame);
    state.placement.mode = full_screen ? WindowMode::FullScreen : zoomed ? WindowMode::Maximized : WindowMode::Normal;
    state.placement.bounds = zoomed && watch.restore_frame ? bounds_of(*watch.restore_frame) : state.bounds;
    state.mode = state.placement.mode;
    state.minimized = minimized;
    state.visible = !minimized && !hidden;
    state.focused = focused;
    state.content_bounds = bounds_of(window.content_rect());
    if (auto number = window.screen_number()) {
        if (auto s = screen_numbered(screens, *number); s && s->number != 0) state.display = stable_id(*s);
    }
    state.scale_factor = float(window.backing_scale());
    return state;
}

void set_placement(Watch& watch, HostWindow& window, const WindowPlacement& placement) {
    const Rect frame = rect_of(placement.bounds);
    const bool full_screen = is_full_screen(window);
    switch (placement.mode) {
        case WindowMode::FullScreen:
            watch.restore_frame = frame;
            if (full_screen) return;
            window.set_frame(frame);
            watch.restore_frame = frame;
            window.toggle_full_screen();
            return;
        case WindowMode::Normal:
        case WindowMode::Maximized:
            if (full_screen) {
                // The bounds only hold once the window is out of full screen.
                watch.pending_placement = placement;
                window.toggle_full_screen();
                return;
            }
            if (window.state() == HostState::Maximized) window.zoom();
            window.set_frame(frame);
            if (placement.mode == WindowMode::Maximized) {
                watch.restore_frame = frame;
                watch.zoom_pending = true;
                window.zoom();
                watch.zoom_pending = false;
            }
            return;
    }
}

void set_mode(Watch& watch, HostWindow& window, WindowMode mode) {
    if (!is_full_screen(window)) {
        const bool zoomed = window.state() == HostState::Maximized;
        switch (mode) {
            case WindowMode::Normal:
                if (zoomed) window.zoom();
                break;
            case WindowMode::Maximized:
                if (!zoomed) {
                    zoom_starting(watch, window);
                    window.zoom();
                    watch.zoom_pending = false;
                }
                break;
            case WindowMode::FullScreen:
                window.toggle_full_screen();
                break;
        }
        return;
    }
    switch (mode) {
        case WindowMode::Normal:
            window.toggle_full_screen();
            break;
        case WindowMode::Maximized: {
            Rect bounds = watch.restore_frame.value_or(window.frame());
            watch.pending_placement = WindowPlacement{bounds_of(bounds), WindowMode::Maximized};
            window.toggle_full_screen();
            break;
        }
        case WindowMode::FullScreen:
            break;
    }
}

kiv_host::geometry::Point centered_origin(Rect area, kiv_host::geometry::Size size) {
    return {area.x + std::max((area.width - size.width) / 2, 0.0),
            area.y + std::max((area.height - size.height) / 2, 0.0)};
}

void center_on(HostWindow& window, const Screen& screen) {
    Rect frame = window.frame();
    auto origin = centered_origin(screen.visible_frame, {frame.width, frame.height});
    frame.x = origin.x;
    frame.y = origin.y;
    window.set_frame(frame);
}

void zoom_starting(Watch& watch, const HostWindow& window) {
    if (is_zoomed(window)) return;
    watch.restore_frame = window.frame();
    watch.zoom_pending = true;
}

}  // namespace kiv_platform_macos::window_state
