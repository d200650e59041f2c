#pragma once
// Pointer input of a surface: turns the host's mouse events for a window into engine events for
// the node views under the pointer. It finds the view under a point (honouring pointer-events
// settings, clipping and hit slop), converts points into a view's own coordinates, posts button
// and move events to listening nodes, and tracks a left press from its start to its release,
// posting the press, long-press and press-out events a pressable node listens to.

#include "kiv-core/input/gate.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/values.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/host_window.h"
#include "kiv-platform-macos/native/page_pointer.h"
#include "kiv-platform-macos/selection/area.h"
#include "kiv-platform-macos/text/selection.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <array>
#include <functional>
#include <set>
#include <tuple>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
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
// A window point in the coordinates of `root`, which may sit inside other native views; the point
// itself when the root is its window's content.
Point window_to_root(const KivView& root, Point window_point);

// Whether the view reacts to the pointer hovering over it: it listens to the pointer entering,
// leaving or moving, or its style has a hovered look (`state_mask` holds the hovered bit).
bool hoverable(const KivView& view, uint16_t state_mask = 0);
// The hosted native control under `p` (in `root`'s coordinates), for the node view's own hit test.
std::shared_ptr<view::NativeView> native_at(KivView& root, Point p);
// The node view that takes a file drop at `p` (in `root`'s coordinates): the nearest one listening
// to drops, not looking past a stack or the root node.
KivView* file_drop_target(KivView& root, Point p);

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
    // A press on a link inside a text: the link's own listeners, since the link's node has no view.
    std::optional<kiv_core::mount::EventSet> link_listeners;

    bool listens(kiv_core::ops::EventKind kind) const;
};

// The animated values a view binds to pointer gestures: its two pan values, scale and rotation.
struct GestureValues {
    std::optional<float> pan_x, pan_y, scale, rotation;
    bool empty() const { return !pan_x && !pan_y && !scale && !rotation; }
    bool operator==(const GestureValues&) const = default;
};

// A view that may take a drag as a pan, and in which directions.
struct PanCandidate {
    std::shared_ptr<KivView> view;
    bool horizontal = false;
    bool vertical = false;
};

// What a held button is doing: still deciding (a press), decided against a pan, panning a view,
// dragging a scroll bar's thumb, or selecting text.
enum class PointerMode : uint8_t { Deciding, Settled, Panning, Thumb, Selecting };

// A left button held down: where it started, where it is, the press it may end in and the views
// that may take it as a pan.
struct Pointer {
    static constexpr size_t SAMPLES = 16;

    uint32_t serial = 0;
    Point start;
    Point last;
    double last_ms = 0;
    bool moved = false;
    PointerMode mode = PointerMode::Deciding;
    std::shared_ptr<KivView> pan_view;
    std::vector<PanCandidate> candidates;
    std::optional<Press> press;
    // The view first hit and the nodes along its chain that listen to touches; with any, the
    // pointer is reported as a touch.
    std::shared_ptr<KivView> picked;
    std::vector<uint32_t> touch_targets;
    // The views whose style has a pressed look, innermost first; drained once the press is over.
    std::vector<std::shared_ptr<KivView>> pressed_views;
    kiv_core::input::Gate gate;
    // A scroll view whose bar's thumb the press grabbed, and where.
    std::shared_ptr<KivView> thumb_view;
    Point grab;
    // The selectable text or selectable area the press selects in; `selection_dragged` once the
    // drag became a selection (the press is then not a click).
    std::shared_ptr<KivView> selection_target;
    bool selection_area = false;
    bool selection_dragged = false;
    // The latest positions, a ring: (milliseconds, point).
    std::array<std::pair<double, Point>, SAMPLES> samples{};
    size_t count = 0;
    size_t next = 0;

    void record(double ms, Point p);
    // Points per second over the newest 100 ms of samples; zero with too little to go on.
    Point velocity() const;
};

// The bits of a view's interaction states.
namespace state_bit {
constexpr uint16_t PRESSED = 1;
constexpr uint16_t HOVERED = 2;
constexpr uint16_t FOCUSED = 4;
}  // namespace state_bit

// The host cursor a style's cursor code shows (0 "auto" shows the arrow when nothing else decides).
kiv_host::window::Cursor cursor_for(uint8_t code);

// A press in a window-drag area, waiting to see whether it becomes a window move or a click.
struct WindowPress {
    std::shared_ptr<KivView> view;
    Event event;  // the press, handed to the window system when the drag starts
    Point start;
    double ms = 0;
};

// A scale or rotation a pinch, a rotation gesture or the Control-wheel zoom applies to a view.
struct Transform {
    std::shared_ptr<KivView> view;
    float scale = 1;
    float rotation = 0;  // degrees, clockwise
    bool scales = false;
    bool rotates = false;
};

// A trackpad scroll from the fingers touching to their lifting.
struct ScrollGesture {
    static constexpr size_t SAMPLES = 16;
    std::shared_ptr<KivView> target;
    // Touch-down: a target chosen before any movement, confirmed or replaced by the first one.
    bool touch_down = false;
    Point offset;
    std::array<std::pair<double, Point>, SAMPLES> samples{};
    size_t count = 0;
    size_t next = 0;

