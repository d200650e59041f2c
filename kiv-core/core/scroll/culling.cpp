// Culling the content of scroll views: content far from the viewport loses its native views, content
// that comes near gets them, creation beyond the visible area is paced across commits, and deferred
// creations are made nearest to the visible area first.

#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/round/mounting.h"
#include "kiv-core/core/round/round.h"
#include "kiv-core/core/round/settling.h"
#include "kiv-core/core/scroll/scroll_part.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/fatal.h"
#include "kiv-core/ops/command.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_core::core {

namespace {

bool is_layer(NodeKind kind) {
    return kind == NodeKind::Screen || kind == NodeKind::Modal || kind == NodeKind::HeaderItem ||
           kind == NodeKind::InputAccessory || kind == NodeKind::Overlay;
}

// Only plain nodes may be held, paced or culled: nothing sticks, animates natively or transforms.
bool plain_node(const Node& n) {
    return !n.sticky_insets() && n.extras().live.empty() && n.view_style->transform.count == 0 &&
           !is_layer(n.kind);
}

// Kinds whose children the culling walk looks into once the node has its view.
bool walked_into(NodeKind kind) { return has_native_children(kind) || kind == NodeKind::Native; }

bool cullable_kind(NodeKind kind) {
    return kind == NodeKind::View || kind == NodeKind::Text || kind == NodeKind::RawText ||
           kind == NodeKind::Image || kind == NodeKind::Cell;
}

// A scroll view that zooms shows any part of its content at any scale: none of it can be judged
// off screen by the walk, its own or one around it.
bool zooms(const Node& n) {
    return n.kind == NodeKind::Scroll && n.scroll() && n.scroll()->maximum_zoom > n.scroll()->minimum_zoom;
}

// A scroll view whose own content is culled (lists window their rows themselves).
bool culls_content(const Node& n) { return n.kind == NodeKind::Scroll && n.scroll() && !n.list() && !zooms(n); }

bool is_bar_of(const Node& parent, Key child) {
    return parent.scroll() && parent.scroll()->scrollbar && *parent.scroll()->scrollbar == child;
}

constexpr uint16_t KEEPS_VIEW_STATES = 0x1 | 0x2 | 0x4 | 0x10;  // active, hover, focus, focus-within
constexpr size_t CULL_EXAMINED = 200;

struct Box {
    float x0, y0, x1, y1;
    // Entirely outside the band, edges touching counting as outside.
    bool outside(float x, float y, float w, float h) const {
        return x >= x1 || y >= y1 || x + w <= x0 || y + h <= y0;
    }
};

}  // namespace

bool ScrollPart::defer_creation(Key parent, Key child) {
    if (!m_cycle.culling_enabled) return false;
    return wait_for_walk(parent, child);
}

bool ScrollPart::wait_for_walk(Key parent, Key child) {
    Node& c = node(child);
    if (!plain_node(c)) return false;
    for (Key k = parent; k != NO_KEY; k = node(k).parent) {
        Node& a = node(k);
        if (zooms(a)) return false;
        if (culls_content(a)) {
            if (!a.scroll()->cull_host) {
                a.scroll()->cull_host = true;
                m_cycle.cull_hosts.push_back(k);
            }
            a.scroll()->cull_due = true;
            c.creation_pending = true;
            m_cycle.cull_due = true;
            return true;
        }
        if (hosts_own_hierarchy(a.kind) || a.fixed || a.apart || a.list() || !plain_node(a)) return false;
    }
    return false;
}

void ScrollPart::create_attached(Key key) {
    const Key parent = node(key).parent;
    if (parent == NO_KEY) fatal("invalid key");
    const auto& siblings = node(parent).children;
    const size_t position = static_cast<size_t>(std::find(siblings.begin(), siblings.end(), key) - siblings.begin());
    if (position == siblings.size()) fatal("child");
    attach(key, native_before(parent, key, position));
}

void ScrollPart::attach(Key key, std::optional<uint32_t> before) {
    Node& n = node(key);
    const Key parent = n.parent;
    n.creation_pending = false;
    m_mounting.ensure_created(key);
    m_mount.push_back(mount::item::Insert{before, node(parent).id, node(key).id});
    m_cycle.views_attached = true;
    // Frames are emitted only for nodes with views: the new one gets its own now.
    if (node(key).layout_node) m_mounting.emit_frames(key);
}

