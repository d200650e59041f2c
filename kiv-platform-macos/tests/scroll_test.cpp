// Scroll views: geometry, programmatic scrolls, reports to the engine and the deferred bounds commit.

#include "kiv-core/mount/records.h"
#include "kiv-core/scroll/physics.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "surface_support.h"

#include <functional>

#include <gtest/gtest.h>

namespace kiv_platform_macos {
namespace {

namespace item = kiv_core::mount::item;
namespace command = kiv_core::ops::command;
using scroll::ScrollState;
using testing::ScrollReport;
using view::ViewKind;

TEST(ScrollGeometry, Table) {
    struct Case {
        const char* name;
        ScrollState state;
        scroll::Extents size;
        double max_x, max_y, min, upper;
        std::array<double, 2> reported;
        std::array<double, 2> shift;
    };
    auto with = [](auto edit) {
        ScrollState s;
        edit(s);
        return s;
    };
    const Case cases[] = {
        {"short content cannot move", with([](ScrollState& s) { s.content_height = 50; }), {100, 100},
         0, 0, 0, 0, {0, 0}, {0, 0}},
        {"tall content", with([](ScrollState& s) { s.content_height = 300, s.y = 40; }), {100, 100},
         0, 200, 0, 200, {0, 40}, {0, 40}},
        {"refreshing admits the rest extent", with([](ScrollState& s) { s.content_height = 50, s.refreshing = true; }),
         {100, 100}, 0, 0, -56, 0, {0, 0}, {0, 0}},
        {"an own refresh extent", with([](ScrollState& s) {
             s.refreshing = true, s.behavior.refresh_extent = 80;
         }),
         {100, 100}, 0, 0, -80, 0, {0, 0}, {0, 0}},
        {"insets: the leading inset is excluded", with([](ScrollState& s) {
             s.behavior.insets = {20, 0, 0, 10}, s.content_width = 300, s.content_height = 300, s.x = 10, s.y = 20;
         }),
         {100, 100}, 210, 220, 0, 220, {0, 0}, {0, 0}},
        {"insets at rest", with([](ScrollState& s) {
             s.behavior.insets = {20, 0, 0, 10}, s.content_width = 300, s.content_height = 300;
         }),
         {100, 100}, 210, 220, 0, 220, {-10, -20}, {-10, -20}},
        {"a pull is reported at the top", with([](ScrollState& s) {
             s.behavior.insets.top = 5, s.content_height = 300, s.y = -30, s.refreshing = true;
         }),
         {100, 100}, 0, 205, -56, 205, {0, -5}, {0, -35}},
        {"mirrored content shifts the other way", with([](ScrollState& s) {
             s.horizontal = true, s.mirrored = true, s.content_width = 300, s.x = 30;
         }),
         {100, 100}, 200, 0, 0, 200, {30, 0}, {-30, 0}},
        {"horizontal views never refresh downwards", with([](ScrollState& s) {
             s.horizontal = true, s.refreshing = true, s.content_width = 50;
         }),
         {100, 100}, 0, 0, 0, 0, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scroll::max_x(c.state, c.size.width), c.max_x) << c.name;
        EXPECT_EQ(scroll::max_y(c.state, c.size.height), c.max_y) << c.name;
        EXPECT_EQ(scroll::min_offset(c.state), c.min) << c.name;
        EXPECT_EQ(scroll::upper_bound(c.state, c.size), c.upper) << c.name;
        EXPECT_EQ(scroll::reported(c.state, c.size), c.reported) << c.name;
        EXPECT_EQ(scroll::content_shift(c.state), c.shift) << c.name;
    }
}

// A vertical scroll view 2 of 200×100 in a window.
struct ScrollScene {
    std::shared_ptr<testing::TestSurface> s;
    explicit ScrollScene(bool window = true) : s(testing::TestSurface::make(400, 300, window)) {
        s->apply({{item::Create{2, uint8_t(ViewKind::Scroll)}, item::Insert{std::nullopt, 1, 2},
                   item::Frame{0, 0, 200, 100, 2}}});
    }
    view::KivView& v() { return *s->view(2); }
    ScrollState& st() { return *v().state().parts().scroll; }
    void content(float h) { s->apply({{item::ScrollContent{200, h, 2}}}); }
    // The node's scroll settings, as the engine mounts them.
    void settings(const std::function<void(kiv_core::mount::ScrollSettings&)>& edit) {
        kiv_core::mount::ScrollSettings settings;
        edit(settings);
        s->apply({{item::ScrollBehavior{std::make_shared<const kiv_core::mount::ScrollSettings>(settings), 2}}});
    }
};

TEST(ScrollCommands, TargetsAreClampedToTheRange) {
    struct Case {
        const char* name;
        float content;
        bool refreshing;
        kiv_core::ops::Command command;
        float want;
    };
    const Case cases[] = {
        {"to the end of tall content", 500, false, command::ScrollToEnd{}, 400},
        {"to the end while refreshing short content stays at 0", 50, true, command::ScrollToEnd{}, 0},
        {"below the smallest offset is clamped to it", 500, true, command::ScrollTo{0, -100}, -56},
        {"beyond the end is clamped to it", 500, false, command::ScrollTo{0, 900}, 400},
        {"inside the range is taken as it is", 500, false, command::ScrollTo{0, 120}, 120},
    };
    for (const auto& c : cases) {
        ScrollScene scene;
        scene.content(c.content);
        scene.st().refreshing = c.refreshing;
        scene.s->apply({{item::Command{c.command, 2}}});
        EXPECT_EQ(scene.st().y, c.want) << c.name;
        EXPECT_EQ(scene.st().requests, 1u) << c.name;
        ASSERT_FALSE(scene.s->reports.empty()) << c.name;
        EXPECT_EQ(scene.s->reports.back().requests, 1u) << c.name;
    }
}

TEST(ScrollCommands, AnAnimatedScrollMovesOverThreeHundredMilliseconds) {
    ScrollScene scene;
    scene.content(500);
    scene.v().state().listeners.set(kiv_core::ops::EventKind::ScrollEnd, true);
    scene.s->apply({{item::Command{command::ScrollTo{0, 200, true}, 2}}});
    EXPECT_EQ(scene.st().y, 0);
    scene.s->advance(150);
    scene.s->tick();
    EXPECT_GT(scene.st().y, 100);
    EXPECT_LT(scene.st().y, 200);
    scene.s->advance(150);
    EXPECT_EQ(scene.s->tick(), 0u);
    EXPECT_EQ(scene.st().y, 200);
    ASSERT_EQ(scene.s->events.size(), 1u);
    EXPECT_EQ(scene.s->events[0].second, kiv_core::ops::EventKind::ScrollEnd);
}

TEST(ScrollReports, OnePerFrameInAWindowAndAtOnceWithout) {
    for (bool window : {true, false}) {
        ScrollScene scene(window);
        scene.content(500);
        scroll::moved_to(scene.s.get(), scene.v(), 10);
        scroll::moved_to(scene.s.get(), scene.v(), 20);
        if (window) {
            EXPECT_TRUE(scene.s->reports.empty());
            scene.s->tick();
            EXPECT_EQ(scene.s->reports, (std::vector<ScrollReport>{{2, 0, 0, 20}}));
        } else {
            EXPECT_EQ(scene.s->reports, (std::vector<ScrollReport>{{2, 0, 0, 10}, {2, 0, 0, 20}}));
        }
    }
}

TEST(ScrollReports, WithoutAnEngineReportsAreDropped) {
    ScrollScene scene(false);
    scene.s->engine = false;
    scene.content(500);
    scroll::moved_to(scene.s.get(), scene.v(), 10);
    EXPECT_TRUE(scene.s->reports.empty());
    EXPECT_FALSE(scene.st().report_pending);
}

TEST(ScrollBy, ShiftsAGestureAndReportsAtOnce) {
    ScrollScene scene;
    scene.content(500);
    scene.st().phase.kind = scroll::Phase::Kind::Wheel;
    scene.st().phase.phased = true;
    scene.st().phase.raw = 15;
    scene.s->apply({{item::ScrollBy{2, 0, 40}}});
    // The finger stays on the same content.
    EXPECT_EQ(scene.st().phase.raw, 55);
    EXPECT_EQ(scene.st().y, 40);
    EXPECT_EQ(scene.s->reports, (std::vector<ScrollReport>{{2, 1, 0, 40}}));
}

TEST(ScrollContentSize, ShrinkingContentBringsTheOffsetBackAtTheNextTick) {
    ScrollScene scene;
    scene.content(500);
    scroll::moved_to(scene.s.get(), scene.v(), 300);
    scene.s->tick();
    scene.content(250);
    EXPECT_EQ(scene.st().y, 300);
    scene.s->tick();
    EXPECT_EQ(scene.st().y, 150);
}

TEST(ScrollCanScroll, Table) {
    struct Case {
        const char* name;
        float content;
        bool refreshing;
        float offset;
        float dy;
        bool want;
    };
    const Case cases[] = {
        {"short content, down", 50, false, 0, 1, false},
        {"short content, up", 50, false, 0, -1, false},
        {"refreshing short content, up", 50, true, 0, -1, true},
        {"tall content at the top, down", 500, false, 0, 1, true},
        {"tall content at the top, up", 500, false, 0, -1, false},
        {"half a point from the end", 500, false, 399.6f, 1, false},
        {"no direction", 500, false, 100, 0, false},
    };
    for (const auto& c : cases) {
        ScrollScene scene;
        scene.content(c.content);
        scene.st().refreshing = c.refreshing;
        scene.st().y = c.offset;
        EXPECT_EQ(scroll::can_scroll(scene.v(), 0, c.dy), c.want) << c.name;
    }
    ScrollScene disabled;
    disabled.content(500);
    disabled.settings([](auto& b) { b.scrollable = false; });
    EXPECT_FALSE(scroll::can_scroll(disabled.v(), 0, 1));
}

TEST(ScrollAutoscroll, OnlyWhenIdle) {
    ScrollScene scene;
    scene.content(500);
    EXPECT_TRUE(scroll::autoscroll(scene.s.get(), scene.v(), 0, 30));
    EXPECT_EQ(scene.st().y, 30);
    EXPECT_TRUE(scroll::autoscroll(scene.s.get(), scene.v(), 0, -100));
    EXPECT_EQ(scene.st().y, 0);
    // Already at the top: nothing to move.
    EXPECT_FALSE(scroll::autoscroll(scene.s.get(), scene.v(), 0, -10));
    scene.st().phase.kind = scroll::Phase::Kind::Animating;
    EXPECT_FALSE(scroll::autoscroll(scene.s.get(), scene.v(), 0, 30));
}

TEST(ScrollCommit, TheBoundsOriginFollowsWhenScrollingIsQuiet) {
    ScrollScene scene;
    scene.content(500);
    auto container = scene.v().container();
    scroll::moved_to(scene.s.get(), scene.v(), 50);
    // Shown at once as a layer translation, the bounds origin unmoved.
    EXPECT_EQ(container->bounds_origin().y, 0);
    EXPECT_EQ(container->layer()->sublayer_transform().m[1][3], -50);
    scene.s->advance(100);
    scroll::moved_to(scene.s.get(), scene.v(), 80);
    EXPECT_TRUE(scene.st().commit_scheduled);
    // The commit queued by the first step finds the deadline of the second still ahead.
    scene.s->advance(40);
    EXPECT_EQ(container->bounds_origin().y, 0);
    scene.s->advance(100);
    EXPECT_EQ(container->bounds_origin().y, 0);
    scene.s->advance(32);
    EXPECT_EQ(container->bounds_origin().y, 80);
    EXPECT_TRUE(container->layer()->sublayer_transform().is_identity());
    EXPECT_FALSE(scene.st().commit_scheduled);
}

TEST(ScrollCommit, ABusySurfaceHoldsTheCommitBackUpToASecond) {
    ScrollScene scene;
    scene.content(500);
    scene.s->surface_busy = true;
    scroll::moved_to(scene.s.get(), scene.v(), 50);
    scene.s->advance(140 + 32 * 30);
    EXPECT_EQ(scene.v().container()->bounds_origin().y, 0);
    scene.s->advance(64);
    EXPECT_EQ(scene.v().container()->bounds_origin().y, 50);
}

TEST(ScrollCommit, AViewHoldingATextInputCommitsEveryStep) {
    ScrollScene scene;
    scene.s->apply({{item::Create{3, uint8_t(ViewKind::Input)}, item::Insert{std::nullopt, 2, 3}}});
    scene.content(500);
    scroll::moved_to(scene.s.get(), scene.v(), 50);
    EXPECT_EQ(scene.v().container()->bounds_origin().y, 50);
    EXPECT_FALSE(scene.st().commit_scheduled);
}

TEST(ScrollCommit, AGoneSurfaceOrViewStopsTheCommit) {
    ScrollScene scene;
    scene.content(500);
    scroll::moved_to(scene.s.get(), scene.v(), 50);
    scene.s->apply({{item::Remove{2}, item::Delete{2}}});
    scene.s->advance(200);
    EXPECT_TRUE(scene.s->host.loop().drain() == 0);
}

TEST(ScrollConfig, MirroringPlacesTheChildrenAgain) {
    ScrollScene scene;
    scene.s->apply({{item::Create{3}, item::Insert{std::nullopt, 2, 3}, item::Frame{10, 0, 50, 20, 3},
                     item::ScrollConfig{std::nullopt, std::nullopt, 2, true, true, false, true}}});
    EXPECT_TRUE(scene.st().mirrored);
    EXPECT_EQ(scene.s->view(3)->frame().x, 140);
    scene.s->apply({{item::ScrollConfig{std::nullopt, std::nullopt, 2, false, true, false, true}}});
    EXPECT_FALSE(scene.st().mirrored);
    EXPECT_EQ(scene.s->view(3)->frame().x, 10);
}

TEST(ScrollConfig, BarsOnlyWhenTheEngineDrawsNone) {
    struct Case {
        bool bar, built_in, enabled;
    };
    for (auto c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        ScrollScene scene;
        scene.s->apply({{item::ScrollConfig{std::nullopt, std::nullopt, 2, false, c.bar, c.built_in, false}}});
        EXPECT_EQ(scene.st().bars_enabled, c.enabled);
    }
}

}  // namespace
}  // namespace kiv_platform_macos

