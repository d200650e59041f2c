#pragma once
// Cells addressed by absolute row and column index, their sign, and the texts made of them: the
// selection copied as plain text and the loaded rows dumped with their headers.
//
// Copied text splits back into its cells: cells are joined by tabs (a row) or line feeds (a
// column), and a cell holding a tab, line feed, carriage return or double quote goes out between
// double quotes with its inner quotes doubled. A column copy takes at most 100,000 rows and 64 MiB
// of text; a cut is logged as "DataTable.copy: copied {} of {} rows".

#include "kiv-base/data_table/data.h"
#include "kiv-base/data_table/values.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::data_table {

inline constexpr size_t COPY_MAX_ROWS = 100'000;
inline constexpr size_t COPY_MAX_BYTES = size_t{64} << 20;
// `dump` refuses ranges of more cells than this.
inline constexpr size_t DUMP_MAX_CELLS = 1'000'000;

// What a cell address reads: the loaded rows, the absolute index of the first, the column list.
struct CellSource {
    const data::DataTableRows& rows;
    uint64_t data_start = 0;
    const DataTableColumns& columns;

    // The cell at an absolute row and a column index; the empty cell outside the loaded rows or the
    // column list.
    const data::Cell& at(uint64_t row, size_t column) const;
    // Appends the cell's display text.
    void write(uint64_t row, size_t column, std::string& out) const { at(row, column).write_to(out); }
};

// Positive (true), negative (false) or none: numbers by their sign (0 and NaN none); texts by a
// leading "+", or "-" or U+2212 MINUS SIGN; empty cells and booleans none.
std::optional<bool> cell_sign(const data::Cell& cell);

// Appends a cell's text, quoted when it holds a tab, line feed, carriage return or double quote.
void write_copied_cell(std::string_view text, std::string& out);
// The cells of a copied text: lines split by line feeds and cells by tabs outside quotes, quoted
// cells unquoted. The inverse of the copy's joining.
std::vector<std::vector<std::string>> split_copied(std::string_view text);

struct CopiedText {
    std::string text;
    uint64_t rows_copied = 0;
    uint64_t rows_total = 0;
};

// The text a selection copies: a row's cells in display order joined by tabs; a column's cells of
// rows 0 .. row count (at most the bounds above) joined by line feeds; a cell's text. None when
// nothing is selected.
std::optional<CopiedText> copied_text(const Selected& selected, const std::vector<size_t>& order,
                                      const CellSource& source, uint64_t row_count);

// Loaded rows as texts with the column headers, in display order.
struct DataTableDump {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    bool operator==(const DataTableDump&) const = default;
};

// The loaded rows from `start` (default the first loaded) to `end` (default past the last loaded),
// never outside the loaded rows or the row count. A range of more than DUMP_MAX_CELLS cells fails
// with a message naming the limit.
tl::expected<DataTableDump, std::string> dump_rows(const std::vector<size_t>& order, const CellSource& source,
                                                   uint64_t row_count, std::optional<uint64_t> start,
                                                   std::optional<uint64_t> end);

}  // namespace kiv_base::data_table

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::data_table::DataTableDump> {
    static Result<JsOwned> to_js(const kiv_base::data_table::DataTableDump& v, const JsHost& host);
};
}  // namespace kiv_core::element::value
