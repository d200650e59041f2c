#include "kiv-core/classes/utilities/parts.h"
#include "kiv-core/classes/engine.h"
#include "kiv-core/classes/parse.h"
#include "kiv-core/style/style.h"

#include <array>

#include <gtest/gtest.h>

namespace kiv_core::classes::utilities {
namespace {

constexpr Color CURRENT{0x112233FFu};

struct Resolved {
    style::Style style;
    ClassProps props;
};

Resolved resolve(std::string_view classes, const Theme& theme = Theme::default_theme(), ClassEnv env = {}) {
    ClassList list = classes::parse(theme, classes);
    if (env.width == 0) env.width = 800;
    if (env.height == 0) env.height = 600;
    DataTest data = no_data;
    Resolve r{&env, &data, &theme, CURRENT, 16};
    Resolved out;
    apply_rules(list, r, out.style, out.props);
    return out;
}

std::vector<effects::BoxShadow> shadows(const style::Style& s) {
    return s.view.effects ? s.view.effects->box_shadows : std::vector<effects::BoxShadow>{};
}
std::vector<effects::Filter> filters(const style::Style& s, bool backdrop) {
    if (!s.view.effects) return {};
    return backdrop ? s.view.effects->backdrop_filters : s.view.effects->filters;
}
std::vector<transform::TransformOp> segment(const style::Style& s, int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) start += s.transform_counts[i];
    return std::vector<transform::TransformOp>(
        s.view.transform.ops.begin() + start,
        s.view.transform.ops.begin() + start + s.transform_counts[index]);
}

TEST(Parts, RingWithOffsetGivesTwoLayers) {
    auto r = resolve("ring-2 ring-offset-2");
    EXPECT_EQ(shadows(r.style), (std::vector<effects::BoxShadow>{ring_layer(2, Color::white(), false),
                                                                 ring_layer(4, CURRENT, false)}));
    auto inset = resolve("ring-2 ring-offset-2 ring-inset");
    for (const auto& layer : shadows(inset.style)) EXPECT_TRUE(layer.inset);
}

TEST(Parts, ShadowColourRecoloursEveryLayer) {
    auto r = resolve("shadow-lg shadow-red-500/50");
    auto layers = shadows(r.style);
    ASSERT_EQ(layers.size(), 2u);
    for (const auto& layer : layers) EXPECT_EQ(layer.color, Color(0xFB2C3680u));
    EXPECT_TRUE(shadows(resolve("shadow-red-500").style).empty());
}

TEST(Parts, ScalesAndRotations) {
    auto uniform = resolve("scale-150");
    EXPECT_EQ(segment(uniform.style, 2),
              (std::vector<transform::TransformOp>{{1.5f, transform::TransformKind::Scale}}));
    auto separate = resolve("scale-x-150 scale-y-50");
    EXPECT_EQ(segment(separate.style, 2).size(), 2u);
    auto kept = resolve("rotate-45 transform-none");
    EXPECT_EQ(segment(kept.style, 1),
              (std::vector<transform::TransformOp>{{45, transform::TransformKind::Rotate}}));
    auto cleared = resolve("rotate-x-45 transform-none");
    EXPECT_TRUE(segment(cleared.style, 3).empty());
}

TEST(Parts, FilterOrderIsFixedBySlot) {
    EXPECT_EQ(filters(resolve("grayscale blur-sm").style, false),
              filters(resolve("blur-sm grayscale").style, false));
    auto list = filters(resolve("grayscale blur-sm").style, false);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, effects::FilterKind::Blur);
}

TEST(Parts, Transitions) {
    Theme theme = Theme::default_theme();
    auto duration = resolve("duration-300");
    ASSERT_TRUE(duration.style.view.transition);
    EXPECT_EQ(duration.style.view.transition->properties, 31);
    EXPECT_EQ(duration.style.view.transition->duration, 300);
    EXPECT_EQ(duration.style.view.transition->timing, theme.default_ease);
    auto plain = resolve("transition");
    ASSERT_TRUE(plain.style.view.transition);
    EXPECT_EQ(plain.style.view.transition->properties, 15);
    EXPECT_EQ(plain.style.view.transition->duration, 150);
    EXPECT_FALSE(resolve("transition duration-300 transition-none").style.view.transition);
}

TEST(Parts, NumericVariantsAccumulate) {
    EXPECT_EQ(resolve("tabular-nums normal-nums small-caps").style.text.font_variant, 1);
    EXPECT_EQ(resolve("tabular-nums small-caps normal-nums").style.text.font_variant, 1);
}

