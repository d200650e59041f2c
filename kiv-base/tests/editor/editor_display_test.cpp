// The display map: rows without and with soft wrap, fold rows, a long text laid out in slices (each
// line's rows as the line's own), the incremental layout after edits (checked against a full
// rebuild), locating offsets, the offset under a point, row texts with expanded tabs, white-space
// runs, tab stops and row widths; the x along a row of 10 MiB as its cells times the cell's width,
// and edits in a long row that walk it again only around themselves.

#include "kiv-base/editor/display/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace kiv_base::editor::display {
namespace {

Buffer display_buffer(std::string_view text) {
    auto made = Buffer::make(text);
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : Buffer();
}

// Every character is 10 points wide; a count of calls shows the caches at work.
struct DisplayTen {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    Measure measure() const {
        auto c = calls;
        return std::make_shared<const std::function<float(std::string_view)>>([c](std::string_view t) {
            ++*c;
            float n = 0;
            for (const unsigned char ch : t) n += (ch & 0xC0) != 0x80 ? 1 : 0;
            return 10 * n;
        });
    }
};

DisplayMap display_map(const Buffer& b, std::optional<float> wrap = std::nullopt, uint32_t tab = 4) {
    DisplayMap map(DisplayTen{}.measure(), tab);
    map.set_wrap(wrap);
    map.rebuild(b);
    return map;
}

std::vector<std::pair<uint64_t, uint64_t>> display_spans(const DisplayMap& m) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const Row& r : m.rows()) out.emplace_back(r.start, r.end);
    return out;
}

void display_expect_same(const DisplayMap& a, const DisplayMap& b) {
    ASSERT_EQ(a.rows(), b.rows());
    ASSERT_EQ(a.line_rows(), b.line_rows());
    ASSERT_EQ(a.folds(), b.folds());
    const auto wa = a.widths();
    const auto wb = b.widths();
    ASSERT_EQ(wa.size(), wb.size());
    for (size_t i = 0; i < wa.size(); ++i) {
        if (std::isnan(wa[i]) || std::isnan(wb[i])) {
            EXPECT_EQ(std::isnan(wa[i]), std::isnan(wb[i])) << i;
        } else {
            EXPECT_FLOAT_EQ(wa[i], wb[i]) << i;
        }
    }
}

TEST(EditorDisplay, ANewMapAndAnEmptyTextHaveOneEmptyRow) {
    DisplayMap fresh(DisplayTen{}.measure(), 4);
    EXPECT_EQ(fresh.rows(), (std::vector<Row>{Row{0, 0, 0, 0, true}}));
    EXPECT_EQ(fresh.line_rows(), (std::vector<uint64_t>{0}));
    EXPECT_EQ(fresh.widest_row(), 0);
    const auto b = display_buffer("");
    const auto map = display_map(b, 100.0f);
    EXPECT_EQ(map.rows(), (std::vector<Row>{Row{0, 0, 0, 0, true}}));
    EXPECT_EQ(map.widest_row(), 0);
}

TEST(EditorDisplay, WrappingCutsRowsAtBreakOpportunities) {
    struct DisplayWrapLook {
        const char* name;
        const char* text;
        float wrap;
        std::vector<std::pair<uint64_t, uint64_t>> rows;
        std::vector<float> widths;
        std::vector<float> indents;
    };
    const DisplayWrapLook looks[] = {
        {"a word after a space moves down", "abcd efghijk", 100, {{0, 5}, {5, 12}}, {50, 70}, {0, 0}},
        {"a long word is cut between clusters", "abcdefghijklmno", 100, {{0, 10}, {10, 15}}, {100, 50}, {0, 0}},
        {"a cluster ending exactly at the width fits", "abcdefghij", 100, {{0, 10}}, {100}, {0}},
        {"spaces never start a row", "                                                  ", 100, {{0, 50}}, {500}, {0}},
        {"a cluster wider than the width stays alone", "abc", 5, {{0, 1}, {1, 2}, {2, 3}}, {10, 10, 10}, {0, 0, 0}},
        // Indented by 20 (at most half of 100): continuation rows start at 20 with 80 available.
        {"continuations take a small indent", "  abcdefghijklmnop", 100, {{0, 10}, {10, 18}}, {100, 100}, {0, 20}},
        // Indented by 60 (more than half): continuation rows start at 0.
        {"a large indent is not repeated", "      abcdefghijkl", 100, {{0, 10}, {10, 18}}, {100, 80}, {0, 0}},
        // Spaces inside the indentation are no break opportunities.
        {"indentation spaces do not break", "    abcdefgh", 100, {{0, 10}, {10, 12}}, {100, 60}, {0, 40}},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        const std::string text = look.text;
        const auto b = display_buffer(text);
        const auto map = display_map(b, look.wrap);
        EXPECT_EQ(display_spans(map), look.rows);
        ASSERT_EQ(map.rows().size(), look.widths.size());
        for (size_t i = 0; i < look.widths.size(); ++i) {
            EXPECT_FLOAT_EQ(map.widths()[i], look.widths[i]) << i;
            EXPECT_FLOAT_EQ(map.rows()[i].indent, look.indents[i]) << i;
            EXPECT_EQ(map.rows()[i].starts_line, i == 0) << i;
        }
    }
}

