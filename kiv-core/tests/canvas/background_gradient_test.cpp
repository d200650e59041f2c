// An element's background gradients painted inside its canvas drawing: each CSS gradient laid over
// the placeholder's box, the first layer on top, an ellipse skipped with a warning.

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/core/text/mounted_drawing.h"
#include "kiv-core/effects/effects.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace kiv_core {
namespace {

namespace cv = kiv_core::canvas;
using effects::Gradient;
using effects::GradientKind;
using effects::GradientStop;
using geometry::DefiniteLength;

constexpr style::Color RED{0xFF0000FF};
constexpr style::Color BLUE{0x0000FFFF};

Gradient two_stops(GradientKind kind, float from = 0.0f, float to = 1.0f) {
    Gradient g;
    g.kind = kind;
    g.stops = {GradientStop{DefiniteLength::fraction(from), RED}, GradientStop{DefiniteLength::fraction(to), BLUE}};
    return g;
}

void expect_line(const std::optional<cv::CanvasGradient>& g, std::array<float, 4> line) {
    ASSERT_TRUE(g);
    const auto* l = std::get_if<cv::CanvasGradient::Linear>(&g->shape);
    ASSERT_TRUE(l);
    EXPECT_NEAR(l->x0, line[0], 1e-3);
    EXPECT_NEAR(l->y0, line[1], 1e-3);
    EXPECT_NEAR(l->x1, line[2], 1e-3);
    EXPECT_NEAR(l->y1, line[3], 1e-3);
}

TEST(CanvasBackgroundGradient, LinearGradientsRunThroughTheBoxCentre) {
    const float deg = 0.017453292f;
    expect_line(cv::CanvasGradient::from_css(two_stops(GradientKind::linear(90 * deg)), {0, 0, 200, 100}),
                {0, 50, 200, 50});
    expect_line(cv::CanvasGradient::from_css(two_stops(GradientKind::linear(0)), {0, 0, 200, 100}),
                {100, 100, 100, 0});
    // The box's origin moves the line with it.
    expect_line(cv::CanvasGradient::from_css(two_stops(GradientKind::linear(0)), {10, 20, 200, 100}),
                {110, 120, 110, 20});
    // Towards the bottom right of a square runs at 135 degrees: corner to corner.
    expect_line(cv::CanvasGradient::from_css(two_stops(GradientKind::corner(true, true)), {0, 0, 100, 100}),
                {0, 0, 100, 100});
}

TEST(CanvasBackgroundGradient, CirclesAndConicsKeepTheirCentreAndEllipsesAreNone) {
    using effects::RadialSize;
    EXPECT_FALSE(cv::CanvasGradient::from_css(
        two_stops(GradientKind::radial(RadialSize::FarthestCorner, false, 0.5f, 0.5f)), {0, 0, 100, 100}));

    auto circle = cv::CanvasGradient::from_css(
        two_stops(GradientKind::radial(RadialSize::FarthestCorner, true, 0.5f, 0.5f)), {0, 0, 100, 100});
    ASSERT_TRUE(circle);
    const auto& r = std::get<cv::CanvasGradient::Radial>(circle->shape);
    EXPECT_EQ((std::array<float, 3>{r.x0, r.y0, r.r0}), (std::array<float, 3>{50, 50, 0}));
    EXPECT_EQ((std::array<float, 2>{r.x1, r.y1}), (std::array<float, 2>{50, 50}));
    EXPECT_NEAR(r.r1, 70.71f, 0.01f);

    auto conic = cv::CanvasGradient::from_css(two_stops(GradientKind::conic(0, 0.25f, 0.5f)), {0, 0, 100, 40});
    ASSERT_TRUE(conic);
    const auto& c = std::get<cv::CanvasGradient::Conic>(conic->shape);
    EXPECT_NEAR(c.start, -1.5707964f, 1e-6);
    EXPECT_EQ((std::array<float, 2>{c.x, c.y}), (std::array<float, 2>{25, 20}));
}

TEST(CanvasBackgroundGradient, StopsOutsideTheLineAreCutToIt) {
    auto inside = cv::CanvasGradient::from_css(two_stops(GradientKind::linear(0), 0.25f, 0.75f), {0, 0, 10, 10});
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->stops, (std::vector<std::pair<float, style::Color>>{{0.25f, RED}, {0.75f, BLUE}}));

