#include "canvas_support.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/layer/compositor.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>

#include <map>

// Inside its own namespace: these files are compiled in unity batches with the other tests.
namespace kiv_test::canvas_ops::view_tests {

namespace hc = kiv_host::canvas;
namespace pc = kiv_platform_macos::canvas;
namespace view = kiv_platform_macos::view;
namespace time_ = kiv_core::time;

namespace {

// Image loads that wait until the test delivers them.
struct Loads {
    std::vector<std::string> asked;
    std::multimap<std::string, pc::ImageDone> waiting;
    pc::ImageLoad loader() {
        return [this](const std::string& source, pc::ImageDone done) {
            asked.push_back(source);
            waiting.emplace(source, std::move(done));
            return std::optional<kiv_platform_macos::image::Load>();
        };
    }
    void deliver(const std::string& source, tl::expected<kiv_platform_macos::image::Picture, std::string> result) {
        auto it = waiting.find(source);
        ASSERT_NE(it, waiting.end());
        auto done = std::move(it->second);
        waiting.erase(it);
        done(std::move(result));
    }
};

kiv_platform_macos::image::Picture picture_of(std::shared_ptr<hc::Image> image) {
    kiv_platform_macos::image::Picture p;
    p.frames = std::make_shared<const std::vector<hc::ImageRef>>(std::vector<hc::ImageRef>{std::move(image)});
    p.times = std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 1.0});
    return p;
}

std::shared_ptr<view::KivView> canvas_view() {
    auto v = view::KivView::create(5, view::ViewKind::Canvas, kiv_core::ops::Tag::Canvas);
    pc::create(*v);
    return v;
}

// `count` operations: a painted head up to `fa`, then operations reading slot 0.
std::vector<CanvasOp> animated_at(size_t fa, size_t count) {
    std::vector<CanvasOp> ops{fill_color(0x808080FF), fill_rect(0, 0, 10, 10)};
    while (ops.size() < fa) ops.push_back(fill_rect(float(ops.size() % 50), 0, 1, 1));
    while (ops.size() < count) ops.push_back(fill_rect(slot(0), n(20), n(4), n(4)));
    return ops;
}

// One drawing pass of the main layer into a 100 × 100 image.
void pass(view::KivView& v, pc::Pass p = pc::Pass::Main) {
    hc::Image image(100, 100);
    hc::Canvas2D c(image);
    pc::draw(c, v, {0, 0, 100, 100}, {}, p, 100, 100, 1);
}

}  // namespace

