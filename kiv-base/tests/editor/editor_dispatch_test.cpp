// The command set run through the editor state's editing context, as key bindings and script
// commands run it: script names to codes, moves by graphemes and rows with the goal x kept by
// vertical moves only, Home and End on wrapped rows, added carets, selection shaping, deletions
// with the backspace rules, moving and duplicating lines, undo and redo, read-only editors, and
// column selection over the display map's rows.

#include "kiv-base/editor/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kiv-base/editor/edit/expand.h"
#include "kiv-base/editor/edit/movement.h"
#include "kiv-base/editor/language/languages.h"

namespace kiv_base::editor::commands {
namespace {

display::Measure dispatch_measure() {
    return std::make_shared<const std::function<float(std::string_view)>>([](std::string_view t) {
        float n = 0;
        for (const unsigned char ch : t) n += (ch & 0xC0) != 0x80 ? 1 : 0;
        return 10 * n;
    });
}

State dispatch_state(std::string_view text, const LanguageConfig& language = language::language("JavaScript"),
                     EditOptions options = {}) {
    auto made = State::make(text, language, options, Font{std::make_shared<const std::string>("monospace"), 14, 20},
                            dispatch_measure());
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

Outcome dispatch_run(State& s, std::string_view name, uint32_t page = 1) {
    const auto action = EditAction::named(name);
    EXPECT_TRUE(action) << name;
    Outcome out = s.editing([&](Editing& e) { return e.run(*action, page); });
    if (out.kind == Outcome::Edited) s.changed(out.changes);
    return out;
}

std::vector<std::pair<uint64_t, uint64_t>> dispatch_ranges(const State& s) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const Selection& sel : s.selections.list) out.emplace_back(sel.anchor, sel.head);
    return out;
}

void dispatch_set(State& s, std::vector<Selection> list, uint64_t primary = 0) {
    s.selections = Selections{std::move(list), primary};
    s.selections.normalize();
}

TEST(EditorDispatch, ScriptNamesGiveTheirCodesAndFlags) {
    struct DispatchRow {
        const char* name;
        EditAction action;
    };
    const std::vector<DispatchRow> rows = {
        {"moveLeft", {0, 0}},           {"selectLeft", {0, 1}},           {"moveToMatchingBracket", {12, 0}},
        {"selectAll", {13, 0}},         {"deleteBackward", {21, 0}},      {"redo", {41, 0}},
        {"selectParagraphDown", {46, 1}}, {"sortLinesDescending", {47, 1}}, {"transformToLowercase", {48, 1}},
        {"transformToTitleCase", {48, 2}}, {"splitSelectionIntoLines", {51, 0}},
    };
    for (const DispatchRow& row : rows) EXPECT_EQ(EditAction::named(row.name), row.action) << row.name;
    EXPECT_FALSE(EditAction::named("MoveLeft"));
    EXPECT_FALSE(EditAction::named(""));
}

TEST(EditorDispatch, LeftAndRightCollapseOrExtend) {
    State s = dispatch_state("abcdef");
    dispatch_set(s, {Selection::span(4, 2)});
    dispatch_run(s, "moveLeft");
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{2, 2}}));
    dispatch_set(s, {Selection::span(2, 4)});
    dispatch_run(s, "selectLeft");
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{2, 3}}));
    dispatch_set(s, {Selection::span(4, 2)});
    dispatch_run(s, "moveRight");
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{4, 4}}));
    EXPECT_EQ(dispatch_run(s, "moveDocumentEnd").kind, Outcome::Moved);
    EXPECT_EQ(dispatch_run(s, "moveDocumentEnd").kind, Outcome::Unchanged);
}

TEST(EditorDispatch, VerticalMovesKeepTheirGoalUntilAnotherCommand) {
    // Rows of 10 points a character: from column 6 of line 0 over a short line to a long one.
    State s = dispatch_state("abcdefgh\nab\nabcdefgh");
    dispatch_set(s, {Selection::caret(6)});
    dispatch_run(s, "moveDown");
    EXPECT_EQ(s.selections.main().head, 11u);  // the end of "ab"
    dispatch_run(s, "moveDown");
    EXPECT_EQ(s.selections.main().head, 18u);  // column 6 again
    ASSERT_TRUE(s.selections.main().goal);
    dispatch_run(s, "moveLeft");
    EXPECT_FALSE(s.selections.main().goal);
    dispatch_run(s, "moveDown");
    EXPECT_EQ(s.selections.main().head, s.buffer.len());  // below the last row: the text's end
    dispatch_set(s, {Selection::caret(3)});
    dispatch_run(s, "moveUp");
    EXPECT_EQ(s.selections.main().head, 0u);  // above the first row: offset 0
    dispatch_set(s, {Selection::caret(3)});
    dispatch_run(s, "selectPageDown", 5);
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{3, s.buffer.len()}}));
}

