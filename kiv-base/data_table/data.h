#pragma once
// The table's loaded rows: the `data` prop decoded once into dense column-major cells. Rows come as
// arrays (cells by position) or as objects (cells by column key); a cell is empty, a number, a
// boolean or a text. Each cell column is allocated once at the full row count when its first value
// arrives; lookups are one map probe (keyed) or one index (positional) plus one index by row. The
// value is immutable once decoded: a new `data` value replaces it whole.

#include "kiv-core/element/value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kiv_base::data_table::data {

using kiv_core::element::SharedString;

// One cell value. A text shares its string with every copy of the rows.
class Cell {
public:
    Cell() = default;
    static Cell number(double v) { return Cell(Value(std::in_place_index<1>, v)); }
    static Cell boolean(bool v) { return Cell(Value(std::in_place_index<2>, v)); }
    static Cell text_of(SharedString v) { return Cell(Value(std::in_place_index<3>, std::move(v))); }

    bool is_empty() const { return m_value.index() == 0; }
    const double* as_number() const { return std::get_if<1>(&m_value); }
    const bool* as_bool() const { return std::get_if<2>(&m_value); }
    const SharedString* as_text() const { return std::get_if<3>(&m_value); }

    // The display text: empty, "true"/"false", the text unchanged, or the number's plain decimal.
    SharedString text() const;
    // Appends the same text to a buffer without making a shared string.
    void write_to(std::string& out) const;

    // Building: the cell becomes a value in place (a decoder filling its columns).
    void set_number(double v) { m_value.emplace<1>(v); }
    void set_boolean(bool v) { m_value.emplace<2>(v); }
    void set_text(SharedString v) { m_value.emplace<3>(std::move(v)); }

    // Same kind and equal payloads; a NaN number equals nothing.
    bool operator==(const Cell& other) const { return m_value == other.m_value; }

private:
    using Value = std::variant<std::monostate, double, bool, SharedString>;
    explicit Cell(Value v) : m_value(std::move(v)) {}
    Value m_value;
};

// A loaded cell costs at most 32 bytes beside its shared text.
static_assert(sizeof(Cell) <= 32);

// The cell every miss stands for.
const Cell& empty_cell();

// A number as a cell shows it: NaN as nothing; a whole number below 1e15 in magnitude as a decimal
// integer (negative zero as 0); any other in plain decimal notation, never with an exponent, with
// the fewest digits that read back as the same double; the infinities as "inf" and "-inf".
void write_number(double value, std::string& out);
std::string number_text(double value);

using CellColumn = std::vector<Cell>;

class DataTableRows {
public:
    DataTableRows() = default;

    size_t loaded_rows() const { return m_loaded_rows; }
    const std::vector<CellColumn>& keyed_columns() const;
    const std::vector<CellColumn>& positional_columns() const;
    // The keyed column's index for a key, or none.
    std::optional<size_t> key_index(std::string_view key) const;

    // The cell of a loaded row for a column given by its key and its column index: a keyed column of
    // that key wins (even where its cell is empty); else the positional column at the index; else
    // the empty cell.
    const Cell& cell(size_t local_row, std::string_view key, size_t column_index) const;

    // Building (the decoder): a table of `rows` rows without cells, then cells stored one by one.
    // Copies share their cells, so a column handed out for writing is good only until the rows
    // are next copied.
    explicit DataTableRows(size_t rows) : m_loaded_rows(rows) {}
    CellColumn& named_column(std::string_view key);
    CellColumn& positional_column(size_t position);
    // The first `count` positional columns, made where missing, for one row's cells at a time.
    std::span<CellColumn> positional_columns_to(size_t count);

    bool operator==(const DataTableRows& other) const;

private:
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
    };
    struct Cells {
        std::vector<CellColumn> keyed;
        std::vector<CellColumn> positional;
        std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> key_index;
    };
    // Shared by every copy (a prop held, a memo's value, an event's rows): copying the rows costs
    // nothing, whatever their size. A write to shared cells copies them first.
    Cells& own();
    std::shared_ptr<Cells> m_cells;
    size_t m_loaded_rows = 0;
};

// A primitive handed out by the value host as a cell: null empty, dates as their milliseconds.
Cell cell_of(const kiv_core::element::js::JsPrimitive& primitive);

}  // namespace kiv_base::data_table::data

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::data_table::data::DataTableRows> {
    static Decoded<kiv_base::data_table::data::DataTableRows> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
