#include "kiv-core/style/parse.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/style.h"

#include <gtest/gtest.h>

using namespace kiv_core::style;
using T = PropertyValue::Tag;
using K = StyleKey;
using L = kiv_layout::Length;

namespace {

void set(Style& s, K key, StyleValue v) {
    auto parsed = parse_value(key, v);
    ASSERT_TRUE(parsed) << style_key_name(key);
    ASSERT_TRUE(s.apply_value(key, *parsed)) << style_key_name(key);
}
void set(Style& s, K key, float n) { set(s, key, StyleValue::num(n)); }
void set(Style& s, K key, const char* t) { set(s, key, StyleValue::str(t)); }

constexpr Color APPLY_RED(0xFF0000FF), APPLY_BLUE(0x0000FFFF);

}  // namespace

TEST(StyleRecord, Defaults) {
    Style s;
    EXPECT_EQ(s.layout.display, kiv_layout::Display::Flex);
    EXPECT_EQ(s.layout.flex_direction, kiv_layout::FlexDirection::Column);
    EXPECT_EQ(s.layout.flex_shrink, 0.0f);
    EXPECT_EQ(s.layout.min_size.width, L::zero());
    EXPECT_EQ(s.view.opacity, 1.0f);
    EXPECT_EQ(s.view.object_position, ObjectPosition{});
    EXPECT_EQ(s.view.transform_origin, TransformOrigin{});
    EXPECT_EQ(s.view.outline_color, Color::black());
    EXPECT_EQ(s.view.borders.colors[2], Color::black());
    EXPECT_EQ(s.view.background_color, Color::transparent());
    EXPECT_EQ(s.text, TextStyle{});
    EXPECT_TRUE(s.logical.is_empty());
    EXPECT_TRUE(s.env_edges.is_empty());
    EXPECT_EQ(Style{}, Style{});
    Style sized;
    set(sized, K::FontSize, 14);
    EXPECT_NE(sized.text, TextStyle{});
}

TEST(StyleApplication, EnvironmentMarginsMarkTheirEdges) {
    Style s;
    set(s, K::Margin, "env(safe-area-inset-top)");
    EXPECT_EQ(s.layout.margin.left, L::points(0));
    for (int i = 4; i < 8; ++i) EXPECT_EQ(s.env_edges.bytes[size_t(i)], 0);
    set(s, K::MarginTop, 5);
    EXPECT_EQ(s.env_edges.bytes[4], 0xFF);
    EXPECT_EQ(s.env_edges.bytes[5], 0);
}

TEST(StyleApplication, BorderStyleNoneSuppressesWidths) {
    Style s;
    set(s, K::BorderWidth, 2);
    set(s, K::BorderStyle, "none");
    EXPECT_EQ(s.layout.border.top, L::points(0));
    EXPECT_EQ(s.view.borders.widths[1], 0.0f);
    EXPECT_EQ(s.declared_border_widths[3], 2.0f);
    set(s, K::BorderStyle, "solid");
    EXPECT_EQ(s.layout.border.left, L::points(2));
    EXPECT_EQ(s.view.borders.widths[0], 2.0f);
    set(s, K::BorderWidth, 3);
    set(s, K::BorderStyle, "dashed");
    EXPECT_EQ(s.view.borders.style, 1);
    EXPECT_EQ(s.view.borders.widths[0], 3.0f);
}

TEST(StyleApplication, OutlineStyleNoneHidesTheOutline) {
    Style s;
    set(s, K::OutlineWidth, 3);
    set(s, K::OutlineStyle, "none");
    EXPECT_EQ(s.view.outline_width, 0.0f);
    set(s, K::OutlineStyle, "solid");
    EXPECT_EQ(s.view.outline_width, 3.0f);
}

TEST(StyleApplication, TransformSegmentsAreLimitedToSixteen) {
    Style s;
    set(s, K::Rotate, "45deg");
    std::vector<TransformEntry> many(16, TransformEntry{kiv_core::transform::TransformKind::TranslateX, 1, {}});
    EXPECT_FALSE(s.set_transform(0, many));
    EXPECT_EQ(s.view.transform.count, 1);
    EXPECT_EQ(s.transform_counts[1], 1);
    set(s, K::Transform, "scale(2) translateX(3px)");
    set(s, K::Translate, "1px 2px");
    ASSERT_EQ(s.view.transform.count, 5);
    EXPECT_EQ(s.view.transform.ops[2].kind, kiv_core::transform::TransformKind::Rotate);
    EXPECT_EQ(s.view.transform.ops[3].kind, kiv_core::transform::TransformKind::Scale);
}

