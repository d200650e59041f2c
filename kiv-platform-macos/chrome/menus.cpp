#include "kiv-platform-macos/chrome/menus.h"

#include "kiv-core/log/log.h"
#include "kiv-platform-macos/app/shell.h"

#include <fmt/core.h>

namespace kiv_platform_macos::chrome {

using kiv_host::menu::Menu;
using kiv_host::menu::MenuEntry;
using kiv_host::menu::StandardAction;
namespace hmenu = kiv_host::menu;

namespace {

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
    return out;
}

const char* role_title(MenuRole role) {
    switch (role) {
        case MenuRole::About: return "About {}";
        case MenuRole::Hide: return "Hide {}";
        case MenuRole::HideOthers: return "Hide Others";
        case MenuRole::ShowAll: return "Show All";
        case MenuRole::Quit: return "Quit {}";
        case MenuRole::Undo: return "Undo";
        case MenuRole::Redo: return "Redo";
        case MenuRole::Cut: return "Cut";
        case MenuRole::Copy: return "Copy";
        case MenuRole::Paste: return "Paste";
        case MenuRole::SelectAll: return "Select All";
        case MenuRole::Minimize: return "Minimize";
        case MenuRole::Zoom: return "Zoom";
        case MenuRole::ToggleFullScreen: return "Enter Full Screen";
        case MenuRole::Close: return "Close";
    }
    return "";
}

MenuEntry action_entry(const MenuAction& a, const std::string& app_name) {
    MenuEntry e = MenuEntry::item(title(a, app_name), a.id);
    if (a.shortcut) {
        e.key_equivalent = key_equivalent(a.shortcut->key);
        e.modifiers = modifier_mask(*a.shortcut);
    }
    // A disabled item keeps its title and shortcut but cannot be chosen.
    e.enabled = a.enabled;
    if (a.role) e.action = standard_action(*a.role);
    if (a.checked) e.checked = *a.checked;
    return e;
}

MenuEntry holder(const std::string& title, bool enabled, const std::vector<MenuItem>& items, const std::string& app_name) {
    MenuEntry e = MenuEntry::submenu(title, build_menu(items, app_name));
    e.enabled = enabled;
    return e;
}

MenuEntry command_item(std::string title, StandardAction action, std::string key, uint32_t extra = 0) {
    MenuEntry e = MenuEntry::item(std::move(title), 0);
    e.action = action;
    e.key_equivalent = std::move(key);
    if (!e.key_equivalent.empty()) e.modifiers = hmenu::MOD_COMMAND | extra;
    return e;
}

void send_menu_event(app::Shell& shell, kiv_core::ops::PayloadFields fields) {
    shell.link().event(1, kiv_core::ops::EventKind::Menu, kiv_core::ops::EventPayload::fields(std::move(fields)));
}

}  // namespace

std::string key_equivalent(const Key& key) {
    using K = Key::Kind;
    switch (key.kind) {
        case K::Char: return utf8(key.character);
        case K::Enter: return utf8(0x0d);
        case K::Escape: return utf8(0x1b);
        case K::Tab: return utf8(0x09);
        case K::Backspace: return utf8(0x08);
        case K::Delete: return utf8(0xf728);
        case K::Insert: return utf8(0xf727);
        case K::Space: return utf8(0x20);
        case K::Up: return utf8(0xf700);
        case K::Down: return utf8(0xf701);
        case K::Left: return utf8(0xf702);
        case K::Right: return utf8(0xf703);
        case K::Home: return utf8(0xf729);
        case K::End: return utf8(0xf72b);
        case K::PageUp: return utf8(0xf72c);
        case K::PageDown: return utf8(0xf72d);
        case K::F: return key.number >= 1 ? utf8(0xf704 + key.number - 1) : std::string();
    }
    return {};
}

uint32_t modifier_mask(const Shortcut& s) {
    return (s.shift ? hmenu::MOD_SHIFT : 0) | (s.ctrl ? hmenu::MOD_CONTROL : 0) | (s.alt ? hmenu::MOD_OPTION : 0) |
           (s.meta ? hmenu::MOD_COMMAND : 0);
}

StandardAction standard_action(MenuRole role) { return StandardAction(uint8_t(role) + 1); }

std::string title(const MenuAction& action, const std::string& app_name) {
    if (!action.label.empty()) return action.label;
    if (!action.role) return {};
    return fmt::format(fmt::runtime(role_title(*action.role)), app_name);
}

