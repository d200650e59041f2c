// The command context: ordering and merging of a plan's edits, one undo step per commit, selections
// carried through the edits by their anchors, the outcome of each command, line blocks, copying for
// the clipboard and the controller's replacements.

#include "kiv-base/editor/edit/commands.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kiv_base::editor::commands {
namespace {

Buffer commands_buffer(std::string_view text) {
    auto made = Buffer::make(text);
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : Buffer();
}

Selections commands_set(std::vector<Selection> list, uint64_t primary = 0) { return Selections{std::move(list), primary}; }

// One text, its selections and an editing context over them, as the editor state makes one.
struct CommandsDoc {
    Buffer buffer;
    Selections selections;
    EditOptions options;

    CommandsDoc(std::string_view text, Selections s) : buffer(commands_buffer(text)), selections(std::move(s)) {}
    Editing editing() { return Editing{buffer, selections, language::plain_text(), options}; }
};

struct CommandsPlanEdit {
    uint64_t start, end;
    std::string text;
};

struct CommandsCommitLook {
    const char* name;
    const char* text;
    std::vector<CommandsPlanEdit> edits;
    std::vector<std::pair<Anchor, Anchor>> follows;
    const char* want_text;
    std::vector<Selection> want;
    Outcome::Kind kind;
    size_t steps;  // undo steps afterwards
};

Anchor commands_old(uint64_t at, bool after) { return Anchor::old(at, after); }

TEST(EditorCommit, MergesOrdersAndMapsSelections) {
    const Anchor in0 = Anchor::in_edit(0, 0);
    const std::vector<CommandsCommitLook> looks = {
        {"two carets typing the same text at one offset insert it once", "abc", {{1, 1, "x"}, {1, 1, "x"}},
         {{commands_old(1, true), commands_old(1, true)}, {commands_old(1, true), commands_old(1, true)}}, "axbc",
         {Selection::caret(2)}, Outcome::Edited, 1},
        {"different texts at one offset are concatenated in plan order", "abc", {{1, 1, "x"}, {1, 1, "yz"}},
         {{Anchor::in_edit(1, 2), Anchor::in_edit(1, 2)}}, "axyzbc", {Selection::caret(4)}, Outcome::Edited, 1},
        {"plan order is kept whatever order the edits were added in", "abcdef", {{4, 4, "2"}, {1, 1, "1"}},
         {{Anchor::in_edit(0, 1), Anchor::in_edit(0, 1)}, {Anchor::in_edit(1, 1), Anchor::in_edit(1, 1)}}, "a1bcd2ef",
         {Selection::caret(2), Selection::caret(6)}, Outcome::Edited, 1},
        {"neighbouring deletions stay two edits and their carets merge", "abcdefgh", {{4, 5, ""}, {5, 6, ""}},
         {{commands_old(4, true), commands_old(4, true)}, {commands_old(5, false), commands_old(5, false)}}, "abcdgh",
         {Selection::caret(4)}, Outcome::Edited, 1},
        {"overlapping deletions join", "abcdefgh", {{2, 5, ""}, {3, 7, ""}}, {{in0, in0}}, "abh", {Selection::caret(2)},
         Outcome::Edited, 1},
        {"an insertion at a range's start joins the range's replacement", "abcdef", {{2, 2, "X"}, {2, 4, "Y"}},
         {{Anchor::in_edit(1, 1), Anchor::in_edit(1, 1)}}, "abXYef", {Selection::caret(4)}, Outcome::Edited, 1},
        {"a selection grows over text inserted at its start", "abcdefgh", {{2, 2, "XY"}},
         {{commands_old(2, false), commands_old(6, true)}, {commands_old(2, true), commands_old(2, true)}}, "abXYcdefgh",
         {Selection::span(2, 8)}, Outcome::Edited, 1},
        {"a caret at an insertion point moves behind it", "abcdefgh", {{2, 2, "XY"}},
         {{commands_old(2, true), commands_old(2, true)}}, "abXYcdefgh", {Selection::caret(4)}, Outcome::Edited, 1},
        {"an end inside a replaced range goes to its start or end", "abcdefgh", {{2, 6, "XY"}},
         {{commands_old(4, false), commands_old(4, false)}, {commands_old(0, false), commands_old(5, true)}}, "abXYgh",
         {Selection::span(0, 4)}, Outcome::Edited, 1},
        {"ends at a replaced range's edges go to its new edges", "abcdefgh", {{2, 6, "XYZ"}},
         {{commands_old(2, true), commands_old(6, false)}}, "abXYZgh", {Selection::span(2, 5)}, Outcome::Edited, 1},
        {"offsets after the edits shift by their sum", "abcdefgh", {{1, 3, ""}, {5, 5, "123"}},
         {{commands_old(7, false), commands_old(8, false)}}, "ade123fgh", {Selection::span(8, 9)}, Outcome::Edited, 1},
        {"replacing text by itself changes only the selections", "abcdef", {{1, 3, "bc"}},
         {{commands_old(1, false), commands_old(3, true)}}, "abcdef", {Selection::span(1, 3)}, Outcome::Moved, 0},
        {"replacing text by itself with the same selections is unchanged", "abcdef", {{1, 3, "bc"}},
         {{commands_old(0, true), commands_old(0, true)}}, "abcdef", {Selection::caret(0)}, Outcome::Unchanged, 0},
        {"an empty plan with new selections moves them", "abcdef", {}, {{commands_old(5, true), commands_old(5, true)}},
         "abcdef", {Selection::caret(5)}, Outcome::Moved, 0},
        {"an empty insertion does nothing", "abcdef", {{2, 2, ""}}, {{commands_old(0, true), commands_old(0, true)}},
         "abcdef", {Selection::caret(0)}, Outcome::Unchanged, 0},
        {"stale offsets are clipped to the text", "abc", {{7, 9, "!"}}, {{commands_old(9, true), commands_old(9, true)}},
         "abc!", {Selection::caret(4)}, Outcome::Edited, 1},
        {"an offset past an edit's text is limited to the new text", "abc", {{1, 2, "XY"}},
         {{Anchor::in_edit(0, 9), Anchor::in_edit(0, 9)}}, "aXYc", {Selection::caret(4)}, Outcome::Edited, 1},
        {"an offset past a deletion lands in the text that follows it", "ab\ncd\nef", {{0, 3, ""}},
         {{Anchor::in_edit(0, 1), Anchor::in_edit(0, 1)}}, "cd\nef", {Selection::caret(1)}, Outcome::Edited, 1},
        {"line breaks in inserted text are normalised before selections are mapped", "ab", {{1, 1, "x\r\ny\rz"}},
         {{commands_old(2, true), commands_old(2, true)}}, "ax\ny\nzb", {Selection::caret(7)}, Outcome::Edited, 1},
    };
    for (const CommandsCommitLook& look : looks) {
        // A caret at 0 before every command, so that Moved and Unchanged tell apart.
        CommandsDoc doc(look.text, commands_set({Selection::caret(0)}));
        Plan plan;
        for (const CommandsPlanEdit& e : look.edits) plan.edit(e.start, e.end, e.text);
        plan.follows = look.follows;
        const Outcome out = doc.editing().commit(std::move(plan), buffer::EditKind::Other);
        EXPECT_EQ(doc.buffer.text(), look.want_text) << look.name;
        EXPECT_EQ(doc.selections.list, look.want) << look.name;
        EXPECT_EQ(out.kind, look.kind) << look.name;
        EXPECT_EQ(out.changes.empty(), look.kind != Outcome::Edited) << look.name;
        EXPECT_EQ(doc.buffer.undo_steps().size(), look.steps) << look.name;
    }
}

TEST(EditorCommit, FollowKeepsTheAnchorFirstAndPutsTheLargerEndAfter) {
    Plan plan;
    plan.follow(3, 3);
    plan.follow(2, 6);
    plan.follow(6, 2);
    const std::vector<std::pair<Anchor, Anchor>> want = {
        {commands_old(3, true), commands_old(3, true)},
        {commands_old(2, false), commands_old(6, true)},
        {commands_old(6, true), commands_old(2, false)},
    };
    EXPECT_EQ(plan.follows, want);
    // A backward selection keeps its direction and the text typed at both of its ends.
    CommandsDoc doc("abcdefgh", commands_set({Selection::span(6, 2)}));
    Plan typed;
    typed.edit(2, 2, "<");
    typed.edit(6, 6, ">");
    typed.follow(6, 2);
    EXPECT_EQ(doc.editing().commit(std::move(typed), buffer::EditKind::Other).kind, Outcome::Edited);
    EXPECT_EQ(doc.buffer.text(), "ab<cdef>gh");
    EXPECT_EQ(doc.selections.list, (std::vector<Selection>{Selection::span(8, 2)}));
}

TEST(EditorCommit, OneStepUndoesTheWholeCommandAndRestoresItsSelections) {
    CommandsDoc doc("one\ntwo\nthree", commands_set({Selection::caret(0), Selection::caret(4), Selection::caret(8)}, 1));
    Plan plan;
    for (const Selection& s : doc.selections.list) {
        const size_t e = plan.edit(s.head, s.head, "// ");
        plan.follows.emplace_back(Anchor::in_edit(e, 3), Anchor::in_edit(e, 3));
    }
    plan.primary = doc.selections.primary;
    const Outcome out = doc.editing().commit(std::move(plan), buffer::EditKind::Other);
    EXPECT_EQ(doc.buffer.text(), "// one\n// two\n// three");
    EXPECT_EQ(out.changes.size(), 3u);
    EXPECT_EQ(doc.selections, commands_set({Selection::caret(3), Selection::caret(10), Selection::caret(17)}, 1));
    ASSERT_EQ(doc.buffer.undo_steps().size(), 1u);
    const auto undone = doc.buffer.undo();
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(doc.buffer.text(), "one\ntwo\nthree");
    EXPECT_EQ(undone->selections, commands_set({Selection::caret(0), Selection::caret(4), Selection::caret(8)}, 1));
}

TEST(EditorCommit, DeletionsExtendTheNewestStepAndOtherCommandsStartTheirOwn) {
    CommandsDoc doc("abcdef", commands_set({Selection::caret(6)}));
    for (int i = 0; i < 3; ++i) {
        const uint64_t at = doc.selections.main().head;
        Plan plan;
        plan.edit(at - 1, at, "");
        plan.follow(at - 1, at - 1);
        doc.editing().commit(std::move(plan), buffer::EditKind::Deleting);
    }
    EXPECT_EQ(doc.buffer.text(), "abc");
    EXPECT_EQ(doc.buffer.undo_steps().size(), 1u);
    Plan other;
    other.edit(2, 3, "");
    other.follow(2, 2);
    doc.editing().commit(std::move(other), buffer::EditKind::Other);
    EXPECT_EQ(doc.buffer.undo_steps().size(), 2u);
}

TEST(EditorCommit, AReadOnlyEditorMovesSelectionsButKeepsItsText) {
    CommandsDoc doc("abcdef", commands_set({Selection::caret(1)}));
    doc.options.read_only = true;
    Plan plan;
    plan.edit(0, 6, "gone");
    plan.follow(4, 4);
    EXPECT_EQ(doc.editing().commit(std::move(plan), buffer::EditKind::Other).kind, Outcome::Moved);
    EXPECT_EQ(doc.buffer.text(), "abcdef");
    EXPECT_TRUE(doc.buffer.undo_steps().empty());
    // The mapped selection is what the edits would have made, within the text that stayed.
    EXPECT_EQ(doc.selections.list, (std::vector<Selection>{Selection::caret(4)}));
    EXPECT_EQ(doc.editing().replace({{0, 2, "x"}}).kind, Outcome::Unchanged);
    EXPECT_EQ(doc.buffer.text(), "abcdef");
}

TEST(EditorCommit, ACommandThatWouldPassTheTextLimitChangesNothing) {
    // One MiB typed at 257 carets passes 256 MiB.
    CommandsDoc doc("ab", commands_set({Selection::caret(1), Selection::caret(2)}));
    const std::string mib(uint64_t(1) << 20, 'x');
    Plan plan;
    for (uint64_t i = 0; i < 257; ++i) plan.edit(i % 2 ? 1 : 2, i % 2 ? 1 : 2, mib + char('a' + i % 26));
    plan.follow(0, 0);
    const Outcome out = doc.editing().commit(std::move(plan), buffer::EditKind::Other);
    EXPECT_EQ(out.kind, Outcome::Unchanged);
    EXPECT_EQ(doc.buffer.text(), "ab");
    EXPECT_EQ(doc.selections.list, (std::vector<Selection>{Selection::caret(1), Selection::caret(2)}));
    EXPECT_TRUE(doc.buffer.undo_steps().empty());
}

// Random carets typing, deleting and replacing at once, checked against a plain string: the text,
// where every caret ends up, and the undo back to the start.
TEST(EditorCommit, ManyCaretsAgreeWithAPlainStringModel) {
    std::mt19937 rng(107);
    const std::vector<std::string> pieces = {"", "x", "yz", "\xF0\x9F\x98\x80", "\n", "\xE2\x80\xA8"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int len = int(rng() % 40);
        for (int i = 0; i < len; ++i) text.push_back("ab\ncd "[rng() % 6]);
        // Disjoint ranges, one per selection, apart from each other.
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (uint64_t at = rng() % 3; at + 1 < text.size(); at += 2 + rng() % 5) {
            const uint64_t end = std::min<uint64_t>(text.size(), at + rng() % 3);
            ranges.emplace_back(at, end);
            at = end;
        }
        Selections start;
        for (const auto& [a, b] : ranges) start.list.push_back(Selection::span(a, b));
        start.normalize();
        CommandsDoc doc(text, start);
        Plan plan;
        std::string model = text;
        std::vector<uint64_t> want;
        int64_t shift = 0;
        for (const Selection& s : doc.selections.list) {
            const std::string& piece = pieces[rng() % pieces.size()];
            const size_t e = plan.edit(s.start(), s.end(), piece);
            plan.follows.emplace_back(Anchor::in_edit(e, piece.size()), Anchor::in_edit(e, piece.size()));
            want.push_back(uint64_t(int64_t(s.start()) + shift) + piece.size());
            shift += int64_t(piece.size()) - int64_t(s.end() - s.start());
        }
        for (auto it = doc.selections.list.rbegin(); it != doc.selections.list.rend(); ++it)
            model.replace(it->start(), it->end() - it->start(), plan.edits[size_t(doc.selections.list.rend() - it - 1)].text);
        doc.editing().commit(std::move(plan), buffer::EditKind::Other);
        ASSERT_EQ(doc.buffer.text(), model) << "round " << round;
        std::vector<uint64_t> got;
        for (const Selection& s : doc.selections.list) got.push_back(s.head);
        want.erase(std::unique(want.begin(), want.end()), want.end());
        ASSERT_EQ(got, want) << "round " << round;
        if (doc.buffer.text() != text) {
            ASSERT_TRUE(doc.buffer.undo().has_value());
            ASSERT_EQ(doc.buffer.text(), text) << "round " << round;
        }
    }
}

TEST(EditorSelectionsReplace, EqualSetsAreUnchangedAndDifferentOnesMove) {
    const Selections base = commands_set({Selection{1.5f, 2, 2}, Selection::span(4, 6)}, 1);
    struct ReplaceLook {
        const char* name;
        Selections next;
        Outcome::Kind kind;
    };
    const std::vector<ReplaceLook> looks = {
        {"the same ends, goals and primary", base, Outcome::Unchanged},
        {"another goal", commands_set({Selection{2.5f, 2, 2}, Selection::span(4, 6)}, 1), Outcome::Moved},
        {"a goal gone", commands_set({Selection::caret(2), Selection::span(4, 6)}, 1), Outcome::Moved},
        {"another primary", commands_set({Selection{1.5f, 2, 2}, Selection::span(4, 6)}, 0), Outcome::Moved},
        {"another direction", commands_set({Selection{1.5f, 2, 2}, Selection::span(6, 4)}, 1), Outcome::Moved},
        {"one selection fewer", commands_set({Selection{1.5f, 2, 2}}, 0), Outcome::Moved},
    };
    for (const ReplaceLook& look : looks) {
        CommandsDoc doc("abcdefgh", base);
        EXPECT_EQ(doc.editing().replace_selections(look.next).kind, look.kind) << look.name;
        EXPECT_EQ(doc.selections, look.next) << look.name;
    }
    CommandsDoc doc("abcdefgh", commands_set({Selection::caret(0)}));
    EXPECT_EQ(doc.editing().set_selections({Selection::span(5, 7), Selection::caret(1), Selection::span(6, 8)}).kind,
              Outcome::Moved);
    // The first selection given is the primary one, wherever normalising puts it.
    EXPECT_EQ(doc.selections, commands_set({Selection::caret(1), Selection::span(5, 8)}, 1));
    EXPECT_EQ(doc.editing().set_selections({Selection::span(5, 8), Selection::caret(1)}).kind, Outcome::Unchanged);
    EXPECT_EQ(doc.editing().set_selections({Selection::caret(1), Selection::span(5, 8)}).kind, Outcome::Moved);
}

TEST(EditorBlocks, SelectionsWhoseLinesTouchShareABlock) {
    // Lines start at 0, 4, 8, 12, 16, 20, 24.
    const Buffer b = commands_buffer("ln0\nln1\nln2\nln3\nln4\nln5\nln6");
    struct BlockLook {
        const char* name;
        std::vector<Selection> list;
        std::vector<std::pair<uint64_t, uint64_t>> lines;
        std::vector<size_t> sizes;
    };
    const std::vector<BlockLook> looks = {
        {"start of line 2 to start of line 4 covers lines 2 and 3", {Selection::span(8, 16)}, {{2, 3}}, {1}},
        {"a caret at a line start takes that line", {Selection::caret(16)}, {{4, 4}}, {1}},
        {"carets on neighbouring lines touch", {Selection::caret(13), Selection::caret(17)}, {{3, 4}}, {2}},
        {"carets two lines apart do not", {Selection::caret(13), Selection::caret(25)}, {{3, 3}, {6, 6}}, {1, 1}},
        {"a range ending at a line start touches a caret on that line", {Selection::span(4, 8), Selection::caret(9)},
         {{1, 2}}, {2}},
        {"two carets on one line", {Selection::caret(1), Selection::caret(2)}, {{0, 0}}, {2}},
        {"an empty list has no blocks", {}, {}, {}},
    };
    for (const BlockLook& look : looks) {
        const std::vector<Block> blocks = Editing::blocks(b, look.list);
        ASSERT_EQ(blocks.size(), look.lines.size()) << look.name;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(std::make_pair(blocks[i].first_line, blocks[i].last_line), look.lines[i]) << look.name;
            EXPECT_EQ(blocks[i].selections.size(), look.sizes[i]) << look.name;
        }
    }
}

