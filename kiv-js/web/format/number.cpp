#include "kiv-js/web/format/number.h"

#include "kiv-core/text/unicode.h"
#include "kiv-core/text/white_space.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace kiv_js::web::format::number {

namespace {

// Removes leading zeros (returning how many) and trailing zeros; all zeros leaves it empty.
size_t strip_zeros(std::string& digits) {
    const size_t lead = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, lead);
    const size_t last = digits.find_last_not_of('0');
    digits.erase(last == std::string::npos ? 0 : last + 1);
    return lead;
}

int32_t clamp32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool all_ascii_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The decimal scaled by 10^-shift (its exponent moved), zero untouched.
Decimal shifted(const Decimal& d, int64_t shift) {
    Decimal out = d;
    if (!out.is_zero()) out.exponent = clamp32(int64_t(d.exponent) - shift);
    return out;
}

// 10^power's magnitude of a non-zero decimal: the exponent of its first digit.
int64_t magnitude(const Decimal& d) { return int64_t(d.exponent) - 1; }

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

const locale::CompactSuffix* suffix_for(const std::vector<locale::CompactSuffix>& list, int64_t m) {
    const locale::CompactSuffix* found = nullptr;
    for (const locale::CompactSuffix& entry : list)
        if (int64_t(entry.power) <= m) found = &entry;
    return found;
}

struct UnitRow {
    std::string_view id;
    UnitForms forms;
};

constexpr std::array<UnitRow, 33> UNITS{{
    {"bit", {"bit", "bit", "bit", "bits"}},
    {"byte", {"byte", "B", "byte", "bytes"}},
    {"kilobyte", {"kB", "kB", "kilobyte", "kilobytes"}},
    {"megabyte", {"MB", "MB", "megabyte", "megabytes"}},
    {"gigabyte", {"GB", "GB", "gigabyte", "gigabytes"}},
    {"terabyte", {"TB", "TB", "terabyte", "terabytes"}},
    {"millisecond", {"ms", "ms", "millisecond", "milliseconds"}},
    {"second", {"sec", "s", "second", "seconds"}},
    {"minute", {"min", "m", "minute", "minutes"}},
    {"hour", {"hr", "h", "hour", "hours"}},
    {"day", {"day", "d", "day", "days"}},
    {"week", {"wk", "w", "week", "weeks"}},
    {"month", {"mth", "m", "month", "months"}},
    {"year", {"yr", "y", "year", "years"}},
    {"millimeter", {"mm", "mm", "millimeter", "millimeters"}},
    {"centimeter", {"cm", "cm", "centimeter", "centimeters"}},
    {"meter", {"m", "m", "meter", "meters"}},
    {"kilometer", {"km", "km", "kilometer", "kilometers"}},
    {"inch", {"in", "\u2033", "inch", "inches"}},
    {"foot", {"ft", "\u2032", "foot", "feet"}},
    {"mile", {"mi", "mi", "mile", "miles"}},
    {"gram", {"g", "g", "gram", "grams"}},
    {"kilogram", {"kg", "kg", "kilogram", "kilograms"}},
    {"pound", {"lb", "lb", "pound", "pounds"}},
    {"liter", {"L", "L", "liter", "liters"}},
    {"milliliter", {"mL", "mL", "milliliter", "milliliters"}},
    {"percent", {"%", "%", "percent", "percent"}},
    {"celsius", {"\u00b0C", "\u00b0C", "degree Celsius", "degrees Celsius"}},
    {"fahrenheit", {"\u00b0F", "\u00b0", "degree Fahrenheit", "degrees Fahrenheit"}},
    {"degree", {"deg", "\u00b0", "degree", "degrees"}},
    {"meter-per-second", {"m/s", "m/s", "meter per second", "meters per second"}},
    {"mile-per-hour", {"mph", "mph", "mile per hour", "miles per hour"}},
    {"kilometer-per-hour", {"km/h", "km/h", "kilometer per hour", "kilometers per hour"}},
}};

// The language (when it has two letters) and region (when it has two characters) of a tag text.
struct TagParts {
    std::string_view language;
    std::string_view region;
};

TagParts tag_parts(std::string_view tag) {
    TagParts out;
    const size_t dash = tag.find('-');
    const std::string_view language = tag.substr(0, dash);
    if (language.size() == 2) out.language = language;
    size_t start = dash;
    while (start != std::string_view::npos) {
        const size_t end = tag.find('-', start + 1);
        const std::string_view subtag = tag.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
        if (subtag.size() == 2 || subtag.size() == 3) {
            if (subtag.size() == 2) out.region = subtag;
            break;
        }
        start = end;
    }
    return out;
}

