// Keyboard steps through rows, columns and cells, and the selection rules of presses and requests.

#include "kiv-base/data_table/selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kiv_base::data_table::selection {

namespace {

bool dt_nav_horizontal(KeyMove m) {
    return m == KeyMove::Left || m == KeyMove::Right || m == KeyMove::Home || m == KeyMove::End;
}

}  // namespace

std::optional<size_t> Nav::slot_of(size_t column) const {
    const auto found = std::find(columns.begin(), columns.end(), column);
    if (found == columns.end()) return std::nullopt;
    return static_cast<size_t>(found - columns.begin());
}

std::optional<Selected> Nav::step(const Selected& current, KeyMove move) const {
    const bool row_capable = row && move != KeyMove::Left && move != KeyMove::Right;
    const bool horizontal = dt_nav_horizontal(move);
    const auto first_or_last_row = [&]() -> std::optional<Selected> {
        if (rows == 0) return std::nullopt;
        return Selected::of_row(move == KeyMove::End ? rows - 1 : 0);
    };
    switch (current.kind) {
        case Selected::Kind::Row: {
            if (row_capable) {
                if (rows == 0) return std::nullopt;
                const uint64_t last = rows - 1;
                const uint64_t pg = std::max<uint64_t>(page, 1);
                const uint64_t m = std::min<uint64_t>(current.row, last);
                uint64_t to = m;
                switch (move) {
                    case KeyMove::Up: to = m > 0 ? m - 1 : (looping ? last : 0); break;
                    case KeyMove::Down: to = current.row >= last ? (looping ? 0 : m) : m + 1; break;
                    case KeyMove::PageUp: to = m < pg ? 0 : m - pg; break;
                    case KeyMove::PageDown: to = std::min(m + pg, last); break;
                    case KeyMove::Home: to = 0; break;
                    case KeyMove::End: to = last; break;
                    default: break;
                }
                return Selected::of_row(to);
            }
            if (cell) return cell_walk(current, move);
            if (horizontal && column) return step_column(current.kind, current.column, move);
            return std::nullopt;
        }
        case Selected::Kind::Column:
            if (column && horizontal) return step_column(current.kind, current.column, move);
            if (cell) return cell_walk(current, move);
            if (row_capable) return first_or_last_row();
            return std::nullopt;
        default:
            if (cell) return cell_walk(current, move);
            if (row_capable) return first_or_last_row();
            if (horizontal && column) return step_column(current.kind, current.column, move);
            return std::nullopt;
    }
}

std::optional<Selected> Nav::cell_walk(const Selected& current, KeyMove move) const {
    const size_t n = columns.size();
    if (rows == 0 || n == 0) return std::nullopt;
    if (current.kind == Selected::Kind::None) return Selected::of_cell(0, columns[0]);
    const uint64_t last = rows - 1;
    const uint64_t pg = std::max<uint64_t>(page, 1);
    std::optional<uint64_t> row_at;
    std::optional<size_t> slot;
    if (current.kind == Selected::Kind::Row) row_at = std::min<uint64_t>(current.row, last);
    if (current.kind == Selected::Kind::Column) slot = slot_of(current.column);
    if (current.kind == Selected::Kind::Cell) {
        row_at = std::min<uint64_t>(current.row, last);
        slot = slot_of(current.column);
    }
    if (dt_nav_horizontal(move)) {
        const uint64_t r = row_at.value_or(0);
        size_t to = 0;
        if (slot) {
            const size_t s = *slot;
            switch (move) {
                case KeyMove::Home: to = 0; break;
                case KeyMove::End: to = n - 1; break;
                case KeyMove::Right: to = s == n - 1 ? (looping ? 0 : s) : s + 1; break;
                default: to = s == 0 ? (looping ? n - 1 : 0) : s - 1; break;
            }
        } else {
            to = move == KeyMove::End ? n - 1 : 0;
        }
        return Selected::of_cell(r, columns[to]);
    }
    const size_t s = slot.value_or(0);
    uint64_t r = 0;
    if (row_at) {
        const uint64_t o = *row_at;
        switch (move) {
            case KeyMove::Up: r = o == 0 ? (looping ? last : 0) : o - 1; break;
            case KeyMove::Down: r = o == last ? (looping ? 0 : last) : o + 1; break;
            case KeyMove::PageUp: r = o < pg ? 0 : o - pg; break;
            default: r = std::min(o + pg, last); break;
        }
    }
    return Selected::of_cell(r, columns[s]);
}

