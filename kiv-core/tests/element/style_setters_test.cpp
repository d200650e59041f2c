#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kiv_core::element::style {
namespace {

using builder::ElNode;
using builder::View;
using ::kiv_core::style::StyleKey;
using ::kiv_core::style::StyleValue;

class Setters : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
};

std::vector<Entry> entries_of(const StyleRefinement& r) {
    StyleRefinement resolved = r.resolved();
    auto items = resolved.entries.items();
    return {items.begin(), items.end()};
}

const decl::Value& value_at(const std::vector<Entry>& e, size_t i) {
    return std::get<decl::Value>(e.at(i).second);
}

PropertyValue num_value(StyleKey key, float n) {
    return *::kiv_core::style::parse_inner(key, StyleValue::num(n));
}
PropertyValue points_value(StyleKey key, float n) {
    return *::kiv_core::style::length_value(key, geometry::DefiniteLength::points(n));
}

TEST_F(Setters, OpacityIsClampedToZeroAndOne) {
    for (auto [given, kept] : {std::pair{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}}) {
        StyleRefinement r;
        r.opacity(given);
        auto e = entries_of(r);
        ASSERT_EQ(e.size(), 1u) << given;
        EXPECT_EQ(value_at(e, 0).key, StyleKey::Opacity);
        EXPECT_EQ(value_at(e, 0).value, num_value(StyleKey::Opacity, kept)) << given;
    }
}

TEST_F(Setters, TransformPartsByUnit) {
    struct Case {
        const char* name;
        std::function<void(StyleRefinement&)> set;
        uint8_t part;
        float amount;
    };
    std::vector<Case> cases = {
        {"rotate pi", [](StyleRefinement& r) { r.rotate(geometry::Radians(std::numbers::pi_v<float>)); }, 5,
         180.0f},
        {"two rems", [](StyleRefinement& r) { r.translate_x(geometry::DefiniteLength::rems(2)); }, 0, 32.0f},
        {"half", [](StyleRefinement& r) { r.translate_x(geometry::DefiniteLength::fraction(0.5f)); }, 11,
         0.5f},
        {"points y", [](StyleRefinement& r) { r.translate_y(geometry::Points(3)); }, 1, 3.0f},
        {"fraction y", [](StyleRefinement& r) { r.translate_y(geometry::DefiniteLength::fraction(0.25f)); },
         12, 0.25f},
    };
    for (const Case& c : cases) {
        StyleRefinement r;
        c.set(r);
        auto e = entries_of(r);
        ASSERT_EQ(e.size(), 1u) << c.name;
        auto& t = std::get<decl::Transform>(e[0].second);
        EXPECT_EQ(t.op, c.part) << c.name;
        EXPECT_NEAR(t.amount, c.amount, 1e-3) << c.name;
    }
}

TEST_F(Setters, ATransformAfterABoundEntryIsBoundAndFollowsIt) {
    auto colour = [] { return AdaptiveColor::rgb(0xff0000, 0x00ff00); };
    ElNode bound = View().bg(colour).translate_y(geometry::Points(4));
    EXPECT_TRUE(bound.style.entries.is_empty());
    EXPECT_EQ(bound.style.binders.size(), 2u);
    auto e = entries_of(bound.style);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<decl::Color>(e[0].second));
    EXPECT_TRUE(std::holds_alternative<decl::Transform>(e[1].second));

    ElNode fixed = View().translate_y(geometry::Points(4));
    EXPECT_EQ(fixed.style.entries.size(), 1u);
    EXPECT_FALSE(fixed.style.has_binders());
}

TEST_F(Setters, TransformWithReadsItsSourceAtEveryResolution) {
    auto amount = reactive::Signal<float>::new_(2.0f);
    ElNode n = transform_with(View(), amount, transform_part::SCALE_X);
    amount.set(3.0f);
    auto e = entries_of(n.style);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(std::get<decl::Transform>(e[0].second), (decl::Transform{3, 3.0f}));
}

TEST_F(Setters, FontFamilyIsTrimmed) {
    StyleRefinement r;
    r.font_family(std::string("  Inter Display \t"));
    auto e = entries_of(r);
    ASSERT_EQ(e.size(), 1u);
    auto family = value_at(e, 0).value.as<std::optional<::kiv_core::style::FontFamily>>();
    ASSERT_TRUE(family);
    EXPECT_EQ(*family->name(), "Inter Display");
}

