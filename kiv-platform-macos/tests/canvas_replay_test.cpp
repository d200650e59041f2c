#include "canvas_support.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/canvas/replay.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>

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

// "copy" leaves inside the clip only what it draws: the same as clearing the clip and drawing over
// it. A gradient is painted through a clip of its shape, and must clear outside its shape all the
// same, as a plain colour does; a conic gradient's wedges must not clear one another.
TEST(CanvasReplay, CopyClearsTheClipOutsideTheShapeForEveryPaint) {
    const auto stops = std::vector<std::pair<float, uint32_t>>{{0, 0xFF8000FF}, {0.5f, 0x20A040FF}, {1, 0x2040D0FF}};
    struct Paint {
        const char* name;
        CanvasOp style;
    } paints[] = {
        {"colour", fill_color(0x2040D0FF)},
        {"linear", fill_paint(gradient(cc::CanvasGradient::Linear{20, 0, 80, 0}, stops))},
        {"radial", fill_paint(gradient(cc::CanvasGradient::Radial{50, 30, 2, 50, 30, 30}, stops))},
        {"conic", fill_paint(gradient(cc::CanvasGradient::Conic{0.3f, 50, 30}, stops))},
    };
    struct Shape {
        const char* name;
        std::vector<CanvasOp> draw;
    } shapes[] = {
        {"rectangle", {fill_rect(30, 15, 40, 30)}},
        {"circle", {begin_path(), arc(n(50), n(30), n(18), 0, 2 * PI), fill()}},
        {"text", {font(28, 700), fill_text("Kiv", n(26), n(42))}},
    };
    for (const auto& paint : paints) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(fmt::format("{} {}", paint.name, shape.name));
            // A red ground, and a clip that leaves its right-hand strip alone.
            std::vector<CanvasOp> copied = {fill_color(0xD03030FF), fill_rect(0, 0, 100, 60), save(),
                                            begin_path(), rect(n(0), n(0), n(85), n(60)), clip(), paint.style};
            std::vector<CanvasOp> cleared = copied;
            copied.push_back(composite(cc::Composite::Copy));
            cleared.push_back(clear_rect(0, 0, 100, 60));
            for (const auto& o : shape.draw) copied.push_back(o), cleared.push_back(o);
            copied.push_back(restore());
            cleared.push_back(restore());
            auto got = replayed(copied, 100, 60);
            auto want = replayed(cleared, 100, 60);
            auto same = kiv_host::testing::compare_images(*got, *want, fmt::format("copy_{}_{}", paint.name, shape.name));
            EXPECT_TRUE(same) << same.message;
            // Outside the shape and inside the clip: cleared; outside the clip: the red ground.
            EXPECT_EQ(got->pixel(5, 5) >> 24, 0u);
            EXPECT_EQ(rgba(*got, 95, 5), 0xD03030FFu);
        }
    }
}

// A fill or stroke in a transparent colour is passed over in the modes that keep what is there
// wherever the source is transparent (a dot drawn again "source-atop" in an unset stroke); in
// the others, which clear or replace under the shape, it is painted. Either way the pixels are the
// ones a paint of it gives: the same transparent colour as a gradient, which is always painted,
// over a ground partly translucent and partly empty, where the modes that read the ground's alpha
// part from each other.
TEST(CanvasReplay, TransparentPaintsArePassedOverOnlyWhereTheyChangeNothing) {
    struct Case {
        cc::Composite mode;
        bool passed_over;
    };
    const Case cases[] = {
        {cc::Composite::SourceOver, true},       {cc::Composite::SourceAtop, true},
        {cc::Composite::DestinationOver, true},  {cc::Composite::DestinationOut, true},
        {cc::Composite::Lighter, true},          {cc::Composite::Xor, true},
        {cc::Composite::Copy, false},            {cc::Composite::SourceIn, false},
        {cc::Composite::DestinationIn, false},   {cc::Composite::DestinationAtop, false},
        {cc::Composite::SourceOut, false},       {cc::Composite::Multiply, false},
    };
    const uint32_t clear_fill = 0x12345600, clear_stroke = 0x65432100;
    const auto one = [](uint32_t colour) {
        return gradient(cc::CanvasGradient::Linear{0, 0, 80, 0}, {{0, colour}, {1, colour}});
    };
    const auto draw = [](const std::vector<CanvasOp>& ops, size_t* drawn) {
        auto image = std::make_unique<hc::Image>(80, 60, 1);
        {
            hc::Canvas2D c(*image);
            const pc::Slots slots;
            const pc::Images images;
            pc::Replay replay(c, slots, images);
            for (const auto& o : ops) replay.op(o);
            if (drawn) *drawn = replay.drawn();
        }
        image->flush();
        return image;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(cc::COMPOSITE_KEYWORDS[int(k.mode)]));
        for (const bool stroked : {false, true}) {
            const auto shape = [&](CanvasOp fill_style, CanvasOp stroke_style) {
                return std::vector<CanvasOp>{fill_color(0x3080C0C0), fill_rect(10, 10, 60, 40), composite(k.mode),
                                             std::move(fill_style), std::move(stroke_style), line_width(n(6)),
                                             begin_path(), arc(n(40), n(30), n(16), 0, 2 * PI),
                                             stroked ? stroke() : fill()};
            };
            size_t drawn = 0;
            const auto got = draw(shape(fill_color(clear_fill), stroke_color(clear_stroke)), &drawn);
            const auto painted = draw(shape(fill_paint(one(clear_fill)), stroke_paint(one(clear_stroke))), nullptr);
            // The ground's rectangle, and the circle when it is painted.
            EXPECT_EQ(drawn, k.passed_over ? 1u : 2u) << (stroked ? "stroke" : "fill");
            auto same = kiv_host::testing::compare_images(*got, *painted, "transparent_passed_over");
            EXPECT_TRUE(same) << same.message << (stroked ? " stroke" : " fill");
        }
    }
}