std::optional<Selected> Nav::step_column(Selected::Kind kind, size_t index, KeyMove move) const {
    const size_t n = columns.size();
    if (n == 0) return std::nullopt;
    const std::optional<size_t> slot = kind == Selected::Kind::Column ? slot_of(index) : std::nullopt;
    size_t to = 0;
    if (slot) {
        const size_t s = *slot;
        switch (move) {
            case KeyMove::Home: to = 0; break;
            case KeyMove::End: to = n - 1; break;
            case KeyMove::Left: to = s == 0 ? (looping ? n - 1 : 0) : s - 1; break;
            case KeyMove::Right: to = s == n - 1 ? (looping ? 0 : n - 1) : s + 1; break;
            default: to = s; break;
        }
    } else {
        to = move == KeyMove::End ? n - 1 : 0;
    }
    return Selected::of_column(columns[to]);
}

uint64_t page_rows(double body_height, double row_height) {
    const double rows = std::floor(body_height / row_height);
    if (!(rows >= 1)) return 1;
    if (rows >= 4294967295.0) return 4294967295u;
    return static_cast<uint64_t>(rows);
}

bool survives(const Selected& s, const Selectable& kinds, uint64_t rows, size_t columns) {
    switch (s.kind) {
        case Selected::Kind::Row: return kinds.row && s.row < rows;
        case Selected::Kind::Column: return kinds.column && s.column < columns;
        case Selected::Kind::Cell: return kinds.cell && s.row < rows && s.column < columns;
        default: return true;
    }
}

HostSelection host_selection(const std::optional<DataTableSelection>& asked, const Selectable& kinds, uint64_t rows,
                             size_t columns) {
    const Selected wanted = asked ? asked->selected() : Selected::none();
    const bool has_row = wanted.kind == Selected::Kind::Row || wanted.kind == Selected::Kind::Cell;
    const bool has_column = wanted.kind == Selected::Kind::Column || wanted.kind == Selected::Kind::Cell;
    if (has_row && wanted.row >= rows)
        return {std::nullopt, fmt::format("DataTable.select: row {} out of range (the table has {})", wanted.row, rows)};
    if (has_column && wanted.column >= columns)
        return {std::nullopt,
                fmt::format("DataTable.select: column {} out of range (the table has {})", wanted.column, columns)};
    const bool allowed = (wanted.kind == Selected::Kind::Row && kinds.row) ||
                         (wanted.kind == Selected::Kind::Column && kinds.column) ||
                         (wanted.kind == Selected::Kind::Cell && kinds.cell);
    return {allowed ? wanted : Selected::none(), {}};
}

bool column_selectable(const DataTableColumns& columns, size_t column) {
    return column >= columns.size() || columns[column].selectable.value_or(true);
}

std::optional<Selected> press_selection(const PressRules& rules, const Selected& current, const RowPress& press) {
    const bool held_back = !rules.select_on_modifier_press && press.modified;
    if (press.column && rules.kinds.cell) {
        const size_t c = *press.column;
        if (rules.columns && !column_selectable(*rules.columns, c)) return std::nullopt;
        const bool same = current.kind == Selected::Kind::Cell && current.row == press.row && current.column == c;
        if (same && press.count != 2 && rules.kinds.row && !rules.row_header_shown && !held_back)
            return Selected::of_row(press.row);
        return Selected::of_cell(press.row, c);
    }
    if (!rules.kinds.row || held_back) return std::nullopt;
    return Selected::of_row(press.row);
}

std::optional<Selected> header_selection(const PressRules& rules, size_t column) {
    if (!rules.kinds.column) return std::nullopt;
    if (rules.columns && !column_selectable(*rules.columns, column)) return std::nullopt;
    return Selected::of_column(column);
}

double reveal_offset(double x, double w, double s, double v) {
    if (x < s) return x;
    if (w > v) return x;
    if (x + w > s + v) return x + w - v;
    return s;
}

}  // namespace kiv_base::data_table::selection
