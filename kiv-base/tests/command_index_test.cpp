// The palette's list data: the index of labels and keywords, the query as it filters, the shown rows
// with their headers, separators and keys, the narrowing while a query grows, and the walks over
// the enabled rows (steps and type-ahead).

#include "kiv-base/command/index.h"
#include "kiv-base/kit/listbox/listbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::command::index_tests {
namespace {

using namespace kiv_base::command;
using kiv_base::listbox::Entry;
using kiv_base::listbox::find_typed_among;
using kiv_base::listbox::ListStep;
using kiv_base::listbox::step_among;
using kiv_base::listbox::Typeahead;

CommandItem item(const char* id, const char* label, std::optional<const char*> group = std::nullopt,
                 std::vector<const char*> keywords = {}, bool disabled = false) {
    CommandItem i;
    i.id = SharedString(id);
    i.label = SharedString(label);
    for (const char* k : keywords) i.keywords.emplace_back(k);
    if (group) i.group = SharedString(*group);
    i.disabled = disabled;
    return i;
}

// The rows as "H(group,start)", "S" and item positions, space-separated.
std::string rows_text(const Shown& shown) {
    std::string out;
    for (const Row& r : shown.rows) {
        if (!out.empty()) out += ' ';
        switch (r.kind) {
            case Row::Kind::Header: out += "H(" + r.group.str() + "," + std::to_string(r.position) + ")"; break;
            case Row::Kind::Separator: out += "S"; break;
            case Row::Kind::Item: out += std::to_string(r.position); break;
        }
    }
    return out;
}

Shown shown_for(const std::vector<CommandItem>& items, std::string_view typed, bool separators = true) {
    const auto index = std::make_shared<const Index>(items);
    std::optional<Narrow> narrow;
    return filter(items, index, normalise_query(typed), separators, narrow);
}

TEST(CommandIndex, SearchTextsJoinTheLowerCasedLabelAndKeywordsWithLineFeeds) {
    const std::vector<CommandItem> items{item("a", "Open File", std::nullopt, {"Disk", "ÉCRIRE"}),
                                         item("b", "Straße"), item("c", "ΟΔΟΣ", std::nullopt, {"ΣΑΣ"})};
    const Index index(items);
    EXPECT_EQ(index.texts, (std::vector<std::string>{"open file\ndisk\nécrire", "straße", "οδος\nσας"}))
        << "full lower-case mapping, a final sigma at the end of each part";
}

TEST(CommandIndex, GroupRunsStartWhereTheGroupChangesAndAreNeverMerged) {
    const std::vector<CommandItem> items{item("1", "a", "A"), item("2", "b", "A"), item("3", "c"),
                                         item("4", "d"),      item("5", "e", "B"), item("6", "f", "A")};
    EXPECT_EQ(Index(items).group_starts, (std::vector<uint32_t>{0, 0, 2, 2, 4, 5}));
    EXPECT_TRUE(Index(std::vector<CommandItem>{}).ids.empty());
}

TEST(CommandIndex, TheIdMapKeepsTheFirstItemOfAnIdAndSharedIdsShareTheirKey) {
    const std::vector<CommandItem> items{item("x", "One"), item("y", "Two"), item("x", "Three")};
    const Index index(items);
    ASSERT_EQ(index.ids.size(), 2u);
    EXPECT_EQ(index.ids.at(SharedString("x")), 0u);
    EXPECT_EQ(index.ids.at(SharedString("y")), 1u);
    const Shown shown = shown_for(items, "");
    EXPECT_EQ(rows_text(shown), "0 1 2");
    EXPECT_EQ(shown.keys[0], shown.keys[2]);
    EXPECT_NE(shown.keys[0], shown.keys[1]);
}

TEST(CommandIndex, RowKeysFollowWhatARowShowsNotWhereItStands) {
    EXPECT_EQ(item_key("open"), item_key("open"));
    EXPECT_NE(item_key("open"), item_key("close"));
    EXPECT_NE(header_key("A", 0), header_key("A", 3));
    EXPECT_NE(header_key("A", 0), header_key("B", 0));
    // The kind comes first: no header, item or separator key stands for another kind's.
    EXPECT_NE(header_key("", 2), separator_key(2));
    EXPECT_NE(item_key(""), header_key("", 0));
    // An item keeps its key when the rows before it go.
    const std::vector<CommandItem> items{item("a", "Alpha", "G"), item("b", "Beta", "G")};
    const Shown all = shown_for(items, "");
    const Shown narrowed = shown_for(items, "bet");
    EXPECT_EQ(all.keys.back(), narrowed.keys.back());
    EXPECT_EQ(all.keys.front(), narrowed.keys.front()) << "the header of the run's start";
}

struct QueryCase {
    const char* typed;
    const char* rows;
};

TEST(CommandIndex, QueriesAreTrimmedLowerCasedAndMatchTheLabelOrOneKeyword) {
    const std::vector<CommandItem> items{item("open", "Open file"), item("quit", "Quit", std::nullopt, {"exit"}),
                                         item("save", "Save as…", std::nullopt, {"Write", "disk"})};
    const QueryCase cases[] = {
        {"", "0 1 2"},
        {"  ope  ", "0"},
        {"\u3000OPE\t", "0"},  // ideographic space and a tab are white space too
        {"n f", "0"},          // inner white space is searched as typed
        {"n  f", ""},
        {"qu", "1"},
        {"xi", "1"},
        {"quit exit", ""},     // a query never spans the label and a keyword...
        {"t\nexit", "1"},     // ...unless it holds the line feed that joins them
        {"WRITE", "2"},
        {"e", "0 1 2"},
        {"as…", "2"},
        {"zzz", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rows_text(shown_for(items, c.typed)), c.rows) << "query " << c.typed;
}

TEST(CommandIndex, GroupsAndSeparatorsFrameTheShownRuns) {
    const std::vector<CommandItem> grouped{item("1", "a", "A"), item("2", "b", "A"), item("3", "c", "B"),
                                           item("4", "d", "A")};
    EXPECT_EQ(rows_text(shown_for(grouped, "", true)), "H(A,0) 0 1 S H(B,2) 2 S H(A,3) 3");
    EXPECT_EQ(rows_text(shown_for(grouped, "", false)), "H(A,0) 0 1 H(B,2) 2 H(A,3) 3");
    // A run whose items are all filtered out leaves no header and no separator.
    EXPECT_EQ(rows_text(shown_for(grouped, "d", true)), "H(A,3) 3");

    // Ungrouped runs get separators but no header.
    const std::vector<CommandItem> mixed{item("1", "a"), item("2", "b", "G"), item("3", "c")};
    EXPECT_EQ(rows_text(shown_for(mixed, "", true)), "0 S H(G,1) 1 S 2");
    EXPECT_EQ(rows_text(shown_for(mixed, "", false)), "0 H(G,1) 1 2");
}

TEST(CommandIndex, PositionListsPairRowsWithItemsAndLeaveDisabledItemsOutOfTheEnabledOnes) {
    const std::vector<CommandItem> items{item("1", "a", "A"), item("2", "b", "A", {}, true), item("3", "c", "B")};
    const Shown shown = shown_for(items, "");
    EXPECT_EQ(rows_text(shown), "H(A,0) 0 1 S H(B,2) 2");
    EXPECT_EQ(shown.items, (std::vector<Entry>{{1, 0}, {2, 1}, {5, 2}}));
    EXPECT_EQ(shown.enabled, (std::vector<Entry>{{1, 0}, {5, 2}}));
    EXPECT_EQ(shown.keys.size(), shown.rows.size());
    EXPECT_TRUE(shown_for(std::vector<CommandItem>{}, "x") == Shown{});
}

TEST(CommandIndex, AGrowingQueryRetestsOnlyThePreviousMatches) {
    const std::vector<CommandItem> items{item("1", "open"), item("2", "copy"), item("3", "zoom")};
    const auto index = std::make_shared<const Index>(items);
    std::optional<Narrow> narrow;
    EXPECT_EQ(rows_text(filter(items, index, "o", true, narrow)), "0 1 2");
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->query, "o");
    // Leave item 0 out of the remembered matches: a narrowing step cannot bring it back, which shows
    // that only the remembered matches were tested.
    narrow->matches = {1, 2};
    EXPECT_EQ(rows_text(filter(items, index, "op", true, narrow)), "1");
    EXPECT_EQ(narrow->matches, std::vector<uint32_t>{1});
    // Deleting a character scans every item again.
    EXPECT_EQ(rows_text(filter(items, index, "o", true, narrow)), "0 1 2");
    // A result of another index is never reused, even for the same query text.
    narrow->matches = {};
    const auto rebuilt = std::make_shared<const Index>(items);
    EXPECT_EQ(rows_text(filter(items, rebuilt, "oo", true, narrow)), "2");
    EXPECT_EQ(narrow->index, rebuilt);
    // An empty query clears the cell.
    filter(items, rebuilt, "", true, narrow);
    EXPECT_FALSE(narrow);
}

// Full lower-casing maps a capital sigma at the end of the query to a final sigma, so a query typed
// so far as "ΑΣ" misses a label "ΑΣΑ" until the next letter arrives; the filter never shows a wrong
// row, and the next letter finds it (scanning every item, as the shorter query is no part of it).
TEST(CommandIndex, AQueryEndingInACapitalSigmaMissesUntilTheNextLetter) {
    const std::vector<CommandItem> items{item("1", "ΑΣΑ"), item("2", "ΚΑΣ")};
    const auto index = std::make_shared<const Index>(items);
    std::optional<Narrow> narrow;
    EXPECT_EQ(normalise_query("ΑΣ"), "ας");
    EXPECT_EQ(rows_text(filter(items, index, normalise_query("ΑΣ"), true, narrow)), "1");
    EXPECT_EQ(rows_text(filter(items, index, normalise_query("ΑΣΑ"), true, narrow)), "0");
    EXPECT_EQ(normalise_query("ΑΣ "), "ας") << "trimmed before lower-casing";
}

TEST(CommandIndex, ArbitraryBytesInAQueryNeitherFailNorMatchWrongly) {
    const std::vector<CommandItem> items{item("1", "abc"), item("2", "\xff\xfe")};
    for (const char* typed : {"\xff", "\xc3", "\xe2\x80", "a\x80", "\xed\xa0\x80"}) {
        const Shown shown = shown_for(items, typed);
        for (const Entry& r : shown.items) EXPECT_LT(r.item, items.size());
    }
}

// --- walks ---

struct StepCase {
    std::optional<uint32_t> current;
    ListStep step;
    std::optional<uint32_t> item;
};

TEST(CommandSteps, StepsWrapForNextAndPreviousAndStopForPages) {
    // Rows 1, 3, 4, 6, 8 hold items 10, 11, 12, 13, 14.
    const std::vector<Entry> list{{1, 10}, {3, 11}, {4, 12}, {6, 13}, {8, 14}};
    const StepCase cases[] = {
        {std::nullopt, ListStep::next(), 10},      {std::nullopt, ListStep::first(), 10},
        {std::nullopt, ListStep::page_down(3), 10}, {std::nullopt, ListStep::previous(), 14},
        {std::nullopt, ListStep::last(), 14},      {std::nullopt, ListStep::page_up(3), 14},
        {1, ListStep::next(), 11},                 {8, ListStep::next(), 10},
        {1, ListStep::previous(), 14},             {4, ListStep::previous(), 11},
        {4, ListStep::first(), 10},                {4, ListStep::last(), 14},
        {1, ListStep::page_down(2), 12},           {4, ListStep::page_down(10), 14},
        {4, ListStep::page_up(1), 11},             {4, ListStep::page_up(10), 10},
        {4, ListStep::page_down(0), 13},           // a page is at least one entry
        // Row 5 holds no enabled item (a header, or one just disabled): steps go to its neighbours.
        {5, ListStep::next(), 13},                 {5, ListStep::previous(), 12},
        {5, ListStep::page_down(1), 13},           {5, ListStep::page_up(1), 12},
        {9, ListStep::next(), 10},                 {0, ListStep::previous(), 14},
    };
    for (const auto& c : cases)
        EXPECT_EQ(step_among(list, c.current, c.step), c.item)
            << (c.current ? std::to_string(*c.current) : "none") << " kind " << int(c.step.kind) << " page " << c.step.page;
    EXPECT_EQ(step_among({}, 1, ListStep::next()), std::nullopt);
}

TEST(CommandSteps, TypedTextFindsItemsByTheStartOfTheirLabel) {
    const std::vector<std::string> texts{"beta", "bravo", "alpha", "banana\nfruit", "fruit"};
    const std::vector<Entry> list{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    struct Case {
        std::optional<uint32_t> current;
        const char* typed;
        std::optional<uint32_t> item;
    } const cases[] = {
        {std::nullopt, "b", 0}, {0, "b", 1},  {1, "b", 3},  {3, "b", 0},  // one letter again and again cycles
        {0, "bb", 1},           {1, "bbb", 3},
        {0, "br", 1},           {1, "br", 1},                        // a longer text keeps a current match
        {3, "ba", 3},           {std::nullopt, "f", 4},              // keywords are not the label's start
        {std::nullopt, "z", std::nullopt}, {std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_typed_among(list, c.current, texts, c.typed), c.item) << c.typed;
    EXPECT_EQ(find_typed_among({}, std::nullopt, texts, "b"), std::nullopt);
}

TEST(CommandSteps, TheTypeaheadBufferRestartsOnlyAfterMoreThanASecond) {
    using kiv_core::time::Instant;
    Typeahead t;
    EXPECT_EQ(t.push(U'B', Instant{10, 0}), "b");
    EXPECT_EQ(t.push(U'a', Instant{11, 0}), "ba") << "exactly one second keeps the buffer";
    EXPECT_EQ(t.push(U'Σ', Instant{12, 1}), "σ") << "a little more starts a new one";
    t.clear();
    EXPECT_EQ(t.push(U'x', Instant{12, 2}), "x");
}

}  // namespace
}  // namespace kiv_base::command::index_tests
