#include "kiv-core/shape/rounded_rect.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/layer/compositor.h"
#include "kiv-platform-macos/decor/decor.h"
#include "kiv-platform-macos/decor/outline.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace shape = kiv_core::shape;
namespace canvas = kiv_host::canvas;
namespace decor = kiv_platform_macos::decor;
namespace view = kiv_platform_macos::view;
namespace layer = kiv_host::layer;
using kiv_core::style::Color;
using kiv_platform_macos::decor::add_rounded;
using kiv_platform_macos::decor::rounded;

namespace {

// Records an outline as readable steps.
class Recorder final : public shape::PathSink {
public:
    std::vector<std::string> steps;
    void move_to(float x, float y) override { steps.push_back(fmt("M", {x, y})); }
    void line_to(float x, float y) override { steps.push_back(fmt("L", {x, y})); }
    void curve_to(float a, float b, float c, float d, float x, float y) override {
        steps.push_back(fmt("C", {a, b, c, d, x, y}));
    }
    void close() override { steps.push_back("Z"); }

private:
    static std::string fmt(const char* verb, std::vector<float> v) {
        std::string s = verb;
        for (float f : v) {
            char buf[32];
            std::snprintf(buf, sizeof buf, " %.3f", double(f));
            s += buf;
        }
        return s;
    }
};

shape::EllipticRadii all(float r) { return {{{r, r}, {r, r}, {r, r}, {r, r}}}; }

kiv_core::style::CornerRadii radii(float tl, float tr, float br, float bl, uint8_t curve = 0) {
    kiv_core::style::CornerRadii r;
    r.radii = {tl, tr, br, bl};
    r.curve = curve;
    return r;
}

}  // namespace

TEST(RoundedRect, SharpCornersMakeAPlainRectangleStartingWhereTheDirectionSays) {
    Recorder forward, reversed;
    shape::rounded_rect({0, 0, 10, 20}, all(0), false, false, forward);
    shape::rounded_rect({0, 0, 10, 20}, all(0), false, true, reversed);
    EXPECT_EQ(forward.steps, (std::vector<std::string>{"M 10.000 0.000", "L 10.000 20.000", "L 0.000 20.000",
                                                        "L 0.000 0.000", "Z"}));
    EXPECT_EQ(reversed.steps, (std::vector<std::string>{"M 0.000 0.000", "L 0.000 20.000", "L 10.000 20.000",
                                                         "L 10.000 0.000", "Z"}));
}

TEST(RoundedRect, CircularCornersAreOneCubicEach) {
    Recorder r;
    shape::rounded_rect({0, 0, 100, 100}, all(10), false, false, r);
    ASSERT_EQ(r.steps.size(), 9u);
    // Top-right corner: from 10 points before it to 10 points after, control distance 0.5523 × 10.
    EXPECT_EQ(r.steps[0], "M 90.000 0.000");
    EXPECT_EQ(r.steps[1], "C 95.523 0.000 100.000 4.477 100.000 10.000");
    EXPECT_EQ(r.steps[2], "L 100.000 90.000");
    EXPECT_EQ(r.steps[8], "Z");
}

TEST(RoundedRect, SmoothingStartsFurtherOutWhenThereIsRoomAndDropsWhenThereIsNot) {
    Recorder roomy, tight;
    shape::rounded_rect({0, 0, 100, 100}, all(10), true, false, roomy);
    EXPECT_EQ(roomy.steps[0], "M 84.000 0.000");  // 1.6 × the radius before the corner
    // transition, arc, transition per corner
    EXPECT_EQ(roomy.steps.size(), 17u);  // per corner: a line and three curves; then the close
    shape::rounded_rect({0, 0, 20, 20}, all(10), true, false, tight);
    Recorder plain;
    shape::rounded_rect({0, 0, 20, 20}, all(10), false, false, plain);
    EXPECT_EQ(tight.steps, plain.steps);
}

