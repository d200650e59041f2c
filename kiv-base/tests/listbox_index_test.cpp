// The list engine's data half: which rows an item list and a query show (headers of shown runs,
// item and enabled entries, keys), how the query is lower-cased and matched, and when the previous
// matches are filtered again instead of every item.

#include "kiv-base/kit/listbox/index.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::listbox {
namespace {

SelectItem item(const char* value, const char* title, std::optional<const char*> group = std::nullopt,
                bool disabled = false) {
    SelectItem i{SharedString(value), SharedString(title), disabled, std::nullopt};
    if (group) i.group = SharedString(*group);
    return i;
}

// "H(A,0) 0 1 | items 0:0 1:1 | enabled 1:1": the rows, then the (row:item) entries.
std::string outline(const Shown& shown) {
    std::string out;
    for (const Row& row : shown.rows) {
        if (!out.empty()) out += ' ';
        if (const auto* h = std::get_if<Header>(&row))
            out += fmt::format("H({},{})", h->group.view(), h->start);
        else
            out += std::to_string(std::get<Item>(row).position);
    }
    const auto entries = [](const std::vector<Entry>& list) {
        std::string s;
        for (const Entry& e : list) s += fmt::format(" {}:{}", e.row, e.item);
        return s;
    };
    return out + " | items" + entries(shown.items) + " | enabled" + entries(shown.enabled);
}

std::string shown_for(const SelectItems& items, std::string_view query) {
    const auto index = Index::make(items);
    const auto matches = matching(lower(query), index->titles);
    return outline(Shown::make(items, *index, matches));
}

struct ShownCase {
    const char* name;
    SelectItems items;
    const char* query;
    const char* expected;
};

class ShownRows : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownRows, FollowTheQueryAndTheGroupRuns) {
    const ShownCase& c = GetParam();
    EXPECT_EQ(shown_for(c.items, c.query), c.expected);
}

