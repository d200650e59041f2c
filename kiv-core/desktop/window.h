#pragma once
// Desktop windows as an application asks for them. The main window's options as an application
// states them in JSON (the "window" object of its configuration): its starting attributes and its
// initial geometry; the main window has no id, kind, parent or modality there, its id for the saved
// placement is "main". A secondary window's options (identifier, kind, parent, modality, opening
// size, position, display and mode) and the changeable attributes of any window (title, frame, size
// limits, behaviour switches, level, backdrop, shadow, progress).

#include "kiv-core/desktop/window_state.h"
#include "kiv-core/geometry/shapes.h"

#include "kiv-core/element/json.h"
#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_core::storage {
class StorageBackend;
}

namespace kiv_core::desktop {

enum class WindowLevel : uint8_t { Normal, Floating, AboveDock, DesktopIcon };
enum class WindowFrameStyle : uint8_t { Default, None };
enum class TitleBarStyle : uint8_t { Default, Hidden };

}  // namespace kiv_core::desktop

namespace kiv_core::desktop::window {

using window_state::DisplayId;
using window_state::WindowMode;

// Where a window opens: at a point, centred on its display, or centred on its parent.
struct WindowPosition {
    enum class Kind : uint8_t { At, Center, ParentCenter };
    Kind kind = Kind::Center;
    geometry::Point<geometry::Points> point;
    bool operator==(const WindowPosition&) const = default;
};

// A size limit: unspecified (outer none), cleared (inner none) or a size.
using SizeLimit = std::optional<std::optional<geometry::Size<geometry::Points>>>;

struct MainWindowOptions {
    std::optional<std::string> title;
    SizeLimit min_size;
    SizeLimit max_size;
    // The other attribute keys, as given, for the window-attribute reader.
    kiv_core::element::Json other_attributes = kiv_core::element::Json::object();
    std::optional<geometry::Size<geometry::Points>> default_size;
    std::optional<WindowPosition> default_position;
    std::optional<DisplayId> display;
    std::optional<WindowMode> default_mode;
    std::optional<bool> default_visible;
    bool restore_bounds = false;

    // The options, or the message naming the first thing wrong.
    static tl::expected<MainWindowOptions, std::string> from_json(const kiv_core::element::Json& value);
    // The placement kept for the main window in `storage` ("kiv.window:main"), fitted to `displays`;
    // none when the options do not restore bounds or nothing readable is kept. A storage that cannot
    // be loaded is logged and gives none.
    static std::optional<window_state::WindowPlacement> kept_placement(
        const MainWindowOptions& options, storage::StorageBackend& storage,
        const std::vector<window_state::Display>& displays);

    bool operator==(const MainWindowOptions&) const = default;
};

enum class WindowKind : uint8_t { Normal, Dialog, Panel, Popup, Overlay };
enum class Workspaces : uint8_t { Current, All };
enum class WindowPointerEvents : uint8_t { Auto, None };
enum class Backdrop : uint8_t { None, Window, Sidebar, Popover, Hud };
enum class ProgressState : uint8_t { Normal, Indeterminate, Paused, Error };
enum class SizeToContent : uint8_t { Off, Both, Width, Height };

struct TitleBarOptions {
    TitleBarStyle style = TitleBarStyle::Default;
    std::optional<float> height;
    std::optional<geometry::Point<geometry::Points>> controls_offset;
    bool operator==(const TitleBarOptions&) const = default;
};

struct WindowProgress {
    std::optional<float> value;
    ProgressState state = ProgressState::Normal;
    bool operator==(const WindowProgress&) const = default;
};

// The changeable attributes of a window, every one optional: a field left unspecified leaves the
// window's value alone. The size limits and the progress can also be cleared (outer present, inner
// none).
struct WindowAttributes {
    std::optional<std::string> title;
    std::optional<TitleBarOptions> title_bar;
    std::optional<WindowFrameStyle> frame;
    SizeLimit min_size;
    SizeLimit max_size;
    std::optional<SizeToContent> size_to_content;
    std::optional<bool> resizable;
    std::optional<bool> movable;
    std::optional<bool> minimizable;
    std::optional<bool> maximizable;
    std::optional<bool> closable;
    std::optional<bool> focusable;
    std::optional<bool> activate;
    std::optional<bool> close_on_press;
    std::optional<bool> close_on_escape;
    std::optional<bool> close_on_blur;
    std::optional<WindowLevel> level;
    std::optional<bool> taskbar;
    std::optional<Workspaces> workspaces;
    std::optional<WindowPointerEvents> pointer_events;
    std::optional<bool> transparent;
    std::optional<Backdrop> backdrop;
    std::optional<bool> shadow;
    std::optional<std::optional<WindowProgress>> progress;

