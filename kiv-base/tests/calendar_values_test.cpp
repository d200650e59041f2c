// The calendar's values: days of the proleptic Gregorian calendar and their arithmetic at the ends
// of the range, ISO day text both ways, the selection and `value` decoders with their messages, the
// five matcher forms (a long weekday list tested by its bit set), the year range, the marks, the
// item entries' script form and sameness, and the props table.

#include "kiv-base/calendar/calendar.h"
#include "kiv-base/calendar/grid.h"
#include "kiv-base/calendar/values.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::calendar {
namespace {

using kiv_base::testing::ScriptValues;

Day value_day(int32_t y, uint32_t m, uint32_t d) {
    auto day = Day::of(y, m, d);
    EXPECT_TRUE(day) << y << "-" << m << "-" << d;
    return day.value_or(Day{});
}

std::string value_text(const std::optional<Day>& d) { return d ? iso_text(*d) : "none"; }

std::string value_described(const Date& d) {
    if (!d.is_range()) return value_text(d.start);
    return "[" + value_text(d.start) + ", " + value_text(d.end) + "]";
}

TEST(CalendarDays, CountAndStepByTheGregorianCalendarAndStopAtItsEnds) {
    EXPECT_EQ(value_day(1970, 1, 1).serial, 0);
    EXPECT_EQ(value_day(1, 1, 1).ordinal(), 1);
    EXPECT_EQ(value_day(0, 12, 31).ordinal(), 0);
    // Proleptic: 1582 has no gap, 1500 is no leap year, 1600 is one.
    EXPECT_EQ(value_day(1582, 10, 4).plus_days(1), Day::of(1582, 10, 5));
    EXPECT_FALSE(Day::of(1500, 2, 29));
    EXPECT_TRUE(Day::of(1600, 2, 29));
    EXPECT_EQ(value_day(2026, 10, 28).weekday(), 3u) << "a Wednesday";
    EXPECT_EQ(value_day(2026, 2, 1).weekday(), 0u) << "a Sunday";
    struct ValueMonthCase {
        Day from;
        int64_t months;
        const char* to;
    } cases[] = {
        {value_day(2026, 1, 31), 1, "2026-02-28"},  {value_day(2028, 1, 31), 1, "2028-02-29"},
        {value_day(2026, 3, 31), -1, "2026-02-28"}, {value_day(2028, 2, 29), 12, "2029-02-28"},
        {value_day(2028, 2, 29), -12, "2027-02-28"}, {value_day(2026, 1, 15), -13, "2024-12-15"},
        {value_day(-1, 12, 31), 1, "0000-01-31"},  {value_day(0, 1, 1), -1, "-0001-12-01"},
        {Day::last(), 1, "none"},                {Day::first(), -1, "none"},
        {value_day(2026, 1, 1), 1'000'000, "none"}, {value_day(2026, 1, 1), INT64_MIN, "none"},
    };
    for (const ValueMonthCase& c : cases) EXPECT_EQ(value_text(c.from.plus_months(c.months)), c.to) << iso_text(c.from);
    EXPECT_EQ(value_text(Day::last().plus_days(1)), "none");
    EXPECT_EQ(value_text(Day::first().plus_days(-1)), "none");
    EXPECT_EQ(value_text(Day::first()), "-32767-01-01");
    EXPECT_EQ(value_text(Day::last()), "32767-12-31");
    EXPECT_EQ(value_day(2026, 5, 20).first_of_month(), value_day(2026, 5, 1));
}

TEST(CalendarDays, IsoTextReadsBackExactlyWhatItWrites) {
    for (const Day d : {Day::first(), value_day(-1, 2, 3), value_day(0, 1, 1), value_day(999, 9, 9), value_day(2026, 10, 28),
                        value_day(9999, 12, 31), value_day(10000, 1, 1), Day::last()})
        EXPECT_EQ(parse_iso(iso_text(d)), std::optional<Day>(d)) << iso_text(d);
    for (const char* bad : {"", "2026-1-01", "2026-01-1", "26-01-01", "02026-01-01", "2026/01/01", "2026-13-01",
                            "2026-02-30", "-0000-01-01", "+2026-01-01", "2026-01-01T00", "40000-01-01", "2026-0a-01"})
        EXPECT_FALSE(parse_iso(bad)) << bad;
}

TEST(CalendarDates, DecodeFromScriptsWithTheirMessages) {
    struct ValueDateCase {
        const char* json;
        const char* expected;
    } cases[] = {
        {R"("  2026-10-28 ")", "2026-10-28"},
        {"null", "none"},
        {R"("2026-13-01")", R"(expected an ISO date (`2026-10-28`) or null, got "2026-13-01")"},
        {R"("28.10.2026")", R"(expected an ISO date (`2026-10-28`) or null, got "28.10.2026")"},
        {"20261028", "expected an ISO date (`2026-10-28`) or null, got 20261028"},
        {"[null, null]", "[none, none]"},
        {R"(["2026-10-28"])", R"(expected `[start, end]`, got ["2026-10-28"])"},
        {R"(["2026-10-28", 5])", "expected an ISO date (`2026-10-28`) or null, got 5"},
        {R"(["2026-10-28", "2026-10-01"])", "[2026-10-28, 2026-10-01]"},
        {R"([1, 2, 3])", "expected `[start, end]`, got [1,2,3]"},
    };
    ScriptValues js;
    for (const ValueDateCase& c : cases) {
        auto decoded = Date::from_js(js.in(c.json));
        EXPECT_EQ(decoded ? value_described(*decoded) : decoded.error().message(), c.expected) << c.json;
    }
    EXPECT_EQ(kiv_core::element::value::from_js<CalendarValue>(js.undefined()), CalendarValue::unset());
    const auto null = kiv_core::element::value::from_js<CalendarValue>(js.in("null"));
    ASSERT_TRUE(null);
    EXPECT_TRUE(null->is_set()) << "null is a controlled calendar with nothing selected";
    EXPECT_EQ(null->date(), Date::single(std::nullopt));
    EXPECT_NE(*null, CalendarValue::unset());
}

TEST(CalendarDates, EqualityFormsAndScriptForms) {
    const Day a = value_day(2026, 6, 5), b = value_day(2026, 6, 12);
    EXPECT_EQ((Date{Date::SINGLE, a, b}), Date::single(a)) << "a single date ignores its end";
    EXPECT_NE(Date::range(a, b), Date::range(a, std::nullopt));
    EXPECT_NE(Date::range(a, std::nullopt), Date::single(a));
    EXPECT_EQ(Date::single(a).formed(true), Date::range(a, std::nullopt));
    EXPECT_EQ(Date::range(a, b).formed(false), Date::single(a));
    ScriptValues js;
    auto json_of = [&](const Date& d) {
        auto made = d.to_js(js.host);
        return made ? js.host.to_json(made->raw())->dump() : made.error();
    };
    EXPECT_EQ(json_of(Date::single(a)), R"("2026-06-05")");
    EXPECT_EQ(json_of(Date::single(std::nullopt)), "null");
    EXPECT_EQ(json_of(Date::range(a, std::nullopt)), R"(["2026-06-05",null])");
    EXPECT_EQ(js.data(CalendarEvent(Date::range(a, b))), R"({"value":["2026-06-05","2026-06-12"]})");
    EXPECT_EQ(js.data(CalendarEvent(Date::single(b))), R"({"value":"2026-06-12"})");
}

TEST(CalendarMatchers, DecodeEveryFormAndTestDays) {
    ScriptValues js;
    const Day oct1 = value_day(2026, 10, 1), oct31 = value_day(2026, 10, 31);
    auto matcher = [&](const char* json) {
        auto m = Matcher::from_js(js.in(json));
        EXPECT_TRUE(m) << json << ": " << (m ? "" : m.error().message());
        return m ? *m : Matcher();
    };
    const Matcher weekend = matcher("[0, 6]");
    EXPECT_EQ(weekend.matched(value_day(2026, 10, 25)), Matcher::Answer::Yes) << "a Sunday";
    EXPECT_EQ(weekend.matched(value_day(2026, 10, 24)), Matcher::Answer::Yes) << "a Saturday";
    EXPECT_EQ(weekend.matched(value_day(2026, 10, 26)), Matcher::Answer::No);
    EXPECT_EQ(matcher("[]").matched(oct1), Matcher::Answer::No);
    EXPECT_EQ(matcher("[4, 4]").weekdays, (std::vector<uint8_t>{4, 4})) << "repeats stay";
    const Matcher from = matcher(R"({"from":"2026-10-01"})");
    EXPECT_EQ(from.form, Matcher::Form::Between);
    EXPECT_EQ(from.matched(oct1), Matcher::Answer::Yes);
    EXPECT_EQ(from.matched(Day::last()), Matcher::Answer::Yes);
    EXPECT_EQ(from.matched(value_day(2026, 9, 30)), Matcher::Answer::No);
    const Matcher to = matcher(R"({"to":"2026-10-01"})");
    EXPECT_EQ(to.matched(oct1), Matcher::Answer::Yes);
    EXPECT_EQ(to.matched(value_day(2026, 10, 2)), Matcher::Answer::No);
    const Matcher empty_span = matcher(R"({"from":"2026-10-05","to":"2026-10-01"})");
    EXPECT_EQ(empty_span.matched(value_day(2026, 10, 3)), Matcher::Answer::No);
    const Matcher october = matcher(R"({"before":"2026-10-01","after":"2026-10-31"})");
    EXPECT_EQ(october.form, Matcher::Form::Outside);
    EXPECT_EQ(october.matched(oct1), Matcher::Answer::No);
    EXPECT_EQ(october.matched(oct31), Matcher::Answer::No);
    EXPECT_EQ(october.matched(value_day(2026, 9, 30)), Matcher::Answer::Yes);
    EXPECT_EQ(october.matched(value_day(2026, 11, 1)), Matcher::Answer::Yes);
    EXPECT_EQ(matcher("{}").matched(oct1), Matcher::Answer::No);
    const Matcher both = matcher(R"({"from":"2026-10-05","before":"2026-10-01"})");
    EXPECT_EQ(both.form, Matcher::Form::Between) << "`before` is ignored beside `from`";
    EXPECT_EQ(both.matched(value_day(2026, 9, 1)), Matcher::Answer::No);
    const Matcher native = Matcher::of_predicate([](Day d) { return d.day() == 13; });
    EXPECT_EQ(native.matched(value_day(2026, 11, 13)), Matcher::Answer::Yes);
    EXPECT_EQ(native.matched(value_day(2026, 11, 12)), Matcher::Answer::No);

    struct MatcherRefusal {
        const char* json;
        const char* message;
    } refusals[] = {
        {"[7]", "expected days of the week, 0 (Sunday) to 6, got 7"},
        {"[1.5]", "expected days of the week, 0 (Sunday) to 6, got 1.5"},
        {R"([0, "1"])", R"(expected days of the week, 0 (Sunday) to 6, got "1")"},
        {"[-1]", "expected days of the week, 0 (Sunday) to 6, got -1"},
        {R"("weekends")", R"(expected a `DateMatcher`, got "weekends")"},
        {"5", "expected a `DateMatcher`, got 5"},
        {"true", "expected a `DateMatcher`, got true"},
        {R"({"from":"soon"})", R"(expected an ISO date (`2026-10-28`) or null, got "soon")"},
        {R"({"after":3})", "expected an ISO date (`2026-10-28`) or null, got 3"},
    };
    for (const MatcherRefusal& r : refusals) {
        auto m = Matcher::from_js(js.in(r.json));
        EXPECT_EQ(m ? "(decoded)" : m.error().message(), r.message) << r.json;
    }
    // The prop's decoder takes null and undefined as no matcher.
    auto none = kiv_core::element::value::from_js<std::optional<Matcher>>(js.in("null"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(CalendarMatchers, EqualByListSpanOrIdentityAndScriptsNever) {
    EXPECT_EQ(Matcher::of_weekdays({0, 6}), Matcher::of_weekdays({0, 6}));
    EXPECT_NE(Matcher::of_weekdays({0, 6}), Matcher::of_weekdays({6, 0}));
    const Day d = value_day(2026, 1, 1);
    EXPECT_EQ(Matcher::outside(d, std::nullopt), Matcher::outside(d, std::nullopt));
    EXPECT_NE(Matcher::outside(d, std::nullopt), Matcher::between(d, std::nullopt));
    const Matcher one = Matcher::of_predicate([](Day) { return true; });
    EXPECT_EQ(one, one);
    EXPECT_NE(one, Matcher::of_predicate([](Day) { return true; }));
    Matcher script;
    script.form = Matcher::Form::Script;
    EXPECT_NE(script, script) << "a script function set again is a change";
    EXPECT_EQ(script.matched(d), Matcher::Answer::Undecided);
}

// A weekday list of 100,000 entries decodes once, in linear time, and tests a day by its bit set:
// the list's length plays no part in a test.
TEST(CalendarMatchers, AHundredThousandWeekdaysTestADayByTheirBits) {
    std::string json = "[";
    for (int i = 0; i < 100'000; ++i) json += (i ? "," : "") + std::to_string(i % 2 == 0 ? 1 : 3);
    json += "]";
    ScriptValues js;
    auto m = Matcher::from_js(js.in(json.c_str()));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->weekdays.size(), 100'000u);
    EXPECT_EQ(m->weekday_bits, uint8_t((1u << 1) | (1u << 3)));
    Day d = value_day(2026, 1, 1);
    size_t disabled = 0;
    for (int i = 0; i < 700; ++i, d = *d.plus_days(1)) disabled += m->matched(d) == Matcher::Answer::Yes;
    EXPECT_EQ(disabled, 200u) << "Mondays and Wednesdays of 100 weeks";
}

TEST(CalendarYearRanges, TakeTwoWholeYearsInOrder) {
    ScriptValues js;
    auto years = YearRange::from_js(js.in("[1900, 2100]"));
    ASSERT_TRUE(years);
    EXPECT_EQ(*years, (YearRange{1900, 2100}));
    EXPECT_TRUE(YearRange::from_js(js.in("[-999999, 999999]")));
    for (const char* bad : {"[2100, 1900]", "[2000, 2000]", "[1999.5, 2000]", "[2000, 1000000]", "[2000]",
                            "[2000, 2001, 2002]", "2000", R"(["1990", "2000"])", "{}", "[null, 2000]"}) {
        auto refused = YearRange::from_js(js.in(bad));
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().message(),
                  "expected `[start, end]`, two years, the end after the start, got " +
                      kiv_core::element::Json::parse(bad).dump())
            << bad;
    }
}

TEST(CalendarMarks, FollowASingleDayAnUnfinishedRangeAndAWholeOne) {
    const Day s = value_day(2026, 6, 5), e = value_day(2026, 6, 12);
    auto flags = [](const Marks& m) {
        return std::string(m.selected ? "S" : "-") + (m.range_start ? "s" : "-") + (m.range_middle ? "m" : "-") +
               (m.range_end ? "e" : "-");
    };
    const Date range = Date::range(s, e);
    EXPECT_EQ(flags(marks_of(value_day(2026, 6, 4), range)), "----");
    EXPECT_EQ(flags(marks_of(s, range)), "Ss--");
    EXPECT_EQ(flags(marks_of(value_day(2026, 6, 8), range)), "S-m-");
    EXPECT_EQ(flags(marks_of(e, range)), "S--e");
    EXPECT_EQ(flags(marks_of(s, Date::range(s, s))), "Ss-e") << "a one-day range";
    EXPECT_EQ(flags(marks_of(s, Date::range(s, std::nullopt))), "S---") << "a range being picked";
    EXPECT_EQ(flags(marks_of(e, Date::range(s, std::nullopt))), "----");
    EXPECT_EQ(flags(marks_of(s, Date::single(s))), "S---");
    EXPECT_EQ(flags(marks_of(s, Date::range(e, s))), "---e") << "an end before its start: nothing lies between";
    EXPECT_EQ(flags(marks_of(value_day(2026, 6, 8), Date::range(e, s))), "----");
}

TEST(CalendarEntries, WriteTheirFieldsInOrderAndCompareAll) {
    ScriptValues js;
    CalendarEntry day(CalendarItemKind::Day, 28, 2026, 11);
    day.date = SharedString("2026-10-28");
    day.outside = true;
    auto json_of = [&](const CalendarEntry& e) {
        auto made = e.render_js(js.host);
        return made ? js.host.to_json(made->raw())->dump() : made.error();
    };
    EXPECT_EQ(json_of(day),
              R"({"kind":"day","value":28,"date":"2026-10-28","year":2026,"month":11,"today":false,"outside":true})");
    const CalendarEntry year(CalendarItemKind::Year, 2028, 2028, 0);
    EXPECT_EQ(json_of(year), R"({"kind":"year","value":2028,"year":2028,"month":0,"today":false,"outside":false})");
    CalendarEntry copy = day;
    EXPECT_TRUE(day.same(copy));
    copy.today = true;
    EXPECT_FALSE(day.same(copy));
    EXPECT_FALSE(day.same(year));
    const std::vector<std::string> kinds = {"previous", "monthToggle", "yearToggle", "next",
                                            "weekday",  "day",         "month",      "year"};
    for (uint8_t k = 0; k < 8; ++k) EXPECT_EQ(kind_text(CalendarItemKind(k)), kinds[k]);
}

TEST(CalendarProps, ListTheTwentyPropsAndRefuseBadValues) {
    TsTypes types;
    const auto rows = CalendarProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{"value", "defaultValue", "range", "numberOfMonths", "firstDayOfWeek",
                                        "disabledMatcher", "yearRange", "previousAccessibilityLabel",
                                        "nextAccessibilityLabel", "headerClass", "headerStyle", "bodyClass",
                                        "bodyStyle", "monthClass", "monthStyle", "rowClass", "rowStyle",
                                        "itemClass", "itemStyle", "renderItem"}));
    EXPECT_EQ(rows.back().kind, kiv_core::element::component::PropKind::Render);
    ScriptValues js;
    auto row = [&](std::string_view name) -> const PropSpec& {
        for (const auto& r : rows)
            if (r.name == name) return r;
        return rows.front();
    };
    EXPECT_EQ(js.refusal(row("numberOfMonths"), R"("2")"), R"(expected a number, got "2")");
    EXPECT_EQ(js.decoded<uint32_t>(row("numberOfMonths"), "2"), 2u);
    EXPECT_EQ(js.refusal(row("renderItem"), "5"), "expected a function, got 5");
    EXPECT_EQ(js.refusal(row("disabledMatcher"), R"("x")"), R"(expected a `DateMatcher`, got "x")");
    EXPECT_EQ(js.refusal(row("yearRange"), "[2000]"),
              "expected `[start, end]`, two years, the end after the start, got [2000]");
    EXPECT_EQ(js.decoded<std::optional<YearRange>>(row("yearRange"), "null"), std::optional<std::optional<YearRange>>(std::in_place));

    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    kiv_core::element::reactive::create_root([&] {
        CalendarProps props = CalendarProps::initial();
        EXPECT_EQ(props.value.get_untracked(), CalendarValue::unset());
        EXPECT_EQ(props.number_of_months.get_untracked(), 1u);
        auto unknown = props.set("values", std::nullopt);
        ASSERT_FALSE(unknown);
        EXPECT_EQ(unknown.error().message(), "unknown prop `values`");
        ASSERT_TRUE(props.set("numberOfMonths", kiv_core::element::call::AnyValue::of<uint32_t>(3)));
        EXPECT_EQ(props.number_of_months.get_untracked(), 3u);
        ASSERT_TRUE(props.set("numberOfMonths", std::nullopt));
        EXPECT_EQ(props.number_of_months.get_untracked(), 1u) << "a removed prop takes its default back";
        auto wrong = props.set("range", kiv_core::element::call::AnyValue::of<uint32_t>(3));
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().message(), "`range`: a value of another type");
    });
}

TEST(CalendarGeometry, MonthRowsAndTheMonthCount) {
    struct ValueRowsCase {
        Day first;
        uint32_t first_day;
        const char* start;
        uint32_t rows;
    } cases[] = {
        {value_day(2026, 2, 1), 0, "2026-02-01", 4}, {value_day(2026, 5, 1), 0, "2026-04-26", 6},
        {value_day(2026, 8, 1), 0, "2026-07-26", 6}, {value_day(2026, 8, 1), 1, "2026-07-27", 6},
        {value_day(2026, 11, 1), 1, "2026-10-26", 6}, {value_day(2026, 3, 1), 1, "2026-02-23", 6},
        {value_day(2026, 2, 1), 7, "2026-02-01", 4},  {value_day(2026, 2, 1), 8, "2026-01-26", 5},
    };
    for (const ValueRowsCase& c : cases) {
        const MonthRows r = month_rows(c.first, c.first_day);
        EXPECT_EQ(value_text(r.start), c.start) << iso_text(c.first) << " " << c.first_day;
        EXPECT_EQ(r.rows, c.rows) << iso_text(c.first) << " " << c.first_day;
    }
    EXPECT_EQ(shown_months(0), 1u);
    EXPECT_EQ(shown_months(1), 1u);
    EXPECT_EQ(shown_months(12), 12u);
    EXPECT_EQ(shown_months(4'000'000'000u), 12u) << "at most twelve month grids";
}

}  // namespace
}  // namespace kiv_base::calendar
