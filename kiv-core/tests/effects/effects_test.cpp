#include "kiv-core/effects/effects.h"
#include "kiv-core/effects/keywords.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv_core::effects;
using kiv_core::geometry::DefiniteLength;

namespace {

constexpr Color RED(0xFF0000FF), GREEN(0x00FF00FF), BLUE(0x0000FFFF);

Gradient linear(std::vector<GradientStop> stops, float angle = 3.14159265f) {
    Gradient g;
    g.stops = std::move(stops);
    g.kind = GradientKind::linear(angle);
    return g;
}

std::vector<float> positions(const std::vector<ResolvedStop>& stops) {
    std::vector<float> out;
    for (auto& s : stops) out.push_back(s.second.value);
    return out;
}

GradientStop at(float fraction, Color c) { return {DefiniteLength::fraction(fraction), c}; }
GradientStop bare(Color c) { return {std::nullopt, c}; }

}  // namespace

TEST(GradientStops, MissingPositionsAreSpreadEvenly) {
    std::vector<ResolvedStop> out;
    linear({bare(RED), bare(BLUE)}).resolve_stops(100, 100, out);
    EXPECT_EQ(positions(out), (std::vector<float>{0, 1}));
    linear({bare(RED), bare(GREEN), bare(BLUE)}).resolve_stops(100, 100, out);
    EXPECT_EQ(positions(out), (std::vector<float>{0, 0.5f, 1}));
    linear({at(0.1f, RED), bare(GREEN), at(0.9f, BLUE)}).resolve_stops(100, 100, out);
    EXPECT_FLOAT_EQ(out[1].second.value, 0.5f);
}

TEST(GradientStops, PositionsNeverDecrease) {
    std::vector<ResolvedStop> out;
    linear({at(0.6f, RED), at(0.3f, BLUE)}).resolve_stops(100, 100, out);
    EXPECT_EQ(positions(out), (std::vector<float>{0.6f, 0.6f}));
    linear({at(-0.2f, RED), at(1.5f, BLUE)}).resolve_stops(100, 100, out);
    EXPECT_EQ(positions(out), (std::vector<float>{0, 1.5f}));
}

TEST(GradientStops, LengthsResolveAgainstTheGradientLine) {
    std::vector<ResolvedStop> out;
    Gradient g = linear({{DefiniteLength::points(50), RED}, at(1, BLUE)}, 3.14159265f / 2);
    g.resolve_stops(200, 100, out);
    EXPECT_FLOAT_EQ(out[0].second.value, 0.25f);
    g.kind = GradientKind::conic(0, 0.5f, 0.5f);
    g.resolve_stops(200, 100, out);
    EXPECT_EQ(out[0].second.value, 1.0f);
    g.stops[0].position = DefiniteLength::points(0);
    g.resolve_stops(200, 100, out);
    EXPECT_EQ(out[0].second.value, 0.0f);
    Gradient rems = linear({{DefiniteLength::rems(1), RED}, at(1, BLUE)}, 3.14159265f / 2);
    rems.resolve_stops(200, 100, out);
    EXPECT_FLOAT_EQ(out[0].second.value, 16.0f / 200.0f);
}

TEST(GradientLine, LengthsForEveryKind) {
    Gradient g = linear({}, 0);
    EXPECT_FLOAT_EQ(g.line_length(200, 100), 100);
    g.kind = GradientKind::linear(3.14159265f / 2);
    EXPECT_NEAR(g.line_length(200, 100), 200, 1e-3);
    g.kind = GradientKind::corner(true, false);
    EXPECT_NEAR(g.line_length(200, 100), std::hypot(200.0f, 100.0f), 1e-3);
    EXPECT_NEAR(*g.kind.linear_angle(200, 100), (90.0f - std::atan(0.5f) * 57.29578f) * 0.017453292f, 1e-6);
    g.kind = GradientKind::radial(RadialSize::FarthestCorner, true, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(g.line_length(200, 100), std::hypot(100.0f, 50.0f));
    g.kind.circle = false;
    EXPECT_FLOAT_EQ(g.line_length(200, 100), 100 * 1.4142135f);
    EXPECT_FALSE(g.kind.linear_angle(1, 1));
}

TEST(GradientUnrolling, RepeatsAndCutsToTheExtent) {
    Gradient g = linear({at(0, RED), at(0.25f, BLUE)});
    g.repeating = true;
    auto out = g.unrolled_stops(100, 100, 1);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], (ResolvedStop{RED, kiv_core::geometry::Percentage(0)}));
    for (int k = 1; k <= 3; ++k) {
        EXPECT_FLOAT_EQ(out[size_t(2 * k - 1)].second.value, 0.25f * float(k));
        EXPECT_EQ(out[size_t(2 * k - 1)].first, BLUE);
        EXPECT_EQ(out[size_t(2 * k)].first, RED);
    }
    EXPECT_EQ(out.back().second.value, 1.0f);

    Gradient tiny = linear({at(0, RED), at(0.00005f, BLUE)});
    tiny.repeating = true;
    EXPECT_EQ(tiny.unrolled_stops(100, 100, 1).size(), 2u);
    // A huge extent would produce more than 16384 stops (and once overflowed the count): not unrolled.
    auto huge = g.unrolled_stops(100, 100, 1e30f);
    EXPECT_EQ(huge.size(), 2u);
}

