#include "kiv-core/time/time.h"
#include "kiv-host/layer/compositor.h"
#include "kiv-host/testing/pixel_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace kiv_host::layer {
namespace {

using canvas::Color;
using canvas::Image;
using geometry::Point;
using geometry::Rect;
using geometry::Transform3D;

std::shared_ptr<Layer> box(Rect frame, Color background) {
    auto l = Layer::create();
    l->set_frame(frame);
    l->set_background_color(background);
    return l;
}

std::shared_ptr<Layer> root_of(double w, double h) { return box({0, 0, w, h}, {1, 1, 1, 1}); }

uint32_t pixel(const Image& image, int x, int y) {
    image.flush();
    return image.pixel(x, y);
}

testing::ImageMatch render_matches(Layer& root, int w, int h, const std::string& name, double scale = 1) {
    Compositor compositor(scale);
    Image image(int(w * scale), int(h * scale), scale);
    compositor.render(root, image, 0);
    return testing::compare_to_reference(image, "kiv-host/tests/layer/reference/" + name + ".png");
}

TEST(CompositorTest, CornersBordersShadowsAndGradientsMatchTheirReference) {
    auto root = root_of(96, 64);
    auto card = box({8, 8, 36, 28}, {0.95, 0.95, 1, 1});
    card->set_corner_radius(8);
    card->set_border_width(2);
    card->set_border_color({0.2, 0.3, 0.8, 1});
    ShadowStyle shadow;
    shadow.opacity = 0.5;
    shadow.radius = 4;
    shadow.offset = {0, 3};
    card->set_shadow(shadow);
    root->add_sublayer(card);

    auto axial = GradientLayer::create();
    axial->set_frame({52, 8, 36, 20});
    axial->set_colors({{1, 0, 0, 1}, {0, 0, 1, 1}});
    axial->set_points({0, 0.5}, {1, 0.5});
    axial->set_corner_radius(4);
    root->add_sublayer(axial);

    auto conic = GradientLayer::create();
    conic->set_type(GradientType::Conic);
    conic->set_frame({8, 40, 20, 20});
    conic->set_colors({{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 0.6, 0, 1}, {1, 0, 0, 1}});
    conic->set_points({0.5, 0.5}, {1, 0.5});
    conic->set_corner_radius(10);
    root->add_sublayer(conic);

    auto radial = GradientLayer::create();
    radial->set_type(GradientType::Radial);
    radial->set_frame({34, 40, 30, 20});
    radial->set_colors({{1, 1, 1, 1}, {0.1, 0.5, 0.1, 1}});
    radial->set_points({0.5, 0.5}, {1, 0.5});
    root->add_sublayer(radial);

    auto shape = ShapeLayer::create();
    shape->set_frame({68, 36, 24, 24});
    canvas::Path tri;
    tri.move_to({2, 22});
    tri.line_to({12, 2});
    tri.line_to({22, 22});
    tri.close();
    shape->set_path(tri);
    shape->set_fill_color(Color{1, 0.8, 0, 1});
    shape->set_stroke_color(Color{0, 0, 0, 1});
    shape->set_line_width(1.5);
    shape->set_dash({3, 2});
    root->add_sublayer(shape);

    auto m = render_matches(*root, 96, 64, "decorations");
    EXPECT_TRUE(m) << m.message;
}

TEST(CompositorTest, ARadialGradientTakesItsRadiiFromEachAxis) {
    // A circle of radius 50 in a 200 x 100 box: the end point lies 50 points right of and below the centre.
    auto root = root_of(200, 100);
    auto circle = GradientLayer::create();
    circle->set_type(GradientType::Radial);
    circle->set_frame({0, 0, 200, 100});
    circle->set_colors({{0, 0, 0, 1}, {1, 1, 1, 1}});
    circle->set_points({0.5, 0.5}, {0.75, 1.0});
    root->add_sublayer(circle);
    Compositor compositor(1);
    Image image(200, 100, 1);
    compositor.render(*root, image, 0);
    auto red = [&](int x, int y) { return int((pixel(image, x, y) >> 16) & 0xff); };
    // 40 points from the centre is four fifths of the way along either axis.
    EXPECT_NEAR(red(140, 50), 204, 3);
    EXPECT_NEAR(red(100, 90), 204, 3);
    EXPECT_NEAR(red(60, 50), 204, 3);
    // Beyond the circle the last colour holds.
    EXPECT_EQ(red(170, 50), 255);

    // A flat ellipse far longer than any box is still drawn: a sliver of the first colours down the
    // centre line, the last colour everywhere else.
    circle->set_colors({{1, 1, 1, 1}, {0, 0, 0, 1}});
    circle->set_points({0.5, 0.5}, {0.5 + 1e-5, 0.5 + 1e4});
    Image flat(200, 100, 1);
    compositor.render(*root, flat, 0);
    EXPECT_EQ((pixel(flat, 20, 50) >> 16) & 0xff, 0u);
    EXPECT_EQ((pixel(flat, 180, 10) >> 16) & 0xff, 0u);
}

TEST(CompositorTest, RadialGradientsInWideAndTallBoxesMatchTheirReference) {
    auto root = root_of(128, 64);
    auto add = [&](Rect frame, Point start, Point end) {
        auto g = GradientLayer::create();
        g->set_type(GradientType::Radial);
        g->set_frame(frame);
        g->set_colors({{1, 0.95, 0.4, 1}, {0.8, 0.2, 0.2, 1}, {0.15, 0.15, 0.4, 1}}, {0, 0.6, 1});
        g->set_points(start, end);
        root->add_sublayer(g);
    };
    // The ellipse that touches every side of a wide box.
    add({4, 4, 56, 24}, {0.5, 0.5}, {1, 1});
    // A circle of radius 12 in the same wide box, off centre.
    add({4, 36, 56, 24}, {0.25, 0.5}, {0.25 + 12.0 / 56, 1});
    // A tall box with its ellipse reaching the farthest corner.
    add({68, 4, 24, 56}, {0.5, 0.25}, {0.5 + 0.5 * std::sqrt(2.0), 0.25 + 0.75 * std::sqrt(2.0)});
    // One axis zero: the circle through the end point in the box's proportions.
    add({98, 4, 26, 56}, {0.5, 0.5}, {1, 0.5});
    auto m = render_matches(*root, 128, 64, "radial_gradients");
    EXPECT_TRUE(m) << m.message;
}

TEST(CompositorTest, AClipPathAndAMaskLayerApplyTogether) {
    auto root = root_of(48, 48);
    auto layer = box({4, 4, 40, 40}, {0.8, 0.1, 0.1, 1});
    canvas::Path circle;
    circle.add_ellipse({0, 0, 40, 40});
    layer->set_clip_path(circle);
    auto mask = GradientLayer::create();
    mask->set_frame({0, 0, 40, 40});
    mask->set_colors({{0, 0, 0, 1}, {0, 0, 0, 0}});
    mask->set_points({0, 0.5}, {1, 0.5});
    layer->set_mask(mask);
    root->add_sublayer(layer);
    auto m = render_matches(*root, 48, 48, "clip_and_mask");
    EXPECT_TRUE(m) << m.message;
}

TEST(CompositorTest, APerspectiveTransformWarpsTheLayerAndItsSublayers) {
    auto root = root_of(64, 48);
    auto panel = box({12, 8, 40, 32}, {0.2, 0.5, 0.9, 1});
    panel->add_sublayer(box({4, 4, 12, 12}, {1, 1, 0, 1}));
    panel->set_transform(Transform3D::perspective(60).after(Transform3D::rotation(0.7, 0, 1, 0)));
    root->add_sublayer(panel);
    auto m = render_matches(*root, 64, 48, "perspective");
    EXPECT_TRUE(m) << m.message;

    // The near edge grows and the far edge shrinks: the warped panel is no longer a rectangle.
    Compositor compositor;
    Image image(64, 48);
    compositor.render(*root, image, 0);
    auto column_height = [&](int x) {
        int n = 0;
        for (int y = 0; y < 48; ++y) n += pixel(image, x, y) != 0xffffffffu;
        return n;
    };
    EXPECT_NE(column_height(20), column_height(44));
}

TEST(CompositorTest, SublayersDrawInZOrderThenListOrderAndClipToRoundedBounds) {
    auto root = root_of(20, 20);
    auto clip = box({0, 0, 20, 20}, {0, 0, 0, 0});
    clip->set_masks_to_bounds(true);
    clip->set_corner_radius(10);
    auto high = box({0, 0, 20, 20}, {1, 0, 0, 1});
    high->set_z_position(1);
    auto low = box({0, 0, 20, 20}, {0, 0, 1, 1});
    clip->add_sublayer(high);
    clip->add_sublayer(low);  // later in the list but lower in z
    root->add_sublayer(clip);
    Compositor compositor;
    Image image(20, 20);
    compositor.render(*root, image, 0);
    EXPECT_EQ(pixel(image, 10, 10), 0xffff0000u);
    EXPECT_EQ(pixel(image, 0, 0), 0xffffffffu);  // outside the rounded corner
}

// A box that reaches millions of points past the window (the content of a long scroll view, a text
// column as tall) still fills, clips and borders what shows of it: the parts of it in the window
// are drawn as a small box's are, wherever its far edges lie and on either axis, with and without
// rounded corners.
TEST(CompositorTest, ABoxReachingFarPastTheWindowFillsAndClipsWhatShowsOfIt) {
    struct Case {
        const char* what;
        Rect frame;       // the far box, in the window's points
        Point child;      // where a 4 × 4 child lies in the window
        double radius;
        double border;
    };
    constexpr double FAR = 30'000'000;
    const Case cases[] = {
        {"its bottom in view", {0, -(FAR - 20), 40, FAR}, {10, 10}, 0, 0},
        {"its top in view", {0, 10, 40, FAR}, {10, 20}, 0, 0},
        {"both edges far", {0, -FAR / 2, 40, FAR}, {20, 20}, 0, 0},
        {"its right edge in view", {-(FAR - 30), 0, FAR, 40}, {20, 10}, 0, 0},
        {"rounded, both edges far", {0, -FAR / 2, 40, FAR}, {20, 20}, 6, 0},
        {"bordered, both edges far", {-FAR / 2, -FAR / 2, FAR, FAR}, {20, 20}, 0, 2},
        {"four times as far", {0, -(FAR * 4 - 20), 40, FAR * 4}, {10, 10}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = root_of(40, 40);
        auto far = box(c.frame, {0, 0, 1, 1});
        far->set_masks_to_bounds(true);
        far->set_corner_radius(c.radius);
        if (c.border > 0) {
            far->set_border_width(c.border);
            far->set_border_color({0, 1, 0, 1});
        }
        // The child at its window place, in the far box's own coordinates.
        far->add_sublayer(box({c.child.x - c.frame.x, c.child.y - c.frame.y, 4, 4}, {1, 0, 0, 1}));
        root->add_sublayer(far);
        Compositor compositor;
        Image image(40, 40);
        compositor.render(*root, image, 0);
        EXPECT_EQ(pixel(image, int(c.child.x) + 2, int(c.child.y) + 2), 0xffff0000u) << "the child";
        // A point of the far box in the window beside the child: its blue background, no border.
        const int bx = int(c.child.x) + 8, by = int(c.child.y) + 2;
        if (c.frame.contains({double(bx), double(by)})) {
            EXPECT_EQ(pixel(image, bx, by), 0xff0000ffu) << "the box";
        }
        // Outside the far box the root's white shows.
        if (c.frame.y > 0) {
            EXPECT_EQ(pixel(image, 20, int(c.frame.y) - 2), 0xffffffffu) << "above the box";
        }
        if (c.frame.max_y() < 40) {
            EXPECT_EQ(pixel(image, 20, int(c.frame.max_y()) + 2), 0xffffffffu) << "below it";
        }
        if (c.frame.max_x() < 40) {
            EXPECT_EQ(pixel(image, int(c.frame.max_x()) + 2, 20), 0xffffffffu) << "right of it";
        }
    }
}

// Plain layers that draw nothing of their own (or only a delegate's pixels) are drawn without a
// saved state, their transforms set back by hand: what is drawn inside and after them must be what
// the same tree draws when each of them saves its state, which a shadow cast far outside the window
// makes them do without changing a pixel. Among them a clip path, clips to rounded bounds, a shape
// and a delegate, then siblings past their boxes, at scales whose inverses are exact and one whose are not.
TEST(CompositorTest, PlainLayersDrawAsLayersThatSaveTheirState) {
    struct Scene {
        double scale;
        double x, y;  // where the plain group lies
    };
    const auto tree = [](const Scene& s, bool saving) {
        auto root = root_of(64, 48);
        const auto plain = [&](Rect frame) {
            auto l = Layer::create();
            l->set_frame(frame);
            if (saving) {
                ShadowStyle far;
                far.opacity = 1;
                far.offset = {5000, 5000};
                far.radius = 0;
                far.path = canvas::Path::rect({0, 0, 1, 1});
                l->set_shadow(far);
            }
            return l;
        };
        auto group = plain({s.x, s.y, 40, 36});
        group->set_sublayer_transform(Transform3D::translation(1.5, 0.75, 0));
        auto inner = plain({2, 1, 30, 30});
        auto clipped = plain({0, 0, 20, 20});
        canvas::Path circle;
        circle.add_ellipse({0, 0, 20, 20});
        clipped->set_clip_path(circle);
        clipped->add_sublayer(box({-10, -10, 60, 60}, {0.9, 0.2, 0.1, 1}));
        auto rounded = plain({14, 14, 16, 16});
        rounded->set_masks_to_bounds(true);
        rounded->set_corner_radius(6);
        rounded->add_sublayer(box({-8, -8, 40, 40}, {0.1, 0.6, 0.2, 0.8}));
        auto drawn = plain({6, 18, 24, 14});
        drawn->set_draw_delegate([](canvas::Canvas2D& c, const Rect&) {
            canvas::Path dot;
            dot.add_ellipse({1.3, 1.7, 15.2, 10.1});
            c.set_fill_color({0.1, 0.3, 0.9, 0.85});
            c.fill_path(dot);
        });
        drawn->set_drawn_area(Rect{0, 0, 18, 13});
        inner->add_sublayer(clipped);
        inner->add_sublayer(rounded);
        inner->add_sublayer(drawn);
        auto shape = ShapeLayer::create();
        shape->set_frame({20, 2, 14, 12});
        canvas::Path wedge;
        wedge.move_to({0, 0});
        wedge.line_to({13.4, 3.2});
        wedge.line_to({2.2, 11.7});
        wedge.close();
        shape->set_path(wedge);
        shape->set_fill_color(Color{0.7, 0.1, 0.6, 1});
        shape->set_stroke_color(Color{0.1, 0.1, 0.1, 1});
        shape->set_masks_to_bounds(true);
        inner->add_sublayer(shape);
        group->add_sublayer(inner);
        root->add_sublayer(group);
        // After the group, over all of the window: a clip or a transform the group left behind
        // would cut or move them.
        root->add_sublayer(box({0, 0, 64, 48}, {0.2, 0.2, 0.8, 0.3}));
        auto after = plain({44.25, 30.5, 16, 16});
        after->set_draw_delegate([](canvas::Canvas2D& c, const Rect&) {
            c.set_fill_color({0.8, 0.5, 0.1, 1});
            c.fill_rect({0.5, 0.5, 12.3, 11.1});
        });
        root->add_sublayer(after);
        return root;
    };
    for (const Scene s : {Scene{1, 4, 3}, Scene{2, 4.5, 3.25}, Scene{1.5, 3.3, 2.7}, Scene{3, 5, 1}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << s.scale << " at " << s.x << ", " << s.y);
        const int w = int(64 * s.scale), h = int(48 * s.scale);
        auto plain_root = tree(s, false), saving_root = tree(s, true);
        Compositor plain(s.scale), saving(s.scale);
        Image shown(w, h, s.scale), expected(w, h, s.scale);
        plain.render(*plain_root, shown, 0);
        saving.render(*saving_root, expected, 0);
        auto m = testing::compare_images(shown, expected, "plain_layers_" + std::to_string(int(s.scale * 10)), {0, 0});
        EXPECT_TRUE(m) << m.message;
    }
}

TEST(CompositorTest, HiddenAndTransparentLayersDrawNothing) {
    auto root = root_of(10, 10);
    auto hidden = box({0, 0, 10, 10}, {1, 0, 0, 1});
    hidden->set_hidden(true);
    auto clear = box({0, 0, 10, 10}, {0, 1, 0, 1});
    clear->set_opacity(0);
    root->add_sublayer(hidden);
    root->add_sublayer(clear);
    Compositor compositor;
    Image image(10, 10);
    compositor.render(*root, image, 0);
    EXPECT_EQ(pixel(image, 5, 5), 0xffffffffu);
}

struct DamageTest : ::testing::Test {
    std::shared_ptr<Layer> root = root_of(100, 60);
    std::vector<std::shared_ptr<Layer>> cells;
    Compositor compositor;
    Image image{100, 60};

    void SetUp() override {
        for (int i = 0; i < 10; ++i) {
            auto cell = box({double(i * 10), 0, 8, 8}, {0.1 * i, 0.5, 0.5, 1});
            cell->set_corner_radius(2);
            cells.push_back(cell);
            root->add_sublayer(cell);
        }
        compositor.render(*root, image, 0);
    }

    // What a fresh compositor draws of the same tree: the damaged frame must equal it.
    void expect_same_as_full_render() {
        Compositor fresh;
        Image full(100, 60);
        fresh.render(*root, full, 0);
        auto m = testing::compare_images(image, full, "damage", {0, 0});
        EXPECT_TRUE(m) << m.message;
    }
};

TEST_F(DamageTest, NothingChangedRedrawsNothing) {
    EXPECT_TRUE(compositor.render(*root, image, 0).damage.empty());
}

TEST_F(DamageTest, OneChangedLayerRedrawsOnlyItsOwnBox) {
    cells[3]->set_background_color({1, 0, 0, 1});
    auto result = compositor.render(*root, image, 0);
    ASSERT_EQ(result.damage.size(), 1u);
    EXPECT_EQ(result.damage[0], (Rect{30, 0, 8, 8}));
    expect_same_as_full_render();
}

// A delegate that sets its canvas's transform outright draws in its box's points on a redraw of
// part of its box, as it does when its whole box is drawn.
TEST_F(DamageTest, ADelegateSettingItsTransformRedrawsAPartWhereItDrawsTheWhole) {
    auto drawn = box({0, 20, 40, 20}, {0, 0, 0, 0});
    drawn->set_draw_delegate([](canvas::Canvas2D& c, const Rect&) {
        c.set_transform(geometry::Affine::translation(0, 0));
        c.set_fill_color({0, 0, 1, 1});
        c.fill_rect({12, 4, 10, 10});
    });
    root->add_sublayer(drawn);
    compositor.render(*root, image, 0);
    EXPECT_EQ(pixel(image, 12, 27), 0xff0000ffu);
    drawn->set_needs_display_in_rect({10, 5, 4, 4});
    compositor.render(*root, image, 0);
    EXPECT_EQ(pixel(image, 12, 27), 0xff0000ffu);
    expect_same_as_full_render();
}

TEST_F(DamageTest, AMovedLayerRedrawsWhereItWasAndWhereItIs) {
    cells[0]->set_frame({0, 40, 8, 8});
    auto result = compositor.render(*root, image, 0);
    Rect all;
    for (auto& r : result.damage) all = all.united(r);
    EXPECT_EQ(all, (Rect{0, 0, 8, 48}));
    expect_same_as_full_render();
}

TEST_F(DamageTest, ARemovedLayerRedrawsWhereItWasAndAnAddedOneWhereItIs) {
    cells[5]->remove_from_superlayer();
    root->add_sublayer(box({50, 30, 10, 10}, {0, 0, 0, 1}));
    auto result = compositor.render(*root, image, 0);
    Rect all;
    for (auto& r : result.damage) all = all.united(r);
    // Where cell 5 was, where the new box is, and cell 6, whose neighbour below changed.
    EXPECT_EQ(all, (Rect{50, 0, 18, 40}));
    EXPECT_EQ(pixel(image, 54, 4), 0xffffffffu);
    expect_same_as_full_render();
}

TEST_F(DamageTest, ADrawDelegateRedrawsOnlyItsDirtyRect) {
    auto drawn = box({0, 20, 40, 20}, {0, 0, 0, 0});
    std::vector<Rect> asked;
    drawn->set_draw_delegate([&](canvas::Canvas2D& c, const Rect& dirty) {
        asked.push_back(dirty);
        c.set_fill_color({0, 0, 1, 1});
        c.fill_rect({0, 0, 40, 20});
    });
    root->add_sublayer(drawn);
    compositor.render(*root, image, 0);
    drawn->set_needs_display_in_rect({10, 5, 4, 4});
    compositor.render(*root, image, 0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (Rect{0, 0, 40, 20}));
    EXPECT_EQ(asked[1], (Rect{10, 5, 4, 4}));
    EXPECT_EQ(pixel(image, 12, 27), 0xff0000ffu);
    expect_same_as_full_render();
}

TEST_F(DamageTest, SnapshotsLeaveOutExcludedLayersAndTheDirtyRectsForTheWindow) {
    cells[1]->set_needs_display();  // no delegate: the rect only waits
    auto shot = Compositor::snapshot(*root, 2, {cells[2].get()});
    EXPECT_EQ(shot->width(), 200);
    shot->flush();
    EXPECT_NE(shot->pixel(2, 2), 0xffffffffu);           // cell 0 at twice the scale
    EXPECT_EQ(shot->pixel(2 * 22, 2 * 2), 0xffffffffu);  // cell 2 left out
    EXPECT_FALSE(cells[1]->dirty_rects().empty());

    auto one = Compositor::snapshot(*cells[4], 1);
    EXPECT_EQ(one->width(), 8);
    one->flush();
    EXPECT_EQ(one->pixel(4, 4) >> 24, 255u);  // drawn at its own origin
}

TEST(AnimationTest, KeyframesShowBetweenBeginAndEndAndTheModelValueAfterwards) {
    auto root = root_of(10, 10);
    auto layer = box({0, 0, 10, 10}, {0, 0, 0, 1});
    root->add_sublayer(layer);
    Animation fade_out;
    fade_out.property = AnimatedProperty::Opacity;
    fade_out.values = {1.0, 0.0};
    fade_out.begin = 1;
    fade_out.duration = 2;
    layer->add_animation("opacity", fade_out);

    Compositor compositor;
    Image image(10, 10);
    auto grey_at = [&](double t) {
        auto result = compositor.render(*root, image, t);
        return std::pair{(int(pixel(image, 5, 5) & 255) + 4) / 8, result.animating};  // to the nearest eighth
    };
    EXPECT_EQ(grey_at(0.5), std::pair(0, true));        // not begun: the model value
    EXPECT_EQ(grey_at(2.0), std::pair(128 / 8, true));  // halfway to the white below
    EXPECT_EQ(grey_at(3.5), std::pair(0, false));       // ended and removed
    EXPECT_TRUE(layer->animations().empty());
}

TEST(AnimationTest, ModelChangesShowAtOnceWithoutAnyImplicitAnimation) {
    auto root = root_of(10, 10);
    auto layer = box({0, 0, 10, 10}, {0, 0, 0, 1});
    root->add_sublayer(layer);
    Compositor compositor;
    Image image(10, 10);
    compositor.render(*root, image, 0);
    layer->set_background_color({1, 0, 0, 1});
    auto result = compositor.render(*root, image, 0.001);
    EXPECT_EQ(pixel(image, 5, 5), 0xffff0000u);
    EXPECT_FALSE(result.animating);
}

TEST(AnimationTest, DiscreteRepeatingAndAutoreversingKeyframes) {
    Animation a;
    a.property = AnimatedProperty::Position;
    a.values = {Point{0, 0}, Point{10, 0}, Point{20, 0}};
    a.key_times = {0, 0.5, 1};
    a.calculation = Calculation::Discrete;
    a.duration = 1;
    a.repeat_count = 2;
    a.autoreverses = true;
    auto x_at = [&](double t) {
        auto v = a.value_at(t);
        return v ? std::get<Point>(*v).x : -1.0;
    };
    EXPECT_EQ(x_at(0.25), 0);
    EXPECT_EQ(x_at(0.75), 10);
    EXPECT_EQ(x_at(1.25), 10);  // on the way back
    EXPECT_EQ(x_at(1.75), 0);
    EXPECT_EQ(a.end(), 4);
    EXPECT_EQ(x_at(4.5), -1);
    a.fill_forwards = true;
    EXPECT_EQ(x_at(4.5), 0);  // an even number of reversed passes ends at the start
}

TEST(AnimationTest, AFadeCrossesFromTheOldContentsToTheNew) {
    auto root = root_of(4, 4);
    auto layer = box({0, 0, 4, 4}, {0, 0, 0, 1});
    root->add_sublayer(layer);
    layer->add_fade(0, 1);
    layer->set_background_color({1, 1, 1, 1});
    Compositor compositor;
    Image image(4, 4);
    compositor.render(*root, image, 0.5);
    EXPECT_NEAR(int(pixel(image, 2, 2) & 255), 128, 1);
    auto result = compositor.render(*root, image, 1.5);
    EXPECT_EQ(pixel(image, 2, 2), 0xffffffffu);
    EXPECT_FALSE(result.animating);
}

TEST(BlendTest, APlusDarkerLayerDarkensWhatLiesBelow) {
    auto root = box({0, 0, 4, 4}, {0.5, 0.5, 0.5, 1});
    auto top = box({0, 0, 4, 4}, {0.5, 0.5, 0.5, 1});
    top->set_blend_mode(canvas::BlendMode::PlusDarker);
    root->add_sublayer(top);
    Compositor compositor;
    Image image(4, 4);
    compositor.render(*root, image, 0);
    EXPECT_LE(int(pixel(image, 1, 1) & 255), 1);
}

TEST(BlendTest, ABackdropBlurSoftensAnEdgeBehindIt) {
    auto root = root_of(40, 20);
    root->add_sublayer(box({0, 0, 20, 20}, {0, 0, 0, 1}));
    auto glass = box({10, 0, 20, 20}, {0, 0, 0, 0});
    glass->set_backdrop_blur(6);
    root->add_sublayer(glass);
    Compositor compositor;
    Image image(40, 20);
    compositor.render(*root, image, 0);
    const int at_edge = int(pixel(image, 20, 10) & 255);
    EXPECT_GT(at_edge, 40);
    EXPECT_LT(at_edge, 215);
    EXPECT_EQ(pixel(image, 5, 10), 0xff000000u);  // outside the glass nothing changes
}

TEST(LayerTreeTest, ALayerCannotBecomeItsOwnAncestorAndMovesBetweenParents) {
    auto a = Layer::create(), b = Layer::create(), c = Layer::create();
    a->add_sublayer(b);
    b->add_sublayer(c);
    c->add_sublayer(a);  // refused
    EXPECT_EQ(a->superlayer(), nullptr);
    a->add_sublayer(c);  // moves c from b to a
    EXPECT_EQ(c->superlayer(), a.get());
    EXPECT_TRUE(b->sublayers().empty());
    EXPECT_EQ(a->sublayers().size(), 2u);
}

// The layers that may draw concurrently are counted while they live, each once however often its
// answer is set anew.
TEST(LayerTreeTest, TheLayersThatMayDrawConcurrentlyAreCounted) {
    const size_t before = Layer::drawing_concurrently();
    auto a = Layer::create(), b = Layer::create();
    b->set_draws_concurrently({});  // a plain layer keeps nothing for none
    EXPECT_EQ(Layer::drawing_concurrently(), before);
    a->set_draws_concurrently([] { return true; });
    a->set_draws_concurrently([] { return false; });
    b->set_draws_concurrently([] { return true; });
    EXPECT_EQ(Layer::drawing_concurrently(), before + 2);
    a->set_draws_concurrently({});
    a->set_draws_concurrently({});
    EXPECT_EQ(Layer::drawing_concurrently(), before + 1);
    b.reset();
    EXPECT_EQ(Layer::drawing_concurrently(), before);
    a.reset();
    EXPECT_EQ(Layer::drawing_concurrently(), before);
}

}  // namespace
}  // namespace kiv_host::layer

