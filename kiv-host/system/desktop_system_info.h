#pragma once
// System facts of a Linux desktop session: the locale from the process's environment and ICU, the
// distribution's version, URLs handed to xdg-open. What only the display backend knows (whether the
// application is in front, the bell) comes from it through callbacks, and so do change notices.

#include "kiv-host/system/system_info.h"

#include <functional>
#include <optional>

namespace kiv_host::system {

class DesktopSystemInfo final : public SystemInfo {
public:
    struct Backend {
        std::function<AppState()> app_state;
        std::function<void()> beep;
    };

    explicit DesktopSystemInfo(Backend backend);

    LocaleFacts locale() override;
    // GTK_THEME names a dark variant ("Adwaita:dark"); the other settings are not told to programs
    // outside the desktop's own toolkit, so they stay false.
    bool dark() override;
    bool reduce_motion() override { return false; }
    bool screen_reader() override { return false; }
    OsVersion os_version() override;
    AppState app_state() override;
    void beep() override;
    bool open_url(std::string_view url) override { return open_with_desktop_handler(url); }
    void set_change_listener(std::function<void(SystemChange)> listener) override {
        m_listener = std::move(listener);
    }

    // The backend tells of a change; the locale is read again on the next `locale()`.
    void notify(SystemChange change);

private:
    Backend m_backend;
    std::optional<LocaleFacts> m_locale;
    std::optional<OsVersion> m_os_version;
    std::function<void(SystemChange)> m_listener;
};

}  // namespace kiv_host::system
