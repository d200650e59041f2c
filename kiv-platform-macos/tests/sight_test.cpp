// Visibility: what clipping, scrolling, hiding and transforms leave in sight.

#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/sight/sight.h"
#include "surface_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_platform_macos {
namespace {

using sight::Frame;
using sight::Sight;
using view::KivView;
using view::ViewKind;
namespace item = kiv_core::mount::item;

std::array<double, 16> rotation(double degrees) {
    double r = degrees * M_PI / 180, c = std::cos(r), s = std::sin(r);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

TEST(SightInner, Table) {
    struct Case {
        const char* name;
        Sight parent;
        Frame frame;
        bool clips;
        std::optional<std::array<double, 16>> transform;
        std::array<float, 2> origin;
        Sight want;
    };
    std::array<double, 16> perspective{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.002, 0, 0, 0, 1};
    std::array<double, 16> flat{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Case cases[] = {
        {"nothing stays nothing", Sight::nothing(), {0, 0, 10, 10}, true, {}, {0, 0}, Sight::nothing()},
        {"everything, not clipping", Sight::everything(), {0, 0, 10, 10}, false, {}, {0, 0}, Sight::everything()},
        {"everything, clipping: own box", Sight::everything(), {5, 5, 15, 25}, true, {}, {3, 4},
         Sight::rect(3, 4, 13, 24)},
        {"everything, clipping an empty box", Sight::everything(), {5, 5, 5, 25}, true, {}, {0, 0},
         Sight::nothing()},
        {"a rectangle, relative to the view", Sight::rect(0, 0, 100, 100), {10, 20, 60, 70}, false, {}, {0, 0},
         Sight::rect(-10, -20, 90, 80)},
        {"clipped to the box", Sight::rect(0, 0, 100, 100), {10, 20, 60, 70}, true, {}, {0, 0},
         Sight::rect(0, 0, 50, 50)},
        {"scrolled content sees further down", Sight::rect(0, 0, 100, 100), {0, 0, 100, 50}, true, {}, {0, 200},
         Sight::rect(0, 200, 100, 250)},
        {"out of the parent's sight", Sight::rect(0, 0, 100, 100), {100, 0, 150, 50}, true, {}, {0, 0},
         Sight::nothing()},
        {"a quarter turn maps through the inverse", Sight::rect(0, 0, 10, 20), {0, 0, 100, 100}, false,
         rotation(90), {0, 0}, Sight::rect(0, -10, 20, 0)},
        {"perspective counts as unclipped", Sight::rect(0, 0, 1, 1), {0, 0, 100, 100}, false, perspective, {0, 0},
         Sight::everything()},
        {"a flattening transform counts as unclipped", Sight::rect(0, 0, 1, 1), {0, 0, 10, 10}, true, flat,
         {0, 0}, Sight::rect(0, 0, 10, 10)},
    };
    for (const auto& c : cases) {
        auto got = sight::inner(c.parent, c.frame, c.clips, c.transform, c.origin);
        EXPECT_EQ(got.kind, c.want.kind) << c.name;
        if (got.kind == Sight::Kind::Rect && c.want.kind == Sight::Kind::Rect) {
            EXPECT_NEAR(got.x0, c.want.x0, 1e-4) << c.name;
            EXPECT_NEAR(got.y0, c.want.y0, 1e-4) << c.name;
            EXPECT_NEAR(got.x1, c.want.x1, 1e-4) << c.name;
            EXPECT_NEAR(got.y1, c.want.y1, 1e-4) << c.name;
        }
    }
}

// A root 400×300 holding a clipping scroll view 2 (at 0,0, 200×100) with a child 3, and a plain
// view 4 holding a child 5 that lies outside it.
struct SightScene {
    std::shared_ptr<testing::TestSurface> s = testing::TestSurface::make();
    SightScene() {
        s->apply({{item::Create{2, uint8_t(ViewKind::Scroll)}, item::Create{3}, item::Create{4}, item::Create{5},
                   item::Insert{std::nullopt, 1, 2}, item::Insert{std::nullopt, 2, 3},
                   item::Insert{std::nullopt, 1, 4}, item::Insert{std::nullopt, 4, 5},
                   item::Frame{0, 0, 200, 100, 2}, item::Frame{0, 0, 50, 50, 3}, item::Frame{0, 150, 10, 10, 4},
                   item::Frame{300, 50, 20, 20, 5}}});
    }
    bool shown(uint32_t id) { return sight::shown(*s->view(id)); }
    void scroll_to(float y) {
        auto& st = *s->view(2)->state().parts().scroll;
        st.y = y;
    }
};

TEST(Sights, ScrolledOutOfAClippingViewIsNotShown) {
    struct Case {
        const char* name;
        float scroll;
        bool shown;
    };
    const Case cases[] = {
        {"in place", 0, true},
        {"one point of overlap", 49, true},
        {"touching edges", 50, false},
        {"far away", 400, false},
    };
    for (const auto& c : cases) {
        SightScene scene;
        scene.scroll_to(c.scroll);
        EXPECT_EQ(scene.shown(3), c.shown) << c.name;
    }
}

TEST(Sights, AChildOutsideANonClippingParentIsShownWhereTheRootSees) {
    SightScene scene;
    EXPECT_TRUE(scene.shown(5));
    // Beyond the root, which clips.
    scene.s->apply({{item::Frame{500, 50, 20, 20, 5}}});
    EXPECT_FALSE(scene.shown(5));
}

TEST(Sights, AHiddenAncestorHidesEverythingBelow) {
    SightScene scene;
    scene.s->view(2)->set_hidden(true);
    EXPECT_FALSE(scene.shown(3));
    EXPECT_TRUE(scene.shown(5));
}

TEST(Sights, ARootWithoutAWindowIsNeverShown) {
    auto s = testing::TestSurface::make(400, 300, false);
    s->apply({{item::Create{2}, item::Insert{std::nullopt, 1, 2}, item::Frame{0, 0, 10, 10, 2}}});
    EXPECT_FALSE(sight::shown(*s->view(2)));
    EXPECT_FALSE(sight::shown(*s->root));
}

TEST(Sights, OneMemoServesManyViewsAlike) {
    SightScene scene;
    sight::Sights memo;
    for (uint32_t id : {3u, 5u, 3u, 4u})
        EXPECT_EQ(memo.shows(*scene.s->view(id), false), scene.shown(id)) << id;
}

// Views holding a single subview are worked out on the way down and not kept; the answers are
// the same as fresh ones in any order, through chains, branches and a clipping view in a chain.
TEST(Sights, AMemoOverChainsOfSingleSubviewsAnswersAsFreshOnes) {
    auto s = testing::TestSurface::make();
    // 1 → 6 → 7 (clipping, 100×100 at 50,50) → 8 holding 9 (in sight) and 10 (beyond 7's box),
    // and 1 → 11 → 12, moved below the root's box.
    s->apply({{item::Create{6}, item::Create{7, uint8_t(ViewKind::Scroll)}, item::Create{8}, item::Create{9},
               item::Create{10}, item::Create{11}, item::Create{12}, item::Insert{std::nullopt, 1, 6},
               item::Insert{std::nullopt, 6, 7}, item::Insert{std::nullopt, 7, 8}, item::Insert{std::nullopt, 8, 9},
               item::Insert{std::nullopt, 8, 10}, item::Insert{std::nullopt, 1, 11},
               item::Insert{std::nullopt, 11, 12}, item::Frame{10, 10, 300, 200, 6}, item::Frame{50, 50, 100, 100, 7},
               item::Frame{0, 0, 400, 400, 8}, item::Frame{20, 20, 10, 10, 9}, item::Frame{150, 20, 10, 10, 10},
               item::Frame{0, 500, 50, 50, 11}, item::Frame{0, 0, 10, 10, 12}}});
    const std::pair<uint32_t, bool> expected[] = {{9, true}, {10, false}, {12, false}, {8, true}, {7, true}};
    for (const auto& [id, shown] : expected) EXPECT_EQ(sight::shown(*s->view(id)), shown) << id;
    sight::Sights memo;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t id : {10u, 9u, 12u, 9u, 8u, 10u, 7u, 12u}) {
            const bool fresh = sight::shown(*s->view(id));
            EXPECT_EQ(memo.shows(*s->view(id), false), fresh) << id << " in pass " << pass;
        }
        // Between passes the chain moves: 11 comes into the root's box, 7 leaves it.
        memo.clear();
        s->apply({{item::Frame{0, 100, 50, 50, 11}, item::Frame{500, 50, 100, 100, 7}}});
    }
    EXPECT_TRUE(sight::shown(*s->view(12)));
    EXPECT_FALSE(sight::shown(*s->view(9)));
}

TEST(Sights, PlannedFramesAreWherePlacementWillPut) {
    SightScene scene;
    auto v = scene.s->view(3);
    // Planned below the scroll view's visible part; still placed in sight for now.
    v->state().placement.y = 300;
    sight::Sights memo;
    EXPECT_TRUE(memo.shows(*v, false));
    memo.clear();
    EXPECT_FALSE(memo.shows(*v, true));
}

}  // namespace
}  // namespace kiv_platform_macos
