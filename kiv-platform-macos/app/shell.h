#pragma once
// One surface as the application shell sees it: the host services it works through, its link to
// the engine, its windows, and the application's hooks for the commands that reach past it (quit,
// restart, leaving, going back). Work that runs later holds it weakly and does nothing once it is gone.

#include "kiv-host/host.h"
#include "kiv-host/menu/menu_host.h"
#include "kiv-host/menu/tray_host.h"
#include "kiv-host/system/alert_host.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/system/color_sampler.h"
#include "kiv-host/system/file_panels.h"
#include "kiv-host/system/notifications.h"
#include "kiv-host/system/system_info.h"
#include "kiv-platform-macos/window/surface_link.h"
#include "kiv-platform-macos/window/windows.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv_host::system {
class HotKeys;
}
namespace kiv_host::audio {
class Device;
}
namespace kiv_host::system {
class SpeechRecognizer;
}
namespace kiv_platform_apple::speech {
class Recognition;
}
namespace kiv_platform_apple::audio {
class Speaker;
}
namespace kiv_platform_macos::global_shortcut {
class GlobalShortcuts;
}
namespace kiv_platform_apple::notifications {
class Center;
}

namespace kiv_platform_macos::app {

struct HostServices {
    kiv_host::Host& host;
    kiv_host::system::SystemInfo& system;
    kiv_host::system::Clipboard& clipboard;
    kiv_host::system::AlertHost& alerts;
    kiv_host::menu::MenuHost& menus;
    kiv_host::menu::TrayHost& tray;
    // The desktop's system-wide hot keys; none where the desktop offers none.
    kiv_host::system::HotKeys* hot_keys = nullptr;
    // The desktop's open and save panels; none where nobody could answer one.
    kiv_host::system::FilePanels* file_panels = nullptr;
    // The desktop's colour sampler; none where nobody could pick.
    kiv_host::system::ColorSampler* color_sampler = nullptr;
    // The desktop's notification service; none where nobody could show a notification.
    kiv_host::system::Notifications* notifications = nullptr;
    // Where sound plays; none where nothing can.
    kiv_host::audio::Device* audio = nullptr;
    // The desktop's speech recogniser; none where there is none.
    kiv_host::system::SpeechRecognizer* speech = nullptr;
};

class Shell : public std::enable_shared_from_this<Shell> {
public:
    static std::shared_ptr<Shell> make(HostServices services, window::SurfaceLink& link, uint64_t id);

    uint64_t id() const { return m_id; }
    HostServices& services() { return m_services; }
    window::SurfaceLink& link() { return m_link; }
    window::Windows& windows() { return *m_windows; }
    // The application's global shortcuts; none without hot keys on this desktop.
    global_shortcut::GlobalShortcuts* shortcuts() { return m_shortcuts.get(); }
    // The application's system notifications.
    kiv_platform_apple::notifications::Center& notifications() { return *m_notifications; }
    kiv_host::loop::RunLoop& run_loop() { return m_services.host.run_loop(); }
    // The surface's sounds and players, made on the first audio command; its events go to node 1.
    kiv_platform_apple::audio::Speaker& speaker();
    // The surface's speech sessions, made on the first speech command; its reports go to node 1.
    kiv_platform_apple::speech::Recognition& speech();

    // Runs `step` on the main thread after the current work, unless this shell is gone by then.
    void later(std::function<void(Shell&)> step);

    struct Hooks {
        std::function<void()> quit;
        std::function<void()> restart;
        // Leaves the application the way the main window's close does.
        std::function<void()> exit_app;
        // The navigation's default back action.
        std::function<void()> back;
        std::function<void(bool)> fps;
        // Hides every window of the application until it is asked for again (its Hide command).
        std::function<void()> hide_app;
    };
    Hooks hooks;
    // The application's name, for menu titles and the tray's tooltip.
    std::string app_name = "kiv";
    // Whether this shell installed the menu bar now shown.
    bool menu_installed = false;
    // The application's appearance: 0 follows the desktop, 1 light, 2 dark.
    uint8_t appearance = 0;
    // The colour behind the content (0xRRGGBBAA) as last applied to the windows, if any.
    std::optional<uint32_t> followed_background;
    // Whether the shell paints a background of its own where the content leaves it open.
    bool paints_background = true;
    // Whether the main window is see-through, so nothing is painted behind the content.
    bool transparent_window = false;
    // The application's asset directory, where "asset:/" sounds and players are found.
    std::optional<std::filesystem::path> assets;

    ~Shell();

private:
    Shell(HostServices services, window::SurfaceLink& link, uint64_t id);

    HostServices m_services;
    window::SurfaceLink& m_link;
    uint64_t m_id;
    std::shared_ptr<window::Windows> m_windows;
    std::unique_ptr<global_shortcut::GlobalShortcuts> m_shortcuts;
    std::unique_ptr<kiv_platform_apple::notifications::Center> m_notifications;
    std::unique_ptr<kiv_platform_apple::audio::Speaker> m_speaker;
    std::unique_ptr<kiv_platform_apple::speech::Recognition> m_speech;
};

}  // namespace kiv_platform_macos::app