namespace kiv_platform_macos {
namespace {

TEST(StickyHeaders, PinsFollowTheScrollPositionWithinTheirSection) {
    struct Case {
        const char* name;
        float start, end, top_inset, offset, pin;
    };
    const Case cases[] = {
        {"before its section", 100, 400, 0, 50, 0},
        {"while its section passes", 100, 400, 0, 250, 150},
        {"after its section ends", 100, 400, 0, 600, 300},
        {"an end below the start never moves", 100, 50, 0, 250, 0},
        {"a pull above the top", 0, 400, 0, -30, 0},
        {"the top inset is not part of the position", 0, 400, 20, 120, 100},
    };
    for (const auto& c : cases) {
        ScrollScene scene;
        scene.s->apply({{item::Create{3}, item::Insert{std::nullopt, 2, 3}, item::Frame{0, c.start, 200, 20, 3}}});
        scene.content(2000);
        scene.settings([&](auto& b) { b.content_inset.top = c.top_inset; });
        scroll::sticky(scene.s.get(), scene.v(), {{std::nullopt, 3, c.start, c.end}});
        scroll::moved_to(scene.s.get(), scene.v(), c.offset);
        EXPECT_EQ(scene.s->view(3)->state().placement.dy, c.pin) << c.name;
        EXPECT_EQ(scene.s->view(3)->frame().y, c.start + c.pin) << c.name;
    }
}

TEST(StickyHeaders, ADroppedHeaderReturnsToItsPlace) {
    ScrollScene scene;
    scene.s->apply({{item::Create{3}, item::Insert{std::nullopt, 2, 3}, item::Frame{0, 0, 200, 20, 3}}});
    scene.content(2000);
    scroll::sticky(scene.s.get(), scene.v(), {{std::nullopt, 3, 0, 500}});
    scroll::moved_to(scene.s.get(), scene.v(), 100);
    EXPECT_EQ(scene.s->view(3)->frame().y, 100);
    scroll::sticky(scene.s.get(), scene.v(), {});
    EXPECT_EQ(scene.s->view(3)->frame().y, 0);
}

TEST(StickyHeaders, HeadersStayInFrontOfNewRowsInTheirOrder) {
    ScrollScene scene;
    scene.s->apply({{item::Create{3}, item::Create{4}, item::Create{5}, item::Create{6},
                     item::Insert{std::nullopt, 2, 3}, item::Insert{std::nullopt, 2, 4},
                     item::Insert{std::nullopt, 2, 5}}});
    scroll::sticky(scene.s.get(), scene.v(), {{std::nullopt, 4, 0, 100}, {std::nullopt, 3, 0, 100}});
    auto ids = [&] {
        std::vector<uint32_t> out;
        for (auto& c : scene.v().child_views()) out.push_back(c->id());
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<uint32_t>{5, 3, 4}));
    scene.s->apply({{item::Insert{std::nullopt, 2, 6}}});
    EXPECT_EQ(ids(), (std::vector<uint32_t>{5, 6, 3, 4}));
}

}  // namespace
}  // namespace kiv_platform_macos

