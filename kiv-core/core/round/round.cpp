// One commit round: the 26 phases in their fixed order. Each phase takes its queue whole, so work
// queued while a phase runs is seen by a later phase of the same round or by the next round.

#include "kiv-core/core/core.h"
#include "kiv-core/core/classes/places.h"

#include "kiv-core/core/lists/list_round_scope.h"
#include "kiv-core/core/lists/round_lists.h"
#include "kiv-core/core/overlays/overlay_round_scope.h"
#include "kiv-core/core/overlays/overlay_sync.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/core/scroll/culling_state.h"
#include "kiv-core/log/log.h"

#include <algorithm>

namespace kiv_core::core {

namespace {

// Phase 11: a keyboard change animates the layout it causes, and a pending layout animation goes
// ahead of every item of the frame.
void queue_layout_animation(Core& core) {
    RoundState& r = core.cycle;
    if (std::exchange(r.keyboard_changed, false) && r.keyboard_animation > 0.0f && !core.root_layout_animation) {
        // The keyboard's own curve, over the time the keyboard takes (given in seconds).
        ops::LayoutTransition update;
        update.curve.kind = ops::LayoutCurve::Kind::Keyboard;
        update.duration_ms = r.keyboard_animation * 1000.0f;
        ops::LayoutAnimation animation;
        animation.update = update;
        core.root_layout_animation = animation;
    }
    if (!core.root_layout_animation) return;
    core.mount.insert(core.mount.begin(),
                      mount::item::LayoutAnimation{std::exchange(core.root_layout_animation, std::nullopt)});
}

// Inline views are laid out on their own, and placed by their text: a view that lost its layout
// while its text kept its own has the text laid out again (a text whose layout is gone is laid out
// with its views by the layout phase anyway). Only views whose layout was cleared are looked at.
void relayout_texts_of_unlaid_views(Core& core) {
    InlineViewTexts& texts = core.cycle.inline_view_texts;
    std::vector<Key>& unlaid = texts.unlaid();
    for (uint32_t index : core.layout.take_cleared_watched()) {
        if (!core.layout.contains(index)) continue;
        if (std::optional<uint32_t> k = core.layout.key(index)) unlaid.push_back(*k);
    }
    if (unlaid.empty()) return;
    std::sort(unlaid.begin(), unlaid.end());
    unlaid.erase(std::unique(unlaid.begin(), unlaid.end()), unlaid.end());
    std::erase_if(unlaid, [&](Key v) {
        const std::optional<Key> text = texts.text_of(v);
        if (!text || !core.contains(v) || !core.contains(*text)) return true;
        const Node& view = core.node(v);
        if (!view.layout_node || !core.layout.dirty(*view.layout_node)) return true;
        const Node& t = core.node(*text);
        if (!t.queued && t.layout_node && !core.layout.dirty(*t.layout_node)) core.mark(*text, dirty::TEXT_LAYOUT);
        return false;
    });
}

// Phase 13: flush until nothing is queued. A text whose inline view lost its layout is laid out
// again; a view whose layout never fills would keep the loop going, so it stops after a bound.
void flush_dirty(Core& core) {
    uint32_t passes = 0;
    for (;;) {
        core.flush_dirty_once();
        ++passes;
        relayout_texts_of_unlaid_views(core);
        if (core.marked.empty()) break;
        if (passes == MAX_FLUSH_PASSES) {
            log::warn("kiv_core::core::commit",
                      "the dirty flush stopped after {} passes with {} nodes left for the next round", passes,
                      core.marked.size());
            break;
        }
    }
    core.cycle.last_flush_passes = passes;
}

// Revealing a node needs its view: a held-back target is made with its held-back ancestors before
// the reveal is resolved. A span inside a text has no view of its own, so a text whose view was
// culled or held back gets it back.
void uncull_revealed(Core& core) {
    for (const auto& [id, command] : core.commands) {
        if (!std::holds_alternative<ops::command::Reveal>(command)) continue;
        auto k = core.key(id);
        if (!k) continue;
        Key at = *k;
        while (core.node(at).in_text_block && core.node(at).parent != NO_KEY) at = core.node(at).parent;
        if (!core.node(at).created && core.node(at).held_back) {
            cull::uncull(core, at);
            continue;
        }
        if (at == *k) continue;
        const Node& text = core.node(at);
        if (text.kind != NodeKind::Text || text.created || !text.creation_pending || text.parent == NO_KEY ||
            !core.node(text.parent).created)
            continue;
        core.create_attached(at);
    }
}

}  // namespace

void InlineViewTexts::forget_views(const Entry& entry, const std::vector<Key>& kept, std::vector<Key>& out) {
    for (Key v : entry.views) {
        if (std::find(kept.begin(), kept.end(), v) != kept.end()) continue;
        // A view moved into another text belongs to that one now.
        auto owner = m_text_of.find(v);
        if (owner == m_text_of.end() || owner->second != entry.text) continue;
        m_text_of.erase(owner);
        out.push_back(v);
    }
}

std::vector<Key> InlineViewTexts::set(Key text, std::vector<Key> views) {
    std::vector<Key> gone;
    for (Key v : views) m_text_of[v] = text;
    const auto at = m_at.find(text);
    if (at == m_at.end()) {
        if (views.empty()) return gone;
        m_at.emplace(text, m_entries.size());
        m_entries.push_back(Entry{text, std::move(views)});
        return gone;
    }
    const size_t i = at->second;
    // Views are few per text: the old and new lists are compared directly.
    forget_views(m_entries[i], views, gone);
    if (!views.empty()) {
        m_entries[i].views = std::move(views);
        return gone;
    }
    m_at.erase(at);
    if (i + 1 != m_entries.size()) {
        m_entries[i] = std::move(m_entries.back());
        m_at[m_entries[i].text] = i;
    }
    m_entries.pop_back();
    return gone;
}

std::optional<Key> InlineViewTexts::text_of(Key view) const {
    auto found = m_text_of.find(view);
    if (found == m_text_of.end()) return std::nullopt;
    return found->second;
}

std::vector<Key> InlineViewTexts::texts() const {
    std::vector<Key> out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries) out.push_back(e.text);
    return out;
}