struct CurrencyText {
    std::string narrow;  // empty: none
    std::string symbol;
};

CurrencyText currency_text(std::string_view code, std::string_view tag) {
    const TagParts at = tag_parts(tag);
    const auto in_region = [&](std::string_view region, std::string_view yes, std::string_view otherwise) {
        return std::string(at.region == region ? yes : otherwise);
    };
    const auto in_language = [&](std::string_view language, std::string_view yes) {
        return std::string(at.language == language ? yes : code);
    };
    const std::string c(code);
    if (code == "USD") {
        static constexpr std::array<std::string_view, 7> plain{"es", "ja", "ko", "de", "fr", "it", "nl"};
        const bool dollar = at.region.empty() || at.region == "US" ||
                            std::find(plain.begin(), plain.end(), at.language) != plain.end();
        return {"$", dollar ? "$" : "US$"};
    }
    if (code == "CAD") return {"$", in_region("CA", "$", "CA$")};
    if (code == "AUD") return {"$", in_region("AU", "$", "A$")};
    if (code == "NZD") return {"$", in_region("NZ", "$", "NZ$")};
    if (code == "HKD") return {"$", in_region("HK", "$", "HK$")};
    if (code == "SGD") return {"$", in_region("SG", "$", code)};
    if (code == "TWD") return {"$", in_region("TW", "$", "NT$")};
    if (code == "MXN") return {"$", in_region("MX", "$", "MX$")};
    if (code == "ARS" || code == "CLP" || code == "COP") return {"$", c};
    if (code == "EUR") return {"\u20ac", "\u20ac"};
    if (code == "GBP") return {"\u00a3", "\u00a3"};
    if (code == "JPY") return {"\u00a5", at.language == "ja" ? "\uffe5" : "\u00a5"};
    if (code == "CNY") return {"\u00a5", at.language == "zh" ? "\u00a5" : "CN\u00a5"};
    if (code == "KRW") return {"\u20a9", "\u20a9"};
    if (code == "INR") return {"\u20b9", "\u20b9"};
    if (code == "BRL") return {"R$", "R$"};
    if (code == "VND") return {"\u20ab", "\u20ab"};
    if (code == "ILS") return {"\u20aa", "\u20aa"};
    if (code == "PHP") return {"\u20b1", "\u20b1"};
    if (code == "RUB") return {"\u20bd", in_language("ru", "\u20bd")};
    if (code == "TRY") return {"\u20ba", in_language("tr", "\u20ba")};
    if (code == "THB") return {"\u0e3f", in_language("th", "\u0e3f")};
    if (code == "SEK") return {"kr", in_language("sv", "kr")};
    if (code == "PLN") return {"z\u0142", in_language("pl", "z\u0142")};
    if (code == "IDR") return {"Rp", in_language("id", "Rp")};
    if (code == "NOK" || code == "DKK") return {"kr", c};
    if (code == "UAH") return {"\u20b4", c};
    if (code == "NGN") return {"\u20a6", c};
    if (code == "MYR") return {"RM", c};
    if (code == "ZAR") return {"R", c};
    if (code == "CHF") return {"CHF", "CHF"};
    return {"", c};
}

// Whether the text's last character is a letter.
bool ends_alphabetic(std::string_view text) {
    if (text.empty()) return false;
    size_t start = text.size() - 1;
    while (start > 0 && (uint8_t(text[start]) & 0xC0) == 0x80) --start;
    return kiv_core::text::is_alphabetic(kiv_core::text::decode_utf8(text.substr(start)));
}

void push_sign(std::vector<Part>& out, SignDisplay display, bool negative, bool zero, const locale::Numbers& numbers) {
    bool minus = false, plus = false;
    switch (display) {
    case SignDisplay::Auto: minus = negative; break;
    case SignDisplay::Never: break;
    case SignDisplay::Always:
        minus = negative;
        plus = !negative;
        break;
    case SignDisplay::ExceptZero:
        if (!zero) {
            minus = negative;
            plus = !negative;
        }
        break;
    case SignDisplay::Negative: minus = negative && !zero; break;
    }
    if (minus && !numbers.minus.empty()) out.push_back({numbers.minus, "minusSign"});
    if (plus) out.push_back({"+", "plusSign"});
}

}  // namespace

