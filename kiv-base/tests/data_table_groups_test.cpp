// Which group bands each header region lists: spans over display positions, a span of 0 covering
// one column, rows cut at the last column, groups across a fixed region's edge listed on both sides,
// and the scrolling region keeping only the groups that reach its mounted columns.

#include "kiv-base/data_table/columns.h"
#include "kiv-base/data_table/groups.h"
#include "kiv-base/tests/controls_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::data_table::groups {
namespace {

using geometry::Region;
using kiv_base::testing::ScriptValues;
using kiv_core::element::value::from_js;

template <typename T>
T dt_groups_decode(const char* json) {
    ScriptValues js;
    auto decoded = from_js<T>(js.in(json));
    EXPECT_TRUE(decoded) << json;
    return decoded ? *decoded : T();
}

// "label row start-end" per cell, joined by commas.
std::string dt_groups_shown(const std::vector<GroupCell>& cells) {
    std::string out;
    for (const GroupCell& c : cells)
        out += fmt::format("{}{} {} {}-{}", out.empty() ? "" : ", ", c.label.view(), c.row, c.start, c.end);
    return out;
}

TEST(DataTableGroups, RegionsListTheGroupsThatReachThem) {
    struct DtGroupsCase {
        const char* what;
        const char* columns;
        const char* groups;
        Region region;
        std::vector<size_t> middle;  // mounted scrolling columns
        size_t base;
        const char* shown;
    };
    const char* four = R"([{"key":"a"},{"key":"b"},{"key":"c"},{"key":"d"}])";
    const char* fixed = R"([{"key":"a","fixed":"left"},{"key":"b"},{"key":"c"},{"key":"d","fixed":"right"}])";
    const DtGroupsCase cases[] = {
        {"two groups side by side", four, R"([[{"label":"X","span":2},{"label":"Y","span":2}]])", Region::Middle,
         {0, 1, 2, 3}, 0, "X 0 0-2, Y 0 2-4"},
        {"two rows", four, R"([[{"label":"Inner","span":2}],[{"label":"Outer","span":4}]])", Region::Middle,
         {0, 1, 2, 3}, 0, "Inner 0 0-2, Outer 1 0-4"},
        {"cut at the last column; the rest of the row dropped", R"([{"key":"a"},{"key":"b"},{"key":"c"}])",
         R"([[{"label":"W","span":5},{"label":"Gone","span":1}]])", Region::Middle, {0, 1, 2}, 0, "W 0 0-3"},
        {"a span of 0 covers one column", four, R"([[{"label":"P","span":0},{"label":"Q","span":1}]])",
         Region::Middle, {0, 1, 2, 3}, 0, "P 0 0-1, Q 0 1-2"},
        {"no columns, no groups", "[]", R"([[{"label":"X","span":2}]])", Region::Middle, {}, 0, ""},
        {"across the left edge: listed left", fixed, R"([[{"label":"L","span":3}]])", Region::Left, {}, 0,
         "L 0 0-3"},
        {"across the left edge: and in the middle", fixed, R"([[{"label":"L","span":3}]])", Region::Middle, {1, 2},
         1, "L 0 0-3"},
        {"the right region", fixed, R"([[{"label":"L","span":3},{"label":"R","span":1}]])", Region::Right, {}, 0,
         "R 0 3-4"},
        {"ending at the mounted window's start: not in the middle", four,
         R"([[{"label":"A","span":2},{"label":"B","span":2}]])", Region::Middle, {2, 3}, 2, "B 0 2-4"},
        {"starting past the last mounted column: not in the middle", four,
         R"([[{"label":"A","span":1},{"label":"B","span":3}]])", Region::Middle, {0}, 0, "A 0 0-1"},
        {"nothing mounted in the middle", four, R"([[{"label":"A","span":4}]])", Region::Middle, {}, 0, ""},
    };
    for (const DtGroupsCase& c : cases) {
        const auto list = dt_groups_decode<DataTableColumns>(c.columns);
        const columns::Columns set(columns::specs_of(list));
        const auto rows = dt_groups_decode<DataTableGroups>(c.groups);
        EXPECT_EQ(dt_groups_shown(group_cells(set, rows, c.region, c.middle, c.base)), c.shown) << c.what;
    }
}

// Groups lie over display positions: a move changes what a group covers, not where it is.
TEST(DataTableGroups, GroupsStayOverPositionsWhenColumnsMove) {
    const auto list = dt_groups_decode<DataTableColumns>(R"([{"key":"a"},{"key":"b"},{"key":"c"}])");
    columns::Columns set(columns::specs_of(list));
    const auto rows = dt_groups_decode<DataTableGroups>(R"([[{"label":"G","span":2}]])");
    const auto before = group_cells(set, rows, Region::Middle, {0, 1, 2}, 0);
    ASSERT_TRUE(set.move_to(2, 0));
    EXPECT_EQ(group_cells(set, rows, Region::Middle, set.order(), 0), before);
}

// 100,000 columns under 100,000 one-column groups: the scrolling region lists only the groups over
// its mounted columns, so the header mounts a window of them, not all.
TEST(DataTableGroups, AHundredThousandGroupsListOnlyTheMountedOnes) {
    constexpr size_t n = 100'000;
    DataTableColumns list(n);
    for (size_t i = 0; i < n; ++i) list[i].key = SharedString(fmt::format("k{}", i));
    const columns::Columns set(columns::specs_of(list));
    DataTableGroups rows(1, std::vector<DataTableColumnGroup>(n, DataTableColumnGroup{SharedString("g"), 1}));
    std::vector<size_t> middle;
    for (size_t c = 50'000; c < 50'012; ++c) middle.push_back(c);
    const auto cells = group_cells(set, rows, Region::Middle, middle, 50'000);
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(cells.front().start, 50'000u);
    EXPECT_EQ(cells.back().end, 50'012u);
}

}  // namespace
}  // namespace kiv_base::data_table::groups
