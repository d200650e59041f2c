#pragma once
// Window attributes as the engine sets them, applied to host windows, and the values applied so far
// (`Held`), from which the frame style and the workspace behaviour are worked out again on each change.

#include "kiv-core/desktop/window.h"
#include "kiv-host/window/host_window.h"
#include "kiv-platform-macos/chrome/title_bar.h"

#include <cstdint>
#include <optional>

namespace kiv_platform_macos::window {

using kiv_core::desktop::WindowFrameStyle;
using kiv_core::desktop::WindowLevel;
using kiv_core::desktop::window::Backdrop;
using kiv_core::desktop::window::WindowAttributes;
using kiv_core::desktop::window::WindowKind;
using kiv_core::desktop::window::Workspaces;

struct Held {
    // The material behind the content. Blurring what lies behind a window needs the compositor of the
    // desktop, which is not ours: the window is made clear and the material is only remembered.
    Backdrop backdrop = Backdrop::None;
    chrome::TitleBar title_bar;
    bool close_on_press = true;
    bool close_on_escape = false;
    bool close_on_blur = false;
    bool activate = true;
    WindowLevel level = WindowLevel::Normal;
    Workspaces workspaces = Workspaces::Current;
    bool taskbar = true;
    bool maximizable = true;
    WindowFrameStyle frame = WindowFrameStyle::Default;
    bool resizable = true;
    bool minimizable = true;
    bool closable = true;
    // Whether the window is clear: asked for, or needed by a backdrop.
    bool transparent = false;
    // The transparent attribute as last given, apart from what a backdrop needs.
    bool transparent_asked = false;
    // Whether the window may become key (the focusable attribute).
    bool focusable = true;
};

// The host style bits for a window of `kind` with these values.
uint32_t style_mask(const Held& held, WindowKind kind);
// The workspace behaviour bits for these values.
uint32_t collection_behavior(const Held& held);
// The host level of a window level.
int level_of(WindowLevel level);

// What `apply` needs besides the window: the background the surface paints (none: the window keeps its
// own), and where a window's progress goes.
struct ApplyContext {
    uint64_t surface = 0;
    uint32_t id = 0;
    std::optional<uint32_t> background;
};

// Applies the attributes given in `attributes` (only those) to the window and records them in `held`.
void apply(const ApplyContext& context, kiv_host::window::HostWindow& window, WindowKind kind, Held& held,
           const WindowAttributes& attributes);

// The window's background: clear when it is transparent, else the colour (0xRRGGBBAA).
void set_background(kiv_host::window::HostWindow& window, const Held& held, uint32_t rgba);

}  // namespace kiv_platform_macos::window
