// The column set: specs from declarations, the display order by region, user widths and order kept
// across updates, offsets and the column under a point.

#include "kiv-base/data_table/columns.h"

#include "kiv-base/kit/sort/sort.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace kiv_base::data_table::columns {

namespace {

// No column is wider than this: declared sizes up to 1e38 and infinities stay finite in 32-bit
// layout however many columns add up.
constexpr float DT_COLUMNS_WIDEST = 1'000'000.0f;

int dt_columns_rank(ColumnFixed fixed) {
    switch (fixed) {
        case ColumnFixed::Left: return 0;
        case ColumnFixed::Right: return 2;
        default: return 1;
    }
}

float dt_columns_clamp(float width, const Spec& spec) {
    const float hi = std::max(spec.max, spec.min);
    if (width < spec.min) return spec.min;
    if (width > hi) return hi;
    return width;
}

// A declared size as the set takes it: absent or not finite gives the fallback; at most the widest.
float dt_columns_size(const std::optional<Points>& declared, float fallback) {
    if (!declared || !std::isfinite(declared->value)) return fallback;
    return std::min(declared->value, DT_COLUMNS_WIDEST);
}

}  // namespace

Spec Spec::of(const DataTableColumn& column) {
    Spec spec;
    spec.width = dt_columns_size(column.width, DEFAULT_WIDTH);
    if (column.min_width) {
        const float min = column.min_width->value;
        // Below 0 (or NaN, or minus infinity) is 0; plus infinity is the widest.
        spec.min = min >= 0 ? std::min(min, DT_COLUMNS_WIDEST) : 0.0f;
    }
    spec.max = dt_columns_size(column.max_width, DEFAULT_MAX_WIDTH);
    if (spec.max < spec.min) spec.max = spec.min;
    spec.fixed = column.fixed;
    return spec;
}

std::vector<Spec> specs_of(const DataTableColumns& columns) {
    std::vector<Spec> specs;
    specs.reserve(columns.size());
    for (const DataTableColumn& column : columns) specs.push_back(Spec::of(column));
    return specs;
}

KeyIndex key_index_of(const DataTableColumns& columns) {
    KeyIndex keys;
    keys.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) keys[columns[i].key.str()] = i;
    return keys;
}

Columns::Columns() : m_offsets{0.0} {}

Columns::Columns(std::vector<Spec> specs) : m_specs(std::move(specs)) {
    const size_t n = m_specs.size();
    m_widths.reserve(n);
    for (const Spec& spec : m_specs) m_widths.push_back(dt_columns_clamp(spec.width, spec));
    for (const Spec& spec : m_specs) {
        if (spec.fixed == ColumnFixed::Left) ++m_left;
        if (spec.fixed == ColumnFixed::Right) ++m_right;
    }
    place_by({});
}

// Orders the columns by (region, previous place, declaration order); with no previous places the
// order within a region is the declaration order.
void Columns::place_by(const std::vector<size_t>& previous_place) {
    const size_t n = m_specs.size();
    if (n < 2) {
        m_order.assign(n, 0);
        for (size_t i = 0; i < n; ++i) m_order[i] = i;
    } else {
        const auto key = [&](size_t c) {
            return std::tuple(dt_columns_rank(m_specs[c].fixed), previous_place.empty() ? 0 : previous_place[c], c);
        };
        m_order = kiv_base::sort::sorted_order(n, [&](size_t i, size_t j) -> kiv_base::sort::Comparison {
            const auto a = key(i);
            const auto b = key(j);
            return a < b ? -1 : (b < a ? 1 : 0);
        });
    }
    positions_from_order();
    rebuild(0);
}

void Columns::positions_from_order() {
    m_position.assign(m_order.size(), 0);
    for (size_t p = 0; p < m_order.size(); ++p) m_position[m_order[p]] = p;
}

Columns Columns::updated(const Columns& previous, std::vector<Spec> specs, const KeyIndex& previous_keys,
                         const DataTableColumns& list) {
    Columns next(std::move(specs));
    if (previous_keys.empty()) return next;
    const size_t n = next.count();
    std::vector<size_t> place(n, std::numeric_limits<size_t>::max());
    for (size_t i = 0; i < n && i < list.size(); ++i) {
        const auto found = previous_keys.find(list[i].key.str());
        if (found == previous_keys.end()) continue;
        const size_t j = found->second;
        if (j < previous.m_widths.size() && previous.m_specs[j].width == next.m_specs[i].width)
            next.m_widths[i] = dt_columns_clamp(previous.m_widths[j], next.m_specs[i]);
        if (j < previous.m_position.size()) place[i] = previous.m_position[j];
    }
    next.place_by(place);
    return next;
}

bool Columns::set_width(size_t column, float width) {
    if (std::isnan(width)) return false;
    const float clamped = dt_columns_clamp(width, m_specs.at(column));
    if (clamped == m_widths[column]) return false;
    m_widths[column] = clamped;
    rebuild(m_position[column]);
    return true;
}

bool Columns::move_to(size_t from, size_t to) {
    const size_t n = count();
    if (from >= n || to >= n || from == to) return false;
    size_t lo = 0;
    size_t hi = m_left;
    if (from >= n - m_right) {
        lo = n - m_right;
        hi = n;
    } else if (from >= m_left) {
        lo = m_left;
        hi = n - m_right;
    }
    if (to < lo || to >= hi) return false;
    const size_t moved = m_order[from];
    m_order.erase(m_order.begin() + static_cast<ptrdiff_t>(from));
    m_order.insert(m_order.begin() + static_cast<ptrdiff_t>(to), moved);
    positions_from_order();
    rebuild(std::min(from, to));
    return true;
}

void Columns::rebuild(size_t from) {
    const size_t n = count();
    m_offsets.resize(n + 1);
    if (from > n) from = n;
    double sum = from == 0 ? 0.0 : m_offsets[from];
    for (size_t p = from; p < n; ++p) {
        m_offsets[p] = sum;
        sum += static_cast<double>(m_widths[m_order[p]]);
    }
    m_offsets[n] = sum;
}

std::optional<size_t> Columns::display_at(double x, double scroll, double area_width) const {
    const size_t n = count();
    if (!(x >= 0)) return std::nullopt;
    const double left = left_width();
    const double total = total_width();
    const double right = right_width();
    double at = x;
    if (x >= left) {
        const double start = left + std::min((total - left - right) - scroll, area_width - left - right);
        if (m_right > 0 && x >= start) {
            at = m_offsets[n - m_right] + (x - start);
        } else {
            at = x + scroll;
            if (at >= m_offsets[n - m_right]) return std::nullopt;
        }
    }
    if (!(at < total)) return std::nullopt;
    // The last display position whose offset is at or below the coordinate.
    const auto upper = std::upper_bound(m_offsets.begin(), m_offsets.begin() + static_cast<ptrdiff_t>(n), at);
    if (upper == m_offsets.begin()) return std::nullopt;
    return static_cast<size_t>(upper - m_offsets.begin()) - 1;
}

}  // namespace kiv_base::data_table::columns
