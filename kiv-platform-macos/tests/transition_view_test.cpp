// Transitions of mounted node views: what the mounter starts for inserted, removed, moved and
// restyled views under a batch's layout animation, stepped by the surface's frame callbacks on the
// manual clock, and what the window shows half way.

#include "kiv-core/text/attributed.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/transition/transition.h"
#include "surface_support.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos {
namespace {

namespace item = kiv_core::mount::item;
using kiv_core::mount::MountBatch;
using kiv_core::mount::MountItem;
using kiv_core::ops::LayoutAnimation;
using kiv_core::ops::LayoutCurve;
using kiv_core::ops::LayoutTransition;
using kiv_core::style::Color;
using testing::TestSurface;
using view::ViewKind;
namespace geometry = kiv_host::geometry;

LayoutTransition linear(float ms) {
    LayoutTransition t;
    t.curve.kind = LayoutCurve::Kind::Linear;
    t.duration_ms = ms;
    return t;
}

MountItem animation(std::optional<LayoutTransition> create, std::optional<LayoutTransition> update,
                    std::optional<LayoutTransition> remove) {
    return item::LayoutAnimation{LayoutAnimation{create, update, remove}};
}

MountItem style_item(uint32_t id, Color background, float transition_ms = 0) {
    auto s = std::make_shared<kiv_core::style::ViewStyle>();
    s->background_color = background;
    if (transition_ms > 0) {
        kiv_core::effects::Transition t;
        t.duration = transition_ms;
        t.timing = {0, 0, 1, 1};
        s->transition = t;
    }
    return item::ViewStyle{s, id};
}

struct Scene {
    std::shared_ptr<TestSurface> s = TestSurface::make(200, 100);

