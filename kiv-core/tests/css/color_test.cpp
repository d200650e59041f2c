#include "kiv-core/css/color.h"

#include "kiv-core/css/named_colors.h"

#include <gtest/gtest.h>

#include <string>

using namespace kiv_core::css;
using kiv_core::style::Color;

namespace {
constexpr Color rgba(uint32_t v) { return Color(v); }
}  // namespace

TEST(CssColor, ReadsEveryForm) {
    struct Case {
        const char* text;
        std::optional<Color> want;
    };
    const Case cases[] = {
        {"#f00", rgba(0xFF0000FF)},
        {"#F00", rgba(0xFF0000FF)},
        {"#f008", rgba(0xFF000088)},
        {"#ff000080", rgba(0xFF000080)},
        {"#ff00", rgba(0xFFFF0000)},
        {"#ff0", rgba(0xFFFF00FF)},
        {"#12345", std::nullopt},
        {"#", std::nullopt},
        {"#ggg", std::nullopt},
        {"  Red  ", rgba(0xFF0000FF)},
        {"\xC2\xA0red\xE3\x80\x80", rgba(0xFF0000FF)},  // no-break and ideographic spaces trim
        {"\xC0\xA0red", std::nullopt},                   // an overlong space is malformed, not space
        {"red\xE0\x80\xA0", std::nullopt},
        {"transparent", rgba(0)},
        {"rebeccapurple", rgba(0x663399FF)},
        {"RGB(255 0 0)", rgba(0xFF0000FF)},
        {"rgb(255, 0, 0)", rgba(0xFF0000FF)},
        {"rgb(255 0 0)", rgba(0xFF0000FF)},
        {"rgb(100% 0% 0%)", rgba(0xFF0000FF)},
        {"rgba(255,0,0,1)", rgba(0xFF0000FF)},
        {"rgb(255 0 0 / 50%)", rgba(0xFF000080)},
        {"rgb(255, 0, 0, 0.5)", rgba(0xFF000080)},
        {"rgb(300 -5 0)", rgba(0xFF0000FF)},
        {"rgb(1, 2 3)", std::nullopt},
        {"rgb(1 2)", std::nullopt},
        {"rgb(1, 2, 3, 4 / 1)", std::nullopt},
        {"rgb(none 0 0)", std::nullopt},
        {"rgb(1, 2, 3 / 50%)", rgba(0x01020380)},
        {"rgb(255 0 0", std::nullopt},
        {"hsl(120 100% 50%)", rgba(0x00FF00FF)},
        {"hsl(120, 100, 50)", rgba(0x00FF00FF)},
        {"hsl(0.5turn 100% 50%)", rgba(0x00FFFFFF)},
        {"hsl(-120 100% 50%)", rgba(0x0000FFFF)},
        {"oklab(100% 0 0)", rgba(0xFFFFFFFF)},
        {"lab(50 0 0)", std::nullopt},
        {"hwb(0 0% 0%)", std::nullopt},
        {"nosuchcolor", std::nullopt},
        {"color-mix(in srgb, red, blue)", rgba(0x800080FF)},
        {"color-mix(in srgb, red 20%, blue 20%)", rgba(0x80008066)},
        {"color-mix(in srgb, red 0%, blue 0%)", std::nullopt},
        {"color-mix(in srgb, red 150%, blue)", std::nullopt},
        {"color-mix(in srgb longer hue, red, blue)", std::nullopt},
        {"color-mix(in lab, red, blue)", std::nullopt},
        {"color-mix(in srgb, transparent, red)", rgba(0xFF000080)},
        {"color-mix(in srgb, 25% red, blue)", rgba(0x4000BFFF)},
    };
    for (const auto& c : cases) {
        auto got = color(c.text);
        EXPECT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got && c.want) {
            EXPECT_EQ(got->value, c.want->value) << c.text << std::hex << " got " << got->value;
        }
    }
}

TEST(CssColor, GreyAndGraySpellingsAgree) {
    EXPECT_EQ(color("grey"), color("gray"));
    EXPECT_EQ(color("darkslategrey"), color("darkslategray"));
}

TEST(CssColor, NamedTableIsSortedOpaqueAndComplete) {
    EXPECT_EQ(kiv_core::css_named::NAMED.size(), 148u);
    for (size_t i = 1; i < kiv_core::css_named::NAMED.size(); ++i) {
        EXPECT_LT(kiv_core::css_named::NAMED[i - 1].name, kiv_core::css_named::NAMED[i].name);
    }
    for (const auto& entry : kiv_core::css_named::NAMED) {
        EXPECT_EQ(entry.color.a(), 255) << entry.name;
        EXPECT_EQ(color(entry.name), entry.color) << entry.name;
    }
    EXPECT_EQ(kiv_core::css_named::NAMED.front().name, "aliceblue");
    EXPECT_EQ(kiv_core::css_named::NAMED.back().name, "yellowgreen");
}