bool ScrollPart::stack_alike(const std::vector<Key>& children) const {
    std::optional<int32_t> z;
    for (Key c : children) {
        if (!contains(c)) continue;
        const Node& s = node(c);
        if (s.apart || s.sticky_insets() || (z && *z != s.z_index)) return false;
        z = s.z_index;
    }
    return true;
}

void ScrollPart::set_scroll_offset(Key key, float x, float y) {
    Node& n = node(key);
    if (!n.scroll()) return;
    ScrollState& s = *n.scroll();
    s.offset_x = x;
    s.offset_y = y;
    if (s.pending_scroll && s.pending_scroll->first == x && s.pending_scroll->second == y) s.pending_scroll.reset();
    if (s.cull_host) {
        s.cull_due = true;
        m_cycle.cull_due = true;
    }
    if (!m_cycle.held_back_nodes.empty()) m_held_due = true;
}

void ScrollPart::zoom_reported(uint32_t id, float zoom) {
    auto key = m_ids.get(id);
    if (!key || !node(*key).scroll() || !std::isfinite(zoom) || !(zoom > 0.0f)) return;
    ScrollState& s = *node(*key).scroll();
    if (s.zoom_scale == zoom) return;
    s.zoom_scale = zoom;
    // What the band reaches in the content changes with the zoom, as with the offset.
    if (!m_cycle.held_back_nodes.empty()) m_held_due = true;
}