TEST(Parts, TextShadowTakesTheLayerWithTheLargestBlur) {
    Theme theme = Theme::default_theme();
    theme.text_shadows["three"] = {TextShadow{Color(0x000001FFu), 1, 1, 2, true},
                                   TextShadow{Color(0x000002FFu), 2, 2, 8, true},
                                   TextShadow{Color(0x000003FFu), 3, 3, 8, true}};
    auto r = resolve("text-shadow-three", theme);
    EXPECT_EQ(r.style.text.shadow_color, Color(0x000003FFu));
    EXPECT_EQ(r.style.text.shadow_blur, 8.0f);
    ASSERT_TRUE(r.props.text_shadow);
    EXPECT_EQ(r.props.text_shadow->size(), 3u);
}

TEST(Parts, ADefaultLosesToAnyRule) {
    auto r = resolve("flex flex-col");
    auto column = resolve("flex-col");
    EXPECT_EQ(r.style.layout.flex_direction, column.style.layout.flex_direction);
}

TEST(Parts, ImportantClassesWinInsideComposites) {
    auto r = resolve("ring-4! ring-2");
    EXPECT_EQ(shadows(r.style), (std::vector<effects::BoxShadow>{ring_layer(4, CURRENT, false)}));
}

TEST(Parts, SpaceGoesToClassPropsWithItsImportance) {
    auto r = resolve("space-x-4! space-y-2 space-y-reverse");
    ASSERT_TRUE(r.props.space);
    EXPECT_TRUE(r.props.space->x_important);
    EXPECT_FALSE(r.props.space->y_important);
    EXPECT_TRUE(r.props.space->y_reverse);
}

TEST(Parts, PlaceholderAndSelectionColours) {
    auto r = resolve("placeholder:text-gray-400 selection:bg-blue-200");
    EXPECT_EQ(r.props.placeholder_color, Color(0x99A1AFFFu));
    EXPECT_EQ(r.props.selection_color, Color(0xBEDBFFFFu));
}

TEST(Parts, ViewportSizesResolveWhenFinishing) {
    // The environment of resolve() is an 800 × 600 viewport.
    EXPECT_EQ(resolve("w-screen").style, resolve("w-[800px]").style);
    EXPECT_EQ(resolve("min-h-dvh").style, resolve("min-h-[600px]").style);
    EXPECT_EQ(resolve("max-w-lvw").style, resolve("max-w-[800px]").style);
}

TEST(Parts, AnImportantClassBeatsAViewportSizeResolvedLater) {
    // The plain pass resolves w-screen after every declaration; the important pass must undo that.
    EXPECT_EQ(resolve("w-4! w-screen").style, resolve("w-4").style);
    EXPECT_EQ(resolve("w-4 w-screen!").style, resolve("w-[800px]").style);
}

TEST(Parts, EmSizesFollowTheFontSize) {
    EXPECT_EQ(resolve("max-w-prose").style, resolve("max-w-[1040px]").style);
}

TEST(Parts, CurrentColourDeclarationsScaleItsAlpha) {
    EXPECT_EQ(resolve("bg-current/50").style, resolve("bg-[#11223380]").style);
    EXPECT_EQ(resolve("border-2 border-current").style, resolve("border-2 border-[#112233]").style);
    EXPECT_EQ(resolve("caret-current/50").props.caret_color, Color(0x11223380u));
    EXPECT_EQ(resolve("caret-red-500").props.caret_color, Color(0xFB2C36FFu));
}

TEST(Parts, ABorderWidthBringsTheCurrentColourUnlessAColourClassSaysOtherwise) {
    EXPECT_EQ(resolve("border").style, resolve("border border-[#112233]").style);
    EXPECT_EQ(resolve("border-red-500 border").style, resolve("border border-red-500").style);
}

std::vector<effects::GradientStop> gradient_stops(const style::Style& s) {
    if (!s.view.effects || s.view.effects->background_images.size() != 1) return {};
    return s.view.effects->background_images.front().stops;
}

effects::GradientStop stop_at(float position, Color color) {
    return {geometry::DefiniteLength::fraction(position), color};
}

TEST(Parts, GradientsTakeTheirStopsFromSeveralClasses) {
    // Plain colours interpolate perceptually, which adds stops between the two given ones.
    auto plain = gradient_stops(resolve("bg-linear-to-r from-red-500 to-blue-500").style);
    ASSERT_GT(plain.size(), 2u);
    EXPECT_EQ(plain.front(), stop_at(0, Color(0xFB2C36FFu)));
    EXPECT_EQ(plain.back(), stop_at(1, Color(0x2B7FFFFFu)));

    // Current-colour stops on an arbitrary angle keep exactly the stops written.
    auto current =
        gradient_stops(resolve("bg-linear-[90deg] from-current from-10% via-current/50 to-current").style);
    EXPECT_EQ(current, (std::vector<effects::GradientStop>{
                           stop_at(0.1f, CURRENT), stop_at(0.5f, Color(0x11223380u)), stop_at(1, CURRENT)}));

    // Missing stops are transparent.
    auto open = gradient_stops(resolve("bg-linear-[90deg] to-current").style);
    EXPECT_EQ(open,
              (std::vector<effects::GradientStop>{stop_at(0, Color::transparent()), stop_at(1, CURRENT)}));

    // Stop colours alone draw nothing; bg-none takes the gradient away.
    EXPECT_FALSE(resolve("from-red-500 to-blue-500").style.view.effects);
    auto none = resolve("bg-linear-to-r from-red-500 bg-none").style;
    EXPECT_TRUE(!none.view.effects || none.view.effects->background_images.empty());
}