// --- Decimals ---

Value Value::from_f64(double x) {
    if (std::isnan(x)) return {NaN{}};
    if (std::isinf(x)) return {Infinity{x < 0}};
    std::array<char, 64> buffer;
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(x), std::chars_format::scientific);
    const std::string_view text(buffer.data(), size_t(written.ptr - buffer.data()));
    const size_t e = text.find('e');
    Decimal d;
    d.negative = std::signbit(x);
    for (char c : text.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    int n = 0;
    std::string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), n);
    const size_t z = strip_zeros(d.digits);
    d.exponent = d.digits.empty() ? 0 : int32_t(n + 1 - int(z));
    return {d};
}

std::optional<Value> Value::parse(std::string_view text) {
    text = kiv_core::text::trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text == "NaN") return Value{NaN{}};
    if (text == "Infinity") return Value{Infinity{negative}};
    int64_t exponent = 0;
    const size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view tail = text.substr(e + 1);
        bool minus = false;
        if (!tail.empty() && (tail.front() == '+' || tail.front() == '-')) {
            minus = tail.front() == '-';
            tail.remove_prefix(1);
        }
        if (tail.empty() || !all_ascii_digits(tail)) return std::nullopt;
        int64_t value = 0;
        for (char c : tail) {
            value = value * 10 + (c - '0');
            if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
        }
        if (minus) value = -value;
        if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return std::nullopt;
        exponent = value;
        text = text.substr(0, e);
    }
    const size_t point = text.find('.');
    const std::string_view integer = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (integer.empty() && fraction.empty()) return std::nullopt;
    if (!all_ascii_digits(integer) || !all_ascii_digits(fraction)) return std::nullopt;
    Decimal d;
    d.negative = negative;
    d.digits.reserve(integer.size() + fraction.size());
    d.digits.append(integer).append(fraction);
    const size_t z = strip_zeros(d.digits);
    if (d.digits.empty()) return Value{d};
    const int64_t scaled = exponent + int64_t(integer.size()) - int64_t(z);
    if (scaled > std::numeric_limits<int32_t>::max() || scaled < std::numeric_limits<int32_t>::min()) return std::nullopt;
    d.exponent = int32_t(scaled);
    return Value{d};
}

void Decimal::round(int32_t keep) {
    if (keep < 0) {
        digits.clear();
        exponent = 0;
        return;
    }
    if (size_t(keep) >= digits.size()) return;
    const char dropped = digits[size_t(keep)];
    digits.resize(size_t(keep));
    if (dropped >= '5') {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
            exponent = clamp32(int64_t(exponent) + 1);
        } else {
            ++digits[i - 1];
        }
    }
    strip_zeros(digits);
    if (digits.empty()) exponent = 0;
}

std::pair<Decimal, uint32_t> Decimal::rounded(const Rounding& rounding) const {
    const auto by_fraction = [&] {
        Decimal f = *this;
        f.round(clamp32(int64_t(rounding.max_fraction) + exponent));
        return std::pair<Decimal, uint32_t>(std::move(f), rounding.min_fraction);
    };
    const auto by_significant = [&] {
        Decimal s = *this;
        s.round(rounding.max_significant);
        const int64_t e = s.is_zero() ? 1 : s.exponent;
        const int64_t show = std::max<int64_t>(0, int64_t(rounding.min_significant) - e);
        return std::pair<Decimal, uint32_t>(std::move(s), uint32_t(std::min<int64_t>(show, UINT32_MAX)));
    };
    switch (rounding.type) {
    case RoundingType::FractionDigits: return by_fraction();
    case RoundingType::SignificantDigits: return by_significant();
    case RoundingType::MorePrecision:
    case RoundingType::LessPrecision: {
        const int64_t ms = int64_t(exponent) - rounding.max_significant;
        const int64_t mf = -int64_t(rounding.max_fraction);
        const bool take_s = rounding.type == RoundingType::MorePrecision ? ms <= mf : ms > mf;
        return take_s ? by_significant() : by_fraction();
    }
    }
    return by_fraction();
}

// --- Parts ---

void push_spaced(std::vector<Part>& out, const char* type, std::string_view text) {
    const std::string_view trimmed = kiv_core::text::trim(text);
    if (trimmed.empty()) {
        if (!text.empty()) out.push_back({std::string(text), "literal"});
        return;
    }
    const size_t k = size_t(trimmed.data() - text.data());
    if (k > 0) out.push_back({std::string(text.substr(0, k)), "literal"});
    out.push_back({std::string(trimmed), type});
    const std::string_view rest = text.substr(k + trimmed.size());
    if (!rest.empty()) out.push_back({std::string(rest), "literal"});
}

