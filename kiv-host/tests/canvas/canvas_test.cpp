#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/text/typesetter.h"

#include <gtest/gtest.h>

namespace kiv_host::canvas {
namespace {

using geometry::Point;
using geometry::Rect;

uint32_t argb(int a, int r, int g, int b) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

TEST(PlusDarkerTest, DarknessOfSourceAndDestinationAddsUp) {
    struct Case {
        uint32_t source, dest, expected;
    } cases[] = {
        {argb(255, 128, 128, 128), argb(255, 128, 128, 128),
         argb(255, 1, 1, 1)},  // two mid greys: near black
        {argb(255, 255, 255, 255), argb(255, 10, 200, 90), argb(255, 10, 200, 90)},  // white changes nothing
        {argb(255, 0, 0, 0), argb(255, 10, 200, 90), argb(255, 0, 0, 0)},            // black stays black
        {0, argb(255, 10, 200, 90), argb(255, 10, 200, 90)},                         // nothing drawn
        {argb(255, 200, 100, 50), 0, argb(255, 200, 100, 50)},  // onto nothing: the source
    };
    for (const auto& c : cases) {
        uint32_t d = c.dest;
        plus_darker(&c.source, 4, &d, 4, 1, 1);
        EXPECT_EQ(d, c.expected) << std::hex << c.source << " on " << c.dest;
    }
}

TEST(CompositeTest, EveryBlendModeHasTheCanvasCodeOfTheSameName) {
    EXPECT_EQ(composite_of(BlendMode::Normal), Composite::SourceOver);
    EXPECT_EQ(composite_of(BlendMode::Multiply), Composite::Multiply);
    EXPECT_EQ(composite_of(BlendMode::Luminosity), Composite::Luminosity);
    EXPECT_EQ(composite_of(BlendMode::SoftLight), Composite::SoftLight);
    EXPECT_EQ(composite_of(BlendMode::PlusLighter), Composite::Lighter);
}

// One tile per composite code: a blue square drawn first, then a red circle with the code.
TEST(CanvasTest, TheTwentySixCompositeCodesMatchTheirReference) {
    Image image(26 * 14, 14);
    for (int code = 0; code < COMPOSITE_COUNT; ++code) {
        Image tile(14, 14);
        {
            Canvas2D c(tile);
            c.set_fill_color({0, 0, 1, 0.8});
            c.fill_rect({1, 1, 8, 8});
            c.set_composite(Composite(code));
            c.set_fill_color({1, 0.2, 0, 0.7});
            Path circle;
            circle.add_ellipse({4, 4, 9, 9});
            c.fill_path(circle);
        }
        Canvas2D out(image);
        out.draw_image(tile, Rect{double(code * 14), 0, 14, 14}, false);
    }
    auto m = testing::compare_to_reference(image, "kiv-host/tests/canvas/reference/composites.png");
    EXPECT_TRUE(m) << m.message;
}

TEST(CanvasTest, TheEighteenBlendModesMatchTheirReference) {
    Image image(18 * 14, 14);
    for (int mode = 0; mode < BLEND_MODE_COUNT; ++mode) {
        Image tile(14, 14);
        {
            Canvas2D c(tile);
            c.fill_linear_gradient({0, 0}, {14, 0}, {{0, {0.1, 0.4, 0.9, 1}}, {1, {0.9, 0.8, 0.1, 1}}});
            c.set_blend_mode(BlendMode(mode));
            c.set_fill_color({0.8, 0.3, 0.5, 1});
            c.fill_rect({3, 3, 8, 8});
        }
        Canvas2D out(image);
        out.draw_image(tile, Rect{double(mode * 14), 0, 14, 14}, false);
    }
    auto m = testing::compare_to_reference(image, "kiv-host/tests/canvas/reference/blend_modes.png");
    EXPECT_TRUE(m) << m.message;
}

TEST(CanvasTest, GradientsDashesClipsAndTextMatchTheirReference) {
    Image image(120, 60, 1);
    Canvas2D c(image);
    c.set_fill_color({1, 1, 1, 1});
    c.fill_rect({0, 0, 120, 60});
    c.save();
    c.clip(Path::rounded_rect({4, 4, 36, 24}, CornerRadii::uniform(8)));
    c.fill_linear_gradient({4, 0}, {40, 0}, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}});
    c.restore();
    c.save();
    c.clip_rect({44, 4, 24, 24});
    c.fill_radial_gradient({56, 16}, 0, {56, 16}, 12, {{0, {1, 1, 0, 1}}, {1, {0, 0.5, 0, 1}}});
    c.restore();
    c.save();
    Path ring;
    ring.add_ellipse({72, 4, 24, 24});
    c.clip(ring);
    c.fill_conic_gradient({84, 16}, 0, {{0, {1, 0, 0, 1}}, {0.5, {0, 1, 0, 1}}, {1, {1, 0, 0, 1}}});
    c.restore();
    c.set_stroke_color({0, 0, 0, 1});
    c.set_line_width(2);
    c.set_dash({4, 2});
    Path line;
    line.move_to({100, 6});
    line.line_to({100, 28});
    c.stroke_path(line);
    c.set_dash({});

