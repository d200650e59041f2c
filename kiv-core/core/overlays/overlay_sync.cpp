// Round phases that keep overlays in step with the tree: tooltip content that became ready, which
// open overlays still have a shown anchor and which native view hosts them, the press and hover
// watches and the key interests (phase 7), and the placement of anchored overlays after layout
// (phase 22).

#include "kiv-core/core/overlays/overlay_sync.h"

#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/overlays/overlay_place.h"
#include "kiv-core/core/overlays/overlay_round_scope.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/core/round/mounting.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kiv_core::core::round {

namespace {

bool lifted(const Node& n) { return n.kind == NodeKind::Overlay || n.fixed; }

bool anchored(const Node& n) { return n.root_state() && n.root_state()->anchor_active; }

// Whether a hovering pointer is present, from the environment's two pointing-device bytes.
bool hovering_pointer(std::array<uint8_t, 2> b) {
    return (b[0] >= 2 && b[0] <= 4) || (b[0] == 5 && (b[1] == 4 || b[1] == 5)) || (b[0] != 5 && b[1] == 5);
}

// The overlay's record; none for nodes without one.
OverlayState* overlay_sync_state(const OverlayRoundScope& scope, Key key) {
    Node& n = scope.node(key);
    return n.root_state() ? n.root_state()->overlay.get() : nullptr;
}

void sort_unique(overlay::Watched& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

void adopt_tooltips(const OverlayRoundScope& scope) {
    auto& tooltips = scope.world.tooltips;
    if (tooltips.empty()) return;
    std::vector<std::pair<uint32_t, CoreTooltip>> ready;
    for (uint32_t host : scope.services.hint_tooltips()) ready.emplace_back(host, tooltips.at(host));
    for (const auto& [host, record] : ready) {
        if (record.state != 1) fatal("content");
        // The content is an overlay of its own: it moves under the host and the made one goes.
        if (auto done = scope.services.insert(host, record.content, std::nullopt); !done) {
            log::error("js", "a tooltip's element is not shown: {}", done.error().debug());
            continue;
        }
        if (scope.view.ids.contains(record.overlay)) (void)scope.services.release(record.overlay);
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

HoverEntries hover_entries(const OverlayRoundScope& scope, Key o) {
    HoverEntries out;
    const OverlayState* s = overlay_sync_state(scope, o);
    if (!s || !s->hint.has_value()) return out;
    auto anchor = overlay::hint_anchor(scope.view, o);
    if (!anchor) return out;
    const Node& a = scope.node(*anchor);
    out.at[out.count++] = {*anchor, a.id};
    if ((a.kind == NodeKind::Text || a.kind == NodeKind::RawText) && !a.layout_node)
        for (Key p = a.parent; p != NO_KEY; p = scope.node(p).parent)
            if (scope.node(p).layout_node) {
                out.at[out.count++] = {p, scope.node(p).id};
                break;
            }
    return out;
}

// Records the hint's entries; a change means the hover watches are worked out again.
void note_hover_entries(const OverlayRoundScope& scope, Key o, OverlayState& s) {
    HoverEntries now = hover_entries(scope, o);
    HoverEntries was;
    was.at = s.hover_entries;
    was.count = s.hover_count;
    if (now == was) return;
    s.hover_entries = now.at;
    s.hover_count = now.count;
    scope.world.hovers_dirty = true;
}

// Adds the overlays at or under the nodes to `out`, each node looked at once.
void overlays_under(const OverlayRoundScope& scope, const std::vector<Key>& roots, std::vector<Key>& out) {
    std::unordered_set<Key> seen;
    std::vector<Key> stack;
    for (Key r : roots) {
        if (!scope.view.contains(r) || !seen.insert(r).second) continue;
        stack.push_back(r);
        while (!stack.empty()) {
            const Key k = stack.back();
            stack.pop_back();
            const Node& n = scope.node(k);
            if (n.root_state() && n.root_state()->overlay) out.push_back(k);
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
std::vector<Key> due_overlays(const OverlayRoundScope& scope) {
    OverlayWorld& world = scope.world;
    std::vector<Key> due = std::exchange(world.changed, {});
    std::vector<Key> moved = std::exchange(world.moved, {});
    for (uint32_t k : scope.layout.take_display_flips()) moved.push_back(k);
    if (!moved.empty()) {
        due.insert(due.end(), world.node_anchored.begin(), world.node_anchored.end());
        overlays_under(scope, moved, due);
    }
    return in_open_order(world, std::move(due));
}

// Keeps one overlay in step: whether it has a shown anchor and which native view hosts it. Answers
// whether that changed; a newly anchored overlay joins `newly`.
bool sync_one(const OverlayRoundScope& scope, Key o, std::vector<Key>& newly) {
    OverlayWorld& world = scope.world;
    if (!scope.view.contains(o)) return false;
    Node& n = scope.node(o);
    if (!n.root_state()) return false;
    OverlayState* s = n.root_state()->overlay.get();
    if (!s) {
        if (n.kind == NodeKind::Overlay) fatal("overlay");
        return false;
    }
    note_hover_entries(scope, o, *s);
    bool shown = false;
    std::optional<uint32_t> host;
    std::optional<Key> modal;
    for (Key a = n.parent; a != NO_KEY;) {
        if (a == scope.view.root) {
            shown = true;
            host = modal ? scope.node(*modal).id : ops::ROOT_NODE;
            break;
        }
        const Node& an = scope.node(a);
        if (an.layout_node && !an.created) break;
        if (an.layout_node && scope.layout.style(*an.layout_node).display == kiv_layout::Display::None &&
            !lifted(an))
            break;
        if (an.kind == NodeKind::Modal && !modal) modal = a;
        if (lifted(an)) {
            if (anchored(an)) {
                shown = true;
                host = modal ? scope.node(*modal).id : an.root_state()->anchor_host.value_or(ops::ROOT_NODE);
            }
            break;
        }
        a = an.parent;
    }
    bool has_hint_anchor = s->hint && overlay::hint_anchor(scope.view, o);
    if (has_hint_anchor && !shown) {
        scope.services.cancel_hint_task(*s);
        bool was_hovered = s->hovered;
        s->hovered = false;
        if (was_hovered && !s->shown) scope.services.hint_changed(o, false, HintReason::Pointer);
    }
    if (has_hint_anchor && shown) shown = s->hint_open ? *s->hint_open : (s->hovered || s->shown);
    if (!shown) host.reset();

    RootState& r = *n.root_state();
    if (r.anchor_active == shown && r.anchor_host == host) return false;
    if (r.anchor_active && r.anchor_host && n.created) {
        auto old_host = scope.view.ids.get(*r.anchor_host);
        if (old_host && scope.node(*old_host).created) scope.mount.push_back(mount::item::Remove{n.id});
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
    scope.mounting.ensure_created(o);
    scope.mount.push_back(mount::item::Insert{std::nullopt, *host, n.id});
    if (std::find(scope.pending_roots.begin(), scope.pending_roots.end(), o) == scope.pending_roots.end())
        scope.pending_roots.push_back(o);
    scope.layout_dirty = true;
    world.native_overlay = true;
    newly.push_back(o);
    return true;
}

}  // namespace

void sync_overlays(const OverlayRoundScope& scope) {
    OverlayWorld& world = scope.world;
    if (world.pointing != world.watched_pointing) {
        world.watched_pointing = world.pointing;
        world.hovers_dirty = true;
    }
    if (world.open.empty() && world.press_watches.empty() && world.hover_watches.empty()) {
        world.changed.clear();
        world.moved.clear();
        (void)scope.layout.take_display_flips();
        return;
    }
    adopt_tooltips(scope);

    // Only the overlays whose record or place changed are looked at; an overlay whose anchoring
    // changed takes the overlays inside it along, outer ones first.
    std::vector<Key> newly;
    for (std::vector<Key> due = due_overlays(scope); !due.empty();) {
        std::vector<Key> rehosted;
        for (const auto& [depth, o] : scope.services.overlay_depths(due)) {
            (void)depth;
            if (sync_one(scope, o, newly)) rehosted.push_back(o);
        }
        due.clear();
        if (rehosted.empty()) break;
        std::vector<Key> inside;
        for (Key o : rehosted)
            for (Key c : scope.node(o).children) inside.push_back(c);
        overlays_under(scope, inside, due);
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
        if (!scope.view.contains(o) || !anchored(scope.node(o)) || !overlay_sync_state(scope, o)) continue;
        const Node& n = scope.node(o);
        if (n.listeners.has(ops::EventKind::PressOutside)) any_outside = true;
        if (n.listeners.has(ops::EventKind::Cancel)) escape = true;
        if (overlay_sync_state(scope, o)->hint && overlay::hint_anchor(scope.view, o)) hint = true;
    }
    if (any_outside) {
        auto add = [&](std::optional<Key> k) {
            if (k && scope.view.contains(*k)) presses.emplace_back(*k, scope.node(*k).id);
        };
        for (Key o : world.anchored) {
            if (!scope.view.contains(o) || !anchored(scope.node(o)) || !overlay_sync_state(scope, o))
                continue;
            const Node& n = scope.node(o);
            const OverlayState& s = *overlay_sync_state(scope, o);
            add(o);
            if (!n.listeners.has(ops::EventKind::PressOutside)) continue;
            if (n.root_state()->anchor_host) add(scope.view.ids.get(*n.root_state()->anchor_host));
            if (s.anchor_kind == 1 || s.anchor_kind == 4 || s.anchor_kind == 5)
                add(scope.view.ids.get(s.anchor_node));
        }
        sort_unique(presses);
    }
    if (presses != world.press_watches) {
        overlay::Watched old_presses = std::exchange(world.press_watches, presses);
        scope.services.rewatch(old_presses, world.press_watches, 1);
    }

    // The hints' anchors, worked out again only when one of them changed.
    if (std::exchange(world.hovers_dirty, false)) {
        overlay::Watched hovers;
        if (hovering_pointer(world.pointing)) {
            for (Key o : world.open) {
                if (!scope.view.contains(o)) continue;
                const OverlayState* s = overlay_sync_state(scope, o);
                if (!s) continue;
                for (uint8_t i = 0; i < s->hover_count; ++i) hovers.push_back(s->hover_entries[i]);
            }
            sort_unique(hovers);
        }
        overlay::Watched old_hovers = std::exchange(world.hover_watches, hovers);
        scope.services.rewatch(old_hovers, world.hover_watches, 2);
    }

    if (escape != world.escape_interest || hint != world.hint_interest) {
        world.escape_interest = escape;
        world.hint_interest = hint;
        world.interest_changed = true;
    }
}

void anchor_overlays(const OverlayRoundScope& scope) {
    // Only overlays with a host, and those that just lost theirs, have a native anchor to keep.
    std::vector<Key> listed = scope.world.anchored;
    std::erase_if(scope.world.anchored,
                  [&](Key o) { return !scope.view.contains(o) || !anchored(scope.node(o)); });
    for (Key o : listed) {
        if (!scope.view.contains(o)) continue;
        Node& n = scope.node(o);
        if (!overlay_sync_state(scope, o)) continue;
        const bool unanchored = !anchored(n) || overlay::resolved_anchor(scope.view, o).kind == 0;
        if (unanchored && !scope.layout.grid()) {
            overlay::set_native_anchor(scope, o, NativeOverlayAnchor{});
            continue;
        }
        // Laid out in character cells, an unanchored overlay that is shown is still kept on screen
        // by its placement; one that is not shown keeps the anchor the placement gave.
        if (!anchored(n) || !n.created || std::isnan(n.last_frame[2])) continue;
        overlay::Rect box = n.last_frame;
        auto origin = overlay::overlay_origin(scope, o, box);
        if (origin.first != box[0] || origin.second != box[1])
            scope.mounting.set_frame(o, {origin.first, origin.second, box[2], box[3]});
    }
}

}  // namespace kiv_core::core::round
