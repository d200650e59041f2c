#include "canvas_support.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/canvas/replay.h"

#include <gtest/gtest.h>

#include <cmath>

// Inside its own namespace: these files are compiled in unity batches with the other tests.
namespace kiv_test::canvas_ops::replay_tests {

namespace hc = kiv_host::canvas;
namespace pc = kiv_platform_macos::canvas;

namespace {

// Replays operations onto a white image of w × h points.
std::unique_ptr<hc::Image> replayed(const std::vector<CanvasOp>& ops, int w, int h, const pc::Slots& slots = {},
                                    const pc::Images& images = {}, double scale = 1) {
    auto image = std::make_unique<hc::Image>(int(w * scale), int(h * scale), scale);
    {
        hc::Canvas2D c(*image);
        c.set_fill_color({1, 1, 1, 1});
        c.fill_rect({0, 0, double(w), double(h)});
        pc::Replay replay(c, slots, images);
        for (const auto& o : ops) replay.op(o);
    }
    image->flush();
    return image;
}

void check_reference(const hc::Image& image, const std::string& name) {
    auto m = kiv_host::testing::compare_to_reference(image, "kiv-platform-macos/tests/reference/" + name);
    EXPECT_TRUE(m) << m.message;
}

// The straight colour at a point, as 0xRRGGBBAA.
uint32_t rgba(const hc::Image& image, int x, int y) { return hc::unpremultiply_argb(image.pixel(x, y)); }

uint32_t red_of(uint32_t c) { return c >> 24; }
uint32_t green_of(uint32_t c) { return (c >> 16) & 255; }
uint32_t blue_of(uint32_t c) { return (c >> 8) & 255; }

}  // namespace

TEST(CanvasReplay, PathsFillsAndStrokesAsReferenced) {
    auto image = replayed(
        {
            fill_color(0xD03030FF), fill_rect(10, 10, 40, 30),
            // A line and a quadratic curve, stroked wide with round caps.
            begin_path(), move_to(n(70), n(12)), line_to(n(100), n(40)), quad_to(125, 0, 150, 40),
            stroke_color(0x3050D0FF), line_width(n(4)), line_cap(cc::LineCap::Round), stroke(),
            // A three-quarter arc closed back to its start, filled.
            begin_path(), arc(n(30), n(80), n(22), 0, 1.5f * PI), close_path(), fill_color(0x30A050FF), fill(),
            // A turned ellipse.
            begin_path(), ellipse(90, 80, 30, 14, 0.4f, 0, 2 * PI), fill_color(0xE09020FF), fill(),
            // A dashed rounded rectangle with round joins.
            begin_path(), round_rect(130, 58, 55, 44, 12), line_width(n(2)), dash({6, 3}),
            line_join(cc::LineJoin::Round), stroke_color(0x202020FF), stroke(),
            // A bezier and an arc-to corner, without dashes.
            dash({}), begin_path(), move_to(n(10), n(115)), bezier_to(40, 100, 60, 130, 90, 115),
            arc_to(120, 115, 120, 140, 10), line_width(n(2)), stroke_color(0x8030A0FF), stroke(),
        },
        200, 140);
    check_reference(*image, "canvas_paths.png");
}

TEST(CanvasReplay, GradientsAsReferenced) {
    auto two = std::vector<std::pair<float, uint32_t>>{{0, 0xFF0000FF}, {1, 0x0000FFFF}};
    auto image = replayed(
        {
            fill_paint(gradient(cc::CanvasGradient::Linear{10, 0, 60, 0}, two)), fill_rect(10, 10, 50, 60),
            fill_paint(gradient(cc::CanvasGradient::Radial{100, 40, 0, 100, 40, 30},
                                {{0, 0xFFFF00FF}, {0.5f, 0xFF8000FF}, {1, 0x00000000}})),
            fill_rect(70, 10, 60, 60),
            // A conic gradient filling a circle.
            fill_paint(gradient(cc::CanvasGradient::Conic{0, 165, 40},
                                {{0, 0xFF0000FF}, {0.33f, 0x00FF00FF}, {0.66f, 0x0000FFFF}, {1, 0xFF0000FF}})),
            begin_path(), arc(n(165), n(40), n(28), 0, 2 * PI), fill(),
            // A gradient stroke.
            stroke_paint(gradient(cc::CanvasGradient::Linear{10, 0, 190, 0}, two)), line_width(n(6)),
            stroke_rect(14, 84, 172, 20),
        },
        200, 115);
    check_reference(*image, "canvas_gradients.png");
}

TEST(CanvasReplay, TransformsAndShadowsAsReferenced) {
    auto image = replayed(
        {
            save(), translate(n(40), n(40)), rotate(n(PI / 6)), fill_color(0x3050D0FF), fill_rect(-20, -15, 40, 30),
            restore(),
            // A circle stroked under scale(2, 1): its line is twice as wide at the sides as at the top.
            save(), translate(n(110), n(40)), scale(n(2), n(1)), begin_path(), arc(n(0), n(0), n(16), 0, 2 * PI),
            line_width(n(4)), stroke_color(0x202020FF), stroke(), restore(),
            // A shadow measured in canvas units, untouched by the transform.
            save(), shadow_color(0x00000080), shadow_offset(6, 6), shadow_blur(4), set_transform(1, 0, 0, 1, 150, 70),
            fill_color(0x30A050FF), fill_rect(0, 0, 30, 30), restore(),
            // A stroke under a collapsed transform draws nothing.
            save(), scale(n(0), n(1)), stroke_rect(10, 80, 50, 20), restore(),
            // Alpha: a red square half over a blue one.
            fill_color(0x0000FFFF), fill_rect(20, 80, 30, 30), alpha(n(0.5f)), fill_color(0xFF0000FF),
            fill_rect(35, 90, 30, 30),
        },
        200, 120);
    check_reference(*image, "canvas_transforms.png");
}

TEST(CanvasReplay, ClippingAndClearingAsReferenced) {
    auto image = replayed(
        {
            fill_color(0xE0E0E0FF), fill_rect(0, 0, 200, 100),
            // Stripes clipped to a circle.
            save(), begin_path(), arc(n(50), n(50), n(35), 0, 2 * PI), clip(), fill_color(0x3050D0FF),
            fill_rect(0, 20, 100, 12), fill_rect(0, 44, 100, 12), fill_rect(0, 68, 100, 12), restore(),
            // An even-odd clip: a ring.
            save(), begin_path(), arc(n(140), n(35), n(28), 0, 2 * PI), arc(n(140), n(35), n(14), 0, 2 * PI),
            clip(cc::FillRule::EvenOdd), fill_color(0xD03030FF), fill_rect(100, 0, 100, 70), restore(),
            // clearRect under a rotation clears the turned rectangle only, ignoring alpha.
            save(), alpha(n(0.3f)), translate(n(150), n(82)), rotate(n(PI / 4)), clear_rect(-8, -8, 16, 16),
            restore(),
        },
        200, 100);
    check_reference(*image, "canvas_clipping.png");
    // Cleared pixels are transparent, not white.
    EXPECT_EQ(image->pixel(150, 82) >> 24, 0u);
}

TEST(CanvasReplay, ImagesAsReferenced) {
    // A 20 × 20 picture: four coloured quarters.
    auto picture = std::make_shared<hc::Image>(20, 20);
    {
        hc::Canvas2D c(*picture);
        c.set_fill_color({0.9, 0.2, 0.2, 1});
        c.fill_rect({0, 0, 10, 10});
        c.set_fill_color({0.2, 0.7, 0.2, 1});
        c.fill_rect({10, 0, 10, 10});
        c.set_fill_color({0.2, 0.3, 0.9, 1});
        c.fill_rect({0, 10, 10, 10});
        c.set_fill_color({0.9, 0.8, 0.1, 1});
        c.fill_rect({10, 10, 10, 10});
    }
    pc::Images images{{"quarters.png", picture}, {"loading.png", nullptr}};
    auto image = replayed(
        {
            draw_image("quarters.png", n(10), n(10)),                       // natural size
            draw_image("quarters.png", n(40), n(10), n(60), n(30)),         // stretched
            draw_image("quarters.png", n(110), n(10), n(40), n(40), std::array<float, 4>{10, 10, 10, 10}),
            save(), translate(n(175), n(30)), rotate(n(PI / 4)), draw_image("quarters.png", n(-10), n(-10)), restore(),
            draw_image("loading.png", n(10), n(50), n(40), n(40)),          // still loading: nothing
            draw_image("unknown.png", n(60), n(50), n(40), n(40)),          // never named: nothing
            draw_image("quarters.png", n(110), n(55), n(20), n(20), std::array<float, 4>{30, 30, 5, 5}),  // outside
        },
        200, 100, {}, images);
    check_reference(*image, "canvas_images.png");
    EXPECT_EQ(rgba(*image, 30, 70), 0xFFFFFFFFu);
    EXPECT_EQ(rgba(*image, 120, 65), 0xFFFFFFFFu);
}

TEST(CanvasReplay, TextAsReferenced) {
    auto image = replayed(
        {
            font(18, 400), fill_color(0x202020FF), fill_text("Canvas text", n(10), n(28)),
            font(18, 700), text_align(cc::CanvasTextAlign::Center), text_baseline(cc::CanvasTextBaseline::Top),
            fill_color(0x3050D0FF), fill_text("centred, top", n(100), n(36)),
            text_align(cc::CanvasTextAlign::Start), text_baseline(cc::CanvasTextBaseline::Alphabetic),
            font(22, 700), stroke_color(0xD03030FF), line_width(n(1)), stroke_text("Stroked", 10, 90),
            fill_paint(gradient(cc::CanvasGradient::Linear{110, 0, 190, 0}, {{0, 0xFF0000FF}, {1, 0x0000FFFF}})),
            fill_text("Grad", n(110), n(90)),
            // Compressed into 60 points.
            font(16, 400), fill_color(0x30A050FF), fill_text("squeezed into sixty", n(10), n(120), 60.0f),
            // A max width of zero draws nothing.
            fill_text("invisible", n(110), n(120), 0.0f),
        },
        200, 130);
    check_reference(*image, "canvas_text.png");
    for (int x = 110; x < 200; ++x)
        for (int y = 100; y < 130; ++y) ASSERT_EQ(rgba(*image, x, y), 0xFFFFFFFFu) << x << "," << y;
}

TEST(CanvasReplay, RejectedValuesKeepThePreviousOnes) {
    // Alpha outside 0..1 and line widths that are not positive and finite are ignored.
    auto image = replayed({alpha(n(0.5f)), alpha(n(1.5f)), alpha(n(-0.1f)), alpha(n(NAN)), fill_color(0x000000FF),
                           fill_rect(0, 0, 10, 10), alpha(n(1)), line_width(n(6)), line_width(n(0)),
                           line_width(n(-2)), line_width(n(NAN)), stroke_color(0x000000FF), begin_path(),
                           move_to(n(20), n(5)), line_to(n(40), n(5)), stroke()},
                          50, 10);
    EXPECT_NEAR(int(red_of(rgba(*image, 5, 5))), 128, 2);
    EXPECT_EQ(rgba(*image, 30, 2), 0x000000FFu);  // 6 wide: 2..8
    EXPECT_EQ(rgba(*image, 30, 7), 0x000000FFu);
}

TEST(CanvasReplay, RestoreWithoutSaveChangesNothingAndOpenSavesAreUndone) {
    auto image = std::make_unique<hc::Image>(20, 20);
    {
        hc::Canvas2D c(*image);
        c.save();
        c.clip_rect({0, 0, 10, 20});
        {
            pc::Slots slots;
            pc::Images images;
            pc::Replay replay(c, slots, images);
            replay.op(restore());  // must not undo the caller's clip
            replay.op(save());
            replay.op(clip_own({cc::path::Rect{n(0), n(0), n(5), n(20)}}));
        }  // the open save is undone with the replay
        c.set_fill_color({0, 0, 0, 1});
        c.fill_rect({0, 0, 20, 20});
        c.restore();
    }
    image->flush();
    EXPECT_EQ(rgba(*image, 7, 10), 0x000000FFu);   // inside the caller's clip, outside the replay's
    EXPECT_EQ(rgba(*image, 15, 10) & 255, 0u);     // outside the caller's clip
}

TEST(CanvasReplay, SlotsResolveByTheirKindAndOutOfRangeReadsZero) {
    pc::Slots slots{pc::AnimatedPropValue::of(30), pc::AnimatedPropValue::rgba(0x00FF00FF), std::nullopt};
    EXPECT_EQ(pc::resolve(slot(0), slots), 30);
    EXPECT_EQ(pc::resolve(slot(1), slots), 0);  // a colour read as a number
    EXPECT_EQ(pc::resolve(slot(2), slots), 0);  // empty
    EXPECT_EQ(pc::resolve(slot(9), slots), 0);  // past the end
    EXPECT_EQ(pc::resolve(n(2.5f), slots), 2.5f);
    // A colour slot paints; a number slot used as a paint is transparent black.
    auto image = replayed({fill_slot(1), fill_rect(slot(9), n(0), slot(0), n(10)), fill_slot(0), fill_rect(0, 10, 30, 10)},
                          40, 20, slots);
    EXPECT_EQ(rgba(*image, 5, 5), 0x00FF00FFu);
    EXPECT_EQ(rgba(*image, 35, 5), 0xFFFFFFFFu);
    EXPECT_EQ(rgba(*image, 5, 15), 0xFFFFFFFFu);
}

TEST(CanvasReplay, PathsStartWhereTheirFirstOperationSays) {
    // lineTo first starts at its point (no line from the origin); a curve on an empty path starts at
    // its first control point; an arc with a negative radius is a point joined by a line.
    auto image = replayed({stroke_color(0x000000FF), line_width(n(2)), begin_path(), line_to(n(30), n(5)),
                           line_to(n(50), n(5)), stroke(), begin_path(), quad_to(10, 20, 50, 20), stroke(),
                           begin_path(), move_to(n(10), n(35)), arc(n(50), n(35), n(-5), 0, PI), stroke(),
                           begin_path(), ellipse(30, 45, -1, 4, 0, 0, 2 * PI), line_to(n(5), n(45)), stroke()},
                          60, 50);
    EXPECT_EQ(rgba(*image, 15, 5), 0xFFFFFFFFu);
    EXPECT_EQ(rgba(*image, 40, 5), 0x000000FFu);
    EXPECT_EQ(rgba(*image, 5, 20), 0xFFFFFFFFu);
    EXPECT_EQ(blue_of(rgba(*image, 30, 20)) < 128, true);
    EXPECT_EQ(rgba(*image, 30, 35), 0x000000FFu);
    // The ellipse added nothing, so the line after it only starts the path.
    EXPECT_EQ(rgba(*image, 20, 45), 0xFFFFFFFFu);
    EXPECT_EQ(green_of(rgba(*image, 30, 45)), 255u);
}

}  // namespace kiv_test::canvas_ops::replay_tests
