#pragma once
// The engine's nodes by slot: a slot array whose freed slots are reused, most recently freed first.
// `Core` holds one and keeps `node`, `contains` and `node_count` as its own entry points; a file that
// only reads or writes nodes by key takes this record instead of the whole core.

#include "kiv-core/core/store/node.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kiv_core::core {

class NodeStore {
public:
    // The node in the slot; a key with no live node stops with "invalid key".
    // Inline: the core looks nodes up by key hundreds of times for every row it builds.
    Node& node(Key key) {
        if (key >= m_slots.size() || !m_slots[key]) [[unlikely]]
            invalid_key();
        return *m_slots[key];
    }
    const Node& node(Key key) const {
        if (key >= m_slots.size() || !m_slots[key]) [[unlikely]]
            invalid_key();
        return *m_slots[key];
    }
    // The node in the slot, or none for a free or unknown slot.
    Node* find(Key key) { return key < m_slots.size() ? m_slots[key].get() : nullptr; }
    const Node* find(Key key) const { return key < m_slots.size() ? m_slots[key].get() : nullptr; }
    bool contains(Key key) const { return key < m_slots.size() && m_slots[key] != nullptr; }
    // Live nodes, and the end of the slot range (every live key is below it).
    size_t count() const { return m_count; }
    Key end() const { return static_cast<Key>(m_slots.size()); }

    // Takes a node into a free slot (or a new one) and gives its key.
    Key put(std::unique_ptr<Node> node);
    // Destroys the slot's node and frees the slot.
    void free_slot(Key key);
    void reserve(size_t slots) { m_slots.reserve(slots); }

    // Nodes that stack out of their children's order (a z-index other than 0, or sticky insets),
    // counted where the style sets them: while there are none, each view stacks in children order,
    // and where a child's view goes needs no look at all its siblings.
    void stacking_changed(bool was_out_of_order, bool is_out_of_order) {
        if (was_out_of_order == is_out_of_order) return;
        if (is_out_of_order)
            ++m_out_of_order;
        else if (m_out_of_order > 0)
            --m_out_of_order;
    }
    bool all_in_children_order() const { return m_out_of_order == 0; }

private:
    [[noreturn]] static void invalid_key();

    // A free slot holds no node; the free keys wait apart, the most recently freed last, so that a
    // live slot is one pointer and nothing more.
    std::vector<std::unique_ptr<Node>> m_slots;
    std::vector<Key> m_free;
    size_t m_count = 0;
    size_t m_out_of_order = 0;
};

// Adds dirty bits to the node and queues it once in `marked` for the next flush; a change of the
// view style or content of a node held back by culling asks for the culling walk again (`recull`).
void mark_node(NodeStore& nodes, std::vector<Key>& marked, bool& recull, Key key, uint32_t bits);

}  // namespace kiv_core::core
