// Node views: placement, layer geometry, containers, counters and content layers.

#include "kiv-core/effects/effects.h"
#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/responder.h"
#include "surface_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_platform_macos {
namespace {

using kiv_core::transform::TransformKind;
using view::KivView;
using view::NativeView;
using view::ViewClass;
using view::ViewKind;

std::shared_ptr<KivView> node(uint32_t id, float x, float y, float w, float h, ViewKind kind = ViewKind::View) {
    auto v = KivView::create(id, kind);
    v->state().placement = {x, y, w, h, 0, 0};
    return v;
}

// Maps a point through a row-vector matrix.
std::array<double, 2> map(const view::Matrix& m, double x, double y) {
    double w = x * m[3] + y * m[7] + m[15];
    return {(x * m[0] + y * m[4] + m[12]) / w, (x * m[1] + y * m[5] + m[13]) / w};
}

TEST(Placement, AChildOfAMirroredScrollViewIsPlacedFromTheRight) {
    auto parent = node(2, 0, 0, 300, 100, ViewKind::Scroll);
    parent->place();
    parent->state().parts().scroll->mirrored = true;
    auto child = node(3, 10, 0, 50, 20);
    KivView::insert_before(child, *parent, nullptr);
    EXPECT_EQ(child->frame(), (kiv_host::geometry::Rect{240, 0, 50, 20}));
}

TEST(Placement, NegativeAndNotANumberSizesGiveAnEmptyFrame) {
    struct Case {
        float w, h;
    };
    for (auto c : {Case{-5, 10}, Case{10, -1}, Case{NAN, 4}, Case{3, NAN}}) {
        auto v = node(2, 1, 2, c.w, c.h);
        auto r = v->placed_rect();
        EXPECT_EQ(r.width, std::isnan(c.w) || c.w < 0 ? 0 : c.w);
        EXPECT_EQ(r.height, std::isnan(c.h) || c.h < 0 ? 0 : c.h);
    }
}

TEST(Placement, AnUnchangedFrameTouchesNothing) {
    auto s = testing::TestSurface::make();
    auto v = node(2, 0, 0, 100, 40, ViewKind::Scroll);
    v->state().text = view::DrawnText{};
    KivView::insert_before(v, *s->root, nullptr);
    auto native = std::make_shared<NativeView>(ViewClass::Foreign);
    v->set_native(native, 0, 0, 10, 10);
    v->content_layer();
    auto container = v->container()->layer()->version();
    auto natives = native->layer()->version();
    auto content = v->existing_content_layer()->version();
    v->place();
    EXPECT_EQ(v->container()->layer()->version(), container);
    EXPECT_EQ(native->layer()->version(), natives);
    EXPECT_EQ(v->existing_content_layer()->version(), content);
}

TEST(Placement, LayerOpacityIsTheProductOfEveryFactorClamped) {
    struct Case {
        float style, live, filter, alpha, want;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 1, 0.125f},
        {0.5f, 1, 3, 1, 1},
        {1, 1, 1, 0.25f, 0.25f},
        {0.5f, 1, -1, 1, 0},
    };
    for (const auto& c : cases) {
        auto v = node(2, 0, 0, 10, 10);
        v->state().style.edit().opacity = c.style;
        v->state().extras_mut().transition = view::LiveTransition{c.live};
        kiv_core::effects::Effects effects;
        effects.filters.push_back({kiv_core::effects::FilterKind::Opacity, c.filter});
        effects.filters.push_back({kiv_core::effects::FilterKind::Blur, 7});
        v->state().style.edit().effects = kiv_core::effects::shared(effects);
        v->state().alpha = c.alpha;
        v->set_layer_geometry();
        EXPECT_FLOAT_EQ(float(v->layer()->opacity()), c.want) << c.style << " " << c.live << " " << c.filter;
    }
}