namespace kiv_platform_macos {
namespace {

using kiv_core::ops::EventKind;

// A vertical 200×500 view over 2000 points of content, listening to every scroll event.
struct GestureScene : ScrollScene {
    GestureScene() {
        s->apply({{item::Frame{0, 0, 200, 500, 2}}});
        content(2000);
        for (auto k : {EventKind::ScrollEnd, EventKind::ScrollDragStart, EventKind::ScrollDragEnd,
                       EventKind::MomentumStart, EventKind::MomentumEnd, EventKind::Refresh})
            v().state().listeners.set(k, true);
    }
    double now() { return s->now() * 1000; }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            s->advance(8);
            s->tick();
        }
    }
    std::vector<EventKind> kinds() {
        std::vector<EventKind> out;
        for (auto& e : s->events) out.push_back(e.second);
        return out;
    }
};

TEST(ScrollGestures, ATrackpadPullAboveTheTopRubberBands) {
    for (bool bounces : {true, false}) {
        GestureScene scene;
        scene.settings([&](auto& b) { b.bounces = bounces; });
        scroll::wheel_begin(scene.s.get(), scene.v());
        scroll::wheel(scene.s.get(), scene.v(), 0, -100, scene.now());
        scene.frames(4);
        EXPECT_NEAR(scene.st().y, bounces ? -49.55f : 0.0f, 0.01f) << bounces;
    }
}