TEST(CanvasView, ImagesLoadOncePerSourceAndFollowTheDrawing) {
    Loads loads;
    auto v = canvas_view();
    pc::set(*v, drawing({draw_image("a.png", n(0), n(0)), draw_image("b.png", n(0), n(0)), draw_image("a.png", n(5), n(5))}),
            loads.loader());
    EXPECT_EQ(loads.asked, (std::vector<std::string>{"a.png", "b.png"}));
    auto& images = v->state().parts().canvas->images;
    EXPECT_EQ(images.size(), 2u);
    EXPECT_EQ(images.at("a.png"), nullptr);

    auto pixels = std::make_shared<hc::Image>(4, 4);
    loads.deliver("a.png", picture_of(pixels));
    EXPECT_EQ(images.at("a.png"), pixels);

    // A drawing without b.png drops it; its picture, arriving later, is not kept.
    pc::set(*v, drawing({draw_image("a.png", n(0), n(0)), draw_image("c.png", n(0), n(0))}), loads.loader());
    EXPECT_EQ(loads.asked, (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(images.count("b.png"), 0u);
    EXPECT_EQ(images.at("a.png"), pixels);  // kept: still used
    loads.deliver("b.png", picture_of(std::make_shared<hc::Image>(2, 2)));
    EXPECT_EQ(images.count("b.png"), 0u);
    // A failed load leaves the entry empty.
    loads.deliver("c.png", tl::unexpected(std::string("not found")));
    EXPECT_EQ(images.at("c.png"), nullptr);
}

TEST(CanvasView, SplitAndPrefixRulesFollowWhereAnimationStarts) {
    struct Case {
        const char* name;
        std::vector<CanvasOp> ops;
        std::optional<size_t> split;
        size_t first_animated;
    };
    auto with = [](std::vector<CanvasOp> ops, size_t at, CanvasOp o) {
        ops.insert(ops.begin() + ptrdiff_t(at), std::move(o));
        return ops;
    };
    const std::vector<Case> cases = {
        {"a long head is kept as a picture", animated_at(200, 250), std::nullopt, 200},
        {"a short tail after a middling head goes to an overlay", animated_at(100, 140), 100, 0},
        {"a tail with a save gets no overlay", with(animated_at(100, 140), 120, save()), std::nullopt, 0},
        {"a head leaving a save open gets no overlay", with(animated_at(100, 140), 50, save()), std::nullopt, 0},
        {"a restore at depth 0 in the tail is harmless", with(animated_at(100, 140), 120, restore()), 100, 0},
        {"a blurred shadow anywhere gets no overlay", with(animated_at(100, 140), 5, shadow_blur(2)), std::nullopt, 0},
        {"a tail drawing text gets no overlay", with(animated_at(100, 140), 110, fill_text("x", n(0), n(0))),
         std::nullopt, 0},
        {"a head too short for an overlay", animated_at(20, 40), std::nullopt, 0},
        {"a tail too long for an overlay", animated_at(100, 170), std::nullopt, 0},
        {"nothing animated", animated_at(300, 300), std::nullopt, 300},
    };
    for (const auto& c : cases) {
        auto v = canvas_view();
        pc::set(*v, drawing(c.ops), {});
        const auto& s = *v->state().parts().canvas;
        EXPECT_EQ(s.split, c.split) << c.name;
        EXPECT_EQ(s.first_animated, c.first_animated) << c.name;
    }
}

TEST(CanvasView, TheHeadIsKeptAsAPictureAfterThirtySynchronousMisses) {
    auto v = canvas_view();
    pc::set(*v, drawing(animated_at(200, 250)), {});
    auto& s = *v->state().parts().canvas;
    for (int i = 0; i < 30; ++i) pass(*v);
    EXPECT_FALSE(s.prefix.has_value());
    EXPECT_EQ(s.draws_since_set, 30u);
    // Asynchronous passes never build it.
    pass(*v, pc::Pass::MainAsync);
    EXPECT_FALSE(s.prefix.has_value());
    pass(*v);
    ASSERT_TRUE(s.prefix.has_value());
    const auto layer = s.prefix->layer;
    pass(*v);
    EXPECT_EQ(s.prefix->layer, layer);  // a hit: the same picture
    // A picture arriving changes the key: the next pass makes it again.
    s.images["x.png"] = std::make_shared<hc::Image>(1, 1);
    pass(*v);
    EXPECT_NE(s.prefix->layer, layer);
    EXPECT_EQ(s.prefix->images, 1u);
    // A new drawing restarts the count.
    pc::set(*v, drawing(animated_at(200, 250)), {});
    EXPECT_EQ(s.draws_since_set, 0u);
    pass(*v);
    EXPECT_EQ(s.draws_since_set, 1u);
}

TEST(CanvasView, TheKeptHeadDrawsTheSameAsAFullReplay) {
    auto ops = animated_at(200, 250);
    // A clip left by the head must still hold for the tail, which then needs the head's path.
    ops.insert(ops.begin() + 100, begin_path());
    ops.insert(ops.begin() + 101, rect(n(0), n(0), n(30), n(30)));
    ops.insert(ops.begin() + 102, clip());
    auto v = canvas_view();
    pc::set(*v, drawing(ops), {});
    v->state().parts().canvas->slots = {pc::AnimatedPropValue::of(25)};
    auto render = [&](pc::Pass p) {
        auto image = std::make_shared<hc::Image>(80, 60, 2);
        hc::Canvas2D c(*image);
        pc::draw(c, *v, {0, 0, 40, 30}, {}, p, 40, 30, 2);
        return image;
    };
    auto full = render(pc::Pass::MainAsync);
    for (int i = 0; i < 40; ++i) render(pc::Pass::Main);
    ASSERT_TRUE(v->state().parts().canvas->prefix.has_value());
    auto cached = render(pc::Pass::Main);
    auto m = kiv_host::testing::compare_images(*cached, *full, "canvas_prefix", {2, 0.0});
    EXPECT_TRUE(m) << m.message;
}

TEST(CanvasView, DrawingOftenMakesTheViewBusyAndCalmingDownClearsIt) {
    auto clock = time_::Clock::manual();
    auto guard = clock.enter();
    auto v = canvas_view();
    pc::set(*v, drawing(animated_at(2, 4)), {});
    auto& s = *v->state().parts().canvas;
    for (int i = 0; i < 9; ++i) {
        pass(*v);
        clock.advance_by(time_::Duration::from_millis(50));
    }
    EXPECT_FALSE(s.busy);
    pass(*v);  // the tenth within a second
    EXPECT_TRUE(s.busy);
    EXPECT_TRUE(s.draws_asynchronously);
    // A busy window followed by a draw within two seconds stays busy; a later one clears it.
    clock.advance_by(time_::Duration::from_millis(1000));
    pass(*v);
    EXPECT_TRUE(s.busy);
    clock.advance_by(time_::Duration::from_millis(2100));
    pass(*v);
    EXPECT_FALSE(s.busy);
    EXPECT_FALSE(s.draws_asynchronously);
}

TEST(CanvasView, AViewWithAnOverlayShowsWhatAFullReplayShows) {
    // A static head of forty operations and an animated tail painting a small square.
    std::vector<CanvasOp> ops{fill_color(0x3050D0FF), fill_rect(10, 10, 140, 80), fill_color(0xFFFFFFFF)};
    while (ops.size() < 40) ops.push_back(fill_rect(float(20 + ops.size() * 3), 20, 2, 60));
    ops.push_back(fill_slot(0));
    ops.push_back(begin_path());
    ops.push_back(arc(slot(1), n(50), n(12), 0, 6.2831853f));
    ops.push_back(fill());
    auto v = canvas_view();
    v->set_frame({0, 0, 160, 100});
    pc::set(*v, drawing(ops), {});
    v->state().parts().canvas->slots = {pc::AnimatedPropValue::rgba(0xD03030FF), pc::AnimatedPropValue::of(60)};
    v->redraw();
    ASSERT_NE(v->overlay_layer(), nullptr);
    EXPECT_EQ(v->overlay_layer()->frame(), (kiv_host::geometry::Rect{32, 32, 64, 32}));
    auto root = kiv_host::layer::Layer::create();
    root->set_frame({0, 0, 160, 100});
    root->set_background_color({1, 1, 1, 1});
    root->add_sublayer(v->layer());
    auto shown = kiv_host::layer::Compositor::snapshot(*root, 2);
    auto m = kiv_host::testing::compare_to_reference(*shown, "kiv-platform-macos/tests/reference/canvas_overlay.png");
    EXPECT_TRUE(m) << m.message;

    // Moving the circle damages only where it was and where it is; the overlay follows it.
    auto damage = pc::set_args(*v, {{1, pc::AnimatedPropValue::of(70)}});
    EXPECT_EQ(damage, cc::Damage::rect(46, 36, 38, 28));
    v->redraw_rect(damage.x, damage.y, damage.width, damage.height);
    EXPECT_EQ(v->overlay_layer()->frame(), (kiv_host::geometry::Rect{32, 32, 64, 32}));
    // A circle moved outside the view leaves the overlay nothing to show: it goes.
    pc::set_args(*v, {{1, pc::AnimatedPropValue::of(500)}});
    v->redraw();
    EXPECT_EQ(v->overlay_layer(), nullptr);
}

TEST(CanvasView, TextWiderThanAGuessAtItsGlyphsIsDrawnWhole) {
    // A three-em dash starting at the canvas's left edge, filled or stroked, and one whose place is
    // animated: a glyph wider than any guess from the count of its characters shows whole.
    struct Case {
        const char* name;
        CanvasOp text;
        pc::Slots slots;
    };
    const Case cases[] = {
        {"filled", fill_text("\u2E3B", n(0), n(40)), {}},
        {"stroked", stroke_text("\u2E3B", 0, 40), {}},
        {"animated", fill_text("\u2E3B", slot(0), n(40)), {pc::AnimatedPropValue::of(2)}},
    };
    for (const Case& c : cases) {
        auto v = canvas_view();
        v->set_frame({0, 0, 160, 60});
        pc::set(*v,
                drawing({fill_color(0x3050D0FF), stroke_color(0xD03030FF), line_width(n(2)),
                         font(24, 400, "Noto Sans CJK SC"), text_align(cc::CanvasTextAlign::Left), c.text}),
                {});
        v->state().parts().canvas->slots = c.slots;
        v->redraw();
        ASSERT_EQ(v->overlay_layer(), nullptr) << c.name;
        auto root = kiv_host::layer::Layer::create();
        root->set_frame({0, 0, 160, 60});
        root->set_background_color({1, 1, 1, 1});
        root->add_sublayer(v->layer());
        auto shown = kiv_host::layer::Compositor::snapshot(*root, 2);
        // The same view drawn over its whole box.
        v->existing_content_layer()->set_drawn_area(std::nullopt);
        auto whole = kiv_host::layer::Compositor::snapshot(*root, 2);
        auto m =
            kiv_host::testing::compare_images(*shown, *whole, std::string("wide_glyph_") + c.name, {0, 0});
        EXPECT_TRUE(m) << c.name << ": " << m.message;
    }
}

TEST(CanvasView, AViewOfShapesAloneDrawsBesideOthers) {
    // Shapes read nothing but the view's own state; text and pictures go through what other views
    // share, so a view drawing them is drawn on the compositor's thread.
    struct Case {
        const char* name;
        std::vector<CanvasOp> ops;
        bool beside;
    };
    const Case cases[] = {
        {"shapes", {fill_color(0x3050D0FF), begin_path(), arc(slot(0), n(20), n(12), 0, 3.0f), fill(), stroke()}, true},
        {"nothing", {}, true},
        {"text", {fill_color(0x3050D0FF), fill_rect(0, 0, 4, 4), fill_text("a", n(0), n(20))}, false},
        {"stroked text", {stroke_text("a", 0, 20)}, false},
        {"picture", {fill_rect(0, 0, 4, 4), draw_image("a.png", n(0), n(0))}, false},
    };
    for (const Case& c : cases) {
        auto v = canvas_view();
        v->set_frame({0, 0, 100, 60});
        pc::set(*v, drawing(c.ops), {});
        v->state().parts().canvas->slots = {pc::AnimatedPropValue::of(30)};
        v->redraw();
        ASSERT_NE(v->existing_content_layer(), nullptr) << c.name;
        EXPECT_EQ(v->existing_content_layer()->draws_concurrently(), c.beside) << c.name;
    }
    // The answer follows the drawing the view shows now.
    auto v = canvas_view();
    v->set_frame({0, 0, 100, 60});
    pc::set(*v, drawing({fill_text("a", n(0), n(20))}), {});
    v->redraw();
    EXPECT_FALSE(v->existing_content_layer()->draws_concurrently());
    pc::set(*v, drawing({fill_rect(0, 0, 4, 4)}), {});
    EXPECT_TRUE(v->existing_content_layer()->draws_concurrently());
}

}  // namespace kiv_test::canvas_ops::view_tests
