#pragma once
// Menus, the tray item and keyboard shortcuts as the application describes them: the menu bar and
// popup menus are lists of items (separators, actions and submenus), a shortcut names a key with its
// modifiers, and the tray item carries an icon, a styled title, a tooltip, a menu and a click
// handler. The desktop shell turns them into the desktop's own menus, tray and hot keys.

#include "kiv-core/color/color.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/ops/image_source.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_core::desktop {

// The keys a shortcut can name.
struct Key {
    enum class Kind : uint8_t {
        Char, Enter, Escape, Tab, Backspace, Delete, Insert, Space,
        Up, Down, Left, Right, Home, End, PageUp, PageDown, F
    };
    Kind kind = Kind::Char;
    char32_t character = 0;  // for Char
    uint8_t number = 0;      // for F: 1 and up
    bool operator==(const Key&) const = default;
};

// Why a shortcut text is none; shown as its message unchanged.
class ShortcutError {
public:
    explicit ShortcutError(std::string message) : m_message(std::move(message)) {}
    const std::string& message() const { return m_message; }
    bool operator==(const ShortcutError&) const = default;

private:
    std::string m_message;
};

struct Shortcut {
    Key key;
    // `meta` is the platform key: Command on Apple systems, Windows or Super elsewhere.
    bool ctrl = false, alt = false, shift = false, meta = false;
    bool operator==(const Shortcut&) const = default;

    // Reads a menu accelerator or global shortcut with the one keystroke grammar (`apple` decides
    // what "mod" means); the messages are the keystroke's.
    static tl::expected<Shortcut, ShortcutError> parse(std::string_view text, bool apple);
};

// The flag of `shortcut` a modifier name sets, for the caller to test and set; or why the name is
// none.
tl::expected<bool*, std::string> modifier(std::string_view name, Shortcut& shortcut, bool apple);

enum class MenuRole : uint8_t {
    About, Hide, HideOthers, ShowAll, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll,
    Minimize, Zoom, ToggleFullScreen, Close
};

struct MenuItem;
struct MenuAction {
    uint32_t id = 0;  // 0: none
    std::string label;
    std::optional<Shortcut> shortcut;
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<MenuRole> role;
    keymap::When when = keymap::When::Auto;
    std::optional<ops::ImageSource> icon;
    bool operator==(const MenuAction&) const = default;
};
struct Submenu {
    std::string label;
    bool enabled = true;
    std::vector<MenuItem> items;
    std::optional<ops::ImageSource> icon;
    bool operator==(const Submenu&) const;
};
struct Separator {
    bool operator==(const Separator&) const = default;
};
struct MenuItem : std::variant<Separator, MenuAction, Submenu> {
    using variant::variant;
};

enum class TitlePlacement : uint8_t { Right, Left };

struct TrayTitleRun {
    std::string text;
    std::optional<color::Hsla> color;  // none: the desktop's text colour
    bool operator==(const TrayTitleRun&) const = default;
};

struct Tray {
    std::optional<ops::ImageSource> icon;
    std::string tooltip;
    std::vector<TrayTitleRun> title;
    TitlePlacement placement = TitlePlacement::Right;
    std::shared_ptr<const std::vector<MenuItem>> menu;
    uint32_t click = 0;  // 0: clicks open the menu
    bool operator==(const Tray&) const;
};

}  // namespace kiv_core::desktop
