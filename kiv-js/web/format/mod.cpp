#include "kiv-js/web/format/mod.h"

#include "kiv-js/env/env.h"
#include "kiv-js/state/state.h"
#include "kiv-js/web/format/zone.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kiv_js::web::format {

namespace {

using js::Result;
using js::V;
using number::CurrencyDisplay;
using number::Grouping;
using number::Notation;
using number::NumberOptions;
using number::RoundingType;
using number::SignDisplay;
using number::Style;
using number::UnitDisplay;

constexpr std::string_view NUMBER_FORMAT_LABEL = "NumberFormat";
// At most this many requested locales are read.
constexpr double MAX_REQUESTED = 64;

JSValue number_result(Result<V> made) { return made ? made->release() : JS_EXCEPTION; }

std::string joined(const std::vector<Part>& parts) {
    std::string out;
    for (const Part& part : parts) out += part.text;
    return out;
}

// The locale the environment reports; before any report, the default environment's.
std::string environment_locale(JSContext* ctx) {
    if (const env::Env* environment = env::of(ctx)) return std::string(environment->current().locale.as_str());
    return std::string(kiv_core::platform::Locale().as_str());
}

// A script object to read options from, or undefined for none; null is refused.
Result<JSValueConst> options_object(JSContext* ctx, JSValueConst options) {
    if (JS_IsNull(options)) return tl::unexpected(js::type_error(ctx, "options must be an object"));
    return JS_IsObject(options) ? options : JSValueConst(JS_UNDEFINED);
}

template <typename T, size_t N>
T pick(std::string_view text, const std::array<std::string_view, N>& names, const std::array<T, N>& values) {
    for (size_t i = 0; i < N; ++i)
        if (names[i] == text) return values[i];
    return values[0];
}

// An option's value when it is given, read with the getter; undefined when not.
Result<V> raw_option(JSContext* ctx, JSValueConst options, const char* name) {
    if (!JS_IsObject(options)) return V();
    return js::get(ctx, options, name);
}

// Decimal texts are formatted with all their digits, so a text such as "1e2000000000" would be
// written out as two thousand million digits: a number whose written integer part would exceed this
// is refused before anything is made.
constexpr int32_t MAX_WRITTEN_INTEGER_DIGITS = 1'000'000;

Result<void> check_written_size(JSContext* ctx, const number::Value& value, const NumberOptions& options) {
    const auto* decimal = std::get_if<number::Decimal>(&value.v);
    if (!decimal || options.notation == Notation::Scientific || options.notation == Notation::Engineering) return {};
    if (decimal->exponent <= MAX_WRITTEN_INTEGER_DIGITS) return {};
    return tl::unexpected(js::range_error(
        ctx, fmt::format("kiv: numbers with more than {} integer digits cannot be formatted", MAX_WRITTEN_INTEGER_DIGITS)));
}

// Copies what a call needs out of the format's record; the borrow ends before any script runs.
Result<void> borrow_fields(JSContext* ctx, JSValueConst receiver, number::NumberOptions& options,
                           locale::Locale& out_locale) {
    auto format = data<NumberFormat>(ctx, receiver, NUMBER_FORMAT_LABEL);
    if (!format) return js::thrown();
    options = (*format)->options;
    out_locale = (*format)->locale;
    return {};
}

// The parts of one value under a number format object.
Result<std::vector<Part>> format_number(JSContext* ctx, JSValueConst receiver, JSValueConst value) {
    number::NumberOptions options;
    locale::Locale chosen;
    if (!borrow_fields(ctx, receiver, options, chosen)) return js::thrown();
    Result<number::Value> read = number_value(ctx, value);
    if (!read || !check_written_size(ctx, *read, options)) return js::thrown();
    return number::format(*read, options, *chosen.numbers, chosen.tag.as_str());
}

JSValue number_format_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    Result<locale::Locale> chosen = resolve(ctx, args[0]);
    if (!chosen) return JS_EXCEPTION;
    Result<NumberOptions> options = number_format(ctx, args[1]);
    if (!options) return JS_EXCEPTION;
    auto record = std::make_unique<NumberFormat>();
    record->options = std::move(*options);
    record->locale = std::move(*chosen);
    return number_result(instance(ctx, new_target, ClassIndex::NumberFormat, std::move(record)));
}

// The `format` getter of both format classes: one function per object, made on the first read, that
// formats its argument with that object and joins the parts.
template <typename Record, Result<std::vector<Part>> (*FORMAT)(JSContext*, JSValueConst, JSValueConst)>
JSValue bound_format(JSContext* ctx, JSValueConst this_value, std::string_view label) {
    {
        auto format = data<Record>(ctx, this_value, label);
        if (!format) return JS_EXCEPTION;
        if ((*format)->bound_format.is_object()) return (*format)->bound_format.copy().release();
    }
    Closure bound;
    bound.captured.push_back(V::dup(ctx, this_value));
    bound.call = [](JSContext* cx, std::span<V> captured, js::Args args) -> Result<V> {
        Result<std::vector<Part>> parts = FORMAT(cx, captured[0].get(), args[0]);
        if (!parts) return js::thrown();
        return js::string(cx, joined(*parts));
    };
    Result<V> made = new_closure(ctx, std::move(bound));
    if (!made) return JS_EXCEPTION;
    auto format = data<Record>(ctx, this_value, label);
    if (!format) return JS_EXCEPTION;
    (*format)->bound_format = made->copy();
    return made->release();
}

