// The date picker's values: one date-time and ranges read from scripts with their messages, the
// `value` prop's unset and controlled forms, the presets list taken whole or refused at its first
// bad element, the ISO texts at each precision, the display patterns, our own strftime-style writer
// (every conversion it knows, the E and O modifiers, the ones it refuses, a megabyte pattern), the
// props table and the events' payloads.

#include "kiv-base/date_picker/date_picker.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace kiv_base::date_picker {
namespace {

using kiv_base::testing::ScriptValues;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;

DayTime picker_at(int32_t y, uint32_t m, uint32_t d, uint32_t hh = 0, uint32_t mm = 0, uint32_t ss = 0) {
    const auto day = Day::of(y, m, d);
    EXPECT_TRUE(day) << y << "-" << m << "-" << d;
    return DayTime{day.value_or(Day{}), TimeOfDay::of(hh, mm, ss)};
}

std::string picker_end(const OptionalDayTime& at) {
    return at ? std::string(date_time_text(*at, TimePrecision::Second).view()) : "none";
}

std::string picker_described(const DateTime& v) {
    if (!v.is_range()) return picker_end(v.start);
    return "[" + picker_end(v.start) + ", " + picker_end(v.end) + "]";
}

constexpr const char* PICKER_ISO_REFUSAL =
    "expected an ISO date (`2026-10-28`), a date and time (`2026-10-28T09:30`) or null, got ";

TEST(DatePickerValues, ReadDateTimesAndRangesWithTheirMessages) {
    // What each text reads as; none: refused with the ISO message naming the text.
    struct PickerReadCase {
        const char* json;
        const char* read;
    } cases[] = {
        {R"("2026-10-28")", "2026-10-28T00:00:00"},
        {R"("  2026-10-28 ")", "2026-10-28T00:00:00"},
        {R"("2026-10-28T09:30")", "2026-10-28T09:30:00"},
        {R"("2026-10-28 09:30")", "2026-10-28T09:30:00"},
        {R"("2026-10-28T09:30:15")", "2026-10-28T09:30:15"},
        {R"("2026-10-28  09:30")", "2026-10-28T09:30:00"},
        {R"(" 2026-10-28T 09:30 ")", "2026-10-28T09:30:00"},
        {R"("2026-10-28T23:59:59")", "2026-10-28T23:59:59"},
        {R"("-0044-03-15T12:00")", "-0044-03-15T12:00:00"},
        {"null", "none"},
        {R"("2026-10-28t09:30")", nullptr},
        {R"("2026-10-28T")", nullptr},
        {R"("2026-10-28T09")", nullptr},
        {R"("2026-10-28 T09:30")", nullptr},
        {R"("28-10-2026")", nullptr},
        {R"("2026-10-28\t09:30")", nullptr},
        {R"("2026-02-30")", nullptr},
        {R"("2026-13-01T09:30")", nullptr},
        // The C reader's seconds run to 61; a time of day ends at 59.
        {R"("2026-10-28T23:59:60")", nullptr},
        {R"("2026-10-28T23:59:61")", nullptr},
        {R"("2026-10-28T24:00")", nullptr},
        {R"("2026-10-28T9:30")", nullptr},
        {R"("2026-10-28T09:30:15.5")", nullptr},
        {R"("2026-10-28T09:30 PM")", nullptr},
        {R"("26-10-28")", nullptr},
        {R"("")", nullptr},
    };
    ScriptValues js;
    for (const PickerReadCase& c : cases) {
        auto decoded = date_time_from_js(js.in(c.json));
        const std::string got = decoded ? picker_end(*decoded) : decoded.error().message();
        EXPECT_EQ(got, c.read ? std::string(c.read) : std::string(PICKER_ISO_REFUSAL) + c.json) << c.json;
    }
    EXPECT_EQ(date_time_from_js(js.in("5")).error().message(), std::string(PICKER_ISO_REFUSAL) + "5");
    EXPECT_TRUE(date_time_from_js(js.undefined()));

    struct PickerRangeCase {
        const char* json;
        const char* expected;
    } ranges[] = {
        {R"(["2026-10-01", null])", "[2026-10-01T00:00:00, none]"},
        {"[null, null]", "[none, none]"},
        {R"(["2026-10-01T08:00", "2026-10-07 18:30:05"])", "[2026-10-01T08:00:00, 2026-10-07T18:30:05]"},
        {R"(["2026-10-01"])", R"(expected `[start, end]`, got ["2026-10-01"])"},
        {R"([1, 2, 3])", "expected `[start, end]`, got [1,2,3]"},
        {R"(["2026-10-01", "x"])", R"(expected an ISO date (`2026-10-28`), a date and time (`2026-10-28T09:30`) or null, got "x")"},
        {R"("2026-10-01 12:00")", "2026-10-01T12:00:00"},
    };
    for (const PickerRangeCase& c : ranges) {
        auto decoded = DateTime::from_js(js.in(c.json));
        EXPECT_EQ(decoded ? picker_described(*decoded) : decoded.error().message(), c.expected) << c.json;
    }

    using kiv_core::element::value::from_js;
    EXPECT_EQ(from_js<DatePickerValue>(js.undefined()), DatePickerValue::unset()) << "undefined leaves it uncontrolled";
    const auto null = from_js<DatePickerValue>(js.in("null"));
    ASSERT_TRUE(null);
    EXPECT_EQ(*null, DatePickerValue::of(DateTime::single(std::nullopt))) << "null: controlled and empty";
}

TEST(DatePickerValues, EqualityAndTheEmptyValues) {
    const DayTime a = picker_at(2026, 10, 1), b = picker_at(2026, 10, 7);
    DayTime late = a;
    late.time.fraction = 1;
    EXPECT_NE(DateTime::single(a), DateTime::single(late)) << "the fraction counts";
    EXPECT_EQ((DateTime{DateTime::SINGLE, a, b}), DateTime::single(a)) << "a single value has no end";
    EXPECT_NE(DateTime::range(a, std::nullopt), DateTime::single(a));
    EXPECT_EQ(DateTime::empty(true), DateTime::range(std::nullopt, std::nullopt));
    EXPECT_EQ(DateTime::empty(false), DateTime::single(std::nullopt));
    EXPECT_NE(DatePickerValue::unset(), DatePickerValue::of(DateTime::empty(false)));
}

TEST(DatePickerPresets, DecodeWholeOrNotAtAll) {
    ScriptValues js;
    const PropSpec row = kiv_base::prop_rows::value<Presets>("", "presets");
    const auto presets = js.decoded<Presets>(
        row, R"([{"label": "This week", "value": ["2026-10-25", "2026-10-31T23:59"]},
                 {"label": "Today", "value": "2026-10-28"},
                 {"label": "From Monday", "value": ["2026-10-26", null]}])");
    ASSERT_TRUE(presets);
    ASSERT_EQ(presets->size(), 3u);
    EXPECT_EQ((*presets)[0].label.view(), "This week");
    EXPECT_EQ(picker_described((*presets)[0].value), "[2026-10-25T00:00:00, 2026-10-31T23:59:00]");
    EXPECT_EQ(picker_described((*presets)[1].value), "2026-10-28T00:00:00");
    EXPECT_EQ(picker_described((*presets)[2].value), "[2026-10-26T00:00:00, none]");
    EXPECT_TRUE(js.decoded<Presets>(row, "[]")->empty());
    struct PickerPresetRefusal {
        const char* json;
        const char* message;
    } refusals[] = {
        {"null", "expected an array, got null"},
        {R"({"label": "x"})", R"(expected an array, got {"label":"x"})"},
        {R"([{"label": "Today"}])", "[0]: `value` is missing"},
        {R"([{"label": "Today", "value": null}])", "[0]: `value` is missing"},
        {R"([{"value": "2026-10-28"}])", "[0]: `label` is missing"},
        {R"([{"label": null, "value": "2026-10-28"}])", "[0]: `label` is missing"},
        {R"([{"label": "a", "value": "2026-10-28"}, 5])", "[1]: expected an object, got 5"},
        {R"([{"label": "a", "value": "2026-10-28"}, ["x"]])", R"([1]: expected an object, got ["x"])"},
        {R"([{"label": 5, "value": "2026-10-28"}])", "[0]: `label`: expected a string, got 5"},
        {R"([{"label": "a", "value": "2026-10-28"}, {"label": "b", "value": "2026-10-28T25:00"}])",
         "[1]: `value`: expected an ISO date (`2026-10-28`), a date and time (`2026-10-28T09:30`) or null, got "
         "\"2026-10-28T25:00\""},
        {R"([{"label": "a", "value": ["2026-10-28"]}])", R"([0]: `value`: expected `[start, end]`, got ["2026-10-28"])"},
    };
    for (const PickerPresetRefusal& r : refusals) EXPECT_EQ(js.refusal(row, r.json), r.message) << r.json;
}

