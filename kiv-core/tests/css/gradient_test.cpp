#include "kiv-core/css/gradient.h"

#include <gtest/gtest.h>

using namespace kiv_core::css;
using namespace kiv_core::effects;
using kiv_core::geometry::DefiniteLength;

namespace {
constexpr float PI = 3.14159265f;
}

TEST(CssGradient, LinearDirections) {
    auto g = gradient("linear-gradient(red, blue)");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kind, GradientKind::linear(PI));
    ASSERT_EQ(g->stops.size(), 2u);
    EXPECT_FALSE(g->stops[0].position);
    struct Case {
        const char* text;
        GradientKind kind;
    };
    const Case cases[] = {
        {"linear-gradient(to right, red, blue)", GradientKind::linear(PI / 2)},
        {"linear-gradient(to top left, red, blue)", GradientKind::corner(false, false)},
        {"linear-gradient(45deg, red, blue)", GradientKind::linear(45 * 0.017453292f)},
        {"linear-gradient(0.25turn, red, blue)", GradientKind::linear(90 * 0.017453292f)},
        {"linear-gradient(45deg junk, red, blue)", GradientKind::linear(45 * 0.017453292f)},
        {"radial-gradient(circle at 30% 70%, red, blue)", GradientKind::radial(RadialSize::FarthestCorner, true, 0.3f, 0.7f)},
        {"radial-gradient(circle 50px, red, blue)", GradientKind::radial(RadialSize::FarthestCorner, true, 0.5f, 0.5f)},
        {"conic-gradient(from 90deg at left top, red, blue)", GradientKind::conic(90 * 0.017453292f, 0, 0)},
    };
    for (const auto& c : cases) {
        auto parsed = gradient(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->kind, c.kind) << c.text;
    }
}

TEST(CssGradient, RejectsMalformedText) {
    for (const char* text : {"linear-gradient(to, red, blue)", "Linear-gradient(red, blue)",
                             "radial-gradient(at 10px 10px, red, blue)", "linear-gradient(red, , blue)",
                             "linear-gradient()", "linear-gradient(in lab, red, blue)", "linear-gradient(red, blue",
                             "linear-gradient(red 1em, blue)", "linear-gradient(red 1% 2% 3%, blue)"}) {
        EXPECT_FALSE(gradient(text)) << text;
    }
}

TEST(CssGradient, StopsAndPositions) {
    auto conic = gradient("conic-gradient(red 0.25turn, blue)");
    ASSERT_TRUE(conic);
    EXPECT_EQ(conic->stops[0].position, DefiniteLength::fraction(0.25f));
    auto single = gradient("linear-gradient(red)");
    ASSERT_TRUE(single);
    ASSERT_EQ(single->stops.size(), 2u);
    EXPECT_EQ(single->stops[0], single->stops[1]);
    EXPECT_EQ(gradient("linear-gradient(red 10% 20%, blue)")->stops.size(), 3u);
    EXPECT_TRUE(gradient("linear-gradient(, red, blue)"));
    auto zero = gradient("linear-gradient(red 0px, blue 10px)");
    EXPECT_EQ(zero->stops[0].position, DefiniteLength::fraction(0));
    EXPECT_EQ(zero->stops[1].position, DefiniteLength::points(10));
    EXPECT_TRUE(gradient("repeating-linear-gradient(red, blue 10%)")->repeating);
}

TEST(CssGradient, ModernColoursInterpolateInOklab) {
    auto g = gradient("linear-gradient(red, oklch(0.7 0.1 200))");
    ASSERT_TRUE(g);
    EXPECT_GT(g->stops.size(), 2u);
    EXPECT_EQ(g->stops.front().position, DefiniteLength::fraction(0));
    EXPECT_EQ(g->stops.back().position, DefiniteLength::fraction(1));
    for (size_t i = 1; i < g->stops.size(); ++i) {
        EXPECT_GE(g->stops[i].position->value, g->stops[i - 1].position->value);
    }
    auto srgb = gradient("linear-gradient(in srgb, red, oklch(0.7 0.1 200))");
    ASSERT_EQ(srgb->stops.size(), 2u);
    EXPECT_FALSE(srgb->stops[0].position);
}

TEST(CssGradient, LongerHueInsertsStopsOnlyBetweenDifferentColours) {
    auto g = gradient("linear-gradient(in oklch longer hue, red, red 50%, blue)");
    ASSERT_TRUE(g);
    size_t between_reds = 0, after = 0;
    bool has[3] = {false, false, false};
    for (const auto& s : g->stops) {
        float p = s.position->value;
        if (p > 0 && p < 0.5f) ++between_reds;
        if (p > 0.5f && p < 1) ++after;
        if (p == 0.625f) has[0] = true;
        if (p == 0.75f) has[1] = true;
        if (p == 0.875f) has[2] = true;
    }
    EXPECT_EQ(between_reds, 0u);
    EXPECT_GE(after, 3u);
    EXPECT_TRUE(has[0] && has[1] && has[2]);
}

TEST(CssGradient, ClauseMayStandBeforeOrAfterTheDirection) {
    EXPECT_EQ(gradient("linear-gradient(to right in oklab, red, blue)"),
              gradient("linear-gradient(in oklab to right, red, blue)"));
    auto hsl = gradient("linear-gradient(in hsl, red, blue)");
    ASSERT_TRUE(hsl);
    EXPECT_GE(hsl->stops.size(), 5u);  // at least two levels of subdivision
}

TEST(CssGradient, FixUpsOnlyForFractions) {
    auto g = gradient("linear-gradient(in oklab, red 50%, blue 20%)");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->stops.front().position, DefiniteLength::fraction(0.5f));
    EXPECT_EQ(g->stops.back().position, DefiniteLength::fraction(0.5f));
    auto plain = gradient("linear-gradient(red 50%, blue 20%)");
    EXPECT_EQ(plain->stops[1].position, DefiniteLength::fraction(0.2f));
    auto px = gradient("linear-gradient(in oklab, red 10px, blue 20px)");
    ASSERT_TRUE(px);
    EXPECT_GT(px->stops.size(), 2u);
    EXPECT_EQ(px->stops[1].position->kind, DefiniteLength::Kind::Points);
}

TEST(CssGradient, ListsAndPositions) {
    EXPECT_EQ(gradients("none")->size(), 0u);
    EXPECT_EQ(gradients("linear-gradient(red, blue), radial-gradient(red, blue)")->size(), 2u);
    EXPECT_FALSE(gradients("linear-gradient(red, blue), nonsense"));
    EXPECT_EQ(position({"right", "30%"}), (std::pair<float, float>{0.3f, 0.5f}));
    EXPECT_EQ(position({"bottom"}), (std::pair<float, float>{0.5f, 1.0f}));
    EXPECT_FALSE(position({"1", "2", "3"}));
    EXPECT_FALSE(position({"10px"}));
}