JSValue number_format_format(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return bound_format<NumberFormat, format_number>(ctx, this_value, NUMBER_FORMAT_LABEL);
}

JSValue number_format_to_parts(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::vector<Part>> parts = format_number(ctx, this_value, js::Args{argc, argv}[0]);
    if (!parts) return JS_EXCEPTION;
    return number_result(parts_array(ctx, *parts));
}

const char* notation_name(Notation notation) {
    switch (notation) {
    case Notation::CompactShort:
    case Notation::CompactLong: return "compact";
    case Notation::Standard: return "standard";
    case Notation::Scientific: return "scientific";
    case Notation::Engineering: return "engineering";
    }
    return "standard";
}

JSValue number_format_resolved_options(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    number::NumberOptions o;
    locale::Locale chosen;
    if (!borrow_fields(ctx, this_value, o, chosen)) return JS_EXCEPTION;
    V out = V::take(ctx, JS_NewObject(ctx));
    if (out.is_exception()) return JS_EXCEPTION;
    bool ok = true;
    const auto text = [&](const char* name, std::string_view value) {
        if (!ok) return;
        Result<V> s = js::string(ctx, value);
        ok = s && js::define_property(ctx, out.get(), name, std::move(*s), true);
    };
    const auto count = [&](const char* name, int32_t value) {
        if (ok) ok = js::define_property(ctx, out.get(), name, V::take(ctx, JS_NewInt32(ctx, value)), true).has_value();
    };
    text("locale", chosen.tag.as_str());
    text("numberingSystem", "latn");
    static constexpr std::array<const char*, 4> STYLES{"decimal", "percent", "currency", "unit"};
    text("style", STYLES[size_t(o.style.kind)]);
    if (o.style.kind == Style::Kind::Currency) {
        static constexpr std::array<const char*, 4> DISPLAYS{"symbol", "narrowSymbol", "code", "name"};
        text("currency", o.style.code);
        text("currencyDisplay", DISPLAYS[size_t(o.style.currency_display)]);
        text("currencySign", "standard");
    } else if (o.style.kind == Style::Kind::Unit) {
        static constexpr std::array<const char*, 3> DISPLAYS{"short", "narrow", "long"};
        text("unit", o.style.code);
        text("unitDisplay", DISPLAYS[size_t(o.style.unit_display)]);
    }
    count("minimumIntegerDigits", o.min_integer);
    const RoundingType type = o.rounding.type;
    if (type != RoundingType::SignificantDigits) {
        count("minimumFractionDigits", o.rounding.min_fraction);
        count("maximumFractionDigits", o.rounding.max_fraction);
    }
    if (type != RoundingType::FractionDigits) {
        count("minimumSignificantDigits", o.rounding.min_significant);
        count("maximumSignificantDigits", o.rounding.max_significant);
    }
    if (o.grouping == Grouping::False) {
        if (ok) ok = js::define_property(ctx, out.get(), "useGrouping", V::take(ctx, JS_FALSE), true).has_value();
    } else {
        static constexpr std::array<const char*, 3> GROUPINGS{"always", "auto", "min2"};
        text("useGrouping", GROUPINGS[size_t(o.grouping)]);
    }
    text("notation", notation_name(o.notation));
    if (o.notation == Notation::CompactShort || o.notation == Notation::CompactLong)
        text("compactDisplay", o.notation == Notation::CompactLong ? "long" : "short");
    static constexpr std::array<const char*, 5> SIGNS{"auto", "never", "always", "exceptZero", "negative"};
    text("signDisplay", SIGNS[size_t(o.sign)]);
    count("roundingIncrement", 1);
    text("roundingMode", "halfExpand");
    text("roundingPriority", type == RoundingType::MorePrecision   ? "morePrecision"
                             : type == RoundingType::LessPrecision ? "lessPrecision"
                                                                   : "auto");
    text("trailingZeroDisplay", o.strip_integer_zeros ? "stripIfInteger" : "auto");
    return ok ? out.release() : JS_EXCEPTION;
}

JSValue supported_locales_of(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Result<std::vector<std::string>> tags = requested(ctx, js::Args{argc, argv}[0]);
    if (!tags) return JS_EXCEPTION;
    locale::Languages* known = languages(ctx);
    std::vector<V> items;
    for (const std::string& tag : *tags) {
        if (!(known ? known->supported(tag) : locale::Languages().supported(tag))) continue;
        Result<V> s = js::string(ctx, tag);
        if (!s) return JS_EXCEPTION;
        items.push_back(std::move(*s));
    }
    return number_result(js::new_array(ctx, std::move(items)));
}


// --- Dates ---

constexpr std::string_view DATE_TIME_FORMAT_LABEL = "DateTimeFormat";
constexpr double MAX_TIME_VALUE = 8.64e15;

// The parts of one date under a date format object.
Result<std::vector<Part>> format_with(JSContext* ctx, JSValueConst receiver, JSValueConst value) {
    date::DateFieldOptions fields;
    FormatZone zone;
    locale::Locale chosen;
    {
        auto format = data<DateTimeFormat>(ctx, receiver, DATE_TIME_FORMAT_LABEL);
        if (!format) return js::thrown();
        fields = (*format)->fields;
        zone = (*format)->zone;
        chosen = (*format)->locale;
    }
    Result<double> time = time_value(ctx, value);
    if (!time) return js::thrown();
    int32_t offset = zone.offset;
    if (zone.kind == FormatZone::Kind::Local) {
        Result<int32_t> local = local_offset(ctx, *time);
        if (!local) return js::thrown();
        offset = *local;
    } else if (zone.kind == FormatZone::Kind::Utc) {
        offset = 0;
    }
    return date::format(offset, zone.kind, fields, *chosen.dates, *time);
}