TEST(DatePickerTexts, IsoTextsAndScriptFormsAtEachPrecision) {
    const DayTime evening = picker_at(2026, 10, 28, 21, 5, 9);
    EXPECT_EQ(date_time_text(evening, std::nullopt).view(), "2026-10-28");
    EXPECT_EQ(date_time_text(evening, TimePrecision::Minute).view(), "2026-10-28T21:05");
    EXPECT_EQ(date_time_text(evening, TimePrecision::Second).view(), "2026-10-28T21:05:09");
    EXPECT_EQ(date_time_text(picker_at(-44, 3, 15, 12), TimePrecision::Minute).view(), "-0044-03-15T12:00");
    ScriptValues js;
    const auto payload = [&](const DateTime& v, OptionalPrecision p) { return js.data(DatePickerEvent::change(v, p)); };
    EXPECT_EQ(payload(DateTime::single(evening), std::nullopt), R"({"value":"2026-10-28"})")
        << "dates alone drop the time";
    EXPECT_EQ(payload(DateTime::single(evening), TimePrecision::Second), R"({"value":"2026-10-28T21:05:09"})");
    EXPECT_EQ(payload(DateTime::single(std::nullopt), TimePrecision::Minute), R"({"value":null})");
    EXPECT_EQ(payload(DateTime::range(evening, std::nullopt), TimePrecision::Minute),
              R"({"value":["2026-10-28T21:05",null]})");
    EXPECT_EQ(payload(DateTime::empty(true), std::nullopt), R"({"value":[null,null]})");
    EXPECT_EQ(js.data(DatePickerEvent::open_change(true, popup::OpenChangeReason::BackdropPress)),
              R"({"open":true,"reason":"backdropPress"})");
    EXPECT_EQ(js.data(DatePickerEvent(DatePickerEvent::Kind::Cancel)), "undefined");

    // What the picker writes reads back to the same dates and, at that precision, times.
    for (const OptionalPrecision p : {OptionalPrecision(), OptionalPrecision(TimePrecision::Minute),
                                      OptionalPrecision(TimePrecision::Second)}) {
        const DateTime written = DateTime::range(evening, picker_at(32767, 12, 31, 23, 59, 59));
        auto made = date_time_to_js(written, p, js.host);
        ASSERT_TRUE(made);
        auto back = DateTime::from_js(kiv_core::element::JsIn{js.host, made->raw()});
        ASSERT_TRUE(back);
        const uint32_t keep = p == TimePrecision::Second ? 1 : p == TimePrecision::Minute ? 60 : 86400;
        EXPECT_EQ(back->start->day, written.start->day);
        EXPECT_EQ(back->start->time.seconds, written.start->time.seconds / keep * keep);
        EXPECT_EQ(back->end->time.seconds, written.end->time.seconds / keep * keep);
    }
}

