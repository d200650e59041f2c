// The collectors of the Markdown conversion over trees from the Markdown parser: table rows made as
// long as the head, list items with their task state and the loose flag, segment texts.
#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/markdown/collect.h"
#include "kiv-markdown/markdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::text_view::markdown::collect {
namespace {

using document::Inline;
using document::TableCell;

kiv_markdown::NodeId collect_first_of(const kiv_markdown::Tree& tree, kiv_markdown::Kind kind) {
    for (kiv_markdown::NodeId id = 0; id < tree.nodes.size(); ++id)
        if (tree[id].kind == kind) return id;
    return kiv_markdown::kNoNode;
}

// The cell conversion the collectors are handed: here the cell's source text, trimmed of the
// pipes' spaces, so that each cell shows which node it came from.
struct CollectSource {
    std::string text;
    kiv_markdown::Tree tree;
    explicit CollectSource(std::string t) : text(std::move(t)) {
        tree = kiv_markdown::parse(text, kiv_markdown::Constructs::gfm()).tree;
    }
    CellInlines cells() const {
        return [this](uint32_t cell) {
            const auto& pos = tree[cell].position;
            std::string s = text.substr(pos.start.offset, pos.end.offset - pos.start.offset);
            while (!s.empty() && (s.front() == '|' || s.front() == ' ')) s.erase(s.begin());
            while (!s.empty() && (s.back() == '|' || s.back() == ' ')) s.pop_back();
            return std::vector<Inline>{Inline(Inline::Text{s})};
        };
    }
};

std::vector<std::string> collect_shown(const std::vector<TableCell>& row) {
    std::vector<std::string> out;
    for (const TableCell& cell : row) {
        std::string s;
        document::inline_text(cell.content, s);
        out.push_back(cell.content.empty() ? "<empty>" : s);
        EXPECT_FALSE(cell.colspan.has_value());
    }
    return out;
}

TEST(TextViewCollectTable, BodyRowsTakeTheHeadsLength) {
    const CollectSource source("| a | b | c |\n|---|---|---|\n| 1 | 2 |\n| 1 | 2 | 3 | 4 |\n");
    const auto table = collect_first_of(source.tree, kiv_markdown::Kind::table);
    ASSERT_NE(table, kiv_markdown::kNoNode);
    const TableRows rows = table_rows(source.tree, table, source.cells(), source.text.size());
    EXPECT_EQ(collect_shown(rows.head), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(collect_shown(rows.rows[0]), (std::vector<std::string>{"1", "2", "<empty>"}));
    EXPECT_EQ(collect_shown(rows.rows[1]), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(TextViewCollectTable, AHeadAloneHasNoBodyAndNoRowsNoHead) {
    const CollectSource head_only("| a | b |\n|---|---|\n");
    const TableRows rows =
        table_rows(head_only.tree, collect_first_of(head_only.tree, kiv_markdown::Kind::table), head_only.cells(), 100);
    EXPECT_EQ(rows.head.size(), 2u);
    EXPECT_TRUE(rows.rows.empty());
    // A table node without rows (made by hand: the parser always gives a head).
    kiv_markdown::Tree tree;
    tree.nodes.resize(2);
    tree.nodes[1].kind = kiv_markdown::Kind::table;
    tree.nodes[1].parent = 0;
    tree.nodes[0].first_child = tree.nodes[0].last_child = 1;
    const TableRows none = table_rows(tree, 1, head_only.cells(), 100);
    EXPECT_TRUE(none.head.empty());
    EXPECT_TRUE(none.rows.empty());
}

TEST(TextViewCollectTable, PaddingStopsAtTheBudget) {
    // A wide head over short rows: the padding would outgrow the text; the budget (the source's
    // length in bytes, here set small) bounds the empty cells made for the whole table.
    const CollectSource source("| a | b | c | d | e |\n|-|-|-|-|-|\n| 1 |\n| 2 |\n| 3 |\n");
    const auto table = collect_first_of(source.tree, kiv_markdown::Kind::table);
    const TableRows rows = table_rows(source.tree, table, source.cells(), 6);
    ASSERT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(rows.rows[0].size(), 5u);
    EXPECT_EQ(rows.rows[1].size(), 3u);
    EXPECT_EQ(rows.rows[2].size(), 1u);
    EXPECT_EQ(collect_shown(rows.rows[2]), (std::vector<std::string>{"3"}));
}

TEST(TextViewCollectTable, AWideHeadOverManyShortRowsMakesNoMoreCellsThanTheTextHasBytes) {
    // 10,000 head cells over 100,000 one-cell rows: padded in full, 10^9 cells.
    std::string text;
    for (int i = 0; i < 10'000; ++i) text += "|a";
    text += "|\n";
    for (int i = 0; i < 10'000; ++i) text += "|-";
    text += "|\n";
    for (int i = 0; i < 100'000; ++i) text += "b\n";
    const CollectSource source(text);
    const auto table = collect_first_of(source.tree, kiv_markdown::Kind::table);
    ASSERT_NE(table, kiv_markdown::kNoNode);
    const TableRows rows = table_rows(source.tree, table, [](uint32_t) { return std::vector<Inline>(); }, text.size());
    EXPECT_EQ(rows.head.size(), 10'000u);
    ASSERT_EQ(rows.rows.size(), 100'000u);
    size_t cells = 0, held = 0;
    for (const auto& row : rows.rows) {
        cells += row.size();
        held += row.capacity();
    }
    EXPECT_LE(cells, 100'000u + text.size());
    // Nor do the rows hold room for the head's width once the padding has run out.
    EXPECT_LE(held, 100'000u + text.size());
    EXPECT_EQ(rows.rows.front().size(), 10'000u);  // the first rows are padded in full
    EXPECT_EQ(rows.rows.back().size(), 1u);
}

TEST(TextViewCollectList, ItemsCarryTheirTaskStateAndSpreadMakesTheListLoose) {
    struct ListCase {
        std::string text;
        bool loose;
        std::vector<std::optional<bool>> checked;
    };
    const std::vector<ListCase> cases = {
        {"- [x] done\n- [ ] open\n- plain\n", false, {true, false, std::nullopt}},
        {"- a\n- b\n\n  more b\n- c\n", true, {std::nullopt, std::nullopt, std::nullopt}},
        {"1. a\n2. b\n", false, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        const CollectSource source(c.text);
        const auto list = collect_first_of(source.tree, kiv_markdown::Kind::list);
        ASSERT_NE(list, kiv_markdown::kNoNode) << c.text;
        bool loose = false;
        std::vector<uint32_t> asked;
        const auto items = list_items(source.tree, list, loose, [&](uint32_t item) {
            asked.push_back(item);
            return std::vector<document::Block>(1, document::Block(document::Block::Rule{}));
        });
        EXPECT_EQ(loose, c.loose) << c.text;
        ASSERT_EQ(items.size(), c.checked.size()) << c.text;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].checked, c.checked[i]) << c.text << " item " << i;
            EXPECT_EQ(items[i].children.size(), 1u);
            EXPECT_EQ(source.tree[asked[i]].kind, kiv_markdown::Kind::listItem);
        }
    }
    // The flag is only ever set: a tight list leaves a caller's true alone.
    const CollectSource tight("- a\n- b\n");
    bool loose = true;
    list_items(tight.tree, collect_first_of(tight.tree, kiv_markdown::Kind::list), loose,
               [](uint32_t) { return std::vector<document::Block>(); });
    EXPECT_TRUE(loose);
}

TEST(TextViewCollectSegments, SegmentTextsAreSlicesWithTwoLineFeedsAndTheSuffix) {
    const std::string source = "one\n:::note\ntwo\n:::\nthree";
    const std::vector<Range> ranges = {{0, 4}, {12, 16}, {20, 25}};
    EXPECT_EQ(segment_texts(source, ranges, ""), (std::vector<std::string>{"one\n\n\n", "two\n\n\n", "three\n\n"}));
    EXPECT_EQ(segment_texts(source, ranges, "[x]: /u\n\n"),
              (std::vector<std::string>{"one\n\n\n[x]: /u\n\n", "two\n\n\n[x]: /u\n\n", "three\n\n[x]: /u\n\n"}));
}

}  // namespace
}  // namespace kiv_base::text_view::markdown::collect
