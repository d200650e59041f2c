#include "kiv-core/fatal.h"
#include "kiv-core/style/parse.h"
#include "kiv-core/style/style.h"

#include <fmt/core.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv_core::style;
using T = PropertyValue::Tag;
using K = StyleKey;
using L = kiv_layout::Length;

namespace {

StyleResult<PropertyValue> str(K key, std::string_view text) { return parse_value(key, StyleValue::str(text)); }
StyleResult<PropertyValue> num(K key, float n) { return parse_value(key, StyleValue::num(n)); }

}  // namespace

TEST(StyleGrammar, EveryKeyTakesNull) {
    for (int i = 0; i < STYLE_KEY_COUNT; ++i) {
        auto key = StyleKey(i);
        EXPECT_EQ(parse_value(key, StyleValue::null())->tag, T::Null) << style_key_name(key);
        auto reset = parse_inner(key, StyleValue::null());
        ASSERT_TRUE(reset) << style_key_name(key);
        EXPECT_NE(reset->tag, T::Null) << style_key_name(key);
        Style style;
        EXPECT_TRUE(style.apply_value(key, PropertyValue())) << style_key_name(key);
    }
}

TEST(StyleGrammar, BareCurrentColor) {
    for (const char* text : {"currentColor", "CURRENTCOLOR", " currentcolor "}) {
        EXPECT_EQ(str(K::BackgroundColor, text)->tag, T::CurrentColor) << text;
        EXPECT_EQ(str(K::TintColor, text).error(), StyleError::InvalidValue) << text;
    }
}

TEST(StyleGrammar, CurrentColorInsideALargerValue) {
    auto v = str(K::BoxShadow, "0 0 4px currentColor");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->tag, T::WithCurrentColor);
    const auto& with = v->as<WithCurrentColorValue>();
    EXPECT_EQ(with.text, "0 0 4px currentColor");
    const auto& layers = *with.inner->as<Shared<std::vector<kiv_core::css::ShadowLayer>>>();
    EXPECT_EQ(layers[0].first.color, Color(0x000000FF));
    EXPECT_TRUE(layers[0].second);
    EXPECT_FALSE(str(K::BoxShadow, "0 0 4px currentColorful"));
    EXPECT_EQ(str(K::TextShadow, "currentColor 1px 1px")->tag, T::WithCurrentColor);
}

TEST(StyleGrammar, EnvironmentLengths) {
    using E = EnvLength;
    struct Case {
        const char* text;
        E want;
    };
    const Case cases[] = {
        {"env(safe-area-inset-top)", {E::Kind::Variable, 0, EnvVar::SafeAreaInsetTop}},
        {"env(safe-area-inset-top, 20px)", {E::Kind::Variable, 0, EnvVar::SafeAreaInsetTop}},
        {"env(inset, 20px)", {E::Kind::Plain, 20}},
        {"env(inset)", {E::Kind::Invalid}},
        {"calc(env(keyboard-inset-height) + 8px)", {E::Kind::Variable, 8, EnvVar::KeyboardInsetHeight}},
        {"calc(8px + env(safe-area-inset-left))", {E::Kind::Variable, 8, EnvVar::SafeAreaInsetLeft}},
        {"calc(env(safe-area-inset-top)+8px)", {E::Kind::Invalid}},
        {"calc(env(safe-area-inset-top) - 8px)", {E::Kind::Invalid}},
        {"calc(1px + 2px + env(safe-area-inset-top))", {E::Kind::Invalid}},
        {"calc(env(safe-area-inset-top) + env(safe-area-inset-bottom))", {E::Kind::Invalid}},
        {"10px", {E::Kind::None}},
        {"env(safe-area-inset-top", {E::Kind::Invalid}},
    };
    for (const auto& c : cases) EXPECT_EQ(env_length(c.text), c.want) << c.text;
    EXPECT_EQ(env_points(StyleValue::str("calc(env(safe-area-inset-top) + 4px)")), 4);
    EXPECT_EQ(env_points(StyleValue::num(4)), 0);
}

TEST(StyleGrammar, LenReader) {
    EXPECT_EQ(Len::parse(StyleValue::str("auto")), (Len{Len::Kind::Auto, 0}));
    EXPECT_EQ(Len::parse(StyleValue::str("12.5%")), (Len{Len::Kind::Percent, 0.125f}));
    EXPECT_FALSE(Len::parse(StyleValue::str("12px")));
    EXPECT_FALSE(Len::parse(StyleValue::str("")));
}