TEST(Placement, AFlippedCardWithItsBackHiddenIsHidden) {
    struct Case {
        float angle;
        bool backface_hidden;
        bool hidden;
    };
    for (auto c : {Case{180, true, true}, Case{180, false, false}, Case{30, true, false}}) {
        auto v = node(2, 0, 0, 100, 40);
        v->state().style.edit().transform.push({c.angle, TransformKind::RotateY});
        v->state().style.edit().backface_visibility = c.backface_hidden ? 1 : 0;
        v->set_layer_geometry();
        EXPECT_EQ(v->layer()->hidden(), c.hidden) << c.angle;
    }
}

TEST(Placement, TransformsTurnAboutTheirOrigin) {
    struct Case {
        const char* name;
        kiv_core::geometry::DefiniteLength ox, oy;
        std::array<double, 2> fixed;  // the point the rotation leaves in place
    };
    using L = kiv_core::geometry::DefiniteLength;
    const Case cases[] = {
        {"centre by default", L::fraction(0.5f), L::fraction(0.5f), {50, 20}},
        {"top-left corner", L::points(0), L::points(0), {0, 0}},
        {"one rem in", L::rems(1), L::points(10), {16, 10}},
    };
    for (const auto& c : cases) {
        auto v = node(2, 0, 0, 100, 40);
        v->state().style.edit().transform.push({90, TransformKind::Rotate});
        v->state().style.edit().transform_origin.x = c.ox;
        v->state().style.edit().transform_origin.y = c.oy;
        auto m = v->state().transform();
        ASSERT_TRUE(m) << c.name;
        auto p = map(*m, c.fixed[0], c.fixed[1]);
        EXPECT_NEAR(p[0], c.fixed[0], 1e-4) << c.name;
        EXPECT_NEAR(p[1], c.fixed[1], 1e-4) << c.name;
    }
}

TEST(Placement, AnIdentityTransformGivesNoneUnlessAnimated) {
    auto v = node(2, 0, 0, 100, 40);
    EXPECT_FALSE(v->state().transform());
    v->state().style.edit().transform.push({0, TransformKind::TranslateX});
    EXPECT_FALSE(v->state().transform());
    v->state().extras_mut().animated.edit().components[0] = 12;
    auto m = v->state().transform();
    ASSERT_TRUE(m);
    EXPECT_NEAR(map(*m, 0, 0)[0], 12, 1e-6);
}

TEST(Placement, ALiveTransitionScalesBeforeTheStyleTransform) {
    auto v = node(2, 0, 0, 100, 40);
    v->state().style.edit().transform.push({10, TransformKind::TranslateX});
    v->state().style.edit().transform_origin.x = kiv_core::geometry::DefiniteLength::points(0);
    v->state().style.edit().transform_origin.y = kiv_core::geometry::DefiniteLength::points(0);
    v->state().extras_mut().transition = view::LiveTransition{1, 0, 2, 0};
    auto m = v->state().transform();
    ASSERT_TRUE(m);
    // Scaled first (5 → 10), then moved by 10.
    EXPECT_NEAR(map(*m, 5, 0)[0], 20, 1e-6);
}

TEST(Tree, NewNodeViewsStayBelowAHostedTextField) {
    auto parent = node(2, 0, 0, 100, 100);
    auto field = std::make_shared<NativeView>(ViewClass::Foreign);
    parent->ensure_container().add_subview(field);
    auto child = node(3, 0, 0, 10, 10);
    KivView::insert_before(child, *parent, nullptr);
    const auto& subs = parent->container()->subviews();
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].get(), child.get());
    EXPECT_EQ(subs[1].get(), field.get());
}

TEST(Tree, RemovingASubtreeWithTwoInputsLowersEveryAncestor) {
    auto top = node(2, 0, 0, 100, 100);
    auto middle = node(3, 0, 0, 100, 100);
    KivView::insert_before(middle, *top, nullptr);
    auto group = node(4, 0, 0, 100, 100);
    KivView::insert_before(node(5, 0, 0, 10, 10, ViewKind::Input), *group, nullptr);
    KivView::insert_before(node(6, 0, 0, 10, 10, ViewKind::Input), *group, nullptr);
    KivView::insert_before(group, *middle, nullptr);
    EXPECT_EQ(top->state().inputs_below, 2u);
    EXPECT_EQ(middle->state().inputs_below, 2u);
    group->unparent();
    EXPECT_EQ(top->state().inputs_below, 0u);
    EXPECT_EQ(middle->state().inputs_below, 0u);
    EXPECT_EQ(group->state().inputs_below, 2u);
}

