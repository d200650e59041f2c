#include "kiv-host/layer/compositor.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/decor/decor.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/visual/visual.h"

#include <gtest/gtest.h>

#include <cmath>

namespace canvas = kiv_host::canvas;
namespace decor = kiv_platform_macos::decor;
namespace effects = kiv_core::effects;
namespace layer = kiv_host::layer;
namespace view = kiv_platform_macos::view;
namespace visual = kiv_platform_macos::visual;
using kiv_core::style::Color;
using kiv_core::style::ViewStyle;
using kiv_host::geometry::Point;
using kiv_host::geometry::Rect;

namespace {

constexpr double PI = 3.14159265358979323846;

effects::BoxShadow shadow(float x, float y, float blur, float spread, Color color, bool inset = false) {
    effects::BoxShadow s;
    s.x = x, s.y = y, s.blur = blur, s.spread = spread, s.color = color, s.inset = inset;
    return s;
}

effects::Gradient linear(float radians, std::vector<Color> colors) {
    effects::Gradient g;
    g.kind = effects::GradientKind::linear(radians);
    for (Color c : colors) g.stops.push_back({std::nullopt, c});
    return g;
}

effects::Filter filter(effects::FilterKind kind, float amount) {
    effects::Filter f;
    f.kind = kind;
    f.amount = amount;
    return f;
}

ViewStyle with(effects::Effects fx, ViewStyle s = {}) {
    s.effects = effects::shared(std::move(fx));
    return s;
}

// A node view of a size with a style, decorated once; `restyle` decorates it again.
struct Decorated {
    std::shared_ptr<view::KivView> v;
    Decorated(double w, double h, ViewStyle style, view::ViewKind kind = view::ViewKind::View) {
        v = view::KivView::create(7, kind);
        v->set_frame({0, 0, w, h});
        restyle(std::move(style));
    }
    void restyle(ViewStyle style) {
        v->state().style = std::move(style);
        decor::apply(*v);
    }
    layer::Layer& node() { return *v->layer(); }
    visual::Visual* fx() { return v->state().extras().decor ? v->state().extras().decor->visual.get() : nullptr; }
};

int count_named(const layer::Layer& l, const std::string& name) {
    int n = 0;
    for (auto& s : l.sublayers()) n += s->name() == name;
    return n;
}

}  // namespace

TEST(Visual, APlainViewAllocatesNoEffects) {
    Decorated d(50, 50, ViewStyle{});
    EXPECT_EQ(d.fx(), nullptr);
}

TEST(Visual, AnOuterShadowOverASeeThroughBoxShowsOnlyInARingAroundIt) {
    ViewStyle s;
    s.background_color = Color::rgba(255, 255, 255, 128);
    effects::Effects fx;
    fx.box_shadows = {shadow(0, 4, 8, 0, Color::rgba(0, 0, 0, 100))};
    Decorated d(100, 60, with(fx, s));
    ASSERT_NE(d.fx(), nullptr);
    ASSERT_TRUE(d.fx()->outer);
    auto& container = *d.fx()->outer->container;
    EXPECT_EQ(container.z_position(), -2048);
    EXPECT_EQ(container.superlayer(), &d.node());
    ASSERT_EQ(d.fx()->outer->layers.size(), 1u);
    auto& l = *d.fx()->outer->layers[0];
    EXPECT_EQ(l.shadow().radius, 4);
    EXPECT_EQ(l.shadow().offset, (Point{0, 4}));
    EXPECT_NEAR(l.shadow().opacity, 100 / 255.0, 1e-9);
    ASSERT_TRUE(l.fill_color());
    EXPECT_EQ(l.fill_color()->a, 1);
    // The ring: 4 (offset) + 16 (twice the blur) + 4 wide around the box, with the box cut out.
    auto ring = std::dynamic_pointer_cast<layer::ShapeLayer>(container.mask());
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->fill_rule(), canvas::FillRule::EvenOdd);
    EXPECT_EQ(ring->path().bounds(), (Rect{-24, -24, 148, 108}));
}