// Every other mode draws a gradient as it draws a plain colour: a gradient of one colour gives the
// plain colour's picture, inside the shape and outside it (where "source-in" and its kind clear).
TEST(CanvasReplay, AGradientComposesAsAPlainColourInEveryMode) {
    const uint32_t colour = 0x2040D0C0;
    const auto one = std::vector<std::pair<float, uint32_t>>{{0, colour}, {1, colour}};
    const CanvasOp paints[] = {
        fill_paint(gradient(cc::CanvasGradient::Linear{20, 0, 80, 0}, one)),
        fill_paint(gradient(cc::CanvasGradient::Radial{50, 30, 2, 50, 30, 30}, one)),
    };
    for (uint8_t m = 0; m < 26; ++m) {
        const auto mode = cc::Composite(m);
        for (const auto& paint : paints) {
            SCOPED_TRACE(fmt::format("mode {} paint {}", m, &paint - paints));
            auto draw = [&](const CanvasOp& style) {
                return replayed({fill_color(0xD0303080), fill_rect(0, 0, 70, 60), style, composite(mode),
                                 begin_path(), arc(n(50), n(30), n(18), 0, 2 * PI), fill()},
                                100, 60);
            };
            auto got = draw(paint);
            auto want = draw(fill_color(colour));
            // A layer put down whole and a shape composed pixel by pixel may part by a little along
            // the shape's smoothed edge (about 2 % of the picture), nowhere else.
            auto same = kiv_host::testing::compare_images(*got, *want, fmt::format("mode_{}", m),
                                                          {.channel = 2, .pixel_share = 0.03});
            EXPECT_TRUE(same) << same.message;
            // Outside the shape on the ground, and in its middle: the same within rounding.
            for (auto [x, y] : {std::pair{5, 5}, std::pair{50, 30}}) {
                const uint32_t a = got->pixel(x, y), b = want->pixel(x, y);
                for (int shift = 0; shift < 32; shift += 8)
                    EXPECT_LE(std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)), 2)
                        << x << "," << y << fmt::format(" {:08x} {:08x}", a, b);
            }
        }
    }
}

TEST(CanvasReplay, AClipLastsUntilTheRestoreOfTheSaveBeforeIt) {
    // Clips to the first 30, 20 or 10 points of a 40-point strip; each case fills the strip in
    // black where `fill` stands and says which of the points 5, 15, 25 and 35 were painted.
    const auto to = [](float w) { return clip_own({cc::path::Rect{n(0), n(0), n(w), n(10)}}); };
    const CanvasOp a = to(30), b = to(20), c = to(10), fill = fill_rect(0, 0, 40, 10);
    struct Case {
        std::vector<CanvasOp> ops;
        const char* painted;
    };
    const Case cases[] = {
        {{save(), save(), a, restore(), fill, restore()}, "1111"},
        {{save(), a, save(), restore(), fill, restore()}, "1110"},
        {{save(), a, save(), b, restore(), fill, restore()}, "1110"},
        {{save(), save(), b, restore(), a, fill, restore()}, "1110"},
        {{save(), a, save(), b, fill, restore(), restore()}, "1100"},
        {{save(), a, restore(), save(), b, fill, restore()}, "1100"},
        {{save(), save(), save(), c, restore(), b, restore(), fill, restore()}, "1111"},
        {{a, save(), save(), b, restore(), restore(), fill}, "1110"},
        {{save(), a, save(), b, restore(), restore(), restore(), fill}, "1111"},
        {{save(), a, restore(), restore(), fill}, "1111"},
        // Saves left open: the clip still holds for what follows inside the replay.
        {{save(), save(), b, fill}, "1100"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto image = replayed(cases[i].ops, 40, 10);
        std::string painted;
        for (int x : {5, 15, 25, 35}) painted += rgba(*image, x, 5) == 0x000000FFu ? '1' : '0';
        EXPECT_EQ(painted, cases[i].painted) << "case " << i;
    }
}

TEST(CanvasReplay, TheCallersPaintAlphaAndCompositeSurviveTheReplay) {
    auto image = std::make_unique<hc::Image>(20, 10);
    {
        hc::Canvas2D c(*image);
        c.set_fill_color({0, 0, 1, 1});
        {
            pc::Slots slots;
            pc::Images images;
            pc::Replay replay(c, slots, images);
            for (const auto& o : {alpha(n(0.5f)), composite(cc::Composite::Xor), fill_color(0xFF0000FF),
                                  fill_rect(0, 0, 10, 10)})
                replay.op(o);
        }
        c.fill_rect({0, 0, 20, 10});
    }
    image->flush();
    // The caller's opaque blue laid over all of it: with the replay's alpha or mode left behind, the
    // half-covered red would show through or thin the blue where it lies.
    EXPECT_EQ(rgba(*image, 5, 5), 0x0000FFFFu);
    EXPECT_EQ(rgba(*image, 15, 5), 0x0000FFFFu);
}

}  // namespace kiv_test::canvas_ops::replay_tests
