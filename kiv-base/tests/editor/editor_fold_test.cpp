// Folding: normalising range lists, candidates from indentation, nesting levels, the fold and
// unfold operations of the editor state, carets leaving folded text, and ranges following edits
// (checked against a plain model of line numbers).

#include "kiv-base/editor/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kiv_base::editor::state {
namespace {

using FR = FoldRange;

display::Measure fold_measure() {
    return std::make_shared<const std::function<float(std::string_view)>>(
        [](std::string_view t) { return 10.0f * float(t.size()); });
}

State fold_state(std::string_view text, uint32_t tab = 4) {
    EditOptions options;
    options.tab_size = tab;
    auto made = State::make(text, language::plain_text(), options, Font{}, fold_measure());
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

// Lines with the given indentation in spaces; a negative entry is an empty line.
std::string fold_indented(std::initializer_list<int> indents) {
    std::string text;
    int n = 0;
    for (const int i : indents) {
        if (n++) text += '\n';
        if (i >= 0) text += std::string(size_t(i), ' ') + "line" + std::to_string(n);
    }
    return text;
}

TEST(EditorFold, NormalisingRanges) {
    struct FoldNormalLook {
        const char* name;
        std::vector<FR> in;
        uint64_t lines;
        std::vector<FR> want;
    };
    const FoldNormalLook looks[] = {
        {"empty, shorter and crossing ranges go", {{2, 9}, {2, 5}, {4, 12}, {3, 3}}, 20, {{2, 9}}},
        {"ends are clamped to the last line", {{5, 40}}, 10, {{5, 9}}},
        {"a range starting on another's last line crosses it", {{0, 5}, {5, 9}}, 10, {{0, 5}}},
        {"nested and disjoint ranges stay, sorted", {{6, 8}, {1, 2}, {0, 9}}, 10, {{0, 9}, {1, 2}, {6, 8}}},
        {"nothing survives an empty text", {{0, 3}}, 0, {}},
    };
    for (const auto& look : looks) {
        EXPECT_EQ(fold_set::normalize(look.in, look.lines), look.want) << look.name;
    }
    // Of equal starts the longest is kept even when it then crosses: the shorter one is not restored.
    EXPECT_EQ(fold_set::normalize({{0, 5}, {3, 8}, {3, 4}}, 10), (std::vector<FR>{{0, 5}}));
}

TEST(EditorFold, CandidatesFromIndentation) {
    struct FoldIndentLook {
        const char* name;
        std::string text;
        uint32_t tab;
        std::vector<FR> want;
    };
    const FoldIndentLook looks[] = {
        {"an empty line inside a block is folded", fold_indented({0, 2, -1, 2, 0}), 4, {{0, 3}}},
        {"an empty line ending a block stays visible", fold_indented({0, 2, -1, 0}), 4, {{0, 1}}},
        {"nested blocks", fold_indented({0, 2, 4, 4, 2, 0, 2}), 4, {{0, 4}, {1, 3}, {5, 6}}},
        // A tab and two spaces at tab size 4 make 6 columns: deeper than 4.
        {"tabs advance to the next stop", "a\n    b\n\t  c\n    d", 4, {{0, 3}, {1, 2}}},
        {"lines of spaces neither start nor end blocks", "a\n  b\n      \nc", 4, {{0, 1}}},
        {"other white space counts one column", "a\n\u00a0\u00a0b\nc", 4, {{0, 1}}},
        {"no blocks in flat text", "a\nb\nc", 4, {}},
    };
    for (const auto& look : looks) {
        auto s = fold_state(look.text, look.tab);
        EXPECT_EQ(s.fold_candidates(), look.want) << look.name;
        // The gutter's question, asked of one line and those after it, agrees with the list.
        for (uint64_t line = 0; line < s.buffer.line_count(); ++line) {
            const bool listed = std::any_of(look.want.begin(), look.want.end(),
                                            [&](const FR& r) { return r.start_line == line; });
            EXPECT_EQ(fold::starts_fold(s.buffer, look.tab, line, 100), std::optional<bool>(listed))
                << look.name << ", line " << line;
        }
    }
}

TEST(EditorFold, AStartReadFromTheNextLinesAgreesWithTheWholeText) {
    // Indentation cut across the pieces a line is read in: 300 spaces of two-byte white space, and
    // a block after more blank lines than the reach, answered by the whole list instead.
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\u00a0";
    const std::string text = "a\n" + wide + "b\n" + wide + "\u00a0c\nd\n\n\n\n  e";
    const auto s = fold_state(text);
    const auto list = fold::fold_ranges(s.buffer, 4);
    EXPECT_EQ(list, (std::vector<FR>{{0, 2}, {1, 2}, {3, 7}}));
    EXPECT_EQ(fold::starts_fold(s.buffer, 4, 0, 100), true);
    EXPECT_EQ(fold::starts_fold(s.buffer, 4, 1, 100), true);
    EXPECT_EQ(fold::starts_fold(s.buffer, 4, 2, 100), false);
    EXPECT_EQ(fold::starts_fold(s.buffer, 4, 3, 100), true);
    EXPECT_EQ(fold::starts_fold(s.buffer, 4, 3, 2), std::nullopt);
    EXPECT_EQ(fold::starts_fold(s.buffer, 4, 9, 100), false);
}

TEST(EditorFold, AStartReadAcrossManyChunksAgreesWithTheWholeText) {
    // Lines longer than a chunk, indentation and line ends on either side of chunk edges, tabs,
    // two-byte white space and runs of blank lines: every line's answer is the whole list's.
    std::mt19937 random(108);
    std::string text;
    for (int line = 0; line < 400; ++line) {
        const uint32_t kind = random() % 8;
        if (kind == 0) {
            text += std::string(random() % 6, ' ');  // blank or white only
        } else {
            for (uint32_t i = random() % 5; i > 0; --i) text += (random() % 3 == 0) ? "\t" : (random() % 2 ? "  " : "\u00a0");
            const size_t body = kind == 1 ? 900 + random() % 2500 : 1 + random() % 60;
            text += std::string(body, char('a' + line % 26));
        }
        if (line + 1 < 400) text += '\n';
    }
    for (const uint32_t tab : {1u, 4u}) {
        const auto s = fold_state(text, tab);
        ASSERT_GT(s.buffer.rope().height(), 1u);
        const auto list = fold::fold_ranges(s.buffer, tab);
        ASSERT_FALSE(list.empty());
        for (uint64_t line = 0; line < s.buffer.line_count(); ++line) {
            const bool listed =
                std::any_of(list.begin(), list.end(), [&](const FR& r) { return r.start_line == line; });
            EXPECT_EQ(fold::starts_fold(s.buffer, tab, line, 4096), std::optional<bool>(listed))
                << "tab " << tab << ", line " << line;
        }
    }
}

TEST(EditorFold, LevelsAndFoldingByLevel) {
    EXPECT_EQ(fold_set::levels({{0, 9}, {1, 4}, {5, 8}, {6, 7}}), (std::vector<uint32_t>{1, 2, 2, 3}));
    auto s = fold_state(fold_indented({0, 2, 4, 4, 4, 2, 4, 6, 6, 4}));
    ASSERT_EQ(s.fold_candidates(), (std::vector<FR>{{0, 9}, {1, 4}, {5, 9}, {6, 8}}));
    s.set_app_folds(std::vector<FR>{{0, 9}, {1, 4}, {5, 8}, {6, 7}});
    EXPECT_TRUE(s.fold_level(2));
    EXPECT_EQ(s.folded, (std::vector<FR>{{1, 4}, {5, 8}}));
    EXPECT_EQ(s.display.folds(), (std::vector<display::Fold>{{1, 4}, {5, 8}}));
    EXPECT_FALSE(s.fold_level(2));
    EXPECT_EQ(fold_set::within(s.fold_candidates(), {5, 8}), (std::vector<FR>{{5, 8}, {6, 7}}));
}

TEST(EditorFold, ToggleFoldUnfoldAndRecursiveOperations) {
    auto s = fold_state(fold_indented({0, 2, 4, 4, 2, 0, 2}));  // candidates (0,4) (1,3) (5,6)
    // Toggling a line inside a block folds the innermost candidate holding it.
    EXPECT_TRUE(s.set_fold(2, FoldMode::Toggle));
    EXPECT_EQ(s.folded, (std::vector<FR>{{1, 3}}));
    EXPECT_EQ(s.display.row_count(), 5u);
    // Toggling where a folded range starts unfolds it; folding there again folds it.
    EXPECT_TRUE(s.set_fold(1, FoldMode::Toggle));
    EXPECT_TRUE(s.folded.empty());
    EXPECT_EQ(s.display.row_count(), 7u);
    EXPECT_TRUE(s.set_fold(1, FoldMode::Fold));
    EXPECT_FALSE(s.set_fold(1, FoldMode::Fold));
    // Unfold on a hidden line removes what hides it.
    EXPECT_TRUE(s.set_fold(3, FoldMode::Unfold));
    EXPECT_TRUE(s.folded.empty());
    EXPECT_FALSE(s.set_fold(3, FoldMode::Unfold));
    // No candidate on a flat line.
    auto flat = fold_state("a\nb");
    EXPECT_FALSE(flat.set_fold(0, FoldMode::Toggle));
    // Recursive folding takes the target and everything inside it; recursive unfolding all of them.
    EXPECT_TRUE(s.fold_recursive(0));
    EXPECT_EQ(s.folded, (std::vector<FR>{{0, 4}, {1, 3}}));
    EXPECT_EQ(s.display.folds(), (std::vector<display::Fold>{{0, 4}}));
    EXPECT_TRUE(s.unfold_recursive(0));
    EXPECT_TRUE(s.folded.empty());
    EXPECT_FALSE(s.unfold_recursive(0));
    // Folding all, then unfolding all.
    s.fold_all(true);
    EXPECT_EQ(s.folded, (std::vector<FR>{{0, 4}, {1, 3}, {5, 6}}));
    s.fold_all(false);
    EXPECT_TRUE(s.folded.empty());
    EXPECT_TRUE(s.display.folds().empty());
    EXPECT_EQ(s.display.row_count(), 7u);
}

TEST(EditorFold, FoldingMovesCaretsOutOfHiddenLines) {
    auto s = fold_state(fold_indented({0, 2, 2, 0}));  // candidate (0, 2)
    const uint64_t hidden = s.buffer.line_start(2) + 3;
    const uint64_t first = 2;  // on line 0, stays
    s.selections = Selections{{Selection::caret(first), Selection{12.5f, hidden, hidden}}, 1};
    EXPECT_TRUE(s.set_fold(0, FoldMode::Fold));
    ASSERT_EQ(s.selections.list.size(), 2u);
    EXPECT_EQ(s.selections.list[0], Selection::caret(first));
    // The caret on the hidden line went to the end of line 0 and lost its goal.
    EXPECT_EQ(s.selections.list[1], Selection::caret(s.buffer.line_end(0)));
    // A selection whose anchor alone is hidden collapses too.
    auto end = fold_state(fold_indented({0, 2, 2}));
    end.selections = Selections::one(Selection::span(end.buffer.len(), 1));
    EXPECT_TRUE(end.set_fold(0, FoldMode::Fold));
    EXPECT_EQ(end.selections.list, (std::vector<Selection>{Selection::caret(end.buffer.line_end(0))}));
    // Unfolding never moves carets.
    end.selections = Selections::one(Selection::caret(1));
    EXPECT_TRUE(end.set_fold(0, FoldMode::Unfold));
    EXPECT_EQ(end.selections.list, (std::vector<Selection>{Selection::caret(1)}));
}

TEST(EditorFold, FoldingSelectionsAndSettingFolds) {
    auto s = fold_state("a\nb\nc\nd\ne\nf");
    // From line 1 to the start of line 3: the last line is 2; a one-line selection folds nothing.
    s.selections = Selections{{Selection::span(2, s.buffer.line_start(3)), Selection::span(8, 9)}, 0};
    EXPECT_TRUE(s.fold_selections());
    EXPECT_EQ(s.folded, (std::vector<FR>{{1, 2}}));
    EXPECT_TRUE(s.set_folds({{3, 5}, {0, 1}, {4, 4}}));
    EXPECT_EQ(s.folded, (std::vector<FR>{{0, 1}, {3, 5}}));
    EXPECT_FALSE(s.set_folds({{3, 5}, {0, 1}}));
    // A range crossing a folded one is not added.
    EXPECT_FALSE(s.add_folds({{1, 4}}));
    // With folding off there are no candidates and nothing folds; turning it off unfolds.
    s.set_folding(false);
    EXPECT_TRUE(s.folded.empty());
    EXPECT_EQ(s.display.row_count(), 6u);
    EXPECT_TRUE(s.fold_candidates().empty());
    EXPECT_FALSE(s.set_folds({{0, 3}}));
    EXPECT_FALSE(s.set_fold(0, FoldMode::Fold));
}

TEST(EditorFold, FoldedAndAppRangesFollowEdits) {
    struct FoldEditLook {
        const char* name;
        LineChange change;
        std::vector<FR> folded;
        std::vector<FR> app;
    };
    const std::vector<FR> ranges = {{0, 2}, {4, 8}, {10, 12}};
    const FoldEditLook looks[] = {
        // Typing on line 4 (a first line): that fold is dropped; the app range keeps its lines.
        {"typing on a first line", {4, 1, 1}, {{0, 2}, {10, 12}}, {{0, 2}, {4, 8}, {10, 12}}},
        // Enter on line 6: the app range grows, later ones shift.
        {"a new line inside", {6, 1, 2}, {{0, 2}, {11, 13}}, {{0, 2}, {4, 9}, {11, 13}}},
        // Lines 5..=9 become one line: the range is cut to it, later ones move up.
        {"deleting across an end", {5, 5, 1}, {{0, 2}, {6, 8}}, {{0, 2}, {4, 5}, {6, 8}}},
        // An edit above shifts everything below by the change in line count.
        {"above", {3, 1, 3}, {{0, 2}, {6, 10}, {12, 14}}, {{0, 2}, {6, 10}, {12, 14}}},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        EXPECT_EQ(fold_set::edited(ranges, look.change), look.folded);
        EXPECT_EQ(fold_set::follow(ranges, look.change), look.app);
    }
}

TEST(EditorFold, CrossingIsSymmetricAndNestingIsNotCrossing) {
    EXPECT_TRUE(fold_set::crosses({0, 5}, {3, 8}));
    EXPECT_TRUE(fold_set::crosses({3, 8}, {0, 5}));
    EXPECT_TRUE(fold_set::crosses({0, 5}, {5, 8}));
    EXPECT_FALSE(fold_set::crosses({0, 8}, {3, 5}));
    EXPECT_FALSE(fold_set::crosses({0, 2}, {3, 5}));
    EXPECT_FALSE(fold_set::crosses({0, 5}, {0, 8}));
    EXPECT_EQ(fold_set::outermost({{0, 4}, {1, 3}, {5, 6}, {6, 6}}), (std::vector<display::Fold>{{0, 4}, {5, 6}}));
}

TEST(EditorFold, OneMillionLinesOfCandidates) {
    std::string text;
    text.reserve(9'000'000);
    for (int i = 0; i < 250'000; ++i) text += "def f:\n  a\n  b\nx\n";
    auto s = fold_state(text);
    const auto& candidates = s.fold_candidates();
    ASSERT_EQ(candidates.size(), 250'000u);
    EXPECT_EQ(candidates.back(), (FR{999'996, 999'998}));
    s.fold_all(true);
    EXPECT_EQ(s.display.row_count(), 1'000'001u - 2 * 250'000u);
}

}  // namespace
}  // namespace kiv_base::editor::state
