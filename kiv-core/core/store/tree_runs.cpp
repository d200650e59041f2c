// A run of inserts under one parent, applied in one pass. Reordering or refilling a long keyed list
// sends thousands of inserts to one parent; each on its own would search the parent's children and
// its layout children for its place and shift both, which makes a whole reorder quadratic. Here
// the order is followed in a linked list and the two child lists are written once at the end, while
// every op still has the effects, and sends the mount items, that `insert` gives it. A run of
// removes (a list emptied) likewise gives up the parent's children at once, after each child has
// left as its `Remove` would have it leave.

#include "kiv-core/core/core.h"
#include "kiv-core/core/classes/places.h"
#include "kiv-core/core/scroll/culling_state.h"
#include "kiv-core/core/store/child_places.h"
#include "kiv-core/core/store/insert_runs.h"
#include "kiv-core/core/events/intercept.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/fatal.h"

#include <algorithm>
#include <vector>

namespace kiv_core::core {

namespace {

// Shorter runs go op by op: the saving would not pay for the set-up.
constexpr size_t PLACE_RUN_MIN = 16;

// A child's neighbours while a run is placed: `linked` while the child is linked under the parent,
// `arriving` once the run has checked it.
struct RunLink {
    Key prev = NO_KEY;
    Key next = NO_KEY;
    bool linked = false;
    bool arriving = false;
    // Once the run has mounted the child, and the view it then goes before.
    bool mounting = false;
    std::optional<uint32_t> before;
};

// The links of one run by key, for the parent's children and the run's own: an open-addressed
// table sized to those keys, so that a run costs memory for what it places and nothing after it.
// A key's place is the key modulo a prime: the keys of one list are mostly close together or a
// row's node count apart, so neighbouring children stay near each other in the table and a regular
// gap between keys spreads them as well as consecutive keys.
class RunLinks {
public:
    explicit RunLinks(size_t keys) : m_entries(prime_at_least(std::max<size_t>(17, keys * 2 + 1))) {}
    // The key's entry, made empty if it has none.
    RunLink& operator[](Key k) {
        Entry& e = m_entries[slot(k)];
        if (e.key == NO_KEY) {
            if (++m_used * 2 > m_entries.size()) fatal("a run's links outgrow their table");
            e.key = k;
        }
        return e.link;
    }
    // The key's entry, or none.
    const RunLink* find(Key k) const {
        const Entry& e = m_entries[slot(k)];
        return e.key == NO_KEY ? nullptr : &e.link;
    }

private:
    struct Entry {
        Key key = NO_KEY;
        RunLink link;
    };
    static size_t prime_at_least(size_t n) {
        for (;; ++n) {
            bool prime = n % 2 != 0;
            for (size_t d = 3; prime && d * d <= n; d += 2) prime = n % d != 0;
            if (prime) return n;
        }
    }
    size_t slot(Key k) const {
        const size_t capacity = m_entries.size();
        size_t i = k % capacity;
        while (m_entries[i].key != NO_KEY && m_entries[i].key != k)
            if (++i == capacity) i = 0;
        return i;
    }

