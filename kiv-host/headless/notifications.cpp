#include "kiv-host/headless/notifications.h"

#include <algorithm>

namespace kiv_host::system {
Notifications::~Notifications() = default;
}

namespace kiv_host::headless {

void HeadlessNotifications::reachable(std::function<void(bool)> done) { done(m_service); }

void HeadlessNotifications::show(system::DesktopNotification notification,
                                 std::function<void(std::optional<std::string>)> done) {
    if (!m_service) return done("no notification service answers");
    std::erase_if(m_showing, [&](const auto& shown) { return shown.id == notification.id; });
    m_showing.push_back(std::move(notification));
    done(std::nullopt);
}

void HeadlessNotifications::close(const std::optional<std::string>& id) {
    if (!id) return m_showing.clear();
    std::erase_if(m_showing, [&](const auto& shown) { return shown.id == *id; });
}

void HeadlessNotifications::on_press(std::function<void(const std::string&)> pressed) { m_pressed = std::move(pressed); }

bool HeadlessNotifications::press(const std::string& id) {
    auto it = std::find_if(m_showing.begin(), m_showing.end(), [&](const auto& shown) { return shown.id == id; });
    if (it == m_showing.end()) return false;
    // A pressed notification goes away, as the desktop's do.
    m_showing.erase(it);
    if (m_pressed) m_pressed(id);
    return true;
}

}  // namespace kiv_host::headless
