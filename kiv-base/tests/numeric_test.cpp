#include "kiv-base/kit/numeric/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::numeric {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

std::string describe(const Range& r) {
    return "[" + std::to_string(r.min) + ", " + std::to_string(r.max) + "] step " + std::to_string(r.step) +
           (r.logarithmic ? " log" : "");
}

TEST(NumericDecimals, CountsPlacesWithARelativeTolerance) {
    const std::vector<std::pair<double, uint32_t>> cases = {
        {0.0, 0},         {100.0, 0},     {2.5, 1},    {-2.5, 1},           {0.05, 2},
        {0.1, 1},         {0.25, 2},      {1e-9, 0},   {-1e-10, 0},         {1.0 / 3.0, 9},
        {0.123456789, 9}, {1e-10 * 3, 0}, {1.5e-5, 6}, {0.1 + 0.2, 1},      {1e300, 0},
        {NaN, 0},         {INF, 0},       {-INF, 0},   {0.12345678915, 10},
    };
    for (const auto& [x, expected] : cases) EXPECT_EQ(decimals(x), expected) << x;
}

struct RangeCase {
    Range range;
    double value;
    double expected;
};

TEST(NumericRange, SnapPicksTheNearestGridValueAndReachesMax) {
    const std::vector<RangeCase> cases = {
        {{0, 10, 3, false}, 9.6, 10},  // past the last full step, max is nearer
        {{0, 10, 3, false}, 9.5, 10},  // an exact tie goes up
        {{0, 10, 3, false}, 9.4, 9},
        {{0, 10, 3, false}, 4.5, 6},
        {{0, 10, 3, false}, 1.4, 0},
        {{0, 10, 3, false}, -5, 0},  // clamped first
        {{0, 10, 3, false}, 50, 10},
        {{0, 10, 3, false}, NaN, 0},      // NaN counts as min
        {{0, 10, 0, false}, 4.37, 4.37},  // continuous: only clamped
        {{0, 10, 0, false}, 11, 10},
        {{0, 1, 0.1, false}, 0.7, 0.7},  // 7 * 0.1 is 0.7000000000000001 before rounding
        {{0, 1, 0.1, false}, 0.33, 0.3},
        {{0.5, 2, 0.25, false}, 1.6, 1.5},
        {{-1, 1, 0.5, false}, -0.8, -1},
        {{1.05, 2, 0.1, false}, 1.3, 1.35},  // the grid counts from min, with min's precision
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.range.snap(c.value), c.expected) << describe(c.range) << " snap " << c.value;
}

TEST(NumericRange, StepByMovesOnTheGridOrByAHundredth) {
    struct Case {
        Range range;
        double value;
        double count;
        double expected;
    };
    const std::vector<Case> cases = {
        {{0, 200, 0, false}, 50, 1, 52},
        {{0, 200, 0, false}, 50, -1, 48},
        {{0, 200, 0, false}, 199, 1, 200},
        {{0, 200, 0, false}, NaN, 1, 2},
        {{0, 10, 2, false}, 3, 1, 4},  // the snap itself is the step up
        {{0, 10, 2, false}, 3, -1, 2},
        {{0, 10, 2, false}, 4, 1, 6},
        {{0, 10, 2, false}, 4, -1, 2},
        {{0, 10, 2, false}, 10, 1, 10},
        {{0, 10, 2, false}, 0, -1, 0},
        {{0, 10, 2, false}, 2.5, 1, 4},  // snaps down to 2, which is the wrong way: a full step
        {{0, 10, 2, false}, 5.5, -1, 4},
        {{0, 10, 2, false}, 20, -1, 8},  // clamped first
        {{0, 10, 2, false}, NaN, 1, 2},
        {{0, 1, 0.1, false}, 0.2, 1, 0.3},
        {{0, 10, 2, false}, 4, 2, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.range.step_by(c.value, c.count), c.expected)
            << describe(c.range) << " step_by " << c.value << " x" << c.count;
}

TEST(NumericRange, PageMovesATenthOfTheRangeOnItsScale) {
    struct Case {
        Range range;
        double value;
        double direction;
        double expected;
    };
    const std::vector<Case> cases = {
        {{0, 100, 1, false}, 50, 1, 60},   {{0, 100, 1, false}, 50, -1, 40},
        {{0, 100, 25, false}, 50, 1, 75},  // the page snaps back to 50, so one step is taken
        {{0, 100, 25, false}, 50, -1, 25}, {{0, 100, 0, false}, 95, 1, 100},
        {{0, 100, 0, false}, 3, -1, 0},    {{0, 100, 1, false}, NaN, 1, 10},
        {{0, 100, 1, false}, 500, -1, 90}, {{5, 5, 0, false}, 5, 1, 5},  // an empty range stays put
        {{1, 1000, 1, true}, 10, 1, 20},                                 // 19.95 on the grid
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.range.page(c.value, c.direction), c.expected)
            << describe(c.range) << " page " << c.value << " dir " << c.direction;

    const Range decades{1, 1000, 0, true};
    EXPECT_NEAR(decades.page(10, 1), 19.9526, 1e-4);  // a tenth of three decades
    EXPECT_NEAR(decades.page(10, -1), 5.0119, 1e-4);
    EXPECT_EQ(decades.page(NaN, -1), 1);
}

TEST(NumericRange, FormatUsesTheGridPrecisionWithoutTrailingZeros) {
    struct Case {
        Range range;
        double value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{0, 1, 0.05, false}, 0.5, "0.5"},
        {{0, 1, 0.05, false}, 1, "1"},
        {{0, 1, 0.05, false}, 0.25, "0.25"},
        {{0, 1, 0.05, false}, 0.125, "0.12"},  // exactly halfway: to the even digit
        {{0, 1, 0.05, false}, 0.375, "0.38"},
        {{0, 100, 1, false}, 42, "42"},
        {{0, 1000, 1, false}, 100, "100"},  // whole numbers keep their zeros
        {{0, 100, 1, false}, 2.5, "2"},
        {{0, 100, 1, false}, 3.5, "4"},
        {{0, 100, 1, false}, -0.0, "0"},
        {{-1, 1, 1, false}, -0.4, "0"},  // rounds to "-0", printed as 0
        {{-1, 1, 0.1, false}, -0.04, "0"},
        {{-1, 1, 0.1, false}, -0.25, "-0.2"},
        {{0.5, 10, 0, false}, 3.14159, "3.1"},  // a continuous range takes min's precision
        {{0, 10, 0, false}, 3.7, "4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.range.format(c.value), c.expected) << describe(c.range) << " " << c.value;
}

TEST(NumericText, NormalizeMapsFullWidthAndDecimalCommas) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"１２，５", "12.5"},
        {"３。１４", "3.14"},
        {"\u2212５", "-5"},
        {"－０．５", "-0.5"},
        {"＋７", "+7"},
        {"０１２３４５６７８９", "0123456789"},
        {"1,5", "1.5"},
        {"1,234,567", "1,234,567"},  // grouping stays
        {"1.234,5", "1.234,5"},      // a dot is present
        {"１，２３４，５６７", "1,234,567"},
        {"a b", "a b"},
        {"", ""},
        {"\xEF\xBC", "\xEF\xBC"},  // a cut sequence stays as it is
        {"٣", "٣"},                // digits of other scripts are not ASCII digits
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_number_text(text), expected) << text;
}