    // Lays `update`'s specified fields over this record; a cleared size or progress clears, and a
    // title bar is replaced as a whole.
    void merge(const WindowAttributes& update);
    // Drops or corrects what the platform cannot take: a size limit that is not positive and finite
    // becomes unspecified (the window keeps its limit), a progress value is kept within 0 to 1 (one
    // that is not finite is removed), a title-bar height is kept above 0 and at most 200 points.
    void sanitize();
    // The complete attributes a window of `kind` opens with: the kind's defaults, `given` over them.
    static WindowAttributes resolve(WindowKind kind, const WindowAttributes& given);
    // What has to change to go from `applied` to `desired`: each attribute `desired` specifies with
    // another value; none when nothing differs.
    static std::optional<WindowAttributes> diff(const WindowAttributes& applied, const WindowAttributes& desired);
    // Every field by value (so a NaN never equals itself).
    bool operator==(const WindowAttributes&) const = default;
};

// A secondary window as an application asks for it.
struct WindowOptions {
    std::string id;
    WindowKind kind = WindowKind::Normal;
    std::optional<std::string> parent;
    bool modal = false;
    std::optional<geometry::Size<geometry::Points>> default_size;
    std::optional<WindowPosition> default_position;
    std::optional<DisplayId> display;
    std::optional<WindowMode> default_mode;
    bool restore_bounds = false;
    WindowAttributes attributes;
    bool operator==(const WindowOptions&) const = default;
};


// A window to open: its options, the window it belongs to and the placement to restore.
struct OpenWindow {
    WindowOptions options;
    std::optional<uint32_t> parent;
    std::optional<window_state::WindowPlacement> placement;
    bool operator==(const OpenWindow&) const = default;
};

// A new frame for a window; an unset side keeps its value.
struct WindowFrame {
    std::optional<float> x, y, width, height;
    bool animated = false;
    bool operator==(const WindowFrame&) const = default;
};

namespace request {
struct Show {
    bool operator==(const Show&) const = default;
};
struct Hide {
    bool operator==(const Hide&) const = default;
};
struct Focus {
    bool operator==(const Focus&) const = default;
};
struct Close {
    bool operator==(const Close&) const = default;
};
struct Minimize {
    bool operator==(const Minimize&) const = default;
};
struct Restore {
    bool operator==(const Restore&) const = default;
};
struct SetMode {
    WindowMode mode = WindowMode::Normal;
    bool operator==(const SetMode&) const = default;
};
struct SetBounds {
    WindowFrame frame;
    bool operator==(const SetBounds&) const = default;
};
struct SetContentSize {
    std::optional<float> width, height;
    bool operator==(const SetContentSize&) const = default;
};
struct SetPlacement {
    window_state::WindowPlacement placement;
    bool operator==(const SetPlacement&) const = default;
};
struct Center {
    std::optional<DisplayId> display;
    bool operator==(const Center&) const = default;
};
struct RequestAttention {
    bool critical = false;
    bool operator==(const RequestAttention&) const = default;
};
}  // namespace request

// What can be asked of an open window.
using WindowRequest = std::variant<request::Show, request::Hide, request::Focus, request::Close, request::Minimize,
                                   request::Restore, request::SetMode, request::SetBounds, request::SetContentSize,
                                   request::SetPlacement, request::Center, request::RequestAttention>;

}  // namespace kiv_core::desktop::window