TEST(DatePickerTexts, DisplayPatternsAndRanges) {
    struct PickerPatternCase {
        OptionalPrecision precision;
        HourCycle cycle;
        const char* pattern;
    } patterns[] = {
        {std::nullopt, HourCycle::H12, "%Y/%m/%d"},
        {TimePrecision::Minute, HourCycle::H23, "%Y/%m/%d %H:%M"},
        {TimePrecision::Minute, HourCycle::H12, "%Y/%m/%d %I:%M %p"},
        {TimePrecision::Second, HourCycle::H23, "%Y/%m/%d %H:%M:%S"},
        {TimePrecision::Second, HourCycle::H12, "%Y/%m/%d %I:%M:%S %p"},
    };
    for (const auto& p : patterns) EXPECT_EQ(display_pattern(std::nullopt, p.precision, p.cycle), p.pattern);
    EXPECT_EQ(display_pattern(SharedString("%d.%m."), TimePrecision::Second, HourCycle::H12), "%d.%m.")
        << "dateFormat is taken verbatim";

    const DateTime week = DateTime::range(picker_at(2026, 10, 1), picker_at(2026, 10, 7));
    EXPECT_EQ(week.format("%Y/%m/%d"), std::optional<SharedString>(SharedString("2026/10/01 - 2026/10/07")));
    EXPECT_FALSE(DateTime::range(picker_at(2026, 10, 1), std::nullopt).format("%Y/%m/%d"));
    EXPECT_FALSE(DateTime::single(std::nullopt).format("%Y/%m/%d"));
    EXPECT_EQ(DateTime::single(picker_at(2026, 10, 28, 21, 5, 9))
                  .format(display_pattern(std::nullopt, TimePrecision::Second, HourCycle::H12))
                  ->view(),
              "2026/10/28 09:05:09 PM");
    EXPECT_EQ(DateTime::single(picker_at(2026, 3, 1, 14, 5, 9))
                  .format(display_pattern(std::nullopt, TimePrecision::Second, HourCycle::H12))
                  ->view(),
              "2026/03/01 02:05:09 PM");
    EXPECT_FALSE(week.format("%Y %Q")) << "a conversion the writer does not know gives no text";
}