    std::vector<Entry> m_entries;
    size_t m_used = 0;
};

}  // namespace

bool Core::place_children(uint32_t parent_id,
                          const std::vector<std::pair<uint32_t, std::optional<uint32_t>>>& run) {
    if (run.size() < PLACE_RUN_MIN) return false;
    auto parent_key = key(parent_id);
    if (!parent_key || *parent_key == NO_KEY) return false;
    const Key parent = *parent_key;
    {
        const Node& p = node(parent);
        // Parents whose inserts do more than link a child: inline text, lists and their cells,
        // effects without children, and sibling spacing. Children whose classes test their place
        // are settled by the round, once the run has placed them all.
        if (p.kind == NodeKind::Text || p.kind == NodeKind::List || p.list() || !p.layout_node ||
            (p.extras().shader && p.extras().shader->sub_kind >= 3) ||
            (p.cls.class_props && p.cls.class_props->space))
            return false;
    }
    const Node& p = node(parent);
    // A scroll view's built-in bar stays its last child, whatever the run does: it is kept out of
    // the linked order below and put back at its end, and an op that appends goes before it, as
    // `insert` places it.
    const Key bar = p.scroll() && p.scroll()->scrollbar ? *p.scroll()->scrollbar : NO_KEY;
    if (bar != NO_KEY && (p.children.empty() || p.children.back() != bar)) return false;
    const bool bar_laid_out = bar != NO_KEY && node(bar).layout_node && is_layout_child(p, node(bar));
    {
        const auto& laid = layout.children(*p.layout_node);
        if (laid.size() != p.children.size() - (bar != NO_KEY && !bar_laid_out ? 1 : 0)) return false;
        if (bar_laid_out && laid.back() != *node(bar).layout_node) return false;
    }
    // A plain child lays out under the parent and stacks in children order, so the native view it
    // goes before is simply the next created sibling.
    auto plain = [&](const Node& c) {
        return c.layout_node && !c.fixed && !c.apart && !c.sticky_insets() && c.z_index == 0 &&
               c.kind != NodeKind::Overlay && c.kind != NodeKind::HeaderItem && !c.in_text_block &&
               !c.cls.has_space && is_layout_child(p, c);
    };
    for (Key k : p.children)
        if (k != bar && (!plain(node(k)) || (p.created && !node(k).created))) return false;

    // The children as a linked list, in a table of this run's keys.
    RunLinks table(p.children.size() + run.size());
    auto listed = [&](Key k) {
        const RunLink* link = table.find(k);
        return link && link->linked;
    };
    auto arrived = [&](Key k) {
        const RunLink* link = table.find(k);
        return link && link->arriving;
    };

    // Every op must be one `insert` would accept; the run is checked whole before anything changes.
    Key head = NO_KEY, tail = NO_KEY;
    for (Key k : p.children) {
        if (k == bar) continue;
        table[k] = RunLink{tail, NO_KEY, true};
        if (tail != NO_KEY)
            table[tail].next = k;
        else
            head = k;
        tail = k;
    }
    size_t linked = p.children.size() - (bar != NO_KEY ? 1 : 0);
    std::vector<std::pair<Key, Key>> keys;
    keys.reserve(run.size());
    for (const auto& [child_id, anchor_id] : run) {
        auto child = key(child_id);
        if (!child || *child == root || *child == parent || *child == bar) return false;
        const Node& c = node(*child);
        if (c.parent != NO_KEY && c.parent != parent) return false;
        if (c.parent == NO_KEY) {
            if (!plain(c)) return false;
            for (Key a = p.parent; a != NO_KEY; a = node(a).parent)
                if (a == *child) return false;
        }
        // An op before the bar appends to the linked order, which the bar follows.
        Key anchor = NO_KEY;
        if (anchor_id) {
            auto a = key(*anchor_id);
            if (!a) return false;
            if (*a != bar) {
                if (*a == *child || !(listed(*a) || arrived(*a))) return false;
                anchor = *a;
            }
        }
        table[*child].arriving = true;
        keys.emplace_back(*child, anchor);
    }

    auto unlink_key = [&](Key k) {
        RunLink& link = table[k];
        (link.prev != NO_KEY ? table[link.prev].next : head) = link.next;
        (link.next != NO_KEY ? table[link.next].prev : tail) = link.prev;
        link.linked = false;
        --linked;
    };
    auto link_before = [&](Key k, Key anchor) {
        ++linked;
        if (anchor == NO_KEY) {
            table[k] = RunLink{tail, NO_KEY, true, table[k].arriving};
            (tail != NO_KEY ? table[tail].next : head) = k;
            tail = k;
            return;
        }
        Key prev = table[anchor].prev;
        table[k] = RunLink{prev, anchor, true, table[k].arriving};
        table[anchor].prev = k;
        (prev != NO_KEY ? table[prev].next : head) = k;
    };

    std::vector<uint32_t> placed;
    placed.reserve(keys.size());
    // The children this run mounts, sent once the order is final (see below).
    std::vector<Key> mounting;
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
        settling.overlays.note_moved(child);
        link_before(child, anchor);
        classes_inserted(parent, child);
        placed.push_back(*node(child).layout_node);
        if (node(parent).created && !cull::hold_back(*this, parent, child)) {
            ensure_created(child);
            table[child].mounting = true;
            mounting.push_back(child);
        }
    }

