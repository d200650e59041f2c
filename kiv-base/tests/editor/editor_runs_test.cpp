// The controller's text-entry runs over the editor state: typing with overtype, wrapping a
// selection, auto-closing and the closing-bracket outdent; paste with line copies and one line per
// selection; cut of selections and of whole lines; read-only editors.

#include "kiv-base/editor/edit/runs.h"
#include "kiv-base/editor/state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::editor::runs {
namespace {

display::Measure runs_measure() {
    return std::make_shared<const std::function<float(std::string_view)>>([](std::string_view t) { return 10.0f * float(t.size()); });
}

State runs_state(std::string_view text, std::string_view language = "JavaScript", EditOptions options = {}) {
    auto made = State::make(text, language::language(language), options,
                            Font{std::make_shared<const std::string>("monospace"), 14, 20}, runs_measure());
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

// Selections written "anchor-head,anchor-head".
void runs_select(State& s, std::vector<std::pair<uint64_t, uint64_t>> list, uint64_t primary = 0) {
    s.selections.list.clear();
    for (const auto& [a, h] : list) s.selections.list.push_back(Selection{std::nullopt, a, h});
    s.selections.primary = primary;
    s.selections.normalize();
}

std::string runs_shown(const State& s) {
    std::string out = s.buffer.text() + "|";
    for (size_t i = 0; i < s.selections.list.size(); ++i) {
        if (i) out += ",";
        out += std::to_string(s.selections.list[i].anchor) + "-" + std::to_string(s.selections.list[i].head);
    }
    return out;
}

Outcome runs_type(State& s, std::string_view text) {
    Outcome o = s.editing([&](Editing& e) { return type_text(e, text); });
    if (o.kind == Outcome::Edited) s.changed(o.changes);
    return o;
}

TEST(EditorRuns, TypingAppliesThePairAndIndentRules) {
    struct RunsTypeRow {
        const char* what;
        const char* text;
        std::vector<std::pair<uint64_t, uint64_t>> selections;
        const char* typed;
        const char* shown;
    };
    const RunsTypeRow rows[] = {
        {"auto-close before a space", "a b", {{1, 1}}, "(", "a() b|2-2"},
        {"overtype a closing bracket", "f()", {{2, 2}}, ")", "f()|3-3"},
        {"overtype a quote", "''", {{1, 1}}, "'", "''|2-2"},
        {"wrap a forward selection", "abc", {{0, 3}}, "(", "(abc)|1-4"},
        {"wrap a backward selection", "abc", {{3, 0}}, "[", "[abc]|4-1"},
        {"two characters never pair", "x", {{1, 1}}, "ab", "xab|3-3"},
        {"outdent to the opener's line", "\tif {\n    ", {{10, 10}}, "}", "\tif {\n\t}|8-8"},
        {"outdent one unit without an opener", "        ", {{8, 8}}, "}", "    }|5-5"},
        {"a tab indentation loses its tab", "\t\t", {{2, 2}}, "]", "\t]|2-2"},
        {"column 0 inserts plainly", "\n", {{1, 1}}, "}", "\n}|2-2"},
        {"every caret types", "a\nb", {{1, 1}, {3, 3}}, "x", "ax\nbx|2-2,5-5"},
        {"a line break is a new line", "a", {{1, 1}}, "\r\n", "a\n|2-2"},
    };
    for (const RunsTypeRow& row : rows) {
        State s = runs_state(row.text);
        runs_select(s, row.selections);
        runs_type(s, row.typed);
        EXPECT_EQ(runs_shown(s), row.shown) << row.what;
    }
}

TEST(EditorRuns, TypingWithoutAutoCloseOrInAReadOnlyEditor) {
    EditOptions plain;
    plain.auto_close = false;
    State s = runs_state("f()", "JavaScript", plain);
    runs::runs_select(s, {{2, 2}});
    runs_type(s, ")");
    EXPECT_EQ(runs_shown(s), "f())|3-3");

    EditOptions locked;
    locked.read_only = true;
    State r = runs_state("abc", "JavaScript", locked);
    runs_select(r, {{0, 3}});
    EXPECT_EQ(runs_type(r, "x").kind, Outcome::Unchanged);
    EXPECT_EQ(runs_shown(r), "abc|0-3");
}

TEST(EditorRuns, TypedLettersMergeIntoOneUndoStep) {
    State s = runs_state("");
    for (const char* c : {"f", "o", "o"}) runs_type(s, c);
    EXPECT_EQ(s.buffer.undo_steps().size(), 1u);
    runs_type(s, " ");
    runs_type(s, "b");
    EXPECT_EQ(s.buffer.undo_steps().size(), 2u);
}

TEST(EditorRuns, PasteSplitsLinesOverSelectionsAndLineCopiesGoAboveCarets) {
    struct RunsPasteRow {
        const char* what;
        const char* text;
        std::vector<std::pair<uint64_t, uint64_t>> selections;
        const char* pasted;
        bool line_copy;
        const char* shown;
    };
    const RunsPasteRow rows[] = {
        {"three carets, three copied lines", "a\nb\nc", {{0, 0}, {2, 2}, {4, 4}}, "x\ny\nz\n", true,
         "x\na\ny\nb\nz\nc|2-2,6-6,10-10"},
        {"two carets, three copied lines", "a\nb", {{0, 0}, {2, 2}}, "x\ny\nz\n", true,
         "x\ny\nz\na\nx\ny\nz\nb|6-6,14-14"},
        {"a line copy without its last break", "ab", {{1, 1}}, "x", true, "x\nab|3-3"},
        {"two lines into two selections", "ab cd", {{0, 2}, {3, 5}}, "1\n2\n", false, "1 2|1-1,3-3"},
        {"two lines into three selections", "a b c", {{0, 1}, {2, 3}, {4, 5}}, "1\n2\n", false,
         "1\n2\n 1\n2\n 1\n2\n|4-4,9-9,14-14"},
        {"a line copy over a selection is ordinary", "abc", {{0, 1}}, "x\n", true, "x\nbc|2-2"},
        {"breaks are normalised", "", {{0, 0}}, "a\r\nb\rc", false, "a\nb\nc|5-5"},
    };
    for (const RunsPasteRow& row : rows) {
        State s = runs_state(row.text);
        runs_select(s, row.selections);
        Outcome o = s.editing([&](Editing& e) { return paste(e, row.pasted, row.line_copy); });
        if (o.kind == Outcome::Edited) s.changed(o.changes);
        EXPECT_EQ(runs_shown(s), row.shown) << row.what;
        EXPECT_LE(s.buffer.undo_steps().size(), 1u) << row.what;
    }
    State empty = runs_state("a");
    EXPECT_EQ(empty.editing([](Editing& e) { return paste(e, "", false); }).kind, Outcome::Unchanged);
}

TEST(EditorRuns, CutTakesSelectionsOrWholeLines) {
    State s = runs_state("one two\nthree");
    runs::runs_select(s, {{0, 3}, {8, 13}});
    auto [text, lines, outcome] = s.editing([](Editing& e) { return cut(e); });
    s.changed(outcome.changes);
    EXPECT_EQ(text, "one\nthree");
    EXPECT_FALSE(lines);
    EXPECT_EQ(runs_shown(s), " two\n|0-0,5-5");

    State l = runs_state("a\nb\nc");
    runs_select(l, {{2, 2}});
    auto [ltext, llines, lout] = l.editing([](Editing& e) { return cut(e); });
    l.changed(lout.changes);
    EXPECT_EQ(ltext, "b\n");
    EXPECT_TRUE(llines);
    EXPECT_EQ(l.buffer.text(), "a\nc");

    EditOptions locked;
    locked.read_only = true;
    State r = runs_state("abc", "JavaScript", locked);
    runs_select(r, {{0, 2}});
    auto [rtext, rlines, rout] = r.editing([](Editing& e) { return cut(e); });
    EXPECT_EQ(rtext, "ab");
    EXPECT_EQ(rout.kind, Outcome::Unchanged);
    EXPECT_EQ(r.buffer.text(), "abc");
}

}  // namespace
}  // namespace kiv_base::editor::runs

