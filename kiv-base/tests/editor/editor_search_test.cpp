// Searching the editor's text: plain and regular-expression queries, case and whole-word options,
// empty matches, the match cap, compile errors, the limits that stop a costly pattern, scopes,
// group expansion in replacements and the search part of the editor state.

#include "kiv-base/editor/edit/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::editor::search {
namespace {

Buffer search_buffer(std::string_view text) { return std::move(*Buffer::make(text)); }

data::EditorSearch search_query(std::string_view q, bool regex = false, bool case_sensitive = false,
                                bool whole_word = false) {
    data::EditorSearch s;
    s.query = data::SharedString(q);
    s.regex = regex;
    s.case_sensitive = case_sensitive;
    s.whole_word = whole_word;
    return s;
}

std::vector<Range> search_found(std::string_view text, const data::EditorSearch& s) {
    Compiled cache;
    // What is found, not how fast: a budget no loaded machine reaches, so the scan never stops for
    // time (the budgets have tests of their own).
    auto r = find_all(search_buffer(text), s, cache, MAX_MATCHES, std::chrono::minutes(10));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : std::vector<Range>{};
}

TEST(EditorSearch, QueriesFindTheirMatchesInTextOrder) {
    struct SearchRow {
        const char* what;
        std::string text;
        data::EditorSearch search;
        std::vector<Range> expected;
    };
    const std::vector<SearchRow> rows = {
        {"plain dot is literal", "a.b axb", search_query("a.b"), {{0, 3}}},
        {"regex dot is any", "a.b axb", search_query("a.b", true), {{0, 3}, {4, 7}}},
        {"CR LF query matches LF", "x\ny", search_query("x\r\ny"), {{0, 3}}},
        {"lone CR query matches LF", "x\ny", search_query("x\ry"), {{0, 3}}},
        {"case-insensitive", "Foo foo", search_query("foo"), {{0, 3}, {4, 7}}},
        {"case-sensitive", "Foo foo", search_query("foo", false, true), {{4, 7}}},
        {"case folding beyond ASCII", "\xC3\x84rger", search_query("\xC3\xA4rger"), {{0, 6}}},
        {"whole word", "cat concatenate cat_ cat.", search_query("cat", false, false, true), {{0, 3}, {21, 24}}},
        {"whole word, non-word start", "a-b", search_query("-b", false, false, true), {{1, 3}}},
        {"whole word, letters beyond ASCII", "\xC3\xA9" "cat cat", search_query("cat", false, false, true),
         {{6, 9}}},
        {"caret at every line start", "ab\ncd\n\nef", search_query("^", true), {{0, 0}, {3, 3}, {6, 6}, {7, 7}}},
        {"empty match after a match is skipped", "axb", search_query("x*", true), {{0, 0}, {1, 2}, {3, 3}}},
        {"dollar at line ends", "a\nb", search_query("$", true), {{1, 1}, {3, 3}}},
        {"assertions see before the offset", "aab", search_query("(?<=a)a", true), {{1, 2}}},
        {"empty matches step by characters", "\xC3\xA9\xC3\xA9", search_query("(?:)", true), {{0, 0}, {2, 2}, {4, 4}}},
        {"the empty query finds nothing", "abc", search_query("", true), {}},
        {"astral characters", "\xF0\x9F\x98\x80x\xF0\x9F\x98\x80", search_query(".", true),
         {{0, 4}, {4, 5}, {5, 9}}},
    };
    for (const SearchRow& row : rows) EXPECT_EQ(search_found(row.text, row.search), row.expected) << row.what;
}

TEST(EditorSearch, MatchesAreCutAtTheLimitAndSpanWindows) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "ab ";
    const auto found = search_found(text, search_query("ab"));
    ASSERT_EQ(found.size(), MAX_MATCHES);
    EXPECT_EQ(found.back(), (Range{3 * 9999, 3 * 9999 + 2}));
    // A match far past the engine's window of start positions, and one that runs across it.
    const std::string far = std::string(700000, 'x') + "needle" + std::string(300000, 'y');
    EXPECT_EQ(search_found(far, search_query("needle")), (std::vector<Range>{{700000, 700006}}));
    EXPECT_EQ(search_found(far, search_query("x+n", true)), (std::vector<Range>{{0, 700001}}));
    EXPECT_EQ(search_found(far, search_query("z", true)), (std::vector<Range>{}));
    // A window that ends inside a three-byte character goes on at the next character.
    std::string wide;
    for (int i = 0; i < 100000; ++i) wide += "\xE4\xB8\xAD";
    wide += "needle";
    EXPECT_EQ(search_found(wide, search_query("ne+dle", true)), (std::vector<Range>{{300000, 300006}}));
    EXPECT_EQ(search_found(wide, search_query("\\p{Han}needle", true)), (std::vector<Range>{{299997, 300006}}));
}

