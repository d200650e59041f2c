#include "kiv-core/style/patch.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kiv_core::style;
using K = StyleKey;
using L = kiv_layout::Length;
using Tag = StyleDecl::Tag;

namespace {

constexpr Color PATCH_RED(0xFF0000FF), PATCH_BLUE(0x0000FFFF);

Style replay(const StylePatch& p, Color current) {
    Style s;
    p.apply_defaults(s, current);
    p.apply(s);
    s.apply_current_color(current);
    return s;
}

}  // namespace

TEST(StylePatch, ShorthandsStandBeforeTheirLonghands) {
    StylePatch p;
    Style s;
    ASSERT_TRUE(p.set(s, "marginTop", StyleValue::num(5)));
    ASSERT_TRUE(p.set(s, "margin", StyleValue::num(10)));
    ASSERT_EQ(p.decls().size(), 2u);
    EXPECT_EQ(p.decls()[0].key, K::Margin);
    EXPECT_EQ(p.decls()[1].key, K::MarginTop);
    EXPECT_EQ(s.layout.margin.top, L::points(5));
    EXPECT_EQ(s.layout.margin.left, L::points(10));
    StylePatch q;
    Style t;
    ASSERT_TRUE(q.set(t, "margin", StyleValue::num(10)));
    ASSERT_TRUE(q.set(t, "marginTop", StyleValue::num(5)));
    EXPECT_EQ(t.layout.margin, s.layout.margin);
    EXPECT_EQ(replay(p, PATCH_RED).layout.margin, replay(q, PATCH_RED).layout.margin);
}

TEST(StylePatch, NullLonghandDoesNotUndoAShorthand) {
    StylePatch p;
    Style s;
    ASSERT_TRUE(p.set(s, "margin", StyleValue::num(10)));
    ASSERT_TRUE(p.set(s, "marginTop", StyleValue::null()));
    EXPECT_EQ(p.decls().size(), 1u);
    EXPECT_EQ(s.layout.margin.top, L::points(10));
    StylePatch q;
    Style t;
    ASSERT_TRUE(q.set(t, "marginTop", StyleValue::null()));
    ASSERT_TRUE(q.set(t, "margin", StyleValue::num(10)));
    EXPECT_EQ(q.decls().size(), 1u);
    EXPECT_EQ(t.layout.margin.top, L::points(10));
}

TEST(StylePatch, DisplayFlexDefaultsToRows) {
    StylePatch p;
    Style s;
    ASSERT_TRUE(p.set(s, "display", StyleValue::str("flex")));
    ASSERT_EQ(p.decls().size(), 2u);
    EXPECT_EQ(p.decls()[0].tag, Tag::Default);
    EXPECT_EQ(p.decls()[1].key, K::Display);
    EXPECT_EQ(s.layout.flex_direction, kiv_layout::FlexDirection::Row);
    StylePatch q;
    Style t;
    ASSERT_TRUE(q.set(t, "flexDirection", StyleValue::str("column")));
    ASSERT_TRUE(q.set(t, "display", StyleValue::str("flex")));
    EXPECT_EQ(t.layout.flex_direction, kiv_layout::FlexDirection::Column);
    EXPECT_EQ(replay(q, PATCH_RED).layout.flex_direction, kiv_layout::FlexDirection::Column);
}

TEST(StylePatch, BorderWidthImpliesCurrentColorBorders) {
    StylePatch p;
    Style s;
    ASSERT_TRUE(p.set(s, "borderWidth", StyleValue::num(1)));
    ASSERT_EQ(p.decls()[0].tag, Tag::CurrentColor);
    EXPECT_EQ(p.decls()[0].key, K::BorderColor);
    EXPECT_TRUE(p.reads_current_color());
    EXPECT_EQ(replay(p, PATCH_RED).view.borders.colors[0], PATCH_RED);
    ASSERT_TRUE(p.set(s, "borderColor", StyleValue::str("blue")));
    EXPECT_FALSE(p.reads_current_color());
    EXPECT_EQ(replay(p, PATCH_RED).view.borders.colors[0], PATCH_BLUE);
    StylePatch nulls;
    ASSERT_TRUE(nulls.set(s, "borderWidth", StyleValue::null()));
    EXPECT_EQ(nulls.decls().size(), 1u);
}

TEST(StylePatch, ImpliedSideColourDefersToBorderColor) {
    StylePatch p;
    Style s;
    ASSERT_TRUE(p.set(s, "borderColor", StyleValue::str("blue")));
    ASSERT_TRUE(p.set(s, "borderTopWidth", StyleValue::num(1)));
    EXPECT_FALSE(p.reads_current_color());
}

TEST(StylePatch, ShadowMarkerFollowsTheShadow) {
    StylePatch p;
    Style s;
    ASSERT_TRUE(p.set(s, "boxShadow", StyleValue::str("1px 1px")));
    EXPECT_EQ(p.decls()[0].tag, Tag::CurrentColor);
    ASSERT_TRUE(p.set(s, "boxShadow", StyleValue::str("1px 1px red")));
    for (const auto& d : p.decls()) EXPECT_NE(d.tag, Tag::CurrentColor);
}

