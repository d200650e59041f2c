#include "kiv-base/calendar/values.h"

#include "kiv-core/text/white_space.h"

#include <cmath>
#include <utility>

namespace kiv_base::calendar {

namespace {

using js::JsIn;
using js::JsKind;
using js::JsOwned;
using js::JsRaw;

constexpr std::string_view ISO_EXPECTED = "an ISO date (`2026-10-28`) or null";
constexpr std::string_view PAIR_EXPECTED = "`[start, end]`";
constexpr std::string_view WEEKDAYS_EXPECTED = "days of the week, 0 (Sunday) to 6";
constexpr std::string_view MATCHER_EXPECTED = "a `DateMatcher`";
constexpr std::string_view YEARS_EXPECTED = "`[start, end]`, two years, the end after the start";

js::Result<JsOwned> day_to_js(const std::optional<Day>& day, const js::JsHost& host) {
    if (!day) return host.own(host.null());
    auto text = host.new_string(iso_text(*day));
    if (!text) return tl::make_unexpected(std::move(text.error()));
    return host.own(*text);
}

// A property of an object as a day; missing reads as null.
Decoded<std::optional<Day>> day_field(JsIn object, std::string_view name) {
    auto field = object.field(name);
    if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
    return date_from_js(field->in());
}

tl::expected<void, std::string> set(const js::JsHost& host, JsRaw object, std::string_view name,
                                    js::Result<JsRaw> value) {
    if (!value) return tl::make_unexpected(std::move(value.error()));
    return host.set_field(object, name, *value);
}

}  // namespace

Date Date::formed(bool as_range) const {
    if (as_range) return is_range() ? *this : range(start, std::nullopt);
    return is_range() ? single(start) : *this;
}

bool Date::operator==(const Date& other) const {
    if (form != other.form || start != other.start) return false;
    return !is_range() || end == other.end;
}

Decoded<std::optional<Day>> date_from_js(JsIn value) {
    if (value.is_nullish()) return std::optional<Day>();
    auto text = value.as_string();
    if (!text) return tl::make_unexpected(value.expected(ISO_EXPECTED));
    auto day = parse_iso(kiv_core::text::trim(*text));
    if (!day) return tl::make_unexpected(value.expected(ISO_EXPECTED));
    return std::optional<Day>(*day);
}

Decoded<Date> Date::from_js(JsIn value) {
    if (value.kind() == JsKind::Array) {
        auto length = value.array_len();
        if (!length) return tl::make_unexpected(PropError(std::move(length.error())));
        if (!*length || **length != 2) return tl::make_unexpected(value.expected(PAIR_EXPECTED));
        std::optional<Day> ends[2];
        for (size_t i = 0; i < 2; ++i) {
            auto element = value.index(i);
            if (!element) return tl::make_unexpected(PropError(std::move(element.error())));
            auto day = date_from_js(element->in());
            if (!day) return tl::make_unexpected(std::move(day.error()));
            ends[i] = *day;
        }
        return range(ends[0], ends[1]);
    }
    auto day = date_from_js(value);
    if (!day) return tl::make_unexpected(std::move(day.error()));
    return single(*day);
}

js::Result<JsOwned> Date::to_js(const js::JsHost& host) const {
    if (!is_range()) return day_to_js(start, host);
    auto first = day_to_js(start, host);
    if (!first) return first;
    auto second = day_to_js(end, host);
    if (!second) return second;
    std::vector<JsRaw> both;
    both.push_back(std::move(*first).into_raw());
    both.push_back(std::move(*second).into_raw());
    auto array = host.new_array(std::move(both));
    if (!array) return tl::make_unexpected(std::move(array.error()));
    return host.own(*array);
}

bool CalendarValue::operator==(const CalendarValue& other) const {
    if (!is_set() || !other.is_set()) return is_set() == other.is_set();
    return date() == other.date();
}

Matcher Matcher::of_weekdays(std::vector<uint8_t> days) {
    Matcher m;
    m.form = Form::Weekdays;
    for (uint8_t d : days) m.weekday_bits = uint8_t(m.weekday_bits | (1u << (d % 7)));
    m.weekdays = std::move(days);
    return m;
}

Matcher Matcher::outside(std::optional<Day> before, std::optional<Day> after) {
    Matcher m;
    m.form = Form::Outside;
    m.low = before;
    m.high = after;
    return m;
}

Matcher Matcher::between(std::optional<Day> from, std::optional<Day> to) {
    Matcher m;
    m.form = Form::Between;
    m.low = from;
    m.high = to;
    return m;
}

Matcher Matcher::of_predicate(DayPredicate test) {
    Matcher m;
    m.form = Form::Predicate;
    m.predicate = std::make_shared<const DayPredicate>(std::move(test));
    return m;
}

Matcher Matcher::of_script(ScriptMatcher function) {
    Matcher m;
    m.form = Form::Script;
    m.script = std::make_shared<const ScriptMatcher>(std::move(function));
    return m;
}

Matcher::Answer Matcher::matched(Day day) const {
    auto answer = [](bool yes) { return yes ? Answer::Yes : Answer::No; };
    switch (form) {
        case Form::Weekdays:
            return answer((weekday_bits >> day.weekday()) & 1u);
        case Form::Outside:
            return answer((low && day < *low) || (high && day > *high));
        case Form::Between:
            return answer((!low || day >= *low) && (!high || day <= *high));
        case Form::Predicate:
            return answer(predicate && (*predicate)(day));
        case Form::Script:
            return Answer::Undecided;
    }
    return Answer::No;
}

bool Matcher::operator==(const Matcher& other) const {
    if (form != other.form) return false;
    switch (form) {
        case Form::Weekdays:
            return weekdays == other.weekdays;
        case Form::Outside:
        case Form::Between:
            return low == other.low && high == other.high;
        case Form::Predicate:
            return predicate == other.predicate;
        case Form::Script:
            return false;
    }
    return false;
}

Decoded<Matcher> Matcher::from_js(JsIn value) {
    switch (value.kind()) {
        case JsKind::Array: {
            auto length = value.array_len();
            if (!length) return tl::make_unexpected(PropError(std::move(length.error())));
            const size_t count = length->value_or(0);
            std::vector<uint8_t> days;
            days.reserve(std::min<size_t>(count, 4096));
            for (size_t i = 0; i < count; ++i) {
                auto element = value.index(i);
                if (!element) return tl::make_unexpected(PropError(std::move(element.error())));
                const auto n = element->in().as_number();
                if (!n || !(*n >= 0) || !(*n < 7) || *n != std::trunc(*n))
                    return tl::make_unexpected(element->in().expected(WEEKDAYS_EXPECTED));
                days.push_back(uint8_t(*n));
            }
            return of_weekdays(std::move(days));
        }
        case JsKind::Object: {
            auto from = day_field(value, "from");
            if (!from) return tl::make_unexpected(std::move(from.error()));
            auto to = day_field(value, "to");
            if (!to) return tl::make_unexpected(std::move(to.error()));
            if (*from || *to) return between(*from, *to);
            auto before = day_field(value, "before");
            if (!before) return tl::make_unexpected(std::move(before.error()));
            auto after = day_field(value, "after");
            if (!after) return tl::make_unexpected(std::move(after.error()));
            return outside(*before, *after);
        }
        case JsKind::Function: {
            auto held = ScriptMatcher::from_js(value);
            if (!held) return tl::make_unexpected(value.expected("a function"));
            return of_script(std::move(*held));
        }
        default:
            return tl::make_unexpected(value.expected(MATCHER_EXPECTED));
    }
}

Decoded<YearRange> YearRange::from_js(JsIn value) {
    auto refused = [&] { return tl::make_unexpected(value.expected(YEARS_EXPECTED)); };
    if (value.kind() != JsKind::Array) return refused();
    auto length = value.array_len();
    if (!length) return tl::make_unexpected(PropError(std::move(length.error())));
    if (!*length || **length != 2) return refused();
    int32_t years[2] = {0, 0};
    for (size_t i = 0; i < 2; ++i) {
        auto element = value.index(i);
        if (!element) return tl::make_unexpected(PropError(std::move(element.error())));
        const auto n = element->in().as_number();
        if (!n || !std::isfinite(*n) || *n != std::trunc(*n) || !(std::fabs(*n) < 1'000'000)) return refused();
        years[i] = int32_t(*n);
    }
    if (!(years[0] < years[1])) return refused();
    return YearRange{years[0], years[1]};
}

Marks marks_of(Day day, const Date& value) {
    Marks m;
    if (value.complete()) {
        const Day s = *value.start, e = *value.end;
        m.selected = s <= day && day <= e;
        m.range_start = day == s;
        m.range_end = day == e;
        m.range_middle = s < day && day < e;
    } else {
        m.selected = value.start && *value.start == day;
    }
    return m;
}

std::string_view kind_text(CalendarItemKind kind) {
    switch (kind) {
        case CalendarItemKind::Previous:
            return "previous";
        case CalendarItemKind::MonthToggle:
            return "monthToggle";
        case CalendarItemKind::YearToggle:
            return "yearToggle";
        case CalendarItemKind::Next:
            return "next";
        case CalendarItemKind::Weekday:
            return "weekday";
        case CalendarItemKind::Day:
            return "day";
        case CalendarItemKind::Month:
            return "month";
        case CalendarItemKind::Year:
            return "year";
    }
    return "day";
}

bool CalendarEntry::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* entry = dynamic_cast<const CalendarEntry*>(&other);
    return entry && *entry == *this;
}

