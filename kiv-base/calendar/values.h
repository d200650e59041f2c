#pragma once
// The values the calendar works with and their script forms: the selection `Date` (one day, which
// may be absent, or a range with an optional start and end), the `value` prop's `CalendarValue`
// (unset, or a `Date`), the disabled-day rule `Matcher`, the year bounds `YearRange`, the body's
// `Mode`, a day's selection `Marks`, and the `CalendarEntry` that tells a render callback or a
// script what one calendar item is. The date picker builds on the same values.

#include "kiv-base/calendar/day.h"

#include "kiv-core/element/callback.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::calendar {

namespace js = kiv_core::element::js;
using kiv_core::element::PropError;
template <class T>
using Decoded = kiv_core::element::value::Decoded<T>;

// The selection: one day (or none), or a range [start, end] with either end optional. Nothing
// orders the two ends.
struct Date {
    static constexpr uint32_t SINGLE = 0;
    static constexpr uint32_t RANGE = 1;
    uint32_t form = SINGLE;
    std::optional<Day> start;
    std::optional<Day> end;

    static Date single(std::optional<Day> day) { return Date{SINGLE, day, std::nullopt}; }
    static Date range(std::optional<Day> from, std::optional<Day> to) { return Date{RANGE, from, to}; }
    bool is_range() const { return form == RANGE; }
    // A range with both ends.
    bool complete() const { return is_range() && start && end; }
    // In the form the `range` prop asks for: a single day becomes a range from it with no end, a
    // range becomes the single day of its start.
    Date formed(bool as_range) const;
    // The same form and start; for ranges also the same end.
    bool operator==(const Date& other) const;

    // ISO day text or null; a range as `[start, end]`.
    static Decoded<Date> from_js(js::JsIn value);
    js::Result<js::JsOwned> to_js(const js::JsHost& host) const;
};

// The `value` prop: unset (the calendar keeps its own selection) or a `Date` the caller owns. The
// `Date` layout with a third form, 2, for unset.
struct CalendarValue {
    static constexpr uint32_t UNSET = 2;
    uint32_t form = UNSET;
    std::optional<Day> start;
    std::optional<Day> end;

    static CalendarValue unset() { return CalendarValue{}; }
    static CalendarValue of(const Date& date) { return CalendarValue{date.form, date.start, date.end}; }
    bool is_set() const { return form != UNSET; }
    Date date() const { return Date{form, start, end}; }
    bool operator==(const CalendarValue& other) const;
};
// The owner's date, none while unset.
inline std::optional<Date> owner_value(const CalendarValue& v) {
    if (!v.is_set()) return std::nullopt;
    return v.date();
}

// ISO day text, null or undefined (no day); anything else fails with "an ISO date (`2026-10-28`) or null".
Decoded<std::optional<Day>> date_from_js(js::JsIn value);

using ScriptMatcher = kiv_core::element::callback::Callback<SharedString, bool>;
using DayPredicate = std::function<bool(Day)>;

// The rule that disables days.
struct Matcher {
    enum class Form : uint8_t { Weekdays = 0, Outside = 1, Between = 2, Predicate = 3, Script = 4 };
    enum class Answer : uint8_t { No = 0, Yes = 1, Undecided = 2 };

    Form form = Form::Outside;
    // Weekdays: the numbers as given (Sunday 0), and the set of them as bits, so that a day is
    // tested at once however long the list.
    std::vector<uint8_t> weekdays;
    uint8_t weekday_bits = 0;
    // Outside: `before`, `after`; Between: `from`, `to`.
    std::optional<Day> low;
    std::optional<Day> high;
    std::shared_ptr<const DayPredicate> predicate;
    std::shared_ptr<const ScriptMatcher> script;

    static Matcher of_weekdays(std::vector<uint8_t> days);
    static Matcher outside(std::optional<Day> before, std::optional<Day> after);
    static Matcher between(std::optional<Day> from, std::optional<Day> to);
    static Matcher of_predicate(DayPredicate test);
    static Matcher of_script(ScriptMatcher function);

    // Yes or no by the rule; a script function is undecided until the grid has asked it.
    Answer matched(Day day) const;
    // Lists by their numbers in order, spans by their bounds, predicates by identity; two script
    // functions are never equal, so setting one again is a change.
    bool operator==(const Matcher& other) const;

    static Decoded<Matcher> from_js(js::JsIn value);
};

// The years the year picker offers: [start, end), start < end.
struct YearRange {
    int32_t start = 0;
    int32_t end = 0;
    bool operator==(const YearRange&) const = default;
    static Decoded<YearRange> from_js(js::JsIn value);
};

// What the body shows.
enum class Mode : uint8_t { Days = 0, Months = 1, Years = 2 };

// A day's flags against the selection.
struct Marks {
    bool selected = false;
    bool range_start = false;
    bool range_end = false;
    bool range_middle = false;
    bool operator==(const Marks&) const = default;
};
Marks marks_of(Day day, const Date& value);

enum class CalendarItemKind : uint8_t {
    Previous = 0,
    MonthToggle = 1,
    YearToggle = 2,
    Next = 3,
    Weekday = 4,
    Day = 5,
    Month = 6,
    Year = 7,
};
// "previous", "monthToggle", "yearToggle", "next", "weekday", "day", "month", "year".
std::string_view kind_text(CalendarItemKind kind);

// What one item is, as a render callback and a script see it.
struct CalendarEntry final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    std::optional<SharedString> date;
    int32_t value = 0;
    int32_t year = 0;
    uint32_t month = 0;
    bool today = false;
    bool outside = false;
    CalendarItemKind kind = CalendarItemKind::Previous;

    CalendarEntry() = default;
    CalendarEntry(CalendarItemKind k, int32_t v, int32_t y, uint32_t m) : value(v), year(y), month(m), kind(k) {}
    bool operator==(const CalendarEntry& o) const {
        return date == o.date && value == o.value && year == o.year && month == o.month && today == o.today &&
               outside == o.outside && kind == o.kind;
    }
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    // { kind, value, date?, year, month, today, outside }
    js::Result<js::JsOwned> to_js(const js::JsHost& host) const;
    js::Result<js::JsOwned> render_js(const js::JsHost& host) const override { return to_js(host); }
};

// The two flags an item reports to accessibility.
struct States {
    kiv_core::element::reactive::Reactive<bool> selected{false};
    kiv_core::element::reactive::Reactive<bool> disabled{false};
    // Both constant false: the labels (titles, weekday headings).
    static States label() { return States{}; }
};

}  // namespace kiv_base::calendar

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::calendar::Date> {
    static Decoded<kiv_base::calendar::Date> from_js(JsIn v) { return kiv_base::calendar::Date::from_js(v); }
    static Result<JsOwned> to_js(const kiv_base::calendar::Date& d, const JsHost& host) { return d.to_js(host); }
};

// Undefined is unset; null and everything else decode as a `Date`.
template <>
struct JsValue<kiv_base::calendar::CalendarValue> {
    static Decoded<kiv_base::calendar::CalendarValue> from_js(JsIn v);
};

template <>
struct JsValue<kiv_base::calendar::Matcher> {
    static Decoded<kiv_base::calendar::Matcher> from_js(JsIn v) { return kiv_base::calendar::Matcher::from_js(v); }
};

template <>
struct JsValue<kiv_base::calendar::YearRange> {
    static Decoded<kiv_base::calendar::YearRange> from_js(JsIn v) { return kiv_base::calendar::YearRange::from_js(v); }
};

}  // namespace kiv_core::element::value