TEST(DatePickerFormat, WritesEveryConversionAsTheCLocaleDoes) {
    // Sunday 3 January 2027 falls in ISO week 53 of 2026; Monday 31 December 2029 in week 1 of 2030.
    const DayTime wed = picker_at(2026, 10, 28, 21, 5, 9);
    const DayTime sun = picker_at(2027, 1, 3, 0, 7, 0);
    const DayTime mon = picker_at(2029, 12, 31, 12, 0, 59);
    struct PickerFormatCase {
        DayTime at;
        const char* pattern;
        const char* text;
    } cases[] = {
        {wed, "%a %A %b %B %h", "Wed Wednesday Oct October Oct"},
        {wed, "%c", "Wed Oct 28 21:05:09 2026"},
        {wed, "%C %y %Y %G %g", "20 26 2026 2026 26"},
        {wed, "%d %e %j %m", "28 28 301 10"},
        {picker_at(2026, 2, 3), "%d|%e|%j", "03| 3|034"},
        {wed, "%D %F %x", "10/28/26 2026-10-28 10/28/26"},
        {wed, "%H %I %M %S %p", "21 09 05 09 PM"},
        {sun, "%H %I %p", "00 12 AM"},
        {mon, "%I %p", "12 PM"},
        {wed, "%r|%R|%T|%X", "09:05:09 PM|21:05|21:05:09|21:05:09"},
        {wed, "%u %w %U %W %V", "3 3 43 43 44"},
        {sun, "%u %w %U %W %V %G %g", "7 0 01 00 53 2026 26"},
        {mon, "%u %U %W %V %G %Y", "1 52 53 01 2030 2029"},
        {picker_at(2026, 1, 1), "%U %W %V %j", "00 00 01 001"},
        {wed, "%n%t%%", "\n\t%"},
        {wed, "%Ec|%EC|%Ex|%EX|%Ey|%EY", "Wed Oct 28 21:05:09 2026|20|10/28/26|21:05:09|26|2026"},
        {wed, "%Od %Oe %OH %OI %Om %OM %OS %Ou %OU %OV %Ow %OW %Oy", "28 28 21 09 10 05 09 3 43 44 3 43 26"},
        {wed, "plain text, no conversions", "plain text, no conversions"},
        {wed, "", ""},
        {picker_at(999, 1, 1), "%Y %C %y", "0999 09 99"},
        {picker_at(-1, 12, 31), "%Y %C %y %G %a", "-0001 -01 99 -0001 Fri"},
        {picker_at(32767, 12, 31), "%Y %G %V %j %a", "32767 32767 52 365 Sun"},
        {DayTime{Day::first(), TimeOfDay{}}, "%Y-%m-%d %a %G %V", "-32767-01-01 Sat -32768 53"},
        // The zone's conversions, the extensions of other libraries, stray modifiers and a lone "%".
        {wed, "%z", nullptr},
        {wed, "%Z", nullptr},
        {wed, "%k", nullptr},
        {wed, "%P", nullptr},
        {wed, "%s", nullptr},
        {wed, "%Ea", nullptr},
        {wed, "%Oa", nullptr},
        {wed, "%E", nullptr},
        {wed, "%-d", nullptr},
        {wed, "%10Y", nullptr},
        {wed, "100%", nullptr},
    };
    for (const PickerFormatCase& c : cases) {
        const auto text = format_day_time(c.pattern, c.at);
        if (!c.text)
            EXPECT_FALSE(text) << c.pattern << " gave " << text.value_or("");
        else
            EXPECT_EQ(text.value_or("(none)"), c.text) << c.pattern;
    }
}