TEST(Visual, AnOuterShadowUnderAnOpaqueBoxNeedsNoRingAndNoFill) {
    ViewStyle s;
    s.background_color = Color::rgba(255, 255, 255, 255);
    effects::Effects fx;
    fx.box_shadows = {shadow(0, 4, 8, 0, Color::rgba(0, 0, 0, 100))};
    Decorated d(100, 60, with(fx, s));
    ASSERT_TRUE(d.fx()->outer);
    EXPECT_EQ(d.fx()->outer->container->mask(), nullptr);
    EXPECT_FALSE(d.fx()->outer->layers[0]->fill_color());
}

TEST(Visual, TheFirstShadowOfTheListIsDrawnOnTopAndSpreadGrowsItsShape) {
    effects::Effects fx;
    fx.box_shadows = {shadow(1, 1, 2, 5, Color::rgba(255, 0, 0, 255)), shadow(0, 0, 0, 0, Color::rgba(0, 0, 255, 255)),
                      shadow(9, 9, 9, 0, Color::rgba(0, 0, 0, 0))};  // transparent: left out
    ViewStyle s;
    s.border_radius = 10;
    Decorated d(40, 40, with(fx, s));
    auto& layers = d.fx()->outer->layers;
    ASSERT_EQ(layers.size(), 2u);
    // Later sublayers draw over earlier ones at the same depth.
    EXPECT_EQ(layers[0]->shadow().color, (canvas::Color{0, 0, 1, 1}));
    EXPECT_EQ(layers[1]->shadow().color, (canvas::Color{1, 0, 0, 1}));
    EXPECT_EQ(layers[1]->shadow().path->bounds(), (Rect{-5, -5, 50, 50}));
}

TEST(Visual, AnInsetShadowCastsFromAHoleMovedAndShrunkInsideTheBorder) {
    ViewStyle s;
    s.borders.widths = {1, 1, 1, 1};
    s.borders.colors.fill(Color::rgba(0, 0, 0, 255));
    effects::Effects fx;
    fx.box_shadows = {shadow(3, 3, 4, 2, Color::rgba(0, 0, 0, 200), true)};
    Decorated d(100, 80, with(fx, s));
    ASSERT_TRUE(d.fx()->inset);
    auto& container = *d.fx()->inset->container;
    EXPECT_EQ(container.z_position(), -1023.5);
    EXPECT_EQ(container.frame(), (Rect{1, 1, 98, 78}));
    EXPECT_TRUE(container.masks_to_bounds());
    auto& l = *d.fx()->inset->layers.at(0);
    EXPECT_EQ(l.shadow().offset, (Point{0, 0}));
    // The shadow path is a frame around the hole: its second subpath is the hole, inner box
    // (1, 1, 98, 78) moved by (3, 3) and shrunk by 2 per side.
    canvas::Path hole;
    int moves = 0;
    for (const auto& c : l.shadow().path->commands()) {
        if (c.verb == canvas::Path::Verb::Move) ++moves;
        if (moves < 2 || c.verb == canvas::Path::Verb::Close) continue;
        if (c.verb == canvas::Path::Verb::Move)
            hole.move_to(c.p[0]);
        else
            hole.line_to(c.verb == canvas::Path::Verb::Cubic ? c.p[2] : c.p[0]);
    }
    EXPECT_EQ(hole.bounds(), (Rect{6, 6, 94, 74}));
}

TEST(Visual, InsetShadowsAreLeftToTheContentOfDrawnViews) {
    effects::Effects fx;
    fx.box_shadows = {shadow(0, 0, 4, 0, Color::rgba(0, 0, 0, 200), true)};
    Decorated d(50, 20, with(fx), view::ViewKind::Text);
    EXPECT_EQ(d.fx(), nullptr);
}

TEST(Visual, GradientsClipByCornersWhenRadiiAgreeAndByAMaskWhenTheyDoNot) {
    effects::Effects fx;
    fx.background_images = {linear(PI, {Color::rgba(255, 0, 0, 255), Color::rgba(0, 0, 255, 255)})};
    ViewStyle same;
    same.border_radius = 10;
    Decorated a(100, 100, with(fx, same));
    ASSERT_EQ(a.fx()->gradients.size(), 1u);
    auto& g = *a.fx()->gradients[0];
    EXPECT_EQ(g.z_position(), -1023.75);
    EXPECT_EQ(g.corner_radius(), 10);
    EXPECT_TRUE(g.masks_to_bounds());
    EXPECT_EQ(g.mask(), nullptr);

    ViewStyle mixed;
    mixed.corner_radii = {10.0f, 0.0f, 10.0f, 0.0f};
    Decorated b(100, 100, with(fx, mixed));
    auto& h = *b.fx()->gradients[0];
    EXPECT_EQ(h.corner_radius(), 0);
    EXPECT_FALSE(h.masks_to_bounds());
    EXPECT_TRUE(std::dynamic_pointer_cast<layer::ShapeLayer>(h.mask()));
}

