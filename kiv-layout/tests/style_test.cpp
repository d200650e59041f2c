#include "kiv-layout/style/style.h"

#include <gtest/gtest.h>

namespace kiv_layout {
namespace {

TEST(LayoutStyle, DefaultStyleIsAnUnwrappedStaticFlexRowThatShrinks) {
    Style s;
    EXPECT_EQ(s.display, Display::Flex);
    EXPECT_EQ(s.flex_direction, FlexDirection::Row);
    EXPECT_EQ(s.flex_wrap, FlexWrap::NoWrap);
    EXPECT_EQ(s.position, Position::Static);
    EXPECT_EQ(s.flex_grow, 0.0f);
    EXPECT_EQ(s.flex_shrink, 1.0f);
    EXPECT_TRUE(s.flex_basis.is_auto());
    EXPECT_TRUE(s.size.width.is_auto());
    EXPECT_TRUE(s.min_size.height.is_auto());
    EXPECT_TRUE(s.max_size().width.is_auto());
    EXPECT_TRUE(s.inset().left.is_auto());
    EXPECT_EQ(s.margin.top, Length::zero());
    EXPECT_EQ(s.padding.right, Length::zero());
    EXPECT_EQ(s.border.bottom, Length::zero());
    EXPECT_EQ(s.gap.width, Length::zero());
    EXPECT_FALSE(s.align_items.has_value());
    EXPECT_FALSE(s.justify_content.has_value());
    EXPECT_EQ(s, default_style());
}

TEST(LayoutStyle, LengthsResolvePercentagesAgainstAKnownBasisOnly) {
    EXPECT_EQ(Length::points(12).resolve(std::nullopt), 12.0f);
    EXPECT_EQ(Length::percent(0.5f).resolve(200.0f), 100.0f);
    EXPECT_FALSE(Length::percent(0.5f).resolve(std::nullopt).has_value());
    EXPECT_FALSE(Length::automatic().resolve(100.0f).has_value());
    EXPECT_EQ(Length::percent(0.5f).resolve_or_zero(std::nullopt), 0.0f);
}

TEST(LayoutStyle, EqualStylesStayEqualEvenWithNaNLengths) {
    Style a;
    a.size.width = Length::points(std::numeric_limits<float>::quiet_NaN());
    Style b = a;
    EXPECT_EQ(a, b);
    b.size.width = Length::points(1);
    EXPECT_NE(a, b);
    EXPECT_EQ(Length::points(0.0f), Length::points(-0.0f));
}

TEST(LayoutStyle, GridValuesCompareByContent) {
    GridTemplate a;
    a.tracks.push_back(GridTemplateComponent::single(TrackSize::fr(1)));
    a.tracks.push_back(GridTemplateComponent::repetition(GridRepeat{
        RepeatKind::AutoFill, 1, {TrackSize::minmax(MinTrackSize::points(120), MaxTrackSize::fr(1))}, {}}));
    a.line_names = {{"full-start"}, {}, {"full-end"}};
    GridTemplate b = a;
    EXPECT_EQ(a, b);
    b.line_names[1].push_back("main");
    EXPECT_NE(a, b);
    EXPECT_EQ(GridPlacement::named_line("header"), GridPlacement::named_line("header", 0));
    EXPECT_NE(GridPlacement::span(2), GridPlacement::line(2));
    EXPECT_EQ(css_name(GridAutoFlow::ColumnDense), "column dense");
    EXPECT_EQ(css_name(ContentAlignment::SpaceEvenly), "space-evenly");
}

}  // namespace
}  // namespace kiv_layout
