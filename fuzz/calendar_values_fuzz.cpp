// The calendar's values as scripts give them. A JSON input is decoded as a selection, a `value`, a
// disabled-day matcher and a year range: each decodes or says why, a decoded selection writes a
// script form that decodes to the same selection, a matcher answers for days across the calendar's
// range and a weekday list's bits are the list's numbers, and a year range is ordered. Any other
// input is day text: a day it names writes the same text back.
#include "kiv-base/calendar/values.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using kiv_base::calendar::CalendarValue;
using kiv_base::calendar::Date;
using kiv_base::calendar::Day;
using kiv_base::calendar::Matcher;
using kiv_base::calendar::YearRange;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;

namespace {

void check_date(const Json& doc) {
    JsonHost host(std::vector<Json>{doc});
    auto decoded = Date::from_js({host, host.arg(0)});
    auto value = kiv_core::element::value::from_js<CalendarValue>({host, host.arg(0)});
    if (bool(decoded) != bool(value)) std::abort();
    if (!decoded) {
        if (decoded.error().message().empty()) std::abort();
        return;
    }
    if (!value->is_set() || !(value->date() == *decoded)) std::abort();
    auto written = decoded->to_js(host);
    if (!written) std::abort();
    auto again = Date::from_js({host, written->raw()});
    if (!again || !(*again == *decoded)) std::abort();
}

void check_matcher(const Json& doc) {
    JsonHost host(std::vector<Json>{doc});
    auto decoded = Matcher::from_js({host, host.arg(0)});
    if (!decoded) {
        if (decoded.error().message().empty()) std::abort();
        return;
    }
    uint8_t bits = 0;
    for (uint8_t d : decoded->weekdays) {
        if (d > 6) std::abort();
        bits = uint8_t(bits | (1u << d));
    }
    if (bits != decoded->weekday_bits) std::abort();
    for (int64_t serial = Day::first().serial; serial <= Day::last().serial; serial += 7919) {
        const Day day = *Day::from_serial(serial);
        const auto answer = decoded->matched(day);
        if (answer == Matcher::Answer::Undecided && decoded->form != Matcher::Form::Script) std::abort();
        if (decoded->form == Matcher::Form::Weekdays &&
            (answer == Matcher::Answer::Yes) != bool((bits >> day.weekday()) & 1u))
            std::abort();
    }
}

void check_years(const Json& doc) {
    JsonHost host(std::vector<Json>{doc});
    auto decoded = YearRange::from_js({host, host.arg(0)});
    if (!decoded) {
        if (decoded.error().message().empty()) std::abort();
        return;
    }
    if (!(decoded->start < decoded->end) || decoded->start <= -1'000'000 || decoded->end >= 1'000'000) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) {
        if (auto day = kiv_base::calendar::parse_iso(text))
            if (kiv_base::calendar::iso_text(*day) != text) std::abort();
        return 0;
    }
    check_date(doc);
    check_matcher(doc);
    check_years(doc);
    return 0;
}