TEST(EditorDisplay, WrappingWalksGraphemeClustersOfNonAsciiLines) {
    // Each flag is one cluster of two characters (20 wide by this measure); each é one of 10.
    const std::string flags = "🇩🇪🇫🇷🇮🇹";
    const auto b = display_buffer("é" + flags);
    const auto map = display_map(b, 35.0f);
    // é + one flag = 30, the next flag would pass 35: rows cut between whole flags only.
    const auto spans = display_spans(map);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0], (std::pair<uint64_t, uint64_t>{0, 2 + 8}));
    EXPECT_EQ(spans[1], (std::pair<uint64_t, uint64_t>{10, 18}));
    EXPECT_EQ(spans[2], (std::pair<uint64_t, uint64_t>{18, 26}));
}

TEST(EditorDisplay, LocatingOffsetsOnWrappedAndFoldedLines) {
    const auto b = display_buffer("abcd efghijk\nline one\nline two\nline three\nlast");
    auto map = display_map(b, 100.0f);
    // An offset at a wrap point belongs to the later row.
    EXPECT_EQ(map.locate(b, 5), (std::pair<uint64_t, double>{1, 0}));
    EXPECT_EQ(map.locate(b, 4), (std::pair<uint64_t, double>{0, 40}));
    EXPECT_EQ(map.locate(b, 12), (std::pair<uint64_t, double>{1, 70}));
    // Fold lines 1..=3 behind line 1: its hidden lines locate to the fold row at the line's end.
    map.set_folds({Fold{1, 3}});
    map.rebuild(b);
    EXPECT_EQ(map.row_count(), 4u);
    EXPECT_EQ(map.line_rows(), (std::vector<uint64_t>{0, 2, 2, 2, 3}));
    EXPECT_TRUE(std::isnan(map.widths()[2]));
    EXPECT_EQ(map.locate(b, b.line_start(2) + 3), (std::pair<uint64_t, double>{2, 80}));
    EXPECT_EQ(map.locate(b, b.line_start(1) + 2), (std::pair<uint64_t, double>{2, 20}));
    EXPECT_EQ(map.locate(b, b.len()), (std::pair<uint64_t, double>{3, 40}));
    // Folds that are empty, past the text or inside a kept one are dropped by the rebuild.
    map.set_folds({Fold{3, 1}, Fold{0, 2}, Fold{1, 3}, Fold{3, 9}});
    map.rebuild(b);
    EXPECT_EQ(map.folds(), (std::vector<Fold>{Fold{0, 2}}));
}

TEST(EditorDisplay, TheOffsetUnderAPoint) {
    const auto b = display_buffer("abcd efghijk\nxyz");
    auto map = display_map(b, 100.0f);
    const MapLayout layout(map, b);
    struct DisplayHitLook {
        uint64_t row;
        float x;
        bool cells;
        uint64_t want;
    };
    const DisplayHitLook looks[] = {
        {0, 14, false, 1},   // left of b's middle: before b
        {0, 16, false, 2},   // right of b's middle: after b
        {0, 17.5, true, 1},  // three quarters across b with cell hits: before b
        {0, 500, false, 4},  // beyond a wrapped row: before its last cluster (the space)
        {1, 500, false, 12}, // beyond a line's last row: the line's end
        {2, -5, false, 13},  // left of the row: its start
        {9, 500, false, 16}, // rows are clamped to the last
    };
    for (const auto& look : looks) {
        map.cell_hits = look.cells;
        EXPECT_EQ(layout.offset_at(look.row, look.x), look.want) << look.row << " " << look.x;
    }
    EXPECT_EQ(layout.row_count(), 3u);
    EXPECT_EQ(layout.row_range(1), (std::pair<uint64_t, uint64_t>{5, 12}));
    EXPECT_EQ(layout.locate(13), (std::pair<uint64_t, double>{2, 0}));
}

