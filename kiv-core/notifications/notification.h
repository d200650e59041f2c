#pragma once
// System notifications: what to show, the permission state, and the requests the engine sends the
// platform about them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv_core::notifications {

struct Notification {
    std::string id;
    std::string title;
    std::string body;
    // Shown without a sound.
    bool silent = false;
    bool operator==(const Notification&) const = default;
};

// `Unavailable`: the platform shows no notifications, or the application may not.
enum class NotificationPermission : uint8_t { NotDetermined, Denied, Granted, Unavailable };

// The permission a platform answer names ("default", "granted", "denied", "unavailable"); none for
// any other name.
inline std::optional<NotificationPermission> permission_from_name(std::string_view name) {
    if (name == "default") return NotificationPermission::NotDetermined;
    if (name == "granted") return NotificationPermission::Granted;
    if (name == "denied") return NotificationPermission::Denied;
    if (name == "unavailable") return NotificationPermission::Unavailable;
    return std::nullopt;
}

// The name scripts see for a permission.
inline std::string_view permission_name(NotificationPermission permission) {
    switch (permission) {
    case NotificationPermission::NotDetermined: return "default";
    case NotificationPermission::Denied: return "denied";
    case NotificationPermission::Granted: return "granted";
    case NotificationPermission::Unavailable: break;
    }
    return "unavailable";
}

// What the engine asks of the platform's notifications; answers come back under the request number.
class NotificationCommand {
public:
    // The permission state, asking the user first when `ask` is set.
    struct Permission {
        uint32_t request = 0;
        bool ask = false;
        bool operator==(const Permission&) const = default;
    };
    struct Show {
        Notification notification;
        uint32_t request = 0;
        bool operator==(const Show&) const = default;
    };
    // Withdraws one shown notification by identifier, or all of them.
    struct Withdraw {
        std::optional<std::string> id;
        bool operator==(const Withdraw&) const = default;
    };
    struct Badge {
        uint32_t count = 0;
        bool operator==(const Badge&) const = default;
    };
    // Asks the platform to report presses on notifications from now on.
    struct DeliverPresses {
        bool operator==(const DeliverPresses&) const = default;
    };
    std::variant<Permission, Show, Withdraw, Badge, DeliverPresses> kind;
    bool operator==(const NotificationCommand&) const = default;
};

}  // namespace kiv_core::notifications