    // The inserts go out in the children's final order, each before the next sibling this run
    // leaves where it was (or last): a list is built from its end, and sending its inserts in that
    // order would put every view at the front of its parent's views, one shift of all the others
    // each. Children of one gap follow each other in order, so the native order ends the same.
    if (!mounting.empty()) {
        // After the last created sibling comes the bar's view, when it stacks above the children
        // (the children all stack plainly, at z-index 0).
        std::optional<uint32_t> before;
        if (bar != NO_KEY) {
            const Node& b = node(bar);
            if (b.layout_node && b.created && b.kind != NodeKind::Overlay && !b.fixed &&
                (b.apart || b.z_index >= 0))
                before = b.id;
        }
        for (Key k = tail; k != NO_KEY; k = table[k].prev) {
            if (table[k].mounting) {
                table[k].before = before;
            } else if (node(k).created) {
                before = node(k).id;
            }
        }
        for (Key k = head; k != NO_KEY; k = table[k].next)
            if (table[k].mounting)
                mount.push_back(mount::item::Insert{table[k].before, parent_id, node(k).id});
    }

    std::vector<Key> order;
    std::vector<uint32_t> laid;
    order.reserve(linked);
    laid.reserve(linked);
    for (Key k = head; k != NO_KEY && order.size() <= linked; k = table[k].next) {
        order.push_back(k);
        laid.push_back(*node(k).layout_node);
    }
    if (order.size() != linked) fatal("a parent's children in one order");
    if (bar != NO_KEY) {
        order.push_back(bar);
        if (bar_laid_out) laid.push_back(*node(bar).layout_node);
    }
    Node& pn = node(parent);
    pn.children = std::move(order);
    classes::children_moved(*this, parent, 0);
    layout.set_child_order(*pn.layout_node, std::move(laid), placed);
    tree_changed = true;
    ++settling.overlays.shape_changes;
    layout_dirty = true;
    if (pn.cullable) cull::filled(*this, parent);
    return true;
}

}  // namespace kiv_core::core

namespace kiv_core::core {

InsertRun place_insert_run(Core& core, const std::vector<ops::Op>& ops, size_t from) {
    if (from >= ops.size()) return {};
    const auto* first = std::get_if<ops::op::Insert>(&ops[from]);
    if (!first) return {};
    std::vector<std::pair<uint32_t, std::optional<uint32_t>>> run;
    for (size_t i = from; i < ops.size(); ++i) {
        const auto* insert = std::get_if<ops::op::Insert>(&ops[i]);
        if (!insert || insert->parent != first->parent) break;
        // What a component intercepts goes to it op by op, as `apply` hands it.
        if (component_side_op(core, ops[i])) break;
        run.emplace_back(insert->child, insert->anchor);
    }
    if (run.empty()) return {1, false};
    const bool intercepting = core.components.intercept && core.components.interceptors > 0;
    const bool placed = !intercepting && run.size() >= PLACE_RUN_MIN && core.place_children(first->parent, run);
    return {run.size(), placed};
}

}  // namespace kiv_core::core