js::Result<JsOwned> CalendarEntry::to_js(const js::JsHost& host) const {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    JsOwned owned = host.own(*object);
    const JsRaw raw = owned.raw();
    if (auto r = set(host, raw, "kind", host.new_string(kind_text(kind))); !r) return tl::make_unexpected(r.error());
    if (auto r = set(host, raw, "value", host.new_number(value)); !r) return tl::make_unexpected(r.error());
    if (date)
        if (auto r = set(host, raw, "date", host.new_string(date->view())); !r) return tl::make_unexpected(r.error());
    if (auto r = set(host, raw, "year", host.new_number(year)); !r) return tl::make_unexpected(r.error());
    if (auto r = set(host, raw, "month", host.new_number(month)); !r) return tl::make_unexpected(r.error());
    if (auto r = set(host, raw, "today", host.new_bool(today)); !r) return tl::make_unexpected(r.error());
    if (auto r = set(host, raw, "outside", host.new_bool(outside)); !r) return tl::make_unexpected(r.error());
    return owned;
}

}  // namespace kiv_base::calendar

namespace kiv_core::element::value {

Decoded<kiv_base::calendar::CalendarValue> JsValue<kiv_base::calendar::CalendarValue>::from_js(JsIn v) {
    if (v.kind() == JsKind::Undefined) return kiv_base::calendar::CalendarValue::unset();
    auto date = kiv_base::calendar::Date::from_js(v);
    if (!date) return tl::make_unexpected(std::move(date.error()));
    return kiv_base::calendar::CalendarValue::of(*date);
}

}  // namespace kiv_core::element::value
