#pragma once
// What the pointer does to the web pages of one surface's window. Moves over a page reach it, so it
// follows the pointer (hover looks, "mouseover" and "mousemove"), and leaving the page tells it so.
// Wheel and trackpad scrolls over a page scroll the page, not the node views around it: a trackpad
// gesture, the momentum after it and a quick burst of wheel steps go on to where they started, page
// or not, even when the pointer drifts off it. Main thread only.

#include "kiv-host/geometry/geometry.h"
#include "kiv-host/window/event.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kiv_platform_macos::view {
class NativeView;
}

namespace kiv_platform_macos::native {

class PagePointer {
public:
    using Point = kiv_host::geometry::Point;

    // The pointer moved without a button held: `over` is the hosted view under it (none over the
    // node views) and `at` the point in that view.
    void moved(const std::shared_ptr<view::NativeView>& over, Point at, uint32_t modifier_flags);
    // The pointer left the window.
    void left();
    // A wheel or trackpad event, `over` and `at` as for `moved`, at `ms` on the media clock: whether
    // a page takes it (the node views then hear nothing of it).
    bool wheel(const kiv_host::window::Event& event, const std::shared_ptr<view::NativeView>& over, Point at, double ms);
    // Forgets the pointer and the running scroll, telling no page.
    void reset();

private:
    std::weak_ptr<view::NativeView> m_hovered;
    // The page the running scroll goes to; none when it goes to the node views.
    std::weak_ptr<view::NativeView> m_scrolled;
    // Where over that page the scroll started.
    Point m_scroll_at;
    // A trackpad gesture started: its later events and its momentum follow its start.
    bool m_gesture = false;
    // When the last plain wheel step came: the steps of a burst follow its first.
    std::optional<double> m_last_step;
};

}  // namespace kiv_platform_macos::native