TEST(StylePatch, CurrentColorMarkersAreSortedAndUnique) {
    StylePatch p;
    p.insert_current_color(K::BorderTopColor);
    p.insert_current_color(K::OutlineColor);
    p.insert_current_color(K::BorderTopColor);
    ASSERT_EQ(p.decls().size(), 2u);
    EXPECT_EQ(p.decls()[0].key, K::OutlineColor);
    EXPECT_EQ(p.decls()[1].key, K::BorderTopColor);
}

TEST(StylePatch, PushRefusesASeventeenthOperation) {
    StylePatch p;
    Style s;
    using TK = kiv_core::transform::TransformKind;
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(p.push(s, StyleDecl::transform_op({TK::TranslateX, 1, std::nullopt})));
    EXPECT_FALSE(p.push(s, StyleDecl::transform_op({TK::TranslateX, 1, std::nullopt})));
    EXPECT_EQ(p.decls().size(), 16u);
    EXPECT_EQ(s.transform_counts[4], 16);
}

TEST(StylePatch, UnknownNamesAreRefused) {
    StylePatch p;
    Style s;
    EXPECT_EQ(p.set(s, "margin-top", StyleValue::num(1)).error(), StyleError::UnknownProperty);
    EXPECT_EQ(p.set(s, "widht", StyleValue::num(1)).error(), StyleError::UnknownProperty);
    EXPECT_EQ(p.set(s, "width", StyleValue::str("wide")).error(), StyleError::InvalidValue);
    EXPECT_TRUE(p.decls().empty());
}

TEST(StylePatch, DefaultsYieldToExplicitValues) {
    StylePatch p;
    Style s;
    PropertyValue ten(PropertyValue::Tag::Size, L::points(10));
    ASSERT_TRUE(p.set(s, "width", StyleValue::num(20)));
    ASSERT_TRUE(p.push(s, StyleDecl::default_of(K::Width, ten)));
    EXPECT_EQ(s.layout.size.width, L::points(20));
    EXPECT_EQ(replay(p, PATCH_RED).layout.size.width, L::points(20));
}

// A patch reads alike whichever way it came by its declarations: one declaration held alone,
// several, several dropped to one, and copies of each, which keep their own after the first goes.
TEST(StylePatch, DeclarationsReadAlikeHoweverTheyCame) {
    StylePatch single, shrunk, grown, direct;
    Style a, b, c, d;
    ASSERT_TRUE(single.set(a, "margin", StyleValue::num(10)));
    // Two null longhands the shorthand then drops: the list shrinks from two to one.
    ASSERT_TRUE(shrunk.set(b, "marginTop", StyleValue::null()));
    ASSERT_TRUE(shrunk.set(b, "marginLeft", StyleValue::null()));
    ASSERT_EQ(shrunk.decls().size(), 2u);
    ASSERT_TRUE(shrunk.set(b, "margin", StyleValue::num(10)));
    // A marker put before an opacity and taken out again by a shadow in its own colour.
    grown.insert_current_color(K::BoxShadow);
    ASSERT_TRUE(grown.set(c, "opacity", StyleValue::num(0.5)));
    ASSERT_TRUE(grown.set(c, "boxShadow", StyleValue::str("1px 1px red")));
    ASSERT_TRUE(direct.set(d, "opacity", StyleValue::num(0.5)));
    ASSERT_TRUE(direct.set(d, "boxShadow", StyleValue::str("1px 1px red")));

    EXPECT_EQ(shrunk.decls().size(), 1u);
    EXPECT_EQ(shrunk, single);
    EXPECT_EQ(shrunk.decls().front(), single.decls().back());
    EXPECT_EQ(replay(shrunk, PATCH_RED).layout.margin, replay(single, PATCH_RED).layout.margin);
    EXPECT_EQ(grown, direct);
    ASSERT_EQ(grown.decls().size(), 2u);
    EXPECT_EQ(grown.decls()[0].key, K::Opacity);
    EXPECT_EQ(grown.decls()[1].key, K::BoxShadow);
    EXPECT_NE(single, direct);

    for (StylePatch* original : {&single, &direct}) {
        const StylePatch kept = *original;
        const std::vector<StyleDecl> before(original->decls().begin(), original->decls().end());
        *original = StylePatch{};
        EXPECT_TRUE(original->decls().empty());
        ASSERT_EQ(kept.decls().size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(kept.decls()[i], before[i]);
        size_t walked = 0;
        for (auto it = kept.decls().rbegin(); it != kept.decls().rend(); ++it)
            EXPECT_EQ(*it, before[before.size() - 1 - walked++]);
        EXPECT_EQ(walked, before.size());
    }
}