void digits(std::vector<Part>& out, const Decimal& rounded, uint32_t min_fraction, uint8_t min_integer, bool strip,
            const locale::Numbers& numbers, Grouping grouping) {
    std::string integer, fraction;
    const int64_t x = rounded.exponent;
    if (x > 0) {
        const size_t whole = size_t(x);
        integer = rounded.digits.substr(0, std::min(whole, rounded.digits.size()));
        if (integer.size() < whole) integer.append(whole - integer.size(), '0');
        if (rounded.digits.size() > whole) fraction = rounded.digits.substr(whole);
    } else {
        fraction.assign(size_t(-x), '0');
        fraction += rounded.digits;
    }
    if (fraction.size() < min_fraction) fraction.append(min_fraction - fraction.size(), '0');
    const size_t least = std::max<size_t>(1, min_integer);
    if (integer.size() < least) integer.insert(0, least - integer.size(), '0');
    if (strip && fraction.find_first_not_of('0') == std::string::npos) fraction.clear();

    const size_t n = integer.size();
    bool grouped = false;
    switch (grouping) {
    case Grouping::Always: grouped = n >= 4; break;
    case Grouping::Auto: grouped = n >= size_t(numbers.minGrouping) + 3; break;
    case Grouping::Min2: grouped = n >= 5; break;
    case Grouping::False: break;
    }
    if (!grouped) {
        out.push_back({std::move(integer), "integer"});
    } else {
        // Group boundaries from the right: 3, then 3 (or 2 under Indian grouping) each.
        std::vector<size_t> cuts;
        size_t from_right = 3;
        while (from_right < n) {
            cuts.push_back(n - from_right);
            from_right += numbers.indian ? 2 : 3;
        }
        std::reverse(cuts.begin(), cuts.end());
        size_t start = 0;
        for (size_t cut : cuts) {
            out.push_back({integer.substr(start, cut - start), "integer"});
            if (!numbers.group.empty()) out.push_back({numbers.group, "group"});
            start = cut;
        }
        out.push_back({integer.substr(start), "integer"});
    }
    if (!fraction.empty()) {
        if (!numbers.decimal.empty()) out.push_back({numbers.decimal, "decimal"});
        out.push_back({std::move(fraction), "fraction"});
    }
}

std::optional<UnitForms> unit_forms(std::string_view unit) {
    for (const UnitRow& row : UNITS)
        if (row.id == unit) return row.forms;
    return std::nullopt;
}

uint8_t currency_digits(std::string_view code) {
    static constexpr std::array<std::string_view, 14> none{"JPY", "KRW", "VND", "CLP", "ISK", "UGX", "PYG",
                                                           "XAF", "XOF", "RWF", "KMF", "GNF", "DJF", "VUV"};
    static constexpr std::array<std::string_view, 7> three{"BHD", "KWD", "OMR", "JOD", "IQD", "LYD", "TND"};
    if (code.size() != 3) return 2;
    if (std::find(none.begin(), none.end(), code) != none.end()) return 0;
    if (std::find(three.begin(), three.end(), code) != three.end()) return 3;
    return 2;
}

