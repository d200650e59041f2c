#include "kiv-platform-macos/chrome/menus.h"

#include "kiv-core/log/log.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/app/shell.h"
#include "kiv-platform-macos/image/icon.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/text_input/text_input.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <fmt/core.h>

#include <map>
#include <memory>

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

constexpr const char* CHROME = "kiv_platform_macos::chrome";

// Menu icons of this thread: those that arrived, by source, and the fetches still running.
struct IconTable {
    std::map<std::string, hmenu::Icon> icons;
    std::map<std::string, image::Load> loads;
};

IconTable& icon_table() {
    thread_local IconTable table;
    return table;
}

// The menu bars the shells installed, by shell, so that arriving icons show in the one that stands.
std::map<uint64_t, std::vector<MenuItem>>& bars() {
    thread_local std::map<uint64_t, std::vector<MenuItem>> installed;
    return installed;
}

std::optional<hmenu::Icon> shown_icon(const std::optional<kiv_core::ops::ImageSource>& source) {
    if (!source) return std::nullopt;
    auto& icons = icon_table().icons;
    auto it = icons.find(std::string(source->uri.view()));
    if (it == icons.end()) return std::nullopt;
    return it->second;
}

void icon_sources(const std::vector<MenuItem>& items, std::vector<kiv_core::ops::ImageSource>& out) {
    for (const auto& item : items) {
        if (const auto* a = std::get_if<MenuAction>(&item)) {
            if (a->icon) out.push_back(*a->icon);
        } else if (const auto* sub = std::get_if<Submenu>(&item)) {
            if (sub->icon) out.push_back(*sub->icon);
            icon_sources(sub->items, out);
        }
    }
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
    e.icon = shown_icon(a.icon);
    return e;
}

MenuEntry holder(const std::string& title, bool enabled, const std::vector<MenuItem>& items, const std::string& app_name,
                 const std::optional<kiv_core::ops::ImageSource>& icon = std::nullopt) {
    MenuEntry e = MenuEntry::submenu(title, build_menu(items, app_name));
    e.enabled = enabled;
    e.icon = shown_icon(icon);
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
    // The shortcut names the desktop's keys; a menu names the primary one Command. Where Ctrl is the
    // primary modifier, Ctrl is the menus' Command and Super their Control.
    constexpr bool ctrl_primary = kiv_host::window::modifier::PRIMARY == kiv_host::window::modifier::CONTROL;
    const uint32_t ctrl = ctrl_primary ? hmenu::MOD_COMMAND : hmenu::MOD_CONTROL;
    const uint32_t meta = ctrl_primary ? hmenu::MOD_CONTROL : hmenu::MOD_COMMAND;
    return (s.shift ? hmenu::MOD_SHIFT : 0) | (s.ctrl ? ctrl : 0) | (s.alt ? hmenu::MOD_OPTION : 0) | (s.meta ? meta : 0);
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
            menu.push_back(holder(sub->label, sub->enabled, sub->items, app_name, sub->icon));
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
            bar.push_back(holder(sub->label, sub->enabled, sub->items, app_name, sub->icon));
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
        bars().erase(shell.id());
        menus.set_menu_bar({});
        return;
    }
    menus.set_menu_bar(build_menu_bar(items, shell.app_name));
    shell.menu_installed = true;
    bars()[shell.id()] = items;
    fetch_icons(shell, items, [](app::Shell& s) {
        auto it = bars().find(s.id());
        if (it != bars().end() && s.menu_installed) s.services().menus.set_menu_bar(build_menu_bar(it->second, s.app_name));
    });
}

void fetch_icons(app::Shell& shell, const std::vector<MenuItem>& items, std::function<void(app::Shell&)> arrived) {
    std::vector<kiv_core::ops::ImageSource> sources;
    icon_sources(items, sources);
    if (sources.empty()) return;
    auto& table = icon_table();
    auto& host = shell.services().host;
    const float scale = image::menu_icon_scale(host.screens());
    auto* surface = dynamic_cast<view::SurfaceLink*>(&shell.link());
    auto shared_arrived = std::make_shared<std::function<void(app::Shell&)>>(std::move(arrived));
    for (const auto& source : sources) {
        const std::string key(source.uri.view());
        if (table.icons.count(key) || table.loads.count(key)) continue;
        const auto context = surface ? image::context(*surface, key) : kiv_core::image::loader::context();
        std::weak_ptr<app::Shell> weak = shell.weak_from_this();
        auto load = image::load_icon(context, &host.run_loop(), source, MENU_ICON_POINTS, scale,
                                     [key, weak, shared_arrived](image::IconResult result) {
                                         auto& t = icon_table();
                                         t.loads.erase(key);
                                         if (!result) {
                                             kiv_core::log::log(kiv_core::log::Level::Warn, CHROME, "menu icon {}: {}",
                                                                key, result.error());
                                             return;
                                         }
                                         t.icons[key] = std::move(*result);
                                         if (auto s = weak.lock()) (*shared_arrived)(*s);
                                     });
        if (load) table.loads.insert_or_assign(key, std::move(*load));
    }
}

void drop_icons() {
    icon_table() = IconTable{};
    bars().clear();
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
        case StandardAction::About:
            show_about(shell);
            break;
        case StandardAction::Hide:
            if (shell.hooks.hide_app) shell.hooks.hide_app();
            break;
        case StandardAction::Copy:
            if (auto* surface = dynamic_cast<view::SurfaceLink*>(&shell.link()))
                if (auto* input = surface->input_state()) input->copy(shell.services().clipboard);
            break;
        case StandardAction::SelectAll:
            // The text input being edited takes it first, as the first responder would; else the
            // pointer's text selection.
            if (auto* surface = dynamic_cast<view::SurfaceLink*>(&shell.link())) {
                if (kiv_platform_macos::text_input::select_all(*surface)) break;
                if (auto* input = surface->input_state()) input->select_all();
            }
            break;
        default:
            // Other applications are not this one's to hide or show; cutting, pasting and undoing
            // act only in a text input, whose editor took them already.
            kiv_core::log::write(kiv_core::log::Level::Debug, CHROME,
                                 fmt::format("menu: nothing takes standard action {} here", int(choice.action)));
            break;
    }
}

bool can_act(app::Shell& shell, StandardAction action) {
    auto* surface = dynamic_cast<view::SurfaceLink*>(&shell.link());
    auto* input = surface ? surface->input_state() : nullptr;
    switch (action) {
        case StandardAction::Copy: return input && input->can_copy();
        case StandardAction::SelectAll: return input != nullptr;
        case StandardAction::Cut:
        case StandardAction::Paste:
        case StandardAction::Undo:
        case StandardAction::Redo:
        case StandardAction::HideOthers:
        case StandardAction::ShowAll: return false;
        case StandardAction::Minimize:
        case StandardAction::Zoom:
        case StandardAction::ToggleFullScreen:
        case StandardAction::Close: return shell.windows().window_of(shell.windows().key_root()) != nullptr;
        default: return true;
    }
}

void show_about(app::Shell& shell) {
    auto* main = shell.windows().main();
    if (!main) return;
    kiv_host::system::Alert about{shell.app_name, "", {{"OK", "\r", false}}};
    shell.services().alerts.begin_sheet(main->id(), std::move(about), nullptr);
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