TEST(Parts, DropShadowsJoinTheElementFilters) {
    auto recoloured = filters(resolve("drop-shadow-md drop-shadow-red-500/50").style, false);
    ASSERT_FALSE(recoloured.empty());
    for (const auto& f : recoloured) EXPECT_EQ(f.color, Color(0xFB2C3680u));

    auto with_alpha = filters(resolve("drop-shadow-lg/50 drop-shadow-red-500").style, false);
    ASSERT_FALSE(with_alpha.empty());
    for (const auto& f : with_alpha) EXPECT_EQ(f.color, Color(0xFB2C3680u));

    auto ordered = filters(resolve("drop-shadow sepia").style, false);
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].kind, effects::FilterKind::Sepia);

    EXPECT_TRUE(filters(resolve("grayscale drop-shadow filter-none").style, false).empty());
    auto backdrop = resolve("backdrop-blur-sm backdrop-grayscale filter-none").style;
    EXPECT_EQ(filters(backdrop, true).size(), 2u);
    EXPECT_TRUE(filters(resolve("backdrop-blur-sm backdrop-filter-none").style, true).empty());
}

TEST(Parts, BoxShadowLayersStackInsetShadowsInsetRingRingThenShadows) {
    Theme theme = Theme::default_theme();
    auto layers = shadows(resolve("shadow-sm ring-1 inset-ring-2 inset-shadow-xs").style);
    std::vector<effects::BoxShadow> expected = theme.inset_shadows.at("xs");
    expected.push_back(ring_layer(2, CURRENT, true));
    expected.push_back(ring_layer(1, CURRENT, false));
    for (const auto& layer : theme.shadows.at("sm")) expected.push_back(layer);
    EXPECT_EQ(layers, expected);

    auto coloured = shadows(resolve("ring-2 ring-red-500 ring-offset-2 ring-offset-black").style);
    EXPECT_EQ(coloured, (std::vector<effects::BoxShadow>{ring_layer(2, Color::black(), false),
                                                         ring_layer(4, Color(0xFB2C36FFu), false)}));
    EXPECT_TRUE(shadows(resolve("shadow-lg shadow-none").style).empty());
}

TEST(Parts, BuiltInAnimations) {
    auto pulse = resolve("animate-pulse").style.view.animation;
    ASSERT_TRUE(pulse);
    EXPECT_EQ(pulse->duration, 2000);
    EXPECT_EQ(pulse->timing, (std::array<float, 4>{0.4f, 0, 0.6f, 1}));
    auto spin = resolve("animate-spin").style.view.animation;
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->duration, 1000);
    EXPECT_EQ(spin->timing, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_FALSE(resolve("animate-spin animate-none").style.view.animation);
}

TEST(Parts, TransitionsFromTimingAlone) {
    auto eased = resolve("ease-linear").style.view.transition;
    ASSERT_TRUE(eased);
    EXPECT_EQ(eased->properties, 31);
    EXPECT_EQ(eased->duration, 0);
    EXPECT_EQ(eased->timing, (std::array<float, 4>{0, 0, 1, 1}));
    // A delay alone is no transition.
    EXPECT_FALSE(resolve("delay-150").style.view.transition);
    auto full = resolve("transition-colors duration-500 delay-100 ease-in").style.view.transition;
    ASSERT_TRUE(full);
    EXPECT_EQ(full->properties, 1);
    EXPECT_EQ(full->duration, 500);
    EXPECT_EQ(full->delay, 100);
    EXPECT_EQ(full->timing, (std::array<float, 4>{0.4f, 0, 1, 1}));
    // A later transition class brings the transition back after transition-none.
    EXPECT_TRUE(resolve("transition-none transition").style.view.transition);
}

TEST(Parts, TextShadowNoneAndRecolouring) {
    auto none = resolve("text-shadow-lg text-shadow-none");
    EXPECT_FALSE(none.style.text.shadow_color);
    EXPECT_FALSE(none.style.text.shadow_blur);
    ASSERT_TRUE(none.props.text_shadow);
    EXPECT_TRUE(none.props.text_shadow->empty());

    auto red = resolve("text-shadow-sm text-shadow-red-500/50");
    EXPECT_EQ(red.style.text.shadow_color, Color(0xFB2C3680u));
    ASSERT_TRUE(red.props.text_shadow);
    ASSERT_EQ(red.props.text_shadow->size(), 3u);
    for (const auto& layer : *red.props.text_shadow) EXPECT_EQ(layer.color, Color(0xFB2C3680u));

    // A colour without layers sets nothing.
    auto bare = resolve("text-shadow-red-500");
    EXPECT_FALSE(bare.props.text_shadow);
    EXPECT_FALSE(bare.style.text.shadow_color);
}

