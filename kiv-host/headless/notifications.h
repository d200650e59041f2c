#pragma once
// Notifications without a desktop: a record of what was shown and withdrawn, and a stand-in for the
// notification service that the test turns on and off. With no service answering, nothing is shown
// and every show fails as it would on a desktop without one.

#include "kiv-host/system/notifications.h"

#include <vector>

namespace kiv_host::headless {

class HeadlessNotifications final : public system::Notifications {
public:
    void reachable(std::function<void(bool)> done) override;
    void show(system::DesktopNotification notification, std::function<void(std::optional<std::string>)> done) override;
    void close(const std::optional<std::string>& id) override;
    void on_press(std::function<void(const std::string&)> pressed) override;

    // Whether a notification service answers (none at first).
    void set_service(bool answers) { m_service = answers; }
    // The notifications showing now, oldest first.
    const std::vector<system::DesktopNotification>& showing() const { return m_showing; }
    // The user presses the notification showing under `id`; false when none shows under it.
    bool press(const std::string& id);

private:
    bool m_service = false;
    std::vector<system::DesktopNotification> m_showing;
    std::function<void(const std::string&)> m_pressed;
};

}  // namespace kiv_host::headless
