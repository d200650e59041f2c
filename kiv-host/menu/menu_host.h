#pragma once
// The application's menu bar and popup menus.

#include "kiv-host/menu/menu.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kiv_host::menu {

// What the user picked: the item's tag, or the standard action it sends.
struct MenuChoice {
    uint32_t tag = 0;
    StandardAction action = StandardAction::None;
    bool operator==(const MenuChoice&) const = default;
};

// A point in a window's content, in points from its top-left corner; window is the host window's id.
struct MenuAnchor {
    uint64_t window = 0;
    double x = 0;
    double y = 0;
    bool operator==(const MenuAnchor&) const = default;
};

class MenuHost {
public:
    virtual ~MenuHost();
    // Installs the menu bar; an empty menu puts back the one the application started with.
    virtual void set_menu_bar(Menu menu) = 0;
    // Called on the main thread when an item of the menu bar is chosen.
    virtual void set_choice_listener(std::function<void(MenuChoice)> listener) = 0;
    // Asked before a menu of the bar opens, for each item with a standard action: whether something
    // can act on it now (an item that cannot shows disabled). Hosts without such a moment ignore it.
    virtual void set_validator(std::function<bool(StandardAction)> /*validator*/) {}
    // Shows a popup menu at the anchor and blocks, running the main loop nested, until it closes;
    // returns the choice, or none when it closed without one.
    virtual std::optional<MenuChoice> popup(const Menu& menu, MenuAnchor at) = 0;
};

}  // namespace kiv_host::menu
