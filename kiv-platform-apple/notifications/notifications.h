#pragma once
// The platform's side of system notifications: carries out the engine's notification commands with
// the desktop's notification service and reports every outcome back as a notification event on the
// root node. A permission is "granted" while a notification service answers and "unavailable"
// otherwise; the badge shows nothing on this desktop. Presses that come before the engine listens
// are kept, in order, until it does. Main thread only.

#include "kiv-core/notifications/notification.h"
#include "kiv-core/ops/payload.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv_host::system {
class Notifications;
}

namespace kiv_platform_apple::notifications {

// Sends one report (the payload of a notification event on node 1) to an engine.
using EngineControl = std::function<void(kiv_core::ops::EventPayload report)>;

// The reports, as the engine reads them.
kiv_core::ops::EventPayload permission_report(uint32_t request, kiv_core::notifications::NotificationPermission permission);
kiv_core::ops::EventPayload shown_report(uint32_t request, bool shown);
kiv_core::ops::EventPayload press_report(const std::string& id);

class Center {
public:
    // Over the desktop's notification service; none where there is no service to reach.
    explicit Center(kiv_host::system::Notifications* desktop);
    ~Center();
    Center(const Center&) = delete;
    Center& operator=(const Center&) = delete;

    // The application has finished launching: from now on commands are carried out. Calling it
    // again changes nothing.
    void enable();
    bool enabled() const;

    // Carries out one command; permission and show requests get exactly one report each, through
    // `engine`, possibly later.
    void command(const EngineControl& engine, const kiv_core::notifications::NotificationCommand& command);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace kiv_platform_apple::notifications