#include "kiv-base/editor/language/completion.h"

namespace kiv_base::editor::completion {
namespace {

using CompletionRanges = std::vector<std::pair<uint64_t, uint64_t>>;

TEST(EditorCompletion, FuzzyFindsTheTightestMatch) {
    struct FuzzyRow {
        const char* text;
        const char* query;
        bool matches;
        CompletionRanges ranges;
        uint64_t first;
        uint64_t gaps;
        uint64_t case_misses;
    };
    const FuzzyRow rows[] = {
        {"anything", "", true, {}, 0, 0, 0},
        {"", "a", false, {}, 0, 0, 0},
        {"forEach", "fe", true, {{0, 1}, {3, 4}}, 0, 2, 1},
        {"xforeach", "for", true, {{1, 4}}, 1, 0, 0},
        {"a_b_ab", "ab", true, {{4, 6}}, 4, 0, 0},
        {"abc", "abd", false, {}, 0, 0, 0},
        {"Straße", "STRASSE", false, {}, 0, 0, 0},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t", true, {{0, 3}}, 0, 0, 1},
    };
    for (const FuzzyRow& row : rows) {
        const auto m = fuzzy(row.text, row.query);
        ASSERT_EQ(m.has_value(), row.matches) << row.text << " / " << row.query;
        if (!m) continue;
        EXPECT_EQ(m->ranges, row.ranges) << row.text;
        EXPECT_EQ(m->first, row.first) << row.text;
        EXPECT_EQ(m->gaps, row.gaps) << row.text;
        EXPECT_EQ(m->case_misses, row.case_misses) << row.text;
    }
    // Characters past the 256th are never matched.
    EXPECT_FALSE(fuzzy(std::string(256, 'a') + "z", "z"));
    EXPECT_TRUE(fuzzy(std::string(255, 'a') + "z", "z"));
}

TEST(EditorCompletion, FilterRanksPrefixesFirstAndKeepsTheAppsOrderOnTies) {
    const auto item = [](const char* label, const char* sort = nullptr, const char* filter_text = nullptr) {
        EditorCompletionItem i;
        i.label = SharedString(label);
        if (sort) i.sort_text = SharedString(sort);
        if (filter_text) i.filter_text = SharedString(filter_text);
        return i;
    };
    const std::vector<EditorCompletionItem> items = {item("xab"), item("abc"), item("aXb"), item("Abd"), item("zzz"),
                                                      item("ab2", "0"), item("label", nullptr, "ab")};
    std::vector<size_t> order;
    for (const Hit& h : filter(items, "ab")) order.push_back(h.index);
    EXPECT_EQ(order, (std::vector<size_t>{5, 1, 6, 3, 0, 2}));
    // A filter text other than the label highlights the label's own match, or nothing.
    const auto hits = filter(items, "ab");
    EXPECT_EQ(hits[2].ranges, (CompletionRanges{{1, 3}}));
    EXPECT_EQ(hits[0].ranges, (CompletionRanges{{0, 2}}));
    EXPECT_TRUE(filter({item("xyz", nullptr, "ab")}, "ab").front().ranges.empty());
    // An empty query keeps every item, highlighted nowhere, in sort order.
    EXPECT_EQ(filter(items, "").size(), items.size());
}

TEST(EditorCompletion, WordStartsAndHoldsStayOnTheCaretsLine) {
    State s = runs::runs_state("foo.bar_baz\nqux");
    EXPECT_EQ(word_start(s, 11), 4u);
    EXPECT_EQ(word_start(s, 4), 4u);
    EXPECT_EQ(word_start(s, 12), 12u);
    EXPECT_EQ(word_start(s, 15), 12u);
    runs::runs_select(s, {{11, 11}});
    EXPECT_TRUE(holds(s, 4));
    EXPECT_TRUE(holds(s, 11));
    EXPECT_FALSE(holds(s, 2));
    runs::runs_select(s, {{14, 14}});
    EXPECT_FALSE(holds(s, 4));
    runs::runs_select(s, {{4, 6}});
    EXPECT_FALSE(holds(s, 4));
}

}  // namespace
}  // namespace kiv_base::editor::completion