TEST(StyleApplication, ReplacingASegmentShiftsLaterBindings) {
    Style s;
    using TK = kiv_core::transform::TransformKind;
    ASSERT_TRUE(s.set_transform(1, {{TK::Rotate, 10, 7u}, {TK::Rotate, 20, 8u}}));
    ASSERT_TRUE(s.set_transform(2, {{TK::Scale, 2, 9u}}));
    ASSERT_EQ(s.live.size(), 3u);
    ASSERT_TRUE(s.set_transform(1, {{TK::Rotate, 30, std::nullopt}}));
    ASSERT_EQ(s.live.size(), 1u);
    EXPECT_EQ(s.live[0].live_id, 9u);
    EXPECT_EQ((s.live[0].slot >> 8) & 0xFF, 1u);  // the scale moved from index 2 to 1
}

TEST(StyleApplication, AnimationStartsWithDefaults) {
    Style s;
    set(s, K::AnimationName, "spin");
    ASSERT_TRUE(s.view.animation);
    EXPECT_EQ(s.view.animation->duration, 1000.0f);
    EXPECT_EQ(s.view.animation->delay, 0.0f);
    EXPECT_FALSE(s.view.animation->iterations);
    EXPECT_FALSE(s.view.animation->frame_rate);
    EXPECT_EQ(s.view.animation->timing, (std::array<float, 4>{0, 0, 1, 1}));
    set(s, K::AnimationDuration, 300);
    EXPECT_EQ(s.view.animation->duration, 300.0f);
    Style before;
    set(before, K::AnimationDuration, 300);
    set(before, K::AnimationName, "spin");
    EXPECT_EQ(before.view.animation, s.view.animation);
    set(s, K::AnimationName, "none");
    EXPECT_FALSE(s.view.animation);
}

TEST(StyleApplication, TransitionStartsWithDefaults) {
    Style s;
    set(s, K::TransitionDuration, 300);
    ASSERT_TRUE(s.view.transition);
    EXPECT_EQ(s.view.transition->timing, (std::array<float, 4>{0.25f, 0.1f, 0.25f, 1.0f}));
    EXPECT_EQ(s.view.transition->delay, 0.0f);
    EXPECT_EQ(s.view.transition->properties, 31);
}

TEST(StyleApplication, CurrentColorFollowsTheColourGiven) {
    Style s;
    set(s, K::BorderColor, "currentColor");
    EXPECT_EQ(s.current_color_flags & 0xF, 0xF);
    EXPECT_EQ(s.view.borders.colors[0], Color::black());
    s.apply_current_color(APPLY_RED);
    for (auto c : s.view.borders.colors) EXPECT_EQ(c, APPLY_RED);
    set(s, K::BorderTopColor, "blue");
    EXPECT_EQ(s.current_color_flags & 0xF, 0xE);
    Style text;
    set(text, K::Color, "red");
    set(text, K::Color, "currentColor");
    EXPECT_FALSE(text.text.color);
}

TEST(StyleApplication, ShadowsWithoutColourFollowTheCurrentColour) {
    Style s;
    set(s, K::BoxShadow, "1px 1px red, 2px 2px, 3px 3px blue");
    EXPECT_EQ(s.shadow_current_color, 2u);
    s.apply_current_color(APPLY_BLUE);
    EXPECT_EQ(s.view.effects->box_shadows[1].color, APPLY_BLUE);
    EXPECT_EQ(s.view.effects->box_shadows[0].color, APPLY_RED);
}

TEST(StyleApplication, PendingTextIsReparsedWithTheCurrentColour) {
    Style s;
    set(s, K::BackgroundImage, "linear-gradient(currentColor, blue)");
    ASSERT_EQ(s.pending.size(), 1u);
    s.apply_current_color(APPLY_RED);
    EXPECT_EQ(s.pending.size(), 1u);
    EXPECT_EQ(s.view.effects->background_images[0].stops[0].color, APPLY_RED);
    set(s, K::BackgroundImage, "none");
    EXPECT_TRUE(s.pending.empty());
    EXPECT_FALSE(s.view.effects);
}

