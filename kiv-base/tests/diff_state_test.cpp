// The diff view's state: line starts and texts, tab expansion by display columns, shown numbers
// from anchors, the number column, cells cut by token and inline mark, cells of unified rows that
// find their partner, and the caches.
#include "kiv-base/diff/files.h"
#include "kiv-base/diff/state.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::diff::controller {
namespace {

std::string state_spans(const RowCell& c) {
    std::string out;
    for (const Span& s : c.spans) {
        out += "[" + s.text;
        if (s.inline_) out += "|i";
        if (s.token) out += "|t" + std::to_string(int(syntax::Token::Value(*s.token)));
        out += "]";
    }
    return out;
}

TEST(DiffState, StartsLinesAndTabs) {
    EXPECT_EQ(starts(""), (std::vector<size_t>{}));
    EXPECT_EQ(starts("a\n"), (std::vector<size_t>{0}));
    EXPECT_EQ(starts("a\nb"), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(starts("\n"), (std::vector<size_t>{0}));
    const std::string text = "one\r\ntwo\n";
    EXPECT_EQ(line_text(text, starts(text), 0), "one");
    EXPECT_EQ(line_text(text, starts(text), 1), "two");
    EXPECT_EQ(line_text(text, starts(text), 2), "");
    struct StateTabRow {
        const char* line;
        const char* expanded;
    };
    const StateTabRow tabs[] = {
        {"a\tb", "a   b"}, {"\t", "    "}, {"\xe4\xb8\xad\tx", "\xe4\xb8\xad  x"}, {"ab\x01\tc", "ab\x01  c"},
        {"no tab", "no tab"},
    };
    for (const StateTabRow& t : tabs) EXPECT_EQ(expanded_view(expand_tabs(t.line)), t.expanded) << t.line;
    EXPECT_TRUE(std::holds_alternative<std::string_view>(expand_tabs("no tab")));
    // Display columns: controls 0, wide 2, combining marks 0, the rest 1.
    EXPECT_EQ(std::vector<uint32_t>({char_columns(0x07), char_columns('a'), char_columns(0x4E2D), char_columns(0x0301),
                                     char_columns(0xFF21), char_columns(0x00E9), char_columns(0x9F)}),
              std::vector<uint32_t>({0, 1, 2, 0, 2, 1, 0}));
    EXPECT_EQ(Side::make("ab\n\t\xe4\xb8\xad\n", {}).widest, 6u);
    EXPECT_EQ(Side::make("", {}).widest, 0u);
    // The widest line in columns, ASCII and not, tabs to the next stop of four; a line's own CR
    // ends it, one inside it is a control.
    const std::pair<const char*, uint32_t> widths[] = {
        {"\x01" "a\x7f", 1},    {"a\rb", 2},          {"ab\r\n", 2},   {"e\xcc\x81", 1},  {"e\xcc\x81\tx", 5},
        {"\tx", 5},              {"a\tx", 5},          {"abc\tx", 5},    {"abcd\tx", 9},    {"ab\x01\tc", 5},
        {"\xe4\xb8\xad\tx", 5}, {"a\n\tb\r\nxyz", 5}, {"a\t\tb\n", 9},
    };
    for (const auto& [text, columns] : widths) EXPECT_EQ(widest_columns(text), columns) << text;
}

TEST(DiffState, ShownNumbersAndTheNumberColumn) {
    const Side plain = Side::make("a\nb\nc\n", {});
    EXPECT_EQ(plain.number(0), 1u);
    EXPECT_EQ(plain.number(2), 3u);
    const Side patched = Side::make("a\nb\nc\nd\n", {{0, 10}, {2, 500}});
    EXPECT_EQ(patched.number(1), 11u);
    EXPECT_EQ(patched.number(3), 501u);
    State s;
    s.char_width = 8;
    auto width_for = [&](size_t lines) {
        std::string t;
        for (size_t i = 0; i < lines; ++i) t += "x\n";
        s.set_texts(t, t, {}, {});
        return s.number_width();
    };
    EXPECT_EQ(width_for(0), std::ceil(8.0f * 2 + 0.5f));
    EXPECT_EQ(width_for(5), std::ceil(8.0f * 2 + 0.5f));
    EXPECT_EQ(width_for(98), std::ceil(8.0f * 2 + 0.5f));
    EXPECT_EQ(width_for(99), std::ceil(8.0f * 3 + 0.5f));
    // Anchors: the number one past each run counts too.
    s.old = Side::make("a\nb\n", {{0, 1}, {1, 9998}});
    s.new_ = Side::make("a\n", {});
    s.count_numbers();
    EXPECT_EQ(s.number_width(), std::ceil(8.0f * 4 + 0.5f));
}

TEST(DiffState, CellsCutAtTokensAndInlineRanges) {
    Side side = Side::make("abcdef\n\nx\ty\n", {});
    const RowCell empty = cell(side, 1, Change::Context, {});
    EXPECT_EQ(empty.number, 2u);
    EXPECT_TRUE(empty.spans.empty());
    EXPECT_EQ(cell(side, std::nullopt, Change::Added, {}), RowCell{});
    EXPECT_EQ(state_spans(cell(side, 0, Change::Removed, {{2, 5}})), "[ab][cde|i][f]");
    // Ranges beyond the line or inside a character are dropped; tabs expand across pieces.
    EXPECT_EQ(state_spans(cell(side, 2, Change::Added, {{1, 3}, {2, 99}})), "[x][   y|i]");
    Side wide = Side::make("\xc3\xa9t\xc3\xa9\n", {});
    EXPECT_EQ(state_spans(cell(wide, 0, Change::Added, {{1, 3}})), "[\xc3\xa9t\xc3\xa9]");
}

TEST(DiffState, UnifiedRowsFindTheirPartnerForInlineMarks) {
    State s;
    s.set_texts("keep\nint value = 1;\nkeep\nold only\n", "keep\nint value = 2;\nkeep\n", {}, {});
    s.relayout({DiffLayout::Unified, 3, false, false, false});
    std::string kinds;
    for (size_t r = 0; r < s.rows.size(); ++r) {
        const auto cells = s.cells(r, DiffInline::Word);
        ASSERT_TRUE(cells);
        kinds += std::to_string(int(cells->first.change)) + std::to_string(int(cells->second.change)) + " ";
    }
    EXPECT_EQ(kinds, "00 23 31 00 23 ");
    // The removed line paired in its hunk gets marks on its old cell; the added one on its new cell.
    EXPECT_EQ(state_spans(s.cells(1, DiffInline::Word)->first), "[int value = ][1|i][;]");
    EXPECT_EQ(state_spans(s.cells(2, DiffInline::Word)->second), "[int value = ][2|i][;]");
    // An unpaired removed line gets none.
    EXPECT_EQ(state_spans(s.cells(4, DiffInline::Word)->first), "[old only]");
    // "none" marks nothing and leaves the cache alone; modes are cached apart.
    const size_t cached = s.inline_cache.size();
    EXPECT_EQ(state_spans(s.cells(1, DiffInline::None)->first), "[int value = 1;]");
    EXPECT_EQ(s.inline_cache.size(), cached);
    EXPECT_EQ(state_spans(s.cells(1, DiffInline::Char)->first), "[int value = ][1|i][;]");
    EXPECT_EQ(s.inline_cache.size(), cached + 1);
    EXPECT_FALSE(s.cells(99, DiffInline::Word));
    // Split: the changed row holds both.
    s.relayout({DiffLayout::Split, 3, false, false, false});
    const auto split = s.cells(1, DiffInline::Word);
    ASSERT_TRUE(split);
    EXPECT_EQ(std::pair(split->first.change, split->second.change), std::pair(Change::Removed, Change::Added));
    EXPECT_EQ(s.partner(0, 1, std::nullopt), 1u);
    EXPECT_EQ(s.partner(0, std::nullopt, 1), 1u);
    EXPECT_EQ(s.partner(std::nullopt, 1, std::nullopt), std::nullopt);
}

TEST(DiffState, UnifiedRowsOfAPatchFindTheirPartnerInTheirFile) {
    // The second file's lines and hunks come after the first's in the joined texts: its rows find
    // their partners in its own hunk, moved on by the first file's lines.
    const std::string patch =
        "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1,2 +1,2 @@\n keep\n-int value = 1;\n+int value = 2;\n"
        "diff --git a/b.txt b/b.txt\n--- a/b.txt\n+++ b/b.txt\n@@ -1,3 +1,2 @@\n top\n-old only\n-int count = 3;\n"
        "+int count = 4;\n";
    State s;
    s.set_patch(files::join(patch, std::nullopt));
    s.relayout({DiffLayout::Unified, 3, false, false, false});
    std::string shown;
    for (size_t r = 0; r < s.rows.size(); ++r) {
        const auto cells = s.cells(r, DiffInline::Word);
        if (!cells) {
            shown += "| ";
            continue;
        }
        shown += state_spans(cells->first.change == Change::Removed ? cells->first : cells->second) + " ";
    }
    EXPECT_EQ(shown,
              "| | [keep] [int value = ][1|i][;] [int value = ][2|i][;] | | [top] [old only] [int count = ][3|i][;] "
              "[int count = ][4|i][;] ");
    // Joined lines: the second file's old "int count = 3;" is line 4, its new "int count = 4;" line 3.
    EXPECT_EQ(s.partner(1, 4, std::nullopt), 3u);
    EXPECT_EQ(s.partner(1, std::nullopt, 3), 4u);
    EXPECT_EQ(s.partner(1, 3, std::nullopt), std::nullopt);
    EXPECT_EQ(s.partner(0, 4, std::nullopt), std::nullopt);
    EXPECT_EQ(s.partner(2, 1, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace kiv_base::diff::controller