void Core::commit_round() {
    // 1. Built-in scroll bars.
    round::check_bars(*this);
    // 2. Components.
    if (component_store) render_components();
    uncull_revealed(*this);
    // Children whose classes test their place, in the places the edits left them.
    classes::settle_positions(*this);
    // 3. Focus-within, focus-visible and focus hints.
    round::settle_focus(*this);
    update_focus_visible();
    // 4. Inherited colour.
    restyle_color_queue();
    // 5. `ch` sizes.
    restyle_ch_queue();
    // 6. Fixed views.
    round::place_fixed(*this);
    // 7. Overlays and tooltips.
    round::sync_overlays(*this);
    // 8. Kept nodes: a focused node, an open overlay or a node the platform keeps rendered holds
    // its rows; lists kept last time are let go.
    if (focused || !settling.overlays.open.empty() || !kept_ids.empty() || !kept_lists.empty()) sync_kept();
    // 9. Root key settings.
    apply_root_key_settings();
    // 10. Environment edges.
    refresh_env_edges();
    // 11. Layout animation.
    queue_layout_animation(*this);
    // 12. Pointer-events marks.
    round::mark_pointer_events(*this);
    // 13. Dirty flush, after the places the overlays and kept nodes changed (and what restyling
    // them handed down).
    if (classes::settle_positions(*this)) {
        restyle_color_queue();
        restyle_ch_queue();
    }
    flush_dirty(*this);
    // 14. Layout, and the culling walk (which also runs without a layout when it is due).
    const bool layout_ran = layout_pass();
    // 15–18. Lists, sticky ranges and overflow.
    round::rebuild_render_rows(*this);
    round::update_lists(*this);
    round::update_sticky(*this, layout_ran);
    round::propagate_overflow(*this);
    // 19. Deferred mounts: held-back content that came into view first.
    cull::uncull_in_view(*this, layout_ran);
    sync_paced();
    // 20–22. Followers, bar layout, overlay anchoring.
    round::place_followers(*this, layout_ran);
    round::lay_out_bars(*this);
    round::anchor_overlays(*this);
    // 23. Drawings and text.
    mount_drawings_and_text();
    // 24. Status bar and windows.
    publish_status_and_windows();
    // 25. Answers and reveal.
    answer_requests();
    // 26. Command routing.
    route_commands();
}

namespace round {

// The round's list phases take what they reach of the core (lists/round_lists.h).
void rebuild_render_rows(Core& core) { rebuild_render_rows(list_round_scope(core)); }
void update_lists(Core& core) { update_lists(list_round_scope(core)); }
void update_sticky(Core& core, bool layout_ran) { update_sticky(list_round_scope(core), layout_ran); }
void propagate_overflow(Core& core) { propagate_overflow(list_round_scope(core)); }

// The round's overlay phases take what they reach of the core (overlays/overlay_sync.h).
void sync_overlays(Core& core) { sync_overlays(overlay_round_scope(core)); }
void anchor_overlays(Core& core) { anchor_overlays(overlay_round_scope(core)); }

}  // namespace round

}  // namespace kiv_core::core