std::vector<Part> format(const Value& value, const NumberOptions& options, const locale::Numbers& numbers,
                         std::string_view tag) {
    std::vector<Part> body;
    bool negative = false, zero = false, is_one = false;
    const bool standard = options.notation == Notation::Standard;

    if (std::holds_alternative<NaN>(value.v)) {
        body.push_back({"NaN", "nan"});
    } else if (const auto* infinity = std::get_if<Infinity>(&value.v)) {
        body.push_back({"\u221e", "infinity"});
        negative = infinity->negative;
    } else {
        Decimal d = std::get<Decimal>(value.v);
        negative = d.negative;
        if (options.style.kind == Style::Kind::Percent && !d.is_zero()) d.exponent = clamp32(int64_t(d.exponent) + 2);
        const Rounding& rounding = options.rounding;
        switch (options.notation) {
        case Notation::Standard: {
            auto [r, show] = d.rounded(rounding);
            zero = r.is_zero();
            is_one = r.digits == "1" && r.exponent == 1;
            digits(body, r, show, options.min_integer, options.strip_integer_zeros, numbers, options.grouping);
            break;
        }
        case Notation::Scientific:
        case Notation::Engineering: {
            const int64_t step = options.notation == Notation::Scientific ? 1 : 3;
            int64_t shown = d.is_zero() ? 0 : step * floor_div(magnitude(d), step);
            auto [r, show] = shifted(d, shown).rounded(rounding);
            if (!r.is_zero()) {
                const int64_t again = step * floor_div(magnitude(r) + shown, step);
                if (again != shown) {
                    shown = again;
                    std::tie(r, show) = shifted(d, shown).rounded(rounding);
                }
            }
            if (r.is_zero() && shown != 0) {
                shown = 0;
                std::tie(r, show) = d.rounded(rounding);
            }
            zero = r.is_zero();
            digits(body, r, show, options.min_integer, options.strip_integer_zeros, numbers, Grouping::False);
            body.push_back({"E", "exponentSeparator"});
            if (shown < 0 && !numbers.minus.empty()) body.push_back({numbers.minus, "exponentMinusSign"});
            body.push_back({std::to_string(shown < 0 ? -shown : shown), "exponentInteger"});
            break;
        }
        case Notation::CompactShort:
        case Notation::CompactLong: {
            const auto& list = options.notation == Notation::CompactShort ? numbers.compactShort : numbers.compactLong;
            const locale::CompactSuffix* entry = d.is_zero() ? nullptr : suffix_for(list, magnitude(d));
            auto [r, show] = shifted(d, entry ? entry->power : 0).rounded(rounding);
            if (!r.is_zero()) {
                const locale::CompactSuffix* again = suffix_for(list, magnitude(r) + (entry ? entry->power : 0));
                if (again != entry) {
                    entry = again;
                    std::tie(r, show) = shifted(d, entry ? entry->power : 0).rounded(rounding);
                }
            }
            zero = r.is_zero();
            const Grouping grouping = options.grouping == Grouping::Auto ? Grouping::Min2 : options.grouping;
            digits(body, r, show, options.min_integer, options.strip_integer_zeros, numbers, grouping);
            if (entry) push_spaced(body, "compact", entry->suffix);
            break;
        }
        }
    }

    std::vector<Part> out;
    out.reserve(body.size() + 4);
    push_sign(out, options.sign, negative, zero, numbers);
    const Style& style = options.style;
    switch (style.kind) {
    case Style::Kind::Decimal: out.insert(out.end(), body.begin(), body.end()); break;
    case Style::Kind::Percent:
        out.insert(out.end(), body.begin(), body.end());
        push_spaced(out, "percentSign", numbers.percent);
        break;
    case Style::Kind::Currency: {
        const CurrencyText names = currency_text(style.code, tag);
        std::string text;
        switch (style.currency_display) {
        case CurrencyDisplay::NarrowSymbol: text = names.narrow.empty() ? names.symbol : names.narrow; break;
        case CurrencyDisplay::Symbol: text = names.symbol; break;
        case CurrencyDisplay::Code:
        case CurrencyDisplay::Name: text = style.code; break;
        }
        if (numbers.currencyBefore && style.currency_display != CurrencyDisplay::Name) {
            const bool letter = ends_alphabetic(text);
            out.push_back({std::move(text), "currency"});
            if (!numbers.currencySpace.empty())
                out.push_back({numbers.currencySpace, "literal"});
            else if (letter)
                out.push_back({"\u00a0", "literal"});
            out.insert(out.end(), body.begin(), body.end());
        } else {
            out.insert(out.end(), body.begin(), body.end());
            out.push_back({numbers.currencySpace.empty() ? std::string("\u00a0") : numbers.currencySpace, "literal"});
            out.push_back({std::move(text), "currency"});
        }
        break;
    }
    case Style::Kind::Unit: {
        out.insert(out.end(), body.begin(), body.end());
        const std::optional<UnitForms> forms = unit_forms(style.code);
        if (!forms) break;
        switch (style.unit_display) {
        case UnitDisplay::Short:
            if (style.code != "percent") out.push_back({" ", "literal"});
            out.push_back({std::string(forms->short_form), "unit"});
            break;
        case UnitDisplay::Narrow: out.push_back({std::string(forms->narrow), "unit"}); break;
        case UnitDisplay::Long:
            out.push_back({" ", "literal"});
            out.push_back({std::string(standard && is_one ? forms->long_one : forms->long_other), "unit"});
            break;
        }
        break;
    }
    }
    return out;
}

}  // namespace kiv_js::web::format::number
