// The editor's text buffer: line breaks normalised on the way in, clipping, lines and UTF-16
// positions, batches with their floor and delta, coalescing of typing and deleting runs into the
// undo history, whole-text replacement by its differing middle, the line-start table, and the size
// limits of the text and the history.

#include "kiv-base/editor/text/buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "kiv-core/log/log.h"

namespace kiv_base::editor::buffer {
namespace {

Buffer buffer_of(std::string_view text) {
    auto made = Buffer::make(text);
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : Buffer();
}

Selections buffer_carets(std::vector<uint64_t> at) {
    Selections s;
    for (const uint64_t a : at) s.list.push_back(Selection::caret(a));
    return s;
}

// Types one key at the caret, as the typing path does: one batch per key, the caret after it.
void buffer_type(Buffer& b, uint64_t& caret, std::string_view key) {
    const Selections before = buffer_carets({caret});
    const Selections after = buffer_carets({caret + key.size()});
    b.edit({{caret, caret, std::string(key)}}, before, after, EditKind::Typing);
    caret += key.size();
}

void buffer_backspace(Buffer& b, uint64_t& caret) {
    const Selections before = buffer_carets({caret});
    const Selections after = buffer_carets({caret - 1});
    b.edit({{caret - 1, caret, ""}}, before, after, EditKind::Deleting);
    --caret;
}

TEST(EditorBuffer, LineBreaksBecomeLineFeedsAndBadBytesBecomeReplacementCharacters) {
    struct Look {
        std::string in;
        std::string stored;
    };
    const std::vector<Look> looks = {
        {"a\r\nb\rc", "a\nb\nc"},
        {"\r\r\n\r", "\n\n\n"},
        {"\n\r", "\n\n"},
        {"plain", "plain"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},                 // a lead byte cut short
        {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},     // a truncated three-byte sequence is one U+FFFD
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is no UTF-8
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Look& look : looks) EXPECT_EQ(buffer_of(look.in).text(), look.stored) << look.in;
    // Plain ASCII is passed over a word at a time: a CR or a bad byte is found at any place in a
    // word and after any length of plain text before it.
    for (size_t lead = 0; lead < 20; ++lead) {
        const std::string plain(lead, 'p');
        for (const Look& look : looks) {
            const std::string in = plain + look.in + plain;
            EXPECT_EQ(buffer_of(in).text(), plain + look.stored + plain) << lead << " " << look.in;
        }
    }
    // A text that needs nothing is handed back uncopied.
    std::string storage;
    const std::string_view plain = "no breaks to change\n";
    EXPECT_EQ(normalize(plain, storage).data(), plain.data());
}

TEST(EditorBuffer, AnEmptyBufferHasOneLineAndAnswersEverythingWithZero) {
    const Buffer b;
    EXPECT_EQ(b.line_count(), 1u);
    EXPECT_EQ(b.line_start(7), 0u);
    EXPECT_EQ(b.line_end(0), 0u);
    EXPECT_EQ(b.position(5), (Position{0, 0}));
    EXPECT_EQ(b.offset_of(3, 9), 0u);
    EXPECT_EQ(b.clip(12), 0u);
    EXPECT_EQ(b.slice(0, 4), "");
}

TEST(EditorBuffer, PositionsAndOffsetsCountUtf16UnitsWithinLines) {
    // h é l l o LF x: eight bytes, é takes two.
    const Buffer b = buffer_of("h\xC3\xA9llo\nx");
    struct Offset {
        uint32_t line, column;
        uint64_t offset;
    };
    const std::vector<Offset> offsets = {
        {0, 0, 0}, {0, 1, 1}, {0, 2, 3}, {0, 1000, 6}, {1, 0, 7}, {1, 1, 8}, {1, 5, 8}, {2, 0, 8}, {99, 99, 8},
    };
    for (const Offset& o : offsets) {
        EXPECT_EQ(b.offset_of(o.line, o.column), o.offset) << o.line << ":" << o.column;
    }
    struct At {
        uint64_t offset;
        Position position;
    };
    const std::vector<At> ats = {
        {0, {0, 0}}, {2, {0, 1}}, {3, {0, 2}}, {6, {0, 5}}, {7, {1, 0}}, {8, {1, 1}}, {500, {1, 1}},
    };
    for (const At& a : ats) EXPECT_EQ(b.position(a.offset), a.position) << a.offset;
    EXPECT_EQ(b.clip(2), 1u);
    EXPECT_EQ(b.slice(5, 2), "");
    EXPECT_EQ(b.slice(2, 5), "\xC3\xA9ll");
    EXPECT_EQ(b.line_start(5), 7u);
    EXPECT_EQ(b.line_end(0), 6u);
    EXPECT_EQ(b.line_end(1), 8u);
}

TEST(EditorBuffer, AnAstralCharacterTakesTwoColumnsAndIsNeverSplit) {
    const Buffer b = buffer_of("\xF0\x9F\x98\x80\nz");
    EXPECT_EQ(b.offset_of(0, 1), 0u);  // between the two halves: the character's start
    EXPECT_EQ(b.offset_of(0, 2), 4u);
    EXPECT_EQ(b.position(4), (Position{0, 2}));
    EXPECT_EQ(b.position(3), (Position{0, 0}));
    EXPECT_EQ(b.utf16_of(6), 4u);
    EXPECT_TRUE(b.is_ascii(5, 6));
    EXPECT_FALSE(b.is_ascii(0, 4));
    EXPECT_TRUE(buffer_of("all ascii").is_ascii(0, 3));
}

TEST(EditorBuffer, ABatchAppliesLaterReplacementsShiftedByEarlierOnesAndSkipsNoOps) {
    Buffer b = buffer_of("0123456789");
    const Selections none = buffer_carets({0});
    const auto changes = b.edit({{2, 4, "abcd"}, {6, 6, "X"}, {8, 9, "8"}}, none, none, EditKind::Other);
    EXPECT_EQ(b.text(), "01abcd45X6789");
    // The second change is at 6 shifted by the first's growth of 2; the third replaced 8 by itself.
    EXPECT_EQ(changes, (std::vector<Change>{{2, 4, 4}, {8, 8, 1}}));
    EXPECT_EQ(b.revision(), 1u);
    ASSERT_EQ(b.undo_steps().size(), 1u);
    EXPECT_EQ(b.undo_steps().back().edits.size(), 2u);

    // Line breaks in a replacement are normalised, and its change counts the stored bytes.
    Buffer c = buffer_of("ab");
    EXPECT_EQ(c.edit({{1, 1, "x\r\ny"}}, none, none, EditKind::Other), (std::vector<Change>{{1, 1, 3}}));
    EXPECT_EQ(c.text(), "ax\nyb");

    // Out-of-range and inverted ranges are clamped, offsets inside characters rounded down.
    Buffer d = buffer_of("h\xC3\xA9!");
    d.edit({{2, 1, "["}, {50, 60, "]"}}, none, none, EditKind::Other);
    EXPECT_EQ(d.text(), "h[\xC3\xA9!]");

    // A batch that changes nothing records nothing.
    Buffer e = buffer_of("same");
    EXPECT_TRUE(e.edit({{0, 4, "same"}}, none, none, EditKind::Other).empty());
    EXPECT_EQ(e.revision(), 0u);
    EXPECT_TRUE(e.undo_steps().empty());
    EXPECT_FALSE(e.last_change().has_value());
}

TEST(EditorBuffer, LineChangesCoverTheTouchedLinesOfABatch) {
    const Selections none = buffer_carets({0});
    struct Look {
        std::string text;
        std::vector<Replacement> edits;
        LineChange change;
    };
    const std::vector<Look> looks = {
        {"a\nb\nc", {{2, 3, "B"}}, {1, 1, 1}},
        {"a\nb\nc", {{1, 1, "\n\n"}}, {0, 1, 3}},
        {"a\nb\nc", {{1, 4, ""}}, {0, 3, 1}},
        // Two replacements on lines 0 and 2: the union spans lines 0 to 2.
        {"a\nb\nc", {{0, 1, "x"}, {4, 5, "y\nz"}}, {0, 3, 4}},
    };
    for (const Look& look : looks) {
        Buffer b = buffer_of(look.text);
        b.edit(look.edits, none, none, EditKind::Other);
        ASSERT_TRUE(b.last_change().has_value());
        EXPECT_EQ(*b.last_change(), look.change) << look.text;
    }
}

TEST(EditorBuffer, TypingCoalescesUntilAWordGapOrACaretMove) {
    // f o o space b a r: two steps, the second opened by the space after a letter.
    Buffer b;
    uint64_t caret = 0;
    for (const char* key : {"f", "o", "o", " ", "b", "a", "r"}) buffer_type(b, caret, key);
    ASSERT_EQ(b.undo_steps().size(), 2u);
    EXPECT_EQ(b.undo_steps()[0].edits, (std::vector<Edit>{{"", "foo", 0}}));
    EXPECT_EQ(b.undo_steps()[1].edits, (std::vector<Edit>{{"", " bar", 3}}));
    ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.text(), "foo");
    ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.text(), "");
    EXPECT_FALSE(b.undo());