    void apply(std::vector<MountItem> items) { s->apply(MountBatch{std::move(items)}); }
    // A plain view at (x, y, w, h) under `parent`, laid out or not.
    void add(uint32_t id, uint32_t parent, std::optional<std::array<float, 4>> frame = std::nullopt,
             uint8_t view_class = 0) {
        std::vector<MountItem> items{item::Create{id, view_class}, item::Insert{std::nullopt, parent, id}};
        if (frame) items.push_back(item::Frame{(*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3], id});
        apply(std::move(items));
    }
    double opacity(uint32_t id) { return s->view(id)->layer()->opacity(); }
    // Moves the manual clock by `ms` and runs one frame.
    size_t frame_after(uint64_t ms) {
        s->advance(ms);
        return s->tick();
    }
};

TEST(ViewTransitions, AnInsertedViewFadesInOnTheFrameClock) {
    Scene scene;
    scene.apply({animation(linear(100), std::nullopt, std::nullopt), item::Create{2, 0},
                 item::Insert{std::nullopt, 1, 2}, item::Frame{0, 0, 50, 50, 2}});
    auto v = scene.s->view(2);
    ASSERT_TRUE(v->state().extras().live);
    EXPECT_EQ(scene.opacity(2), 0);
    EXPECT_EQ(scene.s->callbacks.size(), 1u);

    EXPECT_EQ(scene.frame_after(0), 1u);
    EXPECT_EQ(scene.frame_after(25), 1u);
    EXPECT_NEAR(scene.opacity(2), 0.25, 1e-6);
    EXPECT_EQ(scene.frame_after(75), 0u) << "the callback ends with the transition";
    EXPECT_EQ(scene.opacity(2), 1);
    EXPECT_FALSE(v->state().extras().live);
    EXPECT_FALSE(v->state().extras().transition);
}

TEST(ViewTransitions, WhatStartsAnAppearTransition) {
    struct Case {
        const char* name;
        bool laid_out_before;
        bool reduce_motion;
        uint8_t parent_class;
        bool appears;
    } cases[] = {
        {"a new view", false, false, uint8_t(ViewKind::View), true},
        {"a view laid out before", true, false, uint8_t(ViewKind::View), false},
        {"reduced motion", false, true, uint8_t(ViewKind::View), false},
        {"a child of a stack", false, false, uint8_t(ViewKind::Stack), false},
    };
    for (const auto& c : cases) {
        Scene scene;
        scene.s->reduced_motion = c.reduce_motion;
        scene.add(2, 1, std::array<float, 4>{0, 0, 200, 100}, c.parent_class);
        scene.apply({item::Create{3, 0}});
        if (c.laid_out_before) scene.apply({item::Frame{0, 0, 20, 20, 3}});
        scene.apply({animation(linear(100), std::nullopt, std::nullopt), item::Insert{std::nullopt, 2, 3}});
        EXPECT_EQ(bool(scene.s->view(3)->state().extras().live), c.appears) << c.name;
        EXPECT_EQ(scene.opacity(3), c.appears ? 0 : 1) << c.name;
    }
}

TEST(ViewTransitions, ARemovedViewLeavesOnceItsExitEnds) {
    Scene scene;
    scene.add(2, 1, std::array<float, 4>{0, 0, 50, 50});
    auto v = scene.s->view(2);
    scene.apply({animation(std::nullopt, std::nullopt, linear(100)), item::Remove{2}});
    EXPECT_TRUE(v->has_parent()) << "it stays while it leaves";
    EXPECT_FALSE(v->can_target()) << "a leaving view takes no pointer";
    scene.apply({animation(std::nullopt, std::nullopt, linear(100)), item::Remove{2}});
    EXPECT_EQ(scene.s->callbacks.size(), 1u) << "removing twice keeps one exit";
    EXPECT_TRUE(transition::removing(scene.s.get(), *v, LayoutAnimation{std::nullopt, std::nullopt, linear(100)}));

    scene.frame_after(0);
    scene.frame_after(60);
    EXPECT_NEAR(scene.opacity(2), 0.4, 1e-6);
    EXPECT_EQ(scene.frame_after(40), 0u);
    EXPECT_FALSE(v->has_parent());

    // Inserted again later, it shows at once and whole.
    scene.apply({item::Insert{std::nullopt, 1, 2}});
    EXPECT_TRUE(v->has_parent());
    EXPECT_EQ(scene.opacity(2), 1);
}

TEST(ViewTransitions, AViewInsertedAgainWhileLeavingComesBack) {
    Scene scene;
    scene.add(2, 1, std::array<float, 4>{0, 0, 50, 50});
    scene.apply({animation(std::nullopt, std::nullopt, linear(100)), item::Remove{2}});
    scene.frame_after(0);
    scene.frame_after(50);
    scene.apply({item::Insert{std::nullopt, 1, 2}});
    EXPECT_EQ(scene.opacity(2), 1);
    EXPECT_EQ(scene.frame_after(16), 0u) << "nothing else runs, so the next frame ends it";
    EXPECT_FALSE(scene.s->view(2)->state().extras().live);
    scene.frame_after(100);
    EXPECT_TRUE(scene.s->view(2)->has_parent());
}

TEST(ViewTransitions, RemovalsWithoutAnExitTakeEffectAtOnce) {
    struct Case {
        const char* name;
        bool reduce;
        std::optional<LayoutTransition> remove;
    } cases[] = {
        {"no delete configuration", false, std::nullopt},
        {"reduced motion", true, linear(100)},
    };
    for (const auto& c : cases) {
        Scene scene;
        scene.s->reduced_motion = c.reduce;
        scene.add(2, 1, std::array<float, 4>{0, 0, 50, 50});
        auto v = scene.s->view(2);
        scene.apply({animation(std::nullopt, std::nullopt, c.remove), item::Remove{2}});
        EXPECT_FALSE(v->has_parent()) << c.name;
        EXPECT_TRUE(scene.s->callbacks.empty()) << c.name;
    }
}

TEST(ViewTransitions, AChildOfALeavingParentLeavesWithIt) {
    Scene scene;
    scene.add(2, 1, std::array<float, 4>{0, 0, 100, 100});
    scene.add(3, 2, std::array<float, 4>{0, 0, 50, 50});
    auto parent = scene.s->view(2);
    auto child = scene.s->view(3);
    scene.apply({animation(std::nullopt, std::nullopt, linear(100)), item::Remove{2}, item::Remove{3}});
    EXPECT_TRUE(child->state().extras().live);
    scene.frame_after(0);
    EXPECT_FALSE(child->state().extras().live) << "the parent's exit covers the child";
    EXPECT_TRUE(child->has_parent());
    EXPECT_EQ(scene.opacity(3), 1);
    scene.frame_after(100);
    EXPECT_FALSE(parent->has_parent());
    EXPECT_EQ(child->parent_view(), parent.get());
}

TEST(ViewTransitions, ADeletedViewLeavesThroughItsExitThenGoes) {
    Scene scene;
    scene.add(2, 1, std::array<float, 4>{0, 0, 50, 50});
    std::weak_ptr<view::KivView> weak = scene.s->view(2);
    scene.apply({animation(std::nullopt, std::nullopt, linear(100)), item::Remove{2}, item::Delete{2}});
    ASSERT_FALSE(weak.expired()) << "the tree holds it while it leaves";
    EXPECT_TRUE(weak.lock()->has_parent());
    scene.frame_after(0);
    scene.frame_after(100);
    EXPECT_TRUE(weak.expired());
}

TEST(ViewTransitions, FrameChangesMoveTheViewOnlyWithAnUpdateConfiguration) {
    Scene scene;
    scene.add(2, 1);
    auto v = scene.s->view(2);
    // The first frame never animates.
    scene.apply({animation(std::nullopt, linear(100), std::nullopt), item::Frame{0, 0, 40, 40, 2}});
    EXPECT_FALSE(v->state().extras().live);
    EXPECT_EQ(v->frame(), (geometry::Rect{0, 0, 40, 40}));

    scene.apply({animation(std::nullopt, linear(100), std::nullopt), item::Frame{100, 0, 40, 40, 2}});
    EXPECT_EQ(v->frame(), (geometry::Rect{0, 0, 40, 40})) << "it starts where it was";
    scene.frame_after(0);
    scene.frame_after(50);
    EXPECT_EQ(v->frame(), (geometry::Rect{50, 0, 40, 40}));

    // The same target again changes nothing; a frame without an update configuration jumps.
    scene.apply({animation(std::nullopt, linear(100), std::nullopt), item::Frame{100, 0, 40, 40, 2}});
    EXPECT_EQ(transition::frame_target(*v)->x, 100);
    scene.frame_after(10);
    EXPECT_NEAR(v->frame().x, 60, 1e-4);
    scene.apply({item::Frame{10, 10, 40, 40, 2}});
    EXPECT_EQ(v->frame(), (geometry::Rect{10, 10, 40, 40}));
    EXPECT_FALSE(transition::frame_target(*v));
    EXPECT_EQ(scene.frame_after(16), 0u);
    EXPECT_EQ(v->frame(), (geometry::Rect{10, 10, 40, 40}));
}

TEST(ViewTransitions, AStyleTransitionRedrawsTheBackgroundEachFrame) {
    Scene scene;
    scene.add(2, 1, std::array<float, 4>{0, 0, 50, 50});
    const Color red = Color::rgba(255, 0, 0, 255), blue = Color::rgba(0, 0, 255, 255);
    scene.apply({style_item(2, red, 100)});
    EXPECT_FALSE(scene.s->view(2)->state().extras().live) << "a first style shows at once";
    scene.apply({style_item(2, blue, 100)});
    auto v = scene.s->view(2);
    EXPECT_EQ(v->state().style->background_color, red);
    scene.frame_after(0);
    scene.frame_after(50);
    EXPECT_EQ(v->state().style->background_color, kiv_core::transition::lerp_color(red, blue, 0.5f));
    scene.frame_after(50);
    EXPECT_EQ(v->state().style->background_color, blue);
    EXPECT_TRUE(v->state().style->transition) << "the finished transition hands over the whole new style";
}

TEST(ViewTransitions, ANewTextColourFadesAndTheTextIsDrawnAgainEachFrame) {
    Scene scene;
    scene.add(2, 1, std::array<float, 4>{0, 0, 100, 20}, uint8_t(ViewKind::Text));
    scene.apply({style_item(2, Color::transparent(), 100)});
    auto text_in = [](Color c) {
        kiv_core::text::ResolvedTextStyle st;
        st.color = c;
        auto t = std::make_shared<kiv_core::text::AttributedText>();
        t->push_run("news", st);
        return t;
    };
    const Color red = Color::rgba(255, 0, 0, 255), blue = Color::rgba(0, 0, 255, 255);
    scene.apply({item::Text{text_in(red), {}, {0, 0, 100, 20}, 2}});
    auto v = scene.s->view(2);
    EXPECT_FALSE(v->state().extras().live) << "a first text has nothing to fade from";
    scene.apply({item::Text{text_in(blue), {}, {0, 0, 100, 20}, 2}});
    ASSERT_TRUE(v->state().extras().transition);
    EXPECT_EQ(v->state().extras().transition->text_color, red);
    scene.frame_after(0);
    v->content_layer()->take_dirty_rects();
    scene.frame_after(50);
    EXPECT_EQ(v->state().extras().transition->text_color, kiv_core::transition::lerp_color(red, blue, 0.5f));
    EXPECT_FALSE(v->content_layer()->dirty_rects().empty()) << "the text is drawn again in the new colour";
    EXPECT_EQ(scene.frame_after(50), 0u);
    EXPECT_FALSE(v->state().extras().transition) << "the text draws its own colour again";
}

// A tile sliding right and a second one fading in, half way through both on the manual clock.
TEST(ViewTransitions, HalfWayThroughAMoveAndAFadeLooksLikeItsReference) {
    Scene scene;
    const Color white = Color::rgba(255, 255, 255, 255);
    scene.apply({style_item(1, white)});
    scene.add(2, 1, std::array<float, 4>{10, 25, 50, 50});
    scene.apply({style_item(2, Color::rgba(40, 90, 200, 255))});
    scene.apply({animation(linear(200), linear(200), std::nullopt), item::Frame{140, 25, 50, 50, 2},
                 item::Create{3, 0}, style_item(3, Color::rgba(220, 60, 40, 255)), item::Insert{std::nullopt, 1, 3},
                 item::Frame{75, 10, 50, 80, 3}});
    scene.frame_after(0);
    scene.frame_after(100);
    EXPECT_EQ(scene.s->view(2)->frame(), (geometry::Rect{75, 25, 50, 50}));
    EXPECT_NEAR(scene.opacity(3), 0.5, 1e-6);
    auto match = kiv_host::testing::compare_to_reference(*scene.s->image(),
                                                         "kiv-platform-macos/tests/reference/transition_half_way.png");
    EXPECT_TRUE(match) << match.message;
}

}  // namespace
}  // namespace kiv_platform_macos
