#pragma once
// Notifications through the desktop's notification service on D-Bus (org.freedesktop.Notifications):
// each one is shown with a default action, so that pressing it is reported; a later show under the
// same id replaces it. The service answers on the main thread; without a bus or a service on it,
// nothing answers and every show fails with the bus's error.

#include "kiv-host/system/notifications.h"

#include <memory>
#include <string>

namespace kiv_host::qt {

class QtNotifications final : public system::Notifications {
public:
    // `bus_address` names the bus to use ("unix:path=…"); empty for the session bus. `app_name` is
    // the name the service shows the notifications under.
    QtNotifications(const std::string& bus_address, std::string app_name);
    ~QtNotifications() override;
    QtNotifications(const QtNotifications&) = delete;
    QtNotifications& operator=(const QtNotifications&) = delete;

    void reachable(std::function<void(bool)> done) override;
    void show(system::DesktopNotification notification, std::function<void(std::optional<std::string>)> done) override;
    void close(const std::optional<std::string>& id) override;
    void on_press(std::function<void(const std::string&)> pressed) override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kiv_host::qt
