// Heading slugs and extension text patterns, shared by the Markdown and HTML readers.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kiv-base/tests/text_view_html_listing.h"
#include "kiv-base/text_view/common/patterns.h"
#include "kiv-base/text_view/common/slug.h"
#include "kiv-core/log/log.h"

namespace {

using kiv_base::text_view::document::Inline;
using kiv_base::text_view::extension::MarkdownExtension;
using kiv_core::element::SharedString;
using text_view_html_testing::listing;
namespace common = kiv_base::text_view::common;

constexpr std::string_view COMMON_TARGET = "kiv_base::text_view::common";

MarkdownExtension pattern_extension(std::string_view name, std::optional<std::string_view> pattern) {
    MarkdownExtension extension;
    extension.name = SharedString(name);
    if (pattern) extension.pattern = SharedString(*pattern);
    return extension;
}

TEST(TextSlug, CharacterRule) {
    struct SlugRow {
        std::string_view text;
        std::string_view slug;
    };
    const SlugRow rows[] = {
        {"  Hello, World!  ", "hello-world"},
        {"Q & A", "q--a"},
        {"\u00dcn\u00efcode \u03a9", "\u00fcn\u00efcode-\u03c9"},
        {"a_b-c", "a_b-c"},
        {"\u00c7a va?", "\u00e7a-va"},
        {"Section 2.1 notes", "section-21-notes"},
        {"  A  B  ", "a--b"},
        {"a\tb\u00a0c", "abc"},
        {"\u00a0 x \u3000", "x"},
        {"\u00b2\u00a9\u00aa", "\u00b2\u00aa"},  // superscript two is numeric, the sign is not
        {"\u0130", "i\u0307"},                  // the full mapping may be longer
        {"\u00df \u03a3\u03a3", "\u00df-\u03c3\u03c3"},
        {"\xff bad", "-bad"},
        {"!!!", ""},
    };
    for (const auto& row : rows) {
        common::Slugger slugger;
        EXPECT_EQ(slugger.slug(row.text), row.slug) << row.text;
    }
}

TEST(TextSlug, RepeatsGetNumbered) {
    common::Slugger slugger;
    std::vector<std::string> got;
    for (std::string_view text : {"Hello World", "Hello World", "Hello World", "hello-world-1", "", "?", " "})
        got.push_back(slugger.slug(text));
    EXPECT_EQ(got, (std::vector<std::string>{"hello-world", "hello-world-1", "hello-world-2", "hello-world-1-1", "",
                                             "-1", "-2"}));
}

std::string apply_listing(const std::vector<MarkdownExtension>& extensions, std::vector<Inline> inlines) {
    return listing(common::apply_patterns(extensions, std::move(inlines)));
}

TEST(TextPatterns, MatchesBecomeCustomInlines) {
    struct PatternRow {
        std::vector<MarkdownExtension> extensions;
        std::string_view text;
        std::string_view result;
    };
    const std::vector<PatternRow> rows = {
        {{pattern_extension("issue", "#(\\d+)")}, "see #12 and #7",
         R"("see " custom:issue{1=12}"#12" " and " custom:issue{1=7}"#7")"},
        {{pattern_extension("issue", "#(?<num>\\d+)")}, "#12", R"(custom:issue{1=12 num=12}"#12")"},
        {{pattern_extension("first", "ab"), pattern_extension("second", "abc|bcd")}, "abcd",
         R"(custom:first"ab" "cd")"},
        {{pattern_extension("second", "bcd"), pattern_extension("first", "abc")}, "abcd",
         R"(custom:first"abc" "d")"},
        {{pattern_extension("x", "x*")}, "axxbx", R"("a" custom:x"xx" "b" custom:x"x")"},
        {{pattern_extension("all", ".+")}, "whole", R"(custom:all"whole")"},
        {{pattern_extension("opt", "(a)?(b)(?<c>c)?")}, "b", R"(custom:opt{2=b}"b")"},
        {{pattern_extension("word", "\\bcat\\b")}, "concat cat", R"("concat " custom:word"cat")"},
        {{pattern_extension("letters", "\\p{Lu}+")}, "abc\u00c9\u00c9x", "\"abc\" custom:letters\"\u00c9\u00c9\" \"x\""},
        {{pattern_extension("none", std::nullopt)}, "text", R"("text")"},
        {{pattern_extension("nomatch", "zzz")}, "text", R"("text")"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(apply_listing(row.extensions, {Inline::Text{std::string(row.text)}}), row.result) << row.text;
}

TEST(TextPatterns, OnlyRunningTextIsSearched) {
    std::vector<MarkdownExtension> extensions = {pattern_extension("n", "\\d")};
    std::vector<Inline> inlines = {
        Inline::Link{"/1", std::nullopt, {Inline::Text{"1"}}},
        Inline::Code{"2"},
        Inline::Math{"3"},
        Inline::Emphasis{{Inline::Strong{{Inline::Text{"4"}}}}},
        Inline::Highlight{{Inline::Text{"5"}}, std::string("red")},
    };
    EXPECT_EQ(apply_listing(extensions, inlines),
              R"(a</1>("1") code"2" math"3" i(b(custom:n"4")) mark#red(custom:n"5"))");
}

TEST(TextPatterns, InvalidPatternsAreLoggedOncePerThreadAndIgnored) {
    // A thread of its own: its cache starts empty.
    std::thread([] {
        kiv_core::log::Capture capture;
        std::vector<MarkdownExtension> extensions = {pattern_extension("bad", "(["), pattern_extension("n", "\\d")};
        EXPECT_EQ(apply_listing(extensions, {Inline::Text{"a1"}}), R"("a" custom:n"1")");
        EXPECT_EQ(apply_listing({pattern_extension("bad", "([")}, {Inline::Text{"a1"}}), R"("a1")");
        auto messages = capture.messages(COMMON_TARGET);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].starts_with("TextView: invalid pattern \"([\": ")) << messages[0];
    }).join();
}

TEST(TextPatterns, TheCacheHoldsAtMostItsLimit) {
    std::thread([] {
        kiv_core::log::Capture capture;
        EXPECT_FALSE(common::compile("("));
        auto kept = common::compile("kept");
        // Enough new patterns to empty the cache once: the invalid one is compiled, and logged, again.
        for (size_t i = 0; i < common::MAX_CACHED_PATTERNS; ++i) EXPECT_TRUE(common::compile("p" + std::to_string(i)));
        EXPECT_FALSE(common::compile("("));
        EXPECT_EQ(capture.messages(COMMON_TARGET).size(), 2u);
        // A handle outlives the cache entry it came from.
        EXPECT_TRUE(kept);
        EXPECT_NE(common::compile("kept").get(), kept.get());
    }).join();
}

TEST(TextPatterns, SearchLimitsStopThePatternForTheRead) {
    std::thread([] {
        kiv_core::log::Capture capture;
        // Catastrophic backtracking on a text of a's that does not end in the required b.
        std::vector<MarkdownExtension> extensions = {pattern_extension("slow", "(a|aa)+b"),
                                                     pattern_extension("digit", "\\d")};
        std::string hostile = std::string(64, 'a') + "1b";
        std::vector<Inline> inlines = {Inline::Text{hostile}, Inline::Strong{{Inline::Text{"ab 2"}}}};
        std::string out = apply_listing(extensions, inlines);
        // The slow pattern stopped at its first search; the other pattern went on.
        EXPECT_EQ(out, "\"" + std::string(64, 'a') + "\" custom:digit\"1\" \"b\" b(\"ab \" custom:digit\"2\")");
        // The next read tries the pattern again, and the warning is not repeated.
        EXPECT_EQ(apply_listing(extensions, {Inline::Text{"aab"}}), R"(custom:slow{1=a}"aab")");
        apply_listing(extensions, {Inline::Text{hostile}});
        auto messages = capture.messages(COMMON_TARGET);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].starts_with("TextView: pattern \"(a|aa)+b\" stopped: ")) << messages[0];
    }).join();
}

TEST(TextPatterns, AReadTakesAtMostItsLimitOfPatterns) {
    std::thread([] {
        kiv_core::log::Capture capture;
        std::vector<MarkdownExtension> extensions;
        for (size_t i = 0; i < common::MAX_PATTERNS; ++i) extensions.push_back(pattern_extension("n", "z" + std::to_string(i)));
        extensions.push_back(pattern_extension("late", "x"));
        extensions.push_back(pattern_extension("later", "y"));
        EXPECT_EQ(apply_listing(extensions, {Inline::Text{"xy z3"}}), R"("xy " custom:n"z3")");
        auto messages = capture.messages(COMMON_TARGET);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "TextView: more than 256 patterns, the rest are ignored");
    }).join();
}

TEST(TextPatterns, NotWellFormedTextIsLeftAlone) {
    EXPECT_EQ(apply_listing({pattern_extension("n", "\\d")}, {Inline::Text{"1\xff"}}), "\"1\xff\"");
}

}  // namespace
