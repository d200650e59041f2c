// The core-side state of culling: scopes, mounting held-back nodes, and asked rows.

#include "kiv-core/core/scroll/culling_state.h"

#include "kiv-core/core/core.h"
#include "kiv-core/core/layout/layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv_core::core::cull {

namespace {

bool detached_root(NodeKind kind) {
    return kind == NodeKind::Screen || kind == NodeKind::Modal || kind == NodeKind::HeaderItem ||
           kind == NodeKind::InputAccessory || kind == NodeKind::Overlay;
}

// What may be culled at all: not a root of its own, not lifted to the window, nothing animated.
bool culling_state_cullable(const Node& n) {
    return !detached_root(n.kind) && !n.fixed && n.extras().live.empty();
}

// Kinds whose children culled frames reach.
bool culling_state_frames_children(NodeKind kind) { return kind != NodeKind::List && has_native_children(kind); }

}  // namespace

std::optional<Key> cull_scope(const Core& core, Key key) {
    if (!core.cycle.culling_enabled || core.layout.grid()) return std::nullopt;
    for (Key k = key; k != NO_KEY && k != core.root; k = core.node(k).parent) {
        const Node& n = core.node(k);
        if (n.list) return std::nullopt;
        if (n.kind == NodeKind::Cell || detached_root(n.kind) || n.fixed) return std::nullopt;
        if (n.in_text_block && n.layout_node && n.kind != NodeKind::Text) return std::nullopt;
        // A scroll view's own viewport shows its content, not the view itself.
        if (n.kind == NodeKind::Scroll && k != key) {
            if (!n.scroll || n.scroll->maximum_zoom > n.scroll->minimum_zoom) return std::nullopt;
            return k;
        }
        if (!n.extras().live.empty()) return std::nullopt;
    }
    return std::nullopt;
}

bool uncull(Core& core, Key key) {
    std::vector<Key> path;
    Key k = key;
    while (!core.node(k).created) {
        if (!core.node(k).held_back) return false;
        path.push_back(k);
        Key parent = core.node(k).parent;
        if (parent == NO_KEY || k == core.root) return false;
        k = parent;
    }
    // Creating a node creates its children with it: a node already created on the way down is not
    // inserted twice.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (!core.node(*it).created) make_culled(core, core.node(*it).parent, *it);
    return core.node(key).created;
}

void make_culled(Core& core, Key parent, Key key) {
    core.ensure_created(key);
    core.mount.push_back(mount::item::Insert{core.native_before(parent, key), core.node(parent).id, core.node(key).id});
    core.tree_changed = true;
}

void ask_row(Core& core, Key key) {
    Node& n = core.node(key);
    if (n.asked) return;
    n.asked = true;
    core.cycle.asked_rows.push_back(n.id);
}

bool hold_back(Core& core, Key parent, Key key) {
    Node& n = core.node(key);
    // A deferred node waits: culled like any other in a scope, else until its row is asked for.
    if (n.cullable) {
        if (!(cull_scope(core, key) && culling_state_cullable(n) && core.defer_creation(parent, key)))
            ask_row(core, key);
        return true;
    }
    // In a scope the culling walk makes what comes near the scroll view's viewport.
    if (core.defer_creation(parent, key)) return true;
    if (!core.cycle.culling_enabled || core.layout.grid()) return false;
    // The first views of a commit are made at once so that a small interface shows whole.
    if (core.cycle.pace.created < pace::PACED_FROM && !core.settling.culling.forced) return false;
    const auto& followers = core.settling.followers;
    if (n.created || !culling_state_cullable(n) || n.sticky_insets ||
        std::find(followers.begin(), followers.end(), key) != followers.end())
        return false;
    for (Key a = parent; a != NO_KEY; a = core.node(a).parent) {
        const Node& an = core.node(a);
        if (detached_root(an.kind) || an.fixed || !culling_state_cullable(an)) return false;
        if (an.kind == NodeKind::Scroll || an.kind == NodeKind::Cell) {
            n.held_back = true;
            core.cycle.held_back_nodes.emplace_back(key, n.id);
            core.cycle.culling_changed = true;
            return true;
        }
    }
    return false;
}

void cull_frames_in(Core& core, Key key, bool zero, float parent_x, float parent_y) {
    Node& n = core.node(key);
    n.held_back = true;
    if (!n.layout_node) return;
    const uint32_t ln = *n.layout_node;
    const kiv_layout::Layout& l = core.layout.layout(ln);
    const bool hidden = zero || core.layout.style(ln).display == kiv_layout::Display::None;
    const bool cells = core.layout.cell_mode();
    const float sx = cells ? 1.0f / core.layout.grid()->cell_width : core.display_scale();
    const float sy = cells ? 1.0f / core.layout.grid()->cell_height : core.display_scale();
    std::array<float, 4> frame{0, 0, 0, 0};
    if (!hidden) {
        const kiv_layout::Layout f = rounded(l, parent_x, parent_y, sx, sy);
        frame = {f.location.x, f.location.y, f.size.width, f.size.height};
    }
    if (n.scroll && !hidden) {
        // The content size the view gets when it is made.
        const float width = std::max(l.content_extents.right + l.padding.right, l.size.width);
        const float height = std::max(l.content_extents.bottom + l.padding.bottom, l.size.height);
        n.scroll->content_size = std::pair{width, height};
        n.scroll->content_sent = false;
    }
    if (n.parent != NO_KEY) {
        const Node& p = core.node(n.parent);
        if (p.scroll && p.scroll->horizontal && p.rtl && p.scroll->content_size)
            frame[0] = p.scroll->content_size->first - frame[0] - frame[2];
    }
    if (frame != n.last_frame) {
        n.last_frame = frame;
        if (n.listeners.has(ops::EventKind::Layout)) core.events.push_back(JsEvent{n.id, ops::EventKind::Layout, frame});
    }
    core.layout.clear_frames(ln);
    if (!culling_state_frames_children(n.kind)) return;
    const float cx = parent_x + l.location.x, cy = parent_y + l.location.y;
    for (Key c : std::vector<Key>(n.children)) {
        const Node& child = core.node(c);
        if (detached_root(child.kind) || child.fixed || !culling_state_cullable(child) || child.created) continue;
        cull_frames_in(core, c, hidden, cx, cy);
    }
}

}  // namespace kiv_core::core::cull
