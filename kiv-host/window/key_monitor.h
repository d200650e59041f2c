#pragma once
// Watching the keyboard beside the focused view: a local monitor sees the application's key and
// modifier-flag events before they are delivered and may swallow them.

#include "kiv-host/window/event.h"

#include <cstdint>
#include <functional>

namespace kiv_host::window {

class HostWindow;

using MonitorId = uint64_t;

class KeyMonitor {
public:
    // Answering true swallows the event: no window sees it.
    using Handler = std::function<bool(HostWindow* window, const Event& event)>;

    virtual ~KeyMonitor() = default;
    // Key-down and key-up events of every window of the application.
    virtual MonitorId add_key_monitor(Handler handler) = 0;
    // Modifier-flag changes only.
    virtual MonitorId add_flags_monitor(Handler handler) = 0;
    virtual void remove_monitor(MonitorId id) = 0;
    // The modifier bits held now.
    virtual uint32_t current_modifiers() const = 0;
};

}  // namespace kiv_host::window