TEST(StyleGrammar, LengthValuesByKey) {
    using kiv_core::geometry::DefiniteLength;
    EXPECT_EQ(*length_value(K::Width, DefiniteLength::rems(2)), PropertyValue(T::Size, L::points(32)));
    EXPECT_EQ(*length_value(K::Gap, DefiniteLength::fraction(0.5f)), PropertyValue(T::Length, L::percent(0.5f)));
    EXPECT_FALSE(length_value(K::PaddingTop, std::nullopt));
    EXPECT_EQ(*length_value(K::Opacity, DefiniteLength::points(10)), PropertyValue(T::Number, 1.0f));
    EXPECT_EQ(*length_value(K::MarginStart, std::nullopt),
              PropertyValue(T::OptionalLengthOrAuto, std::optional<L>(L::automatic())));
}

TEST(StyleGrammar, NonFiniteLengthsNeverReachLayout) {
    for (const char* text : {"1e40%", "inf%", "NaN%", "-infinity%"}) {
        for (K key : {K::Width, K::MarginTop, K::PaddingTop, K::Gap, K::MinWidth, K::Top, K::MarginStart,
                      K::PaddingStart}) {
            EXPECT_FALSE(str(key, text)) << text << " " << style_key_name(key);
        }
    }
    for (float bad : {INFINITY, -INFINITY, NAN}) {
        for (K key : {K::Width, K::MarginTop, K::PaddingTop, K::Gap, K::MaxHeight}) {
            EXPECT_FALSE(num(key, bad)) << style_key_name(key);
        }
    }
    EXPECT_FALSE(str(K::Flex, "1 1 1e40%"));
}

TEST(StyleReaders, BoxKeys) {
    EXPECT_FALSE(str(K::Display, "contents"));
    EXPECT_FALSE(str(K::Display, "inline"));
    EXPECT_EQ(str(K::Display, "flex")->as<uint8_t>(), 2);
    EXPECT_EQ(parse_inner(K::Display, StyleValue::null())->as<uint8_t>(), 2);
    EXPECT_EQ(str(K::Position, "sticky")->as<PositionValue>(), (PositionValue{false, true, 1}));
    EXPECT_EQ(parse_inner(K::FlexDirection, StyleValue::null())->as<uint8_t>(), 1);
    EXPECT_EQ(num(K::Flex, 2)->as<FlexValue>(), (FlexValue{L::zero(), 2, 1}));
    EXPECT_FALSE(num(K::Flex, -1));
    EXPECT_EQ(str(K::Flex, "auto")->as<FlexValue>(), (FlexValue{L::automatic(), 1, 1}));
    EXPECT_EQ(str(K::Flex, "1 1 2rem")->as<FlexValue>().basis, L::points(32));
    EXPECT_EQ(str(K::Flex, "1 1 10%")->as<FlexValue>().basis, L::percent(0.1f));
    EXPECT_EQ(str(K::Width, "fit-content")->as<L>(), L::fit_content());
    EXPECT_FALSE(str(K::Width, "10px"));
    EXPECT_EQ(str(K::MarginTop, "auto")->as<L>(), L::automatic());
    EXPECT_EQ(str(K::MarginTop, "10%")->as<L>(), L::percent(0.1f));
    EXPECT_FALSE(str(K::MarginTop, "10px"));
    EXPECT_EQ(str(K::MarginTop, "calc(env(safe-area-inset-top) + 10px)")->as<EnvLengthValue>(),
              (EnvLengthValue{10, EnvVar::SafeAreaInsetTop}));
    EXPECT_FALSE(str(K::PaddingTop, "calc(env(safe-area-inset-top) + -20px)"));
    EXPECT_EQ(num(K::PaddingTop, -5)->as<L>(), L::points(-5));
    EXPECT_FALSE(str(K::PaddingTop, "auto"));
    EXPECT_EQ(num(K::BorderWidth, -3)->as<float>(), 0);
    EXPECT_FALSE(str(K::BorderWidth, "2px"));
    EXPECT_EQ(num(K::FontSize, 14)->as<std::optional<float>>(), 14);
    EXPECT_FALSE(str(K::FontSize, "14px"));
    EXPECT_EQ(num(K::Opacity, 1.5f)->as<float>(), 1);
    EXPECT_EQ(num(K::Opacity, -0.2f)->as<float>(), 0);
    EXPECT_EQ(num(K::Opacity, NAN)->as<float>(), 1);  // never hands NaN to the layers
    EXPECT_EQ((str(K::AlignSelf, "auto")->as<std::array<uint8_t, 2>>()[0]), 0xFF);
    EXPECT_EQ((str(K::JustifyContent, "space-around")->as<std::array<uint8_t, 2>>()[1]), 9);
}

