// The layout phase of the commit round: the reading position of scroll views kept across a
// relayout, texts stamped with the live-resize generation near the viewport, boundaries and the
// root laid out, detached roots by depth, held-back rows sized from their siblings, and then the
// culling walk.

#include "kiv-core/core/core.h"
#include "kiv-core/core/lists/list_columns.h"
#include "kiv-core/core/scroll/viewports.h"

#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include "kiv-layout/compute/compute.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_core::core {

namespace {

bool is_layer_kind(NodeKind kind) {
    return kind == NodeKind::Screen || kind == NodeKind::Modal || kind == NodeKind::HeaderItem ||
           kind == NodeKind::InputAccessory || kind == NodeKind::Overlay;
}

// The length `value` within the tolerance of `estimate`: 5 percent of it, but at least 1.
bool near_length(const kiv_layout::Length& value, float estimate) {
    if (value.kind != kiv_layout::LengthKind::Points) return false;
    const float tolerance = std::max(estimate * 0.05f, 1.0f);
    return std::fabs(value.value - estimate) <= tolerance;
}

// A main window that sizes itself to its content lays the root out with an automatic size along the
// fitted axes; one fitted before goes back to the viewport's size when fitting stops.
void size_root_to_content(Core& core, uint32_t root_layout) {
    auto record = core.windows.records.find(ops::ROOT_NODE);
    if (record == core.windows.records.end()) return;
    const uint8_t mode = record->second.fit_mode();
    if (mode == 0 && !record->second.fitted) return;
    const auto [w, h] = core.viewport();
    kiv_layout::Style style = root_style(w, h);
    if (mode == 1 || mode == 2) style.size.width = kiv_layout::Length::automatic();
    if (mode == 1 || mode == 3) style.size.height = kiv_layout::Length::automatic();
    if (core.layout.style(root_layout) == style) return;
    core.layout.set_style(root_layout, std::move(style));
}

}  // namespace

std::vector<ResizeAnchor> Core::resize_anchors() const {
    std::vector<ResizeAnchor> anchors;
    for (Key k = 0; k < slot_end(); ++k) {
        const Node* full = m_store.find_full(k);
        if (!full) continue;
        const Node& n = *full;
        if (n.kind != NodeKind::Scroll || !n.scroll() || n.list() || n.scroll()->horizontal) continue;
        if (!(n.scroll()->offset_y > 0.0f) || !n.scroll()->dependents.empty()) continue;
        // What the reader sees first at the top of the scrolled content stays where it is.
        if (std::optional<viewport::Shown> shown = viewport::first_shown(*this, k, n.scroll()->offset_y))
            anchors.push_back(ResizeAnchor{k, shown->node, shown->top});
    }
    return anchors;
}

// Stamps the texts within reach of the viewport with the current resize generation, laying out
// again those that kept an older size. Texts further away keep theirs until they come near.
void Core::stamp_resize_generation() {
    const auto [w, h] = viewport();
    struct Step {
        Key key;
        float x, y;
    };
    std::vector<Step> stack{{root, 0.0f, 0.0f}};
    while (!stack.empty()) {
        Step step = stack.back();
        stack.pop_back();
        Node& n = node(step.key);
        float x = step.x, y = step.y;
        if (!std::isnan(n.last_frame[0])) {
            x += n.last_frame[0];
            y += n.last_frame[1];
            const float fw = n.last_frame[2], fh = n.last_frame[3];
            // Boxes far outside the viewport wait until a later layout brings them near.
            if (fw > 0.0f && fh > 0.0f && (x > 2 * w || x + fw < -w || y > 2 * h || y + fh < -h)) continue;
        }
        if (n.layout_node) {
            auto* context = layout.context(*n.layout_node);
            if (auto* tc = context ? std::get_if<TextContext>(context) : nullptr) {
                tc->generation = resize_generation;
                if (tc->stale) {
                    tc->stale = false;
                    layout.mark_dirty(*n.layout_node);
                    queue_text(step.key);
                }
            }
        }
        float cx = x, cy = y;
        if (n.scroll()) {
            cx -= n.scroll()->offset_x;
            cy -= n.scroll()->offset_y;
        }
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back({*it, cx, cy});
    }
}