TEST(EditorCopy, CaretsCopyWholeLinesAndRangesCopyTheirText) {
    const std::string text = "l0\nl1\nl2\nline3\nline4\nl5\nline6";
    // Lines start at 0, 3, 6, 9, 15, 21, 24.
    struct CopyLook {
        const char* name;
        std::vector<Selection> list;
        const char* want;
        bool whole_lines;
    };
    const std::vector<CopyLook> looks = {
        {"carets on lines 3 and 4", {Selection::caret(10), Selection::caret(16)}, "line3\nline4\n", true},
        {"carets on lines 3 and 6, two blocks", {Selection::caret(10), Selection::caret(24)}, "line3\nline6\n", true},
        {"two carets on one line copy it once", {Selection::caret(9), Selection::caret(12)}, "line3\n", true},
        {"the last line gets a line feed too", {Selection::caret(30)}, "line6\n", true},
        {"one empty and one non-empty selection", {Selection::caret(1), Selection::span(9, 13)}, "line", false},
        {"ranges are joined with line feeds, a backward one read forward", {Selection::span(2, 0), Selection::span(9, 14)},
         "l0\nline3", false},
    };
    for (const CopyLook& look : looks) {
        const Buffer b = commands_buffer(text);
        const auto [copied, whole] = Editing::copy(b, commands_set(look.list));
        EXPECT_EQ(copied, look.want) << look.name;
        EXPECT_EQ(whole, look.whole_lines) << look.name;
    }
    const auto [empty_text, empty_whole] = Editing::copy(commands_buffer(""), commands_set({Selection::caret(0)}));
    EXPECT_EQ(empty_text, "\n");
    EXPECT_TRUE(empty_whole);
}

