#pragma once
// Secondary desktop windows as elements. A `Window` describes one window; turned into an element it
// is a conditional region whose branch is a modal host node carrying the window's options, listening
// to the window's events and holding its content. While shown, the window's live state sits in
// signals reachable through its `WindowRef`, which is listed among the live windows. A window the
// user closed stays closed until `open` turns false and true again.
//
// Windows opened through the desktop window interface are `Opened` records in the runtime-wide
// `OpenedWindows` list, which `OpenedWindowsHost` (mounted beside the application's root) renders.

#include "kiv-core/desktop/window.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/desktop/live_windows.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/reactive/memo.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_core::element::desktop {

using builder::AnyElement;
using builder::ElNode;
using kiv_core::desktop::window::WindowAttributes;
using kiv_core::desktop::window::WindowOptions;

using AttributesModifier = std::shared_ptr<const std::function<void(WindowAttributes&)>>;
using ChildrenFn = std::shared_ptr<const std::function<std::vector<AnyElement>()>>;

struct Window {
    WindowOptions options;
    // Whether the window should be open; absent means always.
    std::optional<reactive::Reactive<bool>> open;
    // Applied in order to the options' attributes.
    std::vector<AttributesModifier> modifiers;
    // Merged in order over the result of the modifiers.
    std::vector<reactive::Reactive<WindowAttributes>> attributes;
    // The handle whose signals the window uses; absent means fresh signals for each showing.
    std::optional<WindowRef> window_ref;
    // Called with the close cause after the window has closed.
    std::shared_ptr<const std::function<void(WindowCloseCause)>> on_close;
    // Called when the platform asks to close the window.
    std::shared_ptr<const std::function<void(CloseReason)>> on_close_request;
    ChildrenFn children;

    ElNode into_element() const;
};

// A fresh handle's signals, made under the current owner: no state, zero insets, no close request
// (counter 0, "closeButton") and no run-time attributes. Its element reference and close handler
// are left for the window element to fill.
WindowRef fresh_window_ref();

// One window opened through the desktop window interface.
struct Opened {
    SharedString id;
    // Empty: nothing to show.
    std::shared_ptr<std::optional<Window>> window;
    // Lives as long as the record is shown.
    reactive::Owner owner;
    bool operator==(const Opened& o) const {
        return id.view() == o.id.view() && window == o.window && owner == o.owner;
    }
};

struct OpenedWindows {
    std::vector<Opened> list;
};

// Renders one window per record of the runtime's `OpenedWindows`.
struct OpenedWindowsHost {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_core::element::desktop::OpenedWindowsHost";
    static ElNode view(Props& props, uint32_t node);
};

// Registers a listener for the application's quit; dropping the subscription removes it.
quit::QuitSubscription add_quit_listener(quit::Listener listener);

}  // namespace kiv_core::element::desktop
