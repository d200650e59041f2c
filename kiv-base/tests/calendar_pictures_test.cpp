// Pictures of the calendar against reference PNGs, and what it mounts: a month with a range (its
// start, middle and end styled through the data flags), two months side by side with their
// titles, the year page, and the calendar in character cells with its muted outside days, today
// in bold and a range.

#include "kiv-base/tests/calendar_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::calendar {
namespace {

using testing::CalendarSetup;
using testing::CalendarStage;
using PictureLines = std::vector<std::string>;

Day picture_day(int32_t y, uint32_t m, uint32_t d) { return *Day::of(y, m, d); }

// 2026-06-08 12:00 UTC.
constexpr double PICTURE_JUNE_8_NOON_MS = 1'780'920'000'000.0;

TEST(CalendarPictures, ARangeMonth) {
    CalendarSetup setup;
    setup.range = true;
    setup.value = CalendarValue::of(Date::range(picture_day(2026, 6, 5), picture_day(2026, 6, 12)));
    setup.unix_ms = PICTURE_JUNE_8_NOON_MS;
    setup.width = 300;
    setup.height = 260;
    CalendarStage cal(setup);
    ASSERT_TRUE(cal.started());
    EXPECT_EQ(cal.selected(), (PictureLines{"2026-06-05", "2026-06-06", "2026-06-07", "2026-06-08", "2026-06-09",
                                     "2026-06-10", "2026-06-11", "2026-06-12"}));
    auto match = cal.stage->matches("calendar_range_month");
    EXPECT_TRUE(match) << match.message;
}

TEST(CalendarPictures, TwoMonthsWithTheirTitles) {
    CalendarSetup setup;
    setup.value = CalendarValue::of(Date::single(picture_day(2026, 10, 28)));
    setup.months = 2;
    setup.width = 580;
    setup.height = 260;
    CalendarStage cal(setup);
    ASSERT_TRUE(cal.started());
    EXPECT_EQ(cal.header(), (PictureLines{"10 2026", "11 2026"}));
    // November 2026 begins on a Sunday: no October day opens its grid, and October's sixth row
    // (1 to 7 November) is hidden.
    EXPECT_EQ(cal.cells_of("2026-10-28").size(), 1u);
    EXPECT_EQ(cal.cells_of("2026-11-01").size(), 1u);
    auto match = cal.stage->matches("calendar_two_months");
    EXPECT_TRUE(match) << match.message;
}

TEST(CalendarPictures, TheYearPage) {
    CalendarSetup setup;
    setup.width = 300;
    setup.height = 200;
    CalendarStage cal(setup);
    ASSERT_TRUE(cal.started());
    ASSERT_TRUE(cal.click_label("2026"));
    // Today in 2026: the window is [1976, 2076) and its page holding 2026 starts at 2016.
    EXPECT_EQ(cal.selected(), (PictureLines{"2026", "2026"})) << "the year toggle and the year of today";
    EXPECT_EQ(cal.cells_of("2016").size(), 1u);
    EXPECT_EQ(cal.cells_of("2035").size(), 1u);
    EXPECT_TRUE(cal.cells_of("2036").empty());
    auto match = cal.stage->matches("calendar_year_page");
    EXPECT_TRUE(match) << match.message;
}

TEST(CalendarPictures, TheCharacterCellCalendar) {
    CalendarSetup setup;
    setup.cells = true;
    setup.range = true;
    setup.value = CalendarValue::of(Date::range(picture_day(2026, 10, 20), picture_day(2026, 10, 23)));
    setup.render_names = true;
    setup.width = 320;
    setup.height = 240;
    CalendarStage cal(setup);
    ASSERT_TRUE(cal.started());
    const std::string listing = cal.stage->listing();
    EXPECT_NE(listing.find("\"W\""), std::string::npos) << "weekday cells take the render hook\n" << listing;
    EXPECT_NE(listing.find("<10>"), std::string::npos) << "so does the month toggle\n" << listing;
    EXPECT_EQ(listing.find("<28>"), std::string::npos) << "day cells keep their numbers\n" << listing;
    EXPECT_NE(listing.find("\u2039"), std::string::npos) << "the navigation glyphs stay\n" << listing;
    auto match = cal.stage->matches("calendar_terminal");
    EXPECT_TRUE(match) << match.message;
}

}  // namespace
}  // namespace kiv_base::calendar
