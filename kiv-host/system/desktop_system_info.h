#pragma once
// System facts of a Linux desktop session: the locale from the process's environment and ICU, the
// distribution's version, URLs handed to xdg-open. What only the display backend knows (whether the
// application is in front, the bell, the desktop's appearance and accessibility settings) comes from
// it through callbacks and setters, and so do change notices.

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
    // The desktop's colour-scheme preference when it states one; else GTK_THEME naming a dark variant
    // ("Adwaita:dark").
    bool dark() override;
    bool reduce_motion() override { return m_reduce_motion; }
    bool screen_reader() override { return m_screen_reader; }
    OsVersion os_version() override;
    AppState app_state() override;
    void beep() override;
    bool open_url(std::string_view url) override { return open_with_desktop_handler(url); }
    void set_change_listener(std::function<void(SystemChange)> listener) override {
        m_listener = std::move(listener);
    }

    // The backend tells of a change; the locale is read again on the next `locale()`.
    void notify(SystemChange change);
    // The desktop's settings as the backend read them; each tells the listener when it changed.
    // A dark preference of none means the desktop states no preference.
    void set_dark_preference(std::optional<bool> dark);
    void set_reduce_motion(bool on);
    void set_screen_reader(bool on);
    // The application hid all its windows (its Hide command), or came back.
    void set_hidden(bool hidden) override;

private:
    Backend m_backend;
    std::optional<LocaleFacts> m_locale;
    std::optional<OsVersion> m_os_version;
    std::optional<bool> m_dark_preference;
    bool m_reduce_motion = false;
    bool m_screen_reader = false;
    bool m_hidden = false;
    std::function<void(SystemChange)> m_listener;
};

}  // namespace kiv_host::system