    auto attributes = std::make_shared<text::Attributes>();
    attributes->font = std::make_shared<const text::Font>(
        text::FontSystem::shared().match_family("DejaVu Sans", 400, false), 14);
    auto string = std::make_shared<text::AttributedString>();
    string->text = u"Tidings";
    string->ranges.push_back({0, 7, attributes});
    text::Typesetter typesetter(string);
    c.draw_line(*typesetter.create_line(0, 7), {4, 50}, {0.1, 0.1, 0.1, 1});

    auto m = testing::compare_to_reference(image, "kiv-host/tests/canvas/reference/drawing.png");
    EXPECT_TRUE(m) << m.message;
}

// A clip rectangle over the whole target is left out (it clips nothing); one that falls short of
// any edge, however little, clips as the path does. A copy composite reaches the whole clip, so
// the two pictures differ wherever the clips would.
TEST(CanvasTest, AClipRectangleDrawsAsTheSameRectanglePathClips) {
    struct Case {
        const char* name;
        double scale;
        Point origin;  // where the target's pixels stand in a larger picture
        double turn;   // radians
        Rect clip;
    } cases[] = {
        {"the whole target", 1, {0, 0}, 0, {0, 0, 40, 30}},
        {"past every edge", 1, {0, 0}, 0, {-5, -5, 60, 50}},
        {"a quarter pixel short on the right", 1, {0, 0}, 0, {0, 0, 39.75, 30}},
        {"a hundredth short at the top", 1, {0, 0}, 0, {0, 0.01, 40, 29.99}},
        {"at scale 2", 2, {0, 0}, 0, {0, 0, 20, 15}},
        {"at scale 2, half a pixel short at the bottom", 2, {0, 0}, 0, {0, 0, 20, 14.75}},
        {"a part of a larger picture", 1, {8, 6}, 0, {8, 6, 40, 30}},
        {"a part, its origin left out", 1, {8, 0}, 0, {0, 0, 40, 30}},
        {"turned", 1, {0, 0}, 0.01, {-10, -10, 60, 50}},
    };
    const auto draw = [](const Case& c, bool as_path) {
        Image target(40, 30, 1);
        {
            Canvas2D canvas(target);
            canvas.set_fill_color(Color{0.2, 0.4, 0.8, 1});
            canvas.fill_rect({0, 0, 40, 30});
        }
        {
            Canvas2D canvas(target, c.origin);
            canvas.scale(c.scale, c.scale);
            canvas.rotate(c.turn);
            if (as_path)
                canvas.clip(Path::rect(c.clip));
            else
                canvas.clip_rect(c.clip);
            canvas.set_composite(Composite::Copy);
            canvas.set_fill_color(Color{1, 0, 0, 0.5});
            canvas.fill_rect({12, 10, 4, 4});
        }
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) pixels.push_back(target.pixel(x, y));
        return pixels;
    };
    for (const auto& c : cases) EXPECT_EQ(draw(c, false), draw(c, true)) << c.name;
}

TEST(CanvasTest, ClearRectIgnoresAlphaCompositeAndShadow) {
    Image image(10, 10);
    Canvas2D c(image);
    c.set_fill_color({0, 1, 0, 1});
    c.fill_rect({0, 0, 10, 10});
    c.set_alpha(0.2);
    c.set_composite(Composite::DestinationOver);
    c.set_shadow({{2, 2}, 3, {0, 0, 0, 1}});
    c.clear_rect({2, 2, 4, 4});
    image.flush();
    EXPECT_EQ(image.pixel(3, 3), 0u);
    EXPECT_EQ(image.pixel(8, 8), argb(255, 0, 255, 0));
}

