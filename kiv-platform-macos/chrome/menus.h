#pragma once
// The engine's menus as host menus: the menu bar, popup menus and the tray's menu, with separators
// tidied, roles turned into the standard actions, keyboard shortcuts and check marks. A chosen item
// goes back as an "onMenu" event on node 1 with the item's id.

#include "kiv-core/desktop/menu.h"
#include "kiv-host/menu/menu_host.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_platform_macos::app {
class Shell;
}

namespace kiv_platform_macos::chrome {

using kiv_core::desktop::Key;
using kiv_core::desktop::MenuAction;
using kiv_core::desktop::MenuItem;
using kiv_core::desktop::MenuRole;
using kiv_core::desktop::Separator;
using kiv_core::desktop::Shortcut;
using kiv_core::desktop::Submenu;

// The character a key stands for in a key equivalent, as UTF-8.
std::string key_equivalent(const Key& key);
uint32_t modifier_mask(const Shortcut& shortcut);
kiv_host::menu::StandardAction standard_action(MenuRole role);
// The item's label, else its role's title ("{}" is the application's name), else empty.
std::string title(const MenuAction& action, const std::string& app_name);

// One menu level: leading and repeated separators dropped, a trailing one kept.
kiv_host::menu::Menu build_menu(const std::vector<MenuItem>& items, const std::string& app_name);
// The menu bar: each submenu a title of the bar, each action a title with a menu of that one action.
kiv_host::menu::Menu build_menu_bar(const std::vector<MenuItem>& items, const std::string& app_name);
// The application's own menu bar at start-up.
kiv_host::menu::Menu main_menu(const std::string& app_name);

// Installs the engine's menu bar; an empty list puts back the start-up menu.
void set_menu(app::Shell& shell, const std::vector<MenuItem>& items);
// Menu item icons, in points.
constexpr float MENU_ICON_POINTS = 16;
// Fetches the icons the items name that are neither shown yet nor on their way, on the main thread;
// menus built afterwards show them. `arrived` runs after each arrival while the shell lives.
void fetch_icons(app::Shell& shell, const std::vector<MenuItem>& items, std::function<void(app::Shell&)> arrived);
// Forgets every icon and cancels the fetches (tests).
void drop_icons();

// A choice from the menu bar or a popup: ids go to the engine, standard actions to their handler:
// Copy and Select All to the selected text of the surface, About to the application's panel, Hide
// to the application, the window actions to the key window. Editing a text input is the host's
// (its focused editor takes those items first).
void chosen(app::Shell& shell, const kiv_host::menu::MenuChoice& choice);
// Whether a standard action has something to act on now, outside a focused text input.
bool can_act(app::Shell& shell, kiv_host::menu::StandardAction action);
// The application's about panel: its name on a sheet of the main window.
void show_about(app::Shell& shell);
// Shows a popup after the current work (never inside a mount batch) at a point of the main window's
// content, or at its top-left corner; reports the choice, then {"id": 0, "closed": true}.
struct PopupPoint {
    float x = 0, y = 0;
};
void popup(app::Shell& shell, std::vector<MenuItem> items, std::optional<PopupPoint> at);

}  // namespace kiv_platform_macos::chrome