TEST(NumericText, IsNumberTextAcceptsEveryPrefixOfASignedDecimal) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},     {"+", true},        {"-", true},    {"-.", true},    {".", true},      {"12.", true},
        {".5", true},   {"-0012.50", true}, {"7", true},    {"+3.0", true},  {"1.2.3", false}, {"1e5", false},
        {" 1", false},  {"1 ", false},      {"--5", false}, {"5.-3", false}, {"٣", false},     {"１", false},
        {"1,5", false}, {"+-1", false},     {"..", false},  {"inf", false},  {"nan", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(is_number_text(text), expected) << '"' << text << '"';
}

TEST(NumericText, FractionDigitsCountsBetweenTheFirstTwoDots) {
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"", 0}, {"12", 0}, {"1.", 0}, {"1.50", 2}, {".125", 3}, {"1.23.4", 2}, {"-0.5", 1},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(fraction_digits(text), expected) << text;
}

TEST(NumericText, StepTextKeepsPrecisionAndStopsAtBounds) {
    struct Case {
        std::string text;
        bool up;
        std::optional<double> lower;
        std::optional<double> upper;
        double step;
        std::optional<std::string> expected;
    };
    const std::nullopt_t none = std::nullopt;
    const std::vector<Case> cases = {
        {"1.50", true, none, none, 0.1, "1.60"},  // the text's two decimals remain
        {"7", true, none, none, 0.25, "7.25"},
        {"", true, none, none, 1, "1"},
        {"", false, none, none, 1, "-1"},
        {"-", true, none, none, 1, "1"},  // a lone sign is an empty field
        {".", false, none, none, 0.5, "-0.5"},
        {"  3  ", true, none, none, 1, "4"},          // trimmed
        {"\u00A03\u3000", true, none, none, 1, "4"},  // also of Unicode white space
        {"abc", true, none, none, 1, "1"},
        {"abc", false, none, none, 1, "-1"},
        {"5", true, none, 5.0, 1, none},         // at the upper bound
        {"2", false, 2.5, none, 1, none},        // raised to 2.5, which is not below 2
        {"4", true, none, 4.5, 1, "4.5"},        // the bound's decimals join in
        {"-0.5", true, none, none, 0.5, "0.0"},  // never negative zero
        {"-0.25", true, none, none, 0.25, "0.00"},
        {"0", false, 0.0, none, 1, none},
        {"-3", true, 0.0, none, 1, "0"},  // below the range: up lands on lower
        {"9", true, none, 10.0, 0.001, "9.001"},
        {"1e5", true, none, none, 1, "1"},      // an exponent is no number text
        {"1.2.3", true, none, none, 1, "1.0"},  // no number, but its first fraction still counts
        {"0.1", true, none, none, 0.2, "0.3"},  // printed at one decimal, no float noise
        {"1", true, none, none, NaN, none},
        {"1", true, none, none, INF, none},
        {"", true, none, none, INF, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(step_text(c.text, c.up, c.lower, c.upper, c.step), c.expected)
            << '"' << c.text << "\" " << (c.up ? "up" : "down") << " by " << c.step;
}

TEST(NumericText, StepTextPrintsAtMostTheDecimalLimit) {
    const std::string at_limit = "1." + std::string(MAX_STEP_DECIMALS, '0');
    const auto stepped = step_text(at_limit, true, std::nullopt, std::nullopt, 1);
    ASSERT_TRUE(stepped);
    EXPECT_EQ(*stepped, "2." + std::string(MAX_STEP_DECIMALS, '0'));

    EXPECT_EQ(step_text(at_limit + "0", true, std::nullopt, std::nullopt, 1), std::nullopt);
    // The step's own decimals count too: 1e-70000 is 0 as a double, so only a long text reaches it.
    EXPECT_EQ(step_text("." + std::string(MAX_STEP_DECIMALS + 1, '5'), false, std::nullopt, std::nullopt, 1),
              std::nullopt);
}

}  // namespace
}  // namespace kiv_base::numeric
