#include "kiv-core/core/store/node_store.h"

#include "kiv-core/fatal.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace kiv_core::core {

namespace {

// Whether the raw text node holds nothing its compact form does not: every field but those of
// `CompactText` has the value of a new raw text node. A field added to the node is added here.
bool compactable(const Node& n) {
    static_assert(sizeof(Node) == 240, "a node's fields changed: say here which a compact raw text keeps");
    if (n.kind != NodeKind::RawText || n.tag != ops::Tag::Text || n.has_rare_records() || n.dirty != 0 ||
        n.queued)
        return false;
    if (n.layout_node || n.z_index != 0 || n.vertical_align != style::VerticalAlign::Baseline ||
        n.object_fit != 0xFF || n.class_pointer_events != 0 || n.tracked_states != 0 ||
        n.tracked_group_states != 0 || n.states != 0 || n.projected_states != 0)
        return false;
    if (n.created || n.held_back || n.cullable || n.cull_listed || n.fixed || n.apart || n.spare ||
        n.hidden_in_text || n.left_behind || !n.pan_enabled || n.sticky || n.has_gestures ||
        n.pointer_override || n.fixed_wish || n.creation_pending || n.asked || n.row_relaid)
        return false;
    for (float v : n.last_frame)
        if (!std::isnan(v)) return false;
    if (!n.children.empty() || !n.listeners.empty() || n.view_style != default_view_style() ||
        n.text_style.shared() || n.patch || n.view_props || n.overflow)
        return false;
    const classes::NodeClasses& c = n.cls;
    return !c.classes && !c.texts && !c.parts && !c.class_props && c.ch == 8.0f &&
           c.states == 0 && c.projected_states == 0 && c.resolved_color_value.value == 0 &&
           !c.has_resolved_color && !c.position_dependent_children && !c.has_space && !c.uses_ch &&
           !c.color_queued && !c.pointer_auto;
}

}  // namespace

NodeStore::~NodeStore() {
    for (Slot slot : m_slots) destroy(slot);
}

void NodeStore::invalid_key() { fatal("invalid key"); }

void NodeStore::destroy(Slot slot) {
    if (is_compact(slot))
        delete as_compact(slot);
    else
        delete as_node(slot);
}

Key NodeStore::put(std::unique_ptr<Node> n) {
    Key key;
    if (!m_free.empty()) {
        key = m_free.back();
        m_free.pop_back();
        m_slots[key] = reinterpret_cast<Slot>(n.release());
    } else {
        key = static_cast<Key>(m_slots.size());
        // A long list holds a million slots: the array grows by a quarter rather than doubling, so
        // it keeps little room unused and holds less twice while it moves.
        if (m_slots.size() == m_slots.capacity()) m_slots.reserve(m_slots.size() + m_slots.size() / 4 + 64);
        m_slots.push_back(reinterpret_cast<Slot>(n.release()));
    }
    ++m_count;
    return key;
}

void NodeStore::free_slot(Key key) {
    if (key >= m_slots.size() || !m_slots[key]) invalid_key();
    destroy(std::exchange(m_slots[key], 0));
    // A raw text made full only to be released (the usual release of one) leaves nothing to narrow:
    // a long list emptied keeps this list short rather than growing it by every text.
    if (!m_widened.empty() && m_widened.back() == key) m_widened.pop_back();
    // The most recently freed key is reused first.
    m_free.push_back(key);
    --m_count;
}

Node& NodeStore::widen(Key key) {
    if (key >= m_slots.size() || !is_compact(m_slots[key])) invalid_key();
    const CompactText* c = as_compact(m_slots[key]);
    // What can fail comes before the slot changes: a failed allocation leaves the compact record in
    // its slot, whole.
    if (m_widened.size() == m_widened.capacity()) m_widened.reserve(std::max<size_t>(16, 2 * m_widened.capacity()));
    auto n = std::make_unique<Node>(c->id, NodeKind::RawText, ops::Tag::Text);
    n->parent = c->parent;
    if (c->has_direction) n->direction = bool(c->direction_rtl);
    n->in_text_block = c->in_text_block;
    n->rtl = c->rtl;
    if (c->has_current_color) n->current_color = c->current_color_value;
    n->text = c->text;
    Node* full = n.release();
    m_slots[key] = reinterpret_cast<Slot>(full);
    m_widened.push_back(key);
    delete c;
    return *full;
}

void NodeStore::narrow(Key key) {
    static_assert(alignof(CompactText) >= 2 && alignof(Node) >= 2,
                  "a slot's lowest bit tells the forms apart");
    static_assert(sizeof(CompactText) <= 40, "a compact raw text grew");
    if (key >= m_slots.size() || !is_full(m_slots[key])) return;
    Node& n = *as_node(m_slots[key]);
    if (!compactable(n)) return;
    auto c = std::make_unique<CompactText>();
    c->id = n.id;
    c->parent = n.parent;
    c->has_direction = n.direction.has_value();
    c->direction_rtl = n.direction.value_or(false);
    c->in_text_block = n.in_text_block;
    c->rtl = n.rtl;
    c->has_current_color = n.current_color.has_value();
    c->current_color_value = n.current_color.value_or(style::Color{});
    c->text = n.text.take();
    delete &n;
    m_slots[key] = reinterpret_cast<Slot>(c.release()) | 1;
}

void NodeStore::narrow_widened() {
    for (Key key : std::exchange(m_widened, {})) narrow(key);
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