TEST(EditorSearch, AnInvalidPatternGivesTheEnginesErrorAndAFixedOneClearsIt) {
    Compiled cache;
    const Buffer b = search_buffer("(a)");
    const auto bad = find_all(b, search_query("(a", true), cache, MAX_MATCHES);
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().find("missing closing parenthesis"), std::string::npos) << bad.error();
    const auto good = find_all(b, search_query("\\(a", true), cache, MAX_MATCHES);
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(*good, (std::vector<Range>{{0, 2}}));
    // As a plain query the same text is fine.
    EXPECT_EQ(search_found("(a)", search_query("(a")), (std::vector<Range>{{0, 2}}));
}

TEST(EditorSearch, TheCacheCompilesOncePerQueryAndPatternFlags) {
    Compiled cache;
    data::EditorSearch s = search_query("a+", true);
    const PatternRef first = cache.get(s).pattern;
    ASSERT_TRUE(first);
    s.whole_word = true;
    s.in_selection = true;
    EXPECT_EQ(cache.get(s).pattern, first);
    s.case_sensitive = true;
    EXPECT_NE(cache.get(s).pattern, first);
    const data::EditorSearch empty = search_query("");
    EXPECT_FALSE(cache.get(empty).pattern);
    EXPECT_FALSE(cache.get(empty).error);
}

TEST(EditorSearch, CostlyPatternsStopWithAClearErrorAndNoMatches) {
    // Nested repetition against a run that cannot match: exponential backtracking.
    const std::string text = std::string(40, 'a') + "!z\n" + std::string(5000, 'a');
    Compiled cache;
    const Buffer b = search_buffer(text);
    for (const char* pattern : {"(a+)+$", "(a|a)+$", "(\\w+\\s?)+z"}) {
        const auto r = find_all(b, search_query(pattern, true), cache, MAX_MATCHES);
        ASSERT_FALSE(r.has_value()) << pattern;
        EXPECT_EQ(r.error(), TOO_COSTLY) << pattern;
    }
    // The time budget: none left stops a scan that still has text to look at.
    const std::string many = std::string(2000000, 'q');
    const auto out = find_all(search_buffer(many), search_query("q", true), cache, MAX_MATCHES,
                              std::chrono::nanoseconds(0));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), TOO_COSTLY);
    // A search that ends within the budget is not refused.
    EXPECT_EQ(search_found("qq", search_query("q", true)).size(), 2u);
}

TEST(EditorSearch, WithinKeepsMatchesWhollyInsideAScope) {
    const std::vector<Range> matches = {{0, 2}, {3, 5}, {6, 9}, {10, 12}, {20, 22}};
    // Unsorted scopes; a long one starting early holds a match that a later short one does not.
    const std::vector<Range> scopes = {{9, 13}, {2, 8}, {0, 1}, {19, 30}, {18, 19}};
    EXPECT_EQ(within(matches, scopes), (std::vector<Range>{{3, 5}, {10, 12}, {20, 22}}));
    EXPECT_EQ(within(matches, {}), (std::vector<Range>{}));
    EXPECT_EQ(within({{4, 6}}, {{0, 10}, {5, 5}}), (std::vector<Range>{{4, 6}}));
}