void Core::restore_anchors(const std::vector<ResizeAnchor>& anchors) {
    for (const ResizeAnchor& a : anchors) {
        if (!contains(a.scroll) || !contains(a.anchor)) continue;
        Node& scroll_node = node(a.scroll);
        if (!scroll_node.scroll()) continue;
        // The anchor's new top in the scroll view's content; an anchor that left the view is dropped.
        float top = 0.0f;
        bool connected = false;
        for (Key k = a.anchor; k != NO_KEY; k = node(k).parent) {
            if (k == a.scroll) {
                connected = true;
                break;
            }
            const Node& n = node(k);
            if (n.layout_node && !std::isnan(n.last_frame[1])) top += n.last_frame[1];
        }
        if (!connected) continue;
        ScrollState& s = *scroll_node.scroll();
        const float content = s.content_size ? s.content_size->second : 0.0f;
        const float frame_height = std::isnan(scroll_node.last_frame[3]) ? 0.0f : scroll_node.last_frame[3];
        float target = std::min(s.offset_y + top - a.top, content - frame_height);
        target = std::max(target, 0.0f);
        const float delta = target - s.offset_y;
        if (std::fabs(delta) < 0.01f) continue;
        s.offset_y = target;
        // The platform hears of it with the commit's other scroll requests.
        if (s.request_mode == 255) cycle.scroll_adjustments.push_back(a.scroll);
        viewport::request_scroll_by(*this, a.scroll, delta);
        viewport::dependents_dirty(*this, a.scroll);
    }
}

bool Core::sizes_held_back_siblings(Key parent, Key child) const {
    // Layout's crew threads ask this while they measure: a compact raw text (which has no layout
    // node) is answered from its slot, never made full, as making it full writes the store.
    if (m_store.compact(child)) return false;
    const Node& s = node(child);
    if (s.held_back || is_layer_kind(s.kind) || s.fixed || !s.layout_node) return false;
    if (node(parent).scroll() && node(parent).scroll()->scrollbar == child) return false;
    const kiv_layout::Style& style = layout.style(*s.layout_node);
    return style.display != kiv_layout::Display::None && style.position != kiv_layout::Position::Absolute;
}

bool Core::estimate_held_back() {
    auto& held = cycle.held_back_nodes;
    // (parent, estimate) computed once per parent in this pass.
    std::vector<std::pair<Key, std::optional<std::pair<float, float>>>> estimates;
    auto estimate_of = [&](Key parent) -> std::optional<std::pair<float, float>> {
        for (const auto& [p, e] : estimates)
            if (p == parent) return e;
        double w = 0, h = 0;
        uint32_t count = 0;
        for (Key c : node(parent).children) {
            if (!sizes_held_back_siblings(parent, c)) continue;
            const kiv_layout::Layout& l = layout.layout(*node(c).layout_node);
            w += l.size.width;
            h += l.size.height;
            ++count;
        }
        std::optional<std::pair<float, float>> e;
        if (count > 0) e = std::pair{std::trunc(float(w / count)), std::trunc(float(h / count))};
        estimates.emplace_back(parent, e);
        return e;
    };
    bool changed = false;
    for (size_t i = 0; i < held.size();) {
        auto [k, id] = held[i];
        if (!contains(k) || node(k).id != id || !node(k).held_back) {
            // A made row took its own size back; a removed one leaves nothing to take.
            if (auto own = cycle.held_own_sizes.find(k); own != cycle.held_own_sizes.end() && own->second.id == id)
                cycle.held_own_sizes.erase(own);
            held[i] = held.back();
            held.pop_back();
            continue;
        }
        ++i;
        Node& n = node(k);
        if (!n.layout_node || n.parent == NO_KEY || n.asked) continue;
        auto e = estimate_of(n.parent);
        if (!e) continue;
        kiv_layout::Style style = layout.style(*n.layout_node);
        if (near_length(style.size.width, e->first) && near_length(style.size.height, e->second)) continue;
        const auto width = kiv_layout::Length::points(e->first), height = kiv_layout::Length::points(e->second);
        // The row's own size is kept while the estimate stands in for it; a style set since the last
        // estimate is the row's own.
        auto& own = cycle.held_own_sizes[k];
        if (own.id != id || !(style.size.width == own.estimate_width && style.size.height == own.estimate_height)) {
            own.id = id;
            own.width = style.size.width;
            own.height = style.size.height;
        }
        own.estimate_width = width;
        own.estimate_height = height;
        style.size.width = width;
        style.size.height = height;
        layout.set_style(*n.layout_node, std::move(style));
        changed = true;
    }
    return changed;
}

