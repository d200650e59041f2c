// Scroll offsets reported by the platform, the first node shown at an offset, and frame waiters, over
// the scroll views' part of the core (scroll_part.h).

#include "kiv-core/core/scroll/viewports.h"

#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/round/settling.h"
#include "kiv-core/core/scroll/scroll_part.h"

#include <algorithm>
#include <tuple>

namespace kiv_core::core {

namespace {

bool viewports_detached_root(NodeKind kind) {
    return kind == NodeKind::Screen || kind == NodeKind::Modal || kind == NodeKind::HeaderItem ||
           kind == NodeKind::InputAccessory || kind == NodeKind::Overlay;
}

}  // namespace

void ScrollPart::scroll_offset_reported(uint32_t id, uint32_t sequence, float x, float y) {
    auto key = m_ids.get(id);
    if (!key) return;
    Node& n = node(*key);
    bool changed = false;
    if (n.scroll()) {
        ScrollState& s = *n.scroll();
        changed = s.offset_x != x || s.offset_y != y;
        // The offset itself, and what culling makes of it, is the core's.
        set_scroll_offset(*key, x, y);
        if (s.awaited && *s.awaited <= sequence) {
            s.awaited.reset();
            s.pending_delta = {0.0f, 0.0f};
        }
        if (!s.dependents.empty()) {
            std::erase_if(s.issued_scrolls, [&](const auto& issued) { return std::get<0>(issued) <= sequence; });
            dependents_dirty(*key);
        }
        // A list's window follows the offset along its axis.
        if (n.list() && n.list()->model) n.list()->model->reported(sequence, s.horizontal ? x : y);
    }
    if (!changed || m_settling.overlays.open.empty()) return;
    close_scrolled_hints(*key);
}

namespace {

void queue_scroll_request(Settling& settling, Key scroll) {
    auto& pending = settling.settled.pending_scrolls;
    if (std::find(pending.begin(), pending.end(), scroll) == pending.end()) pending.push_back(scroll);
}

}  // namespace

void ScrollPart::request_scroll_by(Key scroll, float delta) {
    ScrollState& s = *node(scroll).scroll();
    if (s.request_mode == 255) {
        s.request_mode = 2;
        s.request_delta = delta;
        queue_scroll_request(m_settling, scroll);
    } else {
        s.request_delta += delta;
    }
}

void ScrollPart::request_scroll_to(Key scroll, float offset, bool animated) {
    ScrollState& s = *node(scroll).scroll();
    if (s.request_mode == 255) queue_scroll_request(m_settling, scroll);
    s.request_mode = animated ? 1 : 0;
    s.request_offset = offset;
    s.request_delta = 0.0f;
}

std::optional<viewport::Shown> ScrollPart::first_shown(Key key, float offset) const {
    std::optional<viewport::Shown> found;
    float top = 0.0f;
    Key at = key;
    while (true) {
        const Node& n = node(at);
        if (n.children.empty()) return found;
        std::optional<viewport::Shown> candidate;
        for (Key c : n.children) {
            const Node& child = node(c);
            const auto& f = child.last_frame;
            if (!(f[3] > 0.0f) || f[1] + f[3] <= offset - top) continue;
            if (viewports_detached_root(child.kind) || child.fixed) continue;
            if (child.layout_node && m_layout.style(*child.layout_node).position == kiv_layout::Position::Absolute)
                continue;
            candidate = viewport::Shown{c, top + f[1]};
            break;
        }
        if (!candidate) return found;
        found = candidate;
        if (offset > candidate->top && node(candidate->node).kind != NodeKind::Scroll) {
            top = candidate->top;
            at = candidate->node;
            continue;
        }
        return found;
    }
}

void ScrollPart::dependents_dirty(Key scroll) {
    const Node& n = node(scroll);
    if (!n.scroll()) return;
    for (Key list : n.scroll()->dependents)
        if (contains(list) && node(list).list()) node(list).list()->dirty = true;
}

bool ScrollPart::may_hold_page_list(Key key) const {
    const Node& n = node(key);
    if (n.is_list_in_parent_viewport()) return true;
    return n.kind != NodeKind::Text && n.kind != NodeKind::RawText && !n.children.empty();
}

void ScrollPart::scope_layout_animation(uint32_t id, const ops::LayoutTransition& transition) {
    m_settling.settled.transitions.push_back(PendingTransition{id, transition, false});
}

void ScrollPart::run_frame(double time) {
    m_focus_blurred = false;
    std::vector<std::shared_ptr<FrameSlot>> waiters;
    waiters.swap(m_settling.frame_waiters);
    for (const auto& slot : waiters) {
        if (!slot || !slot->waker) continue;
        slot->time = time;
        // Wakers only schedule their task; no task code runs inside this loop.
        std::exchange(slot->waker, nullptr)();
    }
}

namespace viewport {

std::vector<StickyRange> order_sticky(std::vector<StickyRange> ranges, std::optional<uint32_t> header) {
    std::stable_sort(ranges.begin(), ranges.end(), [&](const StickyRange& a, const StickyRange& b) {
        bool ha = header && a.node == *header;
        bool hb = header && b.node == *header;
        if (ha != hb) return !ha;
        return a.node < b.node;
    });
    return ranges;
}

}  // namespace viewport
}  // namespace kiv_core::core
