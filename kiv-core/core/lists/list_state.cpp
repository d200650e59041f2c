// A list's configuration and block geometry: the setters the node's properties call, where the
// header, rows and footer start, and how columns share the cross axis.

#include "kiv-core/core/lists/list_state.h"

#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core::list {

namespace {

std::vector<uint32_t> sorted_unique_rows(std::vector<uint32_t> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace

ListState::ListState() { sync_geometry(); }

std::shared_ptr<ListState> make_state() { return std::make_shared<ListState>(); }

void ListState::sync_geometry() {
    m_sizes.set_gap(main_gap());
    m_sizes.set_rows_start(blocks().rows_start);
}

void ListState::rebuild_offsets() {
    sync_geometry();
    m_sizes.rebuild_offsets();
    dirty = true;
}

void ListState::set_count(uint32_t n) {
    uint32_t old = count();
    if (n == old) return;
    count_changed = true;
    for (Slot& s : slots)
        if (s.bound && *s.bound >= n) {
            s.bound.reset();
            s.rendered.reset();
        }
    // Measurements of rows that no longer exist are dropped: rows that come back later are new
    // rows and start unmeasured.
    m_sizes.set_count(n);
    sync_geometry();
    if (end_latch && *end_latch != n) end_latch.reset();
    dirty = true;
}

void ListState::set_estimated(float extent) {
    if (!(extent > 0) || extent == estimated()) return;
    auto anchor = visible_anchor();
    m_sizes.assign_estimated(extent);
    dirty = true;
    if (anchor && !inverted) keep_in_place(anchor->first, anchor->second);
}

void ListState::set_columns(uint32_t n) {
    n = std::max(n, 1u);
    uint32_t old = columns();
    if (n == old) return;
    auto anchor = visible_anchor();
    if (anchor && !inverted) {
        // Successive column changes keep the row first kept, as long as it still shares the
        // anchor's line, so the view does not drift towards line starts.
        if (column_anchor && *column_anchor < count() && *column_anchor / old == anchor->first / old)
            anchor->first = *column_anchor;
        column_anchor = anchor->first;
    } else {
        column_anchor.reset();
    }
    m_sizes.assign_columns(n);
    cross_extent = NAN_VALUE;
    dirty = true;
    if (anchor && !inverted) keep_in_place(anchor->first, anchor->second);
}

void ListState::set_horizontal(bool on) {
    if (horizontal == on) return;
    horizontal = on;
    m_sizes.forget_measurements();
    rebuild_offsets();
}

void ListState::set_mirrored(bool on) {
    if (mirrored == on) return;
    mirrored = on;
    if (horizontal && m_padding[1] != m_padding[3]) rebuild_offsets();
}

void ListState::set_content(const std::array<float, 6>& values) {
    m_content = values;
    apply_content();
}

void ListState::set_class_content(const std::array<float, 6>& values) {
    m_class_content = values;
    apply_content();
}

void ListState::apply_content() {
    bool explicit_zero = std::all_of(m_content.begin(), m_content.end(), [](float v) { return v == 0; });
    const std::array<float, 6>& chosen = explicit_zero ? m_class_content : m_content;
    std::array<float, 4> padding{chosen[0], chosen[1], chosen[2], chosen[3]};
    std::array<float, 2> gaps{chosen[4], chosen[5]};
    if (padding == m_padding && gaps == m_gaps) return;
    float cross_s = cross_start_padding(), cross_e = cross_end_padding(), cross_g = cross_gap();
    m_padding = padding;
    m_gaps = gaps;
    if (cross_s != cross_start_padding() || cross_e != cross_end_padding() || cross_g != cross_gap())
        cross_extent = NAN_VALUE;
    rebuild_offsets();
}

void ListState::set_sticky(std::vector<uint32_t> rows) {
    rows = sorted_unique_rows(std::move(rows));
    if (rows == sticky) return;
    sticky = std::move(rows);
    dirty = true;
}

void ListState::set_kept(std::vector<uint32_t> rows) {
    rows = sorted_unique_rows(std::move(rows));
    if (rows == kept) return;
    kept = std::move(rows);
    dirty = true;
}

void ListState::set_follow_end(std::optional<float> threshold) {
    if (parent_viewport) {
        if (threshold) ignored |= IGNORED_FOLLOW_END;
        return;
    }
    if (threshold == follow_end) return;
    follow_end = threshold;
    end_anchor = NAN_VALUE;
    dirty = true;
}

void ListState::set_parent(bool on) {
    if (parent_viewport == on) return;
    parent_viewport = on;
    list_start = NAN_VALUE;
    target.reset();
    end_anchor = NAN_VALUE;
    dirty = true;
    if (on) {
        if (inverted) ignored |= IGNORED_INVERTED;
        if (follow_end) ignored |= IGNORED_FOLLOW_END;
        if (align_end) ignored |= IGNORED_ALIGNMENT;
        saved_direction = SavedDirection{follow_end, inverted, align_end};
        follow_end.reset();
        inverted = false;
        align_end = false;
    } else if (saved_direction) {
        follow_end = saved_direction->follow_end;
        inverted = saved_direction->inverted;
        align_end = saved_direction->align_end;
        saved_direction.reset();
    }
}

void ListState::add_slot_cell(CellKind kind, uint32_t index, uint32_t node) {
    switch (kind) {
    case CellKind::Row:
        if (slots.size() < size_t(index) + 1) slots.resize(size_t(index) + 1);
        slots[index].node = node;
        break;
    case CellKind::Header: header = {node, 0}; break;
    case CellKind::Footer: footer = {node, 0}; break;
    case CellKind::Empty: empty = {node, 0}; break;
    }
    sync_geometry();
    dirty = true;
}

void ListState::remove_slot_cell(CellKind kind, uint32_t index, uint32_t node) {
    if (kind == CellKind::Row) {
        if (index >= slots.size() || slots[index].node != node) return;
        Slot& s = slots[index];
        s.node = NO_NODE;
        s.rendered.reset();
        s.bound.reset();
    } else {
        SlotCell& cell = kind == CellKind::Header ? header : kind == CellKind::Footer ? footer : empty;
        if (cell.node != node) return;
        cell = SlotCell{};
    }
    sync_geometry();
    dirty = true;
}

void ListState::rendered(uint32_t node, uint32_t row) {
    for (Slot& s : slots)
        if (s.node == node) {
            s.rendered = row;
            dirty = true;
            return;
        }
}

bool ListState::frees(uint32_t node) const {
    return std::any_of(slots.begin(), slots.end(), [&](const Slot& s) { return s.node == node && !s.wanted; });
}

bool ListState::has_paced() const {
    return std::any_of(slots.begin(), slots.end(),
                       [](const Slot& s) { return s.wanted && (!s.bound || *s.bound != *s.wanted); });
}

float ListState::start_padding() const {
    if (!horizontal) return m_padding[0];
    return mirrored ? m_padding[1] : m_padding[3];
}

float ListState::end_padding() const {
    if (!horizontal) return m_padding[2];
    return mirrored ? m_padding[3] : m_padding[1];
}

Blocks ListState::blocks() const {
    double gap = main_gap();
    double start = start_padding();
    Blocks b;
    b.header_start = start;
    double header_end = header.present() ? start + header.extent : start;
    b.rows_start = header.present() ? header_end + gap : start;
    double rows_end = 0;
    if (count() > 0) {
        rows_end = b.rows_start + m_sizes.prefix(lines()) - gap;
    } else if (empty.present()) {
        rows_end = b.rows_start + empty.extent;
    } else {
        // Nothing between header and footer: no gap stands for the missing rows.
        b.rows_start = header_end;
        rows_end = header_end;
    }
    if (footer.present()) {
        b.footer_start = (count() == 0 && !empty.present()) ? (header.present() ? header_end + gap : start)
                                                             : rows_end + gap;
        b.content_end = b.footer_start + footer.extent + end_padding();
    } else {
        b.footer_start = rows_end;
        b.content_end = rows_end + end_padding();
    }
    return b;
}

float ListState::content_len() const {
    float end = float(blocks().content_end);
    if ((inverted || align_end) && viewport > end) return viewport;
    return end;
}

float ListState::raised_end() const { return content_len(); }

float ListState::alignment_shift() const {
    if (!align_end) return 0;
    return std::max(viewport - float(blocks().content_end), 0.0f);
}

float ListState::natural_offset() const {
    if (inverted) return std::max(float(blocks().content_end), viewport) - offset - viewport;
    return offset - alignment_shift();
}

float ListState::to_content(float position, float extent) const {
    if (inverted) return std::max(float(blocks().content_end), viewport) - position - extent;
    return position + alignment_shift();
}

float ListState::item_at(uint32_t row) const {
    return float(m_sizes.rows_start() + m_sizes.prefix(std::min(row / columns(), lines())));
}

float ListState::row_extent(uint32_t row) const { return float(m_sizes.line_extent(row / columns())); }

std::pair<float, float> ListState::column(uint32_t index, bool snap, float width, float step) const {
    float s = cross_start_padding(), e = cross_end_padding(), g = cross_gap();
    uint32_t n = columns();
    float w = std::max((width - s - e - g * float(n - 1)) / float(n), 0.0f);
    if (snap && step > 0) w = step * std::floor(w / step + 0.001f);
    return {s + (g + w) * float(index), w};
}

void warn_slot_out_of_reach(uint32_t cell, uint32_t index, size_t slots, size_t nodes) {
    log::warn("js", "node {}: list slot {} is out of reach (its list has {} slots and can add {} more); the slot is refused",
              cell, index, slots, nodes);
}

}  // namespace kiv_core::core::list
