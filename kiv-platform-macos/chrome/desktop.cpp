#include "kiv-platform-macos/chrome/desktop.h"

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

}  // namespace kiv_platform_macos::chrome