TEST(StyleReaders, TimeAndAnimationKeys) {
    EXPECT_EQ(str(K::TransitionDuration, "0.3s")->as<float>(), 300);
    EXPECT_EQ(str(K::TransitionDuration, "250ms")->as<float>(), 250);
    EXPECT_EQ(str(K::TransitionDuration, "250")->as<float>(), 250);
    EXPECT_EQ(str(K::TransitionDuration, "-1s")->as<float>(), 0);
    EXPECT_FALSE(str(K::TransitionDuration, "fast"));
    EXPECT_EQ(num(K::AnimationIterationCount, 2.7f)->as<std::optional<uint32_t>>(), 2u);
    EXPECT_EQ(str(K::AnimationIterationCount, "infinite")->as<std::optional<uint32_t>>(), std::nullopt);
    EXPECT_FALSE(str(K::AnimationIterationCount, "2"));
    EXPECT_EQ(num(K::AnimationFrameRate, -1)->as<std::optional<float>>(), std::nullopt);
}

TEST(StyleReaders, TextKeys) {
    auto left = str(K::TextAlign, "left")->as<TextAlignValue>();
    auto start = str(K::TextAlign, "start")->as<TextAlignValue>();
    EXPECT_EQ(left.align, start.align);
    EXPECT_NE(left.physical, start.physical);
    using Line = std::optional<std::array<uint8_t, 2>>;
    EXPECT_EQ(str(K::TextDecorationLine, "underline line-through")->as<Line>(), (std::array<uint8_t, 2>{1, 1}));
    EXPECT_FALSE(str(K::TextDecorationLine, "underline blink"));
    EXPECT_EQ(str(K::TextDecorationLine, "none underline")->as<Line>(), (std::array<uint8_t, 2>{1, 0}));
    EXPECT_EQ(str(K::LetterSpacing, "0.1em")->as<LetterSpacingValue>(), (LetterSpacingValue{std::nullopt, 0.1f}));
    EXPECT_EQ(str(K::LetterSpacing, "1rem")->as<LetterSpacingValue>(), (LetterSpacingValue{16, std::nullopt}));
    EXPECT_EQ(*str(K::FontFamily, "  Inter  ")->as<std::optional<FontFamily>>()->name(), "Inter");
}

TEST(StyleReaders, GridKeys) {
    EXPECT_FALSE(num(K::GridColumnStart, 0));
    EXPECT_EQ(num(K::GridColumnStart, 70000)->as<kiv_layout::GridPlacement>(), kiv_layout::GridPlacement::line(32767));
    EXPECT_EQ(num(K::GridRow, 2)->as<GridLinesValue>().end, kiv_layout::GridPlacement::automatic());
    EXPECT_EQ(parse_inner(K::Cursor, StyleValue::null())->as<uint8_t>(), 0);
    EXPECT_EQ(parse_inner(K::MixBlendMode, StyleValue::null())->as<uint8_t>(), 0);
    EXPECT_EQ(parse_inner(K::GlassEffect, StyleValue::null())->as<uint8_t>(), 0);
}

TEST(SpecialReaders, FontWeight) {
    auto w = [](StyleValue v) { return font_weight(v); };
    EXPECT_EQ(*w(StyleValue::num(550)), 550);
    EXPECT_EQ(*w(StyleValue::num(50)), 100);
    EXPECT_EQ(*w(StyleValue::num(1000)), 900);
    EXPECT_EQ(*w(StyleValue::str("950")), 900);
    EXPECT_EQ(*w(StyleValue::str("+300")), 300);
    EXPECT_EQ(*w(StyleValue::str("bold")), 700);
    for (const char* bad : {"-300", "300.5", " 300", "70000", "", "+", "-"}) EXPECT_FALSE(w(StyleValue::str(bad))) << bad;
}