TEST(RoundedRect, EllipticalCornersStretchTheQuadrant) {
    Recorder r;
    shape::EllipticRadii radii = all(0);
    radii[1] = {20, 10};  // top-right: 20 wide, 10 high
    shape::rounded_rect({0, 0, 100, 100}, radii, false, false, r);
    EXPECT_EQ(r.steps[0], "M 80.000 0.000");
    EXPECT_EQ(r.steps[1], "C 91.046 0.000 100.000 4.477 100.000 10.000");
}

TEST(RoundedRect, AReversedOutlineInsideAForwardOneMakesAHole) {
    canvas::Image image(40, 40);
    canvas::Canvas2D c(image);
    canvas::Path ring;
    add_rounded(ring, {0, 0, 40, 40}, radii(8, 8, 8, 8), false);
    add_rounded(ring, {10, 10, 20, 20}, radii(4, 4, 4, 4), true);
    c.set_fill_color({0, 0, 0, 1});
    c.fill_path(ring, canvas::FillRule::NonZero);
    image.flush();
    EXPECT_EQ(image.pixel(20, 20) >> 24, 0u);
    EXPECT_EQ(image.pixel(5, 20) >> 24, 255u);
}

TEST(RoundedRect, OutlinesDrawAsReferenced) {
    canvas::Image image(320, 120, 2);
    canvas::Canvas2D c(image);
    c.set_fill_color({1, 1, 1, 1});
    c.fill_rect({0, 0, 160, 60});
    c.set_fill_color({0.2, 0.4, 0.8, 1});
    c.fill_path(rounded({5, 5, 50, 50}, radii(20, 20, 20, 20)));
    c.fill_path(rounded({60, 5, 50, 50}, radii(20, 20, 20, 20, 1)));
    c.fill_path(rounded({115, 5, 40, 50}, radii(20, 0, 10, 4)));
    auto m = kiv_host::testing::compare_to_reference(image, "kiv-platform-macos/tests/reference/rounded_outlines.png");
    EXPECT_TRUE(m) << m.message;
}

namespace {

// A node view of a size with a style, decorated once.
struct Decorated {
    std::shared_ptr<view::KivView> v;
    Decorated(double w, double h, kiv_core::style::ViewStyle style, view::ViewKind kind = view::ViewKind::View) {
        v = view::KivView::create(7, kind);
        v->set_frame({0, 0, w, h});
        v->state().style = std::move(style);
        decor::apply(*v);
    }
    layer::Layer& node() { return *v->layer(); }
    decor::Decor& d() { return *v->state().extras().decor; }
};

kiv_core::style::ViewStyle rounded_style(float tl, float tr, float br, float bl) {
    kiv_core::style::ViewStyle s;
    s.corner_radii = {tl, tr, br, bl};
    return s;
}

kiv_core::style::ViewStyle bordered(std::array<float, 4> widths, std::array<Color, 4> colors, uint8_t style = 0) {
    kiv_core::style::ViewStyle s;
    s.borders.widths = widths;
    s.borders.colors = colors;
    s.borders.style = style;
    return s;
}

}  // namespace

TEST(Decor, EqualRadiiBecomeTheLayersCornersCappedAtHalfTheShorterSide) {
    auto s = rounded_style(10, 10, 10, 10);
    s.border_curve = 1;
    Decorated d(12, 40, s);
    EXPECT_EQ(d.node().corner_radius(), 6);
    EXPECT_FALSE(d.node().continuous_corners());  // 6 × 1.528 is more than 6
    Decorated roomy(100, 100, s);
    EXPECT_EQ(roomy.node().corner_radius(), 10);
    EXPECT_TRUE(roomy.node().continuous_corners());
}

