// Growing selections unit by unit and walking the chain back, the quoted-string scan with its
// escapes, and the search scope of a selection set.

#include "kiv-base/editor/edit/expand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::editor::select {
namespace {

Buffer expand_buffer(std::string_view text) { return std::move(*Buffer::make(text)); }

const language::LanguageConfig& expand_language() { return language::language("JavaScript"); }

TEST(EditorExpand, TheLadderGrowsFromAWordToTheWholeTextAndShrinksBack) {
    // Line 1: `  f(a, "b c")`; the caret on b.
    const std::string text = "first line\n  f(a, \"b c\")\nlast";
    const Buffer b = expand_buffer(text);
    const uint64_t line = 11, f = line + 2, open = f + 1, quote = open + 4, bpos = quote + 1;
    Selections sel = Selections::one(Selection::caret(bpos));
    ExpandStack stack;
    const std::vector<std::pair<uint64_t, uint64_t>> ladder = {
        {bpos, bpos + 1},             // b
        {quote + 1, quote + 4},       // the string's inside
        {quote, quote + 5},           // the string with its quotes
        {open + 1, quote + 5},        // inside the parentheses
        {open, quote + 6},            // the parentheses
        {f, quote + 6},               // the line's text without its indent
        {line, quote + 7},            // the whole line with its LF
        {line, text.size()},          // ending at the next line's start, the selection takes it in
        {0, text.size()},             // the whole text
    };
    std::vector<Selections> seen = {sel};
    for (const auto& [s, e] : ladder) {
        const auto next = expand_all(b, expand_language(), sel);
        ASSERT_TRUE(next) << s;
        EXPECT_EQ(next->main().range(), (std::pair<uint64_t, uint64_t>{s, e}));
        EXPECT_EQ(next->main().anchor, s);
        stack.push(sel, *next);
        sel = *next;
        seen.push_back(sel);
    }
    EXPECT_FALSE(expand_all(b, expand_language(), sel));
    for (size_t k = seen.size() - 1; k > 0; --k) {
        const auto back = stack.pop(sel);
        ASSERT_TRUE(back) << k;
        EXPECT_EQ(*back, seen[k - 1]);
        sel = *back;
    }
    EXPECT_FALSE(stack.pop(sel));
    EXPECT_TRUE(stack.last());
}

TEST(EditorExpand, AChangedSelectionStartsANewChain) {
    ExpandStack stack;
    const Selections a = Selections::one(Selection::caret(1)), b = Selections::one(Selection::span(0, 3));
    stack.push(a, b);
    EXPECT_EQ(stack.depth(), 1u);
    // The selections moved: shrinking gives nothing and forgets the chain.
    EXPECT_FALSE(stack.pop(Selections::one(Selection::caret(2))));
    EXPECT_EQ(stack.depth(), 0u);
    EXPECT_FALSE(stack.last());
    stack.push(a, b);
    stack.push(Selections::one(Selection::caret(7)), b);  // not the last result: a new chain
    EXPECT_EQ(stack.depth(), 1u);
}

TEST(EditorExpand, QuotesAfterABackslashNeitherOpenNorClose) {
    // x = "a \" b" + 'c' : the caret on b lies in the one string from the first to the last double quote.
    const std::string text = "x = \"a \\\" b\" + 'c'";
    const Buffer b = expand_buffer(text);
    const uint64_t bpos = text.find(" b") + 1;
    const auto word = expand(b, expand_language(), bpos, bpos);
    ASSERT_TRUE(word);
    const auto inside = expand(b, expand_language(), word->first, word->second);
    ASSERT_TRUE(inside);
    EXPECT_EQ(*inside, (ByteRange{5, text.find("\" +")}));
    // An unterminated string is ignored: the next unit is the line.
    const Buffer u = expand_buffer("say \"open");
    const auto open = expand(u, expand_language(), 5, 9);
    ASSERT_TRUE(open);
    EXPECT_EQ(*open, (ByteRange{0, 9}));
}

TEST(EditorExpand, TheWholeTextGrowsNoFurtherAndOtherLinesSkipTheWordStep) {
    const Buffer b = expand_buffer("ab\ncd");
    EXPECT_FALSE(expand(b, expand_language(), 0, 5));
    // Across lines: lines' text first (from the first non-blank), then whole lines = the text.
    EXPECT_EQ(expand(b, expand_language(), 1, 4), (ByteRange{0, 5}));
    const Buffer e = expand_buffer("");
    EXPECT_FALSE(expand(e, expand_language(), 0, 0));
    EXPECT_FALSE(expand_all(e, expand_language(), Selections::one(Selection::caret(0))));
}

TEST(EditorExpand, ScopesAreTheSelectionsOrTheCaretsLines) {
    const Buffer b = expand_buffer("one\ntwo\nthree");
    Selections mixed{{Selection::caret(1), Selection::span(6, 4)}, 0};
    EXPECT_EQ(scope_of(b, mixed), (std::vector<ByteRange>{{4, 6}}));
    Selections carets{{Selection::caret(1), Selection::caret(9)}, 0};
    EXPECT_EQ(scope_of(b, carets), (std::vector<ByteRange>{{0, 3}, {8, 13}}));
}

}  // namespace
}  // namespace kiv_base::editor::select
