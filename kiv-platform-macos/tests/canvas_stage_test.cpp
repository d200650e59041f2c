// Canvas drawings on the screen of a running application: a root component shows one canvas element
// whose painter records a scene; the engine thread sends the drawing, the surface's mounter gives it
// to the canvas view, and the headless window's pixels (cairo) are compared with a committed picture.
// One small scene per kind of drawing: paths, arcs, gradients, composite modes, dashes, shadows and
// text.

#include "canvas_support.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// Inside its own namespace: these files are compiled in unity batches with the other tests.
namespace kiv_test::canvas_ops::stage_tests {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace host = kiv_core::element::host;
using kiv_core::element::style::AdaptiveColor;
using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;

constexpr float WIDTH = 240, HEIGHT = 150;
constexpr uint32_t PAGE = 0xf0f0f4;

// The scene the page shows; set before its stage starts, read by the engine thread while it builds.
const std::vector<CanvasOp>* g_scene = nullptr;

// The page: the scene's canvas in its top-left corner on a light page.
struct ScenePage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::CanvasScenePage";
    static builder::ElNode view(Props&, uint32_t) {
        host::Painter painter;
        painter.drawing.ops = *g_scene;
        return builder::View()
            .style_with([](kiv_core::element::style::StyleRefinement& r) {
                r.number(kiv_core::style::StyleKey::FlexGrow, 1);
            })
            .bg(AdaptiveColor::rgb(PAGE, PAGE))
            .child(host::CanvasView(std::move(painter)).w(WIDTH).h(HEIGHT));
    }
};

CanvasOp dash_offset(float offset) { return cc::op::LineDashOffset{n(offset)}; }

// A closed polygon through the points, as path operations after a begin_path.
void polygon(std::vector<CanvasOp>& ops, const std::vector<std::pair<float, float>>& points) {
    ops.push_back(begin_path());
    ops.push_back(move_to(n(points[0].first), n(points[0].second)));
    for (size_t i = 1; i < points.size(); ++i) ops.push_back(line_to(n(points[i].first), n(points[i].second)));
    ops.push_back(close_path());
}