TEST(Decor, UnequalRadiiFillARoundedShapeAndClipOnlyWhenAsked) {
    auto s = rounded_style(8, 8, 0, 0);
    s.background_color = Color::rgba(255, 0, 0, 255);
    Decorated open(50, 30, s);
    ASSERT_TRUE(open.d().fill);
    EXPECT_EQ(open.node().corner_radius(), 0);
    EXPECT_EQ(open.d().fill->fill_color(), kiv_host::canvas::Color::rgba(0xFF0000FF));
    EXPECT_EQ(open.d().fill->z_position(), decor::Z_FILL);
    EXPECT_EQ(open.node().sublayers().front(), open.d().fill);
    EXPECT_EQ(open.node().background_color().a, 0);
    EXPECT_EQ(open.node().mask(), nullptr);
    s.overflow = 1;
    Decorated clipped(50, 30, s);
    EXPECT_NE(clipped.node().mask(), nullptr);
    EXPECT_FALSE(clipped.node().masks_to_bounds());
}

TEST(Decor, AUniformBorderIsNativeOnAClippingViewAndALayerOnAnOpenOne) {
    auto s = bordered({1, 1, 1, 1}, {Color::black(), Color::black(), Color::black(), Color::black()});
    s.border_radius = 4;
    s.overflow = 1;
    Decorated clipping(40, 40, s);
    EXPECT_EQ(clipping.node().border_width(), 1);
    EXPECT_FALSE(clipping.d().border);
    EXPECT_TRUE(clipping.node().masks_to_bounds());
    s.overflow = 0;
    Decorated open(40, 40, s);
    ASSERT_TRUE(open.d().border);
    EXPECT_EQ(open.d().border->z_position(), decor::Z_BORDER_BEHIND);
    EXPECT_EQ(open.d().border->line_width(), 1);
    EXPECT_EQ(open.node().border_width(), 0);
}

TEST(Decor, PerSideBordersUseOneRingOrFourMaskedSides) {
    const Color k = Color::black();
    struct Case {
        std::array<Color, 4> colors;
        uint8_t style;
        size_t layers;
        bool masked;
    } cases[] = {
        {{k, k, k, k}, 0, 1, false},
        {{k, Color::rgba(255, 0, 0, 255), Color::rgba(0, 255, 0, 255), Color::rgba(0, 0, 255, 255)}, 0, 4, true},
        {{k, k, k, k}, 1, 4, true},
    };
    for (const auto& c : cases) {
        Decorated d(60, 40, bordered({1, 2, 3, 4}, c.colors, c.style));
        ASSERT_EQ(d.d().sides.size(), c.layers);
        for (const auto& side : d.d().sides) EXPECT_EQ(side->mask() != nullptr, c.masked);
        if (c.style == 0) {
            EXPECT_EQ(d.d().sides[0]->fill_rule(), kiv_host::canvas::FillRule::EvenOdd);
            EXPECT_TRUE(d.d().sides[0]->fill_color());
        } else {
            EXPECT_TRUE(d.d().sides[0]->stroke_color());
            EXPECT_EQ(d.d().sides[0]->dash_pattern(), (std::vector<double>{3, 3}));
        }
    }
}

TEST(Decor, DashedSidesWithoutRadiiAreStraightCentreLinesAndEmptySidesHide) {
    const Color k = Color::black();
    Decorated d(60, 40, bordered({2, 0, 2, 2}, {k, k, k, k}, 2));
    ASSERT_EQ(d.d().sides.size(), 4u);
    EXPECT_TRUE(d.d().sides[1]->hidden());
    const auto& top = d.d().sides[0]->path().commands();
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].p[0], (kiv_host::geometry::Point{0, 1}));
    EXPECT_EQ(top[1].p[0], (kiv_host::geometry::Point{60, 1}));
    EXPECT_EQ(d.d().sides[0]->line_cap(), kiv_host::canvas::LineCap::Round);
}

