// Decoding the `data` prop into column-major cells, cell lookup and the display text of a cell.

#include "kiv-base/data_table/data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace kiv_base::data_table::data {

const Cell& empty_cell() {
    static const Cell empty;
    return empty;
}

void write_number(double value, std::string& out) {
    if (std::isnan(value)) return;
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        // Exact: the magnitude is far inside a 64-bit integer. Negative zero becomes 0.
        const auto whole = static_cast<int64_t>(value);
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, whole).ptr;
        out.append(buffer, end);
        return;
    }
    // The shortest digits that read back exactly, in fixed notation: the longest is the smallest
    // subnormal, 0. followed by 323 zeros and a digit; the largest finite double has 309 digits.
    char buffer[400];
    const auto made = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, made.ptr);
}

std::string number_text(double value) {
    std::string out;
    write_number(value, out);
    return out;
}

SharedString Cell::text() const {
    switch (m_value.index()) {
        case 1: return SharedString(number_text(std::get<1>(m_value)));
        case 2: return SharedString::from_static(std::get<2>(m_value) ? "true" : "false");
        case 3: return std::get<3>(m_value);
        default: return SharedString();
    }
}

void Cell::write_to(std::string& out) const {
    switch (m_value.index()) {
        case 1: write_number(std::get<1>(m_value), out); break;
        case 2: out += std::get<2>(m_value) ? "true" : "false"; break;
        case 3: out += std::get<3>(m_value).view(); break;
        default: break;
    }
}

Cell cell_of(const kiv_core::element::js::JsPrimitive& primitive) {
    using Kind = kiv_core::element::js::JsPrimitive::Kind;
    switch (primitive.kind) {
        case Kind::Bool: return Cell::boolean(primitive.boolean);
        case Kind::Number:
        case Kind::Date: return Cell::number(primitive.number);
        case Kind::String: return Cell::text_of(primitive.text);
        default: return Cell();
    }
}

namespace {

const std::vector<CellColumn>& no_columns() {
    static const std::vector<CellColumn> none;
    return none;
}

}  // namespace

const std::vector<CellColumn>& DataTableRows::keyed_columns() const { return m_cells ? m_cells->keyed : no_columns(); }

const std::vector<CellColumn>& DataTableRows::positional_columns() const {
    return m_cells ? m_cells->positional : no_columns();
}

DataTableRows::Cells& DataTableRows::own() {
    if (!m_cells)
        m_cells = std::make_shared<Cells>();
    else if (m_cells.use_count() > 1)
        m_cells = std::make_shared<Cells>(*m_cells);
    return *m_cells;
}

std::optional<size_t> DataTableRows::key_index(std::string_view key) const {
    if (!m_cells) return std::nullopt;
    const auto found = m_cells->key_index.find(key);
    if (found == m_cells->key_index.end()) return std::nullopt;
    return found->second;
}

const Cell& DataTableRows::cell(size_t local_row, std::string_view key, size_t column_index) const {
    if (!m_cells) return empty_cell();
    const Cells& cells = *m_cells;
    // Purely positional rows never hash a key.
    if (!cells.keyed.empty()) {
        const auto found = cells.key_index.find(key);
        if (found != cells.key_index.end()) {
            const CellColumn& column = cells.keyed[found->second];
            return local_row < column.size() ? column[local_row] : empty_cell();
        }
    }
    if (column_index < cells.positional.size() && local_row < cells.positional[column_index].size())
        return cells.positional[column_index][local_row];
    return empty_cell();
}

CellColumn& DataTableRows::named_column(std::string_view key) {
    Cells& cells = own();
    const auto found = cells.key_index.find(key);
    if (found != cells.key_index.end()) return cells.keyed[found->second];
    cells.key_index.emplace(std::string(key), cells.keyed.size());
    return cells.keyed.emplace_back(m_loaded_rows);
}

CellColumn& DataTableRows::positional_column(size_t position) {
    Cells& cells = own();
    while (cells.positional.size() <= position) cells.positional.emplace_back(m_loaded_rows);
    return cells.positional[position];
}