JSValue date_time_format_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    Result<locale::Locale> chosen = resolve(ctx, args[0]);
    if (!chosen) return JS_EXCEPTION;
    Result<DateOptions> options = date_format(ctx, args[1], DateDefaults::Date);
    if (!options) return JS_EXCEPTION;
    if (!options->date_style.empty() || !options->time_style.empty())
        styled(options->fields, options->date_style, options->time_style, *chosen->dates);
    auto record = std::make_unique<DateTimeFormat>();
    record->zone = options->zone;
    record->fields = options->fields;
    record->date_style = std::move(options->date_style);
    record->time_style = std::move(options->time_style);
    record->locale = std::move(*chosen);
    return number_result(instance(ctx, new_target, ClassIndex::DateTimeFormat, std::move(record)));
}

JSValue date_time_format_format(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return bound_format<DateTimeFormat, format_with>(ctx, this_value, DATE_TIME_FORMAT_LABEL);
}

JSValue date_time_format_to_parts(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::vector<Part>> parts = format_with(ctx, this_value, js::Args{argc, argv}[0]);
    if (!parts) return JS_EXCEPTION;
    return number_result(parts_array(ctx, *parts));
}

JSValue date_time_format_resolved_options(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    date::DateFieldOptions f;
    FormatZone zone;
    locale::Locale chosen;
    std::string date_style, time_style;
    {
        auto format = data<DateTimeFormat>(ctx, this_value, DATE_TIME_FORMAT_LABEL);
        if (!format) return JS_EXCEPTION;
        f = (*format)->fields;
        zone = (*format)->zone;
        chosen = (*format)->locale;
        date_style = (*format)->date_style;
        time_style = (*format)->time_style;
    }
    Result<std::string> zone_name = zone_text(ctx, zone);
    if (!zone_name) return JS_EXCEPTION;
    V out = V::take(ctx, JS_NewObject(ctx));
    if (out.is_exception()) return JS_EXCEPTION;
    bool ok = true;
    const auto text = [&](const char* name, std::string_view value) {
        if (!ok) return;
        Result<V> s = js::string(ctx, value);
        ok = s && js::define_property(ctx, out.get(), name, std::move(*s), true);
    };
    text("locale", chosen.tag.as_str());
    text("calendar", "gregory");
    text("numberingSystem", "latn");
    text("timeZone", *zone_name);
    const bool style_mode = !date_style.empty() || !time_style.empty();
    const bool hour_shown = style_mode ? !time_style.empty() : f.hour != date::ABSENT;
    if (hour_shown) {
        const uint8_t cycle = f.hour_cycle != date::CYCLE_UNSET ? f.hour_cycle : (chosen.dates->hour12 ? 1 : 2);
        static constexpr std::array<const char*, 4> CYCLES{"h11", "h12", "h23", "h24"};
        text("hourCycle", CYCLES[cycle]);
        if (ok) ok = js::define_property(ctx, out.get(), "hour12", V::take(ctx, JS_NewBool(ctx, cycle <= 1)), true).has_value();
    }
    static constexpr std::array<const char*, 2> DIGITS{"numeric", "2-digit"};
    if (style_mode) {
        if (!date_style.empty()) text("dateStyle", date_style);
        if (!time_style.empty()) text("timeStyle", time_style);
    } else {
        static constexpr std::array<const char*, 3> NAMES{"long", "short", "narrow"};
        if (f.weekday != date::NO_WEEKDAY) text("weekday", NAMES[f.weekday]);
        if (f.year != date::ABSENT) text("year", DIGITS[f.year]);
        if (f.month_kind == 0) text("month", DIGITS[f.month_style]);
        if (f.month_kind == 1) text("month", NAMES[f.month_style]);
        if (f.day != date::ABSENT) text("day", DIGITS[f.day]);
        if (f.hour != date::ABSENT) text("hour", DIGITS[f.hour]);
        if (f.minute != date::ABSENT) text("minute", f.hour != date::ABSENT ? "2-digit" : DIGITS[f.minute]);
        if (f.second != date::ABSENT) text("second", f.minute != date::ABSENT ? "2-digit" : DIGITS[f.second]);
        if (f.fractional_digits > 0 && ok)
            ok = js::define_property(ctx, out.get(), "fractionalSecondDigits",
                                     V::take(ctx, JS_NewInt32(ctx, f.fractional_digits)), true)
                     .has_value();
        if (f.time_zone_name) text("timeZoneName", "short");
    }
    return ok ? out.release() : JS_EXCEPTION;
}