TEST(Tree, AContainerTakesTheChildrenInOrder) {
    auto parent = node(2, 0, 0, 100, 100);
    auto a = node(3, 0, 0, 10, 10), b = node(4, 0, 0, 10, 10);
    KivView::insert_before(a, *parent, nullptr);
    KivView::insert_before(b, *parent, nullptr);
    parent->ensure_container();
    ASSERT_EQ(parent->child_views().size(), 2u);
    EXPECT_EQ(parent->child_views()[0], a);
    EXPECT_EQ(a->parent_view(), parent.get());
    EXPECT_EQ(parent->subviews().size(), 1u);
}

TEST(Tree, ForeignSubviewsAreRememberedByAFlag) {
    auto parent = node(2, 0, 0, 100, 100);
    KivView::insert_before(node(3, 0, 0, 10, 10), *parent, nullptr);
    EXPECT_EQ(view::first_foreign(*parent), nullptr);
    EXPECT_FALSE(parent->may_have_foreign_subviews());
    // Replacing the subviews wholesale marks the view again, even with only node views.
    parent->set_subviews({node(4, 0, 0, 1, 1)});
    EXPECT_TRUE(parent->may_have_foreign_subviews());
    auto backdrop = std::make_shared<NativeView>(ViewClass::Backdrop);
    parent->add_subview(backdrop);
    EXPECT_EQ(view::first_foreign(*parent), nullptr);
    EXPECT_TRUE(parent->may_have_foreign_subviews());
}

TEST(Content, AViewWithNothingToDrawGetsNoContentLayer) {
    auto v = node(2, 0, 0, 10, 10);
    v->place();
    v->redraw();
    EXPECT_EQ(v->existing_content_layer(), nullptr);
    v->state().text = view::DrawnText{};
    v->redraw();
    ASSERT_NE(v->existing_content_layer(), nullptr);
    EXPECT_EQ(v->existing_content_layer()->z_position(), -512);
    EXPECT_FALSE(v->existing_content_layer()->dirty_rects().empty());
}

TEST(Content, DamageOnAnUnflippedLayerIsMeasuredFromTheBottom) {
    EXPECT_EQ(view::layer_damage_rect({10, 10, 20, 5}, false, 100), (kiv_host::geometry::Rect{10, 85, 20, 5}));
    EXPECT_EQ(view::layer_damage_rect({10, 10, 20, 5}, true, 100), (kiv_host::geometry::Rect{10, 10, 20, 5}));
}

TEST(Content, ResizingRedrawsOnlyTextThatAsksForIt) {
    for (bool redraw_on_resize : {true, false}) {
        auto v = node(2, 0, 0, 100, 20);
        v->state().text = view::DrawnText{};
        v->state().text->redraw_on_resize = redraw_on_resize;
        v->place();
        v->content_layer()->take_dirty_rects();
        v->state().placement.width = 200;
        v->place();
        EXPECT_EQ(v->existing_content_layer()->dirty_rects().empty(), !redraw_on_resize);
        EXPECT_EQ(v->existing_content_layer()->frame().width, 200);
    }
}

TEST(Content, AResizedViewInAMountedTreeWaitsToBeShown) {
    namespace item = kiv_core::mount::item;
    auto s = testing::TestSurface::make();
    s->apply({{item::Create{2}, item::Insert{std::nullopt, 1, 2}, item::Frame{0, 0, 100, 20, 2}}});
    auto v = s->view(2);
    v->state().text = view::DrawnText{};
    v->content_layer()->take_dirty_rects();
    v->state().placement.width = 200;
    v->place();
    EXPECT_TRUE(v->waiting());
    EXPECT_EQ(s->root->waiting_count(), 1u);
    ASSERT_EQ(s->mount().pending_draws().size(), 1u);
    // The next revisit finds it visible and draws it.
    EXPECT_TRUE(s->mount().revisit());
    EXPECT_FALSE(v->waiting());
    EXPECT_EQ(s->root->waiting_count(), 0u);
    EXPECT_FALSE(v->existing_content_layer()->dirty_rects().empty());
}

