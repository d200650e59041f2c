#include "kiv-host/system/desktop_system_info.h"

#include <cstdlib>
#include <string_view>

namespace kiv_host::system {

DesktopSystemInfo::DesktopSystemInfo(Backend backend) : m_backend(std::move(backend)) {}

LocaleFacts DesktopSystemInfo::locale() {
    if (!m_locale) m_locale = host_locale_facts();
    return *m_locale;
}

bool DesktopSystemInfo::dark() {
    if (m_dark_preference) return *m_dark_preference;
    const char* theme = std::getenv("GTK_THEME");
    if (!theme) return false;
    std::string_view text(theme);
    size_t colon = text.rfind(':');
    return colon != std::string_view::npos && text.substr(colon + 1) == "dark";
}

OsVersion DesktopSystemInfo::os_version() {
    if (!m_os_version) m_os_version = host_os_version();
    return *m_os_version;
}

AppState DesktopSystemInfo::app_state() {
    if (m_hidden) return AppState::Hidden;
    return m_backend.app_state ? m_backend.app_state() : AppState::Active;
}

void DesktopSystemInfo::beep() {
    if (m_backend.beep) m_backend.beep();
}

void DesktopSystemInfo::notify(SystemChange change) {
    if (change == SystemChange::Locale || change == SystemChange::TimeZone) m_locale.reset();
    if (m_listener) m_listener(change);
}

void DesktopSystemInfo::set_dark_preference(std::optional<bool> dark) {
    if (m_dark_preference == dark) return;
    m_dark_preference = dark;
    notify(SystemChange::Appearance);
}

void DesktopSystemInfo::set_reduce_motion(bool on) {
    if (m_reduce_motion == on) return;
    m_reduce_motion = on;
    notify(SystemChange::Accessibility);
}

void DesktopSystemInfo::set_screen_reader(bool on) {
    if (m_screen_reader == on) return;
    m_screen_reader = on;
    notify(SystemChange::Accessibility);
}

void DesktopSystemInfo::set_hidden(bool hidden) {
    if (m_hidden == hidden) return;
    m_hidden = hidden;
    notify(SystemChange::AppState);
}

}  // namespace kiv_host::system
