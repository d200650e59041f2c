#pragma once
// The script module `Notifications` of "kiv": the permission to notify, showing and withdrawing
// notifications, the badge count, and listeners for presses on notifications. Presses that arrive
// while no listener is registered are kept and handed to the next listener.

#include "kiv-core/element/js.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/value.h"
#include "kiv-core/notifications/notification.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::runtime::notifications {

// The options of `show` as a script gives them.
struct ShowNotificationOptions {
    std::string id;
    std::string title;
    std::optional<std::string> body;
    std::optional<bool> silent;

    static element::value::Decoded<ShowNotificationOptions> from_js(element::js::JsIn value);
    // The notification to show, or the RangeError for an empty id or title.
    static tl::expected<kiv_core::notifications::Notification, element::system::JsError> notification(
        ShowNotificationOptions options);
};

// The press listeners of one runtime and the presses no listener has taken yet.
struct Presses {
    // Queues a call of the script's listener with {"id": the pressed notification's id}.
    using Listener = std::function<void(const std::string& id)>;
    std::vector<std::pair<uint64_t, Listener>> listeners;
    std::vector<std::string> pending;
    uint64_t next_id = 0;
    bool delivering = false;

    // Drops every listener (the runtime is closing).
    void close() { listeners.clear(); }
};

// Nothing when the runtime may show notifications, else the access-denied error.
tl::expected<void, element::system::JsError> check(const access::Access& access);
// The message of a badge count that is no whole number from 0 to 4294967295.
std::string bad_badge_message(double count);

struct Notifications {
    static constexpr std::string_view NAME = "Notifications";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::notifications::Notifications";
    static constexpr std::string_view DOC = "System notifications, the permission to show them, and the badge.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[6];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::notifications