TEST(GradientUnrolling, ExtentScalesPlainGradients) {
    auto out = linear({at(0, RED), at(1, BLUE)}).unrolled_stops(10, 10, 2);
    EXPECT_EQ(positions(out), (std::vector<float>{0, 0.5f}));
}

TEST(CutStops, InterpolatesPremultiplied) {
    std::vector<ResolvedStop> stops{{Color(0xFF000000), kiv_core::geometry::Percentage(0)},
                                    {RED, kiv_core::geometry::Percentage(1)}};
    auto cut = cut_stops(stops, 0.5f);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].first, Color(0xFF000080));  // red at half alpha, not a darkened red
    std::vector<ResolvedStop> clear{{Color(0x12345600), kiv_core::geometry::Percentage(0)},
                                    {Color(0x65432100), kiv_core::geometry::Percentage(1)}};
    EXPECT_EQ(cut_stops(clear, 0.5f)[1].first, Color(0));
}

TEST(ColorMatrices, ComposeInListOrder) {
    EXPECT_FALSE(compose_color_matrices({Filter{FilterKind::Blur, 3}}));
    auto opacity = compose_color_matrices({Filter{FilterKind::Opacity, 0.5f}});
    ASSERT_TRUE(opacity);
    ColorMatrix expected{};
    expected[0] = expected[6] = expected[12] = 1;
    expected[18] = 0.5f;
    EXPECT_EQ(*opacity, expected);
    auto a = compose_color_matrices({Filter{FilterKind::Sepia, 1}, Filter{FilterKind::Invert, 1}});
    auto b = compose_color_matrices({Filter{FilterKind::Invert, 1}, Filter{FilterKind::Sepia, 1}});
    EXPECT_NE(*a, *b);
    // Invert after sepia: the offset column carries invert's 1.
    EXPECT_FLOAT_EQ((*a)[4], 1.0f);
    EXPECT_FLOAT_EQ((*a)[0], -0.393f);
}

TEST(Filters, BlurRadiusSumsBlurs) {
    EXPECT_EQ(blur_radius({Filter{FilterKind::Blur, 4}, Filter{FilterKind::Grayscale, 1}, Filter{FilterKind::Blur, 2}}),
              6.0f);
    EXPECT_EQ(blur_radius({}), 0.0f);
}

TEST(Effects, EmptyRecordsAreNotShared) {
    EXPECT_EQ(shared(Effects{}), nullptr);
    Effects masked;
    masked.mask_images.push_back(linear({at(0, RED), at(1, BLUE)}));
    auto handle = shared(masked);
    ASSERT_TRUE(handle);
    EXPECT_EQ(*handle, masked);
}

TEST(Keywords, ParseExactly) {
    EXPECT_EQ(parse_blend_mode("multiply"), BlendMode::Multiply);
    EXPECT_FALSE(parse_blend_mode("Multiply"));
    EXPECT_FALSE(parse_blend_mode(" multiply"));
    EXPECT_EQ(parse_blend_mode("plus-lighter"), BlendMode(17));
    for (auto word : {"col-resize", "e-resize", "ew-resize"}) EXPECT_EQ(parse_cursor(word), Cursor(14)) << word;
    EXPECT_EQ(parse_cursor("no-drop"), Cursor(11));
    EXPECT_EQ(parse_cursor("context-menu"), Cursor(1));
    EXPECT_EQ(parse_cursor("none"), Cursor(16));
    EXPECT_FALSE(parse_cursor("hand"));
    EXPECT_EQ(parse_glass_effect("clear"), GlassEffect::Clear);
    EXPECT_FALSE(parse_glass_effect("Clear"));
    EXPECT_EQ(parse_macos_material("underPageBackground"), MacOsBackdropMaterial(13));
    EXPECT_FALSE(parse_macos_material("underpagebackground"));
    MacOsBackdrop defaults;
    EXPECT_EQ(defaults.material, MacOsBackdropMaterial::Popover);
    Transition t;
    EXPECT_EQ(t.timing, (std::array<float, 4>{0.25f, 0.1f, 0.25f, 1.0f}));
    EXPECT_EQ(t.properties, 31);
}
