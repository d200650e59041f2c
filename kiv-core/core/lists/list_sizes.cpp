#include "kiv-core/core/lists/list_sizes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kiv_core::core {

namespace {

constexpr float UNMEASURED = std::numeric_limits<float>::quiet_NaN();

uint32_t lowest_bit(uint32_t i) { return i & (~i + 1); }

}  // namespace

ListSizes::ListSizes() { rebuild_offsets(); }

uint32_t ListSizes::lines() const { return (m_count + m_columns - 1) / m_columns; }

double ListSizes::take_unsent_shift() { return std::exchange(m_unsent_shift, 0.0); }

double ListSizes::take_pending_shift() { return std::exchange(m_pending_shift, 0.0); }

void ListSizes::set_count(uint32_t count) {
    if (count == m_count) return;
    uint32_t old = m_count;
    m_count = count;
    m_measured.resize(count, UNMEASURED);
    resize_rows(old);
}

void ListSizes::set_estimated(float extent) {
    if (!(extent > 0) || extent == m_estimated) return;
    auto anchor = visible_anchor();
    assign_estimated(extent);
    if (anchor) keep_in_place(anchor->row, anchor->delta);
}

void ListSizes::assign_estimated(float extent) {
    m_estimated = extent;
    rebuild_offsets();
}

void ListSizes::set_columns(uint32_t columns) {
    columns = std::max(columns, 1u);
    if (columns == m_columns) return;
    auto anchor = visible_anchor();
    assign_columns(columns);
    if (anchor) keep_in_place(anchor->row, anchor->delta);
}

void ListSizes::assign_columns(uint32_t columns) {
    m_columns = std::max(columns, 1u);
    // Rows change width with the column count, so their heights are unknown again.
    forget_measurements();
}

void ListSizes::forget_measurements() {
    std::fill(m_measured.begin(), m_measured.end(), UNMEASURED);
    rebuild_offsets();
}

float ListSizes::measured_extent(uint32_t row) const {
    return row < m_measured.size() ? m_measured[row] : UNMEASURED;
}

void ListSizes::set_gap(float gap) {
    if (gap == m_gap) return;
    m_gap = gap;
    rebuild_offsets();
}

double ListSizes::line_extent(uint32_t line) const {
    uint64_t first = uint64_t(line) * m_columns;
    uint64_t end = std::min<uint64_t>(first + m_columns, m_measured.size());
    float extent = 0;
    for (uint64_t r = first; r < end; ++r) {
        float v = std::isnan(m_measured[r]) ? m_estimated : m_measured[r];
        if (v > extent) extent = v;  // NaN never wins
    }
    return extent;
}

double ListSizes::line_value(uint32_t line) const { return line_extent(line) + double(m_gap); }

double ListSizes::prefix(uint32_t line) const {
    double sum = 0;
    for (uint32_t i = line; i > 0; i &= i - 1) sum += m_offsets[i];
    return sum;
}

void ListSizes::add(uint32_t line, double d) {
    for (size_t i = size_t(line) + 1; i < m_offsets.size(); i += lowest_bit(uint32_t(i))) m_offsets[i] += d;
}

uint32_t ListSizes::search(double position) const {
    uint32_t n = lines();
    if (n == 0) return 0;
    uint32_t step = 1;
    while (step <= n - 1) step <<= 1;
    uint32_t pos = 0;
    // `<=` puts a position exactly on a line boundary in the later line.
    for (; step > 0; step >>= 1) {
        if (pos + step <= n && m_offsets[pos + step] <= position) {
            position -= m_offsets[pos + step];
            pos += step;
        }
    }
    return std::min(pos, n - 1);
}

void ListSizes::rebuild_offsets() {
    uint32_t n = lines();
    std::vector<double> tree(size_t(n) + 1, 0.0);
    for (uint32_t i = 1; i <= n; ++i) {
        tree[i] += line_value(i - 1);
        uint64_t j = uint64_t(i) + lowest_bit(i);
        if (j <= n) tree[j] += tree[i];
    }
    m_offsets = std::move(tree);
    m_dirty = true;
}

void ListSizes::append(double value) {
    if (m_offsets.empty()) m_offsets.push_back(0.0);
    uint32_t j = uint32_t(m_offsets.size());
    m_offsets.push_back(value + prefix(j - 1) - prefix(j - lowest_bit(j)));
}

double ListSizes::rows_end() const { return m_rows_start + prefix(lines()) - m_gap; }

double ListSizes::item_at(uint32_t row) const {
    return m_rows_start + prefix(std::min(row / m_columns, lines()));
}

double ListSizes::row_extent(uint32_t row) const { return line_extent(row / m_columns); }

std::optional<RowRange> ListSizes::items_in(double start, double end) const {
    if (m_count == 0) return std::nullopt;
    if (end < m_rows_start || start > rows_end()) return std::nullopt;
    uint32_t first_line = search(std::max(start - m_rows_start, 0.0));
    uint32_t last_line = search(std::max(end - m_rows_start, 0.0));
    last_line = std::min(last_line, lines() - 1);
    uint64_t last = uint64_t(last_line) * m_columns + m_columns - 1;
    return RowRange{first_line * m_columns, uint32_t(std::min<uint64_t>(last, m_count - 1))};
}

std::optional<RowRange> ListSizes::window() const {
    if (m_count == 0 || m_viewport <= 0) return std::nullopt;
    return items_in(m_offset - m_viewport, m_offset + 2.0 * m_viewport);
}

