// Caret targets in the buffer: character classes, grapheme steps over clusters, word, subword and
// paragraph steps, word and line ranges, the first non-blank character and the bounded bracket
// scans.

#include "kiv-base/editor/edit/movement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::editor::movement {
namespace {

Buffer move_buffer(std::string_view text) { return std::move(*Buffer::make(text)); }

const Brackets& move_brackets() { return language::language("Rust").brackets; }

// The offsets a step visits from `from`, until it stops moving.
template <typename Step>
std::vector<uint64_t> move_walk(const Buffer& b, uint64_t from, Step step) {
    std::vector<uint64_t> out;
    for (uint64_t at = from;;) {
        const uint64_t next = step(b, at);
        if (next == at) break;
        out.push_back(next);
        at = next;
    }
    return out;
}

TEST(EditorMovement, CharacterClassesGoEndBlankIdeographWordPunctuation) {
    const Buffer b = move_buffer("\t\xE3\x81\x82\xE4\xB8\xAD\xC3\xA9-\n");
    struct Look {
        uint64_t offset;
        std::u32string_view word_chars;
        CharClass k;
    };
    const std::vector<Look> looks = {
        {0, U"", CharClass::Blank},  {1, U"", CharClass::Ideograph}, {4, U"", CharClass::Ideograph},
        {7, U"", CharClass::Word},   {9, U"", CharClass::Punctuation}, {9, U"-", CharClass::Word},
        {10, U"", CharClass::End},   {11, U"", CharClass::End},
    };
    for (const Look& look : looks) EXPECT_EQ(class_at(b, look.offset, look.word_chars), look.k) << look.offset;
}

TEST(EditorMovement, GraphemeStepsKeepClustersWhole) {
    // A flag of two regional indicators, e with a combining acute, a family joined by ZWJs, CR-free
    // text around them.
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const std::string accent = "e\xCC\x81";
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const Buffer b = move_buffer("a" + flag + accent + family + "\nz");
    const uint64_t f = 1, a = f + flag.size(), m = a + accent.size(), n = m + family.size();
    EXPECT_EQ(move_walk(b, 0, next_grapheme), (std::vector<uint64_t>{f, a, m, n, n + 1, n + 2}));
    EXPECT_EQ(move_walk(b, n + 2, prev_grapheme), (std::vector<uint64_t>{n + 1, n, m, a, f, 0}));
    // From inside a character: clipped first.
    EXPECT_EQ(next_grapheme(b, f + 2), a);
}

TEST(EditorMovement, GraphemeStepsSeeTheWholeTextAcrossChunks) {
    // A thousand flags in a row span several chunks: every step, either way, takes one pair of
    // regional indicators, however far the sequence began.
    std::string flags;
    for (int i = 0; i < 1000; ++i) flags += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const Buffer b = move_buffer("x" + flags);
    for (const uint64_t at : {uint64_t(1), uint64_t(1 + 8 * 300), uint64_t(1 + 8 * 999)}) {
        EXPECT_EQ(next_grapheme(b, at), at + 8) << at;
        EXPECT_EQ(prev_grapheme(b, at + 8), at) << at;
    }
    // One letter under 3,000 combining accents is one cluster of 6,001 bytes.
    std::string piled = "e";
    for (int i = 0; i < 3000; ++i) piled += "\xCC\x81";
    const Buffer p = move_buffer(piled + "z");
    EXPECT_EQ(next_grapheme(p, 0), 6001u);
    EXPECT_EQ(prev_grapheme(p, 6001), 0u);
    EXPECT_EQ(next_grapheme(p, 6001), 6002u);
}

TEST(EditorMovement, WordRangesPickTheRunAroundTheCaret) {
    const Buffer b = move_buffer("foo  bar\n\nx-y");
    struct Look {
        uint64_t offset;
        std::pair<uint64_t, uint64_t> range;
    };
    const std::vector<Look> looks = {
        {8, {5, 8}},    // right after the last letter at a line end: the word
        {4, {3, 5}},    // between two spaces: the spaces
        {1, {0, 3}},
        {3, {0, 3}},    // between a word and a space: the word
        {9, {9, 9}},    // an empty line
        {11, {10, 11}}, // before the hyphen, after x
    };
    for (const Look& look : looks) EXPECT_EQ(word_range(b, look.offset, U""), look.range) << look.offset;
    EXPECT_EQ(word_range(b, 11, U"-"), (std::pair<uint64_t, uint64_t>{10, 13}));
}

TEST(EditorMovement, WordStepsGluePunctuationToTheWordAfterIt) {
    const auto right = [](const Buffer& b, uint64_t o) { return next_word_end(b, o, U""); };
    const auto left = [](const Buffer& b, uint64_t o) { return prev_word_start(b, o, U""); };
    EXPECT_EQ(move_walk(move_buffer("foo .bar"), 0, right), (std::vector<uint64_t>{3, 8}));
    EXPECT_EQ(move_walk(move_buffer("foo..bar"), 0, right), (std::vector<uint64_t>{3, 5, 8}));
    EXPECT_EQ(move_walk(move_buffer("foo .bar"), 8, left), (std::vector<uint64_t>{5, 0}));
    // Across lines: the next line's leading blanks are passed; an empty line stops at its start.
    const Buffer lines = move_buffer("ab\n  cd ef\n\nx");
    EXPECT_EQ(move_walk(lines, 0, right), (std::vector<uint64_t>{2, 7, 10, 11, 13}));
    EXPECT_EQ(move_walk(lines, 13, left), (std::vector<uint64_t>{12, 11, 8, 5, 3, 0}));
}

TEST(EditorMovement, SubwordStepsStopAtCaseAndUnderscoreChanges) {
    struct Look {
        std::string_view word;
        std::vector<uint64_t> boundaries;
    };
    const std::vector<Look> looks = {
        {"loadFile", {4}}, {"XMLFile", {3}}, {"foo2Bar", {4}}, {"foo_bar", {3, 4}}, {"x", {}}, {"\xC3\xA9t\xC3\xA9" "Fin", {5}},
    };
    for (const Look& look : looks) EXPECT_EQ(subword_boundaries(look.word), look.boundaries) << look.word;
    const auto right = [](const Buffer& b, uint64_t o) { return next_subword_end(b, o, U""); };
    const auto left = [](const Buffer& b, uint64_t o) { return prev_subword_start(b, o, U""); };
    EXPECT_EQ(move_walk(move_buffer("loadXMLFile"), 0, right), (std::vector<uint64_t>{4, 7, 11}));
    EXPECT_EQ(move_walk(move_buffer("a__b"), 0, right), (std::vector<uint64_t>{1, 4}));
    EXPECT_EQ(move_walk(move_buffer("loadXMLFile"), 11, left), (std::vector<uint64_t>{7, 4, 0}));
}

TEST(EditorMovement, ParagraphStepsGoToBlankLines) {
    const Buffer b = move_buffer("a\nb\n \n\nc\nd");
    EXPECT_EQ(next_paragraph(b, 0), 4u);  // the blank line after a and b
    EXPECT_EQ(next_paragraph(b, 4), 10u);  // from a blank line: past the blank run, then to the end
    EXPECT_EQ(next_paragraph(b, 8), 10u);  // inside the last paragraph
    EXPECT_EQ(prev_paragraph(b, 9), 6u);
    EXPECT_EQ(prev_paragraph(b, 6), 0u);
    EXPECT_EQ(first_non_blank(b, 2), 5u);  // a line of blanks gives its end
    EXPECT_EQ(first_non_blank(move_buffer(" \xE3\x80\x80x"), 0), 4u);
}

TEST(EditorMovement, LineRangesTakeOneLineFeed) {
    const Buffer three = move_buffer("a\nb\nc");
    EXPECT_EQ(lines_range(three, 2, 2), (std::pair<uint64_t, uint64_t>{3, 5}));
    EXPECT_EQ(lines_range(three, 0, 1), (std::pair<uint64_t, uint64_t>{0, 4}));
    EXPECT_EQ(lines_range(three, 5, 9), (std::pair<uint64_t, uint64_t>{3, 5}));
    EXPECT_EQ(lines_range(move_buffer("only"), 0, 0), (std::pair<uint64_t, uint64_t>{0, 4}));
}

TEST(EditorMovement, BracketsMatchWithinTheScanLimit) {
    const Buffer b = move_buffer("f(a)(b[c]) (");
    using Range = std::optional<std::pair<uint64_t, uint64_t>>;
    EXPECT_EQ(matching_bracket(b, 4, move_brackets()), (Range{{4, 9}}));  // between ) and (: the ( after
    EXPECT_EQ(matching_bracket(b, 3, move_brackets()), (Range{{1, 3}}));
    EXPECT_EQ(matching_bracket(b, 10, move_brackets()), (Range{{4, 9}}));  // the ) before the caret
    EXPECT_EQ(matching_bracket(b, 11, move_brackets()), Range{});  // an open ( with no partner
    EXPECT_EQ(enclosing_brackets(b, 7, 8, move_brackets()), (Range{{6, 8}}));
    EXPECT_EQ(enclosing_brackets(b, 7, 9, move_brackets()), (Range{{4, 9}}));  // ends after ]: the outer pair
    EXPECT_EQ(find_close(b, 2, U'(', U')'), std::optional<uint64_t>(3));

    // A partner 100,000 characters away is still found; one more and it is not.
    for (const uint64_t gap : {BRACKET_SCAN - 1, BRACKET_SCAN}) {
        const Buffer far = move_buffer("(" + std::string(gap, 'x') + ")");
        EXPECT_EQ(matching_bracket(far, 0, move_brackets()).has_value(), gap < BRACKET_SCAN) << gap;
        EXPECT_EQ(matching_bracket(far, gap + 2, move_brackets()).has_value(), gap < BRACKET_SCAN) << gap;
    }
}

}  // namespace
}  // namespace kiv_base::editor::movement