TEST(ScrollGestures, AReleaseInBoundsWaitsForMomentumThenEnds) {
    GestureScene scene;
    scroll::wheel_begin(scene.s.get(), scene.v());
    scroll::wheel(scene.s.get(), scene.v(), 0, 30, scene.now());
    scene.frames(2);
    scroll::wheel_end(scene.s.get(), scene.v(), 0, 0);
    EXPECT_EQ(scene.st().phase.kind, scroll::Phase::Kind::AwaitingMomentum);
    scene.frames(14);
    EXPECT_EQ(scene.st().y, 30);
    EXPECT_EQ(scene.kinds(), (std::vector<EventKind>{EventKind::ScrollDragStart, EventKind::ScrollDragEnd,
                                                     EventKind::ScrollEnd}));
    EXPECT_FALSE(scroll::momentum_begin(scene.s.get(), scene.v()));
}

TEST(ScrollGestures, SystemMomentumFollowsTheGesture) {
    GestureScene scene;
    scroll::wheel_begin(scene.s.get(), scene.v());
    scroll::wheel(scene.s.get(), scene.v(), 0, 30, scene.now());
    scroll::wheel_end(scene.s.get(), scene.v(), 0, 0);
    EXPECT_TRUE(scroll::momentum_begin(scene.s.get(), scene.v()));
    for (int i = 0; i < 5; ++i) {
        scene.s->advance(8);
        scroll::momentum(scene.s.get(), scene.v(), 0, 10, scene.now());
        scene.s->tick();
    }
    scroll::momentum_end(scene.s.get(), scene.v());
    scene.frames(3);
    EXPECT_EQ(scene.st().y, 80);
    EXPECT_EQ(scene.kinds(), (std::vector<EventKind>{EventKind::ScrollDragStart, EventKind::ScrollDragEnd,
                                                     EventKind::MomentumStart, EventKind::MomentumEnd,
                                                     EventKind::ScrollEnd}));
}