    static ScrollGesture start(double ms, bool touch_down, std::shared_ptr<KivView> target);
    void record(double ms);
    // Points per second over the newest 100 ms of samples; zero with too little to go on.
    Point velocity() const;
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
    // How far a drag goes before it is decided whether a view pans with it.
    static constexpr float PAN_DECISION = 6;

    static std::shared_ptr<Input> create(std::weak_ptr<view::SurfaceLink> surface);

    // Handles one host event; answers whether it was a pointer event this module took.
    bool input(const Event& event) override;

    // The view the window's points are measured in: the root of the window the current event
    // reached, else the surface's root view.
    std::shared_ptr<KivView> event_root() const;
    void set_event_root(const std::shared_ptr<KivView>& root) { m_event_root = root; }
    // Forgets what the pointer was doing, posting nothing (the surface stopped).
    void reset();
    // The last pointer location, or half the root's size when none is known.
    Point input_point() const;
    std::optional<Point> last_location() const { return m_last_location; }
    bool pressing() const { return m_pointer.has_value(); }

    // The press tracker.
    void down(uint32_t click_count, uint32_t flags, Point p, double ms);
    void drag(Point p, double ms);
    void up(Point p, double ms);
    void finish(Pointer pointer, bool cancelled);

    // Engine commands about the pointer: a script responder claiming the touch (with `block`, pans
    // stop and none starts) and giving it back.
    void command(const kiv_core::ops::Command& command);
    // Sets (or, with empty values, removes) the values a view binds to gestures.
    void gestures(const std::shared_ptr<KivView>& view, GestureValues values);
    GestureValues gesture_values(const KivView& view) const;
    // The gestures a view's node binds, as the engine sent them (none: no longer any): each bound
    // node gives its current value.
    void bind_gestures(const std::shared_ptr<KivView>& view, const kiv_core::mount::Gestures* bound);

    void mouse_up(const Mouse& mouse, kiv_core::ops::MouseButton button, Point p);
    void mouse_moved(const Mouse& mouse, Point p);
    void modifiers_changed(const Event& event);

    // Hover: the views under the pointer that react to it, innermost first.
    void hover(const Mouse& mouse, Point p);
    void set_hovered(std::vector<std::shared_ptr<KivView>> views, const Mouse& mouse, Point p);
    const std::vector<std::shared_ptr<KivView>>& hovered() const { return m_hovered; }
    // Shows the cursor of what lies under `p`; `force` sets it even when it has not changed.
    void set_cursor_at(bool force, Point p);
    // The cursor code last shown; 255 before any.
    uint8_t cursor_code() const { return m_cursor; }
    // Content moved under the pointer: the hover is tested again, at once or (`deferred`, while
    // content keeps scrolling) 120 ms after the last move.
    void content_moved(bool deferred);
    // What the mounter reports of a node: the states its style reacts to, and a change of the
    // events it listens to.
    void track_states(KivView& view, uint16_t states);
    void events_changed(KivView& view);
    bool hover_tracked(uint32_t node) const { return m_hover_tracking.count(node) != 0; }
    // A view the mounter deleted: what the input kept of it (hover tracking, tracked states, bound
    // gestures) goes with it, as view ids are never used again.
    void view_deleted(uint32_t node);
    // The whole tree went but the root: the same for every view.
    void views_cleared();
    // Views the input keeps entries for: hover tracked, with tracked states, with bound gestures.
    struct Kept {
        size_t hover = 0;
        size_t states = 0;
        size_t gestures = 0;
    };
    Kept kept() const { return {m_hover_tracking.size(), m_state_masks.size(), m_gestures.size()}; }
    // Scroll views whose bounds wait for a deferred commit, so that a press commits them without
    // looking at every view of the surface. A view is noted when its commit is scheduled; the
    // list keeps only views still waiting.
    void note_scroll_commit(const std::shared_ptr<KivView>& view);
    std::vector<std::weak_ptr<KivView>>& scroll_commits() { return m_scroll_commits; }

    // Secondary clicks: "onContextMenu" for the nearest listener, else the text menu of selectable text.
    void context_menu(uint32_t flags, Point p);
    // The link in a text under the pointer: enter and leave go to the link's node.
    void hover_link(KivView* view, Point p);
    std::optional<kiv_core::text::TextLink> hovered_link() const;

    // The one text view of the surface holding a selection made by the pointer or the keyboard, and
    // the selection across the texts of a selectable area.
    text::Selected& selected() { return m_selected; }
    selection::AreaSelection& area_selection() { return m_area; }
    // What Copy and Select All act on: the area selection when there is one, else the text view's.
    bool can_copy() const;
    bool copy(kiv_host::system::Clipboard& clipboard);
    bool select_all();
    // Ends both selections.
    void clear_selection();
    // Window-drag areas, resize edges and window buttons made of nodes.
    bool window_drag(Point p);
    bool window_press(const Event& event, Point p, double ms);
    bool window_part_press(const Event& event, Point p);
    bool window_press_pending() const { return m_window_press.has_value(); }

