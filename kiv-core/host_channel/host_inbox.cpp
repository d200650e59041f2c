#include "kiv-core/host_channel/host_inbox.h"

#include <iterator>

namespace kiv_core::host_channel {

std::optional<HostEvent> HostInbox::push(HostEvent event) {
    std::optional<HostEvent> dropped;
    if (m_events.size() >= CAPACITY) {
        dropped = std::move(m_events.front());
        m_events.pop_front();
    }
    m_events.push_back(std::move(event));
    return dropped;
}

std::vector<HostEvent> HostInbox::take_all() {
    std::vector<HostEvent> all(std::make_move_iterator(m_events.begin()), std::make_move_iterator(m_events.end()));
    m_events.clear();
    return all;
}

}  // namespace kiv_core::host_channel
