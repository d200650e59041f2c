#include "kiv-core/core/store/node_store.h"

#include "kiv-core/fatal.h"

namespace kiv_core::core {

void NodeStore::invalid_key() { fatal("invalid key"); }

Key NodeStore::put(std::unique_ptr<Node> n) {
    Key key;
    if (!m_free.empty()) {
        key = m_free.back();
        m_free.pop_back();
        m_slots[key] = std::move(n);
    } else {
        key = static_cast<Key>(m_slots.size());
        // A long list holds a million slots: the array grows by a quarter rather than doubling, so
        // it keeps little room unused and holds less twice while it moves.
        if (m_slots.size() == m_slots.capacity()) m_slots.reserve(m_slots.size() + m_slots.size() / 4 + 64);
        m_slots.push_back(std::move(n));
    }
    ++m_count;
    return key;
}

void NodeStore::free_slot(Key key) {
    if (key >= m_slots.size() || !m_slots[key]) invalid_key();
    m_slots[key].reset();
    // The most recently freed key is reused first.
    m_free.push_back(key);
    --m_count;
}

void mark_node(NodeStore& nodes, std::vector<Key>& marked, bool& recull, Key key, uint32_t bits) {
    Node& n = nodes.node(key);
    n.dirty |= bits;
    if ((bits & (dirty::VIEW_STYLE | dirty::CONTENT)) && n.held_back) recull = true;
    if (!n.queued) {
        n.queued = true;
        marked.push_back(key);
    }
}

}  // namespace kiv_core::core
