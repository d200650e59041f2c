// Drawing and placing views nobody can see waits until they are shown.

#include "kiv-core/text/attributed.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/sight/sight.h"
#include "surface_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kiv_platform_macos {
namespace {

namespace item = kiv_core::mount::item;
using kiv_core::mount::MountItem;
using view::ViewKind;

std::shared_ptr<const kiv_core::text::AttributedText> deferred_words(std::string_view text) {
    auto t = std::make_shared<kiv_core::text::AttributedText>();
    t->push_run(text, {});
    return t;
}

// A clipping scroll view 2 (200×100) holding a text view 3 far below its visible part.
struct DrawScene {
    std::shared_ptr<testing::TestSurface> s = testing::TestSurface::make();
    DrawScene() {
        s->apply({{item::Create{2, uint8_t(ViewKind::Scroll)}, item::Create{3, uint8_t(ViewKind::Text)},
                   item::Insert{std::nullopt, 1, 2}, item::Insert{std::nullopt, 2, 3},
                   item::Frame{0, 0, 200, 100, 2}, item::Frame{0, 500, 200, 20, 3},
                   item::ScrollContent{200, 600, 2}}});
    }
    std::shared_ptr<view::KivView> text() { return s->view(3); }
    void set_text(std::string_view t) { s->apply({{item::Text{deferred_words(t), {}, {0, 0, 200, 20}, 3}}}); }
    bool drawn() {
        auto l = text()->existing_content_layer();
        return l && !l->dirty_rects().empty();
    }
};

TEST(DeferredDrawing, AnInvisibleViewIsDrawnOnceWhenScrolledIntoSight) {
    DrawScene scene;
    scene.set_text("one");
    EXPECT_FALSE(scene.drawn());
    EXPECT_TRUE(scene.text()->waiting());
    EXPECT_EQ(scene.s->view(2)->waiting_count(), 1u);
    EXPECT_TRUE(scene.s->mount().revisit());
    EXPECT_FALSE(scene.drawn());

    scroll::moved_to(scene.s.get(), *scene.s->view(2), 450);
    EXPECT_TRUE(scene.s->mount().revisit());
    EXPECT_TRUE(scene.drawn());
    EXPECT_FALSE(scene.text()->waiting());
    EXPECT_EQ(scene.s->view(2)->waiting_count(), 0u);
    EXPECT_TRUE(scene.s->mount().pending_draws().empty());
}

TEST(DeferredDrawing, TwoChangesOfAnInvisibleViewAreRememberedOnce) {
    DrawScene scene;
    scene.set_text("one");
    scene.set_text("two");
    EXPECT_EQ(scene.s->mount().pending_draws().size(), 1u);
    EXPECT_EQ(scene.s->root->waiting_count(), 1u);
}

TEST(DeferredDrawing, AVisibleViewIsDrawnAtOnce) {
    DrawScene scene;
    scene.s->apply({{item::Frame{0, 10, 200, 20, 3}}});
    scene.set_text("one");
    EXPECT_TRUE(scene.drawn());
    EXPECT_TRUE(scene.s->mount().pending_draws().empty());
}

TEST(DeferredDrawing, TheSameTextAgainDrawsNothing) {
    DrawScene scene;
    scene.s->apply({{item::Frame{0, 10, 200, 20, 3}}});
    scene.set_text("one");
    scene.text()->existing_content_layer()->take_dirty_rects();
    scene.set_text("one");
    EXPECT_FALSE(scene.drawn());
}

TEST(DeferredDrawing, AnUnmountedViewIsDroppedAndItsAncestorsCountDown) {
    DrawScene scene;
    scene.set_text("one");
    auto gone = scene.text();
    scene.s->apply({{item::Remove{3}, item::Delete{3}}});
    EXPECT_TRUE(scene.s->mount().revisit());
    EXPECT_TRUE(scene.s->mount().pending_draws().empty());
    EXPECT_EQ(scene.s->view(2)->waiting_count(), 0u);
    EXPECT_EQ(gone->waiting_count(), 0u);
    EXPECT_FALSE(gone->existing_content_layer());
}

// A clipping view 2 (200×100) holding a view 4 of its size, and a text view 3 in it just below the
// clipped part, at y 150 of the 400×300 window; a text view 5 below the window.
struct SightScene {
    std::shared_ptr<testing::TestSurface> s = testing::TestSurface::make();
    SightScene() {
        s->apply({{item::Create{2}, item::Create{4}, item::Create{3, uint8_t(ViewKind::Text)},
                   item::Create{5, uint8_t(ViewKind::Text)}, item::Insert{std::nullopt, 1, 2},
                   item::Insert{std::nullopt, 2, 4}, item::Insert{std::nullopt, 4, 3},
                   item::Insert{std::nullopt, 1, 5}, style(2, true), item::Frame{0, 0, 200, 100, 2},
                   item::Frame{0, 0, 200, 100, 4}, item::Frame{0, 150, 200, 20, 3}, item::Frame{0, 900, 200, 20, 5}}});
    }
    static MountItem style(uint32_t id, bool clips, float lift = 0) {
        auto s = std::make_shared<kiv_core::style::ViewStyle>();
        s->overflow = clips ? 1 : 0;
        if (lift != 0) s->transform.push({-lift, kiv_core::transform::TransformKind::TranslateY});
        return item::ViewStyle{s, id};
    }
    void write() {
        s->apply({{item::Text{deferred_words("three"), {}, {0, 0, 200, 20}, 3},
                   item::Text{deferred_words("five"), {}, {0, 0, 200, 20}, 5}}});
    }
    bool drawn(uint32_t id) {
        auto l = s->view(id)->existing_content_layer();
        return l && !l->dirty_rects().empty();
    }
};

// Whatever brings a waiting view into sight, in a batch or outside one, draws it at the next look;
// a view whose sight nothing changed waits on. After each look no view left waiting is in sight.
TEST(DeferredDrawing, AWaitingViewIsDrawnOnceAnythingAboveItBringsItIntoSight) {
    struct Case {
        const char* name;
        std::function<void(SightScene&)> before;
        std::function<void(SightScene&)> change;
        bool shown;
    };
    const auto nothing = [](SightScene&) {};
    const std::vector<Case> cases = {
        {"the clipping view grows", nothing, [](SightScene& c) { c.s->apply({{item::Frame{0, 0, 200, 200, 2}}}); }, true},
        {"the view between moves up", nothing,
         [](SightScene& c) { c.s->apply({{item::Frame{0, -100, 200, 100, 4}}}); }, true},
        {"the view between is lifted by a transform", nothing,
         [](SightScene& c) { c.s->apply({{SightScene::style(4, false, 100)}}); }, true},
        {"the clipping view stops clipping", nothing,
         [](SightScene& c) { c.s->apply({{SightScene::style(2, false)}}); }, true},
        {"the text moves out of the clipping view", nothing,
         [](SightScene& c) { c.s->apply({{item::Insert{std::nullopt, 1, 3}}}); }, true},
        {"a hidden view between shows again",
         [](SightScene& c) {
             c.s->apply({{item::Frame{0, 10, 200, 20, 3}}});
             c.s->view(4)->set_hidden(true);
         },
         [](SightScene& c) { c.s->view(4)->set_hidden(false); }, true},
        {"the clipping view moves but not far enough", nothing,
         [](SightScene& c) { c.s->apply({{item::Frame{0, 20, 200, 100, 2}}}); }, false},
        {"another view changes", nothing,
         [](SightScene& c) { c.s->apply({{item::Frame{0, 600, 200, 20, 5}, SightScene::style(5, true)}}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SightScene scene;
        c.before(scene);
        scene.write();
        auto& m = scene.s->mount();
        ASSERT_TRUE(m.revisit());
        ASSERT_EQ(m.pending_draws().size(), 2u);
        EXPECT_FALSE(scene.drawn(3));
        c.change(scene);
        ASSERT_TRUE(m.revisit());
        EXPECT_EQ(scene.drawn(3), c.shown);
        EXPECT_EQ(scene.s->view(3)->waiting(), !c.shown);
        EXPECT_FALSE(scene.drawn(5));
        EXPECT_EQ(m.pending_draws().size(), c.shown ? 1u : 2u);
        for (const auto& v : m.pending_draws()) EXPECT_FALSE(sight::shown(*v)) << "view " << v->id();
        // The view below the window is drawn once it is moved into it, in a later batch.
        scene.s->apply({{item::Frame{0, 250, 200, 20, 5}}});
        ASSERT_TRUE(m.revisit());
        EXPECT_TRUE(scene.drawn(5));
        EXPECT_EQ(scene.s->root->waiting_count(), c.shown ? 0u : 1u);
    }
}

TEST(DeferredPlacement, DuringALiveResizeOnlyVisibleViewsArePlaced) {
    DrawScene scene;
    scene.s->apply({{item::Create{4}, item::Insert{std::nullopt, 1, 4}, item::Frame{0, 200, 10, 10, 4}}});
    auto& m = scene.s->mount();
    m.set_live_resize(true);
    scene.s->apply({{item::Frame{0, 510, 100, 20, 3}, item::Frame{5, 205, 10, 10, 4}}});
    EXPECT_EQ(m.deferred_placements().size(), 2u);
    EXPECT_EQ(scene.s->view(4)->frame().x, 0);
    EXPECT_EQ(scene.s->root->waiting_count(), 2u);

    m.place_shown();
    EXPECT_EQ(scene.s->view(4)->frame().x, 5);
    ASSERT_EQ(m.deferred_placements().size(), 1u);
    EXPECT_EQ(scene.text()->frame().y, 500);

    m.set_live_resize(false);
    EXPECT_TRUE(m.deferred_placements().empty());
    EXPECT_EQ(scene.text()->frame().y, 510);
    EXPECT_EQ(scene.s->root->waiting_count(), 0u);
}

TEST(DeferredPlacement, ScrollViewsArePlacedAtOnceEvenDuringALiveResize) {
    DrawScene scene;
    scene.s->mount().set_live_resize(true);
    scene.s->apply({{item::Frame{0, 0, 220, 100, 2}}});
    EXPECT_EQ(scene.s->view(2)->frame().width, 220);
    EXPECT_TRUE(scene.s->mount().deferred_placements().empty());
}

}  // namespace
}  // namespace kiv_platform_macos
