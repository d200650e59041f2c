#pragma once
// A top-level window of the desktop: a content area showing a layer tree, framed or not, with the
// states, levels and behaviours the platform code asks for. Everything the window reports comes back
// through its delegate, on the main thread. Frames are in desktop coordinates (points, origin top-left
// of the primary screen, y down); the content rect is the part inside the frame's title bar and borders.

#include "kiv-host/geometry/geometry.h"
#include "kiv-host/window/event.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_host::layer {
class Layer;
}
namespace kiv_host::loop {
class FrameClock;
}

namespace kiv_host::window {

class NativeEditor;

// Style bits: which frame parts a window has.
namespace style {
constexpr uint32_t TITLED = 1;
constexpr uint32_t CLOSABLE = 2;
constexpr uint32_t MINIATURIZABLE = 4;
constexpr uint32_t RESIZABLE = 8;
constexpr uint32_t UTILITY = 0x10;
constexpr uint32_t NON_ACTIVATING_PANEL = 0x80;
constexpr uint32_t FULL_SCREEN = 0x4000;
constexpr uint32_t FULL_SIZE_CONTENT = 0x8000;
}  // namespace style

// Window levels in the desktop numbering: higher levels stay above lower ones.
namespace level {
constexpr int NORMAL = 0;
constexpr int FLOATING = 3;
constexpr int MODAL_PANEL = 8;
constexpr int ABOVE_DOCK = 25;
constexpr int POP_UP_MENU = 101;
constexpr int DESKTOP_ICON = -2147483603;
}  // namespace level

// Collection behaviour bits: how the window joins workspaces and full screen.
namespace collection {
constexpr uint32_t CAN_JOIN_ALL_SPACES = 0x1;
constexpr uint32_t MOVE_TO_ACTIVE_SPACE = 0x2;
constexpr uint32_t STATIONARY = 0x10;
constexpr uint32_t IGNORES_CYCLE = 0x40;
constexpr uint32_t FULL_SCREEN_PRIMARY = 0x80;
constexpr uint32_t FULL_SCREEN_AUXILIARY = 0x100;
constexpr uint32_t FULL_SCREEN_NONE = 0x200;
}  // namespace collection

enum class Cursor : uint8_t {
    Arrow,
    IBeam,
    Crosshair,
    PointingHand,
    OpenHand,
    ClosedHand,
    NotAllowed,
    ResizeLeftRight,
    ResizeUpDown,
    ResizeLeft,
    ResizeRight,
    ResizeUp,
    ResizeDown,
    Copy,
    Alias,
    ContextualMenu,
    VerticalIBeam,
    Hidden,
};

enum class Attention : uint8_t { Informational, Critical };

enum class ResizeEdge : uint8_t { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// Operations a drag offers or a drop takes, as bits.
namespace drag_op {
constexpr uint32_t NONE = 0;
constexpr uint32_t COPY = 1;
constexpr uint32_t LINK = 2;
constexpr uint32_t GENERIC = 4;
constexpr uint32_t MOVE = 16;
constexpr uint32_t DELETE = 32;
}  // namespace drag_op

struct DragInfo {
    std::vector<std::string> file_uris;  // "file://" URIs of the dragged files, in drag order
    geometry::Point location;            // content coordinates
    uint32_t operations = 0;             // what the source allows
};

enum class WindowState : uint8_t { Normal, Minimized, Maximized, FullScreen };

// Why a close happened: the user asked (close button, shortcut) or code closed the window.
enum class CloseRequest : uint8_t { User, Program };

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    // The user asked to close; answering false keeps the window open.
    virtual bool should_close() { return true; }
    virtual void will_close() {}
    virtual void moved() {}
    virtual void resized() {}
    virtual void became_key() {}
    virtual void resigned_key() {}
    virtual void became_main() {}
    virtual void resigned_main() {}
    virtual void state_changed(WindowState /*previous*/) {}
    virtual void will_enter_full_screen() {}
    virtual void did_enter_full_screen() {}
    virtual void will_exit_full_screen() {}
    virtual void did_exit_full_screen() {}
    virtual void screen_changed() {}
    virtual void backing_changed() {}  // scale factor or colour space
    virtual void occlusion_changed() {}
    // Input reaching the content area. Answering false lets the backend pass it on (a key press then
    // reaches the menus).
    virtual bool input(const Event& /*event*/) { return false; }
    // Drags over the content: answer the operation taken (one of `drag_op`), NONE to refuse.
    virtual uint32_t drag_entered(const DragInfo& /*drag*/) { return drag_op::NONE; }
    virtual uint32_t drag_updated(const DragInfo& /*drag*/) { return drag_op::NONE; }
    virtual void drag_exited() {}
    virtual bool perform_drop(const DragInfo& /*drag*/) { return false; }
};

struct WindowOptions {
    geometry::Rect content_rect{0, 0, 400, 300};
    uint32_t style_mask = style::TITLED | style::CLOSABLE | style::MINIATURIZABLE | style::RESIZABLE;
    bool panel = false;  // a panel: floats with its application and may decline key status
    bool can_become_key = true;
    bool can_become_main = true;
    std::string title;
};

class HostWindow {
public:
    virtual ~HostWindow() = default;

