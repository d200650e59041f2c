#include "kiv-core/css/shadow.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv_core::css;
using namespace kiv_core::effects;
using kiv_core::geometry::DefiniteLength;
using kiv_core::style::Color;

TEST(CssShadow, LayersReadLengthsColourAndInset) {
    auto plain = shadow_layer("2px 4px");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->first, (BoxShadow{2, 4, 0, 0, Color::black(), false}));
    EXPECT_FALSE(plain->second);
    auto inset = shadow_layer("inset 0 1px 2px rgba(0, 0, 0, 0.2)");
    ASSERT_TRUE(inset);
    EXPECT_TRUE(inset->first.inset);
    EXPECT_EQ(inset->first.blur, 2);
    EXPECT_TRUE(inset->second);
    EXPECT_EQ(shadow_layer("1px 2px -3px red")->first.blur, 0);
    EXPECT_EQ(shadow_layer("1px 2px 3px -4px red")->first.spread, -4);
    EXPECT_TRUE(shadow_layer("1px red 2px"));
    EXPECT_FALSE(shadow_layer("1px 2px red blue"));
    EXPECT_FALSE(shadow_layer("1px"));
    EXPECT_EQ(box_shadows("none")->size(), 0u);
    EXPECT_FALSE(box_shadows("None"));
    EXPECT_EQ(box_shadows("1px 1px red, 2px 2px blue")->size(), 2u);
    EXPECT_FALSE(text_shadows("inset 1px 1px red"));
    EXPECT_FALSE(text_shadows("1px 1px 1px 1px red"));
    auto text = text_shadows("1px 2px 3px");
    ASSERT_TRUE(text);
    EXPECT_FALSE((*text)[0].color_given);
}

TEST(CssFilter, ReadsEveryFunction) {
    struct Case {
        const char* text;
        FilterKind kind;
        float amount;
    };
    const Case cases[] = {
        {"blur()", FilterKind::Blur, 0},          {"blur(4px)", FilterKind::Blur, 4},
        {"grayscale(150%)", FilterKind::Grayscale, 1}, {"brightness(150%)", FilterKind::Brightness, 1.5f},
        {"hue-rotate(90deg)", FilterKind::HueRotate, 90 * 0.017453292f}, {"opacity()", FilterKind::Opacity, 1},
        {"saturate(3)", FilterKind::Saturate, 3}, {"invert(-1)", FilterKind::Invert, 0},
    };
    for (const auto& c : cases) {
        auto f = filter(c.text);
        ASSERT_TRUE(f) << c.text;
        EXPECT_EQ(f->first.kind, c.kind) << c.text;
        EXPECT_FLOAT_EQ(f->first.amount, c.amount) << c.text;
        EXPECT_TRUE(f->second);
    }
    for (const char* bad : {"hue-rotate(90)", "Blur(2px)", "blur(2px", "blur(1em)", "drop-shadow()"}) {
        EXPECT_FALSE(filter(bad)) << bad;
    }
    auto drop = filter("drop-shadow(1px 1px 2px red)");
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->first.kind, FilterKind::DropShadow);
    EXPECT_TRUE(drop->second);
    auto black = filter("drop-shadow(1px 1px)");
    EXPECT_EQ(black->first.color, Color::black());
    EXPECT_FALSE(black->second);
    EXPECT_EQ(filters("blur(2px) grayscale(1)")->size(), 2u);
    EXPECT_FALSE(filters("blur(2px), grayscale(1)"));
    EXPECT_EQ(filters("drop-shadow(1px 2px red) blur(1px)")->size(), 2u);
}

TEST(CssObjectPosition, KeywordsValuesAndEdgeOffsets) {
    auto four = object_position("right 10px bottom 20%");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->x, DefiniteLength::points(10));
    EXPECT_TRUE(four->x_from_end);
    EXPECT_EQ(four->y, DefiniteLength::fraction(0.2f));
    EXPECT_TRUE(four->y_from_end);
    auto swapped = object_position("top left");
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->x, DefiniteLength::fraction(0));
    EXPECT_EQ(swapped->y, DefiniteLength::fraction(0));
    auto mixed = object_position("10px top");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->x, DefiniteLength::points(10));
    for (const char* bad : {"left left", "top 10px", "center center center", "", "left 1px center 2px"}) {
        EXPECT_FALSE(object_position(bad)) << bad;
    }
    EXPECT_EQ(object_position("bottom")->y, DefiniteLength::fraction(1));
}

TEST(CssFlex, ShorthandForms) {
    struct Case {
        const char* text;
        std::optional<Flex> want;
    };
    const Case cases[] = {
        {"1", Flex{1, 1, std::nullopt}},       {"2 3", Flex{2, 3, std::nullopt}},
        {"1 1 0", Flex{1, 1, std::nullopt}},   {"1 1 0px", Flex{1, 1, "0px"}},
        {"1 30%", Flex{1, 1, "30%"}},          {"30% 2", Flex{2, 1, "30%"}},
        {"auto", Flex{1, 1, "auto"}},          {"none", Flex{0, 0, "auto"}},
        {"initial", Flex{0, 1, "auto"}},       {"-1", std::nullopt},
        {"1 -2", std::nullopt},                {"1 2 3", std::nullopt},
        {"10px 1 2", Flex{1, 2, "10px"}},      {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(flex(c.text), c.want) << c.text;
}