TEST(SpecialReaders, LineHeight) {
    EXPECT_EQ(*line_height(StyleValue::num(20)), (LineHeight{LineHeight::Points, 20}));
    EXPECT_EQ(*line_height(StyleValue::str("20px")), (LineHeight{LineHeight::Points, 20}));
    EXPECT_EQ(*line_height(StyleValue::str("1.5")), (LineHeight{LineHeight::Multiple, 1.5f}));
    EXPECT_EQ(*line_height(StyleValue::str("150%")), (LineHeight{LineHeight::Percent, 1.5f}));
    EXPECT_EQ(*line_height(StyleValue::str("1.5em")), (LineHeight{LineHeight::Percent, 1.5f}));
    EXPECT_FALSE(line_height(StyleValue::str("-1")));
    EXPECT_FALSE(line_height(StyleValue::str("-10%")));
    EXPECT_EQ(*line_height(StyleValue::str("normal")), LineHeight{});
}

TEST(SpecialReaders, AspectRatioAndTiming) {
    EXPECT_FLOAT_EQ(**aspect_ratio("16 / 9"), 16.0f / 9.0f);
    EXPECT_EQ(**aspect_ratio("2"), 2);
    for (const char* bad : {"1/0", "0", "-1", "a/b"}) EXPECT_FALSE(aspect_ratio(bad)) << bad;
    EXPECT_FALSE(*aspect_ratio("auto"));
    using A = std::array<float, 4>;
    EXPECT_EQ(*timing_function(StyleValue::str("cubic-bezier(0.1, 0.7, 1.0, 0.1)")), (A{0.1f, 0.7f, 1.0f, 0.1f}));
    EXPECT_EQ(*timing_function(StyleValue::str("cubic-bezier(0.1, x, 0.7, 1.0, 0.1)")), (A{0.1f, 0.7f, 1.0f, 0.1f}));
    EXPECT_FALSE(timing_function(StyleValue::str("cubic-bezier(0.1, 0.7, 1.0)")));
    EXPECT_EQ(*timing_function(StyleValue::str(" ease ")), (A{0.25f, 0.1f, 0.25f, 1.0f}));
    EXPECT_FALSE(timing_function(StyleValue::str("steps(4)")));
}

TEST(SpecialReaders, GroupsDashesPaintsOrigins) {
    EXPECT_EQ(transition_properties("opacity, transform"), 0x06);
    EXPECT_EQ(transition_properties("all"), 0x1F);
    EXPECT_FALSE(transition_properties("opacity,"));
    EXPECT_FALSE(transition_properties("width"));
    auto dash = [](const char* t) { return dasharray(StyleValue::str(t)); };
    EXPECT_EQ(***dash("4 2"), (std::vector<float>{4, 2}));
    EXPECT_EQ(***dash("4,2"), (std::vector<float>{4, 2}));
    EXPECT_TRUE((**dash("0 0"))->empty());
    EXPECT_FALSE(dash("4 -2"));
    EXPECT_TRUE((**dash("NONE"))->empty());
    EXPECT_NE(**dash("4 2"), **dash("4"));
    EXPECT_EQ(svg_paint(StyleValue::str("CurrentColor"))->tag, SvgPaint::CurrentColor);
    EXPECT_EQ(svg_paint(StyleValue::str("INHERIT"))->tag, SvgPaint::Unset);
    EXPECT_EQ(*svg_paint(StyleValue::str("#f00")), (SvgPaint{SvgPaint::Given, Color(0xFF0000FF)}));
    using D = kiv_core::geometry::DefiniteLength;
    EXPECT_EQ(TransformOrigin::parse("left top"), (TransformOrigin{D::fraction(0), D::fraction(0), 0}));
    EXPECT_EQ(TransformOrigin::parse("top left"), (TransformOrigin{D::fraction(0), D::fraction(0), 0}));
    EXPECT_EQ(TransformOrigin::parse("10px 20px"), (TransformOrigin{D::points(10), D::points(20), 0}));
    EXPECT_EQ(TransformOrigin::parse("center"), TransformOrigin{});
    EXPECT_EQ(TransformOrigin::parse("right 30% 5px"), (TransformOrigin{D::fraction(1), D::fraction(0.3f), 5}));
    EXPECT_FALSE(TransformOrigin::parse("10px 20px 30px 40px"));
    EXPECT_EQ(TransformOrigin::parse("top 10px"), (TransformOrigin{D::points(10), D::fraction(0), 0}));
    EXPECT_FALSE(TransformOrigin::parse("10px 20px top"));
    EXPECT_EQ(TransformOrigin::parse("10px 20px 30px")->z, 30);
    for (const char* non_finite : {"NaN%", "nan% 10px", "1e999999px", "10px -1e999%", "10px 20px 1e999px", "inf",
                                   "infinity% top", "left NaN"}) {
        EXPECT_FALSE(TransformOrigin::parse(non_finite)) << non_finite;
    }
    EXPECT_EQ(parse_font_variant("small-caps tabular-nums"), 0x09);
    EXPECT_EQ(parse_font_variant("normal"), 0);
    EXPECT_FALSE(parse_font_variant("small-caps bogus"));
    EXPECT_EQ(frame_rate(1e-40f), 1e-40f);
    EXPECT_FALSE(frame_rate(0.0f));
    EXPECT_FALSE(frame_rate(INFINITY));
}

