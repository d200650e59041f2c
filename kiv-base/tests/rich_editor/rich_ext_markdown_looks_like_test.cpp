// The looks-like-Markdown test of pasted text gives the answer of its regular expression searched
// the plain way, for every alternative, its near misses, rows over several lines and runs of white
// space; and the expression's white space and digits are the test's own, code point by code point.

#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"
#include "kiv-base/rich_editor/extensions/pattern.h"
#include "kiv-core/text/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace rmd = kiv_base::rich_editor::extensions::markdown;
namespace rpat = kiv_base::rich_editor::extensions::pattern;

const rpat::Pattern& looks_like_expression() {
    static const rpat::Pattern p = rpat::Pattern::builtin(rmd::LOOKS_LIKE);
    return p;
}

bool looks_like_by_expression(std::string_view text) {
    const rpat::Pattern::Search s = looks_like_expression().search(text);
    EXPECT_FALSE(s.stopped) << text;
    return s.captures.has_value();
}

TEST(RichExtMarkdownLooksLike, AnswersAsTheExpression) {
    struct Row {
        const char* text;
        bool looks;
    } rows[] = {
        {"", false},
        {"plain words, a - dash, 2 * 3 and 4.5", false},
        {"# Title", true},
        {"###### six", true},
        {"####### seven", false},
        {"#no space", false},
        {"#\n", true},
        {"text\n## second line", true},
        {"> quote", true},
        {">no", false},
        {"- item", true},
        {"* item", true},
        {"+ item", true},
        {"+item", false},
        {"12. item", true},
        {"3) item", true},
        {"\xd9\xa1\xd9\xa2. arabic digits", true},
        {"12.item", false},
        {".5 x", false},
        {"```", true},
        {"``", false},
        {"---", true},
        {"---   ", true},
        {"---  x", false},
        {"----", false},
        {"---\n", true},
        {"--- \r\n next", true},
        {"---\t\v\f x", false},
        {"|---|---|", true},
        {"--- | ---", true},
        {":---:|:---", true},
        {"  | --- | :---: |  ", true},
        {"|---|", false},
        {"|--|---|", false},
        {"|---|---|x", false},
        {"|---|---|\r\nnext", true},
        {"\n\n\n   |---\n|\n---|\n", true},
        {"|---\n|---\nx", true},
        {"|---\nx|---", false},
        {"a**bold**b", true},
        {"****", false},
        {"**a\nb**", false},
        {"__u__", true},
        {"_ _ _", false},
        {"a `code` b", true},
        {"~~gone~~", true},
        {"~~a~b~~", false},
        {"[a](b)", true},
        {"[](b)", false},
        {"[a]()", false},
        {"[a](b c)", false},
        {"[[a]](b)", false},
        {"[a[b](c)", true},
        {"[a](b[c](d)", true},
        {"[a](b[c](d e)", false},
        {"[a]\n(b)", false},
        {"see *this* now", true},
        {"see _this_", true},
        {"x*this* now", false},
        {"*this*now", false},
        {"* this*", true},
        {"*this *", true},
        {"a\n_it_\nb", true},
        {"\xc2\xa0*it*\xe3\x80\x80", true},
        {"x *\xc2\xa0it*", false},
        {"2 * 3 * 4", false},
        {"a *b\n c*", false},
        {"\r\n\r\n\r\n", false},
        {"   \t  ", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(looks_like_by_expression(row.text), row.looks) << row.text;
        EXPECT_EQ(rmd::looks_like_markdown(row.text), row.looks) << row.text;
    }
}

TEST(RichExtMarkdownLooksLike, WhiteSpaceAndDigitsAsTheExpression) {
    // "#" then the character matches when it is white space; the character then ". " when it is a digit.
    for (char32_t c = 1; c < 0x110000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        std::string ch;
        kiv_core::text::append_utf8(ch, c);
        for (const std::string& text : {"#" + ch, ch + ". ", "[a](b" + ch + ")"}) {
            const bool expected = looks_like_expression().find(text).has_value();
            ASSERT_EQ(rmd::looks_like_markdown(text), expected) << "U+" << std::hex << uint32_t(c) << " in " << text;
        }
    }
}

TEST(RichExtMarkdownLooksLike, LongRunsOfWhiteSpace) {
    // A backtracking search of the expression takes seconds over these; the answer is still its own.
    const std::string spaces(200'000, ' ');
    const std::string blank_lines(200'000, '\n');
    std::string crlf;
    for (int i = 0; i < 50'000; ++i) crlf += "\r\n";
    for (const std::string& base : {spaces, blank_lines, crlf}) {
        EXPECT_FALSE(rmd::looks_like_markdown(base));
        EXPECT_TRUE(rmd::looks_like_markdown(base + "|---|---|"));
        EXPECT_TRUE(rmd::looks_like_markdown("---" + base));
        EXPECT_FALSE(rmd::looks_like_markdown(base + "|---|"));
        EXPECT_TRUE(rmd::looks_like_markdown(base + "*x*"));
    }
}

}  // namespace