TEST(CanvasTest, ABadDashListOrSingularScaleChangesNothing) {
    Image image(10, 10);
    Canvas2D c(image);
    c.scale(0, 1);  // would make every later drawing fail
    c.set_dash({3, -1});
    c.set_fill_color({1, 0, 0, 1});
    c.fill_rect({0, 0, 10, 10});
    image.flush();
    EXPECT_EQ(image.pixel(5, 5), argb(255, 255, 0, 0));
}

TEST(ImageTest, PngRoundTripKeepsPixelsAndBadBytesAreAnError) {
    Image image(3, 2);
    image.set_pixel(0, 0, argb(255, 1, 2, 3));
    image.set_pixel(2, 1, argb(128, 64, 0, 0));
    image.mark_dirty();
    auto png = image.encode_png();
    ASSERT_TRUE(png);
    auto back = Image::decode_png(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)->pixel(0, 0), argb(255, 1, 2, 3));
    EXPECT_EQ((*back)->pixel(2, 1), argb(128, 64, 0, 0));
    std::vector<uint8_t> junk{1, 2, 3};
    EXPECT_FALSE(Image::decode_png(junk));
}

TEST(ImageTest, ASizeTooLargeToAllocateGivesAnEmptyImage) {
    Image huge(1 << 20, 1 << 20);
    EXPECT_EQ(huge.width(), 0);
    EXPECT_EQ(huge.height(), 0);
    EXPECT_FALSE(huge.encode_png());
    Canvas2D c(huge);
    c.fill_rect({0, 0, 10, 10});  // draws nowhere, harmlessly
}

TEST(PixelDiffTest, AMismatchNamesTheWrittenActualAndDifferenceImages) {
    Image a(4, 4), b(4, 4);
    a.fill(argb(255, 255, 0, 0));
    b.fill(argb(255, 250, 0, 0));
    EXPECT_TRUE(testing::compare_images(a, b, "near", {6, 0}));
    b.set_pixel(1, 1, argb(255, 0, 0, 255));
    b.mark_dirty();
    auto m = testing::compare_images(a, b, "far", {6, 0});
    EXPECT_FALSE(m);
    EXPECT_NE(m.message.find("1 of 16 pixels"), std::string::npos) << m.message;
    EXPECT_NE(m.message.find("far.actual.png"), std::string::npos);
    EXPECT_NE(m.message.find("far.diff.png"), std::string::npos);
    EXPECT_TRUE(testing::compare_images(a, b, "share", {6, 0.1}));
    Image c(5, 4);
    EXPECT_NE(testing::compare_images(a, c, "size").message.find("4x4"), std::string::npos);
}

// A translucent fill or stroke comes out as its opaque drawing put down at the alpha, however far
// its edges, caps and joins reach, whatever the transform, over pixels or atop them.
TEST(CanvasTest, TranslucentShapesAreTheirOpaqueDrawingPutDownAtTheirAlpha) {
    struct Case {
        const char* name;
        void (*draw)(Canvas2D&);
        Composite composite = Composite::SourceOver;
    };
    const Case cases[] = {
        {"rect", [](Canvas2D& c) { c.fill_rect({3.3, 4.6, 20.2, 9.1}); }},
        {"rotated curve",
         [](Canvas2D& c) {
             c.translate(30, 20);
             c.rotate(0.7);
             c.scale(1.5, 0.6);
             Path p;
             p.move_to({-12, -5});
             p.cubic_to({20, -40}, {30, 30}, {-10, 12});
             p.close();
             c.fill_path(p);
         }},
        {"sharp miter",
         [](Canvas2D& c) {
             c.set_line_width(3);
             c.set_line_join(LineJoin::Miter);
             c.set_miter_limit(40);
             Path p;
             p.move_to({10, 30});
             p.line_to({30, 29});
             p.line_to({10, 28});
             c.stroke_path(p);
         }},
        {"square caps under scale",
         [](Canvas2D& c) {
             c.scale(2.5, 1);
             c.set_line_width(4.5);
             c.set_line_cap(LineCap::Square);
             Path p;
             p.move_to({4, 6});
             p.line_to({16, 30});
             c.stroke_path(p);
         }},
        {"atop what is there", [](Canvas2D& c) { c.fill_rect({12.5, 8.5, 30, 20}); }, Composite::SourceAtop},
        {"past the image",
         [](Canvas2D& c) {
             c.set_line_width(6);
             c.stroke_rect({-10, 20, 80, 30});
         }},
    };
    const auto backdrop = [](Image& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.set_pixel(x, y, x < 20 ? 0u : 0xff000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | 0x40u);
        image.mark_dirty();
    };
    for (const auto& k : cases) {
        Image shape(60, 50);
        {
            Canvas2D c(shape);
            c.set_fill_color({0.9, 0.2, 0.1, 0.8});
            c.set_stroke_color({0.1, 0.3, 0.9, 1});
            k.draw(c);
        }
        shape.flush();
        Image expected(60, 50), drawn(60, 50);
        backdrop(expected);
        backdrop(drawn);
        {
            Canvas2D c(expected);
            c.set_alpha(0.35);
            c.set_composite(k.composite);
            c.draw_image(shape, {0, 0, 60, 50}, false);
        }
        {
            Canvas2D c(drawn);
            c.set_alpha(0.35);
            c.set_composite(k.composite);
            c.set_fill_color({0.9, 0.2, 0.1, 0.8});
            c.set_stroke_color({0.1, 0.3, 0.9, 1});
            k.draw(c);
        }
        expected.flush();
        drawn.flush();
        int differing = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x) differing += drawn.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0) << k.name;
    }
}