namespace kiv_host::layer {
namespace {

// A scene with most features at once; each case changes one thing, and the frame redrawn from the
// damage alone must equal what a fresh compositor draws of the changed scene.
struct Scene {
    std::shared_ptr<Layer> root = root_of(120, 80);
    std::shared_ptr<Layer> card, label, rotated, glass, under_glass, scroller, item, masked, tilted;
    // Drawn nowhere at first: below the scroller's visible part, and right of the window.
    std::shared_ptr<Layer> below, outside;

    Scene() {
        card = box({6, 6, 40, 30}, {1, 1, 1, 1});
        card->set_corner_radius(6);
        card->set_border_width(1);
        ShadowStyle s;
        s.opacity = 0.4;
        s.radius = 3;
        card->set_shadow(s);
        label = box({4, 8, 30, 14}, {0.2, 0.2, 0.8, 1});
        card->add_sublayer(label);
        rotated = box({60, 6, 20, 20}, {0.9, 0.4, 0.1, 1});
        rotated->set_transform(Transform3D::rotation(0.4, 0, 0, 1));
        under_glass = box({84, 40, 12, 30}, {0, 0, 0, 1});
        glass = box({80, 44, 36, 30}, {1, 1, 1, 0.2});
        glass->set_backdrop_blur(4);
        scroller = box({6, 44, 40, 30}, {0.9, 0.9, 0.9, 1});
        scroller->set_masks_to_bounds(true);
        item = box({4, 4, 20, 40}, {0.1, 0.6, 0.3, 1});
        scroller->add_sublayer(item);
        below = box({4, 50, 30, 16}, {0.8, 0.2, 0.2, 1});
        below->set_corner_radius(4);
        scroller->add_sublayer(below);
        outside = box({130, 10, 12, 12}, {0.1, 0.1, 0.9, 1});
        masked = box({50, 44, 24, 24}, {0.6, 0.1, 0.6, 1});
        auto mask = box({0, 0, 24, 24}, {0, 0, 0, 1});
        mask->set_corner_radius(12);
        masked->set_mask(mask);
        tilted = box({86, 4, 26, 26}, {0.3, 0.3, 0.3, 1});
        tilted->set_transform(Transform3D::perspective(50).after(Transform3D::rotation(0.5, 1, 0, 0)));
        for (auto& l : {card, rotated, under_glass, glass, scroller, masked, tilted, outside}) root->add_sublayer(l);
    }
};

struct DamageCase {
    const char* name;
    void (*change)(Scene&);
};

class DamageCases : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageCases, TheDamagedFrameEqualsAFullRender) {
    Scene scene;
    Compositor compositor;
    Image image(120, 80);
    compositor.render(*scene.root, image, 0);
    GetParam().change(scene);
    compositor.render(*scene.root, image, 0);
    Compositor fresh;
    Image full(120, 80);
    fresh.render(*scene.root, full, 0);
    // Where the edge of the damage crosses an antialiased edge, cairo's coverage under the clip may
    // differ by a few levels; anything the damage missed differs by far more.
    auto m = testing::compare_images(image, full, std::string("damage_") + GetParam().name, {8, 0});
    EXPECT_TRUE(m) << m.message;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DamageCases,
    ::testing::Values(
        DamageCase{"label_colour", [](Scene& s) { s.label->set_background_color({1, 0, 0, 1}); }},
        DamageCase{"card_moves", [](Scene& s) { s.card->set_frame({20, 20, 40, 30}); }},
        DamageCase{"card_fades", [](Scene& s) { s.card->set_opacity(0.5); }},
        DamageCase{"rotation_grows", [](Scene& s) { s.rotated->set_transform(Transform3D::rotation(1.2, 0, 0, 1)); }},
        DamageCase{"under_the_glass", [](Scene& s) { s.under_glass->set_frame({100, 40, 12, 30}); }},
        DamageCase{"scrolled", [](Scene& s) { s.scroller->set_bounds_origin({0, 10}); }},
        DamageCase{"scrolled_past_the_first_item", [](Scene& s) { s.scroller->set_bounds_origin({0, 46}); }},
        DamageCase{"comes_into_the_window", [](Scene& s) { s.outside->set_frame({100, 30, 12, 12}); }},
        DamageCase{"card_leaves_the_window", [](Scene& s) { s.card->set_frame({130, 6, 40, 30}); }},
        DamageCase{"mask_shrinks", [](Scene& s) { s.masked->mask()->set_corner_radius(3); }},
        DamageCase{"tilt_changes", [](Scene& s) {
                       s.tilted->set_transform(Transform3D::perspective(50).after(Transform3D::rotation(0.9, 1, 0, 0)));
                   }},
        DamageCase{"order_swaps", [](Scene& s) {
                       s.root->insert_sublayer(s.glass, 0);
                   }},
        DamageCase{"label_removed", [](Scene& s) { s.label->remove_from_superlayer(); }},
        DamageCase{"item_hidden", [](Scene& s) { s.item->set_hidden(true); }},
        DamageCase{"shadow_grows", [](Scene& s) {
                       auto sh = s.card->shadow();
                       sh.radius = 8;
                       s.card->set_shadow(sh);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A layer with thousands of sublayers is measured in parts side by side: tiles of two pixels, with
// groups of many tiles among single ones, so that the parts are cut by what they hold. Each change
// redraws its damage alone, which must leave what a full render draws.
struct Tiles {
    std::shared_ptr<Layer> root = root_of(160, 120);
    std::shared_ptr<Layer> grid = box({0, 0, 160, 120}, {0, 0, 0, 0});
    std::vector<std::shared_ptr<Layer>> tiles;
    std::vector<std::shared_ptr<Layer>> groups;
    Tiles() {
        root->add_sublayer(grid);
        for (int i = 0; i < 5000; ++i) {
            const double x = (i * 7) % 160, y = ((i * 7) / 160 * 2) % 120;
            auto tile = box({x, y, 2, 2}, {(i % 5) / 4.0, (i % 7) / 6.0, (i % 3) / 2.0, 1});
            if (i % 1000 == 500) {
                // A group of 300 tiles of its own, each a pixel.
                auto group = box({x, y, 30, 10}, {0, 0, 0, 0});
                for (int k = 0; k < 300; ++k)
                    group->add_sublayer(box({double(k % 30), double(k / 30), 1, 1}, {0.2, (k % 9) / 8.0, 0.9, 1}));
                groups.push_back(group);
                grid->add_sublayer(group);
                continue;
            }
            tiles.push_back(tile);
            grid->add_sublayer(tile);
        }
    }
    // A few tiles from the first to the last, apart: a change of each is damage of its own.
    std::vector<size_t> few() const { return {2, tiles.size() / 3, tiles.size() / 2, tiles.size() - 3}; }
};

struct TilesCase {
    const char* name;
    void (*change)(Tiles&);
};

class ManyTilesCases : public ::testing::TestWithParam<TilesCase> {};

TEST_P(ManyTilesCases, TheDamagedFrameEqualsAFullRender) {
    Tiles scene;
    Compositor compositor;
    Image image(160, 120);
    compositor.render(*scene.root, image, 0);
    GetParam().change(scene);
    compositor.render(*scene.root, image, 0);
    // A frame with no change after it leaves the same.
    compositor.render(*scene.root, image, 0);
    Compositor fresh;
    Image full(160, 120);
    fresh.render(*scene.root, full, 0);
    auto m = testing::compare_images(image, full, std::string("tiles_") + GetParam().name, {0, 0});
    EXPECT_TRUE(m) << m.message;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ManyTilesCases,
    ::testing::Values(
        TilesCase{"recoloured", [](Tiles& s) {
                      for (size_t i : s.few()) s.tiles[i]->set_background_color({1, 0, 0, 1});
                  }},
        TilesCase{"moved", [](Tiles& s) {
                      for (size_t i : s.few()) {
                          const Rect f = s.tiles[i]->frame();
                          s.tiles[i]->set_frame({std::fmod(f.x + 5, 158), f.y, 2, 2});
                      }
                  }},
        TilesCase{"out_of_the_window", [](Tiles& s) {
                      for (size_t i : s.few()) s.tiles[i]->set_frame({400, 400, 2, 2});
                  }},
        TilesCase{"hidden_and_removed", [](Tiles& s) {
                      const auto few = s.few();
                      s.tiles[few[0]]->set_hidden(true);
                      s.tiles[few[2]]->set_hidden(true);
                      s.tiles[few[1]]->remove_from_superlayer();
                      s.tiles[few[3]]->remove_from_superlayer();
                  }},
        TilesCase{"added", [](Tiles& s) {
                      const size_t n = s.grid->sublayers().size();
                      for (const size_t at : {size_t(3), n / 2, n - 2}) {
                          auto tile = box({double(at % 150), 61, 3, 3}, {0, 0, 0, 1});
                          s.grid->insert_sublayer(tile, at);
                      }
                  }},
        TilesCase{"group_changes", [](Tiles& s) {
                      s.groups.back()->set_frame({70, 50, 30, 10});
                      s.groups[1]->sublayers()[17]->set_background_color({0, 0, 0, 1});
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShadowTest, AnOpaqueBoxHoldingItsSublayersCastsTheSameShadowAsItsComposite) {
    auto scene_with = [](const Transform3D& label_transform) {
        auto root = root_of(60, 50);
        auto card = box({10, 10, 40, 30}, {1, 1, 1, 1});
        card->set_corner_radius(6);
        ShadowStyle s;
        s.opacity = 0.6;
        s.radius = 4;
        card->set_shadow(s);
        auto label = box({4, 8, 30, 14}, {0.2, 0.2, 0.8, 1});
        label->set_transform(label_transform);
        card->add_sublayer(label);
        root->add_sublayer(card);
        Compositor compositor;
        Image image(60, 50);
        compositor.render(*root, image, 0);
        return image.copy();
    };
    // A transform equal to identity in effect (a full turn) makes the compositor blur the composite.
    auto from_box = scene_with(Transform3D{});
    auto from_composite = scene_with(Transform3D::rotation(2 * M_PI, 0, 0, 1));
    auto m = testing::compare_images(*from_box, *from_composite, "shadow_shortcut", {3, 0});
    EXPECT_TRUE(m) << m.message;
}

}  // namespace
}  // namespace kiv_host::layer

namespace kiv_host::layer {
namespace {

// A 2×1 image (red left, blue right) in a 10×10 box under each gravity: where red ends up.
TEST(ContentsTest, GravityPlacesTheImageInTheBox) {
    auto picture = std::make_shared<Image>(2, 1);
    picture->set_pixel(0, 0, 0xffff0000u);
    picture->set_pixel(1, 0, 0xff0000ffu);
    picture->mark_dirty();
    struct Case {
        Gravity gravity;
        int x, y;
        bool red;  // the pixel at (x, y) is red (else left transparent)
    } cases[] = {
        {Gravity::Resize, 1, 9, true},            // stretched over the box
        {Gravity::ResizeAspect, 1, 1, false},     // letterboxed: nothing at the top
        {Gravity::ResizeAspect, 1, 5, true},
        {Gravity::ResizeAspectFill, 1, 1, true},  // filled, cut at the sides
        {Gravity::TopLeft, 0, 0, true},
        {Gravity::TopLeft, 0, 1, false},
        {Gravity::BottomRight, 8, 9, true},
        {Gravity::Center, 4, 5, true},            // half a pixel of it, as it sits at y = 4.5
    };
    for (const auto& c : cases) {
        auto layer = Layer::create();
        layer->set_frame({0, 0, 10, 10});
        layer->set_contents(picture);
        layer->set_contents_gravity(c.gravity);
        Compositor compositor;
        Image image(10, 10);
        compositor.render(*layer, image, 0);
        const uint32_t p = pixel(image, c.x, c.y);
        if (c.red) {
            EXPECT_GE((p >> 16) & 255, 120u) << int(c.gravity) << " at " << c.x << "," << c.y;
        } else {
            EXPECT_EQ(p, 0u) << int(c.gravity) << " at " << c.x << "," << c.y;
        }
    }
}

TEST(CompositorTest, TheSublayerTransformTurnsAboutTheCentreAndTheBoundsOriginScrolls) {
    auto root = root_of(20, 20);
    auto holder = box({0, 0, 20, 20}, {0, 0, 0, 0});
    holder->add_sublayer(box({0, 0, 4, 4}, {1, 0, 0, 1}));
    holder->set_sublayer_transform(Transform3D::scaling(-1, 1));  // mirrored about the centre
    root->add_sublayer(holder);
    Compositor compositor;
    Image image(20, 20);
    compositor.render(*root, image, 0);
    EXPECT_EQ(pixel(image, 18, 2), 0xffff0000u);
    EXPECT_EQ(pixel(image, 2, 2), 0xffffffffu);

    holder->set_sublayer_transform({});
    holder->set_bounds_origin({-6, -6});
    compositor.render(*root, image, 0);
    EXPECT_EQ(pixel(image, 8, 8), 0xffff0000u);
    EXPECT_EQ(pixel(image, 2, 2), 0xffffffffu);
}

// Resident bytes of this process.
size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// Full-size canvases that each draw one mark, as a chart's mark canvases do: far more of them than the
// compositor keeps backings for.
struct ManyCanvases {
    double width, height;
    int count;
    double scale;
    Point offset;  // where the canvases sit in the window, in points
};

class ManyCanvasCases : public ::testing::TestWithParam<ManyCanvases> {};

// Mark `i`: a dot in a cell of its own and a bar down the whole height at the left edge of a cell
// column, as a link band crosses a plot (so that the backing is drawn on every row). Cells and bars lie
// on whole device pixels at scales 1 and 1.5, and the dots keep clear of the bars.
constexpr double MARK_CELL_W = 16, MARK_CELL_H = 10;
Point mark_cell(const ManyCanvases& s, int i) {
    const int columns = int(s.width / MARK_CELL_W);
    return {(i % columns) * MARK_CELL_W, (i / columns) * MARK_CELL_H};
}
Color mark_color(int i, double hue) { return {std::fmod(hue + i * 0.37, 1.0), double(i % 7) / 7, 0.5, 0.9}; }
void draw_dot(canvas::Canvas2D& c, Point at, int i, double hue) {
    canvas::Path dot;
    dot.add_ellipse({at.x + 4.3, at.y + 2.1, 8, 7});
    c.set_fill_color(mark_color(i, hue));
    c.fill_path(dot);
}
void draw_bar(canvas::Canvas2D& c, double x, double height, int i) {
    c.set_fill_color({double(i % 5) / 5, 0.2, double(i % 3) / 3, 1});
    c.fill_rect({x, 0, 2, height});
}

TEST_P(ManyCanvasCases, CanvasesPastTheBackingBudgetDrawTheSamePictureInBoundedMemory) {
    const ManyCanvases s = GetParam();
    const int w = int(std::ceil(s.width * s.scale)), h = int(std::ceil(s.height * s.scale));
    std::vector<double> hue(size_t(s.count), 0.1);
    auto window = root_of(s.width, s.height);
    auto plot = box({s.offset.x, s.offset.y, s.width, s.height}, {0, 0, 0, 0});
    window->add_sublayer(plot);
    // The same marks, each on a canvas no larger than it, in the same order: a scene well within any
    // budget.
    auto small_window = root_of(s.width, s.height);
    auto small_plot = box({s.offset.x, s.offset.y, s.width, s.height}, {0, 0, 0, 0});
    small_window->add_sublayer(small_plot);
    std::vector<std::shared_ptr<Layer>> canvases, dots;
    for (int i = 0; i < s.count; ++i) {
        const Point cell = mark_cell(s, i);
        auto c = box({0, 0, s.width, s.height}, {0, 0, 0, 0});
        c->set_draw_delegate([&s, &hue, cell, i](canvas::Canvas2D& canvas, const Rect&) {
            draw_dot(canvas, cell, i, hue[size_t(i)]);
            draw_bar(canvas, cell.x, s.height, i);
        });
        plot->add_sublayer(c);
        canvases.push_back(c);
        auto dot = box({cell.x, cell.y, MARK_CELL_W, MARK_CELL_H}, {0, 0, 0, 0});
        dot->set_draw_delegate([&hue, i](canvas::Canvas2D& canvas, const Rect&) { draw_dot(canvas, {}, i, hue[size_t(i)]); });
        small_plot->add_sublayer(dot);
        dots.push_back(dot);
        auto bar = box({cell.x, 0, 2, s.height}, {0, 0, 0, 0});
        bar->set_draw_delegate([&s, i](canvas::Canvas2D& canvas, const Rect&) { draw_bar(canvas, 0, s.height, i); });
        small_plot->add_sublayer(bar);
    }

    const size_t before = resident_bytes();
    Compositor compositor(s.scale);
    Image image(w, h, s.scale);
    size_t peak = 0;
    for (int turn = 0; turn < 2; ++turn) {
        if (turn == 1) {
            // One mark changes: the canvases past the budget draw again what the window shows.
            hue[size_t(s.count - 2)] = 0.6;
            canvases[size_t(s.count - 2)]->set_needs_display();
            dots[size_t(s.count - 2)]->set_needs_display();
        }
        compositor.render(*window, image, 0);
        peak = std::max(peak, resident_bytes());
        Compositor within(s.scale);
        Image expected(w, h, s.scale);
        within.render(*small_window, expected, 0);
        auto m = testing::compare_images(image, expected, "many_canvases_" + std::to_string(turn), {0, 0});
        EXPECT_TRUE(m) << "turn " << turn << ": " << m.message;
    }
    // Kept whole, these backings would take the count times the window's pixels (gigabytes, as every
    // one is drawn on every row); the compositor keeps a few hundred megabytes of them.
    const size_t asked = size_t(s.count) * size_t(w) * size_t(h) * 4;
    EXPECT_GT(asked, size_t(2) << 30);
    EXPECT_LT(peak - std::min(peak, before), size_t(512) << 20) << "asked " << (asked >> 20) << " MiB";
}

// The same canvases, each saying what part of its box its mark paints (the dot's cell and the bar,
// with a margin for the edges): each keeps pixels for that part alone, so all are kept, a change
// redraws only the canvas that changed, and the picture stays the same to the pixel as the mark
// moves within its box.
TEST_P(ManyCanvasCases, CanvasesThatSayWhatTheyPaintKeepPixelsForThatPartAlone) {
    const ManyCanvases s = GetParam();
    const int w = int(std::ceil(s.width * s.scale)), h = int(std::ceil(s.height * s.scale));
    std::vector<double> hue(size_t(s.count), 0.1);
    std::vector<Point> cells;
    for (int i = 0; i < s.count; ++i) cells.push_back(mark_cell(s, i));
    std::vector<double> bar_heights(size_t(s.count), s.height);
    const auto painted = [&](int i) {
        const Point cell = cells[size_t(i)];
        return Rect{cell.x, cell.y, MARK_CELL_W, MARK_CELL_H}
            .united({cell.x, 0, 2, bar_heights[size_t(i)]})
            .inset(-2, -2);
    };
    auto window = root_of(s.width, s.height);
    auto plot = box({s.offset.x, s.offset.y, s.width, s.height}, {0, 0, 0, 0});
    window->add_sublayer(plot);
    auto small_window = root_of(s.width, s.height);
    auto small_plot = box({s.offset.x, s.offset.y, s.width, s.height}, {0, 0, 0, 0});
    small_window->add_sublayer(small_plot);
    std::vector<std::shared_ptr<Layer>> canvases, dots, bars;
    std::vector<int> asked(size_t(s.count), 0);
    for (int i = 0; i < s.count; ++i) {
        auto c = box({0, 0, s.width, s.height}, {0, 0, 0, 0});
        c->set_draw_delegate([&hue, &cells, &bar_heights, &asked, i](canvas::Canvas2D& canvas, const Rect&) {
            ++asked[size_t(i)];
            draw_dot(canvas, cells[size_t(i)], i, hue[size_t(i)]);
            draw_bar(canvas, cells[size_t(i)].x, bar_heights[size_t(i)], i);
        });
        c->set_drawn_area(painted(i));
        plot->add_sublayer(c);
        canvases.push_back(c);
        const Point cell = cells[size_t(i)];
        auto dot = box({cell.x, cell.y, MARK_CELL_W, MARK_CELL_H}, {0, 0, 0, 0});
        dot->set_draw_delegate([&hue, i](canvas::Canvas2D& canvas, const Rect&) { draw_dot(canvas, {}, i, hue[size_t(i)]); });
        small_plot->add_sublayer(dot);
        dots.push_back(dot);
        auto bar = box({cell.x, 0, 2, s.height}, {0, 0, 0, 0});
        bar->set_draw_delegate([&bar_heights, i](canvas::Canvas2D& canvas, const Rect&) {
            draw_bar(canvas, 0, bar_heights[size_t(i)], i);
        });
        small_plot->add_sublayer(bar);
        bars.push_back(bar);
    }

    const size_t before = resident_bytes();
    Compositor compositor(s.scale);
    Image image(w, h, s.scale);
    size_t peak = 0;
    const int changed = s.count - 2;
    // Changes what mark `changed` paints, its canvas saying so, and gives the damage they need.
    const auto repaint = [&](auto&& change) {
        const Rect was = painted(changed);
        change();
        const Point cell = cells[size_t(changed)];
        canvases[size_t(changed)]->set_drawn_area(painted(changed));
        canvases[size_t(changed)]->set_needs_display_in_rect(was.united(painted(changed)));
        dots[size_t(changed)]->set_frame({cell.x, cell.y, MARK_CELL_W, MARK_CELL_H});
        bars[size_t(changed)]->set_frame({cell.x, 0, 2, bar_heights[size_t(changed)]});
        bars[size_t(changed)]->set_needs_display();
        return was.united(painted(changed));
    };
    for (int turn = 0; turn < 6; ++turn) {
        Rect expected_damage;
        if (turn == 1) {
            // One mark changes colour where it is.
            hue[size_t(changed)] = 0.6;
            canvases[size_t(changed)]->set_needs_display();
            dots[size_t(changed)]->set_needs_display();
            expected_damage = painted(changed);
        } else if (turn == 2) {
            // Its dot moves a row down within its column, out of what it painted so far.
            const Rect was = painted(changed);
            cells[size_t(changed)].y += MARK_CELL_H;
            canvases[size_t(changed)]->set_drawn_area(painted(changed));
            canvases[size_t(changed)]->set_needs_display_in_rect(was.united(painted(changed)));
            dots[size_t(changed)]->set_frame(
                {cells[size_t(changed)].x, cells[size_t(changed)].y, MARK_CELL_W, MARK_CELL_H});
            expected_damage = was.united(painted(changed));
        } else if (turn == 3) {
            // Its bar shortens to ten rows, still on whole device pixels: the part it paints shrinks.
            expected_damage = repaint([&] { bar_heights[size_t(changed)] = 10 * MARK_CELL_H; });
        } else if (turn == 4) {
            // And grows back down the whole plot.
            expected_damage = repaint([&] { bar_heights[size_t(changed)] = s.height; });
        } else if (turn == 5) {
            // The whole mark moves a column to the right: the part moves.
            expected_damage = repaint([&] { cells[size_t(changed)].x += MARK_CELL_W; });
        }
        std::fill(asked.begin(), asked.end(), 0);
        const CompositeResult result = compositor.render(*window, image, 0);
        peak = std::max(peak, resident_bytes());
        if (turn == 0) {
            EXPECT_EQ(std::count(asked.begin(), asked.end(), 1), s.count);
        } else {
            // Every other canvas keeps its pixels; the one that changed redraws no more than its part.
            EXPECT_EQ(std::count(asked.begin(), asked.end(), 0), s.count - 1) << "turn " << turn;
            EXPECT_FALSE(result.damage.empty()) << "turn " << turn;
            const Rect device = expected_damage.offset(s.offset.x, s.offset.y);
            const Rect bound{std::floor(device.x * s.scale) - 1, std::floor(device.y * s.scale) - 1,
                             std::ceil(device.width * s.scale) + 3, std::ceil(device.height * s.scale) + 3};
            for (const Rect& r : result.damage)
                EXPECT_EQ(r.intersection(bound), r) << "turn " << turn << ": damage beyond the mark";
        }
        Compositor within(s.scale);
        Image expected(w, h, s.scale);
        within.render(*small_window, expected, 0);
        auto m = testing::compare_images(image, expected, "painted_parts_" + std::to_string(turn), {0, 0});
        EXPECT_TRUE(m) << "turn " << turn << ": " << m.message;
    }
    EXPECT_LT(peak - std::min(peak, before), size_t(512) << 20);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ManyCanvasCases,
                         ::testing::Values(ManyCanvases{1200, 780, 3000, 1, {0, 0}},
                                           // Off the pixel grid at a fractional scale, as a plot in a window.
                                           ManyCanvases{600, 390, 1200, 1.5, {0.3, 0.45}}));

TEST(CompositorTest, LayersPaintingPartOfTheirBoxPastTheBudgetDrawTheSamePicture) {
    // Ten layers that each say they paint a 3000-point square of their 4000-point box: a few of those
    // parts fill the budget, and the rest draw what the window shows of theirs on every frame.
    for (const double scale : {1.0, 1.5}) {
        std::vector<std::vector<Rect>> asked(10);
        std::vector<double> shade(10, 0.2);
        const auto scene = [&](bool parts) {
            auto root = root_of(64, 64);
            auto plot = box({0.4, 0.6, 64, 64}, {0, 0, 0, 0});
            root->add_sublayer(plot);
            std::vector<std::shared_ptr<Layer>> layers;
            for (size_t i = 0; i < 10; ++i) {
                auto l = box({0, 0, 4000, 4000}, {0, 0, 0, 0});
                l->set_draw_delegate([&asked, &shade, parts, i](canvas::Canvas2D& c, const Rect& dirty) {
                    if (parts) asked[i].push_back(dirty);
                    c.set_fill_color({0, double(i) / 10, 1, shade[i]});
                    c.fill_rect({double(i) * 6 + 0.3, double(i) * 5 + 0.7, 5, 5});
                    c.fill_rect({2900, 2900, 40, 40});
                });
                if (parts) l->set_drawn_area(Rect{0, 0, 3000, 3000});
                plot->add_sublayer(l);
                layers.push_back(l);
            }
            return std::pair(root, layers);
        };
        auto [root, layers] = scene(true);
        auto [whole_root, whole_layers] = scene(false);
        Compositor compositor(scale), whole(scale);
        Image image(int(64 * scale), int(64 * scale), scale), expected(int(64 * scale), int(64 * scale), scale);
        for (int turn = 0; turn < 2; ++turn) {
            if (turn == 1) {
                shade[9] = 0.9;
                layers[9]->set_needs_display();
                whole_layers[9]->set_needs_display();
            }
            compositor.render(*root, image, 0);
            whole.render(*whole_root, expected, 0);
            auto m = testing::compare_images(image, expected, "painted_parts_past_budget", {0, 0});
            EXPECT_TRUE(m) << "scale " << scale << ", turn " << turn << ": " << m.message;
        }
        // The first layers keep their parts whole; the last ones draw no more than the window shows.
        // At scale 1.5 a part is longer than a backing kept whole, and each keeps what is shown alone.
        if (scale == 1)
            EXPECT_EQ(asked[0].front(), (Rect{0, 0, 3000, 3000}));
        else
            EXPECT_LT(asked[0].front().width, 100);
        EXPECT_LT(asked[9].back().width, 100) << scale;
        EXPECT_EQ(asked[9].size(), 2u) << scale;
    }
}

TEST(CompositorTest, PartsLongerThanABackingSideDrawTheSamePictureInBoundedMemory) {
    // At scale 2: parts 40,000 device pixels long, past what an image surface can hold, and a square
    // one past the longest side a backing is kept whole for. Each is drawn as its whole box would be,
    // keeping no more than one backing of that longest side.
    struct Part {
        const char* name;
        Rect frame, drawn, mark;
    };
    const Part parts[] = {
        {"wide", {0, 0, 24000, 64}, {0, 2, 20000, 40}, {19000, 10, 30, 20}},
        {"tall", {0, 0, 64, 24000}, {3, 0, 40, 20000}, {10, 19000, 30, 20}},
        {"square", {0, 0, 4000, 4000}, {0, 0, 3000, 3000}, {2900, 2900, 40, 40}},
    };
    const double scale = 2;
    for (const Part& part : parts) {
        const auto scene = [&part](bool says) {
            auto root = root_of(64, 64);
            auto plot = box({0.25, 0.5, 64, 64}, {0, 0, 0, 0});
            root->add_sublayer(plot);
            auto l = box(part.frame, {0, 0, 0, 0});
            l->set_draw_delegate([&part](canvas::Canvas2D& c, const Rect&) {
                // A faint wash over the whole part, so a backing kept for it would be written through.
                c.set_fill_color({0.1, 0.3, 0.8, 0.1});
                c.fill_rect(part.drawn);
                c.set_fill_color({0.8, 0.2, 0.1, 0.7});
                c.fill_rect({4.3, 6.7, 30, 20});
                c.fill_rect(part.mark);
            });
            if (says) l->set_drawn_area(part.drawn);
            plot->add_sublayer(l);
            return std::pair(root, l);
        };
        auto [root, layer] = scene(true);
        auto [whole_root, whole_layer] = scene(false);
        Compositor compositor(scale), whole(scale);
        Image image(128, 128, scale), expected(128, 128, scale);
        const size_t before = resident_bytes();
        for (int turn = 0; turn < 2; ++turn) {
            if (turn == 1) {
                layer->set_needs_display_in_rect({0, 0, 20, 20});
                whole_layer->set_needs_display_in_rect({0, 0, 20, 20});
            }
            compositor.render(*root, image, 0);
            whole.render(*whole_root, expected, 0);
            auto m = testing::compare_images(image, expected, std::string("long_part_") + part.name, {0, 0});
            EXPECT_TRUE(m) << part.name << ", turn " << turn << ": " << m.message;
        }
        const size_t grown = resident_bytes() - std::min(resident_bytes(), before);
        EXPECT_LT(grown, size_t(4096) * 4096 * 4) << part.name;
    }
}

TEST(CompositorTest, AClippingLayerPaintingPartOfItsBoxUnderPerspectiveDrawsAndDamagesItsSublayers) {
    // The layer paints a small square of its box; its sublayer lies outside that square but inside
    // the box it clips to, so the warped subtree reaches as far as the box.
    const auto scene = [](bool says) {
        auto root = root_of(64, 48);
        auto panel = box({12, 8, 40, 32}, {0, 0, 0, 0});
        panel->set_masks_to_bounds(true);
        panel->set_draw_delegate([](canvas::Canvas2D& c, const Rect&) {
            c.set_fill_color({0.2, 0.5, 0.9, 1});
            c.fill_rect({2, 2, 8, 8});
        });
        if (says) panel->set_drawn_area(Rect{2, 2, 8, 8});
        auto sub = box({22, 16, 12, 12}, {1, 0.8, 0, 1});
        panel->add_sublayer(sub);
        panel->set_transform(Transform3D::perspective(60).after(Transform3D::rotation(0.7, 0, 1, 0)));
        root->add_sublayer(panel);
        return std::pair(root, sub);
    };
    auto [root, sub] = scene(true);
    auto [whole_root, whole_sub] = scene(false);
    Compositor compositor, whole;
    Image image(64, 48), expected(64, 48);
    for (int turn = 0; turn < 2; ++turn) {
        if (turn == 1) {
            sub->set_background_color({0.1, 0.7, 0.2, 1});
            whole_sub->set_background_color({0.1, 0.7, 0.2, 1});
        }
        const CompositeResult result = compositor.render(*root, image, 0);
        const CompositeResult whole_result = whole.render(*whole_root, expected, 0);
        auto m = testing::compare_images(image, expected, "perspective_painted_part", {0, 0});
        EXPECT_TRUE(m) << "turn " << turn << ": " << m.message;
        ASSERT_FALSE(result.damage.empty()) << turn;
        const auto united = [](const std::vector<Rect>& rects) {
            Rect all = rects.front();
            for (const Rect& r : rects) all = all.united(r);
            return all;
        };
        EXPECT_EQ(united(result.damage), united(whole_result.damage)) << turn;
    }
}

TEST(CompositorTest, BackingsOfLayersGoneOrShrunkLeaveRoomForOthersToBeKept) {
    // Four backings of these fill the budget; a kept backing is asked for its dirty rect alone, one
    // past the budget for all it shows on every frame it is drawn.
    auto root = root_of(64, 64);
    std::vector<std::shared_ptr<Layer>> big;
    std::vector<std::vector<Rect>> asked(6);
    for (size_t i = 0; i < 6; ++i) {
        auto l = box({0, 0, 4000, 4000}, {0, 0, 0, 0});
        l->set_draw_delegate([&asked, i](canvas::Canvas2D& c, const Rect& dirty) {
            asked[i].push_back(dirty);
            c.set_fill_color({0, 0, 1, 0.2});
            c.fill_rect({double(i * 8), 0, 4, 4});
        });
        root->add_sublayer(l);
        big.push_back(l);
    }
    Compositor compositor;
    Image image(64, 64);
    compositor.render(*root, image, 0);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(asked[i].back(), (Rect{0, 0, 4000, 4000})) << i;
    EXPECT_LT(asked[4].back().width, 100);
    const Rect small{1, 1, 2, 2};
    big[5]->set_needs_display_in_rect(small);
    compositor.render(*root, image, 0);
    EXPECT_NE(asked[5].back(), small);

    big[0]->set_frame({0, 0, 64, 64});
    big[1]->remove_from_superlayer();
    big[1].reset();
    compositor.render(*root, image, 0);
    EXPECT_EQ(asked[4].back(), (Rect{0, 0, 4000, 4000}));
    EXPECT_EQ(asked[5].back(), (Rect{0, 0, 4000, 4000}));
    big[5]->set_needs_display_in_rect(small);
    compositor.render(*root, image, 0);
    EXPECT_EQ(asked[5].back(), small);
    // The picture is still the one a fresh compositor draws.
    Compositor fresh;
    Image full(64, 64);
    fresh.render(*root, full, 0);
    auto m = testing::compare_images(image, full, "budget_given_back", {0, 0});
    EXPECT_TRUE(m) << m.message;
}

// Counts the delegates drawn on a worker among those drawn beside others. The first such delegate
// the compositor's own thread draws is held until a worker has drawn one (for at most 10 s), so
// that however busy the machine, the workers take part in the frame.
class WorkerDraws {
public:
    explicit WorkerDraws(std::thread::id compositor) : m_compositor(compositor) {}
    void note() {
        std::unique_lock guard(m_lock);
        if (std::this_thread::get_id() != m_compositor) {
            ++m_count;
            m_changed.notify_all();
        } else if (!m_held) {
            m_held = true;
            m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_count > 0; });
        }
    }
    int count() {
        std::lock_guard guard(m_lock);
        return m_count;
    }

private:
    const std::thread::id m_compositor;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
    bool m_held = false;
};

// A ring of thin antialiased wedges, each a canvas of its own over the whole plot, some saying what
// part they paint, one faded (drawn through a group), one under perspective (drawn flat), one whose
// delegate answers that it may not draw beside others now. Drawn side by side, the picture is the
// one each drawn in turn gives, byte for byte, frame after frame as the wedges turn; each delegate
// is asked as often as drawn in turn, once for each redraw it needs, and reads the time on the
// clock the compositor's thread runs on.
TEST(CompositorTest, DelegatesThatDrawConcurrentlyDrawTheSamePictureAsOneAtATime) {
    constexpr int COUNT = 48;
    constexpr double SIDE = 160;
    std::vector<double> turn(size_t(COUNT), 0.0);
    const auto wedge = [&](int i) {
        const double a0 = i * 2 * M_PI / COUNT + turn[size_t(i)], a1 = a0 + 2 * M_PI / COUNT * 0.8;
        canvas::Path p;
        p.arc({SIDE / 2, SIDE / 2}, 70, a0, a1);
        p.arc({SIDE / 2, SIDE / 2}, 30, a1, a0, true);
        p.close();
        return p;
    };
    const auto part = [&](int i) { return wedge(i).bounds().inset(-3, -3); };
    struct Tree {
        std::shared_ptr<Layer> root;
        std::vector<std::shared_ptr<Layer>> slices;
        std::vector<int> asked = std::vector<int>(size_t(COUNT), 0);
        // Delegates that ran on another thread than the compositor's.
        std::vector<int> elsewhere = std::vector<int>(size_t(COUNT), 0);
        // Redraws that found the time on another clock than the compositor's thread runs on.
        std::atomic<int> off_clock{0};
        std::unique_ptr<WorkerDraws> workers;
    };
    const std::thread::id here = std::this_thread::get_id();
    const auto build = [&](Tree& t, bool concurrent) {
        if (concurrent) t.workers = std::make_unique<WorkerDraws>(here);
        t.root = root_of(SIDE, SIDE);
        auto plot = box({0, 0, SIDE, SIDE}, {0, 0, 0, 0});
        t.root->add_sublayer(plot);
        for (int i = 0; i < COUNT; ++i) {
            auto c = box({0, 0, SIDE, SIDE}, {0, 0, 0, 0});
            c->set_draw_delegate([&, i, tree = &t](canvas::Canvas2D& canvas, const Rect&) {
                ++tree->asked[size_t(i)];
                if (std::this_thread::get_id() != here) ++tree->elsewhere[size_t(i)];
                if (tree->workers) tree->workers->note();
                if (!(kiv_core::time::now() == kiv_core::time::Instant{1000, 0})) ++tree->off_clock;
                const canvas::Path p = wedge(i);
                canvas.set_fill_color({0.1 + 0.8 * i / COUNT, 0.4, 0.9 - 0.8 * i / COUNT, 1});
                canvas.fill_path(p);
                canvas.set_stroke_color({1, 1, 1, 1});
                canvas.set_line_width(1);
                canvas.stroke_path(p);
            });
            if (i % 2 == 0) c->set_drawn_area(part(i));
            if (i == 5) c->set_opacity(0.5);
            if (i == 7) c->set_transform(Transform3D::perspective(400).after(Transform3D::rotation(0.3, 0, 1, 0)));
            if (concurrent) c->set_draws_concurrently([i] { return i != 9; });
            plot->add_sublayer(c);
            t.slices.push_back(c);
        }
    };
    const auto entered = kiv_core::time::Clock::manual().enter();
    Tree beside, alone;
    build(beside, true);
    build(alone, false);
    Compositor a(2), b(2);
    Image ia(int(SIDE * 2), int(SIDE * 2), 2), ib(int(SIDE * 2), int(SIDE * 2), 2);
    for (int frame = 0; frame < 4; ++frame) {
        for (Tree* t : {&beside, &alone}) std::fill(t->asked.begin(), t->asked.end(), 0);
        std::vector<int> redrawn(size_t(COUNT), frame == 0 ? 1 : 0);
        if (frame > 0) {
            // Every wedge turns a little (the last frame: every third), out of what it painted.
            for (int i = 0; i < COUNT; ++i) {
                if (frame == 3 && i % 3 != 0) continue;
                const Rect was = part(i);
                turn[size_t(i)] += 0.013 * frame;
                redrawn[size_t(i)] = 1;
                for (Tree* t : {&beside, &alone}) {
                    auto& c = t->slices[size_t(i)];
                    if (i % 2 == 0) c->set_drawn_area(part(i));
                    c->set_needs_display_in_rect(was.united(part(i)));
                }
            }
        }
        a.render(*beside.root, ia, 0);
        b.render(*alone.root, ib, 0);
        auto m = testing::compare_images(ia, ib, "concurrent_delegates_" + std::to_string(frame), {0, 0});
        EXPECT_TRUE(m) << "frame " << frame << ": " << m.message;
        EXPECT_EQ(beside.asked, alone.asked) << "frame " << frame;
        // The one drawn flat keeps no pixels: it is drawn wherever the frame redraws it.
        beside.asked[7] = redrawn[7];
        EXPECT_EQ(beside.asked, redrawn) << "frame " << frame;
    }
    // Delegates that do not draw concurrently, or not now, or that are drawn flat under perspective,
    // ran on the compositor's thread.
    EXPECT_EQ(std::count(alone.elsewhere.begin(), alone.elsewhere.end(), 0), COUNT);
    for (int i : {7, 9}) EXPECT_EQ(beside.elsewhere[size_t(i)], 0) << i;
    // With more than one core some ran on a worker, which then read the time on the clock here.
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(std::accumulate(beside.elsewhere.begin(), beside.elsewhere.end(), 0), 0);
    }
    EXPECT_EQ(beside.off_clock, 0);
    EXPECT_EQ(alone.off_clock, 0);
}

// Frames of a running change whose delegates draw beside one another: marks that come, go, hide,
// turn transparent or move where a clip hides them between such frames draw as a compositor that
// draws each delegate in turn on its own thread draws them, each asked as often.
TEST(CompositorTest, DelegatesDrawingConcurrentlyDrawTheSamePictureAsTheTreeChanges) {
    constexpr int COUNT = 24, MOST = 32;
    constexpr double SIDE = 40;
    const auto part = [](double shift) { return Rect{4 + std::fmod(shift, 12), 8, 16, 16}; };
    struct Tree {
        std::shared_ptr<Layer> root, clipper;
        std::vector<std::shared_ptr<Layer>> marks = std::vector<std::shared_ptr<Layer>>(size_t(MOST));
        std::vector<int> asked = std::vector<int>(size_t(MOST), 0);
        std::unique_ptr<WorkerDraws> workers;
    };
    std::vector<double> shift(size_t(MOST), 0.0);
    const std::thread::id here = std::this_thread::get_id();
    const auto mark = [&](Tree& t, int id, bool concurrent) {
        auto c = box({SIDE * (id % 12), SIDE * (id / 12 % 2), SIDE, SIDE}, {0, 0, 0, 0});
        c->set_draw_delegate([&, id, tree = &t](canvas::Canvas2D& canvas, const Rect&) {
            ++tree->asked[size_t(id)];
            if (tree->workers) tree->workers->note();
            const Rect r = part(shift[size_t(id)]);
            canvas::Path p;
            p.arc({r.x + r.width / 2, r.y + r.height / 2}, r.width / 2 - 1, 0, 2 * M_PI);
            p.close();
            canvas.set_fill_color({0.2 + 0.6 * id / MOST, 0.4, 0.8 - 0.6 * id / MOST, 1});
            canvas.fill_path(p);
            canvas.set_stroke_color({1, 1, 1, 1});
            canvas.stroke_path(p);
        });
        if (id % 2 == 0) c->set_drawn_area(part(0).inset(-2, -2));
        if (concurrent) c->set_draws_concurrently([] { return true; });
        t.marks[size_t(id)] = c;
        return c;
    };
    const auto build = [&](Tree& t, bool concurrent) {
        if (concurrent) t.workers = std::make_unique<WorkerDraws>(here);
        t.root = root_of(SIDE * 12, SIDE * 2);
        // A clip far from every mark: one moved under it touches no pixel.
        t.clipper = box({0, 0, SIDE, SIDE}, {0, 0, 0, 0});
        t.clipper->set_masks_to_bounds(true);
        t.root->add_sublayer(t.clipper);
        for (int id = 0; id < COUNT; ++id) t.root->add_sublayer(mark(t, id, concurrent));
    };
    Tree beside, alone;
    build(beside, true);
    build(alone, false);
    Compositor a(2), b(2);
    Image ia(int(SIDE * 24), int(SIDE * 4), 2), ib(int(SIDE * 24), int(SIDE * 4), 2);
    for (int frame = 0; frame < 6; ++frame) {
        for (Tree* t : {&beside, &alone}) {
            std::fill(t->asked.begin(), t->asked.end(), 0);
            Tree& tree = *t;
            switch (frame) {
            case 2:
                tree.marks[3]->remove_from_superlayer();
                tree.root->add_sublayer(mark(tree, COUNT, t == &beside));
                break;
            case 3:
                tree.marks[4]->set_hidden(true);
                tree.marks[5]->set_opacity(0);
                tree.marks[6]->remove_from_superlayer();
                tree.marks[6]->set_frame({SIDE * 2, 0, SIDE, SIDE});
                tree.clipper->add_sublayer(tree.marks[6]);
                break;
            case 5:
                tree.marks[4]->set_hidden(false);
                tree.marks[5]->set_opacity(1);
                tree.marks[6]->remove_from_superlayer();
                tree.marks[6]->set_frame({SIDE * 6, 0, SIDE, SIDE});
                tree.root->add_sublayer(tree.marks[6]);
                break;
            default: break;
            }
        }
        if (frame > 0) {
            for (int id = 0; id <= COUNT; ++id) shift[size_t(id)] += 1.5;
            for (Tree* t : {&beside, &alone}) {
                for (int id = 0; id <= COUNT; ++id) {
                    auto& c = t->marks[size_t(id)];
                    if (!c) continue;
                    if (id % 2 == 0) c->set_drawn_area(part(shift[size_t(id)]).inset(-2, -2));
                    c->set_needs_display();
                }
            }
        }
        a.render(*beside.root, ia, 0);
        b.render(*alone.root, ib, 0);
        auto m = testing::compare_images(ia, ib, "concurrent_tree_" + std::to_string(frame), {0, 0});
        EXPECT_TRUE(m) << "frame " << frame << ": " << m.message;
        EXPECT_EQ(beside.asked, alone.asked) << "frame " << frame;
    }
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(beside.workers->count(), 0);
    }
}

// A delegate drawing beside others that throws fails the frame; every redraw that did not finish
// stays waiting for its layer, so the next full frame shows each canvas as a fresh compositor draws
// it: a few redraws, drawn in turn on the compositor's thread, and many, spread over the workers;
// each canvas redrawn whole, or in the part of its box that changed, the thrower having drawn
// part of its picture or none.
TEST(CompositorTest, RedrawsBesideAThrowingDelegateWaitForTheNextFrame) {
    struct Case {
        int count;
        double dirty;     // the width of the part of each box redrawn
        bool drew_first;  // the thrower draws a mark before it throws
    };
    for (const Case scene : {Case{4, 64, false}, Case{16, 64, false}, Case{4, 60, true}, Case{16, 60, true},
                         Case{16, 64, true}}) {
        const int count = scene.count;
        const bool drew_first = scene.drew_first;
        SCOPED_TRACE(::testing::Message() << count << " canvases, " << scene.dirty << " wide, "
                                          << (drew_first ? "drew first" : "drew nothing"));
        constexpr double SIDE = 64;
        constexpr int THROWER = 1;
        std::vector<double> shift(size_t(count), 0.0);
        std::atomic<bool> armed{false};
        auto root = root_of(SIDE * count, SIDE);
        std::vector<std::shared_ptr<Layer>> canvases;
        for (int i = 0; i < count; ++i) {
            auto c = box({SIDE * i, 0, SIDE, SIDE}, {0, 0, 0, 0});
            c->set_draw_delegate([&, i](canvas::Canvas2D& canvas, const Rect&) {
                if (i == THROWER && armed) {
                    if (drew_first) {
                        canvas.set_fill_color({0.9, 0.1, 0.1, 0.7});
                        canvas.fill_rect({2, 2, 50, 50});
                    }
                    armed = false;
                    throw std::runtime_error("no picture");
                }
                canvas.set_fill_color({0.2 + 0.6 * i / count, 0.5, 0.3, 1});
                canvas.fill_rect({8 + shift[size_t(i)], 8, 30, 30});
            });
            c->set_draws_concurrently([] { return true; });
            root->add_sublayer(c);
            canvases.push_back(c);
        }
        Compositor compositor;
        Image image(int(SIDE * count), int(SIDE));
        compositor.render(*root, image, 0);
        for (int i = 0; i < count; ++i) {
            shift[size_t(i)] = 20;
            canvases[size_t(i)]->set_needs_display_in_rect({0, 0, scene.dirty, SIDE});
        }
        armed = true;
        EXPECT_THROW(compositor.render(*root, image, 0), std::runtime_error);
        EXPECT_FALSE(armed);
        compositor.invalidate();
        compositor.render(*root, image, 0);
        Compositor fresh;
        Image full(int(SIDE * count), int(SIDE));
        fresh.render(*root, full, 0);
        auto m = testing::compare_images(image, full, "redrawn_after_throw_" + std::to_string(count), {0, 0});
        EXPECT_TRUE(m) << m.message;
    }
}


// A shadow reaches past its shape: a part of a canvas redrawn where only the shadow of a shape
// outside it falls shows that shadow as a fresh compositor draws it, also where the part cuts
// through it; a few canvases drawn in turn and many beside on the workers, at two scales.
TEST(CompositorTest, APartRedrawnWhereAShadowFallsShowsTheShadowOfShapesOutsideIt) {
    struct Case {
        const char* name;
        Rect dirty;  // in each canvas's own space
    };
    const Case cases[] = {
        {"the shadow alone", {40, 0, 24, 64}},
        {"through the shape and its shadow", {20, 20, 10, 40}},
        {"a corner", {44, 44, 20, 20}},
        {"the whole box", {0, 0, 64, 64}},
    };
    for (const double scale : {1.0, 2.0})
        for (const int count : {3, 16})
            for (const Case& scene : cases) {
                SCOPED_TRACE(::testing::Message() << scene.name << ", scale " << scale << ", " << count << " canvases");
                constexpr double SIDE = 64;
                auto root = root_of(SIDE * count, SIDE);
                std::vector<std::shared_ptr<Layer>> canvases;
                for (int i = 0; i < count; ++i) {
                    auto c = box({SIDE * i, 0, SIDE, SIDE}, {0, 0, 0, 0});
                    c->set_draw_delegate([i, count](canvas::Canvas2D& canvas, const Rect&) {
                        canvas.set_shadow({{10, 6}, 8, {0, 0, 0, 0.7}});
                        canvas.set_fill_color({0.2 + 0.6 * i / count, 0.5, 0.8, 0.9});
                        canvas::Path e;
                        e.add_ellipse({6, 8, 30, 34});
                        canvas.fill_path(e);
                    });
                    c->set_draws_concurrently([] { return true; });
                    root->add_sublayer(c);
                    canvases.push_back(c);
                }
                const int w = int(SIDE * count * scale), h = int(SIDE * scale);
                Compositor compositor(scale);
                Image image(w, h, scale);
                compositor.render(*root, image, 0);
                for (const auto& c : canvases) c->set_needs_display_in_rect(scene.dirty);
                compositor.render(*root, image, 0);
                Compositor fresh(scale);
                Image full(w, h, scale);
                fresh.render(*root, full, 0);
                auto m = testing::compare_images(image, full, "shadow_part_" + std::to_string(count), {0, 0});
                EXPECT_TRUE(m) << m.message;
            }
}

// A delegate drawing beside others inside a group fails the frame in the middle of the group; the
// next frame draws a backdrop blur exactly as a fresh compositor draws it.
TEST(CompositorTest, ABackdropAfterAThrowInsideAGroupDrawsAsFresh) {
    constexpr double SIDE = 32;
    constexpr int COUNT = 16, THROWER = 1;
    std::atomic<bool> armed{false};
    auto root = box({0, 0, SIDE * COUNT, SIDE}, {0, 0, 0, 0});  // clear: the target keeps alpha
    auto group = box({0, 0, SIDE * COUNT, SIDE}, {0, 0, 0, 0});
    group->set_opacity(0.5);
    root->add_sublayer(group);
    std::vector<std::shared_ptr<Layer>> canvases;
    for (int i = 0; i < COUNT; ++i) {
        auto c = box({SIDE * i, 0, SIDE, SIDE}, {0, 0, 0, 0});
        c->set_draw_delegate([&armed, i](canvas::Canvas2D& canvas, const Rect&) {
            if (i == THROWER && armed.exchange(false)) throw std::runtime_error("no picture");
            canvas.set_fill_color({0.2 + 0.6 * i / COUNT, 0.5, 0.3, 1});
            canvas.fill_rect({4, 4, 24, 24});
        });
        c->set_draws_concurrently([] { return true; });
        group->add_sublayer(c);
        canvases.push_back(c);
    }
    auto glass = box({8, 0, SIDE * 3, SIDE}, {0, 0, 0, 0});
    glass->set_backdrop_blur(3);
    root->add_sublayer(glass);

    Compositor compositor;
    Image image(int(SIDE * COUNT), int(SIDE));
    compositor.render(*root, image, 0);
    for (auto& c : canvases) c->set_needs_display();
    armed = true;
    EXPECT_THROW(compositor.render(*root, image, 0), std::runtime_error);
    compositor.invalidate();
    compositor.render(*root, image, 0);

    Compositor fresh;
    Image full(int(SIDE * COUNT), int(SIDE));
    fresh.render(*root, full, 0);
    auto m = testing::compare_images(image, full, "backdrop_after_throw_in_group", {0, 0});
    EXPECT_TRUE(m) << m.message;
}

}  // namespace
}  // namespace kiv_host::layer

namespace kiv_host::layer {
namespace {

// A scene of many small translucent marks, each a delegate on a box as large as its plot, laid out
// under a container with a look of its own; the same scene is drawn a second way, each delegate's
// picture made beforehand and given as the layer's contents image, which is composited whole.
struct MarkScene {
    const char* name;
    double scale;
    Rect plot;              // the container's frame, in points
    double opacity;         // the container's
    bool clips;             // the container masks to its bounds
    double corner;          // the container's corner radius
    Transform3D transform;  // the container's
    bool parts;             // the marks say what part of their box they paint
};

class MarkSceneCases : public ::testing::TestWithParam<MarkScene> {};

TEST_P(MarkSceneCases, MarksLaidOverRowByRowDrawTheSamePictureAsTheirWholePictures) {
    const MarkScene s = GetParam();
    constexpr int COUNT = 160;
    constexpr double W = 220, H = 160;
    std::vector<double> turn(size_t(COUNT), 0.0);
    // Thin slanted wedges of a ring, overlapping their neighbours, in translucent colours, with a
    // few opaque ones and a white edge.
    const auto wedge = [&](int i) {
        const double a0 = i * 2 * M_PI / COUNT * 1.7 + turn[size_t(i)], a1 = a0 + 0.09;
        canvas::Path p;
        p.arc({W / 2, H / 2}, 75 - (i % 5) * 3, a0, a1);
        p.arc({W / 2, H / 2}, 25 + (i % 7) * 2, a1, a0, true);
        p.close();
        return p;
    };
    const auto paint = [&](int i, canvas::Canvas2D& c) {
        c.set_fill_color({0.1 + 0.8 * i / COUNT, double(i % 3) / 3, 0.9 - 0.8 * i / COUNT, i % 9 == 0 ? 1.0 : 0.55});
        const canvas::Path p = wedge(i);
        c.fill_path(p);
        c.set_stroke_color({1, 1, 1, 0.8});
        c.set_line_width(0.7);
        c.stroke_path(p);
    };
    const int w = int(std::ceil(W * s.scale)), h = int(std::ceil(H * s.scale));
    const auto build = [&](bool whole, std::vector<std::shared_ptr<Layer>>& marks) {
        auto root = root_of(W, H);
        auto plot = box(s.plot, {0.2, 0.3, 0.1, 0.3});
        plot->set_opacity(s.opacity);
        plot->set_masks_to_bounds(s.clips);
        plot->set_corner_radius(s.corner);
        plot->set_transform(s.transform);
        root->add_sublayer(plot);
        marks.clear();
        for (int i = 0; i < COUNT; ++i) {
            auto mark = box({-3, -2, W, H}, {0, 0, 0, 0});
            if (whole) {
                auto picture = std::make_shared<Image>(w, h, s.scale);
                {
                    canvas::Canvas2D c(*picture);
                    paint(i, c);
                }
                mark->set_contents(picture);
            } else {
                mark->set_draw_delegate([&paint, i](canvas::Canvas2D& c, const Rect&) { paint(i, c); });
                if (s.parts) mark->set_drawn_area(wedge(i).bounds().inset(-2, -2));
                mark->set_draws_concurrently([] { return true; });
            }
            plot->add_sublayer(mark);
            marks.push_back(mark);
        }
        return root;
    };
    std::vector<std::shared_ptr<Layer>> marks, pictures;
    auto root = build(false, marks);
    Compositor compositor(s.scale);
    Image image(w, h, s.scale);
    for (int frame = 0; frame < 3; ++frame) {
        if (frame > 0) {
            // Some marks turn: the frame redraws where they were and are, over the others' kept pixels.
            for (int i = frame; i < COUNT; i += 7) {
                const Rect was = wedge(i).bounds().inset(-2, -2);
                turn[size_t(i)] += 0.05 * frame;
                const Rect now = wedge(i).bounds().inset(-2, -2);
                if (s.parts) marks[size_t(i)]->set_drawn_area(now);
                marks[size_t(i)]->set_needs_display_in_rect(was.united(now));
            }
        }
        compositor.render(*root, image, 0);
        auto whole_root = build(true, pictures);
        Compositor fresh(s.scale);
        Image expected(w, h, s.scale);
        fresh.render(*whole_root, expected, 0);
        auto m = testing::compare_images(image, expected, std::string("mark_scene_") + s.name, {0, 0});
        EXPECT_TRUE(m) << s.name << ", frame " << frame << ": " << m.message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, MarkSceneCases,
    ::testing::Values(MarkScene{"plain", 1, {0, 0, 220, 160}, 1, false, 0, {}, true},
                      MarkScene{"whole_boxes", 1, {0, 0, 220, 160}, 1, false, 0, {}, false},
                      MarkScene{"moved_and_clipped", 1, {7, -5, 200, 150}, 1, true, 0, {}, true},
                      MarkScene{"translucent_group", 1, {3, 4, 210, 150}, 0.6, true, 0, {}, true},
                      MarkScene{"rounded_clip", 1, {0, 0, 220, 160}, 1, true, 30, {}, true},
                      MarkScene{"off_the_pixel_grid", 1, {0.4, 0.3, 220, 160}, 1, false, 0, {}, true},
                      MarkScene{"shifted", 1, {0, 0, 220, 160}, 0.8, false, 0, Transform3D::translation(6, -4), true},
                      MarkScene{"scale_2", 2, {5, 3, 210, 150}, 0.7, true, 0, {}, true},
                      MarkScene{"scale_1_5", 1.5, {0, 0, 220, 160}, 1, false, 0, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Many translucent ribbons, each a canvas of its own over the whole plot, so many that their
// backings pass the budget: those past it are drawn each frame, beside one another on the workers
// when their delegates may be, and laid on the window in bands of its rows. The ribbons overlap,
// some stand at another z than their place in the list, some lie under clipping layers (a plain
// and a rounded clip), some in a faded group; between frames they move, one hides, one changes
// its z, one goes and another comes. Drawn so, every frame is the one drawing each ribbon in turn
// on the compositor's thread gives, byte for byte, with each delegate asked as often.
struct RibbonScene {
    const char* name;
    double scale;
    // Whether every ribbon says what part of its box it paints, and where the plot stands.
    bool parts;
    Point offset;
    // How thick the ribbons are: thick ones fill most of the rows they cross.
    double thickness = 1;
    // How many: so many that the pieces waiting to be laid pass what may wait, and are laid on the
    // laying threads while the walk goes on to the next ones.
    int ribbons = 160;
};
class RibbonSceneCases : public ::testing::TestWithParam<RibbonScene> {};

TEST_P(RibbonSceneCases, RibbonsDrawnBesideOneAnotherDrawTheSamePictureAsOneAtATime) {
    const RibbonScene s = GetParam();
    // Enough whole canvases at this scale to take the budget, and the ribbons after them.
    static constexpr double W = 400, H = 300;
    const int w = int(std::ceil(W * s.scale)), h = int(std::ceil(H * s.scale));
    const int fill = int((size_t(300) << 20) / (size_t(w) * size_t(h) * 4)) + 1;
    const int RIBBONS = s.ribbons;
    std::vector<double> shift(size_t(RIBBONS + 1), 0.0);
    const auto ribbon = [&](int i) {
        const double x0 = 10 + (i * 37) % 150, x1 = x0 + 120 + (i * 13) % 110;
        const double y0 = 10 + (i * 53) % 240 + shift[size_t(i)];
        double y1 = 20 + (i * 29) % 250 - shift[size_t(i)] / 2;
        double t0 = (2 + i % 9) * s.thickness, t1 = (3 + (i * 7) % 11) * s.thickness;
        const double m = (x0 + x1) / 2;
        // Past the first 160, thin and steep, as the links of a large sankey are: a few pixels of
        // each row they cross.
        if (i >= 160) {
            y1 = std::min(H - 10, y0 + 120 + (i * 17) % 100);
            t0 = t1 = 1 + (i % 3) * 0.5;
        }
        canvas::Path p;
        p.move_to({x0, y0});
        p.cubic_to({m, y0}, {m, y1}, {x1, y1});
        p.line_to({x1, y1 + t1});
        p.cubic_to({m, y1 + t1}, {m, y0 + t0}, {x0, y0 + t0});
        p.close();
        return p;
    };
    const auto part = [&](int i) { return ribbon(i).bounds().inset(-2, -2); };
    struct Tree {
        std::shared_ptr<Layer> root, clip, rounded, faded, plot;
        std::vector<std::shared_ptr<Layer>> ribbons;
        std::vector<int> asked;
        std::atomic<int> elsewhere{0};
        std::unique_ptr<WorkerDraws> workers;
    };
    const std::thread::id here = std::this_thread::get_id();
    const auto make_ribbon = [&](Tree& t, int i, bool concurrent) {
        auto c = box({0, 0, W, H}, {0, 0, 0, 0});
        c->set_draw_delegate([&, i, tree = &t](canvas::Canvas2D& canvas, const Rect&) {
            ++tree->asked[size_t(i)];
            if (std::this_thread::get_id() != here) ++tree->elsewhere;
            if (tree->workers) tree->workers->note();
            const canvas::Path p = ribbon(i);
            canvas.set_fill_color({0.1 + 0.8 * (i % 11) / 11, 0.3 + 0.05 * (i % 7), 0.9 - 0.7 * (i % 5) / 5, 0.45});
            canvas.fill_path(p);
            canvas.set_stroke_color({0.1, 0.1, 0.2, 0.3});
            canvas.set_line_width(0.75);
            canvas.stroke_path(p);
        });
        if (s.parts) c->set_drawn_area(part(i));
        if (i % 9 == 4) c->set_z_position(1);
        if (concurrent) c->set_draws_concurrently([] { return true; });
        return c;
    };
    const auto build = [&](Tree& t, bool concurrent) {
        t.asked.assign(size_t(RIBBONS + 1), 0);
        if (concurrent) t.workers = std::make_unique<WorkerDraws>(here);
        t.root = root_of(W + 20, H + 20);
        t.plot = box({s.offset.x, s.offset.y, W, H}, {0, 0, 0, 0});
        t.root->add_sublayer(t.plot);
        // Whole canvases that take the budget first, each painting a faint band (drawn beside the
        // others too where the ribbons are, so that the same canvases keep their pixels).
        for (int k = 0; k < fill; ++k) {
            auto c = box({0, 0, W, H}, {0, 0, 0, 0});
            c->set_draw_delegate([k](canvas::Canvas2D& canvas, const Rect&) {
                canvas.set_fill_color({0.5, 0.2, 0.1, 0.05});
                canvas.fill_rect({double(k % 40) * 10, 0, 3, H});
            });
            if (concurrent) c->set_draws_concurrently([] { return true; });
            t.plot->add_sublayer(c);
        }
        t.clip = box({30, 20, 250, 180}, {0, 0, 0, 0});
        t.clip->set_masks_to_bounds(true);
        t.rounded = box({150, 90, 230, 190}, {0, 0, 0, 0});
        t.rounded->set_masks_to_bounds(true);
        t.rounded->set_corner_radius(24);
        t.faded = box({0, 0, W, H}, {0, 0, 0, 0});
        t.faded->set_opacity(0.7);
        t.plot->add_sublayer(t.clip);
        t.plot->add_sublayer(t.rounded);
        t.plot->add_sublayer(t.faded);
        for (int i = 0; i < RIBBONS; ++i) {
            auto c = make_ribbon(t, i, concurrent);
            // Most ribbons lie on the plot itself, in runs between those under the other layers;
            // past the first 160, in one long run.
            if (i >= 160) {
                t.plot->add_sublayer(c);
            } else if (i % 10 == 3) {
                c->set_frame({-30, -20, W, H});
                t.clip->add_sublayer(c);
            } else if (i % 10 == 6) {
                c->set_frame({-150, -90, W, H});
                t.rounded->add_sublayer(c);
            } else if (i % 20 == 9) {
                t.faded->add_sublayer(c);
            } else {
                t.plot->add_sublayer(c);
            }
            t.ribbons.push_back(c);
        }
    };
    Tree beside, alone;
    build(beside, true);
    build(alone, false);
    Compositor a(s.scale), b(s.scale);
    Image ia(int(std::ceil((W + 20) * s.scale)), int(std::ceil((H + 20) * s.scale)), s.scale);
    Image ib(ia.width(), ia.height(), s.scale);
    for (int frame = 0; frame < 4; ++frame) {
        if (frame > 0) {
            for (int i = 0; i < RIBBONS; ++i) {
                if (frame == 3 && i % 4 != 0) continue;
                shift[size_t(i)] += 1.37 * frame + (i % 3) * 0.41;
            }
            for (Tree* t : {&beside, &alone}) {
                for (int i = 0; i < RIBBONS; ++i) {
                    if (s.parts) t->ribbons[size_t(i)]->set_drawn_area(part(i));
                    t->ribbons[size_t(i)]->set_needs_display();
                }
                if (frame == 1) t->ribbons[17]->set_hidden(true);
                if (frame == 2) {
                    t->ribbons[17]->set_hidden(false);
                    t->ribbons[40]->set_z_position(2);
                    t->ribbons[41]->remove_from_superlayer();
                    t->plot->add_sublayer(make_ribbon(*t, RIBBONS, t == &beside));
                    t->clip->set_frame({40, 30, 240, 170});
                }
            }
        }
        a.render(*beside.root, ia, 0);
        b.render(*alone.root, ib, 0);
        ia.flush();
        ib.flush();
        bool same = true;
        for (int y = 0; y < ia.height() && same; ++y)
            same = std::memcmp(ia.row(y), ib.row(y), size_t(ia.width()) * 4) == 0;
        EXPECT_TRUE(same) << s.name << ", frame " << frame << ": "
                          << testing::compare_images(ia, ib, std::string("ribbons_") + s.name, {0, 0}).message;
        EXPECT_EQ(beside.asked, alone.asked) << s.name << ", frame " << frame;
    }
    EXPECT_EQ(alone.elsewhere, 0);
    // With more than one core the ribbons past the budget were drawn on the workers.
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(beside.elsewhere, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, RibbonSceneCases,
                         ::testing::Values(RibbonScene{"parts", 1, true, {10, 10}},
                                           RibbonScene{"whole_boxes", 1, false, {10, 10}},
                                           RibbonScene{"parts_scale_2", 2, true, {10, 10}},
                                           RibbonScene{"parts_off_the_pixel_grid", 1, true, {10.4, 9.7}},
                                           RibbonScene{"parts_scale_1_5", 1.5, true, {10, 10}},
                                           RibbonScene{"thick_parts", 1, true, {10, 10}, 12},
                                           RibbonScene{"many_parts_scale_2", 2, true, {10, 10}, 1, 4000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A layer that masks to its box draws its sublayers unclipped where its box holds all the clip
// leaves: a full-size view over a window, or one a small redraw lies within. Each case draws a
// disc that reaches past the box whole, as no mask at all leaves it where the box holds the
// window and else as a disc clipped to the box by its own drawing; then again in a small part,
// which leaves the pixels a fresh compositor drawing it whole leaves.
struct MaskHoldsClip {
    const char* name;
    Rect frame;
    double radius;
    double scale;
    // The part of the disc's layer redrawn in the second frame, in its own points.
    Rect redrawn;
    bool holds_window;
};
class MaskHoldsClipCases : public ::testing::TestWithParam<MaskHoldsClip> {};

TEST_P(MaskHoldsClipCases, MaskedSublayersDrawAsClipped) {
    const MaskHoldsClip c = GetParam();
    constexpr double W = 120, H = 90;
    enum class Mode { Masked, Open, SelfClipped };
    const auto tree = [&](Mode mode) {
        auto root = root_of(W, H);
        auto view = box(c.frame, {0, 0, 0, 0});
        view->set_masks_to_bounds(mode == Mode::Masked);
        view->set_corner_radius(c.radius);
        auto disc = box({-c.frame.x, -c.frame.y, W, H}, {0, 0, 0, 0});
        disc->set_draw_delegate([c, mode](canvas::Canvas2D& canvas, const Rect&) {
            if (mode == Mode::SelfClipped)
                canvas.clip(canvas::Path::rounded_rect(c.frame, canvas::CornerRadii::uniform(c.radius)));
            canvas::Path disc_path;
            disc_path.add_ellipse({-20, -15, 160, 120});
            canvas.set_fill_color({0.2, 0.4, 0.7, 0.6});
            canvas.fill_path(disc_path);
        });
        view->add_sublayer(disc);
        root->add_sublayer(view);
        return std::pair{root, disc};
    };
    const auto whole = [&](Mode mode) {
        auto drawn = tree(mode);
        Compositor fresh(c.scale);
        auto image = std::make_unique<Image>(int(std::ceil(W * c.scale)), int(std::ceil(H * c.scale)), c.scale);
        fresh.render(*drawn.first, *image, 0);
        image->flush();
        return image;
    };
    auto [root, disc] = tree(Mode::Masked);
    Compositor kept(c.scale);
    Image shown(int(std::ceil(W * c.scale)), int(std::ceil(H * c.scale)), c.scale);
    kept.render(*root, shown, 0);
    shown.flush();
    // Where the box holds the window no mask leaves the same bits; else the disc clipped by its own
    // drawing rounds its clipped edge once, not twice: a few steps of a channel there, where a disc
    // left unclipped differs by its whole colour.
    const auto first = whole(c.holds_window ? Mode::Open : Mode::SelfClipped);
    const auto first_match = testing::compare_images(shown, *first, std::string("mask_holds_clip_") + c.name,
                                                     c.holds_window ? testing::Tolerance{0, 0} : testing::Tolerance{4, 0});
    EXPECT_TRUE(first_match.ok) << c.name << ": " << first_match.message;
    disc->set_needs_display_in_rect(c.redrawn);
    kept.render(*root, shown, 0);
    shown.flush();
    const auto again = whole(Mode::Masked);
    const auto again_match =
        testing::compare_images(shown, *again, std::string("mask_holds_clip_again_") + c.name, {0, 0});
    EXPECT_TRUE(again_match.ok) << c.name << ", redrawn in part: " << again_match.message;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, MaskHoldsClipCases,
    ::testing::Values(MaskHoldsClip{"over_the_window", {-4, -3, 130, 98}, 0, 1, {50, 40, 6, 5}, true},
                      MaskHoldsClip{"off_the_pixel_grid", {-0.4, -0.3, 120.9, 90.7}, 0, 1.5, {50, 40, 6, 5}, true},
                      MaskHoldsClip{"rounded_over_the_window", {-12, -12, 144, 114}, 10, 2, {50, 40, 6, 5}, true},
                      MaskHoldsClip{"redrawn_within_a_small_box", {30.5, 20.25, 50, 40}, 0, 1, {12, 10, 8, 6}, false},
                      MaskHoldsClip{"redrawn_within_a_rounded_box", {30, 20, 50, 40}, 12, 1, {16, 12, 6, 5}, false},
                      MaskHoldsClip{"redrawn_across_the_edge", {30, 20, 50, 40}, 0, 2, {-6, -4, 12, 10}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv_host::layer