    auto beyond = cv::CanvasGradient::from_css(two_stops(GradientKind::linear(0), -1.0f, 1.0f), {0, 0, 10, 10});
    ASSERT_TRUE(beyond);
    ASSERT_GE(beyond->stops.size(), 2u);
    EXPECT_EQ(beyond->stops.front().first, 0.0f);
    EXPECT_EQ(beyond->stops.back().first, 1.0f);
    EXPECT_EQ(beyond->stops.back().second, BLUE);
    for (const auto& [offset, color] : beyond->stops) {
        EXPECT_GE(offset, 0.0f);
        EXPECT_LE(offset, 1.0f);
    }
}

// What the replayed operations are, one word each ("gradient" for a gradient fill style).
std::vector<std::string> op_words(const cv::Drawing& d) {
    std::vector<std::string> out;
    for (const auto& op : d.ops) {
        if (std::holds_alternative<cv::op::Save>(op)) out.push_back("save");
        else if (std::holds_alternative<cv::op::Restore>(op)) out.push_back("restore");
        else if (std::holds_alternative<cv::op::Fill>(op)) out.push_back("fill");
        else if (std::holds_alternative<cv::op::BeginPath>(op)) out.push_back("path");
        else if (auto* f = std::get_if<cv::op::FillStyle>(&op))
            out.push_back(std::holds_alternative<cv::Paint::Gradient>(f->paint.kind) ? "gradient" : "colour");
        else out.push_back("other");
    }
    return out;
}

TEST(CanvasBackgroundGradient, TheBackgroundPlaceholderPaintsColourThenLayersLastToFirst) {
    cv::Drawing d;
    d.ops.push_back(cv::op::BeginPath{});
    d.ops.push_back(cv::op::Fill{});
    d.paints.push_back({1, cv::view_paint::Background{{0, 0, 200, 100}, cv::FillRule::EvenOdd}});
    const float deg = 0.017453292f;
    const std::vector<Gradient> layers = {
        two_stops(GradientKind::linear(90 * deg)),
        two_stops(GradientKind::radial(effects::RadialSize::FarthestCorner, false, 0.5f, 0.5f)),
        two_stops(GradientKind::linear(0)),
    };
    log::Capture capture;
    cv::Drawing out = d.painted({}, RED, BLUE, layers, 200, 100);
    EXPECT_EQ(op_words(out), (std::vector<std::string>{"path", "save", "colour", "fill", "gradient", "fill",
                                                       "gradient", "fill", "restore"}));
    // The last layer first, so the first ends on top.
    const auto& bottom = std::get<cv::Paint::Gradient>(std::get<cv::op::FillStyle>(out.ops[4]).paint.kind);
    const auto& top = std::get<cv::Paint::Gradient>(std::get<cv::op::FillStyle>(out.ops[6]).paint.kind);
    EXPECT_EQ(*bottom.gradient, *cv::CanvasGradient::from_css(layers[2], {0, 0, 200, 100}));
    EXPECT_EQ(*top.gradient, *cv::CanvasGradient::from_css(layers[0], {0, 0, 200, 100}));
    EXPECT_EQ(std::get<cv::op::Fill>(out.ops[7]).rule, cv::FillRule::EvenOdd);
    EXPECT_EQ(capture.messages("kiv_core::canvas"),
              std::vector<std::string>{"an elliptical `radial-gradient()` fills no canvas shape"});
    EXPECT_TRUE(out.paints.empty());
}

}  // namespace
}  // namespace kiv_core