TEST_F(Setters, InsetZeroSetsFourSidesInOrder) {
    StyleRefinement r;
    r.inset_0();
    auto e = entries_of(r);
    ASSERT_EQ(e.size(), 4u);
    const StyleKey keys[] = {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(value_at(e, i).key, keys[i]);
        EXPECT_EQ(value_at(e, i).value, points_value(keys[i], 0));
    }
}

TEST_F(Setters, FlexNoneSetsGrowThenShrink) {
    StyleRefinement r;
    r.flex_none();
    auto e = entries_of(r);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(value_at(e, 0).key, StyleKey::FlexGrow);
    EXPECT_EQ(value_at(e, 1).key, StyleKey::FlexShrink);
}

TEST_F(Setters, ABoundWidthFollowsAFixedOneWhateverTheCallOrder) {
    auto width = [] { return geometry::Length(geometry::Points(20)); };
    ElNode n = View().w(width).w(geometry::Points(10));
    auto e = entries_of(n.style);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(value_at(e, 0).value, points_value(StyleKey::Width, 10));
    EXPECT_EQ(value_at(e, 1).value, points_value(StyleKey::Width, 20));
}

TEST_F(Setters, StyleWhenDropsItsEntriesOnceTheConditionTurnsFalse) {
    auto on = reactive::Signal<bool>::new_(true);
    ElNode n = View().style_when(on, [](StyleRefinement& r) { r.flex_row(); });
    EXPECT_EQ(entries_of(n.style).size(), 1u);
    on.set(false);
    EXPECT_TRUE(entries_of(n.style).empty());
}

TEST_F(Setters, StyleWithRunsAtEveryResolution) {
    auto grow = reactive::Signal<float>::new_(1.0f);
    ElNode n = View().style_with([grow](StyleRefinement& r) { r.aspect_ratio(grow.get()); });
    grow.set(2.0f);
    auto e = entries_of(n.style);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(value_at(e, 0).value, num_value(StyleKey::AspectRatio, 2.0f));
}

TEST_F(Setters, AnAdaptiveBackgroundIsOneColourDeclaration) {
    StyleRefinement r;
    r.bg(AdaptiveColor::rgb(0xffffff, 0x000000));
    auto e = entries_of(r);
    ASSERT_EQ(e.size(), 1u);
    auto& c = std::get<decl::Color>(e[0].second);
    EXPECT_EQ(c.key, StyleKey::BackgroundColor);
    EXPECT_EQ(c.color.light.l, 1.0f);
    EXPECT_EQ(c.color.dark.l, 0.0f);

    StyleRefinement one;
    one.text_color(color::Rgba{1, 0, 0, 1});
    auto kept = entries_of(one);
    auto& same = std::get<decl::Color>(kept.at(0).second);
    EXPECT_EQ(same.key, StyleKey::Color);
    EXPECT_EQ(same.color.light, same.color.dark);
}

TEST_F(Setters, ATransitionOfOpacityWithItsDuration) {
    ElNode n = transition(View(), transition_bits::OPACITY).duration(150.0f);
    auto e = entries_of(n.style);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(std::get<decl::Transition>(e[0].second).properties, 2);
    EXPECT_EQ(std::get<decl::Duration>(e[1].second).ms, 150.0f);
}

TEST_F(Setters, InGroupInternsTheNameAndRequiresItsStates) {
    ElNode n = in_group(View(), "card", state::HOVERED, [](StyleRefinement& r) { r.opacity(0.5f); });
    ASSERT_EQ(n.style.names.size(), 1u);
    auto e = entries_of(n.style);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].first.group, 1);
    EXPECT_EQ(e[0].first.group_states, state::HOVERED);
    EXPECT_EQ(e[0].first.states, 0);
}

TEST_F(Setters, GroupMarksTheElementWithTheEmptyName) {
    ElNode n = View().group();
    auto e = entries_of(n.style);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(std::get<decl::Group>(e[0].second).name, "");
}