    // a b, the caret moved away and back, c: two steps.
    Buffer m;
    caret = 0;
    buffer_type(m, caret, "a");
    buffer_type(m, caret, "b");
    const Selections away = buffer_carets({0});
    const Selections back = buffer_carets({2});
    m.edit({{2, 2, "c"}}, back, buffer_carets({3}), EditKind::Typing);  // the history's last "after" is 2 too
    EXPECT_EQ(m.undo_steps().size(), 1u);
    m.edit({{3, 3, "d"}}, away, buffer_carets({4}), EditKind::Typing);  // selections that do not follow on
    EXPECT_EQ(m.undo_steps().size(), 2u);

    // A space after a space or after punctuation opens no gap.
    Buffer p;
    caret = 0;
    for (const char* key : {"(", " ", " ", "x"}) buffer_type(p, caret, key);
    EXPECT_EQ(p.undo_steps().size(), 1u);
}

TEST(EditorBuffer, DeletingRunsUndoAtOnceInOrder) {
    Buffer b = buffer_of("0123456789abcdefghij");
    uint64_t caret = 20;
    for (int i = 0; i < 10; ++i) buffer_backspace(b, caret);
    EXPECT_EQ(b.text(), "0123456789");
    ASSERT_EQ(b.undo_steps().size(), 1u);
    EXPECT_EQ(b.undo_steps().back().edits, (std::vector<Edit>{{"abcdefghij", "", 10}}));
    b.undo();
    EXPECT_EQ(b.text(), "0123456789abcdefghij");

    Buffer f = buffer_of("0123456789");
    const Selections at3 = buffer_carets({3});
    for (int i = 0; i < 5; ++i) f.edit({{3, 4, ""}}, at3, at3, EditKind::Deleting);
    EXPECT_EQ(f.text(), "01289");
    ASSERT_EQ(f.undo_steps().size(), 1u);
    EXPECT_EQ(f.undo_steps().back().edits, (std::vector<Edit>{{"34567", "", 3}}));
    f.undo();
    EXPECT_EQ(f.text(), "0123456789");
}