TEST(ScrollGestures, APulledReleaseBouncesBack) {
    GestureScene scene;
    scroll::wheel_begin(scene.s.get(), scene.v());
    scroll::wheel(scene.s.get(), scene.v(), 0, -70, scene.now());
    scene.frames(3);
    scroll::wheel_end(scene.s.get(), scene.v(), 0, 0);
    EXPECT_EQ(scene.st().phase.kind, scroll::Phase::Kind::Animating);
    EXPECT_EQ(scene.st().phase.animation.duration_ms, 300);
    scene.frames(40);
    EXPECT_EQ(scene.st().y, 0);
    EXPECT_EQ(scene.kinds(), (std::vector<EventKind>{EventKind::ScrollDragStart, EventKind::ScrollDragEnd,
                                                     EventKind::ScrollEnd}));
}

TEST(ScrollGestures, PullToRefreshRestsUntilTheEngineEndsIt) {
    struct Case {
        const char* name;
        float pull;
        bool refreshes;
    };
    for (auto c : {Case{"beyond the trigger", -170, true}, Case{"short of it", -110, false}}) {
        GestureScene scene;
        scroll::wheel_begin(scene.s.get(), scene.v());
        scroll::wheel(scene.s.get(), scene.v(), 0, c.pull, scene.now());
        scene.frames(3);
        scroll::wheel_end(scene.s.get(), scene.v(), 0, 0);
        scene.frames(40);
        auto kinds = scene.kinds();
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), EventKind::Refresh), c.refreshes ? 1 : 0) << c.name;
        EXPECT_EQ(scene.st().y, c.refreshes ? -56 : 0) << c.name;
        if (c.refreshes) {
            scene.s->apply({{item::Refreshing{2, false}}});
            scene.frames(40);
            EXPECT_EQ(scene.st().y, 0) << c.name;
        }
    }
}

