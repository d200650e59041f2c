#pragma once
// The engine's nodes by slot: a slot array whose freed slots are reused, most recently freed first.
// `Core` holds one and keeps `node`, `contains` and `node_count` as its own entry points; a file that
// only reads or writes nodes by key takes this record instead of the whole core.
//
// A raw text node is most of a long list's nodes and needs few of a node's fields: while it holds
// nothing more than its text, its parent and the marks a text block gives it, its slot keeps it as
// a `CompactText` of a few words. Asking for the full node (`node`, `find`) makes the full record
// from the compact one, and `narrow` (or `narrow_widened` for all of them) keeps it compact again
// once nothing refers to it; code that walks text children reads the compact record where it can.

#include "kiv-core/core/store/node.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kiv_core::core {

// A raw text node in its compact form: what a text block reads of it and what inserting it into
// one writes. Every other field of the node it stands for holds the value a new raw text node has
// (no dirty bits, not queued). Forty bytes: a long list holds hundreds of thousands.
struct CompactText {
    uint32_t id = 0;
    Key parent = NO_KEY;
    style::Color current_color_value{};
    bool has_current_color : 1 = false;
    bool has_direction : 1 = false;
    bool direction_rtl : 1 = false;
    bool in_text_block : 1 = false;
    bool rtl : 1 = false;
    element::SharedString text;
};

class NodeStore {
public:
    NodeStore() = default;
    NodeStore(const NodeStore&) = delete;
    NodeStore& operator=(const NodeStore&) = delete;
    ~NodeStore();

    // The node in the slot; a key with no live node stops with "invalid key". A compact raw text
    // node is made full first.
    // Inline: the core looks nodes up by key hundreds of times for every row it builds.
    Node& node(Key key) {
        if (key >= m_slots.size() || !is_full(m_slots[key])) [[unlikely]]
            return widen(key);
        return *as_node(m_slots[key]);
    }
    const Node& node(Key key) const { return const_cast<NodeStore*>(this)->node(key); }
    // The node in the slot (made full when compact), or none for a free or unknown slot.
    Node* find(Key key) {
        if (key >= m_slots.size() || !m_slots[key]) return nullptr;
        return &node(key);
    }
    const Node* find(Key key) const { return const_cast<NodeStore*>(this)->find(key); }
    // The full node in the slot, or none for a free, unknown or compact slot: for walks over every
    // slot that pass over raw text nodes anyway.
    Node* find_full(Key key) {
        return key < m_slots.size() && is_full(m_slots[key]) ? as_node(m_slots[key]) : nullptr;
    }
    const Node* find_full(Key key) const {
        return key < m_slots.size() && is_full(m_slots[key]) ? as_node(m_slots[key]) : nullptr;
    }
    // The compact raw text node in the slot, or none when the slot holds a full node (or none).
    const CompactText* compact(Key key) const {
        return key < m_slots.size() && is_compact(m_slots[key]) ? as_compact(m_slots[key]) : nullptr;
    }
    CompactText* compact(Key key) {
        return key < m_slots.size() && is_compact(m_slots[key]) ? as_compact(m_slots[key]) : nullptr;
    }
    // The kind of the live node in the slot, read without making a compact node full.
    NodeKind kind(Key key) const {
        if (compact(key)) return NodeKind::RawText;
        return node(key).kind;
    }
    bool contains(Key key) const { return key < m_slots.size() && m_slots[key] != 0; }
    // Live nodes, and the end of the slot range (every live key is below it).
    size_t count() const { return m_count; }
    Key end() const { return static_cast<Key>(m_slots.size()); }

    // Takes a node into a free slot (or a new one) and gives its key.
    Key put(std::unique_ptr<Node> node);
    // Destroys the slot's node and frees the slot.
    void free_slot(Key key);
    void reserve(size_t slots) { m_slots.reserve(slots); }

    // Makes a full raw text node compact again when the compact form holds all it holds; no
    // reference to the node may be held across the call.
    void narrow(Key key);
    // `narrow` for every raw text node made full since the last call.
    void narrow_widened();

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
    // `node` for a slot that holds no full node: a compact one is made full, anything else stops.
    Node& widen(Key key);

    // A slot is one word: 0 while free, a `Node*`, or a `CompactText*` with its lowest bit set
    // (both records are at least two-byte aligned).
    using Slot = uintptr_t;
    static bool is_full(Slot slot) { return slot != 0 && (slot & 1) == 0; }
    static bool is_compact(Slot slot) { return (slot & 1) != 0; }
    static Node* as_node(Slot slot) { return reinterpret_cast<Node*>(slot); }
    static CompactText* as_compact(Slot slot) { return reinterpret_cast<CompactText*>(slot & ~Slot(1)); }
    static void destroy(Slot slot);

    // A free slot holds no node; the free keys wait apart, the most recently freed last, so that a
    // live slot is one pointer and nothing more.
    std::vector<Slot> m_slots;
    // Raw text nodes made full since `narrow_widened` last ran.
    std::vector<Key> m_widened;
    std::vector<Key> m_free;
    size_t m_count = 0;
    size_t m_out_of_order = 0;
};

// Adds dirty bits to the node and queues it once in `marked` for the next flush; a change of the
// view style or content of a node held back by culling asks for the culling walk again (`recull`).
void mark_node(NodeStore& nodes, std::vector<Key>& marked, bool& recull, Key key, uint32_t bits);

}  // namespace kiv_core::core