TEST(StyleReadSide, RadiiFitAndBorders) {
    Style s;
    set(s, K::BorderRadius, 8);
    set(s, K::BorderTopLeftRadius, 20);
    set(s, K::BorderBottomRightRadius, -4);
    EXPECT_EQ(s.view.radii().radii, (std::array<float, 4>{20, 8, 0, 8}));
    CornerRadii big{{60, 60, 0, 0}, 0};
    auto fitted = big.fit(100, 100);
    EXPECT_FLOAT_EQ(fitted.radii[0], 60 * 100.0f / 120.0f);
    CornerRadii small{{10, 10, 10, 10}, 0};
    EXPECT_EQ(small.fit(0, 0).radii, (std::array<float, 4>{0, 0, 0, 0}));
    Borders b;
    b.widths = {1, 1, 1, 1};
    b.colors = {APPLY_RED, APPLY_RED, APPLY_RED, APPLY_BLUE};
    EXPECT_FALSE(b.uniform());
    EXPECT_TRUE(b.is_visible());
    b.colors = {APPLY_RED, APPLY_RED, APPLY_RED, APPLY_RED};
    EXPECT_EQ(b.uniform(), (std::pair<float, Color>{1, APPLY_RED}));
}

TEST(StyleReadSide, TextShadowAndPaintInheritance) {
    TextStyle t;
    t.shadow_blur = 4;
    auto s = t.shadow();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->color, Color(0x00000055));
    EXPECT_EQ(s->blur, 4);
    t.shadow_color = Color(0xFF000000);
    EXPECT_FALSE(t.shadow());
    PaintStyle parent;
    parent.fill = {SvgPaint::Given, APPLY_RED};
    parent.stroke_width = 2;
    PaintStyle child;
    child.stroke = {SvgPaint::None, {}};
    auto inherited = PaintStyle::inherit(child, parent);
    EXPECT_EQ(inherited.fill, parent.fill);
    EXPECT_EQ(inherited.stroke.tag, SvgPaint::None);
    EXPECT_EQ(inherited.stroke_width, 2);
}

TEST(StyleApplication, InvalidVariantLeavesTheFieldAlone) {
    Style s;
    set(s, K::Width, 10);
    EXPECT_FALSE(s.apply_value(K::Width, PropertyValue(T::Number, 5.0f)));
    EXPECT_EQ(s.layout.size.width, L::points(10));
    EXPECT_FALSE(s.apply_value(K::TintColor, PropertyValue(T::CurrentColor)));
}

TEST(WritingDirection, LogicalValuesMapToSides) {
    Style s;
    set(s, K::MarginStart, 8);
    set(s, K::MarginLeft, 2);
    auto ltr = s;
    apply_direction(ltr.layout, ltr.view, ltr.logical, false);
    EXPECT_EQ(ltr.layout.margin.left, L::points(8));
    auto rtl = s;
    apply_direction(rtl.layout, rtl.view, rtl.logical, true);
    EXPECT_EQ(rtl.layout.margin.right, L::points(8));
    EXPECT_EQ(rtl.layout.margin.left, L::points(2));
    EXPECT_EQ(rtl.layout.direction, kiv_layout::Direction::Rtl);

    Style radius;
    set(radius, K::BorderTopStartRadius, 6);
    apply_direction(radius.layout, radius.view, radius.logical, true);
    EXPECT_EQ(radius.view.corner_radii[1], 6);

    Style colour;
    set(colour, K::BorderEndColor, "red");
    auto a = colour, b = colour;
    apply_direction(a.layout, a.view, a.logical, false);
    apply_direction(b.layout, b.view, b.logical, true);
    EXPECT_EQ(a.view.borders.colors[1], APPLY_RED);
    EXPECT_EQ(b.view.borders.colors[3], APPLY_RED);

    Style plain;
    auto before = plain;
    apply_direction(plain.layout, plain.view, plain.logical, true);
    before.layout.direction = kiv_layout::Direction::Rtl;
    EXPECT_EQ(plain, before);
    EXPECT_EQ(unstyled_layout().align_content, kiv_layout::ContentAlignment::FlexStart);
}