TEST(SpecialReaders, LargestBlurWinsLastOfEquals) {
    auto v = str(K::TextShadow, "1px 1px 2px red, 2px 2px 5px green, 3px 3px 5px blue");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->as<std::optional<TextShadow>>()->offset_x, 3);
    EXPECT_FALSE(str(K::TextShadow, "none")->as<std::optional<TextShadow>>());
}

TEST(PropertyValues, EqualityAndHash) {
    PropertyValue a(T::Number, 0.0f), b(T::Number, -0.0f);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    auto w1 = str(K::BoxShadow, "1px 1px currentColor");
    auto inner = std::make_shared<const PropertyValue>(T::Number, 1.0f);
    PropertyValue w2(T::WithCurrentColor, WithCurrentColorValue{"1px 1px currentColor", inner});
    EXPECT_NE(*w1, w2);
    EXPECT_EQ(w1->hash(), w2.hash());
    EXPECT_EQ(*str(K::BoxShadow, "1px 2px red"), *str(K::BoxShadow, "1px 2px red"));
    EXPECT_EQ(debug_text(StyleValue::num(1)), "Number(1.0)");
    EXPECT_EQ(debug_text(StyleValue::str("a")), "Str(\"a\")");
    EXPECT_EQ(debug_text(StyleError::InvalidValue), "InvalidValue");
}

TEST(FontFamilies, InternByExactName) {
    EXPECT_EQ(FontFamily::intern("Menlo"), FontFamily::intern("Menlo"));
    EXPECT_NE(FontFamily::intern("Menlo"), FontFamily::intern("menlo"));
    EXPECT_THROW(FontFamily{0xFFFFFFF0}.name(), kiv_core::Fatal);
}

TEST(FontFamilies, TheTableIsBoundedAndLaterNamesAreKeptByTheHandle) {
    const FontFamily early = FontFamily::intern("Early Family");
    EXPECT_EQ(early.kept, nullptr);
    // Fill the process-wide table to its bound (other tests may have interned some names already).
    for (size_t i = 0; i <= FontFamily::MAX_INTERNED; ++i) FontFamily::intern(fmt::format("Filler {}", i));
    const FontFamily late = FontFamily::intern("A Family After The Bound");
    ASSERT_NE(late.kept, nullptr);
    EXPECT_GE(late.id, FontFamily::KEPT_BY_VALUE);
    EXPECT_EQ(*late.name(), "A Family After The Bound");
    EXPECT_EQ(late, FontFamily::intern("A Family After The Bound"));
    EXPECT_NE(late, FontFamily::intern("A Family After The Bound 2"));
    EXPECT_EQ(FontFamily::intern("Early Family"), early);  // interned names stay interned
    EXPECT_EQ(FontFamily::intern("Early Family").kept, nullptr);
    const std::string long_name(FontFamily::MAX_INTERNED_BYTES + 1, 'f');
    EXPECT_NE(FontFamily::intern(long_name).kept, nullptr);
    EXPECT_EQ(*FontFamily::intern(long_name).name(), long_name);
    // A kept name goes with its last handle: the table did not grow.
    std::weak_ptr<const std::string> gone;
    {
        const FontFamily passing = FontFamily::intern("Passing Family");
        gone = passing.kept;
        ASSERT_FALSE(gone.expired());
    }
    EXPECT_TRUE(gone.expired());
}