// A megabyte pattern is written in one pass: every conversion and each run of plain text once.
TEST(DatePickerFormat, AMegabytePatternIsWrittenWhole) {
    std::string pattern;
    size_t units = 0;
    for (; pattern.size() < (1u << 20); ++units) pattern += "%Y-%m-%d|";
    const auto text = format_day_time(pattern, picker_at(2026, 10, 28));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), units * 11);
    EXPECT_EQ(text->substr(0, 22), "2026-10-28|2026-10-28|");
    std::string bad = pattern + "%z";
    EXPECT_FALSE(format_day_time(bad, picker_at(2026, 10, 28))) << "one bad conversion at the end refuses it all";
}

// Under a decimal-comma process locale nothing the picker reads or writes changes.
TEST(DatePickerTexts, AProcessLocaleChangesNoText) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed (./dev setup makes it)";
    const DayTime wed = picker_at(2026, 10, 28, 21, 5, 9);
    EXPECT_EQ(format_day_time("%c %p %x", wed), "Wed Oct 28 21:05:09 2026 PM 10/28/26");
    EXPECT_EQ(date_time_text(wed, TimePrecision::Second).view(), "2026-10-28T21:05:09");
    EXPECT_EQ(parse_date_time("2026-10-28 21:05:09"), std::optional<DayTime>(wed));
    std::setlocale(LC_ALL, before.c_str());
}