// What a canvas draws after its saved states are restored is what a fresh canvas draws: whatever
// the drawing changed under them (transform, clip, line settings, dashes, antialiasing, alpha,
// composite, shadow), inside layers too, and in whatever order.
TEST(CanvasTest, ARestoredCanvasDrawsAsAFreshOne) {
    const auto zigzag = [] {
        Path p;
        p.move_to({6, 40});
        p.line_to({18, 8});
        p.line_to({24, 40});
        p.line_to({30, 12});
        p.line_to({54, 30});
        return p;
    };
    const auto disc = [] {
        Path p;
        p.arc({38, 22}, 11, 0, 2 * M_PI, false);
        p.close();
        return p;
    };
    // Something the scene draws under its changed state, so that a state that is not in force in
    // cairo when it should be shows too.
    const auto mark = [&](Canvas2D& c) {
        c.set_fill_color({0.2, 0.7, 0.3, 0.9});
        c.fill_path(disc());
        c.stroke_path(zigzag());
    };
    struct Case {
        const char* name;
        void (*scene)(Canvas2D&, const std::function<void(Canvas2D&)>&);
    };
    const Case cases[] = {
        {"transforms",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.translate(3.3, -2.1);
             c.rotate(0.3);
             c.scale(1.25, 0.75);
             mark(c);
             c.concat({1, 0.2, 0, 1, 1.5, 0});
             c.restore();
         }},
        // Each change first under its save, so that it alone makes cairo save.
        {"a rotation",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.rotate(0.2);
             mark(c);
             c.restore();
         }},
        {"a scale",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.scale(1.5, 0.5);
             mark(c);
             c.restore();
         }},
        {"a concatenated transform",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.concat({1, 0.3, -0.2, 1, 2.5, 1});
             mark(c);
             c.restore();
         }},
        {"antialiasing off",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.set_antialias(false);
             mark(c);
             c.restore();
         }},
        {"set transform",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.set_transform({0.8, 0, 0, 1.3, 4.25, 1});
             mark(c);
             c.restore();
         }},
        {"clips inside saves",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.clip_rect({5.5, 3.25, 30, 25.5});
             c.save();
             Path p;
             p.arc({20, 20}, 14, 0, 2 * M_PI, false);
             p.close();
             c.clip(p);
             mark(c);
             c.restore();
             mark(c);
             c.restore();
         }},
        {"line settings",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.set_line_width(5.5);
             c.set_line_cap(LineCap::Square);
             c.set_line_join(LineJoin::Round);
             c.set_miter_limit(2);
             mark(c);
             c.restore();
         }},
        {"line settings before a transform",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.set_line_width(7);
             c.set_line_join(LineJoin::Bevel);
             c.translate(2.5, 1.5);
             c.set_line_cap(LineCap::Round);
             mark(c);
             c.restore();
         }},
        {"line settings of an outer save",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.set_line_width(4);
             c.save();
             c.clip_rect({0, 0, 40, 40});
             c.set_line_width(9);
             mark(c);
             c.restore();
             mark(c);
             c.set_miter_limit(1.5);
             c.restore();
         }},
        {"dashes and antialiasing",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.set_dash({4, 2.5, 1}, 1.5);
             c.set_antialias(false);
             mark(c);
             c.restore();
         }},
        {"alpha, composite and shadow",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.set_alpha(0.5);
             c.set_composite(Composite::Xor);
             c.set_shadow({{2, 3}, 2, {0, 0, 0.5, 0.8}});
             mark(c);
             c.set_blend_mode(BlendMode::PlusDarker);
             mark(c);
             c.restore();
         }},
        {"a layer",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.set_alpha(0.6);
             c.begin_group();
             c.translate(4, 2);
             c.set_line_width(6);
             c.clip_rect({2, 2, 44, 36});
             mark(c);
             c.end_group();
             c.restore();
         }},
        {"a layer left with open saves",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.set_shadow({{-2, 2}, 0, {0.4, 0, 0, 1}});
             c.begin_group();
             c.save();
             c.rotate(0.2);
             c.save();
             c.set_line_width(3);
             c.clip_rect({0, 0, 30, 50});
             mark(c);
             c.end_group();
             c.restore();
         }},
        {"an unbalanced restore inside a layer",
         [](Canvas2D& c, const auto& mark) {
             c.begin_group();
             c.restore();
             c.scale(1.5, 1.5);
             mark(c);
             c.end_group();
         }},
        {"a stroke through a drawing that changes the state",
         [](Canvas2D& c, const auto& mark) {
             c.save();
             c.set_line_width(4);
             c.stroke_through(Path::rect({8.5, 6.5, 36, 30}), [&] {
                 c.translate(3, 3);
                 c.set_line_width(11);
                 c.save();
                 c.clip_rect({0, 0, 30, 30});
                 c.fill_linear_gradient({0, 0}, {50, 40}, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}});
                 c.translate(-3, -3);
             });
             mark(c);
             c.restore();
         }},
    };
    // Sensitive to each part of the state: a fill through the clip, a stroke of sharp corners, a
    // curve's antialiased edge and a composite over what lies below.
    const auto probe = [&](Canvas2D& c) {
        c.set_fill_color({0.9, 0.5, 0.1, 1});
        c.fill_rect({1.5, 1.5, 20, 9});
        c.set_stroke_color({0.1, 0.2, 0.8, 0.85});
        c.stroke_path(zigzag());
        c.set_fill_color({0.6, 0.1, 0.6, 0.7});
        c.fill_path(disc());
    };
    const auto backdrop = [](Image& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.set_pixel(x, y, (x + y) % 7 < 3 ? 0u : 0xc0000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | 0x30u);
        image.mark_dirty();
    };
    for (const auto& k : cases) {
        Image one(60, 50), fresh(60, 50), scene_only(60, 50);
        backdrop(one);
        backdrop(fresh);
        backdrop(scene_only);
        {
            Canvas2D c(one);
            k.scene(c, mark);
            probe(c);
        }
        {
            Canvas2D c(fresh);
            k.scene(c, mark);
        }
        {
            Canvas2D c(scene_only);
            k.scene(c, mark);
        }
        {
            Canvas2D c(fresh);
            probe(c);
        }
        one.flush();
        fresh.flush();
        scene_only.flush();
        int differing = 0, probed = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x) {
                differing += one.pixel(x, y) != fresh.pixel(x, y);
                probed += fresh.pixel(x, y) != scene_only.pixel(x, y);
            }
        EXPECT_EQ(differing, 0) << k.name;
        EXPECT_GT(probed, 0) << k.name;
    }
}

