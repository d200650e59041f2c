// The repair of Markdown still being streamed: text in, text out.
#include "kiv-base/text_view/markdown/streaming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::text_view::markdown::streaming {
namespace {

struct RepairCase {
    std::string text;
    std::optional<std::string> expected;  // nothing: unchanged
};

void expect_repairs(const std::vector<RepairCase>& cases) {
    for (const auto& c : cases) {
        const auto out = repair_streaming(c.text);
        if (!c.expected) {
            EXPECT_FALSE(out.has_value()) << "\"" << c.text << "\" -> \"" << out.value_or("") << "\"";
        } else {
            ASSERT_TRUE(out.has_value()) << "\"" << c.text << "\"";
            EXPECT_EQ(*out, *c.expected) << "\"" << c.text << "\"";
        }
    }
}

TEST(TextViewStreamingRepair, ClosesOpenEmphasisInTheRightOrder) {
    expect_repairs({
        {"**bold", "**bold**"},
        {"***both", "***both***"},
        {"*a **b", "*a **b***"},
        {"~~strike", "~~strike~~"},
        {"**bold** and *it", "**bold** and *it*"},
        {"__under", "__under__"},
        {"$x + y", "$x + y$"},
        {"中*文", "中*文*"},
        {"**bold**", std::nullopt},
        {"", std::nullopt},
    });
}

TEST(TextViewStreamingRepair, DropsMarkersWithNothingAfterThem) {
    expect_repairs({
        {"Hello *", "Hello"},
        {"Hello **", "Hello"},
        {"**bold **", "**bold**"},
        {"**", ""},
        {"Hello**", std::nullopt},
        {"Price: **$", "Price:"},
        {"a ** b **", "a ** b"},
    });
}

TEST(TextViewStreamingRepair, LeavesMarkersThatOpenNothing) {
    expect_repairs({
        {"a * b", std::nullopt},
        {"2*3", std::nullopt},
        {"foo_bar", std::nullopt},
        {"costs $5", std::nullopt},
        {"~word", std::nullopt},
        {"a **** b", std::nullopt},
    });
}

TEST(TextViewStreamingRepair, ClosesCodeSpansAndNeverMarkersInsideThem) {
    expect_repairs({
        {"Use `code", "Use `code`"},
        {"Use `", "Use"},
        {"`**`", std::nullopt},
        {"\\(**\\)", std::nullopt},
        {"``co`de", "``co`de``"},
        {"**a `b", "**a `b`**"},
    });
}

TEST(TextViewStreamingRepair, ClosesOrDropsAnOpenTexDelimiter) {
    expect_repairs({
        {"\\(x +", "\\(x +\\)"},
        {"\\[a\nb", "\\[a\nb\n\\]"},
        {"\\[a", "\\[a\\]"},
        {"so \\(", "so"},
        {"\\(a\\) and \\(b", "\\(a\\) and \\(b\\)"},
        {"\\(x \\", "\\(x\\)"},
        {"`\\(x`", std::nullopt},
    });
}

TEST(TextViewStreamingRepair, HoldsBackLinksImagesAndTagsBeingTyped) {
    expect_repairs({
        {"[link](http://exa", "link"},
        {"![alt](http://exa", ""},
        {"see [the docs", "see the docs"},
        {"note[^1", "note"},
        {"[a](b) [c", "[a](b) c"},
        {"[a](b(c)", "a"},
        {"[a](b(c))", std::nullopt},
        {"see ![im", "see"},
        {"text <br", "text"},
        {"text <", "text"},
        {"a < b", std::nullopt},
        {"a <b\nc", std::nullopt},
        {"a <b>", std::nullopt},
        {"a \\<b", std::nullopt},
        {"`<b`", std::nullopt},
    });
}

TEST(TextViewStreamingRepair, HoldsBackLinesThatChangeTheBlockAbove) {
    expect_repairs({
        {"Intro\n-", "Intro"},
        {"Title\n===", "Title"},
        {"1. First\n2", "1. First"},
        {"1. First\n2.", "1. First"},
        {"> quote\n> ", "> quote"},
        {"- a\n- ", "- a"},
        {"a\n*", "a"},
        {"a\n+", "a"},
        {"a\n- - -", "a"},
        {"a\n1234567890", std::nullopt},
        // A line of bare markers is blank to the block scan: the block after it is the last one.
        {"a\n- \n- \n- \n- ", "a\n- \n- \n- \n"},
        // Held lines in a row all go.
        {"a\n-\n-\n-\n-", "a"},
        {"a\n1\n2\n3", "a"},
        // Past the rounds of re-repair the rest of a long run of held lines goes in one cut.
        {"a\n" + [] {
             std::string lines;
             for (int i = 0; i < 5000; ++i) lines += "-\n";
             return lines;
         }() + "1.",
         "a"},
        // The closing markers go after the held lines that remain once a repair appended them.
        {"**a\n-", "**a**"},
        {"**a\n-\n-", "**a\n-**"},
    });
}

TEST(TextViewStreamingRepair, CompletesATableHeaderBeingTyped) {
    expect_repairs({
        {"| a | b |\n|--", "| a | b |\n| --- | --- |"},
        {"| a | b |\n| :-- | --: |", "| a | b |\n| :--- | ---: |"},
        {"| a | b |\n|:-|-:", "| a | b |\n| :--- | ---: |"},
        {"| a | b |\n|", "| a | b |"},
        {"| a | b |\n| :", "| a | b |"},
        {"a | b\n-", "a | b\n| --- | --- |"},
        {"| a | b |\n| --- | --- |\n", "| a | b |\n| --- | --- |"},
        // A third line is an ordinary tail.
        {"| a |\n| - |\n| x", std::nullopt},
    });
}

TEST(TextViewStreamingRepair, LeavesFencesAndDisplayMathToTheReader) {
    expect_repairs({
        {"```js\nlet a = **b", std::nullopt},
        {"text\n```js", "text"},
        {"```\ncode\n``", "```\ncode"},
        {"```\ncode\n```\n**b", "```\ncode\n```\n**b**"},
        {"~~~\n**x\n~~~~", std::nullopt},
        {"$$\nx^2", std::nullopt},
        {"$$x$$", std::nullopt},
        {"$$\nx\n$$\n**b", "$$\nx\n$$\n**b**"},
        {"> ```\n> code", std::nullopt},
    });
}

TEST(TextViewStreamingRepair, RepairsOnlyTheBlockAfterTheLastBlankLine) {
    expect_repairs({
        {"**bold\n\n", std::nullopt},
        {"**a\n\n**b", "**a\n\n**b**"},
        {"**a\n>\n**b", "**a\n>\n**b**"},
        {"```\n\n**x\n```\n\nok", std::nullopt},
        {"a\n\n   ", std::nullopt},
    });
}

TEST(TextViewStreamingSpans, FindsCodeAndTexSpansAndTheUnclosedRun) {
    struct SpansCase {
        std::string text;
        bool tex;
        std::vector<Span> spans;
        std::optional<OpenCode> unclosed;
    };
    const std::vector<SpansCase> cases = {
        {"a `b` c", false, {{2, 5}}, std::nullopt},
        {"``a`b`` `", false, {{0, 7}}, OpenCode{8, 1}},
        {"\\`a` b", false, {}, OpenCode{3, 1}},
        {"\\(x\\) `y`", true, {{0, 5}, {6, 9}}, std::nullopt},
        {"\\(x\\) `y`", false, {{6, 9}}, std::nullopt},
        {"\\[a `b` \\]", true, {{0, 10}}, std::nullopt},
        {"\\(open", true, {}, std::nullopt},
        {"```", false, {}, OpenCode{0, 3}},
    };
    for (const auto& c : cases) {
        const SpanScan scan = spans(c.text, c.tex);
        EXPECT_EQ(scan.spans, c.spans) << c.text;
        EXPECT_EQ(scan.unclosed, c.unclosed) << c.text;
    }
}

TEST(TextViewStreamingCells, SplitsAtUnescapedPipes) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"| a | b |", {" a ", " b "}},
        {"a | b", {"a ", " b"}},
        {"|", {""}},
        {"||", {""}},
        {"a \\| b | c", {"a \\| b ", " c"}},
        {"plain", {"plain"}},
        {"| a \\", {" a \\"}},
    };
    for (const auto& [row, expected] : cases) {
        const auto got = cells(row);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), expected) << row;
    }
}

}  // namespace
}  // namespace kiv_base::text_view::markdown::streaming
