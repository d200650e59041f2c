// Round phases that keep overlays in step with the tree: tooltip content that became ready, which
// open overlays still have a shown anchor and which native view hosts them, the press and hover
// watches and the key interests (phase 7), and the placement of anchored overlays after layout
// (phase 22).

#include "kiv-core/core/core.h"
#include "kiv-core/core/overlays/overlay_place.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kiv_core::core::round {

namespace {

bool lifted(const Node& n) { return n.kind == NodeKind::Overlay || n.fixed; }

bool anchored(const Node& n) { return n.root_state && n.root_state->anchor_active; }

// Whether a hovering pointer is present, from the environment's two pointing-device bytes.
bool hovering_pointer(std::array<uint8_t, 2> b) {
    return (b[0] >= 2 && b[0] <= 4) || (b[0] == 5 && (b[1] == 4 || b[1] == 5)) || (b[0] != 5 && b[1] == 5);
}

void sort_unique(overlay::Watched& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

void adopt_tooltips(Core& core) {
    auto& tooltips = core.settling.overlays.tooltips;
    if (tooltips.empty()) return;
    std::vector<std::pair<uint32_t, CoreTooltip>> ready;
    for (uint32_t host : hint_tooltips(core)) ready.emplace_back(host, tooltips.at(host));
    for (const auto& [host, record] : ready) {
        if (record.state != 1) fatal("content");
        // The content is an overlay of its own: it moves under the host and the made one goes.
        if (auto done = core.insert(host, record.content, std::nullopt); !done) {
            log::error("js", "a tooltip's element is not shown: {}", done.error().debug());
            continue;
        }
        if (core.ids.contains(record.overlay)) (void)core.release(record.overlay);
        tooltips[host] = CoreTooltip{1, record.content, record.content};
    }
}

// The hover watch entries of a hint: its anchor and, for a run of text laid out in its text, the
// nearest node laid out around it. None for an overlay that is no hint or has no anchor.
struct HoverEntries {
    std::array<std::pair<Key, uint32_t>, 2> at{};
    uint8_t count = 0;
    bool operator==(const HoverEntries&) const = default;
};

HoverEntries hover_entries(const Core& core, Key o) {
    HoverEntries out;
    if (!overlay::is_hint(core, o)) return out;
    auto anchor = overlay::hint_anchor(core, o);
    if (!anchor) return out;
    const Node& a = core.node(*anchor);
    out.at[out.count++] = {*anchor, a.id};
    if ((a.kind == NodeKind::Text || a.kind == NodeKind::RawText) && !a.layout_node)
        for (Key p = a.parent; p != NO_KEY; p = core.node(p).parent)
            if (core.node(p).layout_node) {
                out.at[out.count++] = {p, core.node(p).id};
                break;
            }
    return out;
}

// Records the hint's entries; a change means the hover watches are worked out again.
void note_hover_entries(Core& core, Key o, OverlayState& s) {
    HoverEntries now = hover_entries(core, o);
    HoverEntries was;
    was.at = s.hover_entries;
    was.count = s.hover_count;
    if (now == was) return;
    s.hover_entries = now.at;
    s.hover_count = now.count;
    core.settling.overlays.hovers_dirty = true;
}

// Adds the overlays at or under the nodes to `out`, each node looked at once.
void overlays_under(const Core& core, const std::vector<Key>& roots, std::vector<Key>& out) {
    std::unordered_set<Key> seen;
    std::vector<Key> stack;
    for (Key r : roots) {
        if (!core.contains(r) || !seen.insert(r).second) continue;
        stack.push_back(r);
        while (!stack.empty()) {
            const Key k = stack.back();
            stack.pop_back();
            const Node& n = core.node(k);
            if (n.root_state && n.root_state->overlay) out.push_back(k);
            for (Key c : n.children)
                if (seen.insert(c).second) stack.push_back(c);
        }
    }
}

// The open overlays among `keys`, once each, in their stacking order.
std::vector<Key> in_open_order(const OverlayWorld& world, std::vector<Key> keys) {
    if (keys.empty()) return keys;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<Key> ordered;
    ordered.reserve(keys.size());
    if (keys.size() * 16 < world.open.size()) {
        std::vector<std::pair<size_t, Key>> at;
        for (Key k : keys)
            if (auto it = std::find(world.open.begin(), world.open.end(), k); it != world.open.end())
                at.emplace_back(static_cast<size_t>(it - world.open.begin()), k);
        std::sort(at.begin(), at.end());
        for (const auto& entry : at) ordered.push_back(entry.second);
    } else {
        for (Key k : world.open)
            if (std::binary_search(keys.begin(), keys.end(), k)) ordered.push_back(k);
    }
    return ordered;
}

// The overlays the phase looks at: those whose record changed, those at or under a node whose place
// in the tree changed or that was shown or hidden by `display`, and, when the tree changed, those
// anchored to a node by its id. In the order of the open overlays.
std::vector<Key> due_overlays(Core& core) {
    OverlayWorld& world = core.settling.overlays;
    std::vector<Key> due = std::exchange(world.changed, {});
    std::vector<Key> moved = std::exchange(world.moved, {});
    for (uint32_t k : core.layout.take_display_flips()) moved.push_back(k);
    if (!moved.empty()) {
        due.insert(due.end(), world.node_anchored.begin(), world.node_anchored.end());
        overlays_under(core, moved, due);
    }
    return in_open_order(world, std::move(due));
}

// Keeps one overlay in step: whether it has a shown anchor and which native view hosts it. Answers
// whether that changed; a newly anchored overlay joins `newly`.
bool sync_one(Core& core, Key o, std::vector<Key>& newly) {
    OverlayWorld& world = core.settling.overlays;
    if (!core.contains(o)) return false;
    Node& n = core.node(o);
    if (!n.root_state) return false;
    OverlayState* s = n.root_state->overlay.get();
    if (!s) {
        if (n.kind == NodeKind::Overlay) fatal("overlay");
        return false;
    }
    note_hover_entries(core, o, *s);
    bool shown = false;
    std::optional<uint32_t> host;
    std::optional<Key> modal;
    for (Key a = n.parent; a != NO_KEY;) {
        if (a == core.root) {
            shown = true;
            host = modal ? core.node(*modal).id : ops::ROOT_NODE;
            break;
        }
        const Node& an = core.node(a);
        if (an.layout_node && !an.created) break;
        if (an.layout_node && core.layout.style(*an.layout_node).display == kiv_layout::Display::None && !lifted(an))
            break;
        if (an.kind == NodeKind::Modal && !modal) modal = a;
        if (lifted(an)) {
            if (anchored(an)) {
                shown = true;
                host = modal ? core.node(*modal).id : an.root_state->anchor_host.value_or(ops::ROOT_NODE);
            }
            break;
        }
        a = an.parent;
    }
    bool has_hint_anchor = s->hint && overlay::hint_anchor(core, o);
    if (has_hint_anchor && !shown) {
        overlay::cancel_hint_task(core, *s);
        bool was_hovered = s->hovered;
        s->hovered = false;
        if (was_hovered && !s->shown) overlay::hint_changed(core, o, false, HintReason::Pointer);
    }
    if (has_hint_anchor && shown) shown = s->hint_open ? *s->hint_open : (s->hovered || s->shown);
    if (!shown) host.reset();

    RootState& r = *n.root_state;
    if (r.anchor_active == shown && r.anchor_host == host) return false;
    if (r.anchor_active && r.anchor_host && n.created) {
        auto old_host = core.ids.get(*r.anchor_host);
        if (old_host && core.node(*old_host).created) core.mount.push_back(mount::item::Remove{n.id});
    }
    // One that loses its host stays listed until the anchoring after layout has taken back its
    // native anchor.
    if (shown && std::find(world.anchored.begin(), world.anchored.end(), o) == world.anchored.end())
        world.anchored.push_back(o);
    r.anchor_active = shown;
    r.anchor_host = host;
    r.laid_out = 0;
    s->placed = 255;
    s->last_report.reset();
    if (!shown) return true;
    core.ensure_created(o);
    core.mount.push_back(mount::item::Insert{std::nullopt, *host, n.id});
    if (std::find(core.pending_roots.begin(), core.pending_roots.end(), o) == core.pending_roots.end())
        core.pending_roots.push_back(o);
    core.layout_dirty = true;
    world.native_overlay = true;
    newly.push_back(o);
    return true;
}

}  // namespace

void sync_overlays(Core& core) {
    OverlayWorld& world = core.settling.overlays;
    if (world.pointing != world.watched_pointing) {
        world.watched_pointing = world.pointing;
        world.hovers_dirty = true;
    }
    if (world.open.empty() && world.press_watches.empty() && world.hover_watches.empty()) {
        world.changed.clear();
        world.moved.clear();
        (void)core.layout.take_display_flips();
        return;
    }
    adopt_tooltips(core);

    // Only the overlays whose record or place changed are looked at; an overlay whose anchoring
    // changed takes the overlays inside it along, outer ones first.
    std::vector<Key> newly;
    for (std::vector<Key> due = due_overlays(core); !due.empty();) {
        std::vector<Key> rehosted;
        for (const auto& [depth, o] : overlay_depths(core, due)) {
            (void)depth;
            if (sync_one(core, o, newly)) rehosted.push_back(o);
        }
        due.clear();
        if (rehosted.empty()) break;
        std::vector<Key> inside;
        for (Key o : rehosted)
            for (Key c : core.node(o).children) inside.push_back(c);
        overlays_under(core, inside, due);
        due = in_open_order(world, std::move(due));
    }
    // Newly anchored overlays stack on top, in the order they were found.
    for (Key o : newly) {
        world.open.erase(std::find(world.open.begin(), world.open.end(), o));
        world.open.push_back(o);
    }

    // Watches and interests.
    overlay::Watched presses;
    bool any_outside = false, escape = false, hint = false;
    for (Key o : world.anchored) {
        if (!core.contains(o) || !anchored(core.node(o)) || !overlay::state(core, o)) continue;
        const Node& n = core.node(o);
        if (n.listeners.has(ops::EventKind::PressOutside)) any_outside = true;
        if (n.listeners.has(ops::EventKind::Cancel)) escape = true;
        if (overlay::state(core, o)->hint && overlay::hint_anchor(core, o)) hint = true;
    }
    if (any_outside) {
        auto add = [&](std::optional<Key> k) {
            if (k && core.contains(*k)) presses.emplace_back(*k, core.node(*k).id);
        };
        for (Key o : world.anchored) {
            if (!core.contains(o) || !anchored(core.node(o)) || !overlay::state(core, o)) continue;
            const Node& n = core.node(o);
            const OverlayState& s = *overlay::state(core, o);
            add(o);
            if (!n.listeners.has(ops::EventKind::PressOutside)) continue;
            if (n.root_state->anchor_host) add(core.ids.get(*n.root_state->anchor_host));
            if (s.anchor_kind == 1 || s.anchor_kind == 4 || s.anchor_kind == 5) add(core.ids.get(s.anchor_node));
        }
        sort_unique(presses);
    }
    if (presses != world.press_watches) {
        overlay::Watched old_presses = std::exchange(world.press_watches, presses);
        overlay::rewatch(core, old_presses, world.press_watches, 1);
    }

    // The hints' anchors, worked out again only when one of them changed.
    if (std::exchange(world.hovers_dirty, false)) {
        overlay::Watched hovers;
        if (hovering_pointer(world.pointing)) {
            for (Key o : world.open) {
                if (!core.contains(o)) continue;
                const OverlayState* s = overlay::state(core, o);
                if (!s) continue;
                for (uint8_t i = 0; i < s->hover_count; ++i) hovers.push_back(s->hover_entries[i]);
            }
            sort_unique(hovers);
        }
        overlay::Watched old_hovers = std::exchange(world.hover_watches, hovers);
        overlay::rewatch(core, old_hovers, world.hover_watches, 2);
    }

    if (escape != world.escape_interest || hint != world.hint_interest) {
        world.escape_interest = escape;
        world.hint_interest = hint;
        world.interest_changed = true;
    }
}

void anchor_overlays(Core& core) {
    // Only overlays with a host, and those that just lost theirs, have a native anchor to keep.
    std::vector<Key> listed = core.settling.overlays.anchored;
    std::erase_if(core.settling.overlays.anchored, [&](Key o) { return !core.contains(o) || !anchored(core.node(o)); });
    for (Key o : listed) {
        if (!core.contains(o)) continue;
        Node& n = core.node(o);
        if (!overlay::state(core, o)) continue;
        const bool unanchored = !anchored(n) || overlay::resolved_anchor(core, o).kind == 0;
        if (unanchored && !core.layout.grid()) {
            overlay::set_native_anchor(core, o, NativeOverlayAnchor{});
            continue;
        }
        // Laid out in character cells, an unanchored overlay that is shown is still kept on screen
        // by its placement; one that is not shown keeps the anchor the placement gave.
        if (!anchored(n) || !n.created || std::isnan(n.last_frame[2])) continue;
        overlay::Rect box = n.last_frame;
        auto origin = overlay::overlay_origin(core, o, box);
        if (origin.first != box[0] || origin.second != box[1])
            core.set_frame(o, {origin.first, origin.second, box[2], box[3]});
    }
}

}  // namespace kiv_core::core::round