// The shared steps of the three `toLocale...String` methods of dates.
JSValue date_to_locale(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, DateDefaults defaults) {
    Web* state = web(ctx);
    if (!state) return JS_EXCEPTION;
    Result<V> read = JS_IsObject(this_value) ? js::call(ctx, state->date_get_time.get(), this_value)
                                             : Result<V>(tl::unexpected(js::Throw{}));
    if (!read) {
        if (JS_IsObject(this_value)) JS_FreeValue(ctx, JS_GetException(ctx));
        return js::type_error(ctx, "this is not a Date object."), JS_EXCEPTION;
    }
    const auto [failed, time] = js::to_number(ctx, read->get());
    if (failed) return JS_EXCEPTION;
    if (std::isnan(time)) return JS_NewString(ctx, "Invalid Date");
    const js::Args args{argc, argv};
    Result<locale::Locale> chosen = resolve(ctx, args[0]);
    if (!chosen) return JS_EXCEPTION;
    Result<DateOptions> options = date_format(ctx, args[1], defaults);
    if (!options) return JS_EXCEPTION;
    if (!options->date_style.empty() || !options->time_style.empty())
        styled(options->fields, options->date_style, options->time_style, *chosen->dates);
    int32_t offset = options->zone.offset;
    if (options->zone.kind == FormatZone::Kind::Local) {
        Result<int32_t> local = local_offset(ctx, time);
        if (!local) return JS_EXCEPTION;
        offset = *local;
    } else if (options->zone.kind == FormatZone::Kind::Utc) {
        offset = 0;
    }
    return number_result(
        js::string(ctx, joined(date::format(offset, options->zone.kind, options->fields, *chosen->dates, time))));
}

JSValue date_to_locale_string(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    return date_to_locale(ctx, this_value, argc, argv, DateDefaults::All);
}
JSValue date_to_locale_date_string(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    return date_to_locale(ctx, this_value, argc, argv, DateDefaults::Date);
}
JSValue date_to_locale_time_string(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    return date_to_locale(ctx, this_value, argc, argv, DateDefaults::Time);
}

const std::array<Method, 2> DATE_TIME_FORMAT_METHODS{{
    {"formatToParts", date_time_format_to_parts, 1},
    {"resolvedOptions", date_time_format_resolved_options, 0},
}};
const std::array<Accessor, 1> DATE_TIME_FORMAT_ACCESSORS{{{"format", date_time_format_format}}};

const std::array<Method, 2> NUMBER_FORMAT_METHODS{{
    {"formatToParts", number_format_to_parts, 1},
    {"resolvedOptions", number_format_resolved_options, 0},
}};
const std::array<Accessor, 1> NUMBER_FORMAT_ACCESSORS{{{"format", number_format_format}}};
const std::array<StaticMethod, 1> FORMAT_STATICS{{{"supportedLocalesOf", supported_locales_of, 1}}};

}  // namespace

std::span<const Spec> classes() {
    static const std::array<Spec, 2> specs{{
        {ClassIndex::NumberFormat, std::nullopt, "NumberFormat", NUMBER_FORMAT_METHODS, NUMBER_FORMAT_ACCESSORS,
         FORMAT_STATICS, {}, number_format_constructor, 0, false, true},
        {ClassIndex::DateTimeFormat, std::nullopt, "DateTimeFormat", DATE_TIME_FORMAT_METHODS, DATE_TIME_FORMAT_ACCESSORS,
         FORMAT_STATICS, {}, date_time_format_constructor, 0, false, true},
    }};
    return specs;
}

void NumberFormat::trace(const std::function<void(JSValueConst)>& mark) const { mark(bound_format.get()); }
void DateTimeFormat::trace(const std::function<void(JSValueConst)>& mark) const { mark(bound_format.get()); }

// --- Option readers ---

Result<std::optional<std::string_view>> string_option(JSContext* ctx, JSValueConst options, const char* name,
                                                      std::span<const std::string_view> allowed) {
    if (!JS_IsObject(options)) return std::optional<std::string_view>();
    Result<V> value = js::get(ctx, options, name);
    if (!value) return js::thrown();
    if (value->is_undefined()) return std::optional<std::string_view>();
    Result<std::string> text = js::to_string(ctx, value->get());
    if (!text) return js::thrown();
    for (std::string_view candidate : allowed)
        if (candidate == *text) return std::optional<std::string_view>(candidate);
    return tl::unexpected(js::range_error(ctx, fmt::format("Value {} out of range for option {}", *text, name)));
}

Result<std::optional<uint8_t>> number_option(JSContext* ctx, JSValueConst options, const char* name, uint8_t minimum,
                                             uint8_t maximum) {
    if (!JS_IsObject(options)) return std::optional<uint8_t>();
    Result<V> value = js::get(ctx, options, name);
    if (!value) return js::thrown();
    if (value->is_undefined()) return std::optional<uint8_t>();
    const auto [failed, number] = js::to_number(ctx, value->get());
    if (failed) return js::thrown();
    if (std::isnan(number) || number < minimum || number > maximum)
        return tl::unexpected(js::range_error(ctx, fmt::format("{} value is out of range.", name)));
    return std::optional<uint8_t>(uint8_t(std::min(std::floor(number), 255.0)));
}

Result<V> parts_array(JSContext* ctx, const std::vector<Part>& parts) {
    std::vector<V> items;
    items.reserve(parts.size());
    for (const Part& part : parts) {
        V object = V::take(ctx, JS_NewObject(ctx));
        if (object.is_exception()) return js::thrown();
        Result<V> type = js::string(ctx, part.type);
        if (!type || !js::define_property(ctx, object.get(), "type", std::move(*type), true)) return js::thrown();
        Result<V> value = js::string(ctx, part.text);
        if (!value || !js::define_property(ctx, object.get(), "value", std::move(*value), true)) return js::thrown();
        items.push_back(std::move(object));
    }
    return js::new_array(ctx, std::move(items));
}

// --- Locale negotiation ---

