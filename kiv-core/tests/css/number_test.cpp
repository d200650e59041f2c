#include "kiv-core/css/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kiv_core::css;

TEST(NumberReader, ReadsTheDecimalGrammarWholeOrNothing) {
    struct Case {
        const char* text;
        std::optional<float> want;
    };
    const Case cases[] = {
        {"1", 1.0f},       {"+1", 1.0f},     {"-2.5", -2.5f},  {"1.", 1.0f},
        {".5", 0.5f},      {"1e3", 1000.0f}, {"2.5E-2", 0.025f}, {"-0", -0.0f},
        {"", std::nullopt}, {".", std::nullopt}, {"+", std::nullopt}, {"1e", std::nullopt},
        {"0x10", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1_000", std::nullopt},
        {"nan(12)", std::nullopt}, {"--1", std::nullopt}, {"1e+", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_f32(c.text), c.want) << c.text;
    }
}

TEST(NumberReader, OverflowIsInfinityAndUnderflowIsZero) {
    EXPECT_EQ(parse_f32("1e40"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_f32("-1e40"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_f32("1e-60"), 0.0f);
    EXPECT_EQ(parse_f64("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_f32("0.0000e999999999999"), 0.0f);
    auto tiny = parse_f32("-1e-60");
    ASSERT_TRUE(tiny);
    EXPECT_TRUE(std::signbit(*tiny));
    EXPECT_EQ(parse_f64("1e40"), 1e40);  // in range for doubles
}

TEST(NumberReader, NamedNonFiniteWordsInAnyCase) {
    EXPECT_EQ(parse_f32("inf"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_f32("-Infinity"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_f32("+INF"), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(*parse_f32("NaN")));
    EXPECT_FALSE(parse_f32("infin"));
    EXPECT_FALSE(parse_finite_f32("inf"));
    EXPECT_FALSE(parse_finite_f32("1e40"));
    EXPECT_EQ(parse_finite_f32("3"), 3.0f);
}

TEST(NumberReader, RoundsOnceToTheNearestFloat) {
    // Read through a double first, this value would round twice and land one float off.
    EXPECT_EQ(parse_f32("1.00000005960464477550"), 1.0000001f);
    EXPECT_EQ(parse_f32("0.1"), 0.1f);
}

TEST(NumberReader, IntegersRefuseFractionsAndOverflow) {
    EXPECT_EQ(parse_integer("+42"), 42);
    EXPECT_EQ(parse_integer("-9223372036854775808"), std::numeric_limits<long long>::min());
    EXPECT_FALSE(parse_integer("9223372036854775808"));
    EXPECT_FALSE(parse_integer("1.0"));
    EXPECT_FALSE(parse_integer(""));
    EXPECT_FALSE(parse_integer("-"));
}

TEST(NumberPrinter, PlainFormIsShortestAndRoundTrips) {
    struct Case {
        float value;
        const char* want;
    };
    const Case cases[] = {
        {1.0f, "1"},         {0.1f, "0.1"},       {-2.5f, "-2.5"},   {1e20f, "100000000000000000000"},
        {1.5e-5f, "0.000015"}, {0.0f, "0"},       {-0.0f, "-0"},     {123.456f, "123.456"},
        {std::numeric_limits<float>::infinity(), "inf"}, {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.want);
    EXPECT_EQ(format_f64(0.1), "0.1");
}

TEST(NumberPrinter, JsonFormKeepsFloatsFloatsAndHasNoNonFinite) {
    EXPECT_EQ(format_json_f32(1.0f), "1.0");
    EXPECT_EQ(format_json_f32(0.1f), "0.1");  // not 0.10000000149011612
    EXPECT_EQ(format_json_f64(1e40), "1e+40");
    EXPECT_EQ(format_json_f32(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(format_json_f32(std::numeric_limits<float>::quiet_NaN()), "null");
}

TEST(NumberPrinter, EveryPrintedFloatReadsBackExactly) {
    for (float v : {3.14159265f, 1e-38f, 3.4e38f, 7.0e-45f, 0.3f, 16777217.0f}) {
        EXPECT_EQ(parse_f32(format_f32(v)), v) << format_f32(v);
        EXPECT_EQ(parse_f32(format_json_f32(v)), v) << format_json_f32(v);
    }
}