TEST(EditorSearch, ReplacementsExpandGroupReferences) {
    Compiled cache;
    const data::EditorSearch s = search_query("(\\w+) (?<second>\\w+)", true);
    const Outcome compiled = cache.get(s);
    ASSERT_TRUE(compiled.pattern);
    struct ExpandRow {
        const char* replacement;
        const char* expected;
    };
    const std::vector<ExpandRow> rows = {
        {"$2-$1", "world-hello"},    {"${second}:${1}", "world:hello"}, {"$$1", "$1"},
        {"$9", ""},                  {"$nope!", "!"},                   {"a$", "a$"},
        {"$-", "$-"},                {"${1", "${1"},                    {"$0.", "hello world."},
        {"$second$1", "worldhello"}, {"${}", "${}"},
    };
    for (const ExpandRow& row : rows)
        EXPECT_EQ(expand(*compiled.pattern, "hello world", 0, row.replacement), row.expected) << row.replacement;
    // No match starting at the offset: the replacement unchanged.
    EXPECT_EQ(expand(*compiled.pattern, "hello world", 5, "$2-$1"), "$2-$1");
}

TEST(EditorSearch, ReplaceAllPairsEachMatchWithItsText) {
    const Buffer b = search_buffer("ab cd\nef gh");
    Compiled cache;
    const data::EditorSearch regex = search_query("(\\w)(\\w)", true);
    const auto matches = *find_all(b, regex, cache, MAX_MATCHES);
    const auto pairs = replace_all(b, matches, regex, cache, "$2$1");
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0], (std::pair<Range, std::string>{{0, 2}, "ba"}));
    EXPECT_EQ(pairs[3], (std::pair<Range, std::string>{{9, 11}, "hg"}));
    // One match alone reads the lines around it.
    EXPECT_EQ(replacement(b, 6, 8, regex, cache, "<$1>"), "<e>");
    // A plain search inserts references literally.
    const data::EditorSearch plain = search_query("ab");
    EXPECT_EQ(replace_all(b, {{0, 2}}, plain, cache, "$1")[0].second, "$1");
    EXPECT_EQ(replacement(b, 0, 2, plain, cache, "$1"), "$1");
    // A pattern that does not compile replaces literally too.
    EXPECT_EQ(replacement(b, 0, 2, search_query("(", true), cache, "$1"), "$1");
}

TEST(EditorSearch, TheStateKeepsItsScopeAndReportsTheCurrentMatch) {
    Buffer b = search_buffer("foo bar foo\nfoo");
    SearchState state;
    // The selection covers "bar foo": only the second foo is inside.
    const Selections sel = Selections::one(Selection::span(4, 11));
    data::EditorSearch s = search_query("foo");
    s.in_selection = true;
    state.set_search(b, sel, s);
    EXPECT_EQ(state.matches, (std::vector<Range>{{8, 11}}));
    EXPECT_EQ(state.result(sel.main()).current, std::nullopt);
    EXPECT_EQ(state.result(Selection::span(11, 8)).current, 0u);
    // A new query keeps the first scope, though the selection moved.
    s.query = data::SharedString("o");
    state.set_search(b, Selections::one(Selection::caret(13)), s);
    EXPECT_EQ(state.matches, (std::vector<Range>{{9, 10}, {10, 11}}));
    // Typing inside the scope widens it with the text, carried as marks.
    const auto changes = b.edit({{6, 6, "oo"}}, sel, sel, EditKind::Typing);
    diagnostics::adjust(*state.scope, diagnostics::NO_BOUND, changes);
    state.find(b);
    EXPECT_EQ(state.matches.size(), 4u);
    // An error is reported, with no matches; switching the scope off drops it.
    s.regex = true;
    s.in_selection = false;
    s.query = data::SharedString("[");
    state.set_search(b, sel, s);
    EXPECT_TRUE(state.matches.empty());
    EXPECT_FALSE(state.scope);
    ASSERT_TRUE(state.result(sel.main()).error);
    EXPECT_EQ(state.result(sel.main()).count, 0u);
    // Carets only: the scope is their lines.
    s.regex = false;
    s.in_selection = true;
    s.query = data::SharedString("foo");
    state.set_search(b, Selections::one(Selection::caret(15)), s);
    EXPECT_EQ(state.matches, (std::vector<Range>{{14, 17}}));
    state.set_search(b, sel, std::nullopt);
    EXPECT_TRUE(state.matches.empty());
    EXPECT_EQ(state.result(sel.main()), data::EditorSearchResult{});
}

}  // namespace
}  // namespace kiv_base::editor::search