TEST(EditorReplace, ClipsNormalisesAndKeepsSelectionsAtTheirOffsets) {
    CommandsDoc doc("let foo = fo", commands_set({Selection::caret(12)}));
    // A completion replacing the word before the caret.
    Outcome out = doc.editing().replace({{10, 12, "foo"}});
    EXPECT_EQ(out.kind, Outcome::Edited);
    EXPECT_EQ(doc.buffer.text(), "let foo = foo");
    EXPECT_EQ(doc.selections.list, (std::vector<Selection>{Selection::caret(13)}));
    // Out-of-range ends are clipped; CR LF and lone CR become LF.
    out = doc.editing().replace({{40, 99, ";\r\nx\r"}});
    EXPECT_EQ(doc.buffer.text(), "let foo = foo;\nx\n");
    EXPECT_EQ(doc.selections.list, (std::vector<Selection>{Selection::caret(17)}));
    // A reversed range counts as an insertion at its start.
    out = doc.editing().replace({{4, 0, "const "}});
    EXPECT_EQ(doc.buffer.text(), "let const foo = foo;\nx\n");
    EXPECT_EQ(doc.buffer.undo_steps().size(), 3u);
}

TEST(EditorNormalize, CarriageReturnsBecomeLineFeeds) {
    const std::vector<std::pair<std::string, std::string>> looks = {
        {"", ""}, {"a\r\nb", "a\nb"}, {"a\rb", "a\nb"}, {"\r\r\n\n", "\n\n\n"}, {"\n\r", "\n\n"}, {"plain", "plain"},
    };
    for (const auto& [in, want] : looks) EXPECT_EQ(normalize(in), want) << in;
    EXPECT_EQ(EditOptions::clamp_tab_size(0), 1u);
    EXPECT_EQ(EditOptions::clamp_tab_size(8), 8u);
    EXPECT_EQ(EditOptions::clamp_tab_size(17), 16u);
}

}  // namespace
}  // namespace kiv_base::editor::commands