    // A non-owning delegate; null drops it.
    virtual void set_delegate(WindowDelegate* delegate) = 0;
    virtual uint64_t id() const = 0;

    virtual std::string title() const = 0;
    virtual void set_title(const std::string& title) = 0;

    virtual geometry::Rect frame() const = 0;
    virtual void set_frame(geometry::Rect frame) = 0;
    virtual geometry::Rect content_rect() const = 0;
    virtual void set_content_size(geometry::Size size) = 0;
    // The content rect a frame has with this window's style, and back.
    virtual geometry::Rect content_rect_for_frame(geometry::Rect frame) const = 0;
    virtual geometry::Rect frame_for_content_rect(geometry::Rect content) const = 0;
    virtual void set_min_content_size(geometry::Size size) = 0;
    virtual void set_max_content_size(geometry::Size size) = 0;  // the largest doubles for none
    virtual geometry::Size min_content_size() const = 0;
    virtual geometry::Size max_content_size() const = 0;

    virtual uint32_t style_mask() const = 0;
    virtual void set_style_mask(uint32_t mask) = 0;
    virtual int level() const = 0;
    virtual void set_level(int level) = 0;
    virtual uint32_t collection_behavior() const = 0;
    virtual void set_collection_behavior(uint32_t behavior) = 0;
    virtual void set_movable(bool movable) = 0;
    virtual void set_ignores_mouse_events(bool ignores) = 0;
    virtual void set_has_shadow(bool shadow) = 0;
    virtual void set_opaque(bool opaque) = 0;
    virtual void set_background_rgba(uint32_t rgba) = 0;  // red in the high byte
    virtual void set_excluded_from_window_list(bool excluded) = 0;
    virtual void set_zoom_button_enabled(bool enabled) = 0;
    virtual void set_dark_appearance(std::optional<bool> dark) = 0;  // none follows the system

    virtual bool is_visible() const = 0;
    // Shows the window above the others of its level; with `make_key` it also takes key status.
    virtual void order_front(bool make_key) = 0;
    virtual void order_out() = 0;
    // Closes for good: the delegate hears will_close, the window leaves the screen and takes no input.
    virtual void close() = 0;
    // A close as the close button asks for it: the delegate may refuse.
    virtual void perform_close() = 0;

    virtual WindowState state() const = 0;
    virtual void miniaturize() = 0;
    virtual void deminiaturize() = 0;
    virtual void zoom() = 0;  // toggles maximized
    virtual void toggle_full_screen() = 0;

    virtual bool is_key() const = 0;
    virtual bool is_main() const = 0;
    virtual bool can_become_key() const = 0;
    virtual void make_key() = 0;

    // Child windows move with their parent and stay above it; null detaches.
    virtual void set_parent(HostWindow* parent) = 0;
    virtual HostWindow* parent() const = 0;

    virtual void request_attention(Attention kind) = 0;
    // Starts a move or resize driven by the window system from the press in `event`.
    virtual void begin_system_move(const Event& event) = 0;
    virtual void begin_system_resize(const Event& event, ResizeEdge edge) = 0;

    virtual double backing_scale() const = 0;
    // The screen the window is on most; none when it is off every screen.
    virtual std::optional<uint32_t> screen_number() const = 0;
    virtual void set_cursor(Cursor cursor) = 0;

    // The layer tree the window shows; the window holds it.
    virtual void set_root_layer(std::shared_ptr<layer::Layer> root) = 0;
    virtual std::shared_ptr<layer::Layer> root_layer() const = 0;
    // Asks for the content to be composited again (a layer changed).
    virtual void set_needs_display() = 0;

    // A native text editor hosted in the content at a frame in content coordinates.
    virtual std::shared_ptr<NativeEditor> create_editor(bool multi_line) = 0;

    // A frame clock following this window's screen.
    virtual std::shared_ptr<loop::FrameClock> create_frame_clock() = 0;
};

}  // namespace kiv_host::window