TEST(Decor, AnUnchangedApplicationTouchesNothingAndAColourChangeOnlyRecolours) {
    auto s = rounded_style(8, 8, 0, 0);
    s.background_color = Color::rgba(255, 0, 0, 255);
    Decorated d(50, 30, s);
    auto fill = d.d().fill;
    const uint64_t node_version = d.node().version(), fill_version = fill->version();
    decor::apply(*d.v);
    EXPECT_EQ(d.node().version(), node_version);
    EXPECT_EQ(fill->version(), fill_version);
    d.v->state().style.edit().background_color = Color::rgba(0, 0, 255, 255);
    const auto path = fill->path();
    decor::apply(*d.v);
    EXPECT_EQ(d.d().fill, fill);
    EXPECT_EQ(fill->path(), path);
    EXPECT_EQ(fill->fill_color(), kiv_host::canvas::Color::rgba(0x0000FFFF));
}

TEST(Decor, HidingChildrenMasksTheContainerOnceAndShowingReshapes) {
    Decorated d(50, 30, rounded_style(4, 4, 4, 4));
    decor::hide_children(*d.v, true);
    ASSERT_TRUE(d.v->container());
    auto mask = d.v->container()->layer()->mask();
    ASSERT_TRUE(mask);
    decor::hide_children(*d.v, true);
    EXPECT_EQ(d.v->container()->layer()->mask(), mask);
    decor::hide_children(*d.v, false);
    EXPECT_EQ(d.v->container()->layer()->mask(), nullptr);
    EXPECT_TRUE(d.d().shape);
}

TEST(Decor, DrawnViewsClipThemselvesUnlessADropShadowMustShow) {
    kiv_core::style::ViewStyle plain;
    Decorated text(50, 20, plain, view::ViewKind::Text);
    EXPECT_TRUE(text.node().masks_to_bounds());
    kiv_core::effects::Effects effects;
    kiv_core::effects::Filter shadow;
    shadow.kind = kiv_core::effects::FilterKind::DropShadow;
    shadow.x = 2;
    shadow.y = 3;
    shadow.blur = 8;
    shadow.color = Color::rgba(0, 0, 0, 128);
    effects.filters.push_back(shadow);
    plain.effects = kiv_core::effects::shared(effects);
    Decorated shadowed(50, 20, plain, view::ViewKind::Text);
    EXPECT_FALSE(shadowed.node().masks_to_bounds());
    EXPECT_NEAR(shadowed.node().shadow().opacity, 128 / 255.0, 1e-9);
    EXPECT_EQ(shadowed.node().shadow().radius, 4);
    EXPECT_EQ(shadowed.node().shadow().offset, (kiv_host::geometry::Point{2, 3}));
}

TEST(Decor, DecorationsWithShadowsAndRoundedBordersDrawAsReferenced) {
    auto root = layer::Layer::create();
    root->set_frame({0, 0, 220, 90});
    root->set_background_color({1, 1, 1, 1});
    const Color ink = Color::rgba(30, 60, 120, 255);
    std::vector<std::shared_ptr<view::KivView>> views;
    auto add = [&](kiv_host::geometry::Rect frame, kiv_core::style::ViewStyle s) {
        auto v = view::KivView::create(uint32_t(10 + views.size()), view::ViewKind::View);
        v->set_frame(frame);
        v->state().style = std::move(s);
        decor::apply(*v);
        root->add_sublayer(v->layer());
        views.push_back(v);
    };
    // A rounded card with a drop shadow and a uniform border.
    auto card = bordered({2, 2, 2, 2}, {ink, ink, ink, ink});
    card.border_radius = 12;
    card.background_color = Color::rgba(250, 230, 160, 255);
    kiv_core::effects::Effects effects;
    kiv_core::effects::Filter shadow;
    shadow.kind = kiv_core::effects::FilterKind::DropShadow;
    shadow.x = 3;
    shadow.y = 4;
    shadow.blur = 6;
    shadow.color = Color::rgba(0, 0, 0, 110);
    effects.filters.push_back(shadow);
    card.effects = kiv_core::effects::shared(effects);
    add({10, 10, 60, 60}, card);
    // Unequal radii, four border colours.
    auto sides = bordered({3, 5, 3, 5}, {Color::rgba(200, 40, 40, 255), Color::rgba(40, 160, 40, 255),
                                         Color::rgba(40, 40, 200, 255), Color::rgba(200, 160, 0, 255)});
    sides.corner_radii = {20.0f, 4.0f, 20.0f, 4.0f};
    sides.background_color = Color::rgba(235, 235, 250, 255);
    add({85, 10, 60, 60}, sides);
    // A dashed, rounded border.
    auto dashed = bordered({2, 2, 2, 2}, {ink, ink, ink, ink}, 1);
    dashed.border_radius = 16;
    add({160, 10, 50, 60}, dashed);
    auto image = layer::Compositor::snapshot(*root, 2);
    auto m = kiv_host::testing::compare_to_reference(*image, "kiv-platform-macos/tests/reference/decorations.png");
    EXPECT_TRUE(m) << m.message;
}

