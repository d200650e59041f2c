// The date picker's values as scripts give them, and its pattern writer. A JSON input is decoded
// as a `DateTime`, a `value` and a list of presets: each decodes or says why, and a decoded value
// written at second precision decodes to the same value. Any other input is read as a date-time
// text (one that reads writes back to text that reads the same) and used as a display pattern for
// days at both ends of the calendar and between: the writer gives text or none, never more than a
// bounded multiple of the pattern's length.
#include "kiv-base/date_picker/values.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using kiv_base::date_picker::DatePickerValue;
using kiv_base::date_picker::DateRangePreset;
using kiv_base::date_picker::DateTime;
using kiv_base::date_picker::DayTime;
using kiv_base::time_field::TimeOfDay;
using kiv_base::time_field::TimePrecision;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;

namespace {

void check_value(const Json& doc) {
    JsonHost host(std::vector<Json>{doc});
    auto decoded = DateTime::from_js({host, host.arg(0)});
    auto value = kiv_core::element::value::from_js<DatePickerValue>({host, host.arg(0)});
    if (bool(decoded) != bool(value)) std::abort();
    if (!decoded) {
        if (decoded.error().message().empty()) std::abort();
        return;
    }
    if (!value->is_set() || !(*value->given == *decoded)) std::abort();
    auto written = kiv_base::date_picker::date_time_to_js(*decoded, TimePrecision::Second, host);
    if (!written) std::abort();
    auto again = DateTime::from_js({host, written->raw()});
    if (!again || !(*again == *decoded)) std::abort();
}

void check_presets(const Json& doc) {
    JsonHost host(std::vector<Json>{doc});
    auto decoded = kiv_core::element::value::from_js<std::vector<DateRangePreset>>({host, host.arg(0)});
    if (!decoded) {
        if (decoded.error().message().empty()) std::abort();
        return;
    }
    if (!doc.is_array() || decoded->size() != doc.size()) std::abort();
}

void check_pattern(std::string_view pattern) {
    using kiv_base::calendar::Day;
    const DayTime days[] = {DayTime{Day::first(), TimeOfDay{}}, DayTime{Day::last(), TimeOfDay::of(23, 59, 59)},
                            DayTime{*Day::of(2026, 10, 28), TimeOfDay::of(12, 0, 0)}};
    for (const DayTime& at : days) {
        auto text = kiv_base::date_picker::format_day_time(pattern, at);
        if (text && text->size() > 16 * pattern.size()) std::abort();
    }
    const auto range = DateTime::range(days[0], days[1]).format(pattern);
    if (range && range->view().size() > 32 * pattern.size() + 3) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) {
        if (auto at = kiv_base::date_picker::parse_date_time(text)) {
            const auto written = kiv_base::date_picker::date_time_text(*at, TimePrecision::Second);
            if (kiv_base::date_picker::parse_date_time(written.view()) != at) std::abort();
        }
        check_pattern(text);
        return 0;
    }
    check_value(doc);
    check_presets(doc);
    return 0;
}