TEST(Queries, TargetsAndKeyStops) {
    auto v = node(2, 0, 0, 10, 10);
    EXPECT_TRUE(v->can_target());
    EXPECT_TRUE(v->seen_by_keys());
    v->state().props.edit().pointer_events = 1;
    EXPECT_FALSE(v->can_target());
    v->state().props.edit().pointer_events = 0;
    v->state().extras_mut().transition = view::LiveTransition{1, 0, 1, 0, true};
    EXPECT_FALSE(v->can_target());

    auto parent = node(3, 0, 0, 10, 10);
    auto child = node(4, 0, 0, 10, 10);
    KivView::insert_before(child, *parent, nullptr);
    parent->state().style.edit().visibility = 1;
    EXPECT_FALSE(child->seen_by_keys());
    EXPECT_FALSE(node(5, 0, 0, 0, 10)->seen_by_keys());
}

}  // namespace
}  // namespace kiv_platform_macos

namespace kiv_platform_macos {
namespace {

TEST(Responder, FocusReportsTheStateBitAndInnerViewsHearIt) {
    struct Case {
        const char* name;
        uint32_t id;
        std::vector<std::pair<uint32_t, uint16_t>> states;
        std::vector<std::pair<uint32_t, kiv_core::ops::EventKind>> events;
    };
    using kiv_core::ops::EventKind;
    const Case cases[] = {
        {"an inner view", 2, {{2, 4}, {2, 0}}, {{2, EventKind::Focus}, {2, EventKind::Blur}}},
        {"the root sets the bit without events", 1, {{1, 4}, {1, 0}}, {}},
    };
    for (const auto& c : cases) {
        auto s = testing::TestSurface::make();
        s->apply({{kiv_core::mount::item::Create{2}, kiv_core::mount::item::Insert{std::nullopt, 1, 2}}});
        auto v = s->view(c.id);
        view::become_first_responder(*v);
        EXPECT_EQ(s->root->first_responder(), v) << c.name;
        EXPECT_EQ(v->state().state_bits, view::FOCUSED) << c.name;
        view::resign_first_responder(*v);
        EXPECT_EQ(v->state().state_bits, 0) << c.name;
        EXPECT_EQ(s->states, c.states) << c.name;
        EXPECT_EQ(s->events, c.events) << c.name;
    }
}

TEST(Responder, InputGoesToTheRootsSurface) {
    auto s = testing::TestSurface::make();
    s->apply({{kiv_core::mount::item::Create{2}, kiv_core::mount::item::Insert{std::nullopt, 1, 2}}});
    auto inner = s->view(2);
    EXPECT_EQ(view::input_surface(*s->root).get(), s.get());
    EXPECT_EQ(view::input_surface(*inner), nullptr);
    EXPECT_EQ(view::keyboard_surface(*inner).get(), s.get());
    EXPECT_EQ(view::keyboard_surface(*node(9, 0, 0, 1, 1)), nullptr);
}

TEST(Responder, AClickNeverTakesFocusFromAFieldBeingEdited) {
    struct Case {
        bool key_stop, clicking, editing, want;
    };
    auto s = testing::TestSurface::make();
    s->apply({{kiv_core::mount::item::Create{2}, kiv_core::mount::item::Insert{std::nullopt, 1, 2}}});
    for (auto c : {Case{true, false, false, true}, Case{true, true, false, true}, Case{true, true, true, false},
                   Case{true, false, true, true}, Case{false, false, false, false}})
        EXPECT_EQ(view::accepts_first_responder(*s->view(2), c.key_stop, c.clicking, c.editing), c.want);
    EXPECT_TRUE(view::accepts_first_responder(*s->root, false, false, false));
}

}  // namespace
}  // namespace kiv_platform_macos
