#include "kiv-platform-macos/window/attributes.h"

#include "kiv-platform-macos/window/dock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_platform_macos::window {

namespace style = kiv_host::window::style;
namespace collection = kiv_host::window::collection;
namespace hlevel = kiv_host::window::level;
using kiv_core::desktop::TitleBarStyle;

uint32_t style_mask(const Held& held, WindowKind kind) {
    const bool framed = held.frame == WindowFrameStyle::Default;
    const bool panel_like = kind == WindowKind::Panel || kind == WindowKind::Popup || kind == WindowKind::Overlay;
    // Normal windows and dialogs always activate; only panels may stay out of the way.
    const bool activate = panel_like ? held.activate : true;
    uint32_t mask = 0;
    if (framed) mask |= style::TITLED;
    if (framed && held.closable) mask |= style::CLOSABLE;
    if (framed && held.minimizable) mask |= style::MINIATURIZABLE;
    if (framed && kind == WindowKind::Panel) mask |= style::UTILITY;
    if (framed && held.title_bar.hidden) mask |= style::FULL_SIZE_CONTENT;
    if (held.resizable) mask |= style::RESIZABLE;
    if (panel_like && !activate) mask |= style::NON_ACTIVATING_PANEL;
    return mask;
}

uint32_t collection_behavior(const Held& held) {
    if (held.level == WindowLevel::DesktopIcon)
        return collection::CAN_JOIN_ALL_SPACES | collection::STATIONARY | collection::IGNORES_CYCLE;
    if (held.workspaces == Workspaces::All) {
        uint32_t b = collection::CAN_JOIN_ALL_SPACES | collection::FULL_SCREEN_AUXILIARY;
        if (!held.taskbar) b |= collection::IGNORES_CYCLE;
        return b;
    }
    uint32_t b = held.level != WindowLevel::Normal ? collection::MOVE_TO_ACTIVE_SPACE : 0;
    if (!held.taskbar) b |= collection::IGNORES_CYCLE;
    b |= held.maximizable ? collection::FULL_SCREEN_PRIMARY : collection::FULL_SCREEN_NONE;
    return b;
}

int level_of(WindowLevel level) {
    switch (level) {
        case WindowLevel::Normal:
            return hlevel::NORMAL;
        case WindowLevel::Floating:
            return hlevel::FLOATING;
        case WindowLevel::AboveDock:
            return hlevel::ABOVE_DOCK;
        case WindowLevel::DesktopIcon:
            return hlevel::DESKTOP_ICON;
    }
    return hlevel::NORMAL;
}

namespace {

// A size limit side: at least one point; NaN counts as one.
double at_least_one(float v) { return std::isnan(v) ? 1.0 : std::max(1.0, double(v)); }

}  // namespace

void set_background(kiv_host::window::HostWindow& window, const Held& held, uint32_t rgba) {
    window.set_background_rgba(held.transparent ? 0 : rgba);
}

void apply(const ApplyContext& context, kiv_host::window::HostWindow& window, WindowKind kind, Held& held,
           const WindowAttributes& a) {
    if (a.title) window.set_title(*a.title);

    if (a.resizable) held.resizable = *a.resizable;
    if (a.minimizable) held.minimizable = *a.minimizable;
    if (a.closable) held.closable = *a.closable;
    if (a.frame) held.frame = *a.frame;
    if (a.activate) held.activate = *a.activate;
    const bool mask_inputs = a.resizable || a.minimizable || a.closable || a.frame;
    const bool panel_like = kind == WindowKind::Panel || kind == WindowKind::Popup || kind == WindowKind::Overlay;
    // Activation only shows in the mask of panels.
    if (mask_inputs || (a.activate && panel_like)) window.set_style_mask(style_mask(held, kind));

    if (a.title_bar) {
        held.title_bar.set_options(*a.title_bar);
        chrome::apply_title_bar(held.title_bar, window);
    }

    if (a.min_size) {
        if (*a.min_size)
            window.set_min_content_size({at_least_one((*a.min_size)->width.value), at_least_one((*a.min_size)->height.value)});
        else
            window.set_min_content_size({0, 0});
    }
    if (a.max_size) {
        if (*a.max_size) {
            window.set_max_content_size({at_least_one((*a.max_size)->width.value), at_least_one((*a.max_size)->height.value)});
        } else {
            const double none = std::numeric_limits<double>::max();
            window.set_max_content_size({none, none});
        }
    }

    if (a.movable) window.set_movable(*a.movable);
    if (a.focusable) held.focusable = *a.focusable;
    if (a.close_on_press) held.close_on_press = *a.close_on_press;
    if (a.close_on_escape) held.close_on_escape = *a.close_on_escape;
    if (a.close_on_blur) held.close_on_blur = *a.close_on_blur;
    if (a.level) {
        held.level = *a.level;
        window.set_level(level_of(*a.level));
    }
    if (a.taskbar) {
        held.taskbar = *a.taskbar;
        window.set_excluded_from_window_list(!*a.taskbar);
    }
    if (a.workspaces) held.workspaces = *a.workspaces;
    if (a.maximizable) {
        held.maximizable = *a.maximizable;
        window.set_zoom_button_enabled(*a.maximizable);
    }
    if (a.level || a.taskbar || a.workspaces || a.maximizable) window.set_collection_behavior(collection_behavior(held));

    if (a.pointer_events)
        window.set_ignores_mouse_events(*a.pointer_events == kiv_core::desktop::window::WindowPointerEvents::None);
    if (a.shadow) window.set_has_shadow(*a.shadow);

    if (a.transparent || a.backdrop) {
        const Backdrop backdrop = a.backdrop ? *a.backdrop : held.backdrop;
        // Kept apart from the backdrop's need, so that taking the backdrop away makes the window opaque
        // again unless transparency itself was asked for.
        if (a.transparent) held.transparent_asked = *a.transparent;
        held.transparent = held.transparent_asked || backdrop != Backdrop::None;
        held.backdrop = backdrop;
        window.set_opaque(!held.transparent);
        if (held.transparent)
            window.set_background_rgba(0);
        else if (context.background)
            window.set_background_rgba(*context.background);
    }

    if (a.progress) dock::tile().set(context.surface, context.id, *a.progress);
}

}  // namespace kiv_platform_macos::window
