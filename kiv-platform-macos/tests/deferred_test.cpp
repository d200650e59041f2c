// Drawing and placing views nobody can see waits until they are shown.

#include "kiv-core/text/attributed.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "surface_support.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos {
namespace {

namespace item = kiv_core::mount::item;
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
