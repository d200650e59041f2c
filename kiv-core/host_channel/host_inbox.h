#pragma once
// The named events the embedding application posts to its script, kept while no engine takes them.

#include "kiv-core/host_channel/host_bridge.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::host_channel {

// A named event of the embedding app for the script.
struct HostEvent {
    std::string name;
    Json value;
    bool operator==(const HostEvent&) const = default;
};

// The events waiting for an engine, oldest first.
class HostInbox {
public:
    static constexpr size_t CAPACITY = 256;

    // Appends the event; when the inbox is full the oldest event makes room and is returned.
    std::optional<HostEvent> push(HostEvent event);
    // Every queued event, oldest first; the inbox is then empty.
    std::vector<HostEvent> take_all();
    size_t size() const { return m_events.size(); }

private:
    std::deque<HostEvent> m_events;
};

}  // namespace kiv_core::host_channel