    // Wheel, trackpad scrolling and zoom.
    void wheel_event(const Event& event, Point p, double ms);
    void wheel_step(Point p, float dx, float dy, double ms);
    bool wheel_zoom(Point p, float dy);
    void gesture_event(uint8_t phase, Point p, float dx, float dy, double ms);
    KivView* scroll_target(Point p, float dx, float dy);
    KivView* gesture_target(Point p, float dx, float dy);
    std::optional<Transform> transform_at(uint8_t kind, Point p);
    void transform_begin(const Transform& t);
    void transform_move(const Transform& t);
    void transform_end(const Transform& t);
    void magnify_or_rotate(const Event& event, Point p);
    const std::optional<ScrollGesture>& scroll_gesture() const { return m_scroll_gesture; }
    // Whether a wheel event belongs to the native view the surface's root sits in rather than to
    // the surface: decided when a gesture or wheel burst starts, kept for the rest of it and its
    // momentum.
    bool forwards_scroll(const Event& event);

    // What the surface does for the input state; each may be left empty.
    struct Hooks {
        // Performs a window button of the current window (0 minimize, 1 maximize, 2 close).
        std::function<void(uint8_t control, bool option)> window_control;
        // The engine hears whether the keyboard or the pointer was used last.
        std::function<void(bool keyboard)> modality;
        // Shows the text context menu (copy, select all) at a window point.
        std::function<void(Point at)> text_menu;
        // Shows the system's edit menu pointing at a window rectangle, with the actions in order;
        // `chosen` hears the action picked, if any.
        std::function<void(kiv_host::geometry::Rect bounds, std::vector<kiv_core::ops::EditAction> actions,
                           std::function<void(kiv_core::ops::EditAction)> chosen)>
            edit_menu;
    };
    void set_hooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks& hooks() const { return m_hooks; }

private:
    explicit Input(std::weak_ptr<view::SurfaceLink> surface);
    void post(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload);
    void press_event(const Press& press, kiv_core::ops::EventKind kind, Point p);
    void cancel_press(Pointer& pointer);
    void release_pressed(Pointer& pointer);
    void set_state_bit(KivView& view, uint16_t bit, bool on);
    void pan_end(const Pointer& pointer, bool write_first);
    // The pan's view follows the finger: its bound values move by `translation` and show at once.
    void pan_move(const Pointer& pointer, Point translation);
    void report(kiv_core::ops::TouchPhase phase, const Pointer& pointer, std::optional<uint32_t> claimed = {});
    kiv_core::ops::PanReport pan_report(const Pointer& pointer, Point translation) const;
    void long_press_due(uint64_t sequence);
    std::optional<Hit> pick(Point p);
    void click_focus(Point p);
    void press_native(Point p, uint32_t click_count);
    // The pointer's moves and scrolls over the web pages of the window.
    void page_moved(const Event& event, Point p);
    bool page_wheel(const Event& event, Point p, double ms);
    uint16_t state_mask(const KivView& view) const;
    void update_hover_tracking(KivView& view);
    void repick();
    void schedule_repick(double ms);
    void hover_post(KivView& view, kiv_core::ops::EventKind kind, const Mouse& mouse, Point p);
    bool window_press_event(const Event& event, Point p, double ms);
    void take_momentum_target();

    std::weak_ptr<view::SurfaceLink> m_surface;
    std::vector<std::weak_ptr<KivView>> m_scroll_commits;
    std::weak_ptr<KivView> m_event_root;
    std::optional<Pointer> m_pointer;
    std::optional<Point> m_last_location;
    uint64_t m_press_sequence = 0;
    uint32_t m_pointer_serial = 0;
    std::map<uint32_t, std::pair<std::weak_ptr<KivView>, GestureValues>> m_gestures;
    bool m_secondary_click = false;
    bool m_responder_blocks_native = false;
    bool m_flags_monitor = false;

    std::vector<std::shared_ptr<KivView>> m_hovered;
    std::set<uint32_t> m_hover_tracking;
    std::map<uint32_t, uint16_t> m_state_masks;
    uint8_t m_cursor = 255;
    double m_repick_due = 0;
    bool m_repick_pending = false;
    std::optional<WindowPress> m_window_press;
    std::optional<std::pair<std::weak_ptr<KivView>, uint8_t>> m_pending_part;

    std::optional<std::tuple<std::weak_ptr<KivView>, bool, double>> m_wheel_latch;
    std::optional<ScrollGesture> m_scroll_gesture;
    std::shared_ptr<KivView> m_momentum_target;
    std::optional<Transform> m_pinch, m_rotation;
    std::optional<std::pair<Transform, uint64_t>> m_wheel_zoom;
    bool m_forward_scroll = false;
    Hooks m_hooks;
    text::Selected m_selected;
    selection::AreaSelection m_area;
    std::optional<std::pair<std::weak_ptr<KivView>, kiv_core::text::TextLink>> m_hovered_link;
    // The web pages the pointer moves and scrolls over.
    native::PagePointer m_pages;
};

}  // namespace kiv_platform_macos::input
