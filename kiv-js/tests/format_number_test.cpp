// Locale formatting of numbers: exact decimals and their rounding, the formatter's parts for every
// notation and style over the built-in English data, the locale records and their region
// overrides, negotiation, and `Intl.NumberFormat` / `toLocaleString` as scripts use them.

#include "kiv-js/tests/web_host.h"
#include "kiv-js/web/format/locale.h"
#include "kiv-js/web/format/number.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_js::web::format {
namespace {

using number::Decimal;
using number::Value;

std::string show(const Value& value) {
    if (std::holds_alternative<number::NaN>(value.v)) return "NaN";
    if (const auto* inf = std::get_if<number::Infinity>(&value.v)) return inf->negative ? "-Inf" : "Inf";
    const Decimal& d = std::get<Decimal>(value.v);
    return (d.negative ? "-" : "") + d.digits + "e" + std::to_string(d.exponent);
}

TEST(FormatDecimal, DoublesAndTextsBecomeExactDigits) {
    struct Row {
        Value value;
        const char* expected;
    };
    const Row doubles[] = {
        {Value::from_f64(123.5), "1235e3"},     {Value::from_f64(0.1), "1e0"},
        {Value::from_f64(1e21), "1e22"},        {Value::from_f64(5e-324), "5e-323"},
        {Value::from_f64(-0.0), "-e0"},         {Value::from_f64(0.1 + 0.2), "30000000000000004e0"},
        {Value::from_f64(1.0 / 0.0), "Inf"},    {Value::from_f64(-1.0 / 0.0), "-Inf"},
        {Value::from_f64(0.0 / 0.0), "NaN"},    {Value::from_f64(100), "1e3"},
    };
    for (const Row& row : doubles) EXPECT_EQ(show(row.value), row.expected);

    struct TextRow {
        const char* text;
        const char* expected;  // "fail" when the text is no number
    };
    const TextRow texts[] = {
        {" -0012.500e1 ", "-125e3"}, {"-0", "-e0"},   {"1.", "1e1"},      {".5", "5e0"},   {"+NaN", "NaN"},
        {"-NaN", "NaN"},             {"-Infinity", "-Inf"}, {"\u00a012\u3000", "12e2"},
        {"123456789012345678901234567890", "12345678901234567890123456789e30"},
        {"", "fail"},                {"   ", "fail"},  {"1e", "fail"},     {"e5", "fail"},  {"+", "fail"},
        {".", "fail"},               {"1.2.3", "fail"}, {"0x10", "fail"}, {"1,000", "fail"}, {"1_000", "fail"},
        {"inf", "fail"},             {"nan", "fail"},  {"Infinite", "fail"}, {"1e99999999999", "fail"},
        {"1e2147483646", "1e2147483647"}, {"1e2147483647", "fail"},
    };
    for (const TextRow& row : texts) {
        auto parsed = Value::parse(row.text);
        EXPECT_EQ(parsed ? show(*parsed) : std::string("fail"), row.expected) << row.text;
    }
}

Decimal decimal(const char* text) { return std::get<Decimal>(Value::parse(text)->v); }

TEST(FormatDecimal, RoundingIsHalfAwayFromZeroOnTheDigits) {
    using number::Rounding;
    using number::RoundingType;
    struct Row {
        const char* text;
        Rounding rounding;
        const char* expected;
        uint32_t show;
    };
    const Rounding frac0{RoundingType::FractionDigits, 0, 0, 1, 21};
    const Rounding frac2{RoundingType::FractionDigits, 0, 2, 1, 21};
    const Rounding frac3{RoundingType::FractionDigits, 0, 3, 1, 21};
    const Rounding compact{RoundingType::MorePrecision, 0, 0, 1, 2};
    const Rounding less{RoundingType::LessPrecision, 0, 3, 1, 2};
    const Rounding sig2{RoundingType::SignificantDigits, 0, 3, 2, 2};
    const Row rows[] = {
        {"0.5", frac0, "1e1", 0},        {"0.49999", frac0, "e0", 0},     {"2.5", frac0, "3e1", 0},
        {"-2.5", frac0, "-3e1", 0},      {"9.995", frac2, "1e2", 0},      {"0.0001", frac3, "e0", 0},
        {"0.0009", frac3, "1e-2", 0},    {"0.00009", frac3, "e0", 0},     {"-0.0001", frac3, "-e0", 0},
        {"1.234", compact, "12e1", 0},   {"123.4", compact, "123e3", 0},  {"1.23456", less, "12e1", 0},
        {"0.0012345", less, "1e-2", 0},  {"0.5", sig2, "5e0", 2},         {"120", sig2, "12e3", 0},
        {"0", sig2, "e0", 1},            {"999", sig2, "1e4", 0},
    };
    for (const Row& row : rows) {
        const Decimal d = decimal(row.text);
        auto [r, show_digits] = d.rounded(row.rounding);
        EXPECT_EQ(show(Value{r}), row.expected) << row.text;
        EXPECT_EQ(show_digits, row.show) << row.text;
        EXPECT_EQ(d, decimal(row.text)) << "the input stays as it was";
    }
    Decimal nines = decimal("999.99");
    nines.round(3);
    EXPECT_EQ(show(Value{nines}), "1e4");
}

// Formats with the English data of a region, the text of the parts joined.
std::string formatted(const Value& value, const number::NumberOptions& options, const char* tag = "en-US",
                      const char* region = "US") {
    auto records = locale::read(locale::english(), region);
    EXPECT_TRUE(records.has_value());
    std::string out;
    for (const Part& part : number::format(value, options, records->first, tag)) out += part.text;
    return out;
}

number::NumberOptions with(auto&& change) {
    number::NumberOptions options;
    change(options);
    return options;
}

TEST(FormatNumber, NotationsGroupingAndSigns) {
    using namespace number;
    const auto compact = [](Notation n) {
        return with([n](NumberOptions& o) {
            o.notation = n;
            o.rounding = {RoundingType::MorePrecision, 0, 0, 1, 2};
            o.grouping = Grouping::Min2;
        });
    };
    struct Row {
        const char* text;
        NumberOptions options;
        const char* expected;
    };
    const Row rows[] = {
        {"1234567.891", {}, "1,234,567.891"},
        {"1234", with([](NumberOptions& o) { o.grouping = Grouping::Min2; }), "1234"},
        {"12345", with([](NumberOptions& o) { o.grouping = Grouping::Min2; }), "12,345"},
        {"1234567", with([](NumberOptions& o) { o.grouping = Grouping::False; }), "1234567"},
        {"-0", {}, "-0"},
        {"-0", with([](NumberOptions& o) { o.sign = SignDisplay::ExceptZero; }), "0"},
        {"-0", with([](NumberOptions& o) { o.sign = SignDisplay::Negative; }), "0"},
        {"-0.0001", {}, "-0"},
        {"5", with([](NumberOptions& o) { o.sign = SignDisplay::Always; }), "+5"},
        {"0", with([](NumberOptions& o) { o.sign = SignDisplay::ExceptZero; }), "0"},
        {"-5", with([](NumberOptions& o) { o.sign = SignDisplay::Never; }), "5"},
        {"1234", compact(Notation::CompactShort), "1.2K"},
        {"12345", compact(Notation::CompactShort), "12K"},
        {"999999", compact(Notation::CompactShort), "1M"},
        {"999.9", compact(Notation::CompactShort), "1K"},
        {"123", compact(Notation::CompactShort), "123"},
        {"1e15", compact(Notation::CompactShort), "1000T"},
        {"1234", compact(Notation::CompactLong), "1.2 thousand"},
        {"0", compact(Notation::CompactShort), "0"},
        {"123456", with([](NumberOptions& o) { o.notation = Notation::Scientific; }), "1.235E5"},
        {"123456", with([](NumberOptions& o) { o.notation = Notation::Engineering; }), "123.456E3"},
        {"0.000123", with([](NumberOptions& o) { o.notation = Notation::Scientific; }), "1.23E-4"},
        {"0", with([](NumberOptions& o) { o.notation = Notation::Scientific; }), "0E0"},
        {"9.9996", with([](NumberOptions& o) { o.notation = Notation::Scientific; }), "1E1"},
        {"NaN", with([](NumberOptions& o) { o.sign = SignDisplay::Always; }), "+NaN"},
        {"-Infinity", {}, "-\u221e"},
        {"5.5", with([](NumberOptions& o) { o.min_integer = 3; }), "005.5"},
        {"5", with([](NumberOptions& o) {
             o.rounding.min_fraction = 2;
             o.strip_integer_zeros = true;
         }),
         "5"},
        {"5.1", with([](NumberOptions& o) {
             o.rounding.min_fraction = 2;
             o.strip_integer_zeros = true;
         }),
         "5.10"},
    };
    for (const Row& row : rows) EXPECT_EQ(formatted(*Value::parse(row.text), row.options), row.expected) << row.text;

    auto indian = locale::read(locale::english(), "IN");
    std::string out;
    for (const Part& part : format(*Value::parse("1234567.891"), {}, indian->first, "en-IN")) out += part.text;
    EXPECT_EQ(out, "12,34,567.891");
}

TEST(FormatNumber, PartsNameEachPiece) {
    using namespace number;
    auto records = locale::read(locale::english(), "");
    const auto types = [&](const char* text, const NumberOptions& options) {
        std::string out;
        for (const Part& part : format(*Value::parse(text), options, records->first, "en"))
            out += std::string(part.type) + ":" + part.text + " ";
        return out;
    };
    EXPECT_EQ(types("1234", with([](NumberOptions& o) {
                  o.notation = Notation::CompactLong;
                  o.rounding = {RoundingType::MorePrecision, 0, 0, 1, 2};
              })),
              "integer:1 decimal:. fraction:2 literal:  compact:thousand ");
    EXPECT_EQ(types("-0.000123", with([](NumberOptions& o) { o.notation = Notation::Scientific; })),
              "minusSign:- integer:1 decimal:. fraction:23 exponentSeparator:E exponentMinusSign:- exponentInteger:4 ");
    EXPECT_EQ(types("12345.6", {}), "integer:12 group:, integer:345 decimal:. fraction:6 ");
}

TEST(FormatNumber, PercentCurrencyAndUnits) {
    using namespace number;
    const auto percent = with([](NumberOptions& o) {
        o.style.kind = Style::Kind::Percent;
        o.rounding = {RoundingType::FractionDigits, 0, 0, 1, 21};
    });
    const auto currency = [](const char* code, CurrencyDisplay display, uint8_t digits) {
        return with([=](NumberOptions& o) {
            o.style = {Style::Kind::Currency, code, display, UnitDisplay::Short};
            o.rounding = {RoundingType::FractionDigits, digits, digits, 1, 21};
        });
    };
    const auto unit = [](const char* id, UnitDisplay display, uint8_t min_fraction = 0) {
        return with([=](NumberOptions& o) {
            o.style = {Style::Kind::Unit, id, CurrencyDisplay::Symbol, display};
            o.rounding.min_fraction = min_fraction;
        });
    };
    struct Row {
        const char* text;
        NumberOptions options;
        const char* tag;
        const char* expected;
    };
    const Row rows[] = {
        {"0.256", percent, "en-US", "26%"},
        {"0.5", percent, "en-US", "50%"},
        {"NaN", percent, "en-US", "NaN%"},
        {"1", currency("USD", CurrencyDisplay::Symbol, 2), "en-US", "$1.00"},
        {"1", currency("USD", CurrencyDisplay::Symbol, 2), "en", "$1.00"},
        {"1", currency("USD", CurrencyDisplay::Symbol, 2), "en-GB", "US$1.00"},
        {"1", currency("USD", CurrencyDisplay::Symbol, 2), "fr-CA", "$1.00"},
        {"1", currency("CAD", CurrencyDisplay::Symbol, 2), "en-CA", "$1.00"},
        {"1", currency("CAD", CurrencyDisplay::Symbol, 2), "en-US", "CA$1.00"},
        {"1", currency("JPY", CurrencyDisplay::Symbol, 0), "ja-JP", "\uffe51"},
        {"1", currency("JPY", CurrencyDisplay::Symbol, 0), "en-US", "\u00a51"},
        {"1", currency("EUR", CurrencyDisplay::Code, 2), "en-US", "EUR\u00a01.00"},
        {"1", currency("EUR", CurrencyDisplay::Name, 2), "en-US", "1.00\u00a0EUR"},
        {"1", currency("CHF", CurrencyDisplay::Symbol, 2), "en-US", "CHF\u00a01.00"},
        {"1", currency("PLN", CurrencyDisplay::Symbol, 2), "pl-PL", "z\u0142\u00a01.00"},
        {"1", currency("BRL", CurrencyDisplay::Symbol, 2), "en-US", "R$1.00"},
        {"-1", currency("XYZ", CurrencyDisplay::NarrowSymbol, 2), "en-US", "-XYZ\u00a01.00"},
        {"1", unit("kilometer", UnitDisplay::Long), "en-US", "1 kilometer"},
        {"1", unit("kilometer", UnitDisplay::Long, 1), "en-US", "1.0 kilometer"},
        {"1.5", unit("kilometer", UnitDisplay::Long), "en-US", "1.5 kilometers"},
        {"0", unit("kilometer", UnitDisplay::Long), "en-US", "0 kilometers"},
        {"-1", unit("kilometer", UnitDisplay::Long), "en-US", "-1 kilometer"},
        {"5", unit("kilometer", UnitDisplay::Narrow), "en-US", "5km"},
        {"5", unit("inch", UnitDisplay::Narrow), "en-US", "5\u2033"},
        {"5", unit("percent", UnitDisplay::Short), "en-US", "5%"},
        {"5", unit("second", UnitDisplay::Short), "en-US", "5 sec"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(formatted(*Value::parse(row.text), row.options, row.tag), row.expected) << row.text << " " << row.tag;
    EXPECT_EQ(currency_digits("KWD"), 3);
    EXPECT_EQ(currency_digits("JPY"), 0);
    EXPECT_EQ(currency_digits("EURO"), 2);
}

TEST(FormatLocale, RegionsOverrideTheEnglishBase) {
    struct Row {
        const char* region;
        bool hour12;
        bool short_year;
        const char* numeric;
        bool indian;
        const char* decimal;
    };
    const auto layout = [](const locale::Pattern& pattern) {
        std::string out;
        for (const auto& [field, literal] : pattern) out += std::string(1, "ymd"[size_t(field)]) + literal;
        return out;
    };
    const Row rows[] = {
        {"", true, true, "m/d/y", false, "."},     {"US", true, true, "m/d/y", false, "."},
        {"PH", true, true, "m/d/y", false, "."},   {"GB", false, false, "d/m/y", false, "."},
        {"CA", true, false, "y-m-d", false, "."},  {"IN", true, false, "d/m/y", true, "."},
        {"ZA", false, false, "d/m/y", false, ","}, {"us", false, false, "d/m/y", false, "."},
    };
    for (const Row& row : rows) {
        auto read = locale::read(locale::english(), row.region);
        ASSERT_TRUE(read.has_value()) << row.region;
        const auto& [numbers, dates] = *read;
        EXPECT_EQ(dates.hour12, row.hour12) << row.region;
        EXPECT_EQ(dates.shortYear2digit, row.short_year) << row.region;
        EXPECT_EQ(layout(dates.numeric), row.numeric) << row.region;
        EXPECT_EQ(numbers.indian, row.indian) << row.region;
        EXPECT_EQ(numbers.decimal, row.decimal) << row.region;
    }
    EXPECT_EQ(locale::read(locale::english(), "ZA")->first.group, "\u00a0");
    EXPECT_EQ(locale::english_names().weekdaysShort[6], "Sat");
    EXPECT_EQ(locale::read(locale::english(), "")->first.compactLong.size(), 4u);
}

TEST(FormatLocale, AddedLanguagesAreCheckedBeforeTheyAreKept) {
    locale::Json french = locale::english();
    french["numbers"]["decimal"] = ",";
    french["regions"] = locale::Json::object();
    french["regions"]["CA"] = {{"numbers", {{"group", " "}}}};

    locale::Json no_minus = french;
    no_minus["numbers"].erase("minus");
    locale::Json bad_region = french;
    bad_region["regions"]["CA"]["dates"] = {{"hour12", "yes"}};
    locale::Json bad_field = french;
    bad_field["dates"]["numeric"] = locale::Json::parse(R"([["day", "/"], ["week", ""]])");

    for (const locale::Json* rejected : {&no_minus, &bad_region, &bad_field}) {
        locale::Languages languages;
        languages.add({{"FR", *rejected}});
        EXPECT_FALSE(languages.supported("fr-FR"));
    }
    EXPECT_EQ(locale::read(no_minus, "").error(), "`numbers.minus` is missing");
    EXPECT_EQ(locale::read(bad_region, "CA").error(), "`dates.hour12` must be a boolean");
    EXPECT_EQ(locale::read(bad_field, "").error(),
              "`dates.numeric`: unknown field \"week\", expected one of \"year\", \"month\", \"day\"");

    locale::Languages languages;
    EXPECT_EQ(languages.resolve({"fr-FR"}, "fr-FR").tag.as_str(), "en-US");
    EXPECT_EQ(languages.resolve({"fr-FR", "en-GB"}, "en-US").tag.as_str(), "en-GB");
    languages.add({{"FR", french}, {"en", no_minus}});
    EXPECT_TRUE(languages.supported("fr_BE"));
    const locale::Locale canada = languages.resolve({"fr-CA"}, "en-US");
    EXPECT_EQ(canada.tag.as_str(), "fr-CA");
    EXPECT_EQ(canada.numbers->decimal, ",");
    EXPECT_EQ(canada.numbers->group, " ");
    EXPECT_EQ(languages.resolve({"fr-CA"}, "en-US").numbers, canada.numbers) << "resolved locales are cached";
    EXPECT_EQ(languages.resolve({"en"}, "en-US").numbers->minus, "-") << "English cannot be replaced";
    // Every region of a known language is a tag of its own; the cache does not grow past its bound.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(languages.resolve({"fr-" + std::to_string(100 + i % 900)}, "en-US").numbers->decimal, ",");
}

TEST(IntlNumberFormat, FormatsAsScriptsAskAndReadsOptionsInOrder) {
    testing::WebHost f;
    testing::expect_rows(f, {
        {"new Intl.NumberFormat().format(1234567.891)", "1,234,567.891"},
        {"Intl.NumberFormat('en-IN').format(1234567.891)", "12,34,567.891"},
        {"new Intl.NumberFormat('en', { style: 'currency', currency: 'usd' }).format(-3.5)", "-$3.50"},
        {"new Intl.NumberFormat('en', { notation: 'compact' }).format(999999)", "1M"},
        {"new Intl.NumberFormat('en', { style: 'percent' }).format(0.256)", "26%"},
        {"new Intl.NumberFormat('en', { style: 'unit', unit: 'kilometer', unitDisplay: 'long' }).format(1)",
         "1 kilometer"},
        {"new Intl.NumberFormat('en', { maximumSignificantDigits: 3 }).format('123456789012345678901')",
         "123,000,000,000,000,000,000"},
        {"new Intl.NumberFormat('en', { maximumFractionDigits: 0 }).format(12345678901234567890n)",
         "12,345,678,901,234,567,890"},
        {"new Intl.NumberFormat().format('12345678901234567890.5')", "12,345,678,901,234,567,890.5"},
        {"new Intl.NumberFormat().format()", "NaN"},
        {"new Intl.NumberFormat('en', 5).format(1.5)", "1.5"},
        {"new Intl.NumberFormat('en', null)", "throws: TypeError: options must be an object"},
        {"new Intl.NumberFormat('en', { style: 'currency', unitDisplay: 'wide' })",
         "throws: RangeError: Value wide out of range for option unitDisplay"},
        {"new Intl.NumberFormat('en', { style: 'currency' })",
         "throws: TypeError: Currency code is required with currency style."},
        {"new Intl.NumberFormat('en', { style: 'unit' })", "throws: TypeError: Unit is required with unit style."},
        {"new Intl.NumberFormat('en', { currency: 'US1' })", "throws: RangeError: Invalid currency code : US1"},
        {"new Intl.NumberFormat('en', { currency: 'EURO' })", "throws: RangeError: Invalid currency code : EURO"},
        {"new Intl.NumberFormat('en', { unit: 'Meter' })",
         "throws: RangeError: Invalid unit argument for Intl.NumberFormat() 'Meter'"},
        {"new Intl.NumberFormat('en', { style: 'Percent' })",
         "throws: RangeError: Value Percent out of range for option style"},
        {"new Intl.NumberFormat('en', { minimumFractionDigits: 3, maximumFractionDigits: 2 })",
         "throws: RangeError: maximumFractionDigits value is out of range."},
        {"new Intl.NumberFormat('en', { maximumFractionDigits: 100.5 })",
         "throws: RangeError: maximumFractionDigits value is out of range."},
        {"new Intl.NumberFormat('en', { minimumIntegerDigits: 'two' })",
         "throws: RangeError: minimumIntegerDigits value is out of range."},
        {"new Intl.NumberFormat('en', { useGrouping: 0 })",
         "throws: RangeError: Value 0 out of range for option useGrouping"},
        {"new Intl.NumberFormat('x', { style: 'nope' })", "throws: RangeError: Incorrect locale information provided: x"},
        {"new Intl.NumberFormat(null)", "throws: RangeError: Incorrect locale information provided: null"},
        // Decimal texts keep all their digits, up to a bound on what would be written out.
        {"new Intl.NumberFormat('en', { useGrouping: false }).format('1e999999').length", "1000000"},
        {"new Intl.NumberFormat().format('1e2000000000')",
         "throws: RangeError: kiv: numbers with more than 1000000 integer digits cannot be formatted"},
        {"(10n ** 1000001n).toLocaleString()",
         "throws: RangeError: kiv: numbers with more than 1000000 integer digits cannot be formatted"},
        {"new Intl.NumberFormat('en', { notation: 'scientific' }).format('1e2000000000')", "1E2000000000"},
    });
}

TEST(IntlNumberFormat, ResolvedOptionsFollowTheDigitRules) {
    testing::WebHost f;
    const auto resolved = [&](const char* options) {
        return f.value(std::string("JSON.stringify(new Intl.NumberFormat('en-GB', ") + options + ").resolvedOptions())");
    };
    EXPECT_EQ(resolved("{}"),
              R"({"locale":"en-GB","numberingSystem":"latn","style":"decimal","minimumIntegerDigits":1,)"
              R"("minimumFractionDigits":0,"maximumFractionDigits":3,"useGrouping":"auto","notation":"standard",)"
              R"("signDisplay":"auto","roundingIncrement":1,"roundingMode":"halfExpand","roundingPriority":"auto",)"
              R"("trailingZeroDisplay":"auto"})");
    EXPECT_EQ(resolved("{ notation: 'compact' }"),
              R"({"locale":"en-GB","numberingSystem":"latn","style":"decimal","minimumIntegerDigits":1,)"
              R"("minimumFractionDigits":0,"maximumFractionDigits":0,"minimumSignificantDigits":1,)"
              R"("maximumSignificantDigits":2,"useGrouping":"min2","notation":"compact","compactDisplay":"short",)"
              R"("signDisplay":"auto","roundingIncrement":1,"roundingMode":"halfExpand",)"
              R"("roundingPriority":"morePrecision","trailingZeroDisplay":"auto"})");
    testing::expect_rows(f, {
        {"new Intl.NumberFormat('en', { minimumFractionDigits: 5 }).resolvedOptions().maximumFractionDigits", "5"},
        {"(o => [o.currency, o.minimumFractionDigits, o.maximumFractionDigits].join())(new Intl.NumberFormat('en', "
         "{ style: 'currency', currency: 'eur', maximumFractionDigits: 1 }).resolvedOptions())",
         "EUR,1,1"},
        {"(o => [o.minimumSignificantDigits, o.maximumSignificantDigits, 'minimumFractionDigits' in o].join())("
         "new Intl.NumberFormat('en', { maximumSignificantDigits: 3 }).resolvedOptions())",
         "1,3,false"},
        {"new Intl.NumberFormat('en', { useGrouping: 'false' }).resolvedOptions().useGrouping", "auto"},
        {"new Intl.NumberFormat('en', { useGrouping: '' }).resolvedOptions().useGrouping", "false"},
        {"new Intl.NumberFormat('fr-FR').resolvedOptions().locale", "en-US"},
        {"new Intl.NumberFormat(['de', 'EN_gb']).resolvedOptions().locale", "en-GB"},
    });
}

TEST(IntlNumberFormat, TheBoundFormatPartsAndTheIntlObject) {
    testing::WebHost f;
    testing::expect_rows(f, {
        {"(nf => nf.format === nf.format)(new Intl.NumberFormat())", "true"},
        {"(f => f(1234.5))(new Intl.NumberFormat('en').format)", "1,234.5"},
        {"Object.getOwnPropertyDescriptor(Intl.NumberFormat.prototype, 'format').get.call({})",
         "throws: TypeError: Illegal invocation: not a NumberFormat"},
        {"JSON.stringify(new Intl.NumberFormat('en').formatToParts(-1234.5))",
         R"([{"type":"minusSign","value":"-"},{"type":"integer","value":"1"},{"type":"group","value":","},)"
         R"({"type":"integer","value":"234"},{"type":"decimal","value":"."},{"type":"fraction","value":"5"}])"},
        {"JSON.stringify(new Intl.NumberFormat().formatToParts(NaN))", R"([{"type":"nan","value":"NaN"}])"},
        {"(1234.5).toLocaleString()", "1,234.5"},
        {"(12345678901234567890n).toLocaleString('en-IN')", "1,23,45,67,89,01,23,45,67,890"},
        {"Number.prototype.toLocaleString.call('7')", "7"},
        {"(0.5).toLocaleString('en', { style: 'percent' })", "50%"},
        {"Number.prototype.toLocaleString.length", "0"},
        {"Object.prototype.toString.call(Intl)", "[object Intl]"},
        {"Intl.getCanonicalLocales(['EN_us', 'en-us', 'zh-hant-tw', 'en-US-u-hc-h12', 'en_US.UTF-8', 'de-DE@euro']).join()",
         "en-US,zh-Hant-TW,de-DE"},
        {"Intl.getCanonicalLocales().length + ',' + Intl.getCanonicalLocales(undefined).length", "0,0"},
        {"Intl.getCanonicalLocales(null)", "throws: RangeError: Incorrect locale information provided: null"},
        {"Intl.getCanonicalLocales(['en', , 'de'])", "throws: RangeError: Incorrect locale information provided: undefined"},
        {"Intl.getCanonicalLocales(Array.from({ length: 100 }, () => 'en')).length", "1"},
        {"Intl.getCanonicalLocales(Array.from({ length: 100 }, (_, i) => 'en-' + (100 + i))).length", "64"},
        {"Intl.getCanonicalLocales({ length: 2.9, 0: 'en', 1: 'de', 2: 'fr' }).join()", "en,de"},
        {"[-3, NaN, undefined].map(n => Intl.getCanonicalLocales({ length: n, 0: 'en' }).length).join()", "0,0,0"},
        {"Intl.NumberFormat.supportedLocalesOf(['fr-FR', 'en-GB']).join()", "en-GB"},
        // A value whose conversion formats with the same object again.
        {"(() => { const nf = new Intl.NumberFormat(); return nf.format({ valueOf: () => Number(nf.format(5)) + 2 }); })()",
         "7"},
    });
}

}  // namespace
}  // namespace kiv_js::web::format