TEST_F(Setters, KeywordAndLengthSettersAppendTheirKeys) {
    StyleRefinement r;
    r.flex_row().flex_col().items_center().justify_center().absolute().align_middle().select_text();
    r.px(geometry::Points(4)).py(geometry::Points(2)).ps(geometry::Points(1)).gap(geometry::Points(8));
    r.rounded(geometry::Points(6)).text_size(geometry::Points(13)).line_height(geometry::Points(18));
    r.border(geometry::Points(1)).border_l(geometry::Points(2)).font_weight(600);
    r.col_start(int16_t(2)).row_end(int16_t(-1));
    std::vector<StyleKey> keys;
    for (const Entry& e : entries_of(r)) keys.push_back(std::get<decl::Value>(e.second).key);
    EXPECT_EQ(keys, (std::vector<StyleKey>{
                        StyleKey::FlexDirection, StyleKey::FlexDirection, StyleKey::AlignItems,
                        StyleKey::JustifyContent, StyleKey::Position, StyleKey::VerticalAlign,
                        StyleKey::UserSelect, StyleKey::PaddingHorizontal, StyleKey::PaddingVertical,
                        StyleKey::PaddingStart, StyleKey::Gap, StyleKey::BorderRadius, StyleKey::FontSize,
                        StyleKey::LineHeight, StyleKey::BorderWidth, StyleKey::BorderLeftWidth,
                        StyleKey::FontWeight, StyleKey::GridColumnStart, StyleKey::GridRowEnd}));
    auto e = entries_of(r);
    EXPECT_EQ(value_at(e, 2).value,
              *::kiv_core::style::parse_value(StyleKey::AlignItems, StyleValue::str("center")));
}

TEST_F(Setters, AnAutomaticWidthIsAcceptedWhereTheKeyTakesIt) {
    StyleRefinement r;
    r.w(geometry::Length::automatic());
    auto e = entries_of(r);
    auto expected = ::kiv_core::style::length_value(StyleKey::Width, std::nullopt);
    ASSERT_EQ(e.size(), expected ? 1u : 0u);
}

TEST_F(Setters, CssThatDoesNotParseAppendsNothingAndIsLogged) {
    log::Capture capture;
    StyleRefinement r;
    r.grid_template_columns(std::string("repeat(oops"));
    EXPECT_TRUE(entries_of(r).empty());
    EXPECT_EQ(capture.messages("kiv_core::element::style").size(), 1u);
    r.grid_template_columns(std::string("1fr 2fr"));
    EXPECT_EQ(entries_of(r).size(), 1u);
}

TEST_F(Setters, SettersChainOnARefinementInPlace) {
    StyleRefinement r;
    StyleRefinement& same = r.flex_row().px(geometry::Points(2));
    EXPECT_EQ(&same, &r);
    EXPECT_EQ(r.entries.size(), 2u);
}

}  // namespace
}  // namespace kiv_core::element::style

namespace kiv_core::element::style {
namespace {

TEST_F(Setters, PointerEventsFollowTheirSource) {
    auto mode =
        reactive::Signal<::kiv_core::props::PointerEvents>::new_(::kiv_core::props::PointerEvents::None);
    ElNode n = View().pointer_events(mode);
    mode.set(::kiv_core::props::PointerEvents::BoxOnly);
    auto e = entries_of(n.style);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(value_at(e, 0).key, StyleKey::PointerEvents);
    EXPECT_EQ(value_at(e, 0).value,
              *::kiv_core::style::parse_value(StyleKey::PointerEvents, StyleValue::str("box-only")));
}

}  // namespace
}  // namespace kiv_core::element::style

namespace kiv_core::element::style {
namespace {

TEST_F(Setters, AColourFromAClosureOfOneColourServesBothAppearances) {
    auto red = reactive::Signal<color::Rgba>::new_(color::Rgba{1, 0, 0, 1});
    ElNode n = View().border_color([red] { return red.get(); });
    red.set(color::Rgba{0, 0, 1, 1});
    auto e = entries_of(n.style);
    ASSERT_EQ(e.size(), 1u);
    auto& c = std::get<decl::Color>(e[0].second);
    EXPECT_EQ(c.key, StyleKey::BorderColor);
    EXPECT_EQ(c.color, AdaptiveColor::from(color::Rgba{0, 0, 1, 1}));
}

}  // namespace
}  // namespace kiv_core::element::style