TEST(ScrollGestures, AMouseWheelNeverPullsPastAnEnd) {
    GestureScene scene;
    scroll::wheel(scene.s.get(), scene.v(), 0, -40, scene.now());
    EXPECT_EQ(scene.st().y, 0);
    scene.st().y = -20;
    scene.st().phase = {};
    scroll::wheel(scene.s.get(), scene.v(), 0, -10, scene.now());
    EXPECT_EQ(scene.st().y, -20);
    scroll::wheel(scene.s.get(), scene.v(), 0, 15, scene.now());
    EXPECT_EQ(scene.st().y, -5);
    // 150 ms after the last event the wheel gesture ends.
    scene.frames(20);
    EXPECT_EQ(scene.kinds().back(), EventKind::ScrollEnd);
    EXPECT_TRUE(scene.st().phase.idle());
}

TEST(ScrollGestures, AWheelOnAPagingViewSnapsToAPage) {
    GestureScene scene;
    scene.settings([](auto& b) { b.paging = true; });
    scroll::wheel(scene.s.get(), scene.v(), 0, 300, scene.now());
    scene.frames(100);
    EXPECT_EQ(scene.st().y, 500);
}

TEST(ScrollGestures, FeedingAtTheSameTimeReplacesTheLastSample) {
    GestureScene scene;
    scroll::feed(scene.s.get(), scene.v(), 10, 1000);
    scroll::feed(scene.s.get(), scene.v(), 25, 1000);
    ASSERT_TRUE(scene.st().samples);
    ASSERT_EQ(scene.st().samples->size(), 2u);
    EXPECT_EQ(scene.st().samples->back().time_ms, 1000);
    EXPECT_EQ(scene.st().samples->back().offset, 25);
}

TEST(ScrollKeys, RepeatedPagesAccumulateAndEndsAnswerFalse) {
    GestureScene scene;
    EXPECT_TRUE(scroll::key_scroll(scene.s.get(), scene.v(), 1, false, 1));
    EXPECT_TRUE(scroll::key_scroll(scene.s.get(), scene.v(), 1, false, 1));
    EXPECT_EQ(scene.st().phase.animation.to, 875);
    scene.frames(40);
    EXPECT_EQ(scene.st().y, 875);
    EXPECT_TRUE(scroll::key_scroll(scene.s.get(), scene.v(), 0, false, 3));
    scene.frames(40);
    EXPECT_EQ(scene.st().y, 1500);
    EXPECT_FALSE(scroll::key_scroll(scene.s.get(), scene.v(), 1, false, 1));
}