TEST(EditorDispatch, HomeAndEndStopAtWrappedRowsFirst) {
    // "    one two three four" wrapped at 100 points: rows of at most 10 characters.
    State s = dispatch_state("    one two three four\nnext");
    s.display.set_wrap(100.0f);
    s.relayout();
    ASSERT_GT(s.display.row_count(), 2u);
    // End: the end of the visual row; at a wrap point the caret shows at the next row's start, so
    // End goes on to that row's end, and at the last row's end to the line's end.
    std::vector<uint64_t> ends;
    dispatch_set(s, {Selection::caret(1)});
    for (int k = 0; k < 6; ++k) {
        dispatch_run(s, "moveLineEnd");
        ends.push_back(s.selections.main().head);
    }
    std::vector<uint64_t> expected;
    for (uint64_t r = 0; r < s.display.row_count() && s.display.row(r).line == 0; ++r) expected.push_back(s.display.row(r).end);
    while (expected.size() < ends.size()) expected.push_back(s.buffer.line_end(0));
    EXPECT_EQ(ends, expected);
    // Home on a continuation row: its start, then the line's first non-blank character.
    const uint64_t row1 = s.display.row(1).start;
    dispatch_set(s, {Selection::caret(row1 + 2)});
    dispatch_run(s, "moveLineStart");
    EXPECT_EQ(s.selections.main().head, row1);
    dispatch_run(s, "moveLineStart");
    EXPECT_EQ(s.selections.main().head, 4u);
    dispatch_run(s, "moveLineStart");
    EXPECT_EQ(s.selections.main().head, 0u);
    dispatch_run(s, "moveLineStart");
    EXPECT_EQ(s.selections.main().head, 4u);
}

TEST(EditorDispatch, AddedCaretsBecomePrimaryAndTheFirstRowHasNoneAbove) {
    State s = dispatch_state("abc\ndef\nghi");
    dispatch_set(s, {Selection::caret(5)});
    EXPECT_EQ(dispatch_run(s, "addCaretBelow").kind, Outcome::Moved);
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{5, 5}, {9, 9}}));
    EXPECT_EQ(s.selections.primary, 1u);
    dispatch_set(s, {Selection::caret(1)});
    EXPECT_EQ(dispatch_run(s, "addCaretAbove").kind, Outcome::Unchanged);
    dispatch_set(s, {Selection::caret(1), Selection::caret(5)}, 1);
    dispatch_run(s, "singleSelection");
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{5, 5}}));
    dispatch_set(s, {Selection::span(1, 3)});
    dispatch_run(s, "singleSelection");
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{3, 3}}));
}

TEST(EditorDispatch, SelectionShapingCommands) {
    State s = dispatch_state("one two\nthree\nfour\nfive");
    dispatch_set(s, {Selection::caret(1)});
    dispatch_run(s, "selectLine");
    dispatch_run(s, "selectLine");
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 14}}));
    dispatch_set(s, {Selection::caret(5)});
    dispatch_run(s, "selectWord");
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{4, 7}}));
    // From the start of line 1 to the start of line 3: lines 1 and 2; the primary's last piece.
    dispatch_set(s, {Selection::span(8, 19)});
    dispatch_run(s, "splitSelectionIntoLines");
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{8, 13}, {14, 18}}));
    EXPECT_EQ(s.selections.primary, 1u);
    dispatch_run(s, "selectAll");
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{0, s.buffer.len()}}));
    // The matching bracket.
    State b = dispatch_state("f(a[1])");
    dispatch_set(b, {Selection::caret(1)});
    dispatch_run(b, "moveToMatchingBracket");
    EXPECT_EQ(b.selections.main().head, 6u);
    dispatch_run(b, "moveToMatchingBracket");
    EXPECT_EQ(b.selections.main().head, 1u);
}

