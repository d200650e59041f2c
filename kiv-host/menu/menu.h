#pragma once
// Menus as plain records, for the menu bar, popup menus and the tray item's menu.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_host::menu {

// The standard actions a menu item can send to whatever has the focus, instead of a tag.
enum class StandardAction : uint8_t {
    None,
    About,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Minimize,
    Zoom,
    ToggleFullScreen,
    Close
};

// macOS modifier bits of a key equivalent, as the key tables use them. Command is the desktop's
// primary modifier (Ctrl on the Linux desktops), Control the other one beside it (Super there).
inline constexpr uint32_t MOD_SHIFT = 0x20000;
inline constexpr uint32_t MOD_CONTROL = 0x40000;
inline constexpr uint32_t MOD_OPTION = 0x80000;
inline constexpr uint32_t MOD_COMMAND = 0x100000;

// An icon as premultiplied ARGB32 pixels, row by row.
struct Icon {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
    // Drawn in the desktop's text colour, using only the alpha.
    bool template_image = false;
    bool operator==(const Icon&) const = default;
};

struct MenuEntry {
    enum class Kind : uint8_t { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    std::string title;
    // Reported when the item is chosen; 0 for none.
    uint32_t tag = 0;
    StandardAction action = StandardAction::None;
    bool enabled = true;
    // Shows a check mark.
    bool checked = false;
    // One character (UTF-8) or a function-key character of the key tables; empty for none.
    std::string key_equivalent;
    uint32_t modifiers = 0;
    // Submenu entries.
    std::vector<MenuEntry> items;
    std::optional<Icon> icon;
    bool operator==(const MenuEntry&) const = default;

    static MenuEntry separator() { return MenuEntry{.kind = Kind::Separator}; }
    static MenuEntry item(std::string title, uint32_t tag) {
        return MenuEntry{.title = std::move(title), .tag = tag};
    }
    static MenuEntry submenu(std::string title, std::vector<MenuEntry> items) {
        return MenuEntry{.kind = Kind::Submenu, .title = std::move(title), .items = std::move(items)};
    }
};

using Menu = std::vector<MenuEntry>;

}  // namespace kiv_host::menu
