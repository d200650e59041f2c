// Tree edits: inserting, moving, unlinking and releasing nodes, keeping the children lists, the
// layout tree and the native view tree in step.

#include "kiv-core/core/core.h"
#include "kiv-core/core/classes/resolutions.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/scroll/culling_state.h"
#include "kiv-core/core/scroll/viewports.h"
#include "kiv-core/core/store/child_places.h"

#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <array>

namespace kiv_core::core {

bool Core::is_inline(const Node& child) const {
    if (child.parent == NO_KEY) return false;
    return node(child.parent).kind == NodeKind::Text && !child.fixed;
}

bool Core::is_layout_child(const Node& parent, const Node& child) const {
    return parent.kind != NodeKind::List && !hosts_own_hierarchy(child.kind) && !child.fixed && !child.apart;
}

namespace {

// The lists searched last on this thread and where the key was found in each: the place the next
// search of the same list starts from. A list is known by its address, which stays while its node
// lives; a list that took the address of one gone only starts from a worse place, as every search
// covers the whole list when it must.
struct PlaceHint {
    const GapList<uint32_t>* list = nullptr;
    size_t at = 0;
};
constexpr size_t PLACE_HINTS = 8;
thread_local std::array<PlaceHint, PLACE_HINTS> place_hints{};
thread_local size_t next_place_hint = 0;

// The hint of `keys`, taken over from the oldest list when it has none: a move searches its old
// parent's children and layout children, then its new parent's, so a few lists are in play at once.
PlaceHint& place_hint(const GapList<uint32_t>& keys) {
    for (PlaceHint& hint : place_hints)
        if (hint.list == &keys) return hint;
    PlaceHint& taken = place_hints[next_place_hint];
    next_place_hint = (next_place_hint + 1) % PLACE_HINTS;
    taken = PlaceHint{&keys, keys.size()};
    return taken;
}

}  // namespace

std::optional<size_t> place_among(const GapList<uint32_t>& keys, uint32_t key) {
    return find_near(keys, place_hint(keys).at, [key](uint32_t k) { return k == key; });
}

size_t Core::layout_index(Key parent, size_t index) const {
    const Node& p = node(parent);
    // Layout children are the laid-out siblings in children order. The place is given by the
    // nearest laid-out sibling, looked for on both sides at once: right after the previous one, or
    // at the place of the next one; none before puts the child first, none after puts it last.
    // Neither walk nor count covers the siblings beyond that neighbour.
    auto laid_out = [&](const Node& s) { return s.layout_node && is_layout_child(p, s) && !is_inline(s); };
    const auto& laid = layout.children(*p.layout_node);
    const size_t count = p.children.size();
    std::optional<size_t> found;
    for (size_t after = index + 1, before = index;; ++after, --before) {
        if (after >= count) {
            found = laid.size();
            break;
        }
        if (before == 0) {
            found = 0;
            break;
        }
        if (const Node& next = node(p.children[after]); laid_out(next)) {
            if (auto at = place_among(laid, *next.layout_node)) found = *at;
            break;
        }
        if (const Node& previous = node(p.children[before - 1]); laid_out(previous)) {
            if (auto at = place_among(laid, *previous.layout_node)) found = *at + 1;
            break;
        }
    }
    if (found && *found <= laid.size()) return *found;
    // A sibling that counts as laid out but is missing from the layout children: the place is
    // counted, as the layout tree does not know better.
    size_t counted = 0;
    for (size_t i = 0; i < index; ++i)
        if (laid_out(node(p.children[i]))) ++counted;
    return counted;
}

ApplyResult Core::insert(uint32_t parent_id, uint32_t child_id, std::optional<uint32_t> anchor_id) {
    auto parent_key = key(parent_id);
    if (!parent_key) return tl::unexpected(parent_key.error());
    auto child_key = key(child_id);
    if (!child_key) return tl::unexpected(child_key.error());
    Key parent = *parent_key, child = *child_key;

    std::optional<Key> anchor;
    if (anchor_id) {
        auto a = key(*anchor_id);
        if (!a) return tl::unexpected(a.error());
        anchor = *a;
    } else if (const Node& p = node(parent);
               p.scroll() && p.scroll()->scrollbar && *p.scroll()->scrollbar != child) {
        // The built-in scroll bar stays the last child.
        anchor = *p.scroll()->scrollbar;
    }

    if (child == root || child == parent) return tl::unexpected(ApplyError::cycle(child_id));
    // Only a node with children can be an ancestor: a new node, the usual child, goes in without a
    // walk up to the root, however deep the parent sits.
    if (!node(child).children.empty())
        for (Key k = node(parent).parent; k != NO_KEY; k = node(k).parent)
            if (k == child) return tl::unexpected(ApplyError::cycle(child_id));

    if (const Node& p = node(parent); p.extras().shader && p.extras().shader->sub_kind >= 3)
        log::warn("js", "node {} in screen effect {}: a screen effect or transition has no children",
                  child_id, parent_id);

    // A node's parent link says whether it is among the parent's children without a walk over them.
    if (anchor && (*anchor == child || node(*anchor).parent != parent))
        return tl::unexpected(ApplyError::bad_anchor(anchor_id.value_or(node(*anchor).id)));

    // A move: the old place is left first.
    if (Key old = node(child).parent; old != NO_KEY) {
        for (uint32_t id : {node(old).id, parent_id})
            if (components.reordered.empty() || components.reordered.back() != id)
                components.reordered.push_back(id);
        unlink(child, !node(parent).created);
    }

    Node& p = node(parent);
    Node& c = node(child);
    bool inline_child = p.kind == NodeKind::Text && !c.fixed;
    size_t index = p.children.size();
    if (anchor) {
        auto at = place_among(p.children, *anchor);
        if (!at) fatal("anchor is a child");
        index = *at;
    }
    set_inline(child, inline_child);
    if (!inline_child && c.hidden_in_text) c.hidden_in_text = false;
    c.parent = parent;
    p.children.insert(p.children.begin() + static_cast<std::ptrdiff_t>(index), child);
    classes::children_moved(*this, parent, index);
    tree_changed = true;
    ++settling.overlays.shape_changes;
    settling.overlays.note_moved(child);
    // A child that inherits its direction takes its new parent's.
    update_direction(child);
    classes_inserted(parent, child);

    if (inline_child) {
        // A deferred node inside text is asked for as its row.
        if (c.cullable) cull::ask_row(*this, child);
        mark_text_block(parent);
        return {};
    }

    if (p.kind == NodeKind::List) sync_layout_style(child);
    // A cell that was given its slot before it joined the list fills that slot now: the list only
    // measures and places the cells that fill its slots.
    if (p.list() && c.extras().slot) {
        const ops::ListSlot slot = *c.extras().slot;
        // A row slot given before the cell joined is judged now, against this list.
        if (slot.kind == ops::ListSlot::Kind::Item &&
            !p.list()->model->row_slot_in_reach(slot.index, node_count())) {
            list::warn_slot_out_of_reach(c.id, slot.index, p.list()->model->slots.size(), node_count());
            c.extras_mut().slot.reset();
        } else {
            p.list()->add_slot_cell(static_cast<uint32_t>(slot.kind), slot.index, child);
        }
    }
    if (c.kind == NodeKind::HeaderItem) mark(parent, dirty::SCREEN);
    // Inputs find an attached accessory by its name.
    if (c.kind == NodeKind::InputAccessory) accessory_attached(child, true);
    if (c.layout_node && is_layout_child(p, c)) {
        if (!p.layout_node) fatal("block parent has layout");
        layout.insert_child_at_index(*p.layout_node, layout_index(parent, index), *c.layout_node);
        layout_dirty = true;
    }
    if (p.created && c.kind != NodeKind::Overlay && !c.fixed && c.layout_node && !cull::hold_back(*this, parent, child)) {
        ensure_created(child);
        // In a list that scrolls in its parent's view, new cells go below its sticky headers.
        std::optional<uint32_t> before;
        if (p.is_list_in_parent_viewport()) before = viewport::below_sticky(*this, parent, child);
        if (!before) before = native_before(parent, child, index);
        mount.push_back(mount::item::Insert{before, parent_id, child_id});
    }
    if (p.cullable) cull::filled(*this, parent);
    return {};
}

// The child's place among its parent's children given up, and what a tree change tells.
void Core::leave_parent(Key parent, Node& p, Key child) {
    auto at = place_among(p.children, child);
    if (!at) fatal("child of parent");
    p.children.erase(p.children.begin() + static_cast<std::ptrdiff_t>(*at));
    classes::children_moved(*this, parent, *at);
    tree_changed = true;
    ++settling.overlays.shape_changes;
    settling.overlays.note_moved(child);
    // --- commit round: shader inputs ---
    // A child gone from beneath a shader changes what the shader pictures.
    if (!settling.settled.shader_nodes.empty()) settling.settled.removals.push_back(p.id);
    // --- end commit round ---
}

void Core::unlink(Key child, bool emit) {
    Node& c = node(child);
    Key parent = c.parent;
    if (parent == NO_KEY) fatal("child of parent");
    Node& p = node(parent);
    leave_parent(parent, p, child);
    if (p.list()) {
        auto& cells = p.list()->cells;
        cells.erase(
            std::remove_if(cells.begin(), cells.end(), [&](const auto& cell) { return cell.first == child; }),
            cells.end());
        // A cell leaving its list (moved into another or released) leaves its slot: the list keeps
        // no key of it, as the key may name another node later.
        if (const auto& slot = c.extras().slot; slot && static_cast<uint32_t>(slot->kind) <= 3)
            p.list()->model->remove_slot_cell(list::CellKind(slot->kind), slot->index, child);
        p.list()->refresh_rows = true;
    }
    bool was_inline = p.kind == NodeKind::Text && !c.fixed;
    c.parent = NO_KEY;
    classes_unlinked(parent, child);
    if (c.cull_listed) relayout_requested = true;
    if (was_inline) {
        mark_text_block(parent);
        return;
    }
    if (c.kind == NodeKind::HeaderItem) mark(parent, dirty::SCREEN);
    if (c.kind == NodeKind::InputAccessory) accessory_attached(child, false);
    if (c.layout_node && is_layout_child(p, c)) {
        if (p.layout_node) layout.remove_child(*p.layout_node, *c.layout_node);
        layout_dirty = true;
    }
    if (emit && c.created && p.created && c.kind != NodeKind::Overlay && !c.fixed)
        mount.push_back(mount::item::Remove{c.id});
}

void Core::detach(Key key) {
    Node& n = node(key);
    if (n.input() && n.scroll() && n.scroll()->scrollbar) {
        n.scroll()->scrollbar.reset();
        pending_scrollbars.push_back(key);
    }
    if (n.parent != NO_KEY) unlink(key, true);
}

// A released node leaves the queues that hold keys.
void Core::leave_queues(Key k) {
    auto drop = [k](std::vector<Key>& list) { list.erase(std::remove(list.begin(), list.end(), k), list.end()); };
    drop(lists.pending);
    drop(pending_roots);
    drop(pending_scrollbars);
    // The text queue can be long (every label of a list changed in one batch): the node's entry is
    // struck out where it stands, and its key may serve a new text that queues afresh.
    if (k < text_queue_places.size() && text_queue_places[k] != 0) {
        text_queue[text_queue_places[k] - 1] = NO_KEY;
        text_queue_places[k] = 0;
    }
    drop(kept_lists);
}

// A compact raw text holds only its text, its parent and its text block's marks, and nothing
// refers to it but its parent (see NodeStore): it has no bar, overlay, follower, list cell, layout
// node, classes, listeners or views, so of a release there is left its place in its parent, the
// queues that hold keys, and its slot. Its classes' leaving would ask nothing of it: it uses no
// group and has no spacing, and the parent is taken here only when its children's classes
// neither test their places nor space them.
bool Core::release_compact_text(uint32_t id, Key k) {
    const CompactText* c = m_store.compact(k);
    if (!c) return false;
    const Key parent = c->parent;
    if (parent != NO_KEY) {
        Node& p = node(parent);
        if (p.kind != NodeKind::Text || p.list() || p.cls.position_dependent_children ||
            (p.cls.class_props && p.cls.class_props->space))
            return false;
        leave_parent(parent, p, k);
        mark_text_block(parent);
    }
    leave_queues(k);
    cullables.erase(k);
    if (focused && focused->first == k) focused.reset();
    class_core.resolutions->forget_recolourable(k);
    m_store.stacking_changed(false, false);
    m_store.free_slot(k);
    ids.remove(id);
    return true;
}

ApplyResult Core::release(uint32_t id) {
    auto found = key(id);
    if (!found) return tl::unexpected(found.error());
    Key k = *found;
    if (k == root) return {};
    if (m_store.compact(k) && release_compact_text(id, k)) return {};
    forget_settled(*this, k);
    if (node(k).list()) viewport::release_list(*this, k);
    Node& n = node(k);
    if (n.parent != NO_KEY) unlink(k, false);
    bool created = n.created;
    leave_queues(k);
    auto drop = [k](std::vector<Key>& list) {
        list.erase(std::remove(list.begin(), list.end(), k), list.end());
    };
    if (n.sticky_insets()) {
        drop(sticky_nodes);
        sticky_changed = true;
    }
    // A document of many stand-ins lets go of them all at once: each goes in one step.
    cullables.erase(k);
    if (focused && focused->first == k) focused.reset();
    // A released node stops counting as a `ch` user, and its status bar leaves the stack: a node
    // made later may reuse its key.
    if (n.cls.uses_ch && class_core.ch_users > 0) --class_core.ch_users;
    class_core.resolutions->forget_recolourable(k);
    if (n.root_state()) {
        auto& bars = windows.status_bar_nodes;
        if (std::find(bars.begin(), bars.end(), k) != bars.end() || n.root_state()->status_entry ||
            (n.root_state()->status_bar & 0xFF) != 0xFF)
            windows.status_bars_changed = true;
        drop(bars);
    }
    // Children are orphaned, not released: the front end releases every node it made.
    for (Key child : n.children) {
        node(child).parent = NO_KEY;
        settling.overlays.note_moved(child);
    }
    if (n.layout_node) {
        layout.remove_children(*n.layout_node);
        layout.remove(*n.layout_node);
        layout_dirty = true;
    }
    // Its inline views are forgotten with it: one that lives on is passed over when its layout clears.
    if (n.kind == NodeKind::Text) cycle.inline_view_texts.set(k, {});
    if (n.queued) marked.erase(std::remove(marked.begin(), marked.end(), k), marked.end());
    m_store.stacking_changed(n.z_index != 0 || n.sticky_insets(), false);
    m_store.free_slot(k);
    ids.remove(id);
    if (created) mount.push_back(mount::item::Delete{id});
    return {};
}

void Core::restack(Key key) {
    const Node& n = node(key);
    if (n.parent == NO_KEY || !n.layout_node || !n.created || is_inline(n) || n.kind == NodeKind::Overlay ||
        n.fixed)
        return;
    const Node& p = node(n.parent);
    if (!p.created || p.kind == NodeKind::List) return;
    mount.push_back(mount::item::Insert{native_before(n.parent, key), p.id, n.id});
}

std::pair<uint32_t, std::optional<uint32_t>> Core::retag_position(Key parent, Key child) const {
    const Node& p = node(parent);
    auto at = place_among(p.children, child);
    if (!at) fatal("child");
    std::optional<uint32_t> next;
    if (*at + 1 < p.children.size()) next = node(p.children[*at + 1]).id;
    return {p.id, next};
}

}  // namespace kiv_core::core
