#include "kiv-platform-macos/system/commands.h"

#include "kiv-core/log/log.h"
#include "kiv-platform-macos/access/access.h"
#include "kiv-platform-apple/notifications/notifications.h"
#include "kiv-platform-apple/audio/speaker.h"
#include "kiv-platform-apple/speech/speech.h"
#include "kiv-platform-macos/app/shell.h"
#include "kiv-platform-macos/file_requests/file_requests.h"
#include "kiv-platform-macos/picker/picker.h"
#include "kiv-platform-macos/screen_color/screen_color.h"
#include "kiv-platform-macos/system/clipboard.h"
#include "kiv-platform-macos/system/dialogs.h"

namespace kiv_platform_macos::system {

using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using kiv_core::ops::PayloadValue;
namespace cmd = kiv_core::ops::command;

bool open_url(app::Shell& shell, const std::string& url) {
    if (!kiv_host::system::is_openable_url(url)) return false;
    return shell.services().system.open_url(url);
}

void command(app::Shell& shell, const kiv_core::ops::Command& command) {
    auto answer = [&](EventKind kind, EventPayload payload) { shell.link().event(1, kind, std::move(payload)); };
    auto& clipboard = shell.services().clipboard;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cmd::SetClipboard>) {
                set_clipboard(clipboard, c.text);
            } else if constexpr (std::is_same_v<C, cmd::ReadClipboard>) {
                answer(EventKind::Clipboard, read_clipboard(clipboard, c.id, c.has_only));
            } else if constexpr (std::is_same_v<C, cmd::SetClipboardImage>) {
                set_clipboard_image(clipboard, c.data);
            } else if constexpr (std::is_same_v<C, cmd::ReadClipboardImage>) {
                read_clipboard_image(shell, c.id, c.has_only);
            } else if constexpr (std::is_same_v<C, cmd::ReadClipboardFiles>) {
                answer(EventKind::Clipboard, read_clipboard_files(clipboard, c.id));
            } else if constexpr (std::is_same_v<C, cmd::Dialog>) {
                if (c.dialog) dialogs().show(shell, *c.dialog);
            } else if constexpr (std::is_same_v<C, cmd::OpenUrl>) {
                const bool opened = open_url(shell, c.url);
                answer(EventKind::OpenUrl,
                       EventPayload::fields({{kiv_core::element::SharedString::from_static("id"), PayloadValue::number(c.id)},
                                             {kiv_core::element::SharedString::from_static("opened"), PayloadValue::boolean(opened)}}));
            } else if constexpr (std::is_same_v<C, cmd::FileRequest>) {
                if (c.request) file_requests::request(shell, c.id, *c.request);
            } else if constexpr (std::is_same_v<C, cmd::PickFiles>) {
                if (c.request) file_requests::pick_files(shell, c.id, *c.request);
            } else if constexpr (std::is_same_v<C, cmd::PickImages>) {
                if (c.request) picker::pick_images(shell, c.id, *c.request);
            } else if constexpr (std::is_same_v<C, cmd::Notification>) {
                if (!c.command) return;
                // Reports may come later, from the service: they reach the engine while this shell lasts.
                kiv_platform_apple::notifications::EngineControl engine =
                    [weak = shell.weak_from_this()](EventPayload report) {
                        if (auto s = weak.lock()) s->link().event(1, EventKind::Notification, std::move(report));
                    };
                shell.notifications().command(engine, *c.command);
            } else if constexpr (std::is_same_v<C, cmd::Speech>) {
                if (!c.command) return;
                kiv_platform_apple::speech::EngineControl engine = [weak = shell.weak_from_this()](EventPayload report) {
                    if (auto s = weak.lock()) s->link().event(1, EventKind::Speech, std::move(report));
                };
                shell.speech().command(engine, *c.command);
            } else if constexpr (std::is_same_v<C, cmd::PickScreenColor>) {
                screen_color::pick_screen_color(shell, c.id);
            } else if constexpr (std::is_same_v<C, cmd::Audio>) {
                if (c.command) shell.speaker().command(*c.command);
            } else if constexpr (std::is_same_v<C, cmd::Announce>) {
                // The platform's medium priority: a script's announcement waits for what is being read.
                access::announce(c.text, 50);
            } else if constexpr (std::is_same_v<C, cmd::PerfMonitor>) {
                if (shell.hooks.fps) shell.hooks.fps(c.on);
            } else if constexpr (std::is_same_v<C, cmd::ExitApp>) {
                shell.later([](app::Shell& s) {
                    if (s.hooks.exit_app) s.hooks.exit_app();
                });
            } else if constexpr (std::is_same_v<C, cmd::Back>) {
                shell.later([](app::Shell& s) {
                    if (s.hooks.back) s.hooks.back();
                });
            } else if constexpr (std::is_same_v<C, cmd::Desktop> || std::is_same_v<C, cmd::LayoutAnimation> || std::is_same_v<C, cmd::StatusBar> ||
                                 std::is_same_v<C, cmd::SetStatusBar> || std::is_same_v<C, cmd::CancelPress>) {
            } else {
                if (kiv_core::log::enabled(kiv_core::log::Level::Debug))
                    kiv_core::log::write(kiv_core::log::Level::Debug, "kiv_platform_macos::system",
                                         fmt::format("macos: command {} is not supported", kiv_core::ops::debug_text(command)));
            }
        },
        static_cast<const kiv_core::ops::CommandVariant&>(command));
}

}  // namespace kiv_platform_macos::system
