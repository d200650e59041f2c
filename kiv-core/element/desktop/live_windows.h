#pragma once
// The windows a runtime shows: every secondary window element registers a handle while it is shown
// and removes exactly that handle when its showing ends. Two windows may share an identifier (one
// closing and one opening, or a caller reusing options), so an entry is found by its identity, never
// by its identifier.

#include "kiv-core/desktop/window.h"
#include "kiv-core/desktop/window_state.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_core::element::desktop {

// Why the platform asks to close a window ("closeButton", "shortcut", "menu", "taskbar", "system").
enum class CloseReason : uint8_t { CloseButton, Shortcut, Menu, Taskbar, System };
// Why a window closed ("closePress", "escape", "blur", "parentClose", "close").
enum class WindowCloseCause : uint8_t { ClosePress, Escape, Blur, ParentClose, Close };

// A handle of one live window.
struct WindowRef {
    SharedString id;
    element_ref::ElementRef element;
    reactive::Signal<std::optional<kiv_core::desktop::window_state::WindowState>> state;
    reactive::Signal<geometry::Edges<geometry::Points>> insets;
    // A counter and the reason of the latest close request.
    reactive::Signal<std::pair<uint64_t, CloseReason>> close_request;
    // Attribute changes made at run time; merged last.
    reactive::Signal<kiv_core::desktop::window::WindowAttributes> attributes;
    // Closes the window with a cause: marks it closed and tells its owner.
    std::shared_ptr<const std::function<void(WindowCloseCause)>> close;

    // The identity of one entry in the live list, given when the handle is listed; copies of the
    // listed handle share it, and no two listings have the same one.
    std::shared_ptr<const void> registration;

    // Whether both handles are copies of one listed handle.
    bool same_window(const WindowRef& o) const { return registration && registration == o.registration; }
};

// The handles of every window element now shown, replaced as a whole on each change.
struct LiveWindows {
    std::shared_ptr<std::vector<WindowRef>> list;
};

// The current list (empty without windows).
std::vector<WindowRef> live_windows();
// Appends the handle under a registration of its own and gives the handle as listed: removing
// takes that one out.
WindowRef add_live_window(WindowRef window);
// Removes exactly this handle; other entries with the same identifier stay.
void remove_live_window(const WindowRef& window);
// Appends the handle and removes it again when the current owner is cleaned up; gives the handle
// as listed.
WindowRef register_live_window(WindowRef window);

}  // namespace kiv_core::element::desktop
