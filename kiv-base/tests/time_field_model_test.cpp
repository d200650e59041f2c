// The time field's plain values: times in their script forms and the strict reader (two-digit
// fields, no leap second), the precision and hour-cycle decoders, segment entries in both cycles,
// the segment editor's digits, steps, clears, periods and moves, the text difference the hidden
// input is read with, and the bound on what one edit applies.

#include "kiv-base/tests/controls_support.h"
#include "kiv-base/time_field/editor.h"
#include "kiv-base/time_field/field.h"
#include "kiv-base/time_field/time_field.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

namespace kiv_base::time_field {
namespace {

namespace component = kiv_core::element::component;
using kiv_base::testing::ScriptValues;

std::string clock_of(TimeOfDay t) { return std::string(format_time(t.seconds, t.fraction, true).view()); }

TEST(TimeValues, ScriptFormsWriteTheSecondsOnlyWhenSet) {
    ScriptValues js;
    struct WriteCase {
        TimeOfDay time;
        const char* want;
    };
    const WriteCase writes[] = {
        {TimeOfDay::of(0, 0), "\"00:00\""},       {TimeOfDay::of(23, 59, 59), "\"23:59:59\""},
        {TimeOfDay::of(12, 0, 30), "\"12:00:30\""}, {TimeOfDay::of(9, 30), "\"09:30\""},
        {TimeOfDay{TimeOfDay::of(9, 30).seconds, 500}, "\"09:30\""},
    };
    for (const auto& w : writes) {
        auto made = kiv_core::element::value::to_js(w.time, js.host);
        ASSERT_TRUE(made);
        EXPECT_EQ(js.host.to_json(made->raw())->dump(), w.want);
    }
    EXPECT_EQ(js.data(TimeFieldEvent(TimeOfDay::of(10, 15))), R"({"value":"10:15"})");
    EXPECT_EQ(js.data(TimeFieldEvent(TimeOfDay::of(10, 15, 7))), R"({"value":"10:15:07"})");
}

TEST(TimeValues, TheReaderTakesExactlyWhatTheFormatterWrites) {
    component::TsTypes types;
    const auto rows = TimeFieldProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{"value", "defaultValue", "precision", "hourCycle", "disabled",
                                        "accessibilityLabel", "segmentClass", "segmentStyle", "separatorClass",
                                        "separatorStyle", "renderSegment"}));
    ScriptValues js;
    EXPECT_EQ(js.decoded<TimeOfDay>(rows[1], "\"  07:05 \""), TimeOfDay::of(7, 5));
    EXPECT_EQ(js.decoded<TimeOfDay>(rows[1], "\"07:05:09\""), TimeOfDay::of(7, 5, 9));
    EXPECT_EQ(js.decoded<TimeOfDay>(rows[1], "\"\\t23:59:59\\n\""), TimeOfDay::of(23, 59, 59));
    EXPECT_EQ(js.decoded<OptionalTime>(rows[0], "null"), std::make_optional(OptionalTime()));
    // "23:59:60" and "23:59:61" would be a time past the day's last second.
    for (const char* bad : {"\"24:00\"", "\"12:60\"", "\"07:05 AM\"", "\"0705\"", "705", "null", "\"9:30\"",
                            "\"23:59:60\"", "\"23:59:61\"", "\"07:05:\"", "\"07-05\"", "\"\"", "\"07:05:09.5\"",
                            "\"０７:05\""})
        EXPECT_TRUE(js.refusal(rows[1], bad).starts_with("expected a time of day (`09:30`, `09:30:15`), got"))
            << bad << ": " << js.refusal(rows[1], bad);
    EXPECT_EQ(parse_time("23:59:60"), std::nullopt);
    for (const char* bad : {"\"Minute\"", "\"seconds\"", "\"\"", "1"})
        EXPECT_TRUE(js.refusal(rows[2], bad).starts_with(R"(expected one of "minute" | "second", got)")) << bad;
    for (const char* bad : {"\"H12\"", "\"h24\"", "12", "null"})
        EXPECT_TRUE(js.refusal(rows[3], bad).starts_with(R"(expected one of "h23" | "h12", got)")) << bad;
    EXPECT_EQ(js.decoded<HourCycle>(rows[3], "\"h12\""), HourCycle::H12);
    EXPECT_EQ(js.decoded<TimePrecision>(rows[2], "\"second\""), TimePrecision::Second);
    EXPECT_EQ(js.refusal(rows[10], "5"), "expected a function, got 5");
    EXPECT_EQ(js.decoded<OptionalRenderer>(rows[10], "null"), std::make_optional(OptionalRenderer()));
    EXPECT_EQ(rows[10].kind, component::PropKind::Render);
    // Every formatted time reads back as itself.
    for (uint32_t s = 0; s < SECONDS_PER_DAY; s += 37) {
        const TimeOfDay t{s, 0};
        EXPECT_EQ(parse_time(format_time(s, 0, true).view()), t);
    }
}

