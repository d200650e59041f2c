#pragma once
// System notifications: what to show and the permission state.

#include <cstdint>
#include <string>

namespace kiv_core::notifications {

struct Notification {
    std::string id;
    std::string title;
    std::string body;
    bool operator==(const Notification&) const = default;
};

enum class NotificationPermission : uint8_t { NotDetermined, Denied, Granted };

}  // namespace kiv_core::notifications