TEST(EditorDisplay, TabsAdvanceToTheirStopsAndExpandInRowTexts) {
    const auto b = display_buffer("a\tbc\t\td\n\tx");
    const auto map = display_map(b, std::nullopt, 4);
    // Stops every 40 points: a (10), tab to 40, bc to 60, tab to 80, tab to 120, d.
    EXPECT_FLOAT_EQ(map.metrics().tab_advance(10), 30);
    EXPECT_FLOAT_EQ(map.metrics().tab_advance(40), 40);
    EXPECT_FLOAT_EQ(map.metrics().tab_advance(39.999f), 40.001f);
    EXPECT_FLOAT_EQ(map.x_in_row(b.rope(), 0, 6), 120);
    EXPECT_FLOAT_EQ(map.x_in_row(b.rope(), 0, 99), 130);
    const RowText rt = map.row_text(b, 0);
    EXPECT_EQ(rt.text, "a   bc      d");
    EXPECT_EQ(rt.tabs, (std::vector<TabSpan>{{1, 4, 1}, {6, 8, 4}, {8, 12, 5}}));
    EXPECT_EQ(rt.display_range(0, 2), (std::pair<uint64_t, uint64_t>{0, 4}));
    EXPECT_EQ(rt.display_range(2, 6), (std::pair<uint64_t, uint64_t>{4, 12}));
    EXPECT_EQ(rt.display_range(7, 3), (std::pair<uint64_t, uint64_t>{13, 13}));
    // Tab size 0 counts as 1.
    const auto one = display_map(b, std::nullopt, 0);
    EXPECT_FLOAT_EQ(one.metrics().tab_advance(10), 10);
    EXPECT_EQ(one.row_text(b, 0).text, "a bc  d");
    // With a zero space width a tab advances nothing and expands to the tab size.
    DisplayMap zero(std::make_shared<const std::function<float(std::string_view)>>(
                        [](std::string_view t) { return t == " " ? 0.0f : 10.0f; }),
                    3);
    zero.rebuild(b);
    EXPECT_FLOAT_EQ(zero.metrics().tab_advance(10), 0);
    EXPECT_EQ(zero.row_text(b, 1).text, "   x");
}

TEST(EditorDisplay, WhitespaceRuns) {
    const auto b = display_buffer("  a\t b  é c");
    const auto map = display_map(b);
    const auto runs = map.whitespace(b, 0);
    EXPECT_EQ(runs, (std::vector<WhitespaceRun>{
                        {2, 0, 20, false},
                        {1, 30, 10, true},
                        {1, 40, 10, false},
                        {2, 60, 20, false},
                        {1, 90, 10, false},
                    }));
}

TEST(EditorDisplay, IncrementalLayoutEqualsAFullRebuild) {
    std::mt19937 rng(77);
    const std::vector<std::string> pieces = {"\n", "word ", "  ", "\t", "é", "🇩🇪", "a longer piece of text ", "\n\n"};
    for (const std::optional<float> wrap : {std::optional<float>{}, std::optional<float>{60.0f}}) {
        auto b = display_buffer("first line here\n  second indented line\nthird\n\nfifth line is rather long\nend");
        auto map = display_map(b, wrap);
        for (int step = 0; step < 300; ++step) {
            if (rng() % 10 == 0 && b.line_count() > 3) {
                // Fold some range, as the state's folding hands the map its outermost folds.
                const uint64_t first = rng() % (b.line_count() - 2);
                map.set_folds({Fold{first, first + 1 + rng() % 2}});
                map.rebuild(b);
            }
            const uint64_t a = b.clip(rng() % (b.len() + 1));
            const uint64_t e = b.clip(std::min<uint64_t>(b.len(), a + rng() % 12));
            const std::string text = rng() % 3 == 0 ? "" : pieces[rng() % pieces.size()];
            const auto sel = Selections::one(Selection::caret(a));
            const auto changes = b.edit({{a, e, text}}, sel, sel, EditKind::Other);
            if (changes.empty()) continue;
            map.edited(b, *b.last_change());
            DisplayMap fresh(DisplayTen{}.measure(), 4);
            fresh.set_wrap(wrap);
            fresh.set_folds(map.folds());
            fresh.rebuild(b);
            SCOPED_TRACE(step);
            display_expect_same(map, fresh);
            if (HasFatalFailure()) return;
        }
    }
}

