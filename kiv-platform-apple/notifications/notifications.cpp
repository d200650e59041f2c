#include "kiv-platform-apple/notifications/notifications.h"

#include "kiv-core/log/log.h"
#include "kiv-host/system/notifications.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

namespace kiv_platform_apple::notifications {

namespace {

using kiv_core::element::SharedString;
using kiv_core::notifications::NotificationCommand;
using kiv_core::notifications::NotificationPermission;
using kiv_core::ops::EventPayload;
using kiv_core::ops::PayloadValue;

constexpr std::string_view LOG_TARGET = "kiv_platform_apple::notifications";

}  // namespace

EventPayload permission_report(uint32_t request, NotificationPermission permission) {
    return EventPayload::fields(
        {{SharedString::from_static("id"), PayloadValue::number(request)},
         {SharedString::from_static("permission"),
          PayloadValue::text(std::string(kiv_core::notifications::permission_name(permission)))}});
}

EventPayload shown_report(uint32_t request, bool shown) {
    return EventPayload::fields({{SharedString::from_static("id"), PayloadValue::number(request)},
                                 {SharedString::from_static("shown"), PayloadValue::boolean(shown)}});
}

EventPayload press_report(const std::string& id) {
    return EventPayload::fields({{SharedString::from_static("pressed"), PayloadValue::text(id)}});
}

struct Center::State {
    kiv_host::system::Notifications* desktop = nullptr;
    bool enabled = false;
    // The engine that hears presses, once one listens; the latest to listen.
    std::optional<EngineControl> listener;
    // Presses while nobody listened, in press order.
    std::vector<std::string> presses;

    void pressed(const std::string& id) {
        if (listener)
            (*listener)(press_report(id));
        else
            presses.push_back(id);
    }
};

Center::Center(kiv_host::system::Notifications* desktop) : m_state(std::make_shared<State>()) {
    m_state->desktop = desktop;
}

Center::~Center() {
    // Presses after this go nowhere.
    if (m_state->desktop) m_state->desktop->on_press(nullptr);
}

void Center::enable() {
    if (std::exchange(m_state->enabled, true) || !m_state->desktop) return;
    std::weak_ptr<State> weak = m_state;
    m_state->desktop->on_press([weak](const std::string& id) {
        if (auto state = weak.lock()) state->pressed(id);
    });
}

bool Center::enabled() const { return m_state->enabled; }

void Center::command(const EngineControl& engine, const NotificationCommand& command) {
    State& state = *m_state;
    kiv_host::system::Notifications* desktop = state.enabled ? state.desktop : nullptr;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, NotificationCommand::Permission>) {
                // Asking changes nothing here: nobody is asked, the service either answers or not.
                if (!desktop) return engine(permission_report(c.request, NotificationPermission::Unavailable));
                desktop->reachable([engine, request = c.request](bool answers) {
                    engine(permission_report(request, answers ? NotificationPermission::Granted
                                                              : NotificationPermission::Unavailable));
                });
            } else if constexpr (std::is_same_v<C, NotificationCommand::Show>) {
                if (!desktop) return engine(shown_report(c.request, false));
                const auto& n = c.notification;
                desktop->show({n.id, n.title, n.body, n.silent},
                              [engine, request = c.request](std::optional<std::string> error) {
                                  if (error)
                                      kiv_core::log::write(kiv_core::log::Level::Warn, LOG_TARGET,
                                                           fmt::format("notifications: not shown: {}", *error));
                                  engine(shown_report(request, !error));
                              });
            } else if constexpr (std::is_same_v<C, NotificationCommand::Withdraw>) {
                if (desktop) desktop->close(c.id);
            } else if constexpr (std::is_same_v<C, NotificationCommand::DeliverPresses>) {
                if (!state.enabled) return;
                state.listener = engine;
                for (const std::string& id : std::exchange(state.presses, {})) engine(press_report(id));
            } else if constexpr (std::is_same_v<C, NotificationCommand::Badge>) {
                // The desktop has no badge to show a count on.
            }
        },
        command.kind);
}

}  // namespace kiv_platform_apple::notifications
