#pragma once
// Menus for the widget stage, described as a small tree: a menu (or a context menu) under a trigger
// "trigger", with items, separators and submenus whose rows carry test ids, and a focusable box
// "outside" beside it. Every event lands in the stage's notes as one line: the menu's by name
// ("openChange true triggerPress", "open", "cancel", ...), an item's as "select <id>", a submenu's
// as "<id> openChange <open> <reason>".

#include "kiv-base/menu/item.h"
#include "kiv-base/menu/menu.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/signal.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::testing {

struct MenuNode {
    enum class Kind : uint8_t { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    std::string id;
    std::string label;
    bool disabled = false;
    std::optional<bool> checked;
    std::optional<kiv_core::ops::AccessibilityRole> role;
    bool close_on_select = true;
    // A submenu's items, and its back row's id in a sheet.
    std::vector<MenuNode> children;
    std::string back;
};

MenuNode item(std::string id, std::string label = {});
MenuNode disabled_item(std::string id, std::string label = {});
MenuNode separator();
MenuNode submenu(std::string id, std::vector<MenuNode> children, std::string label = {});

struct MenuTree {
    std::vector<MenuNode> items;
    bool context = false;
    // The context menu's "disabled".
    bool disabled = false;
    // Who holds the menu's open flag: left to the menu, or an owner that accepts or ignores.
    enum class Owner : uint8_t { None, Accepts, Ignores } owner = Owner::None;
    const char* panel_class = "p-1 bg-[#f8fafc] border border-[#cbd5e1] rounded-md";
    const char* row_class = "w-32 h-6 px-2 justify-center focus:bg-[#bfdbfe]";
    const char* trigger_class = "w-16 h-8 bg-[#334155] rounded-md focus:bg-[#f59e0b]";
    // The owner's open flag, when it holds one.
    std::shared_ptr<std::optional<kiv_core::element::reactive::Signal<std::optional<bool>>>> open =
        std::make_shared<std::optional<kiv_core::element::reactive::Signal<std::optional<bool>>>>();

    // The menu alone, its events noted.
    kiv_core::element::builder::ElNode menu(const Notes& notes, const char* trigger_id = "trigger") const;
    // The menu with the box "outside" beside it.
    kiv_core::element::builder::ElNode build(const Notes& notes) const;
    kiv_core::element::builder::ElNode node(const MenuNode& n, const Notes& notes) const;
};

// Whether a view with the test id shows: mounted, not hidden, and laid out at a size.
bool appears(const UserStage& stage, std::string_view id);
// The test id of the focused view, or of the first view with one inside it (a menu item's row holds
// the view with the test id); "" when nothing is focused.
std::string focus_at(const UserStage& stage);

}  // namespace kiv_base::testing