// A long text is laid out in slices of lines: with and without wrapping, and with folds across,
// up to and from the slices' ends, every shown line has the rows a map of that line alone has (at
// the line's place), every hidden line stands on its fold's row, and the rows follow each other.
TEST(EditorDisplay, ALongTextHasTheRowsOfEachOfItsLines) {
    std::string text;
    for (int i = 0; i < 12'000; ++i) text += std::string(size_t(i % 23), char('a' + i % 26)) + (i % 7 ? " word" : "") + "\n";
    const auto b = display_buffer(text);
    const std::vector<Fold> folds = {Fold{10, 12}, Fold{4090, 4100}, Fold{4101, 4200}, Fold{8000, 8191},
                                     Fold{8192, 8300}, Fold{11'990, 11'999}};
    for (const std::optional<float> wrap : {std::optional<float>{}, std::optional<float>{60.0f}}) {
        SCOPED_TRACE(wrap ? "wrapped" : "unwrapped");
        auto map = display_map(b, wrap);
        map.set_folds(folds);
        map.rebuild(b);
        ASSERT_EQ(map.folds(), folds);
        const std::vector<Row> rows = map.rows();
        const std::vector<uint64_t> line_rows = map.line_rows();
        ASSERT_EQ(line_rows.size(), b.line_count());
        uint64_t next = 0;
        auto fold = folds.begin();
        for (uint64_t line = 0; line < b.line_count(); ++line) {
            SCOPED_TRACE(line);
            ASSERT_EQ(line_rows[line], next);
            ASSERT_LT(next, rows.size());
            if (fold != folds.end() && fold->first == line) {
                // The fold row stands for its first line; the hidden lines stand on it.
                EXPECT_EQ(rows[next].line, line);
                for (uint64_t hidden = line + 1; hidden <= fold->last; ++hidden) ASSERT_EQ(line_rows[hidden], next);
                line = fold->last;
                ++fold;
                ++next;
                continue;
            }
            const uint64_t start = b.line_start(line);
            const auto alone = display_map(display_buffer(b.slice(start, b.line_end(line))), wrap).rows();
            for (const Row& r : alone) {
                ASSERT_LT(next, rows.size());
                EXPECT_EQ(rows[next].line, line);
                EXPECT_EQ(rows[next].start, r.start + start);
                EXPECT_EQ(rows[next].end, r.end + start);
                EXPECT_EQ(rows[next].starts_line, r.starts_line);
                ++next;
            }
        }
        EXPECT_EQ(next, rows.size());
    }
}

// The widest row is kept through edits that leave it alone, and found again when an edit shortens
// or removes it: after each edit it equals a fresh map's, with and without wrapping.
TEST(EditorDisplay, TheWidestRowFollowsEditsAsAFreshMapFindsIt) {
    const std::vector<std::string> pieces = {"a", "longer piece", "\n", "\n\n", "", "é", "\t", "word word word "};
    for (const std::optional<float> wrap : {std::optional<float>{}, std::optional<float>{120.0f}}) {
        std::mt19937 rng(wrap ? 17 : 5);
        std::string text;
        for (int i = 0; i < 40; ++i) text += std::string(size_t(rng() % 30), 'x') + "\n";
        auto b = display_buffer(text);
        auto map = display_map(b, wrap);
        for (int step = 0; step < 400; ++step) {
            (void)map.widest_row();
            const uint64_t a = b.clip(rng() % (b.len() + 1));
            const uint64_t e = b.clip(std::min<uint64_t>(b.len(), a + rng() % 40));
            const auto sel = Selections::one(Selection::caret(a));
            const auto changes = b.edit({{a, e, pieces[rng() % pieces.size()]}}, sel, sel, EditKind::Other);
            if (changes.empty()) continue;
            map.edited(b, *b.last_change(), &changes);
            const auto fresh = display_map(b, wrap);
            ASSERT_FLOAT_EQ(map.widest_row(), fresh.widest_row()) << step;
        }
    }
    // Above twenty thousand rows only the measured ones count: typing in the widest of the rows in
    // view keeps it the widest, deleting from it finds the next.
    std::string text = "xxxxx\nxxx\n";
    for (int i = 0; i < 20'000; ++i) text += "x\n";
    auto b = display_buffer(text);
    auto map = display_map(b);
    map.measure_rows(0, 10);
    EXPECT_FLOAT_EQ(map.widest_row(), 50);
    const auto type = [&](uint64_t at, uint64_t end, const char* piece) {
        const auto sel = Selections::one(Selection::caret(at));
        const auto changes = b.edit({{at, end, piece}}, sel, sel, EditKind::Other);
        map.edited(b, *b.last_change(), &changes);
        map.measure_rows(0, 10);
    };
    type(5, 5, "yy");
    EXPECT_FLOAT_EQ(map.widest_row(), 70);
    type(0, 6, "");
    EXPECT_FLOAT_EQ(map.widest_row(), 30);
}

TEST(EditorDisplay, EditsInALongWrappedLineEqualAFullRebuild) {
    std::mt19937 rng(91);
    const std::vector<std::string> words = {"word ", "longerword ", "x", "  ", "\t", "é ", "🇩🇪", "averyveryverylongword", " "};
    std::string text = "  ";
    while (text.size() < 20'000) text += words[rng() % words.size()];
    text += "\nnext line\n" + text;
    auto b = display_buffer(text);
    auto map = display_map(b, 90.0f);
    for (int step = 0; step < 150; ++step) {
        const uint64_t line = rng() % 3;
        const uint64_t ls = b.line_start(line), le = b.line_end(line);
        const uint64_t a = b.clip(ls + rng() % (le - ls + 1));
        const uint64_t e = b.clip(std::min<uint64_t>(le, a + rng() % 30));
        const std::string piece = rng() % 3 == 0 ? "" : words[rng() % words.size()];
        const auto sel = Selections::one(Selection::caret(a));
        const auto changes = b.edit({{a, e, piece}}, sel, sel, EditKind::Other);
        if (changes.empty()) continue;
        map.edited(b, *b.last_change(), &changes);
        const auto fresh = display_map(b, 90.0f);
        SCOPED_TRACE(step);
        display_expect_same(map, fresh);
        if (HasFatalFailure()) return;
    }
}

TEST(EditorDisplay, AnEditInsideAFoldDropsItAndLaysOutTheWholeFormerRange) {
    auto b = display_buffer("0\n1\n2\n3\n4\n5\n6\n7");
    auto map = display_map(b);
    map.set_folds({Fold{1, 3}, Fold{5, 6}});
    map.rebuild(b);
    EXPECT_EQ(map.row_count(), 5u);
    // Typing on line 2 (hidden by the first fold) unfolds it; an Enter on line 0 shifts the other.
    const auto sel = Selections::one(Selection::caret(0));
    b.edit({{b.line_start(2), b.line_start(2), "x"}}, sel, sel, EditKind::Other);
    map.edited(b, *b.last_change());
    EXPECT_EQ(map.folds(), (std::vector<Fold>{Fold{5, 6}}));
    EXPECT_EQ(map.row_count(), 7u);
    b.edit({{0, 0, "\n"}}, sel, sel, EditKind::Other);
    map.edited(b, *b.last_change());
    EXPECT_EQ(map.folds(), (std::vector<Fold>{Fold{6, 7}}));
    EXPECT_EQ(map.line_rows(), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 6, 7}));
}

TEST(EditorDisplay, WidthsAreMeasuredOnDemandAndCached) {
    DisplayTen ten;
    auto b = display_buffer("aaa\nbbbbbb\nc");
    DisplayMap map(ten.measure(), 4);
    map.rebuild(b);
    EXPECT_EQ(*ten.calls, 0);  // no wrap: nothing is measured while laying out
    EXPECT_FLOAT_EQ(map.widest_row(), 60);
    EXPECT_EQ(*ten.calls, 3);  // a, b, c once each
    EXPECT_FLOAT_EQ(map.widest_row(), 60);
    EXPECT_EQ(*ten.calls, 3);
    // A new measuring function empties the caches and asks for a rebuild.
    DisplayTen other;
    map.set_measure(other.measure());
    EXPECT_TRUE(map.needs_rebuild());
    map.rebuild(b);
    EXPECT_FLOAT_EQ(map.widest_row(), 60);
    EXPECT_EQ(*other.calls, 3);
}

TEST(EditorDisplay, AboveTwentyThousandRowsOnlyAskedRowsAreMeasured) {
    std::string text;
    for (int i = 0; i < 20001; ++i) text += i == 15000 ? "wide wide wide\n" : "x\n";
    text.pop_back();
    const auto b = display_buffer(text);
    const auto map = display_map(b);
    ASSERT_EQ(map.row_count(), 20001u);
    EXPECT_EQ(map.widest_row(), 0);
    map.measure_rows(14990, 15010);
    EXPECT_FLOAT_EQ(map.widths()[15000], 140);
    EXPECT_TRUE(std::isnan(map.widths()[0]));
    EXPECT_FLOAT_EQ(map.widest_row(), 140);
}

TEST(EditorDisplay, LookupsInALongRowEqualTheSumsFromItsStart) {
    // 60 KB on one row, with tabs and clusters of several bytes, measured with uneven widths.
    std::string text;
    std::mt19937 rng(5);
    const std::vector<std::string> pieces = {"a", "bc", "\t", " ", "é", "🇩🇪", "中", "x\u0301"};
    while (text.size() < 60'000) text += pieces[rng() % pieces.size()];
    const auto b = display_buffer(text);
    const Measure uneven = std::make_shared<const std::function<float(std::string_view)>>(
        [](std::string_view t) { return 3.3f * float(t.size()) + 0.7f; });
    DisplayMap map(uneven, 4);
    map.rebuild(b);
    ASSERT_EQ(map.row_count(), 1u);
    const MapLayout layout(map, b);
    std::vector<uint64_t> starts;
    for_each_cluster(text, [&](size_t at, size_t) { starts.push_back(at); });
    for (int k = 0; k < 200; ++k) {
        const uint64_t offset = starts[rng() % starts.size()];
        const double x = map.x_in_row(b.rope(), 0, offset);
        // Bit for bit what walking from the row's start gives.
        ASSERT_EQ(x, map.metrics().run_width(b.slice(0, offset))) << offset;
        // The offset under the start of a cluster is that cluster.
        const uint64_t back = layout.offset_at(0, x + 0.01f);
        ASSERT_EQ(map.x_in_row(b.rope(), 0, back), x) << offset;
    }
    EXPECT_EQ(layout.offset_at(0, 1e9f), b.len());
}

// Cells of a fixed width: two for a CJK ideograph, none for a combining accent, one for anything
// else, counted per code point.
uint64_t display_cells(std::string_view text) {
    uint64_t cells = 0;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : char32_t(c & (0x7F >> n));
        for (size_t k = 1; k < n && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
        cells += cp >= 0x4E00 && cp <= 0x9FFF ? 2 : (cp >= 0x0300 && cp <= 0x036F ? 0 : 1);
        i += n;
    }
    return cells;
}

Measure display_cell_measure(float cell) {
    return std::make_shared<const std::function<float(std::string_view)>>(
        [cell](std::string_view t) { return cell * float(display_cells(t)); });
}

// A row of ten mebibytes of one letter and an end mark: every x is the count of cells before it
// times the cell's width, exactly, also past 2^24 points, and the offset under each x is its own.
TEST(EditorDisplay, ALongRowsXIsItsCellCountTimesTheCellWidth) {
    const std::string text = std::string(10u << 20, 'a') + " THE_END_MARK";
    const auto b = display_buffer(text);
    const uint64_t len = b.len();
    for (const float cell : {10.0f, 7.8f, 8.4296875f, 0.3f}) {
        SCOPED_TRACE(cell);
        DisplayMap map(display_cell_measure(cell), 4);
        map.rebuild(b);
        const MapLayout layout(map, b);
        for (const uint64_t offset :
             {uint64_t(0), uint64_t(1), uint64_t(4095), uint64_t(4096), uint64_t(8193), uint64_t(9'000'000),
              len - 5, len - 1, len}) {
            const auto [row, x] = layout.locate(offset);
            EXPECT_EQ(row, 0u);
            EXPECT_EQ(x, double(offset) * double(cell)) << offset;
            if (offset < len) {
                EXPECT_EQ(layout.offset_at(0, x + double(cell) / 4), offset) << offset;
            }
        }
        // The row is at least as wide as its last caret, and no wider by more than a float's step.
        const double end = double(len) * double(cell);
        EXPECT_GE(double(map.widest_row()), end);
        EXPECT_LE(double(map.widest_row()), double(std::nextafter(float(end), 1e30f)));
    }
    DisplayMap ten(display_cell_measure(10), 4);
    ten.rebuild(b);
    EXPECT_EQ(ten.locate(b, 9'000'000).second, 90'000'000.0);
}

// Wide characters and accents in a long row: the x of each cluster is its cells before it.
TEST(EditorDisplay, WideAndCombiningCharactersInALongRowCountTheirCells) {
    std::string text;
    std::mt19937 rng(3);
    const std::vector<std::string> pieces = {"a", "中", "x\u0301", "文字", "e\u0301\u0300", " "};
    while (text.size() < 200'000) text += pieces[rng() % pieces.size()];
    const auto b = display_buffer(text);
    DisplayMap map(display_cell_measure(7.8f), 4);
    map.rebuild(b);
    std::vector<uint64_t> starts;
    for_each_cluster(text, [&](size_t at, size_t) { starts.push_back(at); });
    for (int k = 0; k < 300; ++k) {
        const uint64_t at = starts[rng() % starts.size()];
        ASSERT_EQ(map.locate(b, at).second, double(display_cells(text.substr(0, at))) * double(7.8f)) << at;
    }
}

// What a map's row 0 must hold after edits: each checkpoint at a cluster boundary with the x of
// the walk from the row's start, no more than a checkpoint span (and a cluster) apart, and every
// lookup and the row's width as a fresh map of the same text finds them.
void display_expect_row_as_fresh(const DisplayMap& map, const Buffer& b, float cell) {
    const RowMarks* marks = map.row_marks(0);
    ASSERT_NE(marks, nullptr);
    const Row row = map.row(0);
    const std::string text = b.slice(row.start, row.end);
    std::vector<uint64_t> starts;
    for_each_cluster(text, [&](size_t at, size_t) { starts.push_back(at); });
    starts.push_back(text.size());
    ASSERT_EQ(marks->marks.front().at, 0u);
    for (size_t k = 0; k < marks->marks.size(); ++k) {
        const Checkpoint& m = marks->marks[k];
        ASSERT_TRUE(std::binary_search(starts.begin(), starts.end(), uint64_t(m.at))) << m.at;
        ASSERT_EQ(m.x, map.metrics().run_width(text.substr(0, m.at))) << m.at;
        const uint64_t next = k + 1 < marks->marks.size() ? marks->marks[k + 1].at : text.size();
        ASSERT_GT(next, m.at);
        ASSERT_LE(next - m.at, CHECKPOINT_BYTES + CHECKPOINT_BYTES / 4 + 16) << m.at;
        ASSERT_EQ(m.tab, text.substr(m.at, next - m.at).find('\t') != std::string::npos) << m.at;
    }
    DisplayMap fresh(display_cell_measure(cell), map.tab_size());
    fresh.rebuild(b);
    (void)fresh.widest_row();
    EXPECT_EQ(marks->end, fresh.checkpoints(0).end);
    EXPECT_EQ(map.widths()[0], fresh.widths()[0]);
    EXPECT_EQ(map.widest_row(), fresh.widest_row());
    std::mt19937 rng(uint32_t(text.size()));
    for (int k = 0; k < 100; ++k) {
        const uint64_t at = row.start + starts[rng() % starts.size()];
        const double x = map.x_in_row(b.rope(), 0, at);
        ASSERT_EQ(x, fresh.x_in_row(b.rope(), 0, at)) << at;
        ASSERT_EQ(map.offset_at(b, 0, x + 0.01), fresh.offset_at(b, 0, x + 0.01)) << at;
    }
}

// An edit in a long measured row walks it again only around the edit: the checkpoints well after
// the edit are the old ones moved by its bytes, and everything reads as in a fresh map. Undoing
// the edit does the same back to the text before it.
TEST(EditorDisplay, AnEditInALongRowRemeasuresOnlyAroundItself) {
    std::mt19937 rng(11);
    const std::vector<std::string> plain = {"word ", "中", "x\u0301", "a", "文字 "};
    const std::vector<std::string> tabbed = {"word ", "\t", "中", "x\u0301", "ab"};
    std::string plain_text, tabbed_text;
    while (plain_text.size() < 60'000) plain_text += plain[rng() % plain.size()];
    while (tabbed_text.size() < 60'000) tabbed_text += tabbed[rng() % tabbed.size()];
    struct DisplayRowEdit {
        const char* name;
        bool tabs;
        std::vector<buffer::Replacement> edits;
    };
    const uint64_t n = 60'000;
    const std::vector<DisplayRowEdit> cases = {
        {"a letter at the start", false, {{0, 0, "q"}}},
        {"the first bytes deleted", false, {{0, 5, ""}}},
        {"a letter in the middle", false, {{30'000, 30'000, "q"}}},
        {"a letter at the end", false, {{n + 10, n + 10, "q"}}},
        {"a deletion across a checkpoint", false, {{4'090, 4'110, ""}}},
        {"a long text over two checkpoints", false, {{4'000, 12'500, std::string(9'000, 'z')}}},
        {"a wide character", false, {{20'000, 20'000, "中"}}},
        {"an accent at a checkpoint, joining the cluster before it", false, {{8'192, 8'192, "\u0301"}}},
        {"all but the first letters deleted", false, {{3, n + 10, ""}}},
        {"two carets typing at once", false, {{100, 100, "a"}, {40'000, 40'000, "b"}}},
        {"a tab before other tabs", true, {{100, 100, "\t"}}},
        {"a letter before other tabs", true, {{30'000, 30'000, "q"}}},
        {"a tab deleted", true, {{0, 200, ""}}},
        {"a letter at the end after tabs", true, {{n + 10, n + 10, "q"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = display_buffer(c.tabs ? tabbed_text : plain_text);
        DisplayMap map(display_cell_measure(7.8f), 4);
        map.rebuild(b);
        (void)map.widest_row();
        ASSERT_NE(map.row_marks(0), nullptr) << "measuring a long row walks its checkpoints";
        const RowMarks before = *map.row_marks(0);
        // Edits land on cluster boundaries, as the editor's do.
        std::vector<buffer::Replacement> edits = c.edits;
        for (buffer::Replacement& r : edits) {
            r.start = std::min(r.start, b.len());
            r.end = std::min(r.end, b.len());
            while (r.start > 0 && (static_cast<unsigned char>(b.rope().byte_at(r.start)) & 0xC0) == 0x80) --r.start;
            while (r.end < b.len() && (static_cast<unsigned char>(b.rope().byte_at(r.end)) & 0xC0) == 0x80) ++r.end;
        }
        const auto sel = Selections::one(Selection::caret(0));
        const auto changes = b.edit(edits, sel, sel, EditKind::Other);
        ASSERT_FALSE(changes.empty());
        map.edited(b, *b.last_change(), &changes);
        display_expect_row_as_fresh(map, b, 7.8f);
        if (HasFatalFailure()) return;
        // The old checkpoints two spans past the last edit are still there, moved by its bytes.
        const int64_t d = int64_t(b.len()) - int64_t((c.tabs ? tabbed_text : plain_text).size());
        const uint64_t last_end = edits.back().end;
        const RowMarks& after = *map.row_marks(0);
        for (const Checkpoint& m : before.marks) {
            if (m.at < last_end + 2 * CHECKPOINT_BYTES) continue;
            const auto moved = uint32_t(int64_t(m.at) + d);
            EXPECT_TRUE(std::any_of(after.marks.begin(), after.marks.end(),
                                    [&](const Checkpoint& k) { return k.at == moved; }))
                << m.at;
        }
        const auto undone = b.undo();
        ASSERT_TRUE(undone);
        map.edited(b, *b.last_change(), &undone->changes);
        display_expect_row_as_fresh(map, b, 7.8f);
        if (HasFatalFailure()) return;
    }
    // Typing key after key at one place keeps the checkpoints about as many as a fresh walk makes.
    auto b = display_buffer(plain_text);
    DisplayMap map(display_cell_measure(7.8f), 4);
    map.rebuild(b);
    (void)map.widest_row();
    for (uint64_t k = 0; k < 3'000; ++k) {
        const uint64_t at = 5'000 + k;
        const auto sel = Selections::one(Selection::caret(at));
        const auto changes = b.edit({{at, at, "q"}}, sel, sel, EditKind::Typing);
        map.edited(b, *b.last_change(), &changes);
    }
    display_expect_row_as_fresh(map, b, 7.8f);
    DisplayMap fresh(display_cell_measure(7.8f), 4);
    fresh.rebuild(b);
    EXPECT_LE(map.row_marks(0)->marks.size(), fresh.checkpoints(0).marks.size() + 2);
}

// Random edits in a long row, of pieces whose clusters depend on what stands before them (accents,
// lone regional indicators that pair with the next, joiners between pictographs, tabs): after each
// one the row reads as in a fresh map.
TEST(EditorDisplay, RandomEditsInALongRowReadAsAFreshMap) {
    std::mt19937 rng(29);
    const std::vector<std::string> pieces = {"a",  "word ", "\t", "中", "\u0301", "\U0001F1E9", "\U0001F1E9\U0001F1EA",
                                             "\u200d", "\U0001F469\u200d\U0001F4BB", "\U0001F1EA", "  ", ""};
    std::string text;
    while (text.size() < 30'000) text += pieces[rng() % pieces.size()];
    auto b = display_buffer(text);
    DisplayMap map(display_cell_measure(7.8f), 4);
    map.rebuild(b);
    (void)map.widest_row();
    for (int step = 0; step < 150; ++step) {
        SCOPED_TRACE(step);
        std::vector<uint64_t> starts;
        const std::string now = b.text();
        for_each_cluster(now, [&](size_t at, size_t) { starts.push_back(at); });
        starts.push_back(now.size());
        const uint64_t a = starts[rng() % starts.size()];
        const uint64_t z = rng() % 3 == 0 ? *std::lower_bound(starts.begin(), starts.end(),
                                                              std::min<uint64_t>(now.size(), a + rng() % 40))
                                          : a;
        std::string piece;
        for (uint32_t k = rng() % 4; k > 0; --k) piece += pieces[rng() % pieces.size()];
        const auto sel = Selections::one(Selection::caret(a));
        const auto changes = b.edit({{a, z, piece}}, sel, sel, EditKind::Other);
        if (changes.empty()) continue;
        map.edited(b, *b.last_change(), &changes);
        display_expect_row_as_fresh(map, b, 7.8f);
        if (HasFatalFailure()) return;
    }
}

// Checkpoints belong to their rows: lines added or removed above a long row move its checkpoints
// with it, and a row laid out anew drops its own.
TEST(EditorDisplay, ALongRowsCheckpointsMoveWithItsRow) {
    const std::string long_line(50'000, 'a');
    auto b = display_buffer("one\ntwo\n" + long_line);
    DisplayMap map(display_cell_measure(10), 4);
    map.rebuild(b);
    (void)map.widest_row();
    ASSERT_NE(map.row_marks(2), nullptr);
    const RowMarks marks = *map.row_marks(2);
    const auto sel = Selections::one(Selection::caret(0));
    auto changes = b.edit({{0, 0, "zero\n"}}, sel, sel, EditKind::Other);
    map.edited(b, *b.last_change(), &changes);
    EXPECT_EQ(map.row_marks(2), nullptr);
    ASSERT_NE(map.row_marks(3), nullptr);
    EXPECT_EQ(*map.row_marks(3), marks);
    changes = b.edit({{0, 9, ""}}, sel, sel, EditKind::Other);
    map.edited(b, *b.last_change(), &changes);
    ASSERT_NE(map.row_marks(1), nullptr);
    EXPECT_EQ(*map.row_marks(1), marks);
    // Joining the long line to the one above lays both out anew.
    changes = b.edit({{3, 4, ""}}, sel, sel, EditKind::Other);
    map.edited(b, *b.last_change(), &changes);
    EXPECT_EQ(map.row_marks(0), nullptr);
    EXPECT_EQ(map.locate(b, b.len()).second, double(b.len()) * 10);
}

TEST(EditorDisplay, LineRangesYieldTheEmptyLastLine) {
    const auto b = display_buffer("ab\n\ncd\n");
    LineRanges ranges(b.rope(), 0);
    std::vector<std::pair<uint64_t, uint64_t>> got;
    while (auto r = ranges.next()) got.push_back(*r);
    EXPECT_EQ(got, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 2}, {3, 3}, {4, 6}, {7, 7}}));
    EXPECT_EQ(slice_text(b.rope(), 5, 99), "d\n");
    EXPECT_EQ(slice_text(b.rope(), 99, 5), "");
}

}  // namespace
}  // namespace kiv_base::editor::display