// Under a decimal-comma process locale every text reads and writes the same.
TEST(TimeValues, ADecimalCommaLocaleChangesNoText) {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the setup makes de_DE.UTF-8";
    std::locale::global(std::locale("de_DE.UTF-8"));
    EXPECT_EQ(format_time(TimeOfDay::of(21, 5, 7).seconds, 0, true).view(), "21:05:07");
    EXPECT_EQ(display_time(TimeOfDay::of(21, 5, 7).seconds, true, true), "09:05:07 PM");
    EXPECT_EQ(read_time(" 07:05:09 "), TimeOfDay::of(7, 5, 9));
    EXPECT_EQ(segment_entry(TimeOfDay::of(12, 0), true, TimeSegment::Period).label, SharedString("PM"));
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST(TimeValues, SegmentEntriesInBothCycles) {
    struct EntryCase {
        TimeOfDay time;
        bool hour12;
        TimeSegment segment;
        uint32_t value;
        const char* label;
    };
    const EntryCase cases[] = {
        {TimeOfDay::of(0, 15), true, TimeSegment::Hour, 12, "12"},
        {TimeOfDay::of(12, 15), true, TimeSegment::Hour, 12, "12"},
        {TimeOfDay::of(13, 15), true, TimeSegment::Hour, 1, "01"},
        {TimeOfDay::of(11, 59, 59), true, TimeSegment::Period, 0, "AM"},
        {TimeOfDay::of(12, 0, 0), true, TimeSegment::Period, 1, "PM"},
        {TimeOfDay::of(0, 15), false, TimeSegment::Hour, 0, "00"},
        {TimeOfDay::of(9, 5), false, TimeSegment::Minute, 5, "05"},
        {TimeOfDay::of(9, 5, 7), false, TimeSegment::Second, 7, "07"},
    };
    for (const auto& c : cases) {
        const auto e = segment_entry(c.time, c.hour12, c.segment);
        EXPECT_EQ(e.value, c.value) << clock_of(c.time);
        EXPECT_EQ(e.label, SharedString(c.label)) << clock_of(c.time);
        EXPECT_EQ(e.segment, c.segment);
    }
    ScriptValues js;
    auto made = segment_entry(TimeOfDay::of(21, 5), true, TimeSegment::Hour).render_js(js.host);
    ASSERT_TRUE(made);
    EXPECT_EQ(js.host.to_json(made->raw())->dump(), R"({"segment":"hour","value":9,"label":"09"})");
    EXPECT_EQ(display_time(TimeOfDay::of(21, 5, 7).seconds, true, true), "09:05:07 PM");
    EXPECT_EQ(display_time(TimeOfDay::of(21, 5, 7).seconds, false, true), "09:05 PM");
    EXPECT_EQ(display_time(TimeOfDay::of(21, 5, 7).seconds, true, false), "21:05:07");
    EXPECT_EQ(display_time(TimeOfDay::of(0, 5).seconds, false, true), "12:05 AM");
}

// An editor run: the start, then a list of operations, with the times and segments seen after.
struct EditorRun {
    const char* name;
    TimeOfDay start;
    bool seconds, hour12;
    TimeSegment segment;
    std::vector<std::function<bool(SegmentEditor&)>> ops;
    std::vector<std::string> want;  // "HH:MM:SS segment pending changed" after each operation
};

std::string editor_seen(const SegmentEditor& e, bool changed) {
    return fmt::format("{} {} {} {}", clock_of(e.time), variant_name(e.segment),
                       e.pending ? fmt::format("{}", *e.pending) : "-", changed ? "changed" : "same");
}

auto digit(uint32_t d) {
    return [d](SegmentEditor& e) { return e.input_digit(d); };
}
auto stepped(int32_t d) {
    return [d](SegmentEditor& e) { return e.step(d); };
}
bool cleared(SegmentEditor& e) { return e.clear_segment(); }

TEST(TimeEditor, DigitsStepsClearsAndPeriodsByTheTable) {
    using S = TimeSegment;
    const auto at = [](uint32_t h, uint32_t m, uint32_t s = 0) { return TimeOfDay::of(h, m, s); };
    const EditorRun runs[] = {
        {"9 3 0 at midnight", at(0, 0), false, false, S::Hour, {digit(9), digit(3), digit(0)},
         {"09:00:00 Minute - changed", "09:03:00 Minute 3 changed", "09:30:00 Minute - changed"}},
        {"2 3 into the hour", at(0, 0), false, false, S::Hour, {digit(2), digit(3)},
         {"02:00:00 Hour 2 changed", "23:00:00 Minute - changed"}},
        {"2 4: the second digit starts again", at(0, 0), false, false, S::Hour, {digit(2), digit(4)},
         {"02:00:00 Hour 2 changed", "04:00:00 Minute - changed"}},
        {"2 5", at(0, 0), false, false, S::Hour, {digit(2), digit(5)},
         {"02:00:00 Hour 2 changed", "05:00:00 Minute - changed"}},
        {"12-hour 0 then 9 at 15:00", at(15, 0), false, true, S::Hour, {digit(0), digit(9)},
         {"12:00:00 Hour 0 changed", "21:00:00 Minute - changed"}},
        {"12-hour 1 2 at 03:00", at(3, 0), false, true, S::Hour, {digit(1), digit(2)},
         {"01:00:00 Hour 1 changed", "00:00:00 Minute - changed"}},
        {"12-hour 0 0 stays pending", at(3, 0), false, true, S::Hour, {digit(0), digit(0)},
         {"00:00:00 Hour 0 changed", "00:00:00 Hour 0 same"}},
        {"minute 6, then 5 9", at(9, 45), false, false, S::Minute, {digit(6), digit(5), digit(9)},
         {"09:06:00 Minute - changed", "09:05:00 Minute 5 changed", "09:59:00 Minute - changed"}},
        {"a digit on the period", at(9, 0), false, true, S::Period, {digit(5)}, {"09:00:00 Period - same"}},
        {"steps wrap without carry", at(23, 59), false, false, S::Minute, {stepped(1)}, {"23:00:00 Minute - changed"}},
        {"hour step up at 23:59", at(23, 59), false, false, S::Hour, {stepped(1)}, {"00:59:00 Hour - changed"}},
        {"hour step down at midnight", at(0, 0), false, false, S::Hour, {stepped(-1)}, {"23:00:00 Hour - changed"}},
        {"12-hour steps keep the half", at(11, 30), false, true, S::Hour, {stepped(1), stepped(-1), stepped(-1)},
         {"00:30:00 Hour - changed", "11:30:00 Hour - changed", "10:30:00 Hour - changed"}},
        {"12-hour step at 23:30", at(23, 30), false, true, S::Hour, {stepped(1)}, {"12:30:00 Hour - changed"}},
        {"period steps", at(9, 15), false, true, S::Period, {stepped(1), stepped(1), stepped(2)},
         {"21:15:00 Period - changed", "09:15:00 Period - changed", "09:15:00 Period - same"}},
        {"seconds wrap", at(1, 2, 0), true, false, S::Second, {stepped(-1)}, {"01:02:59 Second - changed"}},
        {"clear the 12-hour hour", at(17, 20), false, true, S::Hour, {cleared}, {"12:20:00 Hour - changed"}},
        {"clear the morning hour", at(5, 20), false, true, S::Hour, {cleared}, {"00:20:00 Hour - changed"}},
        {"clear the period", at(17, 20), false, true, S::Period, {cleared}, {"05:20:00 Period - changed"}},
        {"set the period only on it", at(9, 0), false, true, S::Hour,
         {[](SegmentEditor& e) { return e.set_period(true); },
          [](SegmentEditor& e) {
              e.select(TimeSegment::Period);
              return e.set_period(true);
          },
          [](SegmentEditor& e) { return e.toggle_period(); }},
         {"09:00:00 Hour - same", "21:00:00 Period - changed", "09:00:00 Period - changed"}},
        {"the last segment completes without moving", at(0, 0), false, false, S::Minute,
         {digit(4), digit(2), digit(1)},
         {"00:04:00 Minute 4 changed", "00:42:00 Minute - changed", "00:01:00 Minute 1 changed"}},
        {"moves keep a pending digit only at the ends", at(0, 0), false, false, S::Hour,
         {digit(1),
          [](SegmentEditor& e) {
              e.previous_segment();
              return false;
          },
          [](SegmentEditor& e) {
              e.next_segment();
              return false;
          },
          [](SegmentEditor& e) {
              e.next_segment();
              return false;
          }},
         {"01:00:00 Hour 1 changed", "01:00:00 Hour 1 same", "01:00:00 Minute - same", "01:00:00 Minute - same"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        SegmentEditor e(run.start, run.seconds, run.hour12);
        e.segment = run.segment;
        std::vector<std::string> seen;
        for (const auto& op : run.ops) {
            const bool changed = op(e);
            seen.push_back(editor_seen(e, changed));
        }
        EXPECT_EQ(seen, run.want);
    }
}

TEST(TimeEditor, ConfigureAndSetTime) {
    SegmentEditor e(TimeOfDay{TimeOfDay::of(9, 30, 15).seconds, 77}, true, false);
    EXPECT_EQ(e.time, TimeOfDay::of(9, 30, 15));  // the fraction dropped
    e.select(TimeSegment::Second);
    e.configure(false, false);
    EXPECT_EQ(e.time, TimeOfDay::of(9, 30));
    EXPECT_EQ(e.segment, TimeSegment::Hour);
    e.select(TimeSegment::Second);  // not in the list: nothing
    EXPECT_EQ(e.segment, TimeSegment::Hour);
    e.input_digit(1);
    e.set_time(TimeOfDay::of(1, 30, 40));  // the seconds drop: the same time, the digit stays
    EXPECT_EQ(e.pending, std::optional<uint32_t>(1));
    e.set_time(TimeOfDay::of(2, 0));
    EXPECT_EQ(e.pending, std::nullopt);
    EXPECT_EQ(e.segment, TimeSegment::Hour);
    EXPECT_EQ(e.display_text(), "02:00");
    // Equality counts the pending digit.
    SegmentEditor a(TimeOfDay::of(2, 0), false, false), b = a;
    b.pending = 0;
    EXPECT_FALSE(a == b);
}

TEST(TimeInputText, TheDifferenceAndTheEditsOneTextMakes) {
    EXPECT_EQ(text_change("09:30", "09:307"), (TextChange{0, "7"}));
    EXPECT_EQ(text_change("09:30", "09:3"), (TextChange{1, ""}));
    // Everything selected and replaced by 7: the removed characters are counted, 7 inserted.
    EXPECT_EQ(text_change("09:30", "7"), (TextChange{5, "7"}));
    EXPECT_EQ(text_change("09:3é", "09:3e"), (TextChange{1, "e"}));
    EXPECT_EQ(typed_edits("0930"), (std::vector<uint8_t>{0, 9, 3, 0}));
    EXPECT_EQ(typed_edits("x a-P\xEF\xBC\x97"), (std::vector<uint8_t>{10, 11, 7}));
    EXPECT_EQ(typed_edits("é\xEF\xBC\x9A"), std::vector<uint8_t>{});  // U+FF1A is no digit
    // A megabyte of digits pasted at once: only its first 16 characters are applied.
    const std::string paste(1 << 20, '5');
    EXPECT_EQ(typed_edits(paste).size(), MAX_TYPED_CHARACTERS);
    const std::string letters = std::string(15, 'x') + "12345";
    EXPECT_EQ(typed_edits(letters), std::vector<uint8_t>{1});
    const auto big = text_change("09:30", "09:30" + paste);
    EXPECT_EQ(big.removed, 0u);
    EXPECT_EQ(big.inserted.size(), paste.size());
}

}  // namespace
}  // namespace kiv_base::time_field