TEST(ScrollKeys, RevealScrollsAFocusedRowIntoSightWithAMargin) {
    GestureScene scene;
    scene.s->apply({{item::Create{3}, item::Insert{std::nullopt, 2, 3}, item::Frame{0, 800, 200, 40, 3}}});
    scroll::reveal(scene.s.get(), *scene.s->view(3));
    scene.frames(60);
    // The row's end sits 16 points above the view's end.
    EXPECT_EQ(scene.st().y, 800 + 40 - (500 - 16));
}

}  // namespace
}  // namespace kiv_platform_macos

namespace kiv_platform_macos {
namespace {

using kiv_core::ops::EventKind;

// A vertical 200×300 view over 900 points of content with its own bar.
struct BarScene : ScrollScene {
    BarScene() {
        s->apply({{item::Frame{0, 0, 200, 300, 2},
                   item::ScrollConfig{std::nullopt, std::nullopt, 2, false, true, false, false}}});
        content(900);
    }
};

TEST(ScrollBar, ShowsAtTheFarEdgeAndReachesTheTrackEnd) {
    BarScene scene;
    scroll::moved_to(scene.s.get(), scene.v(), 1);
    scroll::moved_to(scene.s.get(), scene.v(), 0);
    auto span = kiv_core::scroll::indicator_span(300, 900, 0);
    ASSERT_TRUE(span);
    ASSERT_TRUE(scene.st().bar);
    auto f = scene.st().bar->frame();
    EXPECT_EQ(f, (kiv_host::geometry::Rect{192, span->start, 6, span->length}));
    EXPECT_EQ(span->start, 2);
    EXPECT_EQ(span->length, 296.0f / 3);
    scroll::moved_to(scene.s.get(), scene.v(), 600);
    f = scene.st().bar->frame();
    EXPECT_FLOAT_EQ(float(f.y + f.height), 298);
    // The overlay stays in front of the content and does not scroll.
    EXPECT_EQ(scene.v().subviews().back(), scene.st().overlay);
}

TEST(ScrollBar, NothingToShowWithoutRoomToScroll) {
    EXPECT_FALSE(kiv_core::scroll::indicator_span(300, 300.4f, 0));
    EXPECT_FALSE(kiv_core::scroll::indicator_span(8, 900, 0));
    ScrollScene scene;
    scene.s->apply({{item::ScrollConfig{std::nullopt, std::nullopt, 2, false, true, false, false}}});
    scene.content(50);
    EXPECT_FALSE(scroll::grabs_thumb(scene.v(), 195, 10));
}

TEST(ScrollBar, TheThumbIsGrabbedInABandAlongTheEdge) {
    struct Case {
        float x, y;
        bool grabs;
    };
    BarScene scene;
    scroll::moved_to(scene.s.get(), scene.v(), 300);
    auto span = *kiv_core::scroll::indicator_span(300, 900, 300);
    for (auto c : {Case{190, span.start - 3, true}, Case{187, span.start - 3, false},
                   Case{199, span.start + span.length + 4, true}, Case{199, span.start + span.length + 5, false}})
        EXPECT_EQ(scroll::grabs_thumb(scene.v(), c.x, c.y), c.grabs) << c.x << "," << c.y;
}

TEST(ScrollBar, DraggingTheWholeTrackScrollsTheWholeWay) {
    BarScene scene;
    auto span = *kiv_core::scroll::indicator_span(300, 900, 0);
    scroll::thumb_begin(scene.s.get(), scene.v());
    scroll::thumb_move(scene.s.get(), scene.v(), 0, (300 - 4) - span.length);
    EXPECT_FLOAT_EQ(scene.st().y, 600);
    scroll::thumb_end(scene.s.get(), scene.v());
    EXPECT_TRUE(scene.st().phase.idle());
}

TEST(ScrollBar, AMirroredBarIsDrawnMirroredAndDraggedBackwards) {
    ScrollScene scene;
    scene.s->apply({{item::Frame{0, 0, 300, 100, 2},
                     item::ScrollConfig{std::nullopt, std::nullopt, 2, true, true, false, true},
                     item::ScrollContent{900, 100, 2}}});
    scroll::moved_to(scene.s.get(), scene.v(), 300);
    auto span = *kiv_core::scroll::indicator_span(300, 900, 300);
    auto f = scene.st().bar->frame();
    EXPECT_FLOAT_EQ(float(f.x), 300 - span.start - span.length);
    EXPECT_EQ(f.y, 92);
    scroll::thumb_begin(scene.s.get(), scene.v());
    scroll::thumb_move(scene.s.get(), scene.v(), 20, 0);
    EXPECT_LT(scene.st().x, 300);
}

TEST(ScrollBar, FadesBetweenSevenHundredAndOneThousandMilliseconds) {
    BarScene scene;
    scroll::moved_to(scene.s.get(), scene.v(), 10);
    struct Step {
        uint64_t advance;
        float opacity;
    };
    for (auto step : {Step{600, 1}, Step{250, 0.5f}, Step{150, 0}}) {
        scene.s->advance(step.advance);
        scene.s->tick();
        EXPECT_NEAR(scene.st().bar_opacity, step.opacity, 1e-3) << step.advance;
    }
    EXPECT_TRUE(scene.st().bar->hidden());
    EXPECT_TRUE(scene.s->callbacks.empty());
}

TEST(ScrollBar, HoveringShowsTheBarUnlessTheSystemSaysOnlyWhenScrolling) {
    for (bool when_scrolling : {false, true}) {
        BarScene scene;
        scene.s->bars_when_scrolling = when_scrolling;
        scroll::hovered(scene.s.get(), scene.v());
        EXPECT_EQ(scene.st().bar_opacity, when_scrolling ? 0 : 1) << when_scrolling;
    }
}

TEST(RefreshSpinner, SpokesFollowThePull) {
    struct Case {
        const char* name;
        float pull;
        bool refreshing;
        std::optional<float> own_extent;
        int spokes;
    };
    const Case cases[] = {
        {"half the trigger shows half the spokes", -32, false, std::nullopt, 4},
        {"the trigger shows them all", -64, false, std::nullopt, 8},
        {"an own indicator hides the spinner", -64, false, 80.0f, 0},
        {"refreshing shows them all", -10, true, std::nullopt, 8},
    };
    for (const auto& c : cases) {
        ScrollScene scene;
        scene.v().state().listeners.set(EventKind::Refresh, true);
        scene.st().refreshing = c.refreshing;
        scene.settings([&](auto& b) {
            b.refresh_enabled = c.own_extent.has_value();
            b.refresh_height = c.own_extent.value_or(0);
        });
        scene.content(500);
        scroll::moved_to(scene.s.get(), scene.v(), c.pull);
        int shown = 0;
        if (scene.st().spinner && !scene.st().spinner->hidden())
            for (auto& spoke : scene.st().spinner->sublayers()) shown += spoke->hidden() ? 0 : 1;
        EXPECT_EQ(shown, c.spokes) << c.name;
        if (c.spokes == 4) {
            for (auto& spoke : scene.st().spinner->sublayers()) EXPECT_DOUBLE_EQ(spoke->background_color().a, 0.8);
        }
        if (c.spokes == 8 && !c.refreshing) {
            // The spoke at the current step is opaque, the others graded down.
            EXPECT_DOUBLE_EQ(scene.st().spinner->sublayers()[0]->background_color().a, 1.0);
            EXPECT_DOUBLE_EQ(scene.st().spinner->sublayers()[1]->background_color().a, 0.25625);
        }
    }
}

}  // namespace
}  // namespace kiv_platform_macos

namespace kiv_platform_macos {
namespace {

TEST(ScrollCommit, ADetachedScrollViewMovesItsBoundsAtOnce) {
    ScrollScene scene;
    scene.content(500);
    auto view = scene.s->view(2);
    scene.s->apply({{item::Remove{2}}});
    scroll::moved_to(scene.s.get(), *view, 50);
    EXPECT_EQ(view->container()->bounds_origin().y, 50);
    EXPECT_FALSE(scene.st().commit_scheduled);
    // Back in the tree, scrolling schedules its commits again.
    scene.s->apply({{item::Insert{std::nullopt, 1, 2}}});
    scroll::moved_to(scene.s.get(), *view, 80);
    EXPECT_TRUE(scene.st().commit_scheduled);
    scene.s->advance(200);
    EXPECT_EQ(view->container()->bounds_origin().y, 80);
}

}  // namespace
}  // namespace kiv_platform_macos