Result<std::vector<std::string>> requested(JSContext* ctx, JSValueConst locales) {
    std::vector<std::string> texts;
    if (JS_IsUndefined(locales)) return texts;
    if (JS_IsObject(locales)) {
        Result<V> length = js::get(ctx, locales, "length");
        if (!length) return js::thrown();
        const auto [failed, number] = js::to_number(ctx, length->get());
        if (failed) return js::thrown();
        const double count = std::isnan(number) || number < 0 ? 0 : std::min(std::trunc(number), MAX_REQUESTED);
        for (uint32_t i = 0; i < uint32_t(count); ++i) {
            V item = V::take(ctx, JS_GetPropertyUint32(ctx, locales, i));
            if (item.is_exception()) return js::thrown();
            Result<std::string> text = js::to_string(ctx, item.get());
            if (!text) return js::thrown();
            texts.push_back(std::move(*text));
        }
    } else {
        Result<std::string> text = js::to_string(ctx, locales);
        if (!text) return js::thrown();
        texts.push_back(std::move(*text));
    }
    std::vector<std::string> out;
    for (const std::string& text : texts) {
        auto parsed = kiv_core::platform::Locale::parse(text);
        if (!parsed)
            return tl::unexpected(js::range_error(ctx, fmt::format("Incorrect locale information provided: {}", text)));
        std::string canonical(parsed->as_str());
        if (std::find(out.begin(), out.end(), canonical) == out.end()) out.push_back(std::move(canonical));
    }
    return out;
}

locale::Languages* languages(JSContext* ctx) {
    state::State* state = state::of(ctx);
    if (!state) return nullptr;
    if (!state->languages) state->languages = std::make_unique<locale::Languages>();
    return state->languages.get();
}

Result<locale::Locale> resolve(JSContext* ctx, JSValueConst locales) {
    Result<std::vector<std::string>> tags = requested(ctx, locales);
    if (!tags) return js::thrown();
    const std::string fallback = environment_locale(ctx);
    if (locale::Languages* known = languages(ctx)) return known->resolve(*tags, fallback);
    // A context without the VM's state knows English only.
    locale::Languages english_only;
    return english_only.resolve(*tags, fallback);
}

// --- Numbers ---

