// The core-side state of culling: scopes, mounting held-back nodes, and asked rows.

#include "kiv-core/core/culling_state.h"

#include "kiv-core/core/core.h"

#include <vector>

namespace kiv_core::core::cull {

namespace {

bool detached_root(NodeKind kind) {
    return kind == NodeKind::Screen || kind == NodeKind::Modal || kind == NodeKind::HeaderItem ||
           kind == NodeKind::InputAccessory || kind == NodeKind::Overlay;
}

}  // namespace

std::optional<Key> cull_scope(const Core& core, Key key) {
    if (!core.settling.culling.enabled || core.layout.grid()) return std::nullopt;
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
        if (!n.live.empty()) return std::nullopt;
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
    uint32_t id = core.node(key).id;
    if (!core.settling.culling.asked.insert(id).second) return;
    core.settling.culling.asked_rows.push_back(id);
}

}  // namespace kiv_core::core::cull
