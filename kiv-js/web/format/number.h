#pragma once
// Numbers as locale text. Every value is first made an exact decimal (a digit string and an
// exponent), and all rounding happens on those digits, never in binary floating point; `format`
// then writes sign, grouped digits, exponent or compact suffix, percent sign, currency and unit as
// a list of typed parts.

#include "kiv-js/web/format/locale.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_js::web::format {

// One formatted piece: its text and a type name from a fixed vocabulary ("integer", "group", ...).
struct Part {
    std::string text;
    const char* type;
    bool operator==(const Part& other) const { return text == other.text && std::string_view(type) == other.type; }
};

}  // namespace kiv_js::web::format

namespace kiv_js::web::format::number {

enum class RoundingType : uint8_t { LessPrecision, MorePrecision, FractionDigits, SignificantDigits };

// The rounding part of the options.
struct Rounding {
    RoundingType type = RoundingType::FractionDigits;
    uint8_t min_fraction = 0;
    uint8_t max_fraction = 3;
    uint8_t min_significant = 1;
    uint8_t max_significant = 21;
};

// 0.d1d2d3... × 10^exponent: digits without leading or trailing zeros (zero is empty, exponent 0),
// the sign apart so that a zero can be negative.
struct Decimal {
    std::string digits;
    int32_t exponent = 0;
    bool negative = false;

    bool is_zero() const { return digits.empty(); }
    // Keeps `keep` digits, rounding half away from zero on the first dropped one.
    void round(int32_t keep);
    // A rounded copy and the fraction digits it must show at least.
    std::pair<Decimal, uint32_t> rounded(const Rounding& rounding) const;
    bool operator==(const Decimal&) const = default;
};

struct NaN {
    bool operator==(const NaN&) const = default;
};
struct Infinity {
    bool negative = false;
    bool operator==(const Infinity&) const = default;
};

struct Value {
    std::variant<NaN, Infinity, Decimal> v;

    // The shortest digits that read back as the same double; -0 stays negative.
    static Value from_f64(double x);
    // A decimal text ("-0012.500e1", "Infinity", "NaN"); none when it is not one.
    static std::optional<Value> parse(std::string_view text);
    bool operator==(const Value&) const = default;
};

enum class CurrencyDisplay : uint8_t { Symbol, NarrowSymbol, Code, Name };
enum class UnitDisplay : uint8_t { Short, Narrow, Long };

struct Style {
    enum class Kind : uint8_t { Decimal, Percent, Currency, Unit };
    Kind kind = Kind::Decimal;
    // The upper-case currency code, or the unit identifier.
    std::string code;
    CurrencyDisplay currency_display = CurrencyDisplay::Symbol;
    UnitDisplay unit_display = UnitDisplay::Short;
};

enum class Notation : uint8_t { CompactShort, CompactLong, Standard, Scientific, Engineering };
enum class SignDisplay : uint8_t { Auto, Never, Always, ExceptZero, Negative };
enum class Grouping : uint8_t { Always, Auto, Min2, False };

struct NumberOptions {
    Style style;
    uint8_t min_integer = 1;
    Notation notation = Notation::Standard;
    SignDisplay sign = SignDisplay::Auto;
    Rounding rounding;
    Grouping grouping = Grouping::Auto;
    // Drop a fraction of zeros only ("stripIfInteger").
    bool strip_integer_zeros = false;
};

struct UnitForms {
    std::string_view short_form;
    std::string_view narrow;
    std::string_view long_one;
    std::string_view long_other;
};

std::vector<Part> format(const Value& value, const NumberOptions& options, const locale::Numbers& numbers,
                         std::string_view tag);
// Appends the integer, group, decimal and fraction parts of a rounded decimal.
void digits(std::vector<Part>& out, const Decimal& rounded, uint32_t min_fraction, uint8_t min_integer, bool strip,
            const locale::Numbers& numbers, Grouping grouping);
// Appends the text as a part of that type, its surrounding white space as literal parts.
void push_spaced(std::vector<Part>& out, const char* type, std::string_view text);
std::optional<UnitForms> unit_forms(std::string_view unit);
// The default fraction digits of a currency: 0, 2 or 3.
uint8_t currency_digits(std::string_view code);

}  // namespace kiv_js::web::format::number