TEST(Decor, ImagesFitTheirBoxesInEveryModeAsReferenced) {
    // A 40×20 picture: a blue field with a red square at its left end, so that cuts and stretches show.
    auto pixels = std::make_shared<canvas::Image>(40, 20);
    {
        canvas::Canvas2D c(*pixels);
        c.set_fill_color({0.2, 0.4, 0.9, 1});
        c.fill_rect({0, 0, 40, 20});
        c.set_fill_color({0.9, 0.2, 0.2, 1});
        c.fill_rect({0, 0, 20, 20});
        pixels->flush();
    }
    kiv_platform_macos::image::Picture picture;
    picture.frames = std::make_shared<const std::vector<canvas::ImageRef>>(std::vector<canvas::ImageRef>{pixels});
    picture.times = std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 1.0});
    picture.natural = kiv_platform_macos::image::Natural::pixels(40, 20);

    auto root = layer::Layer::create();
    root->set_frame({0, 0, 290, 60});
    root->set_background_color({1, 1, 1, 1});
    std::vector<std::shared_ptr<view::KivView>> views;
    for (uint8_t mode = 0; mode < 5; ++mode) {  // cover, contain, fill, none, scale-down
        auto v = view::KivView::create(20 + mode, view::ViewKind::Image, kiv_core::ops::Tag::Image);
        v->set_frame({10.0 + mode * 56, 10, 46, 40});
        v->state().style.edit().background_color = Color::rgba(220, 220, 220, 255);
        v->state().style.edit().border_radius = mode == 4 ? 10 : 0;
        decor::Decor& d = decor::decor_of(*v);
        d.resize = mode;
        d.set_image(std::pair{picture, std::pair{mode == 3 ? 60.0f : 40.0f, mode == 3 ? 30.0f : 20.0f}}, 0);
        decor::apply(*v);
        root->add_sublayer(v->layer());
        views.push_back(v);
    }
    auto image = layer::Compositor::snapshot(*root, 2);
    auto m = kiv_host::testing::compare_to_reference(*image, "kiv-platform-macos/tests/reference/object_fit.png");
    EXPECT_TRUE(m) << m.message;
}

TEST(Decor, ATintShowsTheImageOnlyAsTheShapeOfItsColour) {
    auto v = view::KivView::create(30, view::ViewKind::Image, kiv_core::ops::Tag::Image);
    v->set_frame({0, 0, 20, 20});
    decor::Decor& d = decor::decor_of(*v);
    kiv_platform_macos::image::Picture picture;
    auto frame = std::make_shared<canvas::Image>(4, 4);
    picture.frames = std::make_shared<const std::vector<canvas::ImageRef>>(std::vector<canvas::ImageRef>{frame});
    picture.times = std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 1.0});
    d.set_image(std::pair{picture, std::pair{4.0f, 4.0f}}, 0);
    v->state().style.edit().tint_color = Color::rgba(255, 0, 0, 255);
    decor::apply(*v);
    ASSERT_TRUE(d.tint);
    EXPECT_EQ(d.contents->contents(), nullptr);
    EXPECT_EQ(d.tint->mask()->contents(), frame);
    v->state().style.edit().tint_color.reset();
    decor::apply(*v);
    EXPECT_FALSE(d.tint);
    EXPECT_EQ(d.contents->contents(), frame);
}