void ScrollPart::view_holders() {
    // What must never be culled: kept nodes, the focused node, reveal targets and overlay hosts.
    std::vector<Key> pins;
    for (uint32_t id : m_kept_ids)
        if (auto k = m_ids.get(id)) pins.push_back(*k);
    if (m_focused && contains(m_focused->first) && node(m_focused->first).id == m_focused->second)
        pins.push_back(m_focused->first);
    for (const auto& [id, command] : m_commands)
        if (std::holds_alternative<ops::command::Reveal>(command))
            if (auto k = m_ids.get(id)) pins.push_back(*k);
    auto pinned = [&](Key k) { return std::find(pins.begin(), pins.end(), k) != pins.end(); };

    auto& hosts = m_cycle.cull_hosts;
    for (size_t i = 0; i < hosts.size();) {
        const Key host = hosts[i];
        // A host that has come to zoom culls no more: the walk still runs once over it, culling
        // switched off, to make the views its content waits for.
        if (!contains(host) || !node(host).scroll() || node(host).list() || !node(host).scroll()->cull_due) {
            if (contains(host) && node(host).scroll()) {
                node(host).scroll()->cull_due = false;
                node(host).scroll()->cull_host = false;
            }
            hosts[i] = hosts.back();
            hosts.pop_back();
            continue;
        }
        ++i;
        Node& scroll_node = node(host);
        if (!scroll_node.created || !scroll_node.layout_node || std::isnan(scroll_node.last_frame[0]) ||
            !connected_to_root(host))
            continue;
        const float ox = scroll_node.scroll()->offset_x, oy = scroll_node.scroll()->offset_y;
        const float w = scroll_node.last_frame[2], h = scroll_node.last_frame[3];
        const Box view{ox, oy, ox + w, oy + h};
        const Box creation{ox - w, oy - h, ox + 2 * w, oy + 2 * h};
        const Box keep{ox - 3 * w, oy - 3 * h, ox + 4 * w, oy + 4 * h};
        // A host that has come to zoom makes and asks for everything it holds back, once.
        const bool zooming = !culls_content(scroll_node);
        const bool culling = m_cycle.culling_enabled && !zooming;
        bool met_held = false, refused = false;

        struct Step {
            Key key;
            float x, y;
        };
        std::vector<Step> stack{{host, 0.0f, 0.0f}};
        while (!stack.empty()) {
            const Step step = stack.back();
            stack.pop_back();
            // Children in reverse so they are handled in order.
            const std::vector<Key> children = node(step.key).children.to_vector();
            // Children that all stack alike stack in children order: a view made now goes below the
            // next sibling that has one. Views are made in children order, so that sibling is found
            // by a cursor that only moves forward, and making the views of a long run of children
            // costs one walk over them rather than one each.
            std::optional<bool> alike;
            size_t next_view = 0;
            auto view_after = [&](size_t at) -> std::optional<uint32_t> {
                if (next_view <= at) {
                    next_view = at + 1;
                    while (next_view < children.size() &&
                           !(contains(children[next_view]) && has_stacked_view(node(children[next_view]))))
                        ++next_view;
                }
                if (next_view < children.size()) return node(children[next_view]).id;
                return overlay_above(step.key);
            };
            for (size_t at = 0; at < children.size(); ++at) {
                const Key c = children[at];
                if (!contains(c)) continue;
                Node& child = node(c);
                if (!child.layout_node || is_layer(child.kind) || child.fixed || is_bar_of(node(step.key), c))
                    continue;
                const StoredLayout& l = m_layout.placement(*child.layout_node);
                const float x = step.x + l.location().x, y = step.y + l.location().y;
                const float cw = l.size().width, ch = l.size().height;
                const bool has_area = cw > 0.0f && ch > 0.0f && std::isfinite(x) && std::isfinite(y);
                if (!child.created) {
                    if (!child.creation_pending) continue;
                    // A deferred node is asked for once it comes near the viewport. One that a
                    // script replaces makes no view; one that hears its own asking is then made
                    // like any other.
                    if (child.cullable) {
                        met_held = true;
                        if (child.asked || (!zooming && has_area && creation.outside(x, y, cw, ch))) continue;
                        child.asked = true;
                        m_cycle.asked_rows.push_back(child.id);
                        if (!child.listeners.has(ops::EventKind::ViewableItemsChange)) continue;
                        child.cullable = false;
                    }
                    // Most of a long document lies beyond the band: its place settles it before
                    // its style is read.
                    if (culling && has_area && creation.outside(x, y, cw, ch) && plain_node(child)) continue;
                    const bool plain = plain_node(child);
                    if (child.held_back) {
                        met_held = true;
                        if (!child.asked) {
                            child.asked = true;
                            m_cycle.asked_rows.push_back(child.id);
                        }
                        continue;
                    }
                    if (plain && has_area && view.outside(x, y, cw, ch) && culling &&
                        m_cycle.pace.threshold >= pace::PACED_FROM && !m_cycle.pace.take()) {
                        refused = true;
                        continue;
                    }
                    if (!alike) alike = stack_alike(children);
                    if (*alike)
                        attach(c, view_after(at));
                    else
                        create_attached(c);
                    if (walked_into(node(c).kind) && !zooms(node(c))) stack.push_back({c, x, y});
                    continue;
                }
                if (culling && has_area && keep.outside(x, y, cw, ch)) {
                    // The subtree goes only when it is small and holds nothing that must stay.
                    std::vector<Key> subtree{c};
                    bool ok = true;
                    for (size_t at = 0; at < subtree.size() && ok; ++at) {
                        if (subtree.size() > CULL_EXAMINED) {
                            ok = false;
                            break;
                        }
                        const Node& s = node(subtree[at]);
                        if (!cullable_kind(s.kind) || !plain_node(s) || s.component() ||
                            (s.states & KEEPS_VIEW_STATES) || pinned(subtree[at])) {
                            ok = false;
                            break;
                        }
                        for (Key g : s.children) subtree.push_back(g);
                    }
                    if (ok && subtree.size() <= CULL_EXAMINED) {
                        m_mount.push_back(mount::item::Remove{child.id});
                        for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
                            Node& s = node(*it);
                            if (!s.created) continue;
                            s.created = false;
                            s.creation_pending = true;
                            s.last_frame = {NAN, NAN, NAN, NAN};
                            s.reset_frame_params();
                            s.forget_sent_text();
                            m_mount.push_back(mount::item::Delete{s.id});
                            if (s.kind == NodeKind::Text && s.layout_node)
                                if (auto* context = m_layout.context(*s.layout_node))
                                    if (auto* tc = std::get_if<TextContext>(context)) tc->prepared.reset();
                        }
                        m_tree_changed = true;
                        m_settling.overlays.note_moved(c);
                        m_cycle.culling_changed = true;
                        continue;
                    }
                }
                if (walked_into(child.kind) && !child.list() && !zooms(child)) stack.push_back({c, x, y});
            }
        }
        if (!met_held && !refused && !culling) {
            scroll_node.scroll()->cull_due = false;
            scroll_node.scroll()->cull_host = false;
            --i;
            hosts[i] = hosts.back();
            hosts.pop_back();
        }
    }
}

namespace {

// A node held back somewhere under a parent: where the parent's coordinates map into the zoomed
// content of each scrolling ancestor, and that ancestor's view and creation band there.
struct HeldReach {
    float scale, tx, ty;
    Box view, creation;
};

}  // namespace