TEST(EditorBuffer, OtherEditsNeverCoalesceAndEndTheRunBeforeThem) {
    Buffer b;
    uint64_t caret = 0;
    buffer_type(b, caret, "a");
    const Selections at1 = buffer_carets({1});
    b.edit({{1, 1, "PASTE"}}, at1, buffer_carets({6}), EditKind::Other);
    caret = 6;
    buffer_type(b, caret, "z");
    EXPECT_EQ(b.undo_steps().size(), 3u);
    // Ending a run from outside starts a new step even when the selections follow on.
    b.end_run();
    buffer_type(b, caret, "y");
    EXPECT_EQ(b.undo_steps().size(), 4u);
}

TEST(EditorBuffer, SeveralCaretsAddOneEditEachToTheSameStep) {
    Buffer b = buffer_of("\n\n");
    Selections carets = buffer_carets({0, 1, 2});
    for (int key = 0; key < 3; ++key) {
        std::vector<Replacement> at;
        Selections after;
        for (size_t k = 0; k < carets.list.size(); ++k) {
            at.push_back({carets.list[k].head, carets.list[k].head, "x"});
            after.list.push_back(Selection::caret(carets.list[k].head + k + 1));
        }
        b.edit(at, carets, after, EditKind::Typing);
        carets = after;
    }
    EXPECT_EQ(b.text(), "xxx\nxxx\nxxx");
    ASSERT_EQ(b.undo_steps().size(), 1u);
    // Each key adds one edit per caret: no key lands right after the step's newest edit.
    EXPECT_EQ(b.undo_steps().back().edits.size(), 9u);
    b.undo();
    EXPECT_EQ(b.text(), "\n\n");
}