TEST(CssColor, OklchWithoutHueIsHueZero) {
    EXPECT_EQ(color("oklch(0.7 0.1 none)"), color("oklch(0.7 0.1 0)"));
    EXPECT_EQ(color("oklch(50% 40% 90deg)"), color("oklch(0.5 0.16 90)"));
}

TEST(CssColor, LongerHueGoesTheOtherWayAround) {
    auto shorter = color("color-mix(in oklch, red, blue)");
    auto longer = color("color-mix(in oklch longer hue, red, blue)");
    ASSERT_TRUE(shorter && longer);
    EXPECT_NE(shorter, longer);
    // Red (≈29°) and blue (≈264°) meet near magenta the short way and near green the long way.
    EXPECT_GT(longer->g(), shorter->g());
}

TEST(CssColor, ColorMixNestsToItsLimitAndNoDeeper) {
    // `levels` color-mix() calls, each mixing the next one with blue; the innermost operand is red.
    auto nested = [](int levels, bool operand_first) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += operand_first ? "color-mix(in srgb, " : "color-mix(in srgb, blue, ";
        text += "red";
        for (int i = 0; i < levels; ++i) text += operand_first ? ", blue)" : ")";
        return text;
    };
    for (bool operand_first : {true, false}) {
        EXPECT_TRUE(color(nested(1, operand_first)));
        EXPECT_TRUE(color(nested(MAX_COLOR_MIX_NESTING, operand_first)));
        EXPECT_EQ(color(nested(MAX_COLOR_MIX_NESTING + 1, operand_first)), std::nullopt);
        // Deep enough to overflow the stack when every level recursed.
        EXPECT_EQ(color(nested(20000, operand_first)), std::nullopt);
    }
    EXPECT_EQ(color("color-mix(in srgb, " + nested(MAX_COLOR_MIX_NESTING, true) + " 50%, blue)"), std::nullopt);
}

TEST(MixMethod, ReadsSpacesAndHueMethods) {
    auto m = mix_method("IN OKLCH Decreasing HUE");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->space, MixSpace::Oklch);
    EXPECT_EQ(m->hue, 3);
    EXPECT_EQ(mix_method("in xyz-d50")->space, MixSpace::SrgbLinear);
    EXPECT_EQ(mix_method("in hsl")->hue, NO_HUE_METHOD);
    EXPECT_FALSE(mix_method("in oklch longer"));
    EXPECT_FALSE(mix_method("oklch"));
    EXPECT_FALSE(mix_method("in hsl sideways hue"));
}

TEST(MixSpaces, AchromaticColourTakesThePartnersHue) {
    MixPoint white = to_mix_space(Color(0xFFFFFFFF), MixSpace::Hsl);
    EXPECT_TRUE(white.hue_missing);
    // Mixing white with green in HSL keeps green's hue instead of sliding through red.
    MixPoint mid = mix_coords(Color(0xFFFFFFFF), Color(0x00FF00FF), MixSpace::Hsl, NO_HUE_METHOD, 0.5f);
    EXPECT_FLOAT_EQ(mid.c[0], 120.0f);
}

TEST(CssColor, LegacyAndCurrentColorTests) {
    EXPECT_FALSE(is_legacy_color("oklch(0.5 0.1 20)"));
    EXPECT_FALSE(is_legacy_color(" Color-Mix(in srgb, red, blue)"));
    EXPECT_TRUE(is_legacy_color("#fff"));
    EXPECT_TRUE(is_legacy_color("rgb(1 2 3)"));
    EXPECT_TRUE(is_legacy_color(""));
    EXPECT_TRUE(is_current_color(" currentColor "));
    EXPECT_TRUE(is_current_color("CURRENTCOLOR"));
    EXPECT_FALSE(is_current_color("currentColor2"));
}

TEST(CssColor, CurrentColorIsReplacedOnlyAsAWholeWord) {
    EXPECT_EQ(with_current_color("1px solid currentColor", Color(0x000000FF)), "1px solid #000000ff");
    EXPECT_EQ(with_current_color("my-currentcolor", Color(0x000000FF)), "my-currentcolor");
    EXPECT_EQ(with_current_color("currentcolors", Color(0x000000FF)), "currentcolors");
    EXPECT_EQ(with_current_color("0 0 2px CurrentColor, 1px 1px currentcolor", Color(0x12345678)),
              "0 0 2px #12345678, 1px 1px #12345678");
    EXPECT_EQ(current_color_spans("(currentColor)").size(), 1u);
}