namespace kiv_core::core {

size_t Core::unlink_children(uint32_t parent_id, const std::vector<uint32_t>& run) {
    if (run.size() < PLACE_RUN_MIN) return 0;
    auto parent_key = key(parent_id);
    if (!parent_key || *parent_key == NO_KEY) return 0;
    const Key parent = *parent_key;
    {
        // Parents whose children do more than leave: inline text, lists and their cells, sibling
        // spacing, and classes that test the children's places (which would be counted from each
        // child's own place as it left).
        const Node& p = node(parent);
        if (p.kind == NodeKind::Text || p.kind == NodeKind::List || p.list() ||
            (p.cls.class_props && p.cls.class_props->space) || p.cls.position_dependent_children)
            return 0;
    }
    // A child leaves plainly when its `Remove` touches nothing but the two child lists, itself and
    // the mount items. The run ends before the first op that `Remove` would refuse or that does
    // more: that op and the rest go op by op. Each child leaves whole while it is at hand, but for
    // its place among the children, which all give up at once below; until then a cleared parent
    // link marks it, which also finds a child named twice.
    auto plain = [&](const Node& c) {
        return c.parent == parent && !(c.input() && c.scroll() && c.scroll()->scrollbar) && !c.cls.has_space &&
               c.kind != NodeKind::HeaderItem && c.kind != NodeKind::InputAccessory;
    };
    // Room for the run's items at once, growing as pushing one at a time would.
    if (const size_t needed = mount.size() + run.size(); needed > mount.capacity())
        mount.reserve(std::max(needed, mount.capacity() * 2));
    std::vector<Key> leaving;
    leaving.reserve(run.size());
    // The layout children that leave with them, taken from the parent's layout in one step below.
    std::vector<uint32_t> laid_out;
    for (uint32_t id : run) {
        auto child = key(id);
        if (!child || *child == NO_KEY) break;
        Node& c = node(*child);
        if (!plain(c)) break;
        leaving.push_back(*child);
        c.parent = NO_KEY;
        tree_changed = true;
        ++settling.overlays.shape_changes;
        settling.overlays.note_moved(*child);
        // --- commit round: shader inputs ---
        if (!settling.settled.shader_nodes.empty()) settling.settled.removals.push_back(parent_id);
        // --- end commit round ---
        classes_unlinked(parent, *child);
        if (c.cull_listed) relayout_requested = true;
        const Node& p = node(parent);
        if (c.layout_node && is_layout_child(p, c)) {
            if (p.layout_node) laid_out.push_back(*c.layout_node);
            layout_dirty = true;
        }
        if (c.created && p.created && c.kind != NodeKind::Overlay && !c.fixed)
            mount.push_back(mount::item::Remove{c.id});
    }
    if (!laid_out.empty()) layout.remove_children_of(*node(parent).layout_node, laid_out);
    if (leaving.empty()) return 0;

    // The children that left, mostly a stretch of the list in its order (a list emptied or cut
    // short): found from where the first stood without reading the nodes. The classes' places
    // count from the first that left, where the first of the single removals would have left them.
    GapList<Key>& children = node(parent).children;
    std::optional<size_t> first = place_among(children, leaving.front());
    if (!first) fatal("child of parent");
    bool stretch = *first + leaving.size() <= children.size();
    for (size_t i = 0; stretch && i < leaving.size(); ++i) stretch = children[*first + i] == leaving[i];
    if (stretch) {
        const auto from = children.begin() + std::ptrdiff_t(*first);
        children.erase(from, from + std::ptrdiff_t(leaving.size()));
    } else if (leaving.size() * 2 >= children.size()) {
        // Most of the children: one pass over them all.
        size_t at = children.size();
        for (size_t i = 0; i < children.size(); ++i)
            if (node(children[i]).parent == NO_KEY) {
                at = i;
                break;
            }
        first = at;
        erase_if(children, [this](Key k) { return node(k).parent == NO_KEY; });
    } else {
        // A few of many, here and there: each found as its single removal finds it.
        for (Key k : leaving) {
            auto at = place_among(children, k);
            if (!at) fatal("child of parent");
            first = std::min(*first, *at);
            children.erase(children.begin() + std::ptrdiff_t(*at));
        }
    }
    classes::children_moved(*this, parent, *first);
    return leaving.size();
}

InsertRun place_remove_run(Core& core, const std::vector<ops::Op>& ops, size_t from) {
    if (from >= ops.size()) return {};
    const auto* first = std::get_if<ops::op::Remove>(&ops[from]);
    if (!first) return {};
    std::vector<uint32_t> run;
    for (size_t i = from; i < ops.size(); ++i) {
        const auto* remove = std::get_if<ops::op::Remove>(&ops[i]);
        if (!remove || remove->parent != first->parent) break;
        // What a component intercepts goes to it op by op, as `apply` hands it.
        if (component_side_op(core, ops[i])) break;
        run.push_back(remove->child);
    }
    if (run.empty()) return {1, false};
    const bool intercepting = core.components.intercept && core.components.interceptors > 0;
    const size_t placed = intercepting ? 0 : core.unlink_children(first->parent, run);
    // The ops after the run's placed part go op by op, from the first it did not take.
    if (placed > 0) return {placed, true};
    return {run.size(), false};
}

void apply_runs(Core& core, std::vector<ops::Op>& ops,
                const std::function<bool(size_t at, const ApplyError& error)>& refused) {
    // Up to here the ops go one by one: a run the store did not place at once.
    size_t one_by_one = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
        if (i >= one_by_one) {
            InsertRun run = place_insert_run(core, ops, i);
            if (run.length == 0) run = place_remove_run(core, ops, i);
            if (run.placed) {
                i += run.length - 1;
                continue;
            }
            one_by_one = i + run.length;
        }
        auto done = core.apply(std::move(ops[i]));
        if (!done && !refused(i, done.error())) return;
    }
}

}  // namespace kiv_core::core