bool ListSizes::viewable(uint32_t line, double view_start, float viewport, std::optional<float> area,
                         std::optional<float> item) const {
    double view_end = view_start + viewport;
    double start = m_rows_start + prefix(line);
    double extent = line_extent(line);
    double end = start + extent;
    if (start >= view_start && end <= view_end) return true;
    double shown = std::max(std::min(end, view_end) - std::max(start, view_start), 0.0);
    auto passes = [shown](float t, double whole) { return t > 0 ? shown / whole >= t : shown > 0; };
    if (area) return passes(*area, viewport);
    if (item) return passes(*item, std::max(extent, double(1.1920929e-7f)));
    return shown > 0;
}

std::optional<RowRange> ListSizes::viewable_items() const {
    return viewable_items_at(m_offset, m_viewport, m_view_area_threshold, m_item_visible_threshold);
}

std::optional<RowRange> ListSizes::viewable_items_at(double view_start, float viewport, std::optional<float> area,
                                                     std::optional<float> item) const {
    if (viewport <= 0) return std::nullopt;
    auto range = items_in(view_start, view_start + viewport);
    if (!range) return std::nullopt;
    uint32_t first = range->first / m_columns;
    uint32_t last = range->last / m_columns;
    while (first <= last && !viewable(first, view_start, viewport, area, item)) ++first;
    if (first > last) return std::nullopt;
    while (last > first && !viewable(last, view_start, viewport, area, item)) --last;
    uint64_t last_row = uint64_t(last) * m_columns + m_columns - 1;
    return RowRange{first * m_columns, uint32_t(std::min<uint64_t>(last_row, m_count - 1))};
}

std::optional<RowAnchor> ListSizes::visible_anchor() const {
    if (m_count == 0 || m_viewport <= 0) return std::nullopt;
    // A list at its very start is left alone unless rows may arrive at the start.
    if (m_offset <= 0 && (m_parent_viewport || !m_loads_at_start)) return std::nullopt;
    uint32_t line = lines() == 0 ? 0 : search(std::max(m_offset - m_rows_start, 0.0));
    uint32_t row = std::min(line * m_columns, m_count - 1);
    double start = m_rows_start + prefix(std::min(row / m_columns, lines()));
    return RowAnchor{row, float(start - m_offset)};
}

void ListSizes::keep_in_place(uint32_t row, float delta) {
    double target = m_rows_start + prefix(std::min(row / m_columns, lines())) - delta;
    double change = target - m_offset;
    m_offset += change;
    m_unsent_shift += change;
}

void ListSizes::scroll_to(uint32_t row) {
    if (m_count == 0) return;
    double target = item_at(std::min(row, m_count - 1));
    double last = std::max(rows_end() - double(m_viewport), 0.0);
    double change = std::clamp(target, 0.0, last) - m_offset;
    m_offset += change;
    m_unsent_shift += change;
}

bool ListSizes::is_measured(uint32_t row) const {
    return row < m_measured.size() && !std::isnan(m_measured[row]);
}

std::optional<std::pair<double, double>> ListSizes::remeasure(uint32_t row, float extent) {
    if (row >= m_measured.size() || m_measured[row] == extent) return std::nullopt;
    uint32_t line = row / m_columns;
    double old_extent = line_extent(line);
    m_measured[row] = extent;
    double new_extent = line_extent(line);
    if (new_extent != old_extent) add(line, new_extent - old_extent);
    m_dirty = true;
    return std::pair{old_extent, new_extent};
}

double ListSizes::measured(uint32_t row, float extent) {
    if (row >= m_measured.size()) return 0;
    uint32_t line = row / m_columns;
    double line_start = m_rows_start + prefix(line);
    auto change = remeasure(row, extent);
    if (!change) return 0;
    auto [old_extent, new_extent] = *change;
    // The view's start as this update knows it, including corrections already made in it.
    double view_start = m_offset + m_pending_shift;
    bool above = line_start < view_start && line_start + old_extent <= view_start;
    double correction = above ? new_extent - old_extent : 0.0;
    m_pending_shift += correction;
    return correction;
}

void ListSizes::resize_rows(uint32_t old_rows) {
    uint32_t old_lines = (old_rows + m_columns - 1) / m_columns;
    if (m_offsets.size() != size_t(old_lines) + 1) {
        rebuild_offsets();
        return;
    }
    uint32_t new_lines = lines();
    uint32_t keep = std::min(old_lines, new_lines);
    if (new_lines < old_lines) m_offsets.resize(size_t(keep) + 1);
    if (keep > 0) {
        // The last kept line may have gained or lost rows.
        double value = line_value(keep - 1);
        double held = prefix(keep) - prefix(keep - 1);
        if (value != held) add(keep - 1, value - held);
    }
    for (uint32_t line = keep; line < new_lines; ++line) append(line_value(line));
    m_dirty = true;
}

void ListSizes::splice(uint32_t index, uint32_t removed, uint32_t inserted) {
    uint32_t at = std::min(index, m_count);
    removed = std::min(removed, m_count - at);
    if (removed == 0 && inserted == 0) return;
    auto anchor = visible_anchor();
    splice_rows(at, removed, inserted);

    // An anchor before or inside the spliced range leaves the view where it is.
    if (anchor && anchor->row >= at + removed) keep_in_place(anchor->row - removed + inserted, anchor->delta);
}

void ListSizes::splice_rows(uint32_t at, uint32_t removed, uint32_t inserted) {
    m_measured.erase(m_measured.begin() + at, m_measured.begin() + at + removed);
    m_measured.insert(m_measured.begin() + at, inserted, UNMEASURED);
    m_count = m_count - removed + inserted;
    // Rows appended at the end extend the tree; anything else renumbers lines and rebuilds it.
    if (removed == 0 && at + inserted == m_count)
        resize_rows(at);
    else
        rebuild_offsets();
}

}  // namespace kiv_core::core