const SelectItems RUNS = {item("a0", "Apple", "A"), item("a1", "Apricot", "A"), item("b2", "Banana", "B"),
                          item("a3", "Avocado", "A")};

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownRows,
    ::testing::Values(
        ShownCase{"EmptyQueryShowsEveryItemWithHeaders", RUNS, "",
                  "H(A,0) 0 1 H(B,2) 2 H(A,3) 3 | items 1:0 2:1 4:2 6:3 | enabled 1:0 2:1 4:2 6:3"},
        ShownCase{"RunsAreNeverMergedAcrossTheList", RUNS, "o",
                  "H(A,0) 1 H(A,3) 3 | items 1:1 3:3 | enabled 1:1 3:3"},
        ShownCase{"AHiddenFirstItemKeepsItsRunsStart", RUNS, "apr", "H(A,0) 1 | items 1:1 | enabled 1:1"},
        ShownCase{"BothSidesAreLowerCased",
                  {item("1", "xaby"), item("2", "XAB"), item("3", "ba")},
                  "AB",
                  "0 1 | items 0:0 1:1 | enabled 0:0 1:1"},
        ShownCase{"TheQueryIsNotTrimmed",
                  {item("1", "abc"), item("2", "x abc")},
                  " ab",
                  "1 | items 0:1 | enabled 0:1"},
        ShownCase{"ValuesAreNotSearched",
                  {item("ab", "Zed"), item("z", "Cab")},
                  "ab",
                  "1 | items 0:1 | enabled 0:1"},
        ShownCase{"AnUngroupedItemSplitsARun",
                  {item("1", "One", "A"), item("2", "Two"), item("3", "Three", "A")},
                  "",
                  "H(A,0) 0 1 H(A,2) 2 | items 1:0 2:1 4:2 | enabled 1:0 2:1 4:2"},
        ShownCase{"UngroupedItemsHaveNoHeader",
                  {item("1", "One"), item("2", "Two")},
                  "",
                  "0 1 | items 0:0 1:1 | enabled 0:0 1:1"},
        ShownCase{"ADisabledItemIsShownButNotEnabled",
                  {item("1", "One", "G"), item("2", "Two", "G", true), item("3", "Three", "G")},
                  "",
                  "H(G,0) 0 1 2 | items 1:0 2:1 3:2 | enabled 1:0 3:2"},
        ShownCase{"NothingMatches", RUNS, "zz", " | items | enabled"},
        ShownCase{"AnEmptyListShowsNothing", {}, "", " | items | enabled"},
        // Full lower-casing: the dotted capital I maps to "i" and a combining dot.
        ShownCase{"MultiCharacterMappingsCount",
                  {item("1", "İzmir"), item("2", "Ankara")},
                  "i̇z",
                  "0 | items 0:0 | enabled 0:0"},
        ShownCase{"CapitalTitlesOfOtherScriptsMatch",
                  {item("1", "ПРИВЕТ"), item("2", "ΣΟΦΙΑ")},
                  "при",
                  "0 | items 0:0 | enabled 0:0"},
        // A query ending in a capital sigma lower-cases to a final sigma, as the full mapping wants:
        // "ΑΣ" misses "ασα" until the next letter is typed.
        ShownCase{"AFinalSigmaInTheQueryMissesUntilTheNextLetter",
                  {item("1", "ΑΣΑ"), item("2", "ΑΣ")},
                  "ΑΣ",
                  "1 | items 0:1 | enabled 0:1"},
        ShownCase{"TheNextLetterAfterASigmaMatchesAgain",
                  {item("1", "ΑΣΑ"), item("2", "ΑΣ")},
                  "ΑΣΑ",
                  "0 | items 0:0 | enabled 0:0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListIndex, TitlesAreLowerCasedOnceAndRunsStartWhereTheGroupChanges) {
    const SelectItems items = {item("1", "ÉCOLE", "A"), item("2", "Straße", "A"),
                               item("3", "ΟΔΟΣ", std::nullopt), item("4", "x", std::nullopt),
                               item("5", "y", "")};
    const auto index = Index::make(items);
    EXPECT_EQ(index->titles, (std::vector<std::string>{"école", "straße", "οδος", "x", "y"}))
        << "the last sigma of a word is a final sigma";
    EXPECT_EQ(index->group_starts, (std::vector<uint32_t>{0, 0, 2, 2, 4}))
        << "no group and an empty group are not equal";
    ASSERT_EQ(index->value_keys.size(), items.size());
}

TEST(RowKeys, DependOnWhatTheRowShowsNeverOnWhereItStands) {
    const SelectItems items = {item("same", "One", "G"), item("same", "Two", "G"),
                               item("other", "Three", "G")};
    const auto index = Index::make(items);
    EXPECT_EQ(index->value_keys[0], index->value_keys[1]) << "equal values, equal keys";
    EXPECT_NE(index->value_keys[0], index->value_keys[2]);
    EXPECT_EQ(index->value_keys[0], item_key("same"));

    const Shown all = Shown::make(items, *index, matching("", index->titles));
    const Shown filtered = Shown::make(items, *index, matching("three", index->titles));
    ASSERT_EQ(all.keys.size(), 4u);
    ASSERT_EQ(filtered.keys.size(), 2u);
    EXPECT_EQ(all.keys[0], filtered.keys[0]) << "the header keeps its key while its run starts at 0";
    EXPECT_EQ(all.keys[3], filtered.keys[1]) << "the item keeps its key after it moves from row 3 to row 1";

    EXPECT_NE(header_key("G", 0), header_key("G", 1)) << "a header's key moves with its run's start";
    EXPECT_NE(header_key("G", 0), header_key("H", 0));
    EXPECT_NE(header_key("", 0), item_key("")) << "kinds are hashed first";
    EXPECT_NE(header_key("ab", 0), header_key("a", 0));
    EXPECT_EQ(header_key("G", 7), header_key("G", 7));
}

// What the remembered result is after each query, and whether its matches were filtered again.
TEST(Narrowing, RefiltersThePreviousMatchesOnlyWhileTheQueryGrowsOnTheSameIndex) {
    const SelectItems items = {item("1", "alpha"), item("2", "alps"), item("3", "beta"), item("4", "gamma")};
    const auto index = Index::make(items);
    std::optional<Narrow> remembered;

    EXPECT_EQ(narrow(remembered, index, "a"), (std::vector<uint32_t>{0, 1, 2, 3}));
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->query, "a");

    // A remembered result that leaves item 1 out shows whether it is reused: a grown query only
    // re-tests what it holds.
    remembered->matches = {0, 2, 3};
    EXPECT_EQ(narrow(remembered, index, "al"), (std::vector<uint32_t>{0}))
        << "re-tested the remembered matches";
    EXPECT_EQ(remembered->query, "al");
    EXPECT_EQ(remembered->matches, (std::vector<uint32_t>{0}));

    remembered->matches = {};
    EXPECT_EQ(narrow(remembered, index, "a"), (std::vector<uint32_t>{0, 1, 2, 3}))
        << "a shorter query scans every item";

    remembered->matches = {};
    EXPECT_EQ(narrow(remembered, index, "xal"), std::vector<uint32_t>{})
        << "a query containing the old one narrows even when it grows at the front";
    remembered->matches = {0};
    EXPECT_EQ(narrow(remembered, index, "lp"), (std::vector<uint32_t>{0, 1}))
        << "not containing it: a full scan";

    const auto rebuilt = Index::make(items);
    remembered->matches = {};
    EXPECT_EQ(narrow(remembered, rebuilt, "lps"), (std::vector<uint32_t>{1}))
        << "a result of another index is never reused, even for equal items";
    EXPECT_EQ(remembered->index, rebuilt);

    EXPECT_EQ(narrow(remembered, rebuilt, ""), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_FALSE(remembered) << "an empty query leaves nothing to narrow";
}

}  // namespace
}  // namespace kiv_base::listbox
