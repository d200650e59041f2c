// Scroll offsets reported by the platform, the first node shown at an offset, and frame waiters.

#include "kiv-core/core/scroll/viewports.h"

#include "kiv-core/core/core.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/lists/list_viewport.h"
#include "kiv-core/core/overlays/overlays.h"

#include <algorithm>
#include <tuple>

namespace kiv_core::core::viewport {

namespace {

bool detached_root(NodeKind kind) {
    return kind == NodeKind::Screen || kind == NodeKind::Modal || kind == NodeKind::HeaderItem ||
           kind == NodeKind::InputAccessory || kind == NodeKind::Overlay;
}

}  // namespace

void set_scroll_offset(Core& core, uint32_t id, uint32_t sequence, float x, float y) {
    auto key = core.ids.get(id);
    if (!key) return;
    Node& n = core.node(*key);
    bool changed = false;
    if (n.scroll) {
        ScrollState& s = *n.scroll;
        changed = s.offset_x != x || s.offset_y != y;
        // The offset itself, and what culling makes of it, is the core's.
        core.set_scroll_offset(*key, x, y);
        if (s.awaited && *s.awaited <= sequence) {
            s.awaited.reset();
            s.pending_delta = {0.0f, 0.0f};
        }
        if (!s.dependents.empty()) {
            std::erase_if(s.issued_scrolls, [&](const auto& issued) { return std::get<0>(issued) <= sequence; });
            dependents_dirty(core, *key);
        }
        // A list's window follows the offset along its axis.
        if (n.list && n.list->model) n.list->model->reported(sequence, s.horizontal ? x : y);
    }
    if (!changed || core.settling.overlays.open.empty()) return;
    // A pointer hint over content that scrolled away closes; one held by focus stays.
    for (Key o : overlay_scrolled(core, core.settling.overlays.open, *key)) {
        OverlayState* s = overlay::state(core, o);
        overlay::touched(core, o);
        bool by_pointer = s->shown && !s->focused;
        s->hint_point.reset();
        overlay::cancel_hint_task(core, *s);
        if (by_pointer) {
            s->shown = false;
            s->hovered = false;
            overlay::hint_changed(core, o, false, HintReason::Pointer);
        }
    }
}

namespace {

void queue_scroll_request(Core& core, Key scroll) {
    auto& pending = core.settling.settled.pending_scrolls;
    if (std::find(pending.begin(), pending.end(), scroll) == pending.end()) pending.push_back(scroll);
}

}  // namespace

void request_scroll_by(Core& core, Key scroll, float delta) {
    ScrollState& s = *core.node(scroll).scroll;
    if (s.request_mode == 255) {
        s.request_mode = 2;
        s.request_delta = delta;
        queue_scroll_request(core, scroll);
    } else {
        s.request_delta += delta;
    }
}

void request_scroll_to(Core& core, Key scroll, float offset, bool animated) {
    ScrollState& s = *core.node(scroll).scroll;
    if (s.request_mode == 255) queue_scroll_request(core, scroll);
    s.request_mode = animated ? 1 : 0;
    s.request_offset = offset;
    s.request_delta = 0.0f;
}

std::optional<Shown> first_shown(const Core& core, Key key, float offset) {
    std::optional<Shown> found;
    float top = 0.0f;
    Key at = key;
    while (true) {
        const Node& n = core.node(at);
        if (n.children.empty()) return found;
        std::optional<Shown> candidate;
        for (Key c : n.children) {
            const Node& child = core.node(c);
            const auto& f = child.last_frame;
            if (!(f[3] > 0.0f) || f[1] + f[3] <= offset - top) continue;
            if (detached_root(child.kind) || child.fixed) continue;
            if (child.layout_node &&
                core.layout.style(*child.layout_node).position == kiv_layout::Position::Absolute)
                continue;
            candidate = Shown{c, top + f[1]};
            break;
        }
        if (!candidate) return found;
        found = candidate;
        if (offset > candidate->top && core.node(candidate->node).kind != NodeKind::Scroll) {
            top = candidate->top;
            at = candidate->node;
            continue;
        }
        return found;
    }
}

void dependents_dirty(Core& core, Key scroll) {
    const Node& n = core.node(scroll);
    if (!n.scroll) return;
    for (Key list : n.scroll->dependents)
        if (core.contains(list) && core.node(list).list) core.node(list).list->dirty = true;
}

bool may_hold_page_list(const Core& core, Key key) {
    const Node& n = core.node(key);
    if (n.is_list_in_parent_viewport()) return true;
    return n.kind != NodeKind::Text && n.kind != NodeKind::RawText && !n.children.empty();
}

std::vector<StickyRange> order_sticky(std::vector<StickyRange> ranges, std::optional<uint32_t> header) {
    std::stable_sort(ranges.begin(), ranges.end(), [&](const StickyRange& a, const StickyRange& b) {
        bool ha = header && a.node == *header;
        bool hb = header && b.node == *header;
        if (ha != hb) return !ha;
        return a.node < b.node;
    });
    return ranges;
}

void scope_layout_animation(Core& core, uint32_t id, const ops::LayoutTransition& transition) {
    core.settling.settled.transitions.push_back(PendingTransition{id, transition, false});
}

void run_frame(Core& core, double time) {
    core.class_core.focus_blurred = false;
    std::vector<std::shared_ptr<FrameSlot>> waiters;
    waiters.swap(core.settling.frame_waiters);
    for (const auto& slot : waiters) {
        if (!slot || !slot->waker) continue;
        slot->time = time;
        // Wakers only schedule their task; no task code runs inside this loop.
        std::exchange(slot->waker, nullptr)();
    }
}

void set_list_viewport(Core& core, Key list, bool parent) { set_list_viewport(core.list_scope(), list, parent); }
void sync_spacer(Core& core, Key list, bool force) { sync_spacer(core.list_scope(), list, force); }
void warn_ignored(Core& core, Key list) { warn_ignored(core.list_scope(), list); }
std::vector<StickyRange> sticky_ranges(Core& core, Key key) { return sticky_ranges(core.list_scope(), key); }
std::optional<uint32_t> below_sticky(const Core& core, Key list, Key child) {
    return below_sticky(core.node_store(), core.ids, list, child);
}
void forget_outer(Core& core, Key list) { forget_outer(core.list_scope(), list); }
void release_list(Core& core, Key list) { release_list(core.list_scope(), list); }

}  // namespace kiv_core::core::viewport
