#include "kiv-core/core/store/node_store.h"

#include "kiv-core/fatal.h"

namespace kiv_core::core {

void NodeStore::invalid_key() { fatal("invalid key"); }

Node& NodeStore::node(Key key) {
    if (key >= m_slots.size() || !m_slots[key].node) invalid_key();
    return *m_slots[key].node;
}

const Node& NodeStore::node(Key key) const {
    if (key >= m_slots.size() || !m_slots[key].node) invalid_key();
    return *m_slots[key].node;
}

Key NodeStore::put(std::unique_ptr<Node> n) {
    Key key;
    if (m_free != NO_KEY) {
        key = m_free;
        m_free = m_slots[key].next_free;
        m_slots[key].node = std::move(n);
        m_slots[key].next_free = NO_KEY;
    } else {
        key = static_cast<Key>(m_slots.size());
        m_slots.push_back(Slot{std::move(n), NO_KEY});
    }
    ++m_count;
    return key;
}

void NodeStore::free_slot(Key key) {
    if (key >= m_slots.size() || !m_slots[key].node) invalid_key();
    m_slots[key].node.reset();
    // The most recently freed key is reused first.
    m_slots[key].next_free = m_free;
    m_free = key;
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
