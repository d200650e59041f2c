#include "kiv-core/color/color.h"

#include "kiv-core/style/color.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv_core::color;
using kiv_core::style::Color;

TEST(ColorModel, HexFormsOfHsla) {
    Hsla red{0.0f, 1.0f, 0.5f, 1.0f};
    EXPECT_EQ(red.to_hex(), "#FF0000");
    EXPECT_EQ(red.to_js_text(), "#ff0000ff");
    EXPECT_EQ(red.alpha(0.5f).to_hex(), "#FF000080");  // 127.5 rounds away from zero
}

TEST(ColorModel, HueWrapsModuloOneTurn) {
    EXPECT_EQ((Hsla{1.25f, 1, 0.5f, 1}.to_rgb()), (Hsla{0.25f, 1, 0.5f, 1}.to_rgb()));
    EXPECT_EQ((Hsla{-0.25f, 1, 0.5f, 1}.to_rgb()), (Hsla{0.75f, 1, 0.5f, 1}.to_rgb()));
}

TEST(ColorModel, WithAlphaMultipliesTheExistingAlpha) {
    EXPECT_EQ(Color(0x112233FF).with_alpha(0.5f), Color(0x11223380));
    EXPECT_EQ(Color(0x11223300).with_alpha(0.5f), Color(0x11223300));
    EXPECT_EQ(Color(0x11223380).with_alpha(2.0f), Color(0x11223380));
    EXPECT_EQ(Color(0x112233FF).with_alpha(NAN), Color(0x11223300));
}

TEST(ColorModel, AlphaReplacementClamps) {
    EXPECT_EQ((Rgba{0.1f, 0.2f, 0.3f, 0.5f}.alpha(1.7f).a), 1.0f);
    EXPECT_EQ((Rgba{0.1f, 0.2f, 0.3f, 0.5f}.alpha(-3.0f).a), 0.0f);
}

TEST(ColorModel, OklabMixIsPremultiplied) {
    Hsla clear{0, 0, 0, 0};
    EXPECT_EQ(clear.mix_oklab(clear, 0.5f), (Hsla{0, 0, 0, 0}));
    Hsla white{0, 0, 1, 1};
    Hsla mixed = white.mix_oklab(clear, 0.5f);
    EXPECT_FLOAT_EQ(mixed.a, 0.5f);
    EXPECT_EQ(Color::from(mixed), Color(0xFFFFFF80));  // the transparent side does not darken it
    Hsla red{0, 1, 0.5f, 0.8f};
    Hsla blue{0.66f, 1, 0.5f, 1};
    EXPECT_EQ(Color::from(red.mix_oklab(blue, 1.0f)), Color::from(red));
    EXPECT_EQ(red.mix_oklab(blue, -2.0f).a, 1.0f);
    EXPECT_EQ(Color::from(red.mix_oklab(blue, -2.0f)), Color::from(blue));
}

TEST(ColorModel, GreysHaveNoHueOrSaturation) {
    Hsla grey = Hsla::from(Color(0x808080FF));
    EXPECT_EQ(grey.s, 0.0f);
    EXPECT_EQ(grey.h, 0.0f);
    Hsla white = Hsla::from(Color(0xFFFFFFFF));
    EXPECT_EQ(white.l, 1.0f);
    EXPECT_EQ(white.s, 0.0f);
}

TEST(ColorModel, EqualityIsBitwise) {
    EXPECT_NE((Hsla{0.0f, 0, 0, 1}), (Hsla{-0.0f, 0, 0, 1}));
    EXPECT_EQ((Hsla{NAN, 0, 0, 1}), (Hsla{NAN, 0, 0, 1}));
}

TEST(ColorModel, ParsingGoesThroughTheCssGrammar) {
    EXPECT_EQ(Color::parse("red"), Color(0xFF0000FF));
    auto h = Hsla::from_str("#00ff00");
    ASSERT_TRUE(h);
    EXPECT_FLOAT_EQ(h->h, 1.0f / 3.0f);
    auto bad = Hsla::from_str("reddish");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "reddish");
}

TEST(ColorModel, OklabRoundTripsPrimaries) {
    for (uint32_t v : {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu, 0x000000FFu, 0x663399FFu}) {
        Rgba f = Rgba::from(Color(v));
        Lab lab = rgb_to_oklab(f.r, f.g, f.b);
        Rgb back = oklab_to_rgb(lab.l, lab.a, lab.b);
        EXPECT_EQ(Color::from(Rgba{back.r, back.g, back.b, 1.0f}), Color(v)) << std::hex << v;
    }
    Lab white = rgb_to_oklab(1, 1, 1);
    EXPECT_NEAR(white.l, 1.0f, 1e-4);
}

TEST(ColorModel, FloatToByteClampsAndTreatsNanAsZero) {
    EXPECT_EQ(float_to_byte(-1.0f), 0);
    EXPECT_EQ(float_to_byte(2.0f), 255);
    EXPECT_EQ(float_to_byte(0.5f), 128);
    EXPECT_EQ(float_to_byte(NAN), 0);
}

TEST(ColorModel, DebugTextNamesTheFields) {
    EXPECT_EQ(debug_text(Hsla{0.5f, 1, 0.25f, 1}), "Hsla { h: 0.5, s: 1.0, l: 0.25, a: 1.0 }");
}
