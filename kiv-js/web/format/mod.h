#pragma once
// Locale formatting for scripts: `Intl` with `NumberFormat` and `getCanonicalLocales`, and
// `toLocaleString` of numbers and big integers. Locales are negotiated against the language data
// the VM knows (English built in); options follow the usual Intl reading order and messages.

#include "kiv-js/web/format/date.h"
#include "kiv-js/web/format/locale.h"
#include "kiv-js/web/format/number.h"
#include "kiv-js/web/mod.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_js::web::format {

std::span<const Spec> classes();

// The native data of an `Intl.NumberFormat`.
class NumberFormat final : public Object {
public:
    js::V bound_format;
    number::NumberOptions options;
    locale::Locale locale;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// The native data of an `Intl.DateTimeFormat`: its zone and locale, and either the fields asked
// for or the date and time styles with the fields they stand for.
class DateTimeFormat final : public Object {
public:
    js::V bound_format;
    FormatZone zone;
    locale::Locale locale;
    std::string date_style;
    std::string time_style;
    date::DateFieldOptions fields;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// --- Option readers ---

// Absent for no options or an undefined value; otherwise one of `allowed` (the caller's own text)
// or a RangeError "Value {} out of range for option {}".
js::Result<std::optional<std::string_view>> string_option(JSContext* ctx, JSValueConst options, const char* name,
                                                          std::span<const std::string_view> allowed);
// Absent for no options or an undefined value; otherwise the floor of the number within
// [minimum, maximum], or a RangeError "{} value is out of range.".
js::Result<std::optional<uint8_t>> number_option(JSContext* ctx, JSValueConst options, const char* name,
                                                 uint8_t minimum, uint8_t maximum);
// The parts as an array of { type, value } objects.
js::Result<js::V> parts_array(JSContext* ctx, const std::vector<Part>& parts);

// --- Locale negotiation ---

// The canonical tags asked for (at most the first 64), without repeats; a RangeError
// "Incorrect locale information provided: {}" for a text that is no tag.
js::Result<std::vector<std::string>> requested(JSContext* ctx, JSValueConst locales);
// The locale formats use for `locales`: the first supported one, else the environment's, else
// "en-US".
js::Result<locale::Locale> resolve(JSContext* ctx, JSValueConst locales);
// The VM's language data (made with the VM's state); none once the state is released.
locale::Languages* languages(JSContext* ctx);

// --- Numbers ---

// The options record of a number format, read in order; the first failure stops the reading.
js::Result<number::NumberOptions> number_format(JSContext* ctx, JSValueConst options);
// A script value as an exact decimal: big integers and strings by their digits, anything else
// through ToNumber.
js::Result<number::Value> number_value(JSContext* ctx, JSValueConst value);

// `Number.prototype.toLocaleString` and `BigInt.prototype.toLocaleString`.
JSValue number_to_locale_string(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
// Which fields a date format shows when none is asked for.
enum class DateDefaults : uint8_t { Date, Time, All };

// The date options, read in order: the zone, the fields and the styles.
struct DateOptions {
    FormatZone zone;
    date::DateFieldOptions fields;
    std::string date_style;
    std::string time_style;
};
js::Result<DateOptions> date_format(JSContext* ctx, JSValueConst options, DateDefaults defaults);
// Writes the fields a date style and a time style stand for.
void styled(date::DateFieldOptions& fields, std::string_view date_style, std::string_view time_style,
            const locale::Dates& dates);
// The time value of a date argument: now for undefined; RangeError "Invalid time value" beyond
// ±8.64e15.
js::Result<double> time_value(JSContext* ctx, JSValueConst value);
// Takes the engine's own `Date` and defines `toLocaleString`, `toLocaleDateString` and
// `toLocaleTimeString` on its prototype.
js::Result<void> install_date_methods(JSContext* ctx, JSValueConst global);

// `Intl.getCanonicalLocales`.
JSValue get_canonical_locales(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
// A new `Intl` object over the built format constructors.
js::Result<js::V> make_intl(JSContext* ctx);

}  // namespace kiv_js::web::format