TEST(EditorBuffer, TypingAtManyCaretsCoalescesAndOpensWordGapsLikeOneCaret) {
    // 1,000 lines of "ab": one key at the end of every line per batch.
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "ab\n";
    Buffer b = buffer_of(text);
    Selections carets;
    for (uint64_t i = 0; i < 1000; ++i) carets.list.push_back(Selection::caret(i * 3 + 2));
    const auto type_everywhere = [&](const std::string& key) {
        std::vector<Replacement> at;
        Selections after;
        for (size_t k = 0; k < carets.list.size(); ++k) {
            at.push_back({carets.list[k].head, carets.list[k].head, key});
            after.list.push_back(Selection::caret(carets.list[k].head + (k + 1) * key.size()));
        }
        const auto changes = b.edit(at, carets, after, EditKind::Typing);
        carets = after;
        return changes;
    };
    EXPECT_EQ(type_everywhere("c").size(), 1000u);
    EXPECT_EQ(b.undo_steps().size(), 1u);
    EXPECT_EQ(type_everywhere("d").size(), 1000u);
    EXPECT_EQ(b.undo_steps().size(), 1u);  // the carets followed on: the same step
    type_everywhere(" ");                   // a space after letters opens a word gap
    EXPECT_EQ(b.undo_steps().size(), 2u);
    ASSERT_TRUE(b.last_change().has_value());
    EXPECT_EQ(*b.last_change(), (LineChange{0, 1000, 1000}));
    EXPECT_EQ(b.line_count(), 1001u);
    EXPECT_EQ(b.slice(0, 6), "abcd \n");
    EXPECT_EQ(b.offset_of(999, 5), 999u * 6 + 5);
    b.undo();
    b.undo();
    EXPECT_EQ(b.text(), text);
}

TEST(EditorBuffer, UndoAndRedoReplayStepsWithTheirChangesAndSelections) {
    Buffer b = buffer_of("abc");
    const Selections before = buffer_carets({1});
    const Selections after = buffer_carets({3});
    b.edit({{1, 2, "XY"}}, before, after, EditKind::Other);
    const auto undone = b.undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->changes, (std::vector<Change>{{1, 3, 1}}));
    EXPECT_EQ(undone->selections, before);
    EXPECT_EQ(b.text(), "abc");
    EXPECT_EQ(b.revision(), 2u);
    EXPECT_FALSE(b.coalescing());
    const auto redone = b.redo();
    ASSERT_TRUE(redone);
    EXPECT_EQ(redone->changes, (std::vector<Change>{{1, 2, 2}}));
    EXPECT_EQ(redone->selections, after);
    EXPECT_EQ(b.text(), "aXYc");
    EXPECT_FALSE(b.redo());

    // An edit that changes nothing keeps what was undone; one that changes the text drops it.
    b.undo();
    b.edit({{0, 1, "a"}}, before, before, EditKind::Other);
    EXPECT_EQ(b.redo_steps().size(), 1u);
    b.edit({{0, 1, "A"}}, before, before, EditKind::Other);
    EXPECT_TRUE(b.redo_steps().empty());
    EXPECT_EQ(b.history_bytes(), 2u);
}

