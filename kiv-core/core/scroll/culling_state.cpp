// The core-side state of culling: scopes, mounting held-back nodes, and asked rows, over the scroll
// views' part of the core (scroll_part.h).

#include "kiv-core/core/scroll/culling_state.h"

#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/round/mounting.h"
#include "kiv-core/core/round/round.h"
#include "kiv-core/core/round/settling.h"
#include "kiv-core/core/scroll/scroll_part.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv_core::core {

namespace {

bool culling_state_detached_root(NodeKind kind) {
    return kind == NodeKind::Screen || kind == NodeKind::Modal || kind == NodeKind::HeaderItem ||
           kind == NodeKind::InputAccessory || kind == NodeKind::Overlay;
}

// What may be culled at all: not a root of its own, not lifted to the window, nothing animated.
bool culling_state_cullable(const Node& n) {
    return !culling_state_detached_root(n.kind) && !n.fixed && n.extras().live.empty();
}

// A deferred node that hears its own asking (a component's stand-in, which it then fills) rather
// than one a script replaces.
bool culling_state_built_in_place(const Node& n) { return n.listeners.has(ops::EventKind::ViewableItemsChange); }

// Kinds whose children culled frames reach.
bool culling_state_frames_children(NodeKind kind) { return kind != NodeKind::List && has_native_children(kind); }

}  // namespace

std::optional<Key> ScrollPart::cull_scope(Key key) const {
    if (!m_cycle.culling_enabled) return std::nullopt;
    return viewport_scope(key);
}

std::optional<Key> ScrollPart::viewport_scope(Key key) const {
    if (m_layout.grid()) return std::nullopt;
    for (Key k = key; k != NO_KEY && k != m_root; k = node(k).parent) {
        const Node& n = node(k);
        if (n.list()) return std::nullopt;
        if (n.kind == NodeKind::Cell || culling_state_detached_root(n.kind) || n.fixed) return std::nullopt;
        if (n.in_text_block && n.layout_node && n.kind != NodeKind::Text) return std::nullopt;
        // A scroll view's own viewport shows its content, not the view itself.
        if (n.kind == NodeKind::Scroll && k != key) {
            if (!n.scroll() || n.scroll()->maximum_zoom > n.scroll()->minimum_zoom) return std::nullopt;
            return k;
        }
        if (!n.extras().live.empty()) return std::nullopt;
    }
    return std::nullopt;
}

bool ScrollPart::uncull(Key key) {
    std::vector<Key> path;
    Key k = key;
    while (!node(k).created) {
        if (!node(k).held_back) return false;
        path.push_back(k);
        Key parent = node(k).parent;
        if (parent == NO_KEY || k == m_root) return false;
        k = parent;
    }
    // Creating a node creates its children with it: a node already created on the way down is not
    // inserted twice.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (!node(*it).created) make_culled(node(*it).parent, *it);
    return node(key).created;
}

void ScrollPart::make_culled(Key parent, Key key) {
    m_mounting.ensure_created(key);
    m_mount.push_back(mount::item::Insert{native_before(parent, key), node(parent).id, node(key).id});
    m_tree_changed = true;
}

void ScrollPart::ask_row(Key key) {
    Node& n = node(key);
    if (n.asked) return;
    n.asked = true;
    m_cycle.asked_rows.push_back(n.id);
}

void ScrollPart::filled(Key key) {
    Node& n = node(key);
    if (!n.cullable || n.created || !culling_state_built_in_place(n)) return;
    n.cullable = false;
    n.asked = true;
    if (n.parent == NO_KEY || !node(n.parent).created || !n.layout_node) return;
    if (!hold_back(n.parent, key)) create_attached(key);
}

bool ScrollPart::hold_back(Key parent, Key key) {
    Node& n = node(key);
    // A deferred node waits: for the walk over its scroll view's viewport in a scope (with culling
    // or without), else until its row is asked for. A node that hears its own asking is built in
    // place: once asked it is made like any other.
    if (n.cullable) {
        if (viewport_scope(key) && culling_state_cullable(n) && wait_for_walk(parent, key)) return true;
        ask_row(key);
        if (!culling_state_built_in_place(n)) return true;
        n.cullable = false;
    }
    // In a scope the culling walk makes what comes near the scroll view's viewport.
    if (defer_creation(parent, key)) return true;
    if (!m_cycle.culling_enabled || m_layout.grid()) return false;
    // The first views of a commit are made at once so that a small interface shows whole.
    if (m_cycle.pace.created < pace::PACED_FROM && !m_settling.culling.forced) return false;
    const auto& followers = m_settling.followers;
    if (n.created || !culling_state_cullable(n) || n.sticky_insets() ||
        std::find(followers.begin(), followers.end(), key) != followers.end())
        return false;
    for (Key a = parent; a != NO_KEY; a = node(a).parent) {
        const Node& an = node(a);
        if (culling_state_detached_root(an.kind) || an.fixed || !culling_state_cullable(an)) return false;
        if (an.kind == NodeKind::Scroll || an.kind == NodeKind::Cell) {
            n.held_back = true;
            m_cycle.held_back_nodes.emplace_back(key, n.id);
            m_cycle.culling_changed = true;
            m_held_due = true;
            return true;
        }
    }
    return false;
}

void ScrollPart::cull_frames_in(Key key, bool zero, float parent_x, float parent_y) {
    Node& n = node(key);
    n.held_back = true;
    if (!n.layout_node) return;
    const uint32_t ln = *n.layout_node;
    const kiv_layout::Layout& l = m_layout.layout(ln);
    const bool hidden = zero || m_layout.style(ln).display == kiv_layout::Display::None;
    const bool cells = m_layout.cell_mode();
    const float sx = cells ? 1.0f / m_layout.grid()->cell_width : m_scale;
    const float sy = cells ? 1.0f / m_layout.grid()->cell_height : m_scale;
    std::array<float, 4> frame{0, 0, 0, 0};
    if (!hidden) {
        const kiv_layout::Layout f = rounded(l, parent_x, parent_y, sx, sy);
        frame = {f.location.x, f.location.y, f.size.width, f.size.height};
    }
    if (n.scroll() && !hidden) {
        // The content size the view gets when it is made.
        const float width = std::max(l.content_extents.right + l.padding.right, l.size.width);
        const float height = std::max(l.content_extents.bottom + l.padding.bottom, l.size.height);
        n.scroll()->content_size = std::pair{width, height};
        n.scroll()->content_sent = false;
    }
    if (n.parent != NO_KEY) {
        const Node& p = node(n.parent);
        if (p.scroll() && p.scroll()->horizontal && p.rtl && p.scroll()->content_size)
            frame[0] = p.scroll()->content_size->first - frame[0] - frame[2];
    }
    if (frame != n.last_frame) {
        n.last_frame = frame;
        if (n.listeners.has(ops::EventKind::Layout)) m_events.push_back(JsEvent{n.id, ops::EventKind::Layout, frame});
    }
    m_layout.clear_frames(ln);
    if (!culling_state_frames_children(n.kind)) return;
    const float cx = parent_x + l.location.x, cy = parent_y + l.location.y;
    // The walk changes no child list, so it goes over the node's own one: a copy would cost every
    // held-back node with children an allocation each time its frames are kept up to date.
    for (size_t i = 0; i < n.children.size(); ++i) {
        const Key c = n.children[i];
        const Node& child = node(c);
        if (culling_state_detached_root(child.kind) || child.fixed || !culling_state_cullable(child) || child.created) continue;
        cull_frames_in(c, hidden, cx, cy);
    }
}

}  // namespace kiv_core::core
