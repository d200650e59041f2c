#pragma once
// The desktop's notification service: showing a notification, withdrawing it, and hearing when the
// user presses one. Every answer arrives on the main thread.

#include <functional>
#include <optional>
#include <string>

namespace kiv_host::system {

struct DesktopNotification {
    // The application's own identifier of the notification; presses report it back.
    std::string id;
    std::string title;
    std::string body;
    // Shown without a sound.
    bool silent = false;
    bool operator==(const DesktopNotification&) const = default;
};

class Notifications {
public:
    virtual ~Notifications();
    // Whether a notification service answers; `done` gets the answer exactly once.
    virtual void reachable(std::function<void(bool answers)> done) = 0;
    // Shows the notification, replacing one shown under the same id; `done` gets none once the service
    // took it, else why it did not, exactly once.
    virtual void show(DesktopNotification notification, std::function<void(std::optional<std::string> error)> done) = 0;
    // Withdraws the notification shown under `id`, or every one this process shows when none is given.
    virtual void close(const std::optional<std::string>& id) = 0;
    // `pressed` hears the id of every notification of this process the user presses from now on.
    virtual void on_press(std::function<void(const std::string& id)> pressed) = 0;
};

}  // namespace kiv_host::system
