#pragma once
// The desktop commands an application sends to the desktop shell through the root node or a window
// node: opening a window, changing its attributes and asking things of it (these three addressed to
// a window), quitting and restarting, the menu bar, popup menus, the tray item and global shortcuts.

#include "kiv-core/desktop/menu.h"
#include "kiv-core/desktop/window.h"
#include "kiv-core/geometry/shapes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kiv_core::desktop {

namespace command {
struct OpenWindow {
    window::OpenWindow window;
    bool operator==(const OpenWindow&) const = default;
};
struct SetAttributes {
    window::WindowAttributes attributes;
    bool operator==(const SetAttributes&) const = default;
};
struct Request {
    window::WindowRequest request;
    bool operator==(const Request&) const = default;
};
struct Quit {
    bool operator==(const Quit&) const = default;
};
struct Restart {
    bool operator==(const Restart&) const = default;
};
struct SetMenu {
    std::vector<MenuItem> items;
    bool operator==(const SetMenu&) const = default;
};
struct SetMenuBar {
    bool operator==(const SetMenuBar&) const = default;
};
struct PopupMenu {
    std::shared_ptr<const std::vector<MenuItem>> items;
    // A point of the main window's content; none: its top-left corner.
    std::optional<geometry::Point<geometry::Points>> at;
    bool operator==(const PopupMenu& o) const {
        return at == o.at && (items == o.items || (items && o.items && *items == *o.items));
    }
};
struct SetTray {
    std::optional<Tray> tray;
    bool operator==(const SetTray&) const = default;
};
struct RegisterGlobalShortcut {
    uint32_t id = 0;
    Shortcut shortcut;
    bool operator==(const RegisterGlobalShortcut&) const = default;
};
struct UnregisterGlobalShortcut {
    uint32_t id = 0;
    bool operator==(const UnregisterGlobalShortcut&) const = default;
};
}  // namespace command

class DesktopCommand {
public:
    std::variant<command::OpenWindow, command::SetAttributes, command::Request, command::Quit, command::Restart,
                 command::SetMenu, command::SetMenuBar, command::PopupMenu, command::SetTray,
                 command::RegisterGlobalShortcut, command::UnregisterGlobalShortcut>
        value;
    bool operator==(const DesktopCommand&) const = default;
};

}  // namespace kiv_core::desktop
