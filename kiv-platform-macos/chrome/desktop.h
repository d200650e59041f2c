#pragma once
// The desktop commands that reach the shell: windows (the main window's and the others'), quit and
// restart, the menu bar, popup menus and the tray item.

#include "kiv-core/desktop/command.h"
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

// A desktop command from the engine addressed to node `id` (the root node 1 stands for the main
// window), whose view draws into `root`. Window commands go to that window; options for the main
// window, which is open already, set its attributes, content size and mode. Global shortcuts are
// the surface's to register and are not handled here.
void command(app::Shell& shell, uint32_t id, std::shared_ptr<kiv_host::layer::Layer> root,
             const kiv_core::desktop::DesktopCommand& command);
// The shell's tray for the engine's: the title colours packed, the menu copied, the icon's source
// kept for the tray to fetch.
tray::Tray tray_of(const kiv_core::desktop::Tray& tray);

}  // namespace kiv_platform_macos::chrome