TEST(EditorBuffer, TheHistoryKeepsTheNewestThousandSteps) {
    Buffer b;
    for (uint64_t i = 0; i < 1001; ++i) b.edit({{i, i, "x"}}, buffer_carets({i}), buffer_carets({i + 1}), EditKind::Other);
    EXPECT_EQ(b.undo_steps().size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(b.undo());
    EXPECT_FALSE(b.undo());
    EXPECT_EQ(b.text(), "x");
}

TEST(EditorBuffer, SetTextReplacesOnlyTheDifferingMiddle) {
    Buffer b = buffer_of("hello world");
    const Selections none = buffer_carets({0});
    EXPECT_TRUE(b.set_text("hello world", none, none)->empty());
    EXPECT_TRUE(b.undo_steps().empty());
    EXPECT_EQ(*b.set_text("hello_world", none, none), (std::vector<Change>{{5, 6, 1}}));
    ASSERT_EQ(b.undo_steps().size(), 1u);
    EXPECT_EQ(b.undo_steps().back().edits, (std::vector<Edit>{{" ", "_", 5}}));

    struct Look {
        std::string from, to;
        Edit edit;
    };
    const std::vector<Look> looks = {
        {"aaa", "aaaa", {"", "a", 3}},
        {"abc", "", {"abc", "", 0}},
        {"", "new\r\n", {"", "new\n", 0}},
        // é and è share their first byte: the prefix stops before the character.
        {"x\xC3\xA9y", "x\xC3\xA8y", {"\xC3\xA9", "\xC3\xA8", 1}},
        // ... and their last bytes differ, but two characters sharing a last byte move the suffix too.
        {"\xC3\xA9", "\xC4\xA9", {"\xC3\xA9", "\xC4\xA9", 0}},
    };
    for (const Look& look : looks) {
        Buffer t = buffer_of(look.from);
        ASSERT_TRUE(t.set_text(look.to, none, none));
        EXPECT_EQ(t.text(), normalize(look.to)) << look.from << " -> " << look.to;
        ASSERT_EQ(t.undo_steps().size(), 1u) << look.from;
        EXPECT_EQ(t.undo_steps().back().edits, (std::vector<Edit>{look.edit})) << look.from << " -> " << look.to;
    }
    // A long text that differs in one place replaces a few bytes, across chunks.
    std::string big(50000, 'q');
    Buffer l = buffer_of(big);
    big[31234] = 'Z';
    EXPECT_EQ(*l.set_text(big, none, none), (std::vector<Change>{{31234, 31235, 1}}));
}

TEST(EditorBuffer, TheLineStartTableFollowsReplacementsOverOtherBreakCharacters) {
    // The table in its own right, over text whose form feeds and line separators a rope that counted
    // them would take for line breaks.
    const std::string text = "a\fb\nc\u2028d\ne\n";
    rope::Rope r(text);
    LineStarts table(r);
    EXPECT_EQ(table.starts(), (std::vector<uint64_t>{0, 4, 10, 12}));
    EXPECT_EQ(other_breaks_in(text), 2u);
    EXPECT_EQ(other_breaks_in("\v\xC2\x85\u2029x"), 3u);
    struct Look {
        uint64_t at, old_len;
        std::string inserted;
    };
    const std::vector<Look> looks = {{0, 0, "\n"}, {3, 4, ""}, {2, 0, "x\ny\n"}, {0, 5, "\u2028\n"}, {6, 3, "q"}};
    std::string model = text;
    for (const Look& look : looks) {
        table.replace(look.at, look.old_len, look.inserted);
        r.replace(look.at, look.at + look.old_len, look.inserted);
        model.replace(look.at, look.old_len, look.inserted);
        EXPECT_EQ(table.starts(), LineStarts(r).starts()) << look.at;
        for (uint64_t o = 0; o <= model.size(); ++o) {
            ASSERT_EQ(table.line_of(o), r.sums_before(o).lfs) << o;
        }
    }
    // The buffer itself counts LF-separated lines whatever else the text holds, and keeps the table
    // only while its rope would need it.
    Buffer b = buffer_of(text);
    EXPECT_EQ(b.line_count(), 4u);
    EXPECT_EQ(b.line_of(8), 1u);
    EXPECT_EQ(b.line_start(2), 10u);
    EXPECT_EQ(b.has_line_starts(), counts_other_breaks() && b.other_breaks() > 0);
    b.edit({{1, 2, ""}, {5, 8, ""}}, buffer_carets({0}), buffer_carets({0}), EditKind::Other);
    EXPECT_EQ(b.text(), "ab\ncd\ne\n");
    EXPECT_FALSE(b.has_line_starts());
    EXPECT_EQ(b.line_count(), 4u);
    EXPECT_EQ(b.line_of(4), 1u);
}

TEST(EditorBuffer, SnapshotsShareTheTextAndKeepNoHistory) {
    Buffer b = buffer_of("one\ntwo");
    b.edit({{0, 0, ">"}}, buffer_carets({0}), buffer_carets({1}), EditKind::Typing);
    const Buffer snap = b.snapshot();
    EXPECT_EQ(snap.revision(), b.revision());
    EXPECT_TRUE(snap.undo_steps().empty());
    EXPECT_FALSE(snap.coalescing());
    EXPECT_FALSE(snap.last_change().has_value());
    b.edit({{1, 4, ""}}, buffer_carets({1}), buffer_carets({1}), EditKind::Other);
    EXPECT_EQ(snap.text(), ">one\ntwo");
    EXPECT_EQ(b.text(), ">\ntwo");
}

TEST(EditorBuffer, ATextOverTheLimitIsRefusedBeforeAnythingIsBuilt) {
    // A gigabyte of untouched zero pages: refusing it must not read them.
    const size_t gib = size_t(1) << 30;
    void* pages = mmap(nullptr, gib, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const std::string_view huge(static_cast<const char*>(pages), gib);
    const auto made = Buffer::make(huge);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "the text is too large: 1073741824 bytes, at most 268435456 bytes");
    Buffer b = buffer_of("kept");
    const Selections none = buffer_carets({0});
    const auto refused = b.set_text(huge, none, none);
    ASSERT_FALSE(refused);
    EXPECT_EQ(b.text(), "kept");
    EXPECT_EQ(b.revision(), 0u);
    munmap(pages, gib);
}

TEST(EditorBuffer, ABatchThatWouldPassTheLimitChangesNothingAndSaysSo) {
    kiv_core::log::Capture capture;
    Buffer b = buffer_of("kept");
    const Selections none = buffer_carets({0});
    std::vector<Replacement> too_much;
    too_much.push_back({4, 4, std::string(size_t(MAX_TEXT_BYTES) - 3, 'x')});
    EXPECT_TRUE(b.edit(too_much, none, none, EditKind::Other).empty());
    EXPECT_EQ(b.text(), "kept");
    EXPECT_EQ(b.revision(), 0u);
    EXPECT_EQ(capture.messages("kiv_base::editor::buffer"),
              (std::vector<std::string>{"an edit was refused: the text would grow to 268435457 bytes, at most 268435456"}));
}

TEST(EditorBuffer, TheHistoryDropsItsOldestStepsPastItsByteBudgetButKeepsTheNewest) {
    // Three whole-text swaps of 48 MiB each hold 96 MiB apiece: the third passes 256 MiB and the
    // first goes. A single step over the budget on its own is still kept.
    const size_t size = size_t(48) << 20;
    Buffer b = buffer_of(std::string(size, 'a'));
    const Selections none = buffer_carets({0});
    ASSERT_TRUE(b.set_text(std::string(size, 'b'), none, none));
    ASSERT_TRUE(b.set_text(std::string(size, 'c'), none, none));
    EXPECT_EQ(b.undo_steps().size(), 2u);
    ASSERT_TRUE(b.set_text(std::string(size, 'd'), none, none));
    EXPECT_EQ(b.undo_steps().size(), 2u);
    EXPECT_LE(b.history_bytes(), MAX_HISTORY_BYTES);
    b.undo();
    b.undo();
    EXPECT_EQ(b.slice(0, 1), "b");
    EXPECT_FALSE(b.undo());
}

}  // namespace
}  // namespace kiv_base::editor::buffer