bool Core::layout_pass() {
    const Node& root_node = node(root);
    if (!root_node.layout_node) fatal("root layout");
    const uint32_t root_layout = *root_node.layout_node;
    // The cell layout was turned on: every node's role is derived before it lays anything out.
    if (layout.take_roles_due())
        for (Key k = 0; k < slot_end(); ++k)
            if (const Node* n = m_store.find_full(k)) {
                // A text's role reads its text: one not kept keeps it now.
                if (n->kind == NodeKind::Text) keep_text(k);
                sync_grid_role(k);
            }
    bool ran = false;
    std::vector<ResizeAnchor> anchors;
    if (layout_dirty || !layout.queued().empty() || layout.dirty(root_layout)) {
        ran = true;
        if (std::exchange(cycle.resize_pending, false) || resizing) anchors = resize_anchors();
        // Each layout of a live resize is a generation of its own: texts measured in an earlier one
        // keep their size until the resize ends (`set_resizing` lays them out again then).
        if (resizing) {
            resize_generation = resize_generation == UINT32_MAX ? 1 : resize_generation + 1;
            // Texts within reach of the viewport are laid out at the new size now; the others
            // keep what they show until a later layout brings them near.
            stamp_resize_generation();
        }
        // Boundaries first: a change inside a rigid box is laid out there, and the full pass below
        // then finds the root's cache intact unless a boundary's outer size changed.
        auto failed = [&](const kiv_layout::LayoutError& e) {
            if (layout_records.failure == e.what()) return;
            layout_records.failure = e.what();
            log::error("js", "{} failed: {}", "layout", e.what());
        };
        bool ok = true;
        if (auto in_place = layout.relayout_boundaries(layout_records.leaves); !in_place) {
            failed(in_place.error());
            ok = false;
        }
        if (ok && layout.dirty(root_layout)) {
            size_root_to_content(*this, root_layout);
            auto done = layout.compute(root_layout,
                                       {kiv_layout::AvailableSpace::definite(m_width),
                                        kiv_layout::AvailableSpace::definite(m_height)},
                                       layout_records.leaves);
            if (!done) {
                failed(done.error());
                ok = false;
            } else {
                fit_window(root, root_layout);
            }
        }
        if (ok) layout_records.failure.reset();
        layout_dirty = false;
        relayout_requested = false;
        // The layouts a refused pass stored may be partial: its frames wait for a pass that succeeds.
        if (!ok) return ran;
    }
    if (layout.needs_frames(root_layout)) emit_frames(root);
    layout_detached_roots();
    lay_out_list_rows();
    if (!anchors.empty()) restore_anchors(anchors);
    if (ran && estimate_held_back()) {
        // The rows take their estimated size in another layout; the culling walk waits for it.
        layout_dirty = true;
        relayout_requested = true;
        cycle.resize_pending = true;
        cycle.cull_due = true;
        return ran;
    }
    if (std::exchange(cycle.cull_due, false) || (ran && !cycle.cull_hosts.empty())) view_holders();
    return ran;
}

void Core::lay_out_list_rows() { core::lay_out_list_rows(list_scope()); }

}  // namespace kiv_core::core