TEST(EditorDispatch, DeletionsFollowTheirRules) {
    struct DeleteRow {
        const char* what;
        std::string text;
        std::vector<uint64_t> carets;
        const char* command;
        EditOptions options;
        std::string expected;
    };
    EditOptions no_close;
    no_close.auto_close = false;
    const std::vector<DeleteRow> rows = {
        {"two carets, one step", "abcdefgh", {5, 6}, "deleteBackward", {}, "abcdgh"},
        {"back to a tab stop", "        x", {6}, "deleteBackward", {}, "      x"},
        {"a whole indent", "        x", {8}, "deleteBackward", {}, "    x"},
        {"tab then spaces: one character", "\t  x", {3}, "deleteBackward", {}, "\t x"},
        {"an empty pair", "()", {1}, "deleteBackward", {}, ""},
        {"an empty pair without auto close", "()", {1}, "deleteBackward", no_close, ")"},
        {"nothing at the start", "ab", {0}, "deleteBackward", {}, "ab"},
        {"forward a grapheme", "e\xCC\x81x", {0}, "deleteForward", {}, "x"},
        {"to the line start", "ab\ncd", {5}, "deleteToLineStart", {}, "ab\n"},
        {"the break before at a line start", "ab\ncd", {3}, "deleteToLineStart", {}, "abcd"},
        {"the break after at a line end", "ab\ncd", {2}, "deleteToLineEnd", {}, "abcd"},
        {"a word left", "foo bar", {7}, "deleteWordLeft", {}, "foo "},
        {"a word right", "foo bar", {0}, "deleteWordRight", {}, " bar"},
    };
    for (const DeleteRow& row : rows) {
        State s = dispatch_state(row.text, language::language("JavaScript"), row.options);
        std::vector<Selection> list;
        for (const uint64_t c : row.carets) list.push_back(Selection::caret(c));
        dispatch_set(s, list);
        dispatch_run(s, row.command);
        EXPECT_EQ(s.buffer.text(), row.expected) << row.what;
    }
    State two = dispatch_state("abcdefgh");
    dispatch_set(two, {Selection::caret(5), Selection::caret(6)});
    dispatch_run(two, "deleteBackward");
    EXPECT_EQ(dispatch_ranges(two), (std::vector<std::pair<uint64_t, uint64_t>>{{4, 4}}));
    EXPECT_EQ(two.buffer.undo_steps().size(), 1u);
}

TEST(EditorDispatch, LinesMoveAndDuplicateWithTheirSelections) {
    State s = dispatch_state("zero\none\ntwo\nthree");
    // One block on line 0 (cannot move up) and one on line 2.
    dispatch_set(s, {Selection::caret(1), Selection::caret(10)});
    dispatch_run(s, "moveLinesUp");
    EXPECT_EQ(s.buffer.text(), "zero\ntwo\none\nthree");
    EXPECT_EQ(dispatch_ranges(s), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 1}, {6, 6}}));
    dispatch_run(s, "moveLinesDown");
    EXPECT_EQ(s.buffer.text(), "one\nzero\ntwo\nthree");
    State d = dispatch_state("ab\ncd");
    dispatch_set(d, {Selection::caret(1)});
    dispatch_run(d, "duplicateLinesDown");
    EXPECT_EQ(d.buffer.text(), "ab\nab\ncd");
    EXPECT_EQ(d.selections.main().head, 4u);
    dispatch_run(d, "duplicateLinesUp");
    EXPECT_EQ(d.buffer.text(), "ab\nab\nab\ncd");
    EXPECT_EQ(d.selections.main().head, 4u);
    // From the start of line 1 to the start of line 3: lines 1 and 2 move.
    State m = dispatch_state("a\nb\nc\nd\ne");
    dispatch_set(m, {Selection::span(2, 6)});
    dispatch_run(m, "moveLinesDown");
    EXPECT_EQ(m.buffer.text(), "a\nd\nb\nc\ne");
}

TEST(EditorDispatch, UndoRedoAndReadOnly) {
    State s = dispatch_state("abc");
    dispatch_set(s, {Selection::caret(3)});
    dispatch_run(s, "deleteBackward");
    EXPECT_EQ(s.buffer.text(), "ab");
    EXPECT_EQ(dispatch_run(s, "undo").kind, Outcome::Edited);
    EXPECT_EQ(s.buffer.text(), "abc");
    EXPECT_EQ(s.selections.main().head, 3u);
    EXPECT_EQ(dispatch_run(s, "redo").kind, Outcome::Edited);
    EXPECT_EQ(s.buffer.text(), "ab");
    EXPECT_EQ(dispatch_run(s, "redo").kind, Outcome::Unchanged);
    s.options.read_only = true;
    for (const char* name : {"undo", "deleteBackward", "moveLinesUp", "duplicateLinesDown", "deleteToLineEnd"})
        EXPECT_EQ(dispatch_run(s, name).kind, Outcome::Unchanged) << name;
    EXPECT_EQ(s.buffer.undo_steps().size(), 1u);
    EXPECT_EQ(dispatch_run(s, "moveDocumentStart").kind, Outcome::Moved);
}

