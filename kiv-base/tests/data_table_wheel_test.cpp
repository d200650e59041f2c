// The wheel over a data table on the widget stage, in a table of a thousand rows and in one of a
// million, whose rows are far longer than a native scroller holds (on the Linux desktop the native
// positions are spread evenly over them): each wheel step, in points or in lines, and each
// sideways step moves both tables alike, and presses still reach the cells under the wheel's pad.

#include "kiv-base/tests/data_table_grid_support.h"

#include "kiv-core/time/time.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::data_table::wheel_test {
namespace {

using grid_support::Grid;
using grid_support::WidgetStage;
using kiv_core::element::prop::Prop;

// The stock table of `rows` rows with its first 1,000 loaded, 360 by 240 points.
Grid wheel_grid(uint32_t rows) {
    Grid g;
    g.rows = 1'000;
    g.more = [rows](DataTableProps& props) { props.row_count = Prop<std::optional<uint32_t>>(rows); };
    return g;
}

// The row at the top of the body and where its cells start, and where the "name" title starts.
struct Seen {
    std::optional<std::pair<uint64_t, double>> top;
    std::optional<double> name_x;
};

Seen seen(const WidgetStage& stage) {
    Seen out;
    for (const auto& [row, y] : grid_support::shown_rows(stage))
        if (y <= 16 + 32 && y + 32 > 16 + 32) out.top = std::pair(row, y);
    if (const auto head = stage.view("head:name")) out.name_x = head->frame.x;
    return out;
}

// The same wheel, step by step, over a table of 1,000 rows and one of 1,000,000: after each step
// the same row shows at the same place, and the same columns. 120 points are 3.75 rows; three
// lines of a classic wheel are 30 points; a sideways step moves the columns.
TEST(DataTableWheel, AStepMovesAMillionRowsAsFarAsAThousand) {
    struct Step {
        const char* what;
        double dx, dy;
        bool precise;
        uint64_t top;
    };
    const Step steps[] = {
        {"a step of 120 points", 0, -120, true, 3},
        {"another", 0, -120, true, 7},
        {"three lines", 0, -3, false, 8},
        {"a step back", 0, 120, true, 4},
        {"a sideways step", -50, 0, true, 4},
        {"a long step down", 0, -1'200, true, 42},
    };
    WidgetStage small(wheel_grid(1'000).build(), {.width = 400, .height = 280});
    WidgetStage large(wheel_grid(1'000'000).build(), {.width = 400, .height = 280});
    ASSERT_TRUE(small.started());
    ASSERT_TRUE(large.started());
    for (const Step& s : steps) {
        for (WidgetStage* stage : {&small, &large}) {
            ASSERT_TRUE(stage->app().advance(kiv_core::time::Duration::from_millis(300))) << s.what;
            ASSERT_TRUE(stage->app().wheel(16 + 150, 16 + 32 + 100, s.dx, s.dy, s.precise)) << s.what;
            ASSERT_TRUE(stage->app().settle()) << s.what;
        }
        const Seen a = seen(small);
        const Seen b = seen(large);
        ASSERT_TRUE(a.top.has_value()) << s.what;
        ASSERT_TRUE(b.top.has_value()) << s.what;
        EXPECT_EQ(a.top->first, s.top) << s.what;
        EXPECT_EQ(b.top->first, a.top->first) << s.what;
        EXPECT_NEAR(b.top->second, a.top->second, 0.5) << s.what;
        ASSERT_TRUE(a.name_x && b.name_x) << s.what;
        EXPECT_EQ(*b.name_x, *a.name_x) << s.what;
    }
    // The sideways step moved the columns 50 points.
    EXPECT_EQ(seen(large).name_x, std::optional<double>(16 + 70 - 50));
}

// Deep in a table of ten million rows one native position of the scroller is about 27 points of
// rows: a line back (10 points) still moves the table back, by one native position, as a line
// forward moves it on.
TEST(DataTableWheel, ALineBackMovesALongTableBackDeepInIt) {
    WidgetStage stage(wheel_grid(10'000'000).build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    const float x = 16 + 150, y = 16 + 32 + 100;
    const auto native = [&stage]() -> std::optional<double> {
        // The vertical scroller and the content it scrolls.
        const auto hit = stage.view("dt-hit");
        const auto content = stage.view("dt-hit-x");
        if (!hit || !content) return std::nullopt;
        return hit->frame.y - content->frame.y;
    };
    const auto wheel = [&](double dy, bool precise) {
        return stage.app().advance(kiv_core::time::Duration::from_millis(300)) &&
               stage.app().wheel(x, y, 0, dy, precise) && stage.app().settle();
    };
    ASSERT_TRUE(wheel(-300'000'000, true));
    const auto deep = native();
    ASSERT_TRUE(deep.has_value());
    ASSERT_GT(*deep, 2'000'000);
    ASSERT_TRUE(wheel(1, false));
    const auto back = native();
    ASSERT_TRUE(back.has_value());
    EXPECT_LT(*back, *deep);
    ASSERT_TRUE(wheel(-1, false));
    const auto on = native();
    ASSERT_TRUE(on.has_value());
    EXPECT_GT(*on, *back);
}

// Over the table of a million rows the wheel's pad lies on the body, yet a press on a cell selects
// its row and a right click marks it, as in a short table.
TEST(DataTableWheel, PressesReachTheCellsOfAMillionRows) {
    WidgetStage stage(wheel_grid(1'000'000).build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.view("dt-wheel").has_value());
    ASSERT_TRUE(stage.app().wheel(16 + 150, 16 + 32 + 100, 0, -320));
    ASSERT_TRUE(stage.app().settle());
    const auto cell = grid_support::cell_of(stage, 12, "name");
    ASSERT_TRUE(cell.has_value());
    const float x = float(cell->frame.x + 20);
    const float y = float(cell->frame.y + 10);
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(stage.release(x, y));
    ASSERT_TRUE(grid_support::right_click(stage, x, y));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"selectionChange row 12", "rowPress 12 1",
                                                       fmt::format("contextMenu 12 1 at {},{}", x, y)}));
    // A table the native scroller holds whole has no pad: the scroller takes the wheel.
    WidgetStage short_one(wheel_grid(1'000).build(), {.width = 400, .height = 280});
    ASSERT_TRUE(short_one.started());
    EXPECT_FALSE(short_one.view("dt-wheel").has_value());
}

}  // namespace
}  // namespace kiv_base::data_table::wheel_test