TEST(DatePickerProps, ListTheSixtyTwoPropsDecodeAndSetByName) {
    TsTypes types;
    const auto rows = DatePickerProps::spec(types);
    const std::vector<std::string> names = {
        "value", "defaultValue", "range", "open", "defaultOpen", "disabled", "accessibilityLabel", "dateFormat",
        "timePrecision", "hourCycle", "defaultTime", "cleanable", "presets", "numberOfMonths", "firstDayOfWeek",
        "disabledMatcher", "yearRange", "placement", "align", "offset", "margin", "popupClass", "popupStyle",
        "backdropClass", "backdropStyle", "contentClass", "contentStyle", "presetsClass", "presetsStyle",
        "presetClass", "presetStyle", "calendarClass", "calendarStyle", "previousAccessibilityLabel",
        "nextAccessibilityLabel", "headerClass", "headerStyle", "bodyClass", "bodyStyle", "monthClass", "monthStyle",
        "rowClass", "rowStyle", "itemClass", "itemStyle", "renderItem", "timeClass", "timeStyle", "timeLabel",
        "timeFieldClass", "timeFieldStyle", "timeAccessibilityLabel", "segmentClass", "segmentStyle",
        "separatorClass", "separatorStyle", "renderSegment", "clearButtonClass", "clearButtonStyle", "clearButton",
        "clearButtonAccessibilityLabel", "trigger"};
    EXPECT_EQ(kiv_base::testing::row_names(rows), names);
    EXPECT_EQ(names.size(), 62u);
    for (const auto& r : rows) {
        const bool slot = r.name == "timeLabel" || r.name == "clearButton" || r.name == "trigger";
        const bool render = r.name == "renderItem" || r.name == "renderSegment";
        EXPECT_EQ(r.kind, slot ? PropKind::Slot : render ? PropKind::Render : PropKind::Value) << r.name;
    }
    EXPECT_EQ(kiv_base::testing::event_names(DatePickerEvent::spec(types)),
              (std::vector<std::string>{"change", "openChange", "open", "close", "cancel"}));

    ScriptValues js;
    auto row = [&](std::string_view name) -> const PropSpec& {
        for (const auto& r : rows)
            if (r.name == name) return r;
        return rows.front();
    };
    struct PickerRefusal {
        const char* prop;
        const char* json;
        const char* message;
    } refusals[] = {
        {"hourCycle", "null", R"(expected one of "h23" | "h12", got null)"},
        {"presets", "null", "expected an array, got null"},
        {"timePrecision", R"("hour")", R"(expected one of "minute" | "second", got "hour")"},
        {"numberOfMonths", "-1", "expected an integer that fits u32, got -1"},
        {"numberOfMonths", "1.5", "expected an integer that fits u32, got 1.5"},
        {"numberOfMonths", R"("2")", R"(expected a number, got "2")"},
        {"defaultTime", R"("9:30 am")", "expected a time of day (`09:30`, `09:30:15`), got \"9:30 am\""},
        {"range", "null", "expected a boolean, got null"},
        {"renderItem", "5", "expected a function, got 5"},
        {"renderSegment", "5", "expected a function, got 5"},
        {"placement", R"("middle")", R"(expected one of "top" | "bottom" | "left" | "right", got "middle")"},
        {"align", R"("middle")", R"(expected one of "start" | "center" | "end", got "middle")"},
    };
    for (const PickerRefusal& r : refusals) EXPECT_EQ(js.refusal(row(r.prop), r.json), r.message) << r.prop << " " << r.json;
    EXPECT_EQ(js.decoded<OptionalPrecision>(row("timePrecision"), "null"), std::optional<OptionalPrecision>(std::in_place));
    EXPECT_EQ(js.decoded<OptionalTime>(row("defaultTime"), R"(" 09:30 ")"),
              std::optional<OptionalTime>(TimeOfDay::of(9, 30)));
    EXPECT_EQ(js.decoded<std::optional<bool>>(row("open"), "null"), std::optional<std::optional<bool>>(std::in_place));
    EXPECT_EQ(js.decoded<DateTime>(row("defaultValue"), "null"), std::optional<DateTime>(DateTime::single(std::nullopt)));
    EXPECT_EQ(js.decoded<DatePickerValue>(row("value"), "null"),
              std::optional<DatePickerValue>(DatePickerValue::of(DateTime::single(std::nullopt))));

    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    kiv_core::element::reactive::create_root([&] {
        DatePickerProps props = DatePickerProps::initial();
        EXPECT_EQ(props.value.get_untracked(), DatePickerValue::unset());
        EXPECT_EQ(props.default_value.get_untracked(), DateTime::single(std::nullopt));
        EXPECT_EQ(props.open.get_untracked(), std::nullopt);
        EXPECT_EQ(props.number_of_months.get_untracked(), 1u);
        EXPECT_EQ(props.first_day_of_week.get_untracked(), 0u);
        EXPECT_EQ(props.placement.get_untracked(), Placement::Bottom);
        EXPECT_EQ(props.align.get_untracked(), Align::Start);
        EXPECT_EQ(props.offset.get_untracked(), 0.0f);
        EXPECT_EQ(props.hour_cycle.get_untracked(), HourCycle::H23);
        for (const char* name : {"Value", "trigger"}) {
            auto refused = props.set(name, std::nullopt);
            ASSERT_FALSE(refused) << name;
            EXPECT_EQ(refused.error().message(), std::string("unknown prop `") + name + "`");
        }
        EXPECT_FALSE(props.set_slot("header", std::nullopt));
        ASSERT_TRUE(props.set("hourCycle", kiv_core::element::call::AnyValue::of<HourCycle>(HourCycle::H12)));
        ASSERT_TRUE(props.set("hourCycle", std::nullopt));
        EXPECT_EQ(props.hour_cycle.get_untracked(), HourCycle::H23) << "a removed prop takes its default back";
        auto wrong = props.set("presets", kiv_core::element::call::AnyValue::of<uint32_t>(3));
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().message(), "`presets`: a value of another type");
    });
}

}  // namespace
}  // namespace kiv_base::date_picker