std::span<CellColumn> DataTableRows::positional_columns_to(size_t count) {
    Cells& cells = own();
    while (cells.positional.size() < count) cells.positional.emplace_back(m_loaded_rows);
    return std::span<CellColumn>(cells.positional.data(), count);
}

bool DataTableRows::operator==(const DataTableRows& other) const {
    // Shared cells are compared too: a NaN cell never equals itself, so such rows always count as
    // changed.
    if (m_loaded_rows != other.m_loaded_rows) return false;
    return keyed_columns() == other.keyed_columns() && positional_columns() == other.positional_columns() &&
           (m_cells ? m_cells->key_index : decltype(Cells::key_index){}) ==
               (other.m_cells ? other.m_cells->key_index : decltype(Cells::key_index){});
}

}  // namespace kiv_base::data_table::data

namespace kiv_core::element::value {

using kiv_base::data_table::data::cell_of;
using kiv_base::data_table::data::DataTableRows;

namespace {

// Each column holds a cell for every loaded row, so rows that name many columns, or one far
// position, would allocate columns times rows cells: past this many cells the rows are refused.
constexpr size_t DATA_TABLE_MOST_CELLS = size_t(1) << 23;

bool data_table_fits(const DataTableRows& rows, size_t columns) {
    return rows.loaded_rows() == 0 || columns <= DATA_TABLE_MOST_CELLS / rows.loaded_rows();
}

PropError data_table_too_many_cells() {
    return PropError("a data table holds at most " + std::to_string(DATA_TABLE_MOST_CELLS) + " loaded cells");
}

}  // namespace

Decoded<DataTableRows> JsValue<DataTableRows>::from_js(JsIn v) {
    auto count = v.array_len();
    if (!count) return tl::make_unexpected(PropError(std::move(count.error())));
    if (!*count) return tl::make_unexpected(v.expected("an array of rows"));
    DataTableRows rows(**count);
    for (size_t i = 0; i < **count; ++i) {
        auto row = v.index(i);
        if (!row) return tl::make_unexpected(PropError(std::move(row.error())));
        const JsIn in = row->in();
        const JsKind kind = in.kind();
        if (kind == JsKind::Array) {
            auto cells = in.primitives();
            if (!cells) return tl::make_unexpected(PropError(std::move(cells.error())));
            if (!*cells) continue;
            // The columns up to the row's last cell that is not empty, checked and made once.
            std::vector<kiv_core::element::js::JsPrimitive>& row_cells = **cells;
            size_t width = row_cells.size();
            while (width > 0 && row_cells[width - 1].kind == kiv_core::element::js::JsPrimitive::Kind::Empty) --width;
            if (width == 0) continue;
            if (!data_table_fits(rows, rows.keyed_columns().size() + std::max(rows.positional_columns().size(), width)))
                return tl::make_unexpected(data_table_too_many_cells());
            const std::span<kiv_base::data_table::data::CellColumn> columns = rows.positional_columns_to(width);
            for (size_t j = 0; j < width; ++j) {
                using Kind = kiv_core::element::js::JsPrimitive::Kind;
                auto& item = row_cells[j];
                auto& cell = columns[j][i];
                switch (item.kind) {
                case Kind::Bool: cell.set_boolean(item.boolean); break;
                case Kind::Number:
                case Kind::Date: cell.set_number(item.number); break;
                // A text moves into its cell: its bytes were copied out of the engine once.
                case Kind::String: cell.set_text(std::move(item.text)); break;
                case Kind::Empty: break;
                }
            }
        } else if (kind == JsKind::Object) {
            auto entries = in.primitive_entries();
            if (!entries) return tl::make_unexpected(PropError(std::move(entries.error())));
            for (auto& [key, primitive] : *entries) {
                auto cell = cell_of(primitive);
                if (cell.is_empty()) continue;
                if (!rows.key_index(key) &&
                    !data_table_fits(rows, rows.keyed_columns().size() + 1 + rows.positional_columns().size()))
                    return tl::make_unexpected(data_table_too_many_cells());
                rows.named_column(key)[i] = std::move(cell);
            }
        }
    }
    return rows;
}

}  // namespace kiv_core::element::value
