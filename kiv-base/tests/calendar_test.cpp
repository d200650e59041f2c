// The calendar on the widget stage: today by the environment's time zone, the roving tab stop and
// its keys (disabled runs, page and year moves, right-to-left, several months), picks and their
// events for uncontrolled and controlled calendars and ranges, the month and year pickers, the
// month count's bound, what is mounted, and pictures of a range month, two months, the year page
// and the character-cell calendar.

#include "kiv-base/tests/calendar_support.h"

#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::calendar {
namespace {

namespace key = kiv_host::window::key;
using testing::CalendarSetup;
using testing::CalendarStage;
using StageLines = std::vector<std::string>;

constexpr uint32_t STAGE_SHIFT = kiv_host::window::modifier::SHIFT;
constexpr double STAGE_HOUR_MS = 3'600'000.0;

Day stage_day(int32_t y, uint32_t m, uint32_t d) { return *Day::of(y, m, d); }

CalendarValue stage_picked(int32_t y, uint32_t m, uint32_t d) { return CalendarValue::of(Date::single(stage_day(y, m, d))); }

// "Today" is the framework clock's instant in the environment's zone: at 02:30 UTC on 29 October
// New York still has the 28th, Kiritimati already the 29th afternoon; a zone the rules do not know
// counts as UTC.
TEST(CalendarOnStage, TodayIsTheClocksDayInTheEnvironmentsZone) {
    struct StageZoneCase {
        const char* zone;
        const char* today;
    } cases[] = {
        {"America/New_York", "2026-10-28"},
        {"UTC", "2026-10-29"},
        {"Pacific/Kiritimati", "2026-10-29"},
        {"Mars/Olympus", "2026-10-29"},
        {"Pacific/Pago_Pago", "2026-10-28"},
    };
    for (const StageZoneCase& c : cases) {
        CalendarSetup setup;
        setup.zone = c.zone;
        setup.unix_ms = testing::OCTOBER_28_NOON_MS + 14.5 * STAGE_HOUR_MS;
        CalendarStage cal(setup);
        ASSERT_TRUE(cal.started()) << c.zone;
        EXPECT_EQ(cal.header(), (StageLines{"10", "2026"})) << c.zone;
        ASSERT_TRUE(cal.tab_into_days()) << c.zone;
        EXPECT_EQ(cal.focused(), c.today) << c.zone;
    }
}

// One key table row: where the stop starts (the selected day, tabbed into), the keys, and where
// focus and the shown months end.
struct StageKeyRow {
    const char* what;
    CalendarSetup setup;
    std::vector<std::pair<uint16_t, uint32_t>> keys;
    const char* focused;
    StageLines header;
};

CalendarSetup stage_starting(Day value, uint32_t months = 1) {
    CalendarSetup s;
    s.value = CalendarValue::of(Date::single(value));
    s.months = months;
    return s;
}

CalendarSetup stage_with_matcher(CalendarSetup s, Matcher m) {
    s.matcher = std::move(m);
    return s;
}

CalendarSetup stage_rtl(CalendarSetup s) {
    s.rtl = true;
    return s;
}

CalendarSetup stage_monday_first(CalendarSetup s) {
    s.first_day = 1;
    return s;
}

TEST(CalendarOnStage, KeysMoveTheStopPastDisabledDaysAndAcrossMonths) {
    const Matcher tenth_to_14th = Matcher::between(stage_day(2026, 10, 10), stage_day(2026, 10, 14));
    // Every day but the 28th: the stop's own cell stays enabled so that it can take focus.
    const Matcher everything = Matcher::of_predicate([](Day d) { return d != *Day::of(2026, 10, 28); });
    const Matcher before_monday = Matcher::outside(stage_day(2026, 10, 26), std::nullopt);
    const Matcher week_but_wednesday = Matcher::of_predicate([](Day d) {
        return d >= *Day::of(2026, 10, 25) && d <= *Day::of(2026, 10, 31) && d.day() != 28;
    });
    const Matcher february_28 = Matcher::between(stage_day(2026, 2, 28), stage_day(2026, 2, 28));
    const StageKeyRow rows[] = {
        {"right over a disabled run", stage_with_matcher(stage_starting(stage_day(2026, 10, 9)), tenth_to_14th), {{key::RIGHT, 0}}, "2026-10-15", {"10", "2026"}},
        {"and back", stage_with_matcher(stage_starting(stage_day(2026, 10, 15)), tenth_to_14th), {{key::LEFT, 0}}, "2026-10-09", {"10", "2026"}},
        {"down a week", stage_starting(stage_day(2026, 10, 28)), {{key::DOWN, 0}}, "2026-11-04", {"11", "2026"}},
        {"up a week", stage_starting(stage_day(2026, 10, 2)), {{key::UP, 0}}, "2026-09-25", {"9", "2026"}},
        {"home and end, Sunday first", stage_starting(stage_day(2026, 10, 28)), {{key::HOME, 0}}, "2026-10-25", {"10", "2026"}},
        {"end", stage_starting(stage_day(2026, 10, 28)), {{key::END, 0}}, "2026-10-31", {"10", "2026"}},
        {"home, Monday first", stage_monday_first(stage_starting(stage_day(2026, 10, 28))), {{key::HOME, 0}}, "2026-10-26", {"10", "2026"}},
        {"home falls back to the stop", stage_with_matcher(stage_starting(stage_day(2026, 10, 28)), week_but_wednesday),
         {{key::HOME, 0}, {key::END, 0}}, "2026-10-28", {"10", "2026"}},
        {"home stops on the first enabled day", stage_with_matcher(stage_starting(stage_day(2026, 10, 28)), Matcher::between(stage_day(2026, 10, 25), stage_day(2026, 10, 26))),
         {{key::HOME, 0}}, "2026-10-27", {"10", "2026"}},
        {"pageup to a shorter month", stage_starting(stage_day(2026, 3, 31)), {{key::PAGE_UP, 0}}, "2026-02-28", {"2", "2026"}},
        {"pagedown to a disabled day goes on", stage_with_matcher(stage_starting(stage_day(2026, 1, 31)), february_28),
         {{key::PAGE_DOWN, 0}}, "2026-03-01", {"3", "2026"}},
        {"shift+pagedown from a leap day", stage_starting(stage_day(2028, 2, 29)), {{key::PAGE_DOWN, STAGE_SHIFT}}, "2029-02-28", {"2", "2029"}},
        {"shift+pageup from a leap day", stage_starting(stage_day(2028, 2, 29)), {{key::PAGE_UP, STAGE_SHIFT}}, "2027-02-28", {"2", "2027"}},
        {"right to left: left is the next day", stage_rtl(stage_starting(stage_day(2026, 10, 28))), {{key::LEFT, 0}}, "2026-10-29", {"10", "2026"}},
        {"right to left: right is the day before", stage_rtl(stage_starting(stage_day(2026, 10, 28))), {{key::RIGHT, 0}}, "2026-10-27", {"10", "2026"}},
        {"right to left: home unchanged", stage_rtl(stage_starting(stage_day(2026, 10, 28))), {{key::HOME, 0}}, "2026-10-25", {"10", "2026"}},
        {"every other day disabled: the searches give up", stage_with_matcher(stage_starting(stage_day(2026, 10, 28)), everything),
         {{key::RIGHT, 0}, {key::DOWN, 0}, {key::PAGE_DOWN, STAGE_SHIFT}}, "2026-10-28", {"10", "2026"}},
        {"400 disabled days before: left gives up", stage_with_matcher(stage_starting(stage_day(2026, 10, 26)), before_monday),
         {{key::LEFT, 0}}, "2026-10-26", {"10", "2026"}},
        {"two months: past the second shifts by one", stage_starting(stage_day(2026, 11, 28), 2), {{key::DOWN, 0}}, "2026-12-05", {"11 2026", "12 2026"}},
        {"two months: before the first makes it first", stage_starting(stage_day(2026, 10, 2), 2), {{key::UP, 0}}, "2026-09-25", {"9 2026", "10 2026"}},
        {"two months: inside moves nothing", stage_starting(stage_day(2026, 10, 28), 2), {{key::DOWN, 0}}, "2026-11-04", {"10 2026", "11 2026"}},
        {"the calendar's last day", stage_starting(Day::last()), {{key::RIGHT, 0}, {key::PAGE_DOWN, 0}, {key::PAGE_DOWN, STAGE_SHIFT}},
         "32767-12-31", {"12", "32767"}},
        {"its first day", stage_starting(Day::first()), {{key::LEFT, 0}, {key::UP, 0}, {key::PAGE_UP, STAGE_SHIFT}}, "-32767-01-01", {"1", "-32767"}},
        {"held down: repeated moves", stage_starting(stage_day(2026, 10, 28)), {{key::DOWN, 0}, {key::DOWN, 0}, {key::DOWN, 0}},
         "2026-11-18", {"11", "2026"}},
    };
    for (const StageKeyRow& row : rows) {
        CalendarStage cal(row.setup);
        ASSERT_TRUE(cal.started()) << row.what;
        ASSERT_TRUE(cal.tab_into_days()) << row.what;
        for (const auto& [code, modifiers] : row.keys) ASSERT_TRUE(cal.stage->key(code, modifiers)) << row.what;
        EXPECT_EQ(cal.focused(), row.focused) << row.what << "\n" << cal.stage->listing();
        EXPECT_EQ(cal.header(), row.header) << row.what;
        EXPECT_TRUE(cal.take().empty()) << row.what << ": moves report nothing";
    }
}

// Tabbing in lands on the stop; keys keep focus among the day cells; tabbing out and back starts
// again from the selected day.
TEST(CalendarOnStage, TheDayCellsOfferOneTabStop) {
    CalendarStage cal(stage_starting(stage_day(2026, 10, 28), 2));
    ASSERT_TRUE(cal.started());
    ASSERT_TRUE(cal.tab_into_days());
    EXPECT_EQ(cal.focused(), "2026-10-28");
    ASSERT_TRUE(cal.stage->key(key::RIGHT));
    ASSERT_TRUE(cal.stage->key(key::RIGHT));
    EXPECT_EQ(cal.focused(), "2026-10-30");
    ASSERT_TRUE(cal.stage->tab());
    EXPECT_EQ(cal.focused(), "?") << "the next stop after the grid is the plain view";
    ASSERT_TRUE(cal.stage->tab(true));
    EXPECT_EQ(cal.focused(), "2026-10-28") << "back in: the stop is computed afresh";
    ASSERT_TRUE(cal.stage->key(key::RETURN));
    EXPECT_EQ(cal.take(), (StageLines{"change 2026-10-28"}));
}

TEST(CalendarOnStage, PicksReportChangesInOrder) {
    {
        SCOPED_TRACE("uncontrolled");
        CalendarStage cal(CalendarSetup{});
        ASSERT_TRUE(cal.started());
        EXPECT_TRUE(cal.selected().empty());
        ASSERT_TRUE(cal.click_day("2026-10-30"));
        EXPECT_EQ(cal.take(), (StageLines{"change 2026-10-30"}));
        EXPECT_EQ(cal.selected(), (StageLines{"2026-10-30"}));
        ASSERT_TRUE(cal.click_day("2026-09-30"));
        EXPECT_EQ(cal.take(), (StageLines{"change 2026-09-30"}));
        EXPECT_EQ(cal.header(), (StageLines{"9", "2026"})) << "an outside day brings its month";
    }
    {
        SCOPED_TRACE("controlled, the value not written back");
        CalendarSetup setup;
        setup.value = stage_picked(2026, 10, 28);
        CalendarStage cal(setup);
        ASSERT_TRUE(cal.started());
        EXPECT_EQ(cal.selected(), (StageLines{"2026-10-28"}));
        ASSERT_TRUE(cal.click_day("2026-10-30"));
        EXPECT_EQ(cal.take(), (StageLines{"change 2026-10-30"}));
        EXPECT_EQ(cal.selected(), (StageLines{"2026-10-30"})) << "shown at once";
        const auto cell = *cal.setup.value_cell;
        ASSERT_TRUE(cal.change([cell] { cell->set(stage_picked(2026, 12, 3)); }));
        EXPECT_EQ(cal.selected(), (StageLines{"2026-12-03"}));
        EXPECT_EQ(cal.header(), (StageLines{"12", "2026"}));
        ASSERT_TRUE(cal.change([cell] { cell->set(CalendarValue::of(Date::single(std::nullopt))); }));
        EXPECT_TRUE(cal.selected().empty()) << "null: controlled, nothing selected";
        EXPECT_TRUE(cal.take().empty());
    }
    {
        SCOPED_TRACE("range");
        CalendarSetup setup;
        setup.range = true;
        setup.unix_ms = 1'780'920'000'000.0;  // 2026-06-08
        CalendarStage cal(setup);
        ASSERT_TRUE(cal.started());
        ASSERT_TRUE(cal.click_day("2026-06-10"));
        ASSERT_TRUE(cal.click_day("2026-06-05"));
        EXPECT_TRUE(cal.take().empty()) << "a pick before the start begins the range again";
        EXPECT_EQ(cal.selected(), (StageLines{"2026-06-05"}));
        ASSERT_TRUE(cal.click_day("2026-06-12"));
        EXPECT_EQ(cal.take(), (StageLines{"change [2026-06-05, 2026-06-12]"}));
        EXPECT_EQ(cal.selected().size(), 8u);
        ASSERT_TRUE(cal.click_day("2026-06-20"));
        EXPECT_TRUE(cal.take().empty()) << "a pick after a whole range starts a new one";
        ASSERT_TRUE(cal.click_day("2026-06-20"));
        EXPECT_EQ(cal.take(), (StageLines{"change [2026-06-20, 2026-06-20]"})) << "a one-day range";
    }
    {
        SCOPED_TRACE("a disabled day");
        CalendarSetup setup;
        setup.matcher = Matcher::of_weekdays({0, 6});
        CalendarStage cal(setup);
        ASSERT_TRUE(cal.started());
        ASSERT_TRUE(cal.click_day("2026-10-25"));
        EXPECT_TRUE(cal.take().empty());
        EXPECT_TRUE(cal.selected().empty());
        EXPECT_TRUE(cal.cells_of("2026-10-25").front().access.state.disabled);
    }
}

// A day picked in the second of two months becomes the first month shown; the focus goes with the
// picked day, by key and by pointer, so that the next key moves on from it. Controlled or not.
TEST(CalendarOnStage, TheFocusFollowsThePickedDayWhenTheMonthsShift) {
    CalendarSetup uncontrolled;
    uncontrolled.months = 2;
    uncontrolled.default_value = Date::single(stage_day(2026, 10, 28));
    CalendarSetup written_back = stage_starting(stage_day(2026, 10, 28), 2);
    written_back.accepts = true;
    const struct {
        const char* what;
        CalendarSetup setup;
    } rows[] = {
        {"uncontrolled", uncontrolled},
        {"controlled, written back", written_back},
        {"controlled, not written back", stage_starting(stage_day(2026, 10, 28), 2)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CalendarSetup setup = row.setup;
        setup.width = 640;
        CalendarStage cal(setup);
        ASSERT_TRUE(cal.started());
        ASSERT_TRUE(cal.tab_into_days());
        ASSERT_TRUE(cal.stage->key(key::PAGE_DOWN));
        EXPECT_EQ(cal.focused(), "2026-11-28");
        EXPECT_EQ(cal.header(), (StageLines{"10 2026", "11 2026"}));
        ASSERT_TRUE(cal.stage->key(key::RETURN));
        EXPECT_EQ(cal.take(), (StageLines{"change 2026-11-28"}));
        EXPECT_EQ(cal.header(), (StageLines{"11 2026", "12 2026"})) << "the picked day's month comes first";
        EXPECT_EQ(cal.selected(), (StageLines{"2026-11-28"}));
        EXPECT_EQ(cal.focused(), "2026-11-28") << "the focus stays on the picked day\n" << cal.stage->listing();
        ASSERT_TRUE(cal.stage->key(key::RIGHT));
        EXPECT_EQ(cal.focused(), "2026-11-29") << "and moves on from it";
        ASSERT_TRUE(cal.click_day("2026-12-10"));
        EXPECT_EQ(cal.take(), (StageLines{"change 2026-12-10"}));
        EXPECT_EQ(cal.header(), (StageLines{"12 2026", "1 2027"}));
        EXPECT_EQ(cal.focused(), "2026-12-10") << "a pressed day takes the focus too";
        ASSERT_TRUE(cal.stage->key(key::DOWN));
        EXPECT_EQ(cal.focused(), "2026-12-17");
    }
}

TEST(CalendarOnStage, TheMonthAndYearPickersChangeTheShownMonth) {
    CalendarStage cal(CalendarSetup{});
    ASSERT_TRUE(cal.started());
    ASSERT_TRUE(cal.click_label("10"));
    EXPECT_EQ(cal.cells_of("12").size(), 1u) << "the month cells replace the grid\n" << cal.stage->listing();
    ASSERT_TRUE(cal.click_label("2"));
    EXPECT_EQ(cal.header(), (StageLines{"2", "2026"}));
    ASSERT_TRUE(cal.click_label("2026"));
    EXPECT_EQ(cal.selected(), (StageLines{"2026", "2026"})) << "the year toggle and the year cell of 2026";
    ASSERT_TRUE(cal.click_label("2028"));
    EXPECT_EQ(cal.header(), (StageLines{"2", "2028"}));
}

// More than twelve months show twelve grids; a month's fifth and sixth week rows show only when it
// needs them; two months show their titles and no toggles.
TEST(CalendarOnStage, TheMonthCountIsBoundedAndWeekRowsFollowTheMonth) {
    {
        CalendarSetup setup = stage_starting(stage_day(2026, 10, 28), 13);
        setup.width = 2400;
        CalendarStage cal(setup);
        ASSERT_TRUE(cal.started());
        EXPECT_EQ(cal.header(), (StageLines{"10 2026", "11 2026", "12 2026", "1 2027", "2 2027", "3 2027", "4 2027",
                                            "5 2027", "6 2027", "7 2027", "8 2027", "9 2027"}));
        EXPECT_EQ(cal.cells_of("2027-10-10").size(), 0u) << "no thirteenth grid";
        const auto months = **cal.setup.months_cell;
        ASSERT_TRUE(cal.change([months] { months.set(0); }));
        EXPECT_EQ(cal.header(), (StageLines{"10", "2026"})) << "0 shows one month and the toggles";
    }
    {
        CalendarStage cal(stage_starting(stage_day(2026, 2, 10)));
        ASSERT_TRUE(cal.started());
        // February 2026 begins on a Sunday and has 28 days: four rows, 1 to 28 February.
        EXPECT_EQ(cal.cells_of("2026-02-01").size(), 1u);
        EXPECT_EQ(cal.cells_of("2026-02-28").size(), 1u);
        EXPECT_TRUE(cal.cells_of("2026-03-01").empty()) << "rows five and six are hidden\n" << cal.stage->listing();
        const auto value = **cal.setup.value_cell;
        ASSERT_TRUE(cal.change([value] { value.set(stage_picked(2026, 5, 10)); }));
        // May 2026 begins on a Friday: six rows, 26 April to 6 June.
        EXPECT_EQ(cal.header(), (StageLines{"5", "2026"}));
        EXPECT_EQ(cal.cells_of("2026-04-26").size(), 1u);
        EXPECT_EQ(cal.cells_of("2026-06-06").size(), 1u) << cal.stage->listing();
        EXPECT_TRUE(cal.cells_of("2026-04-25").empty());
    }
}

}  // namespace
}  // namespace kiv_base::calendar
