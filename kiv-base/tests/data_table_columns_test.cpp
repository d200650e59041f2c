// The column set: limits from declarations, the display order by region, offsets, the column under
// a point, widths and moves within a region, and updates that keep what the user did.

#include "kiv-base/data_table/columns.h"
#include "kiv-base/tests/controls_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kiv_base::data_table::columns {
namespace {

using kiv_base::testing::ScriptValues;
using kiv_core::element::value::from_js;

DataTableColumns dt_columns_list(const char* json) {
    ScriptValues js;
    auto decoded = from_js<DataTableColumns>(js.in(json));
    EXPECT_TRUE(decoded) << json;
    return decoded ? *decoded : DataTableColumns();
}

Columns dt_columns_of(const DataTableColumns& list) { return Columns(specs_of(list)); }

// The keys in display order, with the region counts.
std::string dt_columns_shown(const Columns& set, const DataTableColumns& list) {
    std::string out;
    for (const size_t c : set.order()) out += (out.empty() ? "" : " ") + list[c].key.str();
    return out + " |" + std::to_string(set.left()) + "," + std::to_string(set.right());
}

void dt_columns_check_invariants(const Columns& set) {
    const size_t n = set.count();
    ASSERT_EQ(set.offsets().size(), n + 1);
    EXPECT_EQ(set.offsets()[0], 0.0);
    for (size_t p = 0; p < n; ++p) {
        EXPECT_EQ(set.position()[set.order()[p]], p);
        EXPECT_EQ(set.offsets()[p + 1], set.offsets()[p] + set.widths()[set.order()[p]]);
        const ColumnFixed fixed = set.specs()[set.order()[p]].fixed;
        const ColumnFixed region =
            p < set.left() ? ColumnFixed::Left : (p >= n - set.right() ? ColumnFixed::Right : ColumnFixed::None);
        EXPECT_EQ(fixed, region) << p;
    }
}

TEST(DataTableColumnSet, TakeLimitsFromDeclarations) {
    struct DtSpecCase {
        const char* json;
        Spec spec;
        float width;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    (void)nan;
    const DtSpecCase cases[] = {
        {R"({"key":"a"})", {120, 20, 1200, ColumnFixed::None}, 120},
        {R"({"key":"a","minWidth":-5})", {120, 0, 1200, ColumnFixed::None}, 120},
        {R"({"key":"a","minWidth":50,"maxWidth":10})", {120, 50, 50, ColumnFixed::None}, 50},
        {R"({"key":"a","width":500,"maxWidth":300})", {500, 20, 300, ColumnFixed::None}, 300},
        {R"({"key":"a","width":5})", {5, 20, 1200, ColumnFixed::None}, 20},
        {R"({"key":"a","width":0,"minWidth":0})", {0, 0, 1200, ColumnFixed::None}, 0},
        {R"({"key":"a","fixed":"right","width":1e38,"maxWidth":1e38})", {1e6f, 20, 1e6f, ColumnFixed::Right}, 1e6f},
    };
    for (const DtSpecCase& c : cases) {
        const std::string json = std::string("[") + c.json + "]";
        const DataTableColumns list = dt_columns_list(json.c_str());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(Spec::of(list[0]), c.spec) << c.json;
        EXPECT_EQ(dt_columns_of(list).widths()[0], c.width) << c.json;
    }
    // Not-a-number and infinite declarations count as absent: no such length reaches the offsets.
    DataTableColumn odd;
    odd.key = "x";
    odd.width = Points(std::numeric_limits<float>::quiet_NaN());
    odd.max_width = Points(std::numeric_limits<float>::quiet_NaN());
    odd.min_width = Points(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Spec::of(odd), (Spec{120, 0, 1200, ColumnFixed::None}));
    odd.width = Points(std::numeric_limits<float>::infinity());
    odd.min_width = Points(-std::numeric_limits<float>::infinity());
    odd.max_width = Points(std::numeric_limits<float>::infinity());
    EXPECT_EQ(Spec::of(odd), (Spec{120, 0, 1200, ColumnFixed::None}));
    odd.min_width = Points(std::numeric_limits<float>::infinity());
    const Columns set = dt_columns_of({odd});
    EXPECT_TRUE(std::isfinite(set.total_width()));
}

TEST(DataTableColumnSet, OrderByRegionAndSumOffsets) {
    const DataTableColumns list = dt_columns_list(
        R"([{"key":"A","width":100},{"key":"B","fixed":true,"width":50},{"key":"C","fixed":"right","width":70},
            {"key":"D","fixed":"left","width":30}])");
    const Columns set = dt_columns_of(list);
    EXPECT_EQ(dt_columns_shown(set, list), "B D A C |2,1");
    dt_columns_check_invariants(set);
    EXPECT_EQ(set.offsets(), (std::vector<double>{0, 50, 80, 180, 250}));
    EXPECT_EQ(set.left_width(), 80);
    EXPECT_EQ(set.right_width(), 70);
    EXPECT_EQ(set.middle_width(), 100);

    const Columns empty = dt_columns_of({});
    EXPECT_TRUE(empty.order().empty());
    EXPECT_EQ(empty.offsets(), std::vector<double>{0});
    EXPECT_EQ(empty.left(), 0u);
    for (const double x : {-1.0, 0.0, 5.0, 1e9}) EXPECT_EQ(empty.display_at(x, 0, 500), std::nullopt);
}

TEST(DataTableColumnSet, FindTheColumnUnderAPoint) {
    // left 80 (B 50, D 30), middle 100 + 120 (A, E), right 70 (C).
    const DataTableColumns list = dt_columns_list(
        R"([{"key":"A","width":100},{"key":"B","fixed":true,"width":50},{"key":"C","fixed":"right","width":70},
            {"key":"D","fixed":"left","width":30},{"key":"E"}])");
    const Columns set = dt_columns_of(list);
    ASSERT_EQ(dt_columns_shown(set, list), "B D A E C |2,1");
    struct DtHitCase {
        double x, scroll, area;
        std::optional<size_t> position;
    };
    const DtHitCase cases[] = {
        {-0.5, 0, 400, std::nullopt},
        {0, 0, 400, 0},
        {49.9, 0, 400, 0},
        {50, 0, 400, 1},
        {80, 0, 400, 2},
        // Middle view is 400 - 80 - 70 = 250 wide: the content (220) ends before it, so the right
        // column follows right after the content and the gap up to the edge is nothing.
        {299, 0, 400, 3},
        {300, 0, 400, 4},
        {369.9, 0, 400, 4},
        {370, 0, 400, std::nullopt},
        // A narrow area: the middle view is 100 wide and scrolled by 110; the right region sits at
        // the right edge (x 180).
        {80, 110, 250, 3},
        {100, 110, 250, 3},
        {179, 110, 250, 3},
        {180, 110, 250, 4},
        {249, 110, 250, 4},
        {250, 110, 250, std::nullopt},
    };
    for (const DtHitCase& c : cases)
        EXPECT_EQ(set.display_at(c.x, c.scroll, c.area), c.position) << c.x << " scroll " << c.scroll;
}

