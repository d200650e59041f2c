// The commit round's list phases: the rows kept rendered for render places, the update of every
// list (lists with their own scroll view first, then lists in a parent's viewport, outermost
// first), sticky ranges, overflow and followers.

#include "kiv-core/core/lists/round_lists.h"

#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/lists/list_round_scope.h"
#include "kiv-core/core/lists/list_services.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/core/lists/list_viewport.h"
#include "kiv-core/core/lists/lists.h"
#include "kiv-core/fatal.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_core::core::round {

namespace {

// Layers that end a walk for a viewport or a sticky host without scrolling.
bool round_lists_is_layer(NodeKind kind) {
    return kind == NodeKind::Screen || kind == NodeKind::Modal || kind == NodeKind::HeaderItem ||
           kind == NodeKind::InputAccessory || kind == NodeKind::Overlay;
}

bool round_lists_horizontal(const Node& n) {
    if (n.list()) return n.list()->model->horizontal;
    return n.scroll() && n.scroll()->horizontal;
}

// Where a list in a parent's viewport finds its viewport: the nearest ancestor that scrolls on
// its axis, a layer, or the root.
std::optional<ListViewport> round_lists_find_viewport(const ListRoundScope& scope, Key list) {
    bool horizontal = scope.node(list).list()->model->horizontal;
    uint32_t depth = 1;
    for (Key k = scope.node(list).parent; k != NO_KEY; k = scope.node(k).parent, ++depth) {
        const Node& a = scope.node(k);
        if (k == scope.root) return ListViewport{k, depth, false};
        if (a.kind == NodeKind::Scroll && a.scroll() && a.scroll()->horizontal == horizontal)
            return ListViewport{k, depth, true};
        if (a.kind == NodeKind::List && !a.list()->model->parent_viewport &&
            a.list()->model->horizontal == horizontal)
            return ListViewport{k, depth, true};
        if (round_lists_is_layer(a.kind)) return ListViewport{k, depth, false};
    }
    return std::nullopt;
}

std::pair<float, float> round_lists_rounded_size(const ListScope& scope, const Node& n) {
    if (!n.layout_node) return {NAN, NAN};
    auto [ox, oy] = core::layout_origin(scope.layout, *n.layout_node);
    kiv_layout::Layout r = rounded(scope.layout.layout(*n.layout_node), ox, oy, scope.scale, scope.scale);
    return {r.size.width, r.size.height};
}

}  // namespace

void rebuild_render_rows(const ListRoundScope& scope) {
    // Render places (the component world's render slots) keep the list rows they show through
    // rendered; this tree has no render places yet, so no row is held for one.
    scope.round().render_rows.clear();
}

