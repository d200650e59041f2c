#include "kiv-core/classes/engine.h"
#include "kiv-core/classes/parse.h"
#include "kiv-core/classes/utilities/parts.h"
#include "kiv-core/style/style.h"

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
    return std::vector<transform::TransformOp>(s.view.transform.ops.begin() + start,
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
    EXPECT_EQ(segment(uniform.style, 2), (std::vector<transform::TransformOp>{{1.5f, transform::TransformKind::Scale}}));
    auto separate = resolve("scale-x-150 scale-y-50");
    EXPECT_EQ(segment(separate.style, 2).size(), 2u);
    auto kept = resolve("rotate-45 transform-none");
    EXPECT_EQ(segment(kept.style, 1), (std::vector<transform::TransformOp>{{45, transform::TransformKind::Rotate}}));
    auto cleared = resolve("rotate-x-45 transform-none");
    EXPECT_TRUE(segment(cleared.style, 3).empty());
}

TEST(Parts, FilterOrderIsFixedBySlot) {
    EXPECT_EQ(filters(resolve("grayscale blur-sm").style, false), filters(resolve("blur-sm grayscale").style, false));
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

}  // namespace
}  // namespace kiv_core::classes::utilities