TEST(DataTableColumnSet, SetWidthsWithinLimitsAndMoveWithinARegion) {
    const DataTableColumns list = dt_columns_list(
        R"([{"key":"L","fixed":"left"},{"key":"A","maxWidth":300},{"key":"B","minWidth":40},{"key":"C"},
            {"key":"R","fixed":"right"}])");
    Columns set = dt_columns_of(list);
    EXPECT_FALSE(set.set_width(1, 120));
    EXPECT_TRUE(set.set_width(1, 500));
    EXPECT_EQ(set.widths()[1], 300);
    EXPECT_TRUE(set.set_width(2, 10));
    EXPECT_EQ(set.widths()[2], 40);
    EXPECT_FALSE(set.set_width(2, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(set.widths()[2], 40);
    dt_columns_check_invariants(set);
    EXPECT_EQ(set.total_width(), 120 + 300 + 40 + 120 + 120);

    struct DtMoveCase {
        size_t from, to;
        bool moved;
        const char* shown;
    };
    const DtMoveCase moves[] = {
        {3, 1, true, "L C A B R |1,1"},
        {0, 1, false, "L C A B R |1,1"},  // from the left region into the middle
        {2, 4, false, "L C A B R |1,1"},  // into the right region
        {2, 2, false, "L C A B R |1,1"},
        {1, 3, true, "L A B C R |1,1"},
        {5, 1, false, "L A B C R |1,1"},
    };
    for (const DtMoveCase& m : moves) {
        EXPECT_EQ(set.move_to(m.from, m.to), m.moved) << m.from << "->" << m.to;
        EXPECT_EQ(dt_columns_shown(set, list), m.shown);
        dt_columns_check_invariants(set);
    }
}

TEST(DataTableColumnSet, UpdatesKeepTheUsersWidthsAndOrder) {
    const DataTableColumns first = dt_columns_list(R"([{"key":"W"},{"key":"X"},{"key":"Y"},{"key":"Z"}])");
    Columns set = dt_columns_of(first);
    ASSERT_TRUE(set.move_to(1, 0));  // X to the front
    ASSERT_TRUE(set.set_width(0, 300));
    const auto updated = [&](const char* json) {
        const DataTableColumns next = dt_columns_list(json);
        Columns made = Columns::updated(set, specs_of(next), key_index_of(first), next);
        dt_columns_check_invariants(made);
        return std::pair(made, next);
    };
    {
        auto [made, next] = updated(R"([{"key":"W"},{"key":"X"},{"key":"Y"},{"key":"Z"},{"key":"N"}])");
        EXPECT_EQ(dt_columns_shown(made, next), "X W Y Z N |0,0");
        EXPECT_EQ(made.widths()[0], 300);
    }
    {
        // New limits clamp the user's width; a changed declared width replaces it.
        auto [made, next] = updated(R"([{"key":"W","maxWidth":250},{"key":"X"}])");
        EXPECT_EQ(made.widths()[0], 250);
        auto [changed, next2] = updated(R"([{"key":"W","width":90},{"key":"X"}])");
        EXPECT_EQ(changed.widths()[0], 90);
    }
    {
        // Declaration order changed: the user's arrangement still holds.
        auto [made, next] = updated(R"([{"key":"Z"},{"key":"Y"},{"key":"X"},{"key":"W"}])");
        EXPECT_EQ(dt_columns_shown(made, next), "X W Y Z |0,0");
    }
    {
        // A column made right-fixed moves into the right region; among several it sits by its
        // previous place.
        auto [made, next] =
            updated(R"([{"key":"W","fixed":"right"},{"key":"X","fixed":"right"},{"key":"Y"},{"key":"Z"}])");
        EXPECT_EQ(dt_columns_shown(made, next), "Y Z X W |0,2");
    }
    {
        // No previous keys: the same as a fresh set.
        const DataTableColumns next = dt_columns_list(R"([{"key":"A","fixed":"right"},{"key":"B"}])");
        const Columns made = Columns::updated(set, specs_of(next), {}, next);
        EXPECT_EQ(dt_columns_shown(made, next), "B A |0,1");
    }
    // A key given twice maps to its later index.
    EXPECT_EQ(key_index_of(dt_columns_list(R"([{"key":"a"},{"key":"a"}])")).at("a"), 1u);
}

TEST(DataTableColumnSet, StayBoundedAtHostileSizes) {
    // 100,000 columns of width 0 and 10,000 fixed columns: offsets stay exact and finite.
    DataTableColumns list(100'000);
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].key = SharedString(std::to_string(i));
        list[i].width = Points(0);
        list[i].min_width = Points(0);
        if (i % 10 == 0) list[i].fixed = i % 20 == 0 ? ColumnFixed::Left : ColumnFixed::Right;
    }
    Columns set = dt_columns_of(list);
    EXPECT_EQ(set.left(), 5'000u);
    EXPECT_EQ(set.right(), 5'000u);
    EXPECT_EQ(set.total_width(), 0);
    ASSERT_TRUE(set.set_width(5, 1e30f));
    EXPECT_EQ(set.total_width(), 1'200);
    dt_columns_check_invariants(set);
}

}  // namespace
}  // namespace kiv_base::data_table::columns