Result<NumberOptions> number_format(JSContext* ctx, JSValueConst options_value) {
    Result<JSValueConst> options = options_object(ctx, options_value);
    if (!options) return js::thrown();
    const JSValueConst in = *options;
    NumberOptions out;

#define KIV_OPTION(target, expr)                \
    auto target = (expr);                       \
    if (!target) return js::thrown();

    static constexpr std::array<std::string_view, 4> STYLES{"decimal", "percent", "currency", "unit"};
    KIV_OPTION(style, string_option(ctx, in, "style", STYLES));
    const Style::Kind kind = pick<Style::Kind>(style->value_or("decimal"), STYLES,
                                               {Style::Kind::Decimal, Style::Kind::Percent, Style::Kind::Currency,
                                                Style::Kind::Unit});

    std::optional<std::string> currency;
    {
        KIV_OPTION(raw, raw_option(ctx, in, "currency"));
        if (!raw->is_undefined()) {
            KIV_OPTION(text, js::to_string(ctx, raw->get()));
            const bool letters = text->size() == 3 && std::all_of(text->begin(), text->end(), [](char c) {
                                     return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                                 });
            if (!letters) return tl::unexpected(js::range_error(ctx, fmt::format("Invalid currency code : {}", *text)));
            for (char& c : *text)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            currency = std::move(*text);
        }
    }
    static constexpr std::array<std::string_view, 4> CURRENCY_DISPLAYS{"code", "symbol", "narrowSymbol", "name"};
    KIV_OPTION(currency_display, string_option(ctx, in, "currencyDisplay", CURRENCY_DISPLAYS));
    static constexpr std::array<std::string_view, 2> CURRENCY_SIGNS{"standard", "accounting"};
    KIV_OPTION(currency_sign, string_option(ctx, in, "currencySign", CURRENCY_SIGNS));

    std::optional<std::string> unit;
    {
        KIV_OPTION(raw, raw_option(ctx, in, "unit"));
        if (!raw->is_undefined()) {
            KIV_OPTION(text, js::to_string(ctx, raw->get()));
            if (!number::unit_forms(*text))
                return tl::unexpected(
                    js::range_error(ctx, fmt::format("Invalid unit argument for Intl.NumberFormat() '{}'", *text)));
            unit = std::move(*text);
        }
    }
    static constexpr std::array<std::string_view, 3> UNIT_DISPLAYS{"short", "narrow", "long"};
    KIV_OPTION(unit_display, string_option(ctx, in, "unitDisplay", UNIT_DISPLAYS));

    if (kind == Style::Kind::Unit && !unit)
        return tl::unexpected(js::type_error(ctx, "Unit is required with unit style."));
    if (kind == Style::Kind::Currency && !currency)
        return tl::unexpected(js::type_error(ctx, "Currency code is required with currency style."));
    out.style.kind = kind;
    if (kind == Style::Kind::Currency) {
        out.style.code = *currency;
        out.style.currency_display = pick<CurrencyDisplay>(
            currency_display->value_or("symbol"), CURRENCY_DISPLAYS,
            {CurrencyDisplay::Code, CurrencyDisplay::Symbol, CurrencyDisplay::NarrowSymbol, CurrencyDisplay::Name});
    } else if (kind == Style::Kind::Unit) {
        out.style.code = *unit;
        out.style.unit_display = pick<UnitDisplay>(unit_display->value_or("short"), UNIT_DISPLAYS,
                                                   {UnitDisplay::Short, UnitDisplay::Narrow, UnitDisplay::Long});
    }

    static constexpr std::array<std::string_view, 4> NOTATIONS{"standard", "scientific", "engineering", "compact"};
    KIV_OPTION(notation, string_option(ctx, in, "notation", NOTATIONS));
    const std::string_view notation_text = notation->value_or("standard");
    const bool compact = notation_text == "compact";
    KIV_OPTION(min_integer, number_option(ctx, in, "minimumIntegerDigits", 1, 21));
    out.min_integer = min_integer->value_or(1);
    KIV_OPTION(mnfd, number_option(ctx, in, "minimumFractionDigits", 0, 100));
    KIV_OPTION(mxfd, number_option(ctx, in, "maximumFractionDigits", 0, 100));
    KIV_OPTION(mnsd, number_option(ctx, in, "minimumSignificantDigits", 1, 21));
    KIV_OPTION(mxsd, number_option(ctx, in, "maximumSignificantDigits", 1, 21));
    static constexpr std::array<std::string_view, 3> PRIORITIES{"auto", "morePrecision", "lessPrecision"};
    KIV_OPTION(priority, string_option(ctx, in, "roundingPriority", PRIORITIES));
    const std::string_view priority_text = priority->value_or("auto");
    static constexpr std::array<std::string_view, 2> TRAILING{"auto", "stripIfInteger"};
    KIV_OPTION(trailing, string_option(ctx, in, "trailingZeroDisplay", TRAILING));
    out.strip_integer_zeros = trailing->value_or("auto") == "stripIfInteger";
    static constexpr std::array<std::string_view, 2> COMPACT_DISPLAYS{"short", "long"};
    KIV_OPTION(compact_display, string_option(ctx, in, "compactDisplay", COMPACT_DISPLAYS));
    out.notation = compact ? (compact_display->value_or("short") == "long" ? Notation::CompactLong : Notation::CompactShort)
                           : pick<Notation>(notation_text, NOTATIONS,
                                            {Notation::Standard, Notation::Scientific, Notation::Engineering,
                                             Notation::Standard});

    // Default fraction digits by style and notation.
    uint8_t default_min = 0, default_max = 3;
    if (kind == Style::Kind::Percent || compact) {
        default_min = default_max = 0;
    } else if (kind == Style::Kind::Currency) {
        default_min = default_max = number::currency_digits(out.style.code);
    }

    const bool has_significant = mnsd->has_value() || mxsd->has_value();
    const bool has_fraction = mnfd->has_value() || mxfd->has_value();
    bool need_significant = true, need_fraction = true;
    if (priority_text == "auto") {
        need_significant = has_significant;
        if (has_significant || (!has_fraction && compact)) need_fraction = false;
    }
    number::Rounding& r = out.rounding;
    r.min_significant = mnsd->value_or(1);
    r.max_significant = mxsd->value_or(21);
    if (need_significant && r.max_significant < r.min_significant)
        return tl::unexpected(js::range_error(ctx, "maximumSignificantDigits value is out of range."));
    if (has_fraction) {
        if (mnfd->has_value() && !mxfd->has_value()) {
            r.min_fraction = **mnfd;
            r.max_fraction = std::max(default_max, **mnfd);
        } else if (!mnfd->has_value()) {
            r.max_fraction = **mxfd;
            r.min_fraction = std::min(default_min, **mxfd);
        } else {
            r.min_fraction = **mnfd;
            r.max_fraction = **mxfd;
            if (r.max_fraction < r.min_fraction)
                return tl::unexpected(js::range_error(ctx, "maximumFractionDigits value is out of range."));
        }
    } else {
        r.min_fraction = default_min;
        r.max_fraction = default_max;
    }
    if (need_significant && need_fraction) {
        r.type = priority_text == "lessPrecision" ? RoundingType::LessPrecision : RoundingType::MorePrecision;
    } else if (need_significant) {
        r.type = RoundingType::SignificantDigits;
    } else if (need_fraction) {
        r.type = RoundingType::FractionDigits;
    } else {
        r = {RoundingType::MorePrecision, 0, 0, 1, 2};
    }

    {
        KIV_OPTION(raw, raw_option(ctx, in, "useGrouping"));
        if (JS_IsBool(raw->get())) {
            out.grouping = JS_ToBool(ctx, raw->get()) ? Grouping::Always : Grouping::False;
        } else if (raw->is_undefined()) {
            out.grouping = compact ? Grouping::Min2 : Grouping::Auto;
        } else {
            KIV_OPTION(text, js::to_string(ctx, raw->get()));
            if (*text == "min2")
                out.grouping = Grouping::Min2;
            else if (*text == "auto" || *text == "true" || *text == "false")
                out.grouping = Grouping::Auto;
            else if (*text == "always")
                out.grouping = Grouping::Always;
            else if (text->empty())
                out.grouping = Grouping::False;
            else
                return tl::unexpected(
                    js::range_error(ctx, fmt::format("Value {} out of range for option useGrouping", *text)));
        }
    }
    static constexpr std::array<std::string_view, 5> SIGNS{"auto", "never", "always", "exceptZero", "negative"};
    KIV_OPTION(sign, string_option(ctx, in, "signDisplay", SIGNS));
    out.sign = pick<SignDisplay>(sign->value_or("auto"), SIGNS,
                                 {SignDisplay::Auto, SignDisplay::Never, SignDisplay::Always, SignDisplay::ExceptZero,
                                  SignDisplay::Negative});
#undef KIV_OPTION
    (void)currency_sign;
    return out;
}