// Each colour paints itself, however many colours a thread's canvases take in turn and however
// often they come back.
TEST(CanvasTest, EachOfManyColoursInTurnPaintsItself) {
    constexpr int COLOURS = 97, PASSES = 3;
    const auto colour = [](int i) { return uint32_t(i * 2654435761u) & 0xffffffu; };
    Image image(COLOURS, PASSES);
    for (int pass = 0; pass < PASSES; ++pass) {
        Canvas2D c(image);
        for (int k = 0; k < COLOURS; ++k) {
            // Each pass goes through the colours in another order.
            const int i = (k * (pass * 2 + 1) + pass * 31) % COLOURS;
            const uint32_t rgb = colour(i);
            c.set_fill_color(Color::rgba(rgb << 8 | 0xffu));
            c.fill_rect({double(i), double(pass), 1, 1});
            // A stroke between fills, in a colour of its own, as a chart's shapes have.
            c.set_stroke_color({1, 1, 1, 1});
            c.stroke_path(Path::rect({-10, -10, 1, 1}));
        }
    }
    image.flush();
    for (int pass = 0; pass < PASSES; ++pass)
        for (int i = 0; i < COLOURS; ++i) EXPECT_EQ(image.pixel(i, pass), 0xff000000u | colour(i)) << pass << " " << i;
}

}  // namespace
}  // namespace kiv_host::canvas
