#include "kiv-core/css/tokens.h"

#include <gtest/gtest.h>

using namespace kiv_core::css;
using kiv_core::geometry::DefiniteLength;
using Parts = std::vector<std::string_view>;

TEST(SplitTop, SplitsOnlyOutsideBrackets) {
    EXPECT_EQ(split_top("a, rgb(1, 2, 3), b", ','), (Parts{"a", "rgb(1, 2, 3)", "b"}));
    EXPECT_EQ(split_top("a, (b, c", ','), (Parts{"a", "(b, c"}));
    EXPECT_EQ(split_top("a), b, c", ','), (Parts{"a), b, c"}));
    EXPECT_EQ(split_top("", ','), (Parts{""}));
    EXPECT_EQ(split_top("a,", ','), (Parts{"a", ""}));
    EXPECT_EQ(split_top("[a, b], c", ','), (Parts{"[a, b]", "c"}));
}

TEST(Words, SplitsAtWhiteSpaceOutsideBrackets) {
    EXPECT_EQ(words("  a  b "), (Parts{"a", "b"}));
    EXPECT_EQ(words(""), Parts{});
    EXPECT_EQ(words("rgb(1 2 3) 4px"), (Parts{"rgb(1 2 3)", "4px"}));
    EXPECT_EQ(words("a\u00A0b"), (Parts{"a", "b"}));  // no-break space is White_Space
}

TEST(Amount, ReadsNumbersAndPercentagesUnclamped) {
    EXPECT_EQ(amount("50 %"), 0.5f);
    EXPECT_EQ(amount("1e2%"), 1.0f);
    EXPECT_EQ(amount("150%"), 1.5f);
    EXPECT_EQ(amount("-2"), -2.0f);
    EXPECT_FALSE(amount("50%%"));
    EXPECT_FALSE(amount("inf"));
    EXPECT_FALSE(amount("1e40%"));
}

TEST(Angle, ReadsUnitsInDegrees) {
    struct Case {
        const char* text;
        std::optional<float> want;
    };
    const Case cases[] = {
        {"0", 0.0f},           {"90", std::nullopt}, {"0.5turn", 180.0f}, {"100grad", 90.0f},
        {"90DEG", std::nullopt}, {"45deg", 45.0f},   {" 45 deg ", 45.0f}, {"rad", std::nullopt},
        {"1rad", 57.29578f},   {"xdeg", std::nullopt}, {"1e40deg", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(angle(c.text), c.want) << c.text;
}

TEST(Length, ReadsPointsFromKnownUnitsOnly) {
    struct Case {
        const char* text;
        std::optional<float> want;
    };
    const Case cases[] = {
        {"12pt", 16.0f},       {"2rem", 32.0f},     {"10 px", 10.0f},      {"px", std::nullopt},
        {"inf", std::nullopt}, {"3", 3.0f},         {"1em", std::nullopt}, {"5%", std::nullopt},
        {"rem", std::nullopt}, {"1e38rem", std::nullopt}, {"2vw", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(length(c.text), c.want) << c.text;
}

TEST(LengthOrPercent, GivesFractionsOrPoints) {
    EXPECT_EQ(length_or_percent("25%"), DefiniteLength::fraction(0.25f));
    EXPECT_EQ(length_or_percent("3"), DefiniteLength::points(3.0f));
    EXPECT_EQ(length_or_percent(" 3pt "), DefiniteLength::points(4.0f));
    EXPECT_FALSE(length_or_percent("1e40%"));
    EXPECT_FALSE(length_or_percent("abc"));
}