void update_lists(const ListRoundScope& scope) {
    ListRound& round = scope.round();
    bool layout_ran = round.layout_ran;

    // Lists that scroll themselves.
    std::vector<Key> lists = scope.lists.pending;
    std::vector<Key> in_parent;
    for (Key k : lists) {
        if (!scope.contains(k) || !scope.node(k).list()) continue;
        if (scope.node(k).list()->parent_viewport)
            in_parent.push_back(k);
        else
            update_list(scope, k, layout_ran, nullptr);
    }

    if (in_parent != round.viewport_lists) {
        round.viewport_lists = in_parent;
        round.viewport_lists_changed = true;
    }
    if (scope.tree_changed && !round.viewport_lists.empty()) round.viewport_lists_changed = true;
    if (round.viewport_lists.empty()) return;

    // Bind each list to its viewport.
    if (round.viewport_lists_changed) {
        round.viewport_lists_changed = false;
        for (Key k : round.viewport_lists) {
            if (!scope.node(k).list()) fatal("list");
            auto found = round_lists_find_viewport(scope, k);
            auto old = round.viewports.find(k);
            bool changed = old == round.viewports.end() || !found || old->second.node != found->node ||
                           old->second.scrolling != found->scrolling;
            if (!changed) {
                old->second.depth = found->depth;
                continue;
            }
            scope.node(k).list()->model->dirty = true;
            if (old != round.viewports.end()) {
                Key was = old->second.node;
                if (scope.contains(was) && scope.node(was).scroll()) {
                    auto& deps = scope.node(was).scroll()->dependents;
                    std::erase(deps, k);
                    if (!scope.node(k).list()->model->sticky_ranges.empty())
                        round.sticky_changed.push_back(was);
                }
                scope.node(k).list()->model->sticky_ranges.clear();
                round.viewports.erase(old);
            }
            if (!found) continue;
            round.viewports[k] = *found;
            if (found->scrolling && scope.node(found->node).scroll()) {
                auto& deps = scope.node(found->node).scroll()->dependents;
                if (std::find(deps.begin(), deps.end(), k) == deps.end()) deps.push_back(k);
            }
        }
    }

    // Enclosing lists come before the lists inside them.
    std::vector<Key> ordered = round.viewport_lists;
    auto depth_of = [&](Key k) {
        auto it = round.viewports.find(k);
        return it == round.viewports.end() ? 0u : it->second.depth;
    };
    std::stable_sort(ordered.begin(), ordered.end(), [&](Key a, Key b) { return depth_of(a) < depth_of(b); });

    for (Key k : ordered) {
        if (!scope.contains(k)) continue;
        Node& n = scope.node(k);
        auto vp = round.viewports.find(k);
        if (!n.created || !n.layout_node || vp == round.viewports.end()) continue;
        bool horizontal = n.list()->model->horizontal;
        size_t axis = horizontal ? 0 : 1;
        // The list's position inside the viewport's content.
        float start = 0;
        bool known = true;
        for (Key a = k; a != vp->second.node && a != NO_KEY; a = scope.node(a).parent) {
            float p = scope.node(a).last_frame[axis];
            if (std::isnan(p)) known = false;
            start += p;
        }
        if (!known) continue;
        const Node& v = scope.node(vp->second.node);
        OuterViewport outer;
        outer.scroll_node = vp->second.node;
        outer.list_start = start;
        if (vp->second.node == scope.root) {
            auto [w, h] = scope.viewport;
            outer.visible = horizontal ? w : h;
            outer.outer_extent = outer.visible;
        } else if (v.list()) {
            outer.outer_offset = v.list()->model->offset;
            outer.visible = v.list()->model->viewport;
            outer.outer_extent = v.list()->model->content_len();
        } else if (v.scroll() && vp->second.scrolling) {
            float frame = v.last_frame[axis + 2];
            outer.visible = frame;
            outer.outer_extent = v.scroll()->content_size ? (horizontal ? v.scroll()->content_size->first
                                                                        : v.scroll()->content_size->second)
                                                          : frame;
            outer.outer_offset = parent_viewport::scroll_offset(*v.scroll());
        } else {
            auto size = round_lists_rounded_size(scope, v);
            outer.visible = horizontal ? size.first : size.second;
            outer.outer_extent = outer.visible;
        }
        bool settled = !v.scroll() || (v.scroll()->request_mode == 255 && v.scroll()->issued_scrolls.empty());
        if (v.list()) settled = settled && v.list()->model->issued.empty();
        outer.from_platform = settled;
        // The list's inner length across its axis is what its columns share.
        const kiv_layout::Layout& l = scope.layout.layout(*n.layout_node);
        auto size = round_lists_rounded_size(scope, n);
        float inner = horizontal ? size.second - l.padding.top - l.padding.bottom - l.border.top - l.border.bottom
                                 : size.first - l.padding.left - l.padding.right - l.border.left - l.border.right;
        outer.cross_extent = std::max(inner, 0.0f);
        update_list(scope, k, layout_ran, &outer);
    }
}

namespace {

// Sends the final ranges of every host whose ranges changed (its own sticky views, or the
// sticky rows of its lists), when they differ from the ranges last sent.
void round_lists_send_sticky(const ListRoundScope& scope) {
    ListRound& round = scope.round();
    if (round.sticky_changed.empty()) return;
    std::vector<Key> changed = std::move(round.sticky_changed);
    round.sticky_changed.clear();
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (Key h : changed) {
        if (!scope.contains(h)) continue;
        const Node& host = scope.node(h);
        if (!host.scroll()) fatal("scroll");
        // The host's own sticky rows, its dependent lists' and its own sticky views.
        std::vector<StickyRange> final_ranges = viewport::sticky_ranges(scope, h);
        auto& sent = round.sent_ranges[h];
        if (sent == final_ranges) continue;
        sent = final_ranges;
        std::vector<mount::StickyCell> cells;
        for (const StickyRange& r : final_ranges) cells.push_back(mount::StickyCell{r.value, r.node, r.start, r.end});
        scope.mount.push_back(mount::item::Sticky{std::make_shared<const std::vector<mount::StickyCell>>(std::move(cells)), host.id});
    }
}

}  // namespace