TEST(Visual, LinearGradientsRunAlongTheirAngleAcrossTheBox) {
    struct Case {
        double angle;
        Point start, end;
    };
    const Case cases[] = {{PI, {0.5, 0}, {0.5, 1}}, {PI / 2, {0, 0.5}, {1, 0.5}}, {0, {0.5, 1}, {0.5, 0}}};
    for (const auto& c : cases) {
        auto g = layer::GradientLayer::create();
        visual::shape_gradient(*g, linear(float(c.angle), {Color::rgba(0, 0, 0, 255), Color::rgba(255, 255, 255, 255)}),
                               200, 100);
        EXPECT_NEAR(g->start_point().x, c.start.x, 1e-6) << c.angle;
        EXPECT_NEAR(g->start_point().y, c.start.y, 1e-6) << c.angle;
        EXPECT_NEAR(g->end_point().x, c.end.x, 1e-6) << c.angle;
        EXPECT_NEAR(g->end_point().y, c.end.y, 1e-6) << c.angle;
        EXPECT_EQ(g->type(), layer::GradientType::Axial);
    }
}

TEST(Visual, ATransparentStopKeepsTheHueOfItsNeighbour) {
    auto g = layer::GradientLayer::create();
    visual::shape_gradient(*g,
                           linear(PI, {Color::rgba(0, 0, 0, 0), Color::rgba(0, 0, 255, 255), Color::rgba(0, 0, 0, 0),
                                       Color::rgba(255, 0, 0, 255), Color::rgba(7, 7, 7, 0)}),
                           10, 10);
    ASSERT_EQ(g->colors().size(), 5u);
    EXPECT_EQ(g->colors()[0], (canvas::Color{0, 0, 1, 0}));  // the following stop's hue
    EXPECT_EQ(g->colors()[2], (canvas::Color{1, 0, 0, 0}));  // the following one wins over the preceding
    EXPECT_EQ(g->colors()[4], (canvas::Color{1, 0, 0, 0}));  // none follows: the preceding one
    EXPECT_EQ(g->locations(), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
}

TEST(Visual, RadialAndConicGradientsTakeTheirCentreAndReach) {
    effects::Gradient radial;
    radial.kind = effects::GradientKind::radial(effects::RadialSize::ClosestSide, true, 0.25f, 0.5f);
    radial.stops = {{std::nullopt, Color::rgba(0, 0, 0, 255)}, {std::nullopt, Color::rgba(255, 255, 255, 255)}};
    auto g = layer::GradientLayer::create();
    visual::shape_gradient(*g, radial, 200, 100);
    EXPECT_EQ(g->type(), layer::GradientType::Radial);
    EXPECT_EQ(g->start_point(), (Point{0.25, 0.5}));
    // Centre (50, 50): the closest side is 50 away on both axes.
    EXPECT_NEAR(g->end_point().x, 0.5, 1e-6);
    EXPECT_NEAR(g->end_point().y, 1.0, 1e-6);

    effects::Gradient conic = radial;
    conic.kind = effects::GradientKind::conic(float(PI / 2), 0.5f, 0.5f);
    visual::shape_gradient(*g, conic, 200, 100);
    EXPECT_EQ(g->type(), layer::GradientType::Conic);
    EXPECT_NEAR(g->end_point().x, 1.0, 1e-6);  // a quarter turn from the top points right
    EXPECT_NEAR(g->end_point().y, 0.5, 1e-6);
}

TEST(Visual, ARadialEllipseKeepsEachAxisAndAFlatOneBecomesABand) {
    struct Case {
        effects::RadialSize size;
        bool circle;
        float cx, cy;
        // The radii in points the layer's end point gives on a 200 x 100 box.
        double rx, ry;
    };
    const Case cases[] = {
        // Centre (50, 50): 50 to the nearest sides across, 50 up and down.
        {effects::RadialSize::ClosestSide, false, 0.25f, 0.5f, 50, 50},
        // Centre (100, 50): the farthest sides are 100 and 50 away; an ellipse keeps both.
        {effects::RadialSize::FarthestSide, false, 0.5f, 0.5f, 100, 50},
        {effects::RadialSize::FarthestSide, true, 0.5f, 0.5f, 100, 100},
        // On the left edge the closest side is 0 across: a thin upright band.
        {effects::RadialSize::ClosestSide, false, 0.0f, 0.5f, 1e-2, 1e4},
        // On the top edge it is 0 up and down: a thin level band.
        {effects::RadialSize::ClosestSide, false, 0.5f, 0.0f, 1e4, 1e-2},
    };
    for (const auto& c : cases) {
        effects::Gradient radial;
        radial.kind = effects::GradientKind::radial(c.size, c.circle, c.cx, c.cy);
        radial.stops = {{std::nullopt, Color::rgba(0, 0, 0, 255)}, {std::nullopt, Color::rgba(255, 255, 255, 255)}};
        auto g = layer::GradientLayer::create();
        visual::shape_gradient(*g, radial, 200, 100);
        SCOPED_TRACE(::testing::Message() << c.cx << "," << c.cy << " circle " << c.circle);
        EXPECT_NEAR((g->end_point().x - g->start_point().x) * 200, c.rx, c.rx * 1e-6);
        EXPECT_NEAR((g->end_point().y - g->start_point().y) * 100, c.ry, c.ry * 1e-6);
    }
}

TEST(Visual, RadialBackgroundsInWideAndTallBoxesDrawAsReferenced) {
    auto root = layer::Layer::create();
    root->set_frame({0, 0, 300, 110});
    root->set_background_color({1, 1, 1, 1});
    std::vector<std::shared_ptr<view::KivView>> views;
    auto add = [&](Rect frame, effects::RadialSize size, bool circle, float cx, float cy) {
        effects::Gradient g;
        g.kind = effects::GradientKind::radial(size, circle, cx, cy);
        g.stops = {{std::nullopt, Color::rgba(255, 240, 120, 255)},
                   {std::nullopt, Color::rgba(210, 50, 50, 255)},
                   {std::nullopt, Color::rgba(30, 30, 90, 255)}};
        effects::Effects fx;
        fx.background_images = {g};
        ViewStyle s;
        s.border_radius = 6;
        auto v = view::KivView::create(uint32_t(10 + views.size()), view::ViewKind::View);
        v->set_frame(frame);
        v->state().style = with(fx, s);
        decor::apply(*v);
        root->add_sublayer(v->layer());
        views.push_back(v);
    };
    // The default ellipse reaching the farthest corner of a wide box.
    add({10, 10, 120, 40}, effects::RadialSize::FarthestCorner, false, 0.5f, 0.5f);
    // A circle to the closest side, off centre in the same box: round, not stretched.
    add({10, 60, 120, 40}, effects::RadialSize::ClosestSide, true, 0.25f, 0.5f);
    // An ellipse to the farthest sides of a tall box.
    add({140, 10, 40, 90}, effects::RadialSize::FarthestSide, false, 0.5f, 0.3f);
    // On the left edge the closest side is 0 across: a thin upright band, the last colour around it.
    add({190, 10, 100, 90}, effects::RadialSize::ClosestSide, false, 0.0f, 0.5f);
    auto image = layer::Compositor::snapshot(*root, 2);
    auto m = kiv_host::testing::compare_to_reference(*image, "kiv-platform-macos/tests/reference/radial_backgrounds.png");
    EXPECT_TRUE(m) << m.message;
}

TEST(Visual, TheOutlineStrokesAroundTheBoxInItsStyle) {
    struct Case {
        uint8_t style;
        std::vector<double> dashes;
        canvas::LineCap cap;
    };
    const Case cases[] = {{0, {}, canvas::LineCap::Butt}, {1, {6, 6}, canvas::LineCap::Butt}, {2, {0, 4}, canvas::LineCap::Round}};
    for (const auto& c : cases) {
        ViewStyle s;
        s.outline_width = 2;
        s.outline_offset = 3;
        s.outline_color = Color::rgba(0, 120, 255, 255);
        s.outline_style = c.style;
        s.border_radius = 6;
        Decorated d(40, 30, s);
        auto& o = *d.fx()->outline;
        EXPECT_EQ(o.z_position(), 2048);
        EXPECT_EQ(o.line_width(), 2);
        EXPECT_FALSE(o.fill_color());
        EXPECT_EQ(o.dash_pattern(), c.dashes) << int(c.style);
        EXPECT_EQ(o.line_cap(), c.cap) << int(c.style);
        // Grown by half the width plus the offset.
        EXPECT_EQ(o.path().bounds(), (Rect{-4, -4, 48, 38}));
    }
}

TEST(Visual, BrightnessBelowOneDimsWithABlackLayerOfTheMissingLight) {
    effects::Effects fx;
    fx.filters = {filter(effects::FilterKind::Brightness, 0.5f), filter(effects::FilterKind::Brightness, 0.8f)};
    Decorated d(20, 20, with(fx));
    ASSERT_TRUE(d.fx()->dim);
    EXPECT_EQ(d.fx()->dim->z_position(), 2049);
    EXPECT_NEAR(d.fx()->dim->opacity(), 0.6, 1e-6);
    EXPECT_EQ(d.fx()->dim->background_color(), (canvas::Color{0, 0, 0, 1}));
    fx.filters = {filter(effects::FilterKind::Brightness, 1.5f)};
    d.restyle(with(fx));
    EXPECT_FALSE(d.fx()->dim);
}

TEST(Visual, TheBackdropKindFollowsTheStyle) {
    struct Case {
        const char* name;
        float blur;
        bool mask_image;
        std::optional<effects::MacOsBackdropMaterial> material;
        effects::GlassEffect glass;
        std::optional<visual::BackdropKind> kind;
        uint8_t material_value;
    };
    const Case cases[] = {
        {"blur with a mask image", 10, true, std::nullopt, effects::GlassEffect::None, visual::BackdropKind::PlainBlur, 6},
        {"blur alone", 10, false, std::nullopt, effects::GlassEffect::None, visual::BackdropKind::Material, 6},
        {"a sidebar material", 0, false, effects::MacOsBackdropMaterial::Sidebar, effects::GlassEffect::None,
         visual::BackdropKind::Material, 7},
        {"glass without a glass class", 0, false, std::nullopt, effects::GlassEffect::Regular, std::nullopt, 0},
        {"nothing", 0, false, std::nullopt, effects::GlassEffect::None, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        effects::Effects fx;
        if (c.blur > 0) fx.backdrop_filters = {filter(effects::FilterKind::Blur, c.blur)};
        if (c.mask_image) fx.mask_images = {linear(PI, {Color::rgba(0, 0, 0, 255), Color::rgba(0, 0, 0, 0)})};
        ViewStyle s;
        if (c.material) s.backdrop = effects::MacOsBackdrop{*c.material};
        s.glass_effect = c.glass;
        Decorated d(30, 30, fx.empty() ? s : with(fx, s));
        const auto* v = d.fx();
        if (!c.kind) {
            EXPECT_TRUE(!v || !v->backdrop) << c.name;
            EXPECT_EQ(count_named(d.node(), "kiv.backdrop"), 0) << c.name;
            continue;
        }
        ASSERT_TRUE(v && v->backdrop) << c.name;
        EXPECT_EQ(v->backdrop->kind, *c.kind) << c.name;
        EXPECT_EQ(v->backdrop->material, c.material_value) << c.name;
        auto& layer = *v->backdrop->view;
        EXPECT_TRUE(visual::is_backdrop(layer)) << c.name;
        EXPECT_EQ(layer.z_position(), -1024.5) << c.name;
        EXPECT_GT(layer.backdrop_blur(), 0) << c.name;
        if (c.blur > 0) {
            EXPECT_EQ(layer.backdrop_blur(), c.blur) << c.name;
        }
    }
}

TEST(Visual, AChangedBackdropKindReplacesTheLayerAndNoneRemovesIt) {
    effects::Effects fx;
    fx.backdrop_filters = {filter(effects::FilterKind::Blur, 6)};
    Decorated d(30, 30, with(fx));
    auto first = d.fx()->backdrop->view;
    fx.mask_images = {linear(PI, {Color::rgba(0, 0, 0, 255), Color::rgba(0, 0, 0, 0)})};
    d.restyle(with(fx));
    EXPECT_NE(d.fx()->backdrop->view, first);
    EXPECT_EQ(first->superlayer(), nullptr);
    EXPECT_EQ(count_named(d.node(), "kiv.backdrop"), 1);
    d.restyle(ViewStyle{});
    EXPECT_FALSE(d.fx()->backdrop);
    EXPECT_EQ(count_named(d.node(), "kiv.backdrop"), 0);
}

TEST(Visual, IsBackdropWantsTheExactName) {
    auto l = layer::Layer::create();
    EXPECT_FALSE(visual::is_backdrop(*l));
    l->set_name("kiv.backdrop.extra");
    EXPECT_FALSE(visual::is_backdrop(*l));
    l->set_name("kiv.backdrop");
    EXPECT_TRUE(visual::is_backdrop(*l));
}

TEST(Visual, AMaskImageAndAClipMaskBothApply) {
    ViewStyle s;
    s.overflow = 1;
    s.corner_radii = {20.0f, 0.0f, 20.0f, 0.0f};
    Decorated d(60, 60, s);
    auto clip = d.node().mask();
    ASSERT_TRUE(std::dynamic_pointer_cast<layer::ShapeLayer>(clip));

    effects::Effects fx;
    fx.mask_images = {linear(PI, {Color::rgba(0, 0, 0, 255), Color::rgba(0, 0, 0, 0)})};
    d.restyle(with(fx, s));
    ASSERT_TRUE(d.fx()->mask);
    EXPECT_EQ(d.node().mask(), d.fx()->mask);
    ASSERT_TRUE(d.node().clip_path());
    EXPECT_EQ(*d.node().clip_path(), std::static_pointer_cast<layer::ShapeLayer>(clip)->path());

    // Without the mask image the clip is a mask again and the clip path goes.
    d.restyle(s);
    EXPECT_TRUE(std::dynamic_pointer_cast<layer::ShapeLayer>(d.node().mask()));
    EXPECT_FALSE(d.node().clip_path());
    EXPECT_FALSE(d.fx()->mask);
}

TEST(Visual, EffectsGoAwayWithTheStyleAndAnUnchangedStyleKeepsTheLayers) {
    ViewStyle s;
    s.outline_width = 1;
    s.outline_color = Color::rgba(0, 0, 0, 255);
    effects::Effects fx;
    fx.box_shadows = {shadow(0, 2, 4, 0, Color::rgba(0, 0, 0, 80)), shadow(0, 0, 4, 0, Color::rgba(0, 0, 0, 80), true)};
    fx.background_images = {linear(PI, {Color::rgba(255, 0, 0, 255), Color::rgba(0, 0, 255, 255)})};
    Decorated d(40, 40, with(fx, s));
    const auto before = d.node().sublayers().size();
    auto outline = d.fx()->outline;
    d.v->set_frame({0, 0, 50, 40});
    decor::apply(*d.v);
    EXPECT_EQ(d.node().sublayers().size(), before);
    EXPECT_EQ(d.fx()->outline, outline);
    d.restyle(ViewStyle{});
    ASSERT_NE(d.fx(), nullptr);
    EXPECT_TRUE(d.fx()->empty());
    EXPECT_EQ(outline->superlayer(), nullptr);
    for (const auto& l : d.node().sublayers()) EXPECT_NE(l->z_position(), -2048);
}

TEST(Visual, BlendModesBecomeTheLayersCompositing) {
    ViewStyle s;
    s.mix_blend_mode = effects::BlendMode::Multiply;
    Decorated d(10, 10, s);
    EXPECT_EQ(d.node().blend_mode(), canvas::BlendMode::Multiply);
    s.mix_blend_mode = effects::BlendMode::Normal;
    d.restyle(s);
    EXPECT_EQ(d.node().blend_mode(), canvas::BlendMode::Normal);
}

TEST(Visual, EffectsDrawAsReferenced) {
    auto root = layer::Layer::create();
    root->set_frame({0, 0, 360, 200});
    root->set_background_color({1, 1, 1, 1});
    // Stripes behind the backdrops, so that blurring shows.
    for (int i = 0; i < 18; ++i) {
        auto stripe = layer::Layer::create();
        stripe->set_frame({double(i * 20), 110, 10, 90});
        stripe->set_background_color(i % 2 ? canvas::Color{0.1, 0.3, 0.8, 1} : canvas::Color{0.9, 0.3, 0.1, 1});
        root->add_sublayer(stripe);
    }
    std::vector<std::shared_ptr<view::KivView>> views;
    auto add = [&](Rect frame, ViewStyle s) {
        auto v = view::KivView::create(uint32_t(10 + views.size()), view::ViewKind::View);
        v->set_frame(frame);
        v->state().style = std::move(s);
        decor::apply(*v);
        root->add_sublayer(v->layer());
        views.push_back(v);
    };
    // Two outer shadows on a see-through rounded card.
    {
        ViewStyle s;
        s.border_radius = 12;
        s.background_color = Color::rgba(255, 255, 255, 160);
        effects::Effects fx;
        fx.box_shadows = {shadow(0, 4, 6, 0, Color::rgba(0, 0, 0, 120)), shadow(0, 0, 0, 3, Color::rgba(40, 140, 255, 255))};
        add({15, 15, 70, 70}, with(fx, s));
    }
    // An inset shadow inside a bordered box.
    {
        ViewStyle s;
        s.borders.widths = {2, 2, 2, 2};
        s.borders.colors.fill(Color::rgba(60, 60, 60, 255));
        s.border_radius = 8;
        s.background_color = Color::rgba(250, 250, 240, 255);
        effects::Effects fx;
        fx.box_shadows = {shadow(4, 4, 6, 0, Color::rgba(0, 0, 0, 150), true)};
        add({105, 15, 70, 70}, with(fx, s));
    }
    // Two gradients (the first on top) with unequal corners and a dashed outline.
    {
        ViewStyle s;
        s.corner_radii = {24.0f, 0.0f, 24.0f, 0.0f};
        s.outline_width = 2;
        s.outline_offset = 3;
        s.outline_style = 1;
        s.outline_color = Color::rgba(200, 40, 120, 255);
        effects::Effects fx;
        fx.background_images = {linear(PI / 2, {Color::rgba(255, 200, 0, 255), Color::rgba(255, 200, 0, 0)}),
                                linear(PI, {Color::rgba(20, 120, 60, 255), Color::rgba(120, 220, 255, 255)})};
        add({195, 15, 70, 70}, with(fx, s));
    }
    // Brightness 0.5 with a dotted outline.
    {
        ViewStyle s;
        s.border_radius = 35;
        s.background_color = Color::rgba(255, 220, 80, 255);
        s.outline_width = 3;
        s.outline_style = 2;
        s.outline_color = Color::rgba(0, 0, 0, 255);
        effects::Effects fx;
        fx.filters = {filter(effects::FilterKind::Brightness, 0.5f)};
        add({285, 15, 70, 70}, with(fx, s));
    }
    // A plain blur faded out by a mask image, over the stripes.
    {
        effects::Effects fx;
        fx.backdrop_filters = {filter(effects::FilterKind::Blur, 8)};
        fx.mask_images = {linear(PI / 2, {Color::rgba(0, 0, 0, 255), Color::rgba(0, 0, 0, 0)})};
        add({10, 120, 110, 70}, with(fx));
    }
    // A material over the stripes.
    {
        ViewStyle s;
        s.border_radius = 14;
        s.backdrop = effects::MacOsBackdrop{};
        add({130, 120, 100, 70}, s);
    }
    // A clipping box with unequal corners and a mask image: both cut its child.
    {
        ViewStyle s;
        s.overflow = 1;
        s.corner_radii = {30.0f, 0.0f, 30.0f, 0.0f};
        s.background_color = Color::rgba(40, 40, 160, 255);
        effects::Effects fx;
        fx.mask_images = {linear(PI, {Color::rgba(0, 0, 0, 255), Color::rgba(0, 0, 0, 60)})};
        add({240, 120, 110, 70}, with(fx, s));
        // A child reaching over the whole box: the clip rounds it and the mask fades it.
        auto child = layer::Layer::create();
        child->set_frame({0, 35, 110, 35});
        child->set_background_color({0.2, 0.75, 0.3, 1});
        views.back()->layer()->add_sublayer(child);
    }
    auto image = layer::Compositor::snapshot(*root, 2);
    auto m = kiv_host::testing::compare_to_reference(*image, "kiv-platform-macos/tests/reference/visual_effects.png");
    EXPECT_TRUE(m) << m.message;
}