void ScrollPart::uncull_in_view(bool layout_ran) {
    auto& held = m_cycle.held_back_nodes;
    if (held.empty()) {
        m_held_due = false;
        return;
    }
    if (!std::exchange(m_held_due, false) && !layout_ran) return;

    // What lies above one parent, computed once for its run of held-back children. `reachable`: the
    // parent's view exists under a framed scroll view or a mounted cell, so its children may show.
    Key cached = NO_KEY;
    bool reachable = false, in_cell = false;
    std::vector<HeldReach> chain;
    auto reach_of = [&](Key parent) {
        if (parent == cached) return;
        cached = parent;
        chain.clear();
        reachable = false;
        in_cell = false;
        float scale = 1.0f, tx = 0.0f, ty = 0.0f;
        for (Key a = parent; a != NO_KEY; a = node(a).parent) {
            const Node& an = node(a);
            if (!an.created || !an.layout_node) return;
            // A list windows its cells: a cell that has its view is near the list's viewport, though
            // not known to be in view.
            if (an.kind == NodeKind::Cell) {
                in_cell = true;
                break;
            }
            if (an.list() || is_layer(an.kind) || an.fixed || a == m_root) break;
            if (an.kind == NodeKind::Scroll && an.scroll()) {
                if (std::isnan(an.last_frame[2])) return;
                const ScrollState& s = *an.scroll();
                const float zoom = s.zoom_scale > 0.0f ? s.zoom_scale : 1.0f;
                scale *= zoom;
                tx *= zoom;
                ty *= zoom;
                const float ox = s.offset_x, oy = s.offset_y, w = an.last_frame[2], h = an.last_frame[3];
                chain.push_back({scale, tx, ty, Box{ox, oy, ox + w, oy + h},
                                 Box{ox - w, oy - h, ox + 2 * w, oy + 2 * h}});
                tx -= ox;
                ty -= oy;
            }
            // The ancestor's place is in its parent's coordinates, where the chain now maps to.
            const kiv_layout::Layout& al = m_layout.layout(*an.layout_node);
            tx += al.location.x;
            ty += al.location.y;
        }
        reachable = true;
    };

    // Near nodes are gathered first and made afterwards, last first: each then goes before a
    // sibling whose view was just made, and none looks far along its siblings for one. Making a
    // node may hold back its children (in children order, after it on the list); they are looked at
    // in the next turn.
    std::vector<Key> near;
    // The band's nodes outside the viewport: each one's place on `near`, how far it lies from the
    // viewport, and whether it lies in a list cell (near the list's viewport, maybe in it).
    struct Beyond {
        size_t at;
        float distance;
        bool in_cell;
    };
    std::vector<Beyond> beyond;
    std::vector<char> refused_at;
    bool refused = false;
    for (size_t from = 0; from < held.size();) {
        const size_t end = held.size();
        near.clear();
        beyond.clear();
        for (size_t i = from; i < end; ++i) {
            const auto [k, id] = held[i];
            if (!contains(k) || node(k).id != id || !node(k).held_back) continue;
            const Node& n = node(k);
            if (!n.layout_node || n.parent == NO_KEY) continue;
            reach_of(n.parent);
            if (!reachable) continue;
            const kiv_layout::Layout& l = m_layout.layout(*n.layout_node);
            bool in_band = true, in_view = !in_cell;
            float distance = 0.0f;
            for (const HeldReach& r : chain) {
                const float x = r.tx + l.location.x * r.scale, y = r.ty + l.location.y * r.scale;
                const float w = l.size.width * r.scale, h = l.size.height * r.scale;
                if (!std::isfinite(x) || !std::isfinite(y)) continue;
                // A node without area is judged by its place alone.
                const bool area = w > 0.0f && h > 0.0f;
                auto outside = [&](const Box& b) {
                    return area ? b.outside(x, y, w, h) : (x < b.x0 || y < b.y0 || x > b.x1 || y > b.y1);
                };
                if (outside(r.creation)) {
                    in_band = false;
                    break;
                }
                if (outside(r.view)) {
                    in_view = false;
                    const float dx = std::max({r.view.x0 - (x + std::max(w, 0.0f)), x - r.view.x1, 0.0f});
                    const float dy = std::max({r.view.y0 - (y + std::max(h, 0.0f)), y - r.view.y1, 0.0f});
                    distance = std::max(distance, std::max(dx, dy));
                }
            }
            if (!in_band) continue;
            if (!in_view) beyond.push_back({near.size(), distance, in_cell});
            near.push_back(k);
        }
        // Content near but not in view is paced like the culling walk's creations: when pacing is
        // on for the commit, and when what the commit makes reaches the number a commit makes at
        // once (a scroll far along a long list brings in several viewports of it): the first views
        // up to that number are made at once, what lies in view first, then the nearest. Content
        // in a list cell is paced only while pacing is on, as before; what is in view is made
        // whatever the pace.
        const bool pacing_on = m_cycle.pace.threshold >= pace::PACED_FROM;
        if (!pacing_on) std::erase_if(beyond, [](const Beyond& b) { return b.in_cell; });
        const size_t at_once = near.size() - beyond.size();
        if (m_cycle.culling_enabled && !beyond.empty() &&
            (pacing_on || m_cycle.pace.created + near.size() >= pace::PACED_FROM)) {
            size_t free = pacing_on ? 0 : pace::PACED_FROM - std::min<size_t>(pace::PACED_FROM, m_cycle.pace.created + at_once);
            std::stable_sort(beyond.begin(), beyond.end(),
                             [](const Beyond& a, const Beyond& b) { return a.distance < b.distance; });
            refused_at.assign(near.size(), 0);
            for (const Beyond& b : beyond) {
                if (free > 0) {
                    --free;
                } else if (!m_cycle.pace.take()) {
                    refused = true;
                    refused_at[b.at] = 1;
                }
            }
            size_t kept = 0;
            for (size_t at = 0; at < near.size(); ++at)
                if (!refused_at[at]) near[kept++] = near[at];
            near.resize(kept);
        }
        for (auto it = near.rbegin(); it != near.rend(); ++it)
            if (node(*it).held_back) uncull(*it);
        from = end;
        cached = NO_KEY;
    }
    // What was made is off the list; what pacing refused is looked at again next time.
    std::erase_if(held, [&](const std::pair<Key, uint32_t>& h) {
        return !contains(h.first) || node(h.first).id != h.second || !node(h.first).held_back;
    });
    if (refused) m_held_due = true;
}