void update_sticky(const ListRoundScope& scope, bool layout_ran) {
    ListRound& round = scope.round();
    // The node store raises its own flag when sticky styles or the tree around them change.
    bool due = layout_ran || round.sticky_dirty || scope.sticky_changed;
    round.sticky_dirty = false;
    scope.sticky_changed = false;
    // Lists queue their hosts when their sticky rows change, whether or not sticky views exist.
    if ((scope.sticky_nodes.empty() && round.sticky_hosts.empty() && round.bar_hosts.empty()) || !due) {
        round_lists_send_sticky(scope);
        return;
    }

    std::vector<std::pair<Key, StickyRange>> found;
    std::vector<Key> hosts;

    for (Key k : scope.sticky_nodes) {
        if (!scope.contains(k)) continue;
        const Node& n = scope.node(k);
        if (!n.created || std::isnan(n.last_frame[3]) || !n.sticky_insets() || n.parent == NO_KEY) continue;
        std::optional<Key> host;
        for (Key a = n.parent; a != NO_KEY; a = scope.node(a).parent) {
            const Node& an = scope.node(a);
            if (a == scope.root || round_lists_is_layer(an.kind)) break;
            if ((an.kind == NodeKind::List && !an.list()->model->parent_viewport) ||
                (an.kind == NodeKind::Scroll && an.scroll())) {
                host = a;
                break;
            }
        }
        if (!host) continue;
        const Node& h = scope.node(*host);
        bool horizontal = round_lists_horizontal(h);
        size_t axis = horizontal ? 0 : 1;
        const auto& insets = *n.sticky_insets();  // top, right, bottom, left
        const kiv_layout::Length& inset_length = horizontal ? insets[3] : insets[0];
        const kiv_layout::Length& opposite = horizontal ? insets[1] : insets[2];
        float inset;
        if (inset_length.is_auto()) {
            if (!opposite.is_auto() && !round.warned_sticky_bottom) {
                round.warned_sticky_bottom = true;
                log::write(log::Level::Warn, "js",
                           "position: sticky sticks at `top` (`left` in a horizontal scroll view); `bottom` and "
                           "`right` are not supported");
            }
            continue;
        }
        float host_length = h.last_frame[axis + 2];
        inset = inset_length.kind == kiv_layout::LengthKind::Percent ? inset_length.value * host_length
                                                                     : inset_length.value;

        float t = 0;
        for (Key a = k; a != *host && a != NO_KEY; a = scope.node(a).parent)
            t += scope.node(a).last_frame[axis];
        float len = n.last_frame[axis + 2];
        float e;
        if (n.parent == *host) {
            if (h.list())
                e = h.list()->model->content_len();
            else if (h.scroll() && h.scroll()->content_size)
                e = horizontal ? h.scroll()->content_size->first : h.scroll()->content_size->second;
            else
                e = std::numeric_limits<float>::infinity();
        } else {
            const Node& p = scope.node(n.parent);
            float p_start = 0;
            for (Key a = n.parent; a != *host && a != NO_KEY; a = scope.node(a).parent) p_start += scope.node(a).last_frame[axis];
            float trailing = 0;
            if (p.layout_node) {
                const kiv_layout::Layout& pl = scope.layout.layout(*p.layout_node);
                trailing = horizontal ? pl.padding.right + pl.border.right : pl.padding.bottom + pl.border.bottom;
            }
            e = p_start + p.last_frame[axis + 2] - trailing;
        }
        float start = t - inset;
        float end = start + std::max(e - t - len, 0.0f);
        found.emplace_back(*host, StickyRange{std::nullopt, n.id, start, end});
        hosts.push_back(*host);
    }
    for (Key b : round.bar_hosts) {
        if (!scope.contains(b) || !scope.node(b).scroll() || !scope.node(b).scroll()->scrollbar) continue;
        Key bar = *scope.node(b).scroll()->scrollbar;
        if (!scope.contains(bar)) continue;
        found.emplace_back(b, StickyRange{std::nullopt, scope.node(bar).id, 0.0f, 1e9f});
        hosts.push_back(b);
    }
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    std::vector<Key> all = hosts;
    all.insert(all.end(), round.sticky_hosts.begin(), round.sticky_hosts.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (Key h : all) {
        std::vector<StickyRange> ranges;
        for (const auto& [host, range] : found)
            if (host == h) ranges.push_back(range);
        std::stable_sort(ranges.begin(), ranges.end(), [](const StickyRange& a, const StickyRange& b) { return a.node < b.node; });
        auto& stored = round.host_ranges[h];
        if (stored != ranges) {
            stored = std::move(ranges);
            round.sticky_changed.push_back(h);
        }
    }
    round.sticky_hosts = std::move(hosts);

    round_lists_send_sticky(scope);
}

void propagate_overflow(const ListRoundScope& scope) {
    if (scope.round().overflow_queue.empty()) return;
    scope.services.propagate_overflow_from(std::exchange(scope.round().overflow_queue, {}));
}

}  // namespace kiv_core::core::round