TEST(EditorDispatch, ColumnSelectionsFollowThePointerRowByRow) {
    State s = dispatch_state("abcdefgh\nabcdefgh\nab\nabcdefgh");
    s.font.line_height = 20;
    // From (10, 5) to (40, 50), rows 20 high: rows 0, 1 and 2, the last primary.
    const Selections down = s.block_selection(10, 5, 40, 50);
    EXPECT_EQ(down.list.size(), 3u);
    EXPECT_EQ(down.primary, 2u);
    EXPECT_EQ(down.list[0].range(), (std::pair<uint64_t, uint64_t>{1, 4}));
    EXPECT_EQ(down.list[2].range(), (std::pair<uint64_t, uint64_t>{19, 20}));  // the short row ends early
    const Selections up = s.block_selection(10, 50, 40, 5);
    EXPECT_EQ(up.primary, 0u);
    // Far below the last row and left of the text: clamped; with no usable line height every row
    // is one unit high.
    for (const float lh : {20.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        s.font.line_height = lh;
        const Selections clamped = s.block_selection(-5, 0, 20, 1e9f);
        EXPECT_EQ(clamped.list.size(), 4u) << lh;
        EXPECT_EQ(clamped.list[0].anchor, 0u) << lh;
        EXPECT_EQ(clamped.primary, 3u) << lh;
    }
    s.font.line_height = 1;
    EXPECT_EQ(s.block_selection(0, 1.5f, 0, 2.5f).list.size(), 2u);
    EXPECT_EQ(s.block_selection(0, 0, 0, std::numeric_limits<float>::infinity()).list.size(), 4u);
}

TEST(EditorDispatch, AColumnSelectionOnAWrappedLineLiesUnderThePointer) {
    // An indented line wrapped at twelve characters (each 10 wide): its continuation rows are
    // indented, and a column drag selects what lies under the pointer on each of them.
    State s = dispatch_state("    alpha beta gamma delta epsilon zeta\nxy");
    s.font.line_height = 20;
    s.display.set_wrap(120.0f);
    s.relayout();
    ASSERT_GE(s.display.row_count(), 4u);
    ASSERT_GT(s.display.row(1).indent, 15.0f);
    const Selections cols = s.block_selection(15, 5, 75, 20 * 2 + 5);
    ASSERT_EQ(cols.list.size(), 3u);
    for (size_t r = 0; r < 3; ++r) {
        const display::Row row = s.display.row(r);
        const Selection& sel = cols.list[r];
        // Left of a continuation row's indent lands at the row's start.
        if (row.indent > 15.0f) {
            EXPECT_EQ(sel.anchor, row.start) << r;
        }
        const auto [head_row, head_x] = s.display.locate(s.buffer, sel.head);
        EXPECT_EQ(head_row, r);
        EXPECT_LE(std::abs(head_x - 75.0f), 5.0f) << r << " at " << head_x;
        const auto [anchor_row, anchor_x] = s.display.locate(s.buffer, sel.anchor);
        EXPECT_EQ(anchor_row, r);
        EXPECT_LE(std::abs(anchor_x - std::max(15.0f, row.indent)), 5.0f) << r << " at " << anchor_x;
    }
}

TEST(EditorDispatch, AColumnDragOverMoreRowsThanTheSelectionLimitKeepsTheFirst) {
    std::string text;
    for (int i = 0; i < 150000; ++i) text += "ab\n";
    State s = dispatch_state(text);
    s.font.line_height = 20;
    const Selections all = s.block_selection(0, 0, 12, 20.0f * 150001);
    ASSERT_EQ(all.list.size(), select::MAX_BLOCK_SELECTIONS);
    EXPECT_EQ(all.list.back().range(), (std::pair<uint64_t, uint64_t>{3 * 99999, 3 * 99999 + 1}));
    EXPECT_EQ(all.primary, all.list.size() - 1);
}

}  // namespace
}  // namespace kiv_base::editor::commands
