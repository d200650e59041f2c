#pragma once
// What the commit and its rounds keep on the core between the places that queue work and the phase
// that takes it: the paced-creation budget, the round-request flags, the early items, the culling
// hosts, the requests answered at the end of a round, and the engine-side services that commands
// are routed through. Queues are taken whole by their phase; flags are read and cleared in one step.

#include "kiv-core/core/round/measure.h"
#include "kiv-core/core/store/node.h"
#include "kiv-core/core/round/pace.h"
#include "kiv-core/element/status_bar.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/time/time.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::core {

// Rounds per commit: one first round and at most eight further ones.
inline constexpr uint32_t MAX_ROUNDS = 9;
// Dirty-flush passes per round; what is still queued then waits for the next round.
inline constexpr uint32_t MAX_FLUSH_PASSES = 16;

// Script-driven virtual-list cells to bind: the list's id and each cell as (slot, row).
struct ListBind {
    uint32_t list = 0;
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    bool operator==(const ListBind&) const = default;
};

// A synthetic press to deliver inside a node: the point in window coordinates and the answer
// whether a target took it.
struct PressRequest {
    ops::EventKind kind = ops::EventKind::Press;
    float x = 0, y = 0;
    uint32_t node = 0;
    std::function<void(bool)> answer;
};

struct ResizeAnchor {
    Key scroll = 0;
    Key anchor = 0;
    float top = 0.0f;
};

// Text nodes laid out last with inline views, each with those views, and the views whose layout
// was cleared since (the layout tree notes them): the dirty flush looks at those alone.
class InlineViewTexts {
public:
    // Records the views a text was laid out with; none takes the text off the list. Answers the
    // views that were the text's and are no longer any listed text's.
    std::vector<Key> set(Key text, std::vector<Key> views);
    // The listed text the view sits in.
    std::optional<Key> text_of(Key view) const;
    // Views whose layout was cleared and not yet found filled again.
    std::vector<Key>& unlaid() { return m_unlaid; }

    std::vector<Key> texts() const;
    bool empty() const { return m_entries.empty(); }

private:
    struct Entry {
        Key text = NO_KEY;
        std::vector<Key> views;
    };
    // Forgets the entry's views that are still its own, adding them to `out`.
    void forget_views(const Entry& entry, const std::vector<Key>& kept, std::vector<Key>& out);

    std::vector<Entry> m_entries;
    std::unordered_map<Key, size_t> m_at;
    std::unordered_map<Key, Key> m_text_of;
    std::vector<Key> m_unlaid;
};

struct RoundState {
    pace::Pace pace;
    // Items that go before everything else of the batch.
    std::vector<mount::MountItem> early_items;

    // --- round-request flags: read and cleared by the commit ---
    bool views_attached = false;
    bool focus_path_changed = false;
    bool spacer_resized = false;
    bool culling_changed = false;
    bool late_layout_style = false;

    // --- layout and culling ---
    // The culling walk must run even when no layout ran.
    bool cull_due = false;
    // A resize happened since the last layout: the reading position of scroll views is kept.
    bool resize_pending = false;
    // Culling and holding back are switched on (an engine setting).
    bool culling_enabled = false;
    // Scroll views whose content is culled.
    std::vector<Key> cull_hosts;
    // Held-back list rows (slot, id) whose size is estimated from their siblings.
    std::vector<std::pair<Key, uint32_t>> held_back_nodes;
    // The size styles of held-back rows whose layout style carries an estimate instead, by slot
    // (with the row's id): a row takes its own back when it is made.
    struct HeldOwnSize {
        uint32_t id = 0;
        kiv_layout::Length width, height, estimate_width, estimate_height;
    };
    std::unordered_map<Key, HeldOwnSize> held_own_sizes;
    // Held-back rows that came near the viewport and are asked for.
    std::vector<uint32_t> asked_rows;
    // Scroll views whose content offset the engine changed.
    std::vector<Key> scroll_adjustments;
    // Canvas-like nodes whose drawing must be mounted again.
    std::vector<Key> drawing_queue;

    // --- keyboard (least form of the environment's keyboard bookkeeping) ---
    bool keyboard_changed = false;
    float keyboard_animation = 0.0f;

    // --- between rounds ---
    std::vector<ListBind> list_binds;
    // The virtual-list services the commit calls between rounds (connected by the core).
    std::function<bool(uint32_t list)> has_list_state;
    std::function<void(uint32_t list, std::pair<uint32_t, uint32_t> cell)> bind_cell;

    // --- answers ---
    std::vector<std::pair<uint32_t, std::function<void(std::optional<measure::Measurement>)>>> measure_requests;
    std::vector<std::pair<uint32_t, std::function<void(std::optional<measure::ListScrollPosition>)>>>
        scroll_position_requests;
    std::vector<std::pair<uint32_t, std::function<void(time::Duration)>>> duration_requests;
    std::vector<PressRequest> press_requests;

    // --- status bar: the stack of registered settings and each node's registration ---
    element::status_bar::StatusBars status_bars;
    std::vector<std::pair<uint32_t, uint64_t>> status_bar_handles;

    // --- command routing ---
    // Text nodes laid out last with inline views, whose views the dirty flush watches.
    InlineViewTexts inline_view_texts;

    // How many rounds the last commit ran, and how many dirty-flush passes the last round needed.
    uint32_t last_rounds = 0;
    uint32_t last_flush_passes = 0;
};

}  // namespace kiv_core::core
