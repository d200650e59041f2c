#pragma once
// The collectors of the Markdown conversion: the cells of a table row, the body rows of a table, the
// items of a list, and the texts of the segments a source is read in. The conversion of a node's own
// content is the converter's; a collector walks the children and hands each to it.

#include "kiv-base/text_view/document.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_markdown {
struct Tree;
}

namespace kiv_base::text_view::markdown::collect {

// The inlines of a table cell node (its children converted, text patterns applied).
using CellInlines = std::function<std::vector<document::Inline>(uint32_t cell)>;
// The blocks of a list item node's children.
using ItemBlocks = std::function<std::vector<document::Block>(uint32_t item)>;

// The cells of a table-row node, one per child, in order.
std::vector<document::TableCell> row_cells(const kiv_markdown::Tree& tree, uint32_t row, const CellInlines& inlines);

// A table's head (its first row) and body rows, each body row made exactly as long as the head:
// short rows get empty cells at the end, long rows lose the cells past the head's count. Padding is
// bounded by `pad_budget` cells for the whole table (the reader passes the source's length in bytes,
// so that a wide head over many empty rows cannot make more cells than the text has bytes); rows
// past the budget keep the cells they have.
struct TableRows {
    std::vector<document::TableCell> head;
    std::vector<std::vector<document::TableCell>> rows;
};
TableRows table_rows(const kiv_markdown::Tree& tree, uint32_t table, const CellInlines& inlines, size_t pad_budget);

// The items of a list node; sets `loose` when an item is spread (never clears it).
std::vector<document::ListItem> list_items(const kiv_markdown::Tree& tree, uint32_t list, bool& loose,
                                           const ItemBlocks& blocks);

// A byte range of a source text.
struct Range {
    size_t start = 0;
    size_t end = 0;
};

// The text each segment is read from: its slice of the source, two line feeds, then the suffix.
std::vector<std::string> segment_texts(std::string_view source, std::span<const Range> ranges, std::string_view suffix);

}  // namespace kiv_base::text_view::markdown::collect