// A five-pointed star drawn in one stroke, so its middle is wound twice.
std::vector<std::pair<float, float>> star(float cx, float cy, float r) {
    std::vector<std::pair<float, float>> points;
    for (int k = 0; k < 5; ++k) {
        const float a = -PI / 2 + float(k) * 4 * PI / 5;
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return points;
}

std::vector<CanvasOp> paths() {
    std::vector<CanvasOp> ops;
    polygon(ops, {{12, 12}, {62, 12}, {37, 56}});
    ops.push_back(fill_color(0xD03030FF));
    ops.push_back(fill());
    // The same star twice: even-odd leaves its middle open, nonzero fills it.
    polygon(ops, star(37, 108, 32));
    ops.push_back(fill_color(0x3050D0FF));
    ops.push_back(fill(cc::FillRule::EvenOdd));
    polygon(ops, star(200, 38, 30));
    ops.push_back(fill());
    // Zigzags with miter, bevel and round joins.
    const cc::LineJoin joins[] = {cc::LineJoin::Miter, cc::LineJoin::Bevel, cc::LineJoin::Round};
    for (int i = 0; i < 3; ++i) {
        const float y = 14 + float(i) * 36;
        ops.insert(ops.end(), {begin_path(), move_to(n(82), n(y + 24)), line_to(n(98), n(y)), line_to(n(114), n(y + 24)),
                               line_to(n(130), n(y)), line_join(joins[i]), line_width(n(7)), stroke_color(0x208050FF),
                               stroke()});
    }
    // A quadratic and a cubic curve with square and round caps.
    ops.insert(ops.end(), {begin_path(), move_to(n(150), n(100)), quad_to(185, 60, 225, 100), line_width(n(5)),
                           line_cap(cc::LineCap::Square), stroke_color(0xE09020FF), stroke(), begin_path(),
                           move_to(n(150), n(135)), bezier_to(170, 95, 200, 150, 225, 115),
                           line_cap(cc::LineCap::Round), stroke_color(0x8030A0FF), stroke()});
    return ops;
}

std::vector<CanvasOp> arcs() {
    return {
        // A whole circle, and a slice with its mouth to the right.
        begin_path(), arc(n(34), n(36), n(26), 0, 2 * PI), fill_color(0x30A050FF), fill(),
        begin_path(), move_to(n(104), n(36)), arc(n(104), n(36), n(26), PI / 4, 7 * PI / 4), close_path(),
        fill_color(0xE09020FF), fill(),
        // From 0 to a quarter turn counterclockwise: the long way round.
        begin_path(), arc(n(180), n(36), n(24), 0, PI / 2, true), line_width(n(5)), stroke_color(0x3050D0FF),
        stroke(),
        // A corner rounded by arcTo between two lines.
        begin_path(), move_to(n(12), n(140)), arc_to(60, 76, 108, 140, 18), line_to(n(108), n(140)),
        line_width(n(4)), stroke_color(0x8030A0FF), stroke(),
        // A turned ellipse filled, and the lower half of another stroked.
        begin_path(), ellipse(176, 108, 44, 18, -0.5f, 0, 2 * PI), fill_color(0x2090A0FF), fill(),
        begin_path(), ellipse(176, 108, 54, 30, 0, 0, PI), line_width(n(3)), stroke_color(0xD03030FF), stroke(),
    };
}

std::vector<CanvasOp> gradients() {
    return {
        // Three stops across a bar.
        fill_paint(gradient(cc::CanvasGradient::Linear{10, 0, 110, 0}, {{0, 0xD03030FF}, {0.5f, 0xF0D020FF}, {1, 0x3050D0FF}})),
        fill_rect(10, 10, 100, 40),
        // A diagonal fading out over the page.
        fill_paint(gradient(cc::CanvasGradient::Linear{10, 60, 110, 140}, {{0, 0x208050FF}, {1, 0x20805000}})),
        fill_rect(10, 60, 100, 80),
        // Two circles apart: the light spot sits off the middle.
        fill_paint(gradient(cc::CanvasGradient::Radial{160, 32, 4, 172, 40, 34},
                            {{0, 0xFFFFFFFF}, {0.6f, 0x8030A0FF}, {1, 0x30106000}})),
        begin_path(), arc(n(172), n(40), n(34), 0, 2 * PI), fill(),
        // A colour wheel starting at the top.
        fill_paint(gradient(cc::CanvasGradient::Conic{-PI / 2, 172, 112},
                            {{0, 0xD03030FF}, {0.33f, 0x30A050FF}, {0.66f, 0x3050D0FF}, {1, 0xD03030FF}})),
        begin_path(), arc(n(172), n(112), n(30), 0, 2 * PI), fill(),
    };
}

// Each mode in a cell of its own: a blue square already there, then a red disc drawn in the mode.
// The cell's clip keeps modes that reach beyond the disc (source-in, copy...) inside the cell.
std::vector<CanvasOp> composites() {
    std::vector<CanvasOp> ops;
    for (int mode = 0; mode < cc::COMPOSITE_COUNT; ++mode) {
        const float x = float(mode % 7) * 34, y = float(mode / 7) * 37;
        ops.insert(ops.end(), {save(), begin_path(), rect(n(x), n(y), n(34), n(37)), clip(), fill_color(0x2070E0FF),
                               fill_rect(x + 4, y + 4, 18, 18), composite(cc::Composite(mode)),
                               fill_color(0xE04030D0), begin_path(), arc(n(x + 21), n(y + 23), n(10), 0, 2 * PI),
                               fill(), restore()});
    }
    return ops;
}

std::vector<CanvasOp> dashes() {
    std::vector<CanvasOp> ops{line_width(n(4)), stroke_color(0x202020FF)};
    struct Line {
        std::vector<float> dash;
        float offset;
        cc::LineCap cap;
    };
    const Line lines[] = {
        {{10, 5}, 0, cc::LineCap::Butt},
        {{2, 6}, 0, cc::LineCap::Round},
        {{12, 4, 2, 4}, 0, cc::LineCap::Butt},
        {{12, 4, 2, 4}, 6, cc::LineCap::Butt},
        // An odd list repeats itself: dash 9, gap 3, dash 3, gap 9, ...
        {{9, 3, 3}, 0, cc::LineCap::Square},
    };
    for (size_t i = 0; i < std::size(lines); ++i) {
        const float y = 12 + float(i) * 14;
        ops.insert(ops.end(), {dash(lines[i].dash), dash_offset(lines[i].offset), line_cap(lines[i].cap), begin_path(),
                               move_to(n(10), n(y)), line_to(n(130), n(y)), stroke()});
    }
    ops.insert(ops.end(), {
        dash_offset(0), line_cap(cc::LineCap::Butt),
        // A dashed circle, a dashed rectangle and a dashed corner.
        dash({8, 6}), begin_path(), arc(n(190), n(40), n(28), 0, 2 * PI), line_width(n(3)),
        stroke_color(0x3050D0FF), stroke(),
        dash({15, 5}), line_width(n(2)), stroke_color(0xD03030FF), stroke_rect(150, 90, 80, 48),
        dash({20, 6}), begin_path(), move_to(n(10), n(100)), line_to(n(60), n(140)), line_to(n(110), n(100)),
        line_width(n(5)), line_join(cc::LineJoin::Miter), stroke_color(0x208050FF), stroke(),
    });
    return ops;
}

std::vector<CanvasOp> shadows() {
    return {
        // A soft shadow below and right of a square.
        save(), shadow_color(0x00000080), shadow_blur(6), shadow_offset(5, 5), fill_color(0x3050D0FF),
        fill_rect(14, 12, 44, 44), restore(),
        // A hard red shadow up and right of a disc.
        save(), shadow_color(0xC0000090), shadow_offset(8, -6), begin_path(), arc(n(112), n(38), n(22), 0, 2 * PI),
        fill_color(0x30A050FF), fill(), restore(),
        // A glow around a stroked ring.
        save(), shadow_color(0x2050F0E0), shadow_blur(4), begin_path(), arc(n(194), n(36), n(22), 0, 2 * PI),
        line_width(n(4)), stroke_color(0xFFFFFFFF), stroke(), restore(),
        // A gradient's shadow belongs to the whole shape.
        save(), shadow_color(0x00000090), shadow_blur(3), shadow_offset(4, 4),
        fill_paint(gradient(cc::CanvasGradient::Linear{14, 0, 104, 0}, {{0, 0xE09020FF}, {1, 0xD03030FF}})),
        fill_rect(14, 80, 90, 28), restore(),
        // Text casts its shadow too.
        save(), shadow_color(0x00000099), shadow_blur(2), shadow_offset(2, 3), font(24, 700),
        fill_color(0x8030A0FF), fill_text("Shade", n(128), n(124)), restore(),
    };
}

std::vector<CanvasOp> text() {
    using Align = cc::CanvasTextAlign;
    using Baseline = cc::CanvasTextBaseline;
    std::vector<CanvasOp> ops{
        // Guides: the line the baselines are set against, and the point the alignments are set at.
        stroke_color(0xD03030FF), line_width(n(1)), begin_path(), move_to(n(0), n(24.5f)), line_to(n(240), n(24.5f)),
        move_to(n(120.5f), n(36)), line_to(n(120.5f), n(92)), stroke(), fill_color(0x202020FF), font(13),
    };
    const std::pair<Baseline, const char*> baselines[] = {
        {Baseline::Top, "Top"}, {Baseline::Middle, "Mid"}, {Baseline::Alphabetic, "Alpha"}, {Baseline::Bottom, "Bot"}};
    for (size_t i = 0; i < std::size(baselines); ++i)
        ops.insert(ops.end(),
                   {text_baseline(baselines[i].first), fill_text(baselines[i].second, n(6 + float(i) * 58), n(24.5f))});
    ops.push_back(text_baseline(Baseline::Alphabetic));
    const std::pair<Align, const char*> aligns[] = {{Align::Left, "left"}, {Align::Center, "center"}, {Align::Right, "right"}};
    for (size_t i = 0; i < std::size(aligns); ++i)
        ops.insert(ops.end(), {text_align(aligns[i].first), fill_text(aligns[i].second, n(120.5f), n(50 + float(i) * 18))});
    ops.insert(ops.end(), {
        text_align(Align::Left),
        // Outlined bold type, a gradient through the letters, and a line squeezed into 70 points.
        font(30, 700), line_width(n(1.5f)), stroke_color(0x3050D0FF), stroke_text("Kiv", 8, 138),
        fill_paint(gradient(cc::CanvasGradient::Linear{72, 0, 150, 0}, {{0, 0xD03030FF}, {1, 0x3050D0FF}})),
        font(22, 700), fill_text("Grad", n(72), n(136)),
        fill_color(0x208050FF), font(14), fill_text("squeezed to fit", n(160), n(134), 70.0f),
    });
    return ops;
}

TEST(CanvasStage, ScenesDrawnThroughTheRunningApplicationMatchTheirPictures) {
    struct Scene {
        const char* name;
        std::vector<CanvasOp> ops;
    };
    const Scene scenes[] = {
        {"paths", paths()},   {"arcs", arcs()},       {"gradients", gradients()}, {"composites", composites()},
        {"dashes", dashes()}, {"shadows", shadows()}, {"text", text()},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        g_scene = &scene.ops;
        StageOptions options;
        options.width = WIDTH;
        options.height = HEIGHT;
        AppStage stage(kiv_core::element::component::Root::of<ScenePage>([] { return component::NoProps{}; }),
                       std::move(options));
        ASSERT_TRUE(stage.started()) << stage.listing();
        auto shot = stage.screenshot();
        ASSERT_EQ(shot->width(), int(WIDTH));
        ASSERT_EQ(shot->height(), int(HEIGHT));
        auto match = kiv_host::testing::compare_to_reference(
            *shot, std::string("kiv-platform-macos/tests/reference/canvas_stage_") + scene.name + ".png");
        EXPECT_TRUE(match) << match.message;
    }
    g_scene = nullptr;
}

}  // namespace
}  // namespace kiv_test::canvas_ops::stage_tests
