#include "kiv-base/text_view/markdown/collect.h"

#include "kiv-markdown/markdown.h"

namespace kiv_base::text_view::markdown::collect {

namespace {

document::TableCell collect_cell(const kiv_markdown::Tree& tree, kiv_markdown::NodeId cell, const CellInlines& inlines) {
    if (tree[cell].first_child == kiv_markdown::kNoNode) return document::TableCell();
    return document::TableCell(inlines(cell));
}

}  // namespace

std::vector<document::TableCell> row_cells(const kiv_markdown::Tree& tree, uint32_t row, const CellInlines& inlines) {
    std::vector<document::TableCell> out;
    size_t cells = 0;
    for (auto c = tree[row].first_child; c != kiv_markdown::kNoNode; c = tree[c].next_sibling) ++cells;
    out.reserve(cells);
    for (auto c = tree[row].first_child; c != kiv_markdown::kNoNode; c = tree[c].next_sibling)
        out.push_back(collect_cell(tree, c, inlines));
    return out;
}

TableRows table_rows(const kiv_markdown::Tree& tree, uint32_t table, const CellInlines& inlines, size_t pad_budget) {
    TableRows out;
    auto child = tree[table].first_child;
    while (child != kiv_markdown::kNoNode && tree[child].kind != kiv_markdown::Kind::tableRow) child = tree[child].next_sibling;
    if (child == kiv_markdown::kNoNode) return out;
    out.head = row_cells(tree, child, inlines);
    const size_t columns = out.head.size();
    for (child = tree[child].next_sibling; child != kiv_markdown::kNoNode; child = tree[child].next_sibling) {
        if (tree[child].kind != kiv_markdown::Kind::tableRow) continue;
        // Room for the cells the row has and the padding the budget still allows: a wide head over
        // many short rows must not hold the head's width for every row.
        size_t own = 0;
        for (auto c = tree[child].first_child; c != kiv_markdown::kNoNode && own < columns; c = tree[c].next_sibling)
            ++own;
        std::vector<document::TableCell> row;
        row.reserve(own + std::min(columns - own, pad_budget));
        // Cells past the head's count are dropped unread.
        for (auto c = tree[child].first_child; c != kiv_markdown::kNoNode && row.size() < columns; c = tree[c].next_sibling)
            row.push_back(collect_cell(tree, c, inlines));
        while (row.size() < columns && pad_budget > 0) {
            row.emplace_back();
            --pad_budget;
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

std::vector<document::ListItem> list_items(const kiv_markdown::Tree& tree, uint32_t list, bool& loose,
                                           const ItemBlocks& blocks) {
    std::vector<document::ListItem> out;
    for (auto c = tree[list].first_child; c != kiv_markdown::kNoNode; c = tree[c].next_sibling) {
        const kiv_markdown::Node& item = tree[c];
        if (item.kind != kiv_markdown::Kind::listItem) continue;
        if (item.spread) loose = true;
        std::optional<bool> checked;
        if (item.has_checked) checked = item.checked;
        out.emplace_back(checked, blocks(c));
    }
    return out;
}

std::vector<std::string> segment_texts(std::string_view source, std::span<const Range> ranges, std::string_view suffix) {
    std::vector<std::string> out;
    out.reserve(ranges.size());
    for (const Range& r : ranges) {
        std::string text;
        text.reserve(r.end - r.start + 2 + suffix.size());
        text.append(source.substr(r.start, r.end - r.start));
        text += "\n\n";
        text.append(suffix);
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace kiv_base::text_view::markdown::collect