void ScrollPart::sync_paced() {
    pace::Pace& pace = m_cycle.pace;
    for (;;) {
        if (pace.deferred.empty()) return;
        std::vector<std::pair<float, Key>> keyed;
        for (auto [k, id] : std::exchange(pace.deferred, {})) {
            if (!contains(k) || node(k).id != id) continue;
            const Node& n = node(k);
            if (n.created || !n.layout_node || !n.creation_pending || n.parent == NO_KEY) continue;
            if (!node(n.parent).created || !connected_to_root(n.parent)) continue;
            float distance = 0.0f;
            if (m_cycle.culling_enabled) {
                const kiv_layout::Layout& l = m_layout.layout(*n.layout_node);
                if (!(l.size.width > 0.0f && l.size.height > 0.0f)) {
                    distance = std::numeric_limits<float>::max();
                } else {
                    // How far outside the visible area of its scrolling ancestors the node lies.
                    float x = l.location.x, y = l.location.y;
                    for (Key a = n.parent; a != NO_KEY; a = node(a).parent) {
                        const Node& an = node(a);
                        if (!an.created || !an.layout_node || !plain_node(an)) break;
                        if (culls_content(an) && !std::isnan(an.last_frame[2])) {
                            const float vx = an.scroll()->offset_x, vy = an.scroll()->offset_y;
                            const float vw = an.last_frame[2], vh = an.last_frame[3];
                            distance = std::max({distance, vx - (x + l.size.width), x - (vx + vw),
                                                 vy - (y + l.size.height), y - (vy + vh)});
                            x -= vx;
                            y -= vy;
                        }
                        const kiv_layout::Layout& al = m_layout.layout(*an.layout_node);
                        x += al.location.x;
                        y += al.location.y;
                    }
                }
            }
            keyed.emplace_back(distance, k);
        }
        sort_paced(keyed);
        bool made_near = false;
        for (auto [distance, k] : keyed) {
            if (distance > 0.0f && !pace.take()) {
                pace.deferred.emplace_back(k, node(k).id);
                continue;
            }
            pace.creating = true;
            create_attached(k);
            pace.creating = false;
            if (distance <= 0.0f) made_near = true;
        }
        if (!made_near) return;
    }
}

bool ScrollPart::connected_to_root(Key key) const {
    for (Key k = key; k != NO_KEY; k = node(k).parent)
        if (k == m_root) return true;
    return false;
}

}  // namespace kiv_core::core
