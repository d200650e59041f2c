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
    return m_backend.app_state ? m_backend.app_state() : AppState::Active;
}

void DesktopSystemInfo::beep() {
    if (m_backend.beep) m_backend.beep();
}

void DesktopSystemInfo::notify(SystemChange change) {
    if (change == SystemChange::Locale || change == SystemChange::TimeZone) m_locale.reset();
    if (m_listener) m_listener(change);
}

}  // namespace kiv_host::system