Result<number::Value> number_value(JSContext* ctx, JSValueConst value) {
    if (JS_IsBigInt(ctx, value) || JS_IsString(value)) {
        Result<std::string> text = js::to_string(ctx, value);
        if (!text) return js::thrown();
        return number::Value::parse(*text).value_or(number::Value{number::NaN{}});
    }
    const auto [failed, number] = js::to_number(ctx, value);
    if (failed) return js::thrown();
    return number::Value::from_f64(number);
}

JSValue number_to_locale_string(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    number::Value value;
    if (JS_IsBigInt(ctx, this_value)) {
        Result<number::Value> read = number_value(ctx, this_value);
        if (!read) return JS_EXCEPTION;
        value = std::move(*read);
    } else {
        const auto [failed, number] = js::to_number(ctx, this_value);
        if (failed) return JS_EXCEPTION;
        value = number::Value::from_f64(number);
    }
    Result<locale::Locale> chosen = resolve(ctx, args[0]);
    if (!chosen) return JS_EXCEPTION;
    Result<NumberOptions> options = number_format(ctx, args[1]);
    if (!options || !check_written_size(ctx, value, *options)) return JS_EXCEPTION;
    return number_result(js::string(ctx, joined(number::format(value, *options, *chosen->numbers, chosen->tag.as_str()))));
}

JSValue get_canonical_locales(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Result<std::vector<std::string>> tags = requested(ctx, js::Args{argc, argv}[0]);
    if (!tags) return JS_EXCEPTION;
    std::vector<V> items;
    for (const std::string& tag : *tags) {
        Result<V> s = js::string(ctx, tag);
        if (!s) return JS_EXCEPTION;
        items.push_back(std::move(*s));
    }
    return number_result(js::new_array(ctx, std::move(items)));
}


// --- Dates ---

Result<DateOptions> date_format(JSContext* ctx, JSValueConst options_value, DateDefaults defaults) {
    Result<JSValueConst> options = options_object(ctx, options_value);
    if (!options) return js::thrown();
    const JSValueConst in = *options;
    DateOptions out;
    date::DateFieldOptions& f = out.fields;

#define KIV_DATE_OPTION(target, expr)           \
    auto target = (expr);                       \
    if (!target) return js::thrown();

    std::optional<bool> hour12;
    {
        KIV_DATE_OPTION(raw, raw_option(ctx, in, "hour12"));
        if (!raw->is_undefined()) hour12 = JS_ToBool(ctx, raw->get()) != 0;
    }
    static constexpr std::array<std::string_view, 4> CYCLES{"h11", "h12", "h23", "h24"};
    KIV_DATE_OPTION(cycle, string_option(ctx, in, "hourCycle", CYCLES));
    KIV_DATE_OPTION(zone, zone_option(ctx, in));
    out.zone = *zone;
    static constexpr std::array<std::string_view, 3> NAMES{"narrow", "short", "long"};
    static constexpr std::array<std::string_view, 2> DIGITS{"2-digit", "numeric"};
    static constexpr std::array<std::string_view, 5> MONTHS{"2-digit", "numeric", "narrow", "short", "long"};
    KIV_DATE_OPTION(weekday, string_option(ctx, in, "weekday", NAMES));
    KIV_DATE_OPTION(era, string_option(ctx, in, "era", NAMES));
    KIV_DATE_OPTION(year, string_option(ctx, in, "year", DIGITS));
    KIV_DATE_OPTION(month, string_option(ctx, in, "month", MONTHS));
    KIV_DATE_OPTION(day, string_option(ctx, in, "day", DIGITS));
    KIV_DATE_OPTION(day_period, string_option(ctx, in, "dayPeriod", NAMES));
    KIV_DATE_OPTION(hour, string_option(ctx, in, "hour", DIGITS));
    KIV_DATE_OPTION(minute, string_option(ctx, in, "minute", DIGITS));
    KIV_DATE_OPTION(second, string_option(ctx, in, "second", DIGITS));
    KIV_DATE_OPTION(fraction, number_option(ctx, in, "fractionalSecondDigits", 1, 3));
    static constexpr std::array<std::string_view, 6> ZONE_NAMES{"short",        "long",       "shortOffset",
                                                                "longOffset",   "shortGeneric", "longGeneric"};
    KIV_DATE_OPTION(zone_name, string_option(ctx, in, "timeZoneName", ZONE_NAMES));
    static constexpr std::array<std::string_view, 4> STYLES{"full", "long", "medium", "short"};
    KIV_DATE_OPTION(date_style, string_option(ctx, in, "dateStyle", STYLES));
    KIV_DATE_OPTION(time_style, string_option(ctx, in, "timeStyle", STYLES));
#undef KIV_DATE_OPTION
    (void)era;
    (void)day_period;

    if (hour12)
        f.hour_cycle = *hour12 ? 1 : 2;
    else if (*cycle)
        f.hour_cycle = uint8_t(std::find(CYCLES.begin(), CYCLES.end(), **cycle) - CYCLES.begin());
    const auto digits = [](const std::optional<std::string_view>& value) -> uint8_t {
        return !value ? date::ABSENT : *value == "numeric" ? 0 : 1;
    };
    const bool any_field = *weekday || *year || *month || *day || *hour || *minute || *second || *fraction;
    if (*date_style || *time_style) {
        if (any_field || *zone_name)
            return tl::unexpected(js::type_error(ctx, "Can't set option dateStyle or timeStyle with other date-time fields"));
        out.date_style = std::string(date_style->value_or(""));
        out.time_style = std::string(time_style->value_or(""));
        return out;
    }
    if (*weekday) f.weekday = **weekday == "long" ? 0 : **weekday == "short" ? 1 : 2;
    f.year = digits(*year);
    if (*month) {
        const std::string_view m = **month;
        if (m == "numeric" || m == "2-digit") {
            f.month_kind = 0;
            f.month_style = m == "2-digit" ? 1 : 0;
        } else {
            f.month_kind = 1;
            f.month_style = m == "long" ? 0 : m == "short" ? 1 : 2;
        }
    }
    f.day = digits(*day);
    f.hour = digits(*hour);
    f.minute = digits(*minute);
    f.second = digits(*second);
    f.fractional_digits = fraction->value_or(0);
    f.time_zone_name = zone_name->has_value() ? 1 : 0;
    if (!any_field) {
        if (defaults != DateDefaults::Time) {
            f.year = 0;
            f.month_kind = 0;
            f.month_style = 0;
            f.day = 0;
        }
        if (defaults != DateDefaults::Date) f.hour = f.minute = f.second = 0;
    }
    return out;
}

