// Area selection: the area of a view, its texts in reading order with their places in the area, the
// drag threshold and the autoscroll step. (Pointer-driven selections are in the input tests.)

#include "kiv-core/text/attributed.h"
#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/selection/area.h"
#include "surface_support.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::selection {
namespace {

namespace item = kiv_core::mount::item;
using kiv_core::mount::MountBatch;
using kiv_core::mount::MountItem;
using view::ViewKind;

TEST(AreaSelection, DragThreshold) {
    struct Case {
        float dx, dy;
        bool large, starts;
    } cases[] = {
        {2, 0, false, false}, {3, 0, false, false}, {4, 0, false, true},   {3, 3, false, true},
        {4, 0, true, false},  {10, 0, true, false}, {8, 7, true, true},    {0, -11, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drag_starts(c.dx, c.dy, c.large), c.starts) << c.dx << "," << c.dy << " large " << c.large;
}

TEST(AreaSelection, AutoscrollStepGrowsWithTheDistancePastTheEdgeZone) {
    struct Case {
        float position, length;
        std::optional<float> step;
    } cases[] = {
        {100, 300, std::nullopt},
        {16, 300, std::nullopt},
        {284, 300, std::nullopt},
        {284 + 40, 300, 12 + 52 * 40 / 96.0f},
        {284 + 96, 300, 64},
        {284 + 500, 300, 64},
        {0, 300, -(12 + 52 * 16 / 96.0f)},
        {-200, 300, -64},
    };
    for (const auto& c : cases) {
        auto step = edge_step(c.position, c.length);
        ASSERT_EQ(step.has_value(), c.step.has_value()) << c.position;
        if (step) {
            EXPECT_NEAR(*step, *c.step, 1e-4) << c.position;
        }
    }
    EXPECT_EQ(frame_factor(std::nullopt), 1);
    EXPECT_FLOAT_EQ(frame_factor(1 / 60.0), 1);
    EXPECT_FLOAT_EQ(frame_factor(1 / 30.0), 2);
    EXPECT_FLOAT_EQ(frame_factor(0.001), 0.25f);
    EXPECT_FLOAT_EQ(frame_factor(1.0), 4);
}

struct Scene {
    std::shared_ptr<testing::TestSurface> s = testing::TestSurface::make(400, 300);
    void apply(std::vector<MountItem> items) { s->apply(MountBatch{std::move(items)}); }
    void view(uint32_t id, uint32_t parent, Box f, uint8_t kind = 0) {
        apply({item::Create{id, kind}, item::Insert{std::nullopt, parent, id}, item::Frame{f.x, f.y, f.width, f.height, id}});
    }
    void area(uint32_t id) {
        auto props = std::make_shared<kiv_core::mount::ViewProps>();
        props->selectable = true;
        apply({item::ViewProps{props, id}});
    }
    void text(uint32_t id, uint32_t parent, Box f, std::string words, bool selectable = true) {
        view(id, parent, f, uint8_t(ViewKind::Text));
        auto t = std::make_shared<kiv_core::text::AttributedText>();
        t->push_run(words, {});
        t->selectable = selectable;
        apply({item::Text{t, {}, {2, 1, f.width - 4, f.height - 2}, id}});
    }
    std::vector<std::string> words(const Texts& texts) {
        std::vector<std::string> out;
        for (auto& t : texts.texts) out.push_back(t->text);
        return out;
    }
};

TEST(AreaSelection, TheOutermostMarkedViewIsTheArea) {
    Scene scene;
    scene.view(2, 1, {0, 0, 400, 300});
    scene.view(3, 2, {0, 0, 400, 300});
    scene.text(4, 3, {0, 0, 100, 20}, "a");
    EXPECT_EQ(area_of(*scene.s->view(4)), nullptr);
    scene.area(3);
    EXPECT_EQ(area_of(*scene.s->view(4)), scene.s->view(3).get());
    scene.area(2);
    EXPECT_EQ(area_of(*scene.s->view(4)), scene.s->view(2).get());
}

TEST(AreaSelection, TextsAreCollectedInReadingOrderWithTheirPlacesInTheArea) {
    Scene scene;
    scene.view(2, 1, {10, 10, 380, 280});
    scene.area(2);
    // Two columns side by side; the left one holds paragraphs declared bottom first.
    scene.view(3, 2, {0, 0, 180, 280});
    scene.view(4, 2, {200, 0, 180, 280});
    scene.text(5, 3, {0, 100, 180, 20}, "left second");
    scene.text(6, 3, {0, 20, 180, 20}, "left first");
    scene.text(7, 3, {0, 60, 180, 20}, "not selectable", false);
    scene.text(8, 4, {0, 0, 180, 20}, "right");
    scene.view(9, 4, {0, 40, 180, 20});
    scene.apply({item::ViewStyle{[] {
                                     auto st = std::make_shared<kiv_core::style::ViewStyle>();
                                     st->visibility = 1;
                                     return st;
                                 }(),
                                 9}});
    scene.text(10, 9, {0, 0, 180, 20}, "hidden");

    Texts texts;
    walk(*scene.s->view(2), texts, {0, 0});
    EXPECT_EQ(scene.words(texts), (std::vector<std::string>{"left first", "left second", "right"}));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts.origins[0], (std::array<float, 2>{0, 20}));
    EXPECT_EQ(texts.origins[2], (std::array<float, 2>{200, 0}));
    EXPECT_EQ(texts.bounds[1], (Box{2, 101, 176, 18}));
    EXPECT_EQ(texts.views[2], scene.s->view(8));
}

TEST(AreaSelection, AScrolledViewPlacesItsTextsByItsContentOffset) {
    Scene scene;
    scene.view(2, 1, {0, 0, 400, 300});
    scene.area(2);
    scene.view(3, 2, {0, 50, 400, 200}, uint8_t(ViewKind::Scroll));
    scene.text(4, 3, {0, 300, 400, 20}, "below");
    scene.s->view(3)->state().parts().scroll->y = 120;
    Texts texts;
    walk(*scene.s->view(2), texts, {0, 0});
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.origins[0], (std::array<float, 2>{0, 50 + 300 - 120}));
}

}  // namespace
}  // namespace kiv_platform_macos::selection
