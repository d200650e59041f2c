// Which rows of a list get cells and when each cell is told its row, how measured extents replace
// estimates without moving what the user sees, and how splices renumber the cells.

#include "kiv-core/core/lists/list_state.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kiv_core::core::list {

namespace {

// Orders floats by the IEEE 754 total order (so NaN distances sort last instead of poisoning the
// comparison).
int32_t list_total_order_key(float v) {
    int32_t bits;
    static_assert(sizeof bits == sizeof v);
    __builtin_memcpy(&bits, &v, sizeof v);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> ListState::items_in(float start, float end) const {
    auto range = m_sizes.items_in(start, end);
    if (!range) return std::nullopt;
    return std::pair{range->first, range->last};
}

std::optional<std::pair<uint32_t, float>> ListState::visible_anchor() const {
    if (count() == 0 || viewport <= 0) return std::nullopt;
    float nat = natural_offset();
    // An inverted list is anchored at its end; only rows arriving at its start need holding still.
    if (inverted && !(loads_at_start && !std::isnan(end_anchor) && nat > 1.0f)) return std::nullopt;
    // A list at its very start is left alone unless rows may arrive at the start.
    if (offset <= 0 && (parent_viewport || !loads_at_start)) return std::nullopt;
    double rows_start = m_sizes.rows_start();
    uint32_t line = lines() == 0 ? 0 : m_sizes.search(std::max(double(nat) - rows_start, 0.0));
    uint32_t row = std::min(line * columns(), count() - 1);
    double start = rows_start + m_sizes.prefix(std::min(row / columns(), lines()));
    return std::pair{row, float(start - nat)};
}

void ListState::keep_in_place(uint32_t row, float delta) {
    double target = m_sizes.rows_start() + m_sizes.prefix(std::min(row / columns(), lines())) - delta;
    float change = float(target - natural_offset());
    offset += change;
    unsent_shift += change;
}

bool ListState::is_kept(uint32_t row) const { return std::find(kept.begin(), kept.end(), row) != kept.end(); }

void ListState::release_slot(uint32_t slot) {
    Slot& s = slots[slot];
    if (!s.wanted) return;
    row_slots.erase(*s.wanted);
    s.wanted.reset();
    free.push_back(slot);
}

std::pair<bool, bool> ListState::update_window(std::vector<std::pair<uint32_t, uint32_t>>& binds) {
    dirty = false;
    binds.insert(binds.end(), rebinds.begin(), rebinds.end());
    rebinds.clear();
    size_t first_new = binds.size();

    if (count() == 0 || viewport <= 0) {
        for (uint32_t i = 0; i < slots.size(); ++i) release_slot(i);
        return {false, false};
    }

    float nat = natural_offset();
    auto window = items_in(nat - viewport, nat + 2 * viewport);

    // The sticky row whose section the view is in, and the one before it (it may still be
    // pushed out of the view's top).
    std::optional<uint32_t> current, previous;
    if (!sticky.empty() && columns() == 1 && !inverted) {
        for (size_t i = 0; i < sticky.size() && sticky[i] < count(); ++i) {
            if (item_at(sticky[i]) > nat + sticky_offset) break;
            current = sticky[i];
        }
        if (current) {
            auto at = std::lower_bound(sticky.begin(), sticky.end(), *current);
            if (at != sticky.begin()) previous = *(at - 1);
        }
    }
    auto in_window = [&](uint32_t row) { return window && row >= window->first && row <= window->second; };
    auto needed = [&](uint32_t row) { return in_window(row) || row == current || row == previous || is_kept(row); };

    for (uint32_t i = 0; i < slots.size(); ++i)
        if (slots[i].wanted && !needed(*slots[i].wanted)) release_slot(i);

    auto give = [&](uint32_t slot, uint32_t row) {
        slots[slot].wanted = row;
        row_slots[row] = slot;
    };
    // Reusing a free cell that still shows the row spares its content a render.
    auto assign = [&](uint32_t row, bool any) {
        if (row_slots.count(row)) return;
        for (size_t i = free.size(); i-- > 0;) {
            const Slot& s = slots[free[i]];
            if (s.rendered == row && s.bound == row) {
                uint32_t slot = free[i];
                free.erase(free.begin() + std::ptrdiff_t(i));
                give(slot, row);
                return;
            }
        }
        if (!any) return;
        uint32_t slot;
        if (!free.empty()) {
            slot = free.back();
            free.pop_back();
        } else {
            slot = uint32_t(slots.size());
            slots.emplace_back();
        }
        give(slot, row);
    };
    auto pass = [&](bool any) {
        if (window)
            for (uint32_t row = window->first; row <= window->second; ++row) assign(row, any);
        if (previous) assign(*previous, any);
        if (current) assign(*current, any);
        for (uint32_t row : kept)
            if (row < count()) assign(row, any);
    };
    if (!free.empty()) pass(false);
    pass(true);

    // Rows in the view, extended in the direction of scrolling, are bound now; the rest may wait.
    float speed = std::fabs(velocity);
    float lead = speed > viewport ? 0.0f : std::min(4 * speed, viewport);
    float eager_start = velocity > 0 ? nat : nat - lead;
    float eager_end = velocity > 0 ? nat + viewport + lead : nat + viewport;
    for (uint32_t i = 0; i < slots.size(); ++i) {
        Slot& s = slots[i];
        if (!s.wanted || s.bound == s.wanted) continue;
        uint32_t row = *s.wanted;
        float start = item_at(row);
        bool eager = !paced || row == current || row == previous || is_kept(row) ||
                     (start < eager_end && eager_start < start + row_extent(row));
        if (!eager) continue;
        s.bound = row;
        binds.emplace_back(i, row);
    }
    std::stable_sort(binds.begin() + std::ptrdiff_t(first_new), binds.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });

    bool end_reached = false, start_reached = false;
    float content_end = float(blocks().content_end);
    if (nat + viewport >= content_end - viewport * load_more_threshold && end_latch != count()) {
        end_reached = true;
        end_latch = count();
    }
    if (nat <= viewport * load_more_at_start_threshold) {
        if (moved && start_latch != count()) {
            start_reached = true;
            start_latch = count();
        }
    } else {
        start_latch.reset();
    }
    return {end_reached, start_reached};
}

size_t ListState::take_paced(size_t max, std::vector<std::pair<uint32_t, uint32_t>>& binds) {
    float view_start = natural_offset();
    float view_end = view_start + viewport;
    size_t taken = 0;
    for (; taken < max; ++taken) {
        std::optional<uint32_t> best;
        std::pair<int, int32_t> best_rank{};
        for (uint32_t i = 0; i < slots.size(); ++i) {
            const Slot& s = slots[i];
            if (!s.wanted || s.bound == s.wanted) continue;
            float start = item_at(*s.wanted);
            bool ahead = start >= view_end;
            // Rows in the direction of scrolling come first; a still list counts as going forward.
            int wrong_way = ahead != (velocity >= 0) ? 1 : 0;
            float distance = ahead ? start - view_end : std::max(view_start - (start + row_extent(*s.wanted)), 0.0f);
            std::pair<int, int32_t> rank{wrong_way, list_total_order_key(distance)};
            if (!best || rank < best_rank) {
                best = i;
                best_rank = rank;
            }
        }
        if (!best) break;
        Slot& s = slots[*best];
        s.bound = s.wanted;
        binds.emplace_back(*best, *s.wanted);
    }
    return taken;
}

std::optional<std::pair<uint32_t, uint32_t>> ListState::viewable_items() const {
    auto range = m_sizes.viewable_items_at(natural_offset(), viewport, view_area_threshold, item_visible_threshold);
    if (!range) return std::nullopt;
    return std::pair{range->first, range->last};
}

float ListState::view_start_now() const {
    if (!inverted) return natural_offset() + pending_shift;
    return std::isnan(end_anchor) ? natural_offset() : end_anchor - offset - pending_shift;
}

float ListState::measured(uint32_t row, float extent) {
    if (row >= count() || measured_extent(row) == extent) return 0;
    uint32_t line = row / columns();
    float line_start = float(m_sizes.rows_start() + m_sizes.prefix(line));
    float view_start = view_start_now();
    auto change = m_sizes.remeasure(row, extent);
    if (!change) return 0;
    dirty = true;
    float old_extent = float(change->first), new_extent = float(change->second);
    bool above = line_start < view_start && line_start + old_extent <= view_start;
    if (inverted) above = above && !std::isnan(end_anchor) && loads_at_start && view_start > 1.0f;
    float correction = 0;
    if (above) correction = inverted ? std::min(old_extent - new_extent, view_start) : new_extent - old_extent;
    pending_shift += correction;
    return correction;
}

float ListState::measured_extra(CellKind kind, float extent) {
    SlotCell* cell = kind == CellKind::Header ? &header : kind == CellKind::Footer ? &footer : &empty;
    if (kind == CellKind::Row || cell->extent == extent) return 0;
    Blocks b = blocks();
    float start = float(kind == CellKind::Header ? b.header_start
                        : kind == CellKind::Footer ? b.footer_start
                                                   : b.rows_start);
    float view_start = view_start_now();
    float old_extent = cell->extent;
    cell->extent = extent;
    sync_geometry();
    dirty = true;
    bool above = start < view_start && start + old_extent <= view_start;
    if (inverted) above = above && !std::isnan(end_anchor) && loads_at_start && view_start > 1.0f;
    float correction = 0;
    if (above) correction = inverted ? std::min(old_extent - extent, view_start) : extent - old_extent;
    pending_shift += correction;
    return correction;
}

void ListState::splice(uint32_t index, uint32_t removed, uint32_t inserted) {
    uint32_t at = std::min(index, count());
    removed = std::min(removed, count() - at);
    if (removed == 0 && inserted == 0) return;
    count_changed = true;
    target.reset();
    auto anchor = visible_anchor();
    float nat_before = natural_offset();

    uint32_t end = at + removed;
    auto inside = [&](uint32_t r) { return r >= at && r < end; };
    auto renumbered = [&](uint32_t r) { return r - removed + inserted; };
    // Rows before the splice keep their number, rows after it move; rows inside have no number.
    auto moved_row = [&](uint32_t r) -> std::optional<uint32_t> {
        if (r < at) return r;
        if (inside(r)) return std::nullopt;
        return renumbered(r);
    };

    std::vector<uint32_t> kept_after;
    for (uint32_t r : kept)
        if (auto m = moved_row(r)) kept_after.push_back(*m);
    kept = std::move(kept_after);

    row_slots.clear();
    for (uint32_t i = 0; i < slots.size(); ++i) {
        Slot& s = slots[i];
        if (s.wanted && inside(*s.wanted)) {
            s.wanted.reset();
            s.rendered.reset();
            s.bound.reset();
            free.push_back(i);
            continue;
        }
        if (s.wanted) {
            s.wanted = moved_row(*s.wanted);
            if (s.rendered) s.rendered = moved_row(*s.rendered);
            if (s.bound) {
                if (auto m = moved_row(*s.bound)) {
                    if (*m != *s.bound) rebinds.emplace_back(i, *m);
                    s.bound = m;
                } else {
                    s.bound.reset();
                    s.rendered.reset();
                }
            }
            row_slots[*s.wanted] = i;
            continue;
        }
        // A free cell keeps its row only while it still shows it and the row survived.
        if (s.bound && s.rendered == s.bound && !inside(*s.bound)) {
            uint32_t m = *moved_row(*s.bound);
            if (m != *s.bound) rebinds.emplace_back(i, m);
            s.bound = m;
            s.rendered = m;
        } else {
            s.bound.reset();
            s.rendered.reset();
        }
    }
    std::sort(free.begin(), free.end());
    free.erase(std::unique(free.begin(), free.end()), free.end());

    m_sizes.splice_rows(at, removed, inserted);
    sync_geometry();
    end_latch.reset();
    dirty = true;

    if (anchor && anchor->first >= end) {
        uint32_t row = renumbered(anchor->first);
        if (!inverted) {
            keep_in_place(row, anchor->second);
        } else {
            float line_start = item_at(row);
            float d = std::max(line_start - anchor->second, 0.0f) - nat_before;
            offset -= d;
            unsent_shift -= d;
        }
    }
}

}  // namespace kiv_core::core::list
