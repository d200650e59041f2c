// A run of inserts under one parent, applied in one pass. Reordering or refilling a long keyed list
// sends thousands of inserts to one parent; each on its own would search the parent's children and
// its layout children for its place and shift both, which makes a whole reorder quadratic. Here
// the order is followed in a linked list and the two child lists are written once at the end, while
// every op still has the effects, and sends the mount items, that `insert` gives it.

#include "kiv-core/core/core.h"
#include "kiv-core/core/culling_state.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/fatal.h"

#include <unordered_map>
#include <unordered_set>

namespace kiv_core::core {

namespace {

// Shorter runs go op by op: the saving would not pay for the set-up.
constexpr size_t PLACE_RUN_MIN = 16;

}  // namespace

bool Core::place_children(uint32_t parent_id,
                          const std::vector<std::pair<uint32_t, std::optional<uint32_t>>>& run) {
    if (run.size() < PLACE_RUN_MIN) return false;
    auto parent_key = key(parent_id);
    if (!parent_key || *parent_key == NO_KEY) return false;
    const Key parent = *parent_key;
    {
        const Node& p = node(parent);
        // Parents whose inserts do more than link a child: inline text, lists and their cells, the
        // built-in scroll bar that appends go before, effects without children, and classes that
        // depend on a child's place among its siblings.
        if (p.kind == NodeKind::Text || p.kind == NodeKind::List || p.list || !p.layout_node ||
            (p.scroll && p.scroll->scrollbar) || (p.shader && p.shader->sub_kind >= 3) ||
            p.cls.position_dependent_children || (p.cls.class_props && p.cls.class_props->space))
            return false;
        if (layout.children(*p.layout_node).size() != p.children.size()) return false;
    }
    const Node& p = node(parent);
    // A plain child lays out under the parent and stacks in children order, so the native view it
    // goes before is simply the next created sibling.
    auto plain = [&](const Node& c) {
        return c.layout_node && !c.fixed && !c.apart && !c.sticky_insets && c.z_index == 0 &&
               c.kind != NodeKind::Overlay && c.kind != NodeKind::HeaderItem && !c.in_text_block &&
               !c.cls.has_space && is_layout_child(p, c);
    };
    for (Key k : p.children)
        if (!plain(node(k)) || (p.created && !node(k).created)) return false;

    // Every op must be one `insert` would accept; the run is checked whole before anything changes.
    std::unordered_set<Key> present(p.children.begin(), p.children.end());
    std::vector<std::pair<Key, Key>> keys;
    keys.reserve(run.size());
    for (const auto& [child_id, anchor_id] : run) {
        auto child = key(child_id);
        if (!child || *child == root || *child == parent) return false;
        const Node& c = node(*child);
        if (c.parent != NO_KEY && c.parent != parent) return false;
        if (c.parent == NO_KEY) {
            if (!plain(c)) return false;
            for (Key a = p.parent; a != NO_KEY; a = node(a).parent)
                if (a == *child) return false;
        }
        Key anchor = NO_KEY;
        if (anchor_id) {
            auto a = key(*anchor_id);
            if (!a || *a == *child || !present.count(*a)) return false;
            anchor = *a;
        }
        present.insert(*child);
        keys.emplace_back(*child, anchor);
    }

    // The children as a linked list: key → (previous, next).
    std::unordered_map<Key, std::pair<Key, Key>> links;
    links.reserve(present.size());
    Key head = NO_KEY, tail = NO_KEY;
    for (Key k : p.children) {
        links[k] = {tail, NO_KEY};
        if (tail != NO_KEY)
            links[tail].second = k;
        else
            head = k;
        tail = k;
    }
    auto unlink_key = [&](Key k) {
        auto it = links.find(k);
        auto [prev, next] = it->second;
        (prev != NO_KEY ? links[prev].second : head) = next;
        (next != NO_KEY ? links[next].first : tail) = prev;
        links.erase(it);
    };
    auto link_before = [&](Key k, Key anchor) {
        if (anchor == NO_KEY) {
            links[k] = {tail, NO_KEY};
            (tail != NO_KEY ? links[tail].second : head) = k;
            tail = k;
            return;
        }
        Key prev = links[anchor].first;
        links[k] = {prev, anchor};
        links[anchor].first = k;
        (prev != NO_KEY ? links[prev].second : head) = k;
    };

    std::vector<uint32_t> placed;
    placed.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto [child, anchor] = keys[i];
        if (node(child).parent != NO_KEY) {
            if (components.reordered.empty() || components.reordered.back() != parent_id)
                components.reordered.push_back(parent_id);
            unlink_key(child);
            node(child).parent = NO_KEY;
            classes_unlinked(parent, child);
            if (node(child).cull_listed) relayout_requested = true;
        }
        set_inline(child, false);
        node(child).hidden_in_text = false;
        node(child).parent = parent;
        link_before(child, anchor);
        classes_inserted(parent, child);
        placed.push_back(*node(child).layout_node);
        if (node(parent).created && !cull::hold_back(*this, parent, child)) {
            ensure_created(child);
            std::optional<uint32_t> before;
            for (Key s = links[child].second; s != NO_KEY; s = links[s].second)
                if (node(s).created) {
                    before = node(s).id;
                    break;
                }
            mount.push_back(mount::item::Insert{before, parent_id, run[i].first});
        }
    }

    std::vector<Key> order;
    std::vector<uint32_t> laid;
    order.reserve(links.size());
    laid.reserve(links.size());
    for (Key k = head; k != NO_KEY; k = links[k].second) {
        order.push_back(k);
        laid.push_back(*node(k).layout_node);
    }
    if (order.size() != links.size()) fatal("a parent's children in one order");
    Node& pn = node(parent);
    pn.children = std::move(order);
    layout.set_child_order(*pn.layout_node, std::move(laid), placed);
    tree_changed = true;
    layout_dirty = true;
    return true;
}

}  // namespace kiv_core::core
