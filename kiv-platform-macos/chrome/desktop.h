#pragma once
// The desktop commands that reach the shell: windows (the main window's and the others'), quit and
// restart, the menu bar, popup menus and the tray item.

#include "kiv-platform-macos/chrome/menus.h"
#include "kiv-platform-macos/tray/tray.h"
#include "kiv-platform-macos/window/windows.h"

#include <memory>
#include <variant>

namespace kiv_platform_macos::chrome {

namespace desktop {
struct OpenWindow {
    uint32_t id = 0;
    std::shared_ptr<kiv_host::layer::Layer> root;
    window::OpenWindow window;
};
struct SetAttributes {
    uint32_t id = window::MAIN;
    kiv_core::desktop::window::WindowAttributes attributes;
};
struct Request {
    uint32_t id = window::MAIN;
    window::Request request;
};
struct Quit {};
struct Restart {};
struct SetMenu {
    std::vector<MenuItem> items;
};
struct SetMenuBar {};
struct PopupMenu {
    std::vector<MenuItem> items;
    std::optional<PopupPoint> at;
};
struct SetTray {
    std::optional<tray::Tray> tray;
};
}  // namespace desktop

using DesktopCommand = std::variant<desktop::OpenWindow, desktop::SetAttributes, desktop::Request, desktop::Quit,
                                    desktop::Restart, desktop::SetMenu, desktop::SetMenuBar, desktop::PopupMenu,
                                    desktop::SetTray>;

void command(app::Shell& shell, const DesktopCommand& command);

}  // namespace kiv_platform_macos::chrome
