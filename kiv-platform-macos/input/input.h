#pragma once
// Pointer input of a surface: turns the host's mouse events for a window into engine events for
// the node views under the pointer. It finds the view under a point (honouring pointer-events
// settings, clipping and hit slop), converts points into a view's own coordinates, posts button
// and move events to listening nodes, and tracks a left press from its start to its release,
// posting the press, long-press and press-out events a pressable node listens to.

#include "kiv-core/ops/payload.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/host_window.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_platform_macos::view {
class SurfaceLink;
}

namespace kiv_platform_macos::input {

using kiv_host::geometry::Point;
using kiv_host::window::Event;
using view::KivView;

// The modifier keys of a host modifier-flags word.
kiv_core::ops::Modifiers modifiers_of(uint32_t flags);

// The pointer state of one event: the modifier keys and the button held during it.
struct Mouse {
    kiv_core::ops::Modifiers modifiers;
    std::optional<kiv_core::ops::MouseButton> pressed;
    static Mouse of(const Event& event);
    bool operator==(const Mouse&) const = default;
};

// The view followed by each node-view ancestor up to the top.
std::vector<KivView*> chain(KivView& view);

// What a hit test found: the node view, and whether the point lies on one of its hosted native
// controls rather than on the view itself.
struct Hit {
    KivView* view = nullptr;
    bool native = false;
};

// The node view under `p`, a point in `view`'s coordinates.
std::optional<Hit> pick_in(KivView& view, Point p);
// `p` in the coordinates of `child`, from its parent's; none when the child's transform cannot be
// inverted there (scaled to nothing).
std::optional<Point> into_child(const KivView& child, Point p);
// `p`, in the root's coordinates, in `view`'s; the unconverted point when a step cannot be mapped.
Point local(KivView& view, Point p);

// The press in progress.
struct Press {
    KivView* view = nullptr;  // kept alive by `view_ref`
    std::shared_ptr<KivView> view_ref;
    uint32_t node = 0;
    uint64_t sequence = 0;
    uint32_t click_count = 1;
    kiv_core::ops::Modifiers modifiers;
    bool pressed_in = false;
    bool long_press_delivered = false;
};

// A left button held down: where it started, where it is and the press it may end in.
struct Pointer {
    uint32_t serial = 0;
    Point start;
    Point last;
    double last_ms = 0;
    bool moved = false;
    std::optional<Press> press;
};

// The input state of one surface. Set it as the delegate of the surface's windows (or forward
// their input to `input`); events for the main root are posted through the surface.
class Input final : public kiv_host::window::WindowDelegate, public std::enable_shared_from_this<Input> {
public:
    // How far a drag may wander before the press is given up, and how far outside the pressed
    // view a release still clicks.
    static constexpr float PRESS_DRAG_LIMIT = 10;
    static constexpr float RELEASE_SLOP = 8;
    static constexpr double LONG_PRESS_MS = 500;

    static std::shared_ptr<Input> create(std::weak_ptr<view::SurfaceLink> surface);

    // Handles one host event; answers whether it was a pointer event this module took.
    bool input(const Event& event) override;

    // The view the window's points are measured in (the surface's root view).
    std::shared_ptr<KivView> event_root() const;
    // The last pointer location, or half the root's size when none is known.
    Point input_point() const;
    std::optional<Point> last_location() const { return m_last_location; }
    bool pressing() const { return m_pointer.has_value(); }

    // The press tracker.
    void down(uint32_t click_count, uint32_t flags, Point p, double ms);
    void drag(Point p, double ms);
    void up(Point p, double ms);
    void finish(Pointer pointer, bool cancelled);

    void mouse_up(const Mouse& mouse, kiv_core::ops::MouseButton button, Point p);
    void mouse_moved(const Mouse& mouse, Point p);
    void modifiers_changed(const Event& event);

private:
    explicit Input(std::weak_ptr<view::SurfaceLink> surface) : m_surface(std::move(surface)) {}
    void post(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload);
    void press_event(const Press& press, kiv_core::ops::EventKind kind, Point p);
    void cancel_press(Pointer& pointer);
    void long_press_due(uint64_t sequence);
    std::optional<Hit> pick(Point p);

    std::weak_ptr<view::SurfaceLink> m_surface;
    std::optional<Pointer> m_pointer;
    std::optional<Point> m_last_location;
    uint64_t m_press_sequence = 0;
    uint32_t m_pointer_serial = 0;
    bool m_secondary_click = false;
    bool m_flags_monitor = false;
};

}  // namespace kiv_platform_macos::input