Menu build_menu(const std::vector<MenuItem>& items, const std::string& app_name) {
    Menu menu;
    for (const auto& item : items) {
        if (std::holds_alternative<Separator>(item)) {
            if (!menu.empty() && menu.back().kind != MenuEntry::Kind::Separator) menu.push_back(MenuEntry::separator());
        } else if (auto* sub = std::get_if<Submenu>(&item)) {
            menu.push_back(holder(sub->label, sub->enabled, sub->items, app_name));
        } else {
            menu.push_back(action_entry(std::get<MenuAction>(item), app_name));
        }
    }
    return menu;
}

Menu build_menu_bar(const std::vector<MenuItem>& items, const std::string& app_name) {
    Menu bar;
    for (const auto& item : items) {
        if (auto* sub = std::get_if<Submenu>(&item)) {
            bar.push_back(holder(sub->label, sub->enabled, sub->items, app_name));
        } else if (auto* action = std::get_if<MenuAction>(&item)) {
            bar.push_back(holder(title(*action, app_name), true, {*action}, app_name));
        }
    }
    return bar;
}

Menu main_menu(const std::string& app_name) {
    using A = StandardAction;
    Menu app = {command_item("About " + app_name, A::About, ""),
                MenuEntry::separator(),
                command_item("Hide " + app_name, A::Hide, "h"),
                command_item("Hide Others", A::HideOthers, "h", hmenu::MOD_OPTION),
                MenuEntry::separator(),
                command_item("Quit " + app_name, A::Quit, "q")};
    Menu edit = {command_item("Undo", A::Undo, "z"), command_item("Redo", A::Redo, "Z"), MenuEntry::separator(),
                 command_item("Cut", A::Cut, "x"),   command_item("Copy", A::Copy, "c"), command_item("Paste", A::Paste, "v"),
                 command_item("Select All", A::SelectAll, "a")};
    Menu window = {command_item("Minimize", A::Minimize, "m"), command_item("Zoom", A::Zoom, ""),
                   command_item("Enter Full Screen", A::ToggleFullScreen, "f", hmenu::MOD_CONTROL), MenuEntry::separator(),
                   command_item("Close", A::Close, "w")};
    return {MenuEntry::submenu(app_name, app), MenuEntry::submenu("Edit", edit), MenuEntry::submenu("Window", window)};
}

void set_menu(app::Shell& shell, const std::vector<MenuItem>& items) {
    auto& menus = shell.services().menus;
    if (items.empty()) {
        // The host puts back the menu the application started with.
        shell.menu_installed = false;
        menus.set_menu_bar({});
        return;
    }
    menus.set_menu_bar(build_menu_bar(items, shell.app_name));
    shell.menu_installed = true;
}

void chosen(app::Shell& shell, const kiv_host::menu::MenuChoice& choice) {
    if (choice.tag > 0) {
        send_menu_event(shell, {{kiv_core::element::SharedString::from_static("id"), kiv_core::ops::PayloadValue::number(choice.tag)}});
        return;
    }
    auto& windows = shell.windows();
    const uint32_t key = windows.key_root();
    auto* window = windows.window_of(key);
    switch (choice.action) {
        case StandardAction::Quit:
            if (shell.hooks.quit) shell.hooks.quit();
            break;
        case StandardAction::Close:
            windows.close_press(key, kiv_platform_macos::window::CloseReason::Menu);
            break;
        case StandardAction::Minimize:
            if (window) window->miniaturize();
            break;
        case StandardAction::Zoom:
            if (window) {
                if (key == kiv_platform_macos::window::MAIN)
                    kiv_platform_macos::window_state::zoom_starting(windows.main_watch(), *window);
                window->zoom();
            }
            break;
        case StandardAction::ToggleFullScreen:
            if (window) window->toggle_full_screen();
            break;
        default:
            // Editing and the application's standard panels belong to the focused view.
            kiv_core::log::write(kiv_core::log::Level::Debug, "kiv_platform_macos::chrome",
                                 fmt::format("menu: standard action {} goes to the focused view", int(choice.action)));
            break;
    }
}

void popup(app::Shell& shell, std::vector<MenuItem> items, std::optional<PopupPoint> at) {
    shell.later([items = std::move(items), at](app::Shell& shell) {
        auto* window = shell.windows().main();
        // Without a window there is nothing to hang the menu on, and nothing is reported.
        if (!window) return;
        hmenu::MenuAnchor anchor{window->id(), at ? at->x : 0.0, at ? at->y : 0.0};
        auto choice = shell.services().menus.popup(build_menu(items, shell.app_name), anchor);
        if (choice) chosen(shell, *choice);
        send_menu_event(shell, {{kiv_core::element::SharedString::from_static("id"), kiv_core::ops::PayloadValue::number(0)},
                                {kiv_core::element::SharedString::from_static("closed"), kiv_core::ops::PayloadValue::boolean(true)}});
    });
}

}  // namespace kiv_platform_macos::chrome