void styled(date::DateFieldOptions& f, std::string_view date_style, std::string_view time_style,
            const locale::Dates& dates) {
    if (date_style == "full" || date_style == "long" || date_style == "medium") {
        if (date_style == "full") f.weekday = 0;
        f.year = 0;
        f.month_kind = 1;
        f.month_style = date_style == "medium" ? 1 : 0;
        f.day = 0;
    } else if (date_style == "short") {
        f.year = dates.shortYear2digit ? 1 : 0;
        f.month_kind = 0;
        f.month_style = 0;
        f.day = 0;
    }
    if (time_style == "full" || time_style == "long" || time_style == "medium") {
        f.hour = f.minute = f.second = 0;
        f.time_zone_name = time_style == "medium" ? 0 : 1;
    } else if (time_style == "short") {
        f.hour = f.minute = 0;
        f.time_zone_name = 0;
    }
}

Result<double> time_value(JSContext* ctx, JSValueConst value) {
    if (JS_IsUndefined(value)) return now_ms(ctx);
    const auto [failed, time] = js::to_number(ctx, value);
    if (failed) return js::thrown();
    if (!std::isfinite(time) || std::fabs(time) > MAX_TIME_VALUE)
        return tl::unexpected(js::range_error(ctx, "Invalid time value"));
    return time;
}

Result<void> install_date_methods(JSContext* ctx, JSValueConst global) {
    Web* state = web(ctx);
    if (!state) return js::thrown();
    Result<V> date = js::get(ctx, global, "Date");
    if (!date) return js::thrown();
    if (!date->is_object()) return {};
    Result<V> proto = js::get(ctx, date->get(), "prototype");
    if (!proto) return js::thrown();
    Result<V> get_time = js::get(ctx, proto->get(), "getTime");
    if (!get_time) return js::thrown();
    Result<V> get_offset = js::get(ctx, proto->get(), "getTimezoneOffset");
    if (!get_offset) return js::thrown();
    state->intrinsic_date = std::move(*date);
    state->date_get_time = std::move(*get_time);
    state->date_get_timezone_offset = std::move(*get_offset);
    static constexpr std::array<std::pair<const char*, JSCFunction*>, 3> METHODS{{
        {"toLocaleString", date_to_locale_string},
        {"toLocaleDateString", date_to_locale_date_string},
        {"toLocaleTimeString", date_to_locale_time_string},
    }};
    for (const auto& [name, body] : METHODS) {
        Result<V> function = js::function(ctx, name, body, 0);
        if (!function) return js::thrown();
        if (JS_DefinePropertyValueStr(ctx, proto->get(), name, function->release(), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) < 0)
            return js::thrown();
    }
    return {};
}

Result<V> make_intl(JSContext* ctx) {
    V intl = V::take(ctx, JS_NewObject(ctx));
    if (intl.is_exception()) return js::thrown();
    const auto hidden = [&](const char* name, V value) {
        return JS_DefinePropertyValueStr(ctx, intl.get(), name, value.release(),
                                         JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) >= 0;
    };
    for (ClassIndex index : {ClassIndex::NumberFormat, ClassIndex::DateTimeFormat}) {
        const Spec* spec = spec_of(index);
        if (!spec) continue;
        Result<V> constructor = constructor_of(ctx, index);
        if (!constructor || !hidden(spec->name, std::move(*constructor))) return js::thrown();
    }
    Result<V> canonical = js::function(ctx, "getCanonicalLocales", get_canonical_locales, 1);
    if (!canonical || !hidden("getCanonicalLocales", std::move(*canonical))) return js::thrown();
    Web* state = web(ctx);
    Result<V> tag = js::string(ctx, "Intl");
    if (!state || !tag) return js::thrown();
    JSAtom atom = JS_ValueToAtom(ctx, state->to_string_tag_symbol.get());
    const int rc = JS_DefinePropertyValue(ctx, intl.get(), atom, tag->release(), JS_PROP_CONFIGURABLE);
    JS_FreeAtom(ctx, atom);
    if (rc < 0) return js::thrown();
    return intl;
}

}  // namespace kiv_js::web::format
