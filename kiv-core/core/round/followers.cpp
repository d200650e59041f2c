// Views that follow another view: after a layout (or when a followed view moved without one) each
// active follower takes its target's extent along its axis, less its two insets, and keeps the rest
// of the frame layout gave it. A jump from one target to another animates with the follower's
// transition, scoped to the follower alone.

#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/core/round/settling.h"
#include "kiv-core/element/follow_target.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core::round {

namespace {

bool finite_frame(const std::array<float, 4>& f) {
    return std::all_of(f.begin(), f.end(), [](float v) { return !std::isnan(v); });
}

// Nodes whose children are placed in another coordinate space than their own frame's.
bool breaks_follow_chain(const RoundView& core, Key k) {
    const Node& n = core.node(k);
    if (n.kind == NodeKind::Screen || n.kind == NodeKind::Modal || n.kind == NodeKind::HeaderItem ||
        n.kind == NodeKind::InputAccessory || n.kind == NodeKind::Overlay || n.kind == NodeKind::List || n.fixed)
        return true;
    if (n.parent != NO_KEY) {
        const Node& p = core.node(n.parent);
        if (p.scroll() && p.scroll()->scrollbar && *p.scroll()->scrollbar == k) return true;
    }
    return !finite_frame(n.last_frame);
}

// The target's rectangle in the follower's parent's coordinates, with the target's id; none when
// the target cannot be reached through plainly framed ancestors.
std::optional<std::pair<uint32_t, std::array<float, 4>>> follow_rect(const RoundView& core, Key follower,
                                                                     const follow::Following& record) {
    if (!record.target) return std::nullopt;
    const std::optional<uint32_t> id = record.target->node();
    if (!id) return std::nullopt;
    const std::optional<Key> target = core.ids.get(*id);
    if (!target || *target == follower || !core.contains(*target)) return std::nullopt;
    const Node& t = core.node(*target);
    if (!t.created || !finite_frame(t.last_frame)) return std::nullopt;
    const Key parent = core.node(follower).parent;
    std::array<float, 4> rect = t.last_frame;
    for (Key k = t.parent;; k = core.node(k).parent) {
        if (k == NO_KEY) return std::nullopt;
        if (k == parent) break;
        if (breaks_follow_chain(core, k)) return std::nullopt;
        rect[0] += core.node(k).last_frame[0];
        rect[1] += core.node(k).last_frame[1];
    }
    return std::pair{*id, rect};
}

}  // namespace

void place_followers(const RoundView& core, bool layout_ran) {
    if (core.followers.empty() || (!layout_ran && !core.follow_due)) return;
    for (Key k : std::vector<Key>(core.followers)) {
        if (!core.contains(k)) continue;
        follow::Following* record = core.node(k).extras().following.get();
        if (!record || record->active == 0 || !finite_frame(record->base)) continue;
        std::array<float, 4> frame = record->base;
        const auto target = follow_rect(core, k, *record);
        if (target) {
            const auto& [id, rect] = *target;
            const float a = record->leading, b = record->trailing;
            if (record->vertical) {
                frame[1] = rect[1] + a;
                frame[3] = std::max(rect[3] - a - b, 0.0f);
            } else {
                frame[0] = rect[0] + a;
                frame[2] = std::max(rect[2] - a - b, 0.0f);
            }
        }
        const uint32_t previous = record->last_target;
        const uint32_t now = target ? target->first : 0;
        record->last_target = now;
        const Node& n = core.node(k);
        if (n.last_frame == frame) continue;
        // Only a switch between two targets animates; the first placement and a lost target jump.
        if (record->transition && now != 0 && previous != 0 && now != previous)
            core.settling.settled.transitions.push_back(PendingTransition{n.id, *record->transition, true});
        core.set_frame(k, frame);
        if (n.parent != NO_KEY) core.update_overflow(n.parent);
    }
    // Placing followers moves frames; that alone must not call for another placement.
    core.follow_due = false;
}

}  // namespace kiv_core::core::round
