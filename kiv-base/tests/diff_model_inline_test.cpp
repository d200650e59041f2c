// Inline marks of two facing lines: the word and grapheme tokens, joining close spans, the four
// modes, the limits and the coverage rule.
#include "kiv-base/diff/model/model.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::diff::model {
namespace {

std::vector<std::string> inline_texts_of(std::string_view line, const std::vector<Span>& spans) {
    std::vector<std::string> out;
    for (const Span& s : spans) out.emplace_back(line.substr(s.start, s.end - s.start));
    return out;
}

TEST(DiffModelInline, WordTokensByClass) {
    struct {
        const char* line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"foo_bar(x, 42)", {"foo_bar", "(", "x", ",", " ", "42", ")"}},
        {"  a\t\tb", {"  ", "a", "\t\t", "b"}},
        {"今日は晴れ", {"今", "日", "は", "晴", "れ"}},
        {"한국어 text", {"한", "국", "어", " ", "text"}},
        // A letter with a combining accent stays one token with the letter; digits of other scripts are word.
        {"cafe\u0301!!", {"cafe\u0301", "!", "!"}},
        {"x\u00A0\u3000y", {"x", "\u00A0\u3000", "y"}},
        {"٣٤five", {"٣٤five"}},
        // Plain ASCII: controls are single tokens, the ASCII white space runs, a CR LF stays whole.
        {"x\v\fy\x01\x01", {"x", "\v\f", "y", "\x01", "\x01"}},
        {"a\rb", {"a", "\r", "b"}},
        {"a\r\nb", {"a", "\r\n", "b"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(inline_texts_of(c.line, word_tokens(c.line)), c.tokens) << c.line;
}

TEST(DiffModelInline, GraphemeTokensKeepClustersWhole) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string line = "a" + family + "e\u0301\r\n";
    EXPECT_EQ(inline_texts_of(line, grapheme_tokens(line)),
              (std::vector<std::string>{"a", family, "e\u0301", "\r\n"}));
    EXPECT_EQ(inline_texts_of("a\r\n\rb", grapheme_tokens("a\r\n\rb")),
              (std::vector<std::string>{"a", "\r\n", "\r", "b"}));
    // Malformed bytes still give contiguous tokens covering the line.
    const std::string bad = "a\xff\xc3z";
    const std::vector<Span> tokens = grapheme_tokens(bad);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.front().start, 0u);
    EXPECT_EQ(tokens.back().end, bad.size());
    for (size_t i = 1; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].start, tokens[i - 1].end);
}

TEST(DiffModelInline, JoinCloseMergesGapsOfAtMostOneCharacter) {
    const std::string line = "ab c\u00E9d  e";
    // Spans "ab", "c" (gap " "), "d" (gap "é", two bytes), "e" (gap of two spaces).
    const std::vector<Span> spans{{0, 2}, {3, 4}, {6, 7}, {9, 10}};
    EXPECT_EQ(join_close(spans, line), (std::vector<Span>{{0, 7}, {9, 10}}));
    EXPECT_EQ(join_close({{0, 1}, {1, 2}}, "ab"), (std::vector<Span>{{0, 2}}));
    EXPECT_TRUE(join_close({}, "ab").empty());
}

TEST(DiffModelInline, MarksByMode) {
    struct {
        const char* old_line;
        const char* new_line;
        DiffInline mode;
        std::vector<std::string> old_marks, new_marks;
    } cases[] = {
        {"let x = 1;", "let x = 2;", DiffInline::Word, {"1"}, {"2"}},
        {"return value", "return values", DiffInline::Word, {"value"}, {"values"}},
        {"a b c d e f g h i j", "a X c Y e f g h i j", DiffInline::WordAlt, {"b", "d"}, {"X", "Y"}},
        {"a b c d e f g h i j", "a X Y d e f g h i j", DiffInline::WordAlt, {"b c"}, {"X Y"}},
        {"a b c d e f g h i j", "a X Y d e f g h i j", DiffInline::Word, {"b", "c"}, {"X", "Y"}},
        {"今日は晴れ", "今日は雨", DiffInline::Word, {"晴れ"}, {"雨"}},
        {"value = 10", "value = 12", DiffInline::Char, {"0"}, {"2"}},
        {"let x = 1;", "let x = 1; y", DiffInline::Word, {}, {" y"}},
        // Everything changed is more than 70 % of a line: no marks.
        {"abc", "xyz", DiffInline::Char, {}, {}},
        {"same", "same", DiffInline::Word, {}, {}},
        {"let x = 1;", "let x = 2;", DiffInline::None, {}, {}},
        {"", "x", DiffInline::Word, {}, {}},
        {"x", "", DiffInline::Char, {}, {}},
    };
    for (const auto& c : cases) {
        const auto [o, n] = DiffModel::inline_spans(c.old_line, c.new_line, c.mode);
        EXPECT_EQ(inline_texts_of(c.old_line, o), c.old_marks) << c.old_line << " | " << c.new_line;
        EXPECT_EQ(inline_texts_of(c.new_line, n), c.new_marks) << c.old_line << " | " << c.new_line;
    }
}

TEST(DiffModelInline, ChangeInsideAJoinedEmojiMarksTheWholeCluster) {
    const std::string old_line = "ok \U0001F468\u200D\U0001F469\u200D\U0001F467 there";
    const std::string new_line = "ok \U0001F468\u200D\U0001F469\u200D\U0001F466 there";
    const auto [o, n] = DiffModel::inline_spans(old_line, new_line, DiffInline::Char);
    EXPECT_EQ(inline_texts_of(old_line, o),
              (std::vector<std::string>{"\U0001F468\u200D\U0001F469\u200D\U0001F467"}));
    EXPECT_EQ(inline_texts_of(new_line, n),
              (std::vector<std::string>{"\U0001F468\u200D\U0001F469\u200D\U0001F466"}));
}

TEST(DiffModelInline, LinesUpToTheLimitAreCompared) {
    std::string old_line(MAX_INLINE_LINE, 'a'), new_line(MAX_INLINE_LINE, 'a');
    old_line[5000] = ' ';
    new_line[5000] = '-';
    auto spans = DiffModel::inline_spans(old_line, new_line, DiffInline::Char);
    EXPECT_EQ(spans.first, (std::vector<Span>{{5000, 5001}}));
    EXPECT_EQ(spans.second, (std::vector<Span>{{5000, 5001}}));
    old_line += 'a';
    new_line += 'a';
    spans = DiffModel::inline_spans(old_line, new_line, DiffInline::Char);
    EXPECT_TRUE(spans.first.empty());
    EXPECT_TRUE(spans.second.empty());
}

TEST(DiffModelInline, UnrelatedLongLinesGiveValidSpans) {
    // Every other character differs: the search cost is bounded and the spans stay on the lines.
    std::string old_line, new_line;
    for (int i = 0; i < 5000; ++i) old_line += (i % 3) ? "ab" : "c ", new_line += (i % 5) ? "ba" : " d";
    const auto [o, n] = DiffModel::inline_spans(old_line, new_line, DiffInline::Char);
    for (const auto* spans : {&o, &n})
        for (size_t i = 0; i < spans->size(); ++i) {
            EXPECT_LT((*spans)[i].start, (*spans)[i].end);
            if (i > 0) {
                EXPECT_LT((*spans)[i - 1].end, (*spans)[i].start);
            }
        }
}

}  // namespace
}  // namespace kiv_base::diff::model
