#include "kiv-platform-macos/chrome/desktop.h"

#include "kiv-core/style/color.h"
#include "kiv-platform-macos/app/shell.h"

namespace kiv_platform_macos::chrome {

void command(app::Shell& shell, const DesktopCommand& command) {
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, desktop::OpenWindow>) {
                shell.windows().open_window(c.id, c.root, c.window);
            } else if constexpr (std::is_same_v<C, desktop::SetAttributes>) {
                shell.windows().set_attributes(c.id, c.attributes);
            } else if constexpr (std::is_same_v<C, desktop::Request>) {
                shell.windows().request(c.id, c.request);
            } else if constexpr (std::is_same_v<C, desktop::Quit>) {
                // Never inside the engine's mount batch.
                shell.later([](app::Shell& s) {
                    if (s.hooks.quit) s.hooks.quit();
                });
            } else if constexpr (std::is_same_v<C, desktop::Restart>) {
                shell.later([](app::Shell& s) {
                    if (s.hooks.restart) s.hooks.restart();
                });
            } else if constexpr (std::is_same_v<C, desktop::SetMenu>) {
                set_menu(shell, c.items);
            } else if constexpr (std::is_same_v<C, desktop::SetMenuBar>) {
            } else if constexpr (std::is_same_v<C, desktop::PopupMenu>) {
                popup(shell, c.items, c.at);
            } else if constexpr (std::is_same_v<C, desktop::SetTray>) {
                tray::set(shell, c.tray);
            }
        },
        command);
}

tray::Tray tray_of(const kiv_core::desktop::Tray& from) {
    tray::Tray out;
    out.tooltip = from.tooltip;
    out.icon_source = from.icon;
    for (const auto& run : from.title) {
        tray::TitleRun to{run.text, std::nullopt};
        if (run.color) to.rgba = kiv_core::style::Color::from(*run.color).value;
        out.title.push_back(std::move(to));
    }
    out.placement = from.placement == kiv_core::desktop::TitlePlacement::Left ? tray::TitlePlacement::Left
                                                                               : tray::TitlePlacement::Right;
    if (from.menu) out.menu = *from.menu;
    out.click = from.click;
    return out;
}

void command(app::Shell& shell, uint32_t id, std::shared_ptr<kiv_host::layer::Layer> root,
             const kiv_core::desktop::DesktopCommand& command) {
    namespace cmd = kiv_core::desktop::command;
    namespace req = kiv_core::desktop::window::request;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cmd::OpenWindow>) {
                if (id != window::MAIN) {
                    chrome::command(shell, desktop::OpenWindow{id, std::move(root), c.window});
                    return;
                }
                const auto& options = c.window.options;
                shell.windows().set_attributes(window::MAIN, options.attributes);
                // A main window restored to its kept placement opened there; its defaults are for
                // a first start.
                if (c.window.placement) return;
                if (options.default_size)
                    shell.windows().request(window::MAIN, req::SetContentSize{options.default_size->width.value,
                                                                              options.default_size->height.value});
                if (options.default_mode && *options.default_mode != kiv_core::desktop::window::WindowMode::Normal)
                    shell.windows().request(window::MAIN, req::SetMode{*options.default_mode});
            } else if constexpr (std::is_same_v<C, cmd::SetAttributes>) {
                chrome::command(shell, desktop::SetAttributes{id, c.attributes});
            } else if constexpr (std::is_same_v<C, cmd::Request>) {
                chrome::command(shell, desktop::Request{id, c.request});
            } else if constexpr (std::is_same_v<C, cmd::Quit>) {
                chrome::command(shell, desktop::Quit{});
            } else if constexpr (std::is_same_v<C, cmd::Restart>) {
                chrome::command(shell, desktop::Restart{});
            } else if constexpr (std::is_same_v<C, cmd::SetMenu>) {
                chrome::command(shell, desktop::SetMenu{c.items});
            } else if constexpr (std::is_same_v<C, cmd::SetMenuBar>) {
                chrome::command(shell, desktop::SetMenuBar{});
            } else if constexpr (std::is_same_v<C, cmd::PopupMenu>) {
                desktop::PopupMenu popup;
                if (c.items) popup.items = *c.items;
                if (c.at) popup.at = PopupPoint{c.at->x.value, c.at->y.value};
                chrome::command(shell, std::move(popup));
            } else if constexpr (std::is_same_v<C, cmd::SetTray>) {
                chrome::command(shell, desktop::SetTray{c.tray ? std::optional(tray_of(*c.tray)) : std::nullopt});
            }
        },
        command.value);
}

}  // namespace kiv_platform_macos::chrome