TEST(Parts, TranslationsKeepTheirUnits) {
    auto r = resolve("-translate-x-1/2 translate-y-4");
    EXPECT_EQ(segment(r.style, 0),
              (std::vector<transform::TransformOp>{{-0.5f, transform::TransformKind::TranslateXFraction},
                                                   {16, transform::TransformKind::TranslateY}}));
    auto cleared = resolve("translate-4 translate-none");
    EXPECT_TRUE(segment(cleared.style, 0).empty());
    auto skew = resolve("skew-x-12 rotate-z-45 rotate-y-10");
    EXPECT_EQ(segment(skew.style, 3),
              (std::vector<transform::TransformOp>{{10, transform::TransformKind::RotateY},
                                                   {45, transform::TransformKind::Rotate},
                                                   {12, transform::TransformKind::SkewX}}));
}

TEST(Parts, AdaptiveDeclarationsFollowTheColourScheme) {
    style::StyleKey key = key_of("backgroundColor");
    Decl adaptive = decl::Adaptive{color_value(Color(0xFFFFFFFFu)), color_value(Color(0x000000FFu)), key};
    Parts parts(CURRENT, 16);
    ClassProps props;
    style::Style light, dark, light_expected, dark_expected;
    apply(adaptive, false, false, light, props, parts);
    apply(adaptive, true, false, dark, props, parts);
    apply_value(light_expected, key, color_value(Color(0xFFFFFFFFu)));
    apply_value(dark_expected, key, color_value(Color(0x000000FFu)));
    EXPECT_EQ(light, light_expected);
    EXPECT_EQ(dark, dark_expected);
}

}  // namespace
}  // namespace kiv_core::classes::utilities

namespace kiv_core::classes {
namespace {

style::Style margins(std::string_view classes) {
    Theme theme = Theme::default_theme();
    ClassList list = parse(theme, classes);
    ClassEnv env;
    DataTest data = no_data;
    utilities::Resolve r{&env, &data, &theme, Color(0x000000FFu), 16};
    style::Style style;
    ClassProps props;
    utilities::apply_rules(list, r, style, props);
    return style;
}

Space gaps(float x, float y) {
    Space space;
    space.x = *length_value(key_of("marginRight"), Length::px(x));
    space.y = *length_value(key_of("marginBottom"), Length::px(y));
    return space;
}

TEST(Space, GivesTheGapOnTheEndSideAndZeroOnTheOther) {
    Space space = gaps(8, 4);
    style::Style style;
    space.apply(style, false, false);
    EXPECT_EQ(style, margins("mr-2 ml-0 mb-1 mt-0"));
}

TEST(Space, RightToLeftAndReverseSwapTheSides) {
    Space space = gaps(8, 4);
    style::Style rtl;
    space.apply(rtl, false, true);
    EXPECT_EQ(rtl, margins("ml-2 mr-0 mb-1 mt-0"));

    space.x_reverse = true;
    space.y_reverse = true;
    style::Style reversed;
    space.apply(reversed, false, false);
    EXPECT_EQ(reversed, margins("ml-2 mr-0 mt-1 mb-0"));
    style::Style both;
    space.apply(both, false, true);
    EXPECT_EQ(both, margins("mr-2 ml-0 mt-1 mb-0"));
}

TEST(Space, OnlyTheAxesOfTheRequestedImportanceApply) {
    Space space = gaps(8, 4);
    space.x_important = true;
    style::Style plain;
    space.apply(plain, false, false);
    EXPECT_EQ(plain, margins("mb-1 mt-0"));
    style::Style important;
    space.apply(important, true, false);
    EXPECT_EQ(important, margins("mr-2 ml-0"));
}

TEST(ClassProps, EqualityComparesEveryField) {
    ClassProps a;
    ClassProps b;
    EXPECT_TRUE(a.eq(b));
    a.space = gaps(8, 4);
    EXPECT_FALSE(a.eq(b));
    b.space = gaps(8, 4);
    EXPECT_TRUE(a.eq(b));
    b.space->y_reverse = true;
    EXPECT_FALSE(a.eq(b));
    b = a;
    b.wrap = false;
    EXPECT_FALSE(a.eq(b));
    b = a;
    b.text_shadow = std::vector<TextShadow>{};
    EXPECT_FALSE(a.eq(b));
}

}  // namespace
}  // namespace kiv_core::classes
