// Scroll arithmetic: pinned headers, snap durations, the indicator, the rubber band, easing and
// the choice of snap targets.

#include "kiv-core/scroll/physics.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv_core::scroll {
namespace {

TEST(ScrollPhysics, StickyHeadersMoveWithinTheirSection) {
    EXPECT_EQ(sticky_shift(50, 100, 300), 0);
    EXPECT_EQ(sticky_shift(150, 100, 300), 50);
    EXPECT_EQ(sticky_shift(400, 100, 300), 200);
    EXPECT_EQ(sticky_shift(400, 100, 50), 0) << "a section ending before its header";
}

TEST(ScrollPhysics, SnapDurations) {
    struct Case {
        float distance, velocity;
        double want;
    };
    const Case cases[] = {
        {0.4f, 1, 0},    {-0.4f, 1, 0},   {100, -1, 300},  {100, 0, 300},  {100, 2, 180},
        {1000, 1, 600},  {-90, -1, 270},  {100, 1, 300},   {100, 0.1f, 600},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(snap_duration(c.distance, c.velocity), c.want) << c.distance << " at " << c.velocity;
}

TEST(ScrollPhysics, TheIndicator) {
    EXPECT_FALSE(indicator_span(8, 100, 0));
    EXPECT_FALSE(indicator_span(300, 300.4f, 0));
    // 100 × 96 / 1000 = 9.6, raised to 32, at the track's start.
    EXPECT_EQ(indicator_span(100, 1000, 0), (Span{2, 32}));
    // 300 × 296 / 900 = 98.67; at the end it reaches the track's end.
    const Span end = *indicator_span(300, 900, 600);
    EXPECT_FLOAT_EQ(end.start + end.length, 298);
    // Pulled 40 past the end: 40 shorter, still at the track's end.
    const Span pulled = *indicator_span(300, 900, 640);
    EXPECT_FLOAT_EQ(pulled.length, 300.0f * 296 / 900 - 40);
    EXPECT_FLOAT_EQ(pulled.start + pulled.length, 298);
    // Pulled far past the start: the floor holds.
    EXPECT_EQ(indicator_span(300, 900, -500), (Span{2, 32}));
    // A track shorter than the floor: the indicator fills the track.
    EXPECT_EQ(indicator_span(20, 900, 0), (Span{2, 16}));
}

TEST(ScrollPhysics, TheRubberBand) {
    EXPECT_NEAR(dragged(true, -50, 0, 500, 800), -26.6, 0.05);
    EXPECT_EQ(dragged(false, -50, 0, 500, 800), 0);
    EXPECT_EQ(dragged(true, 300, 0, 500, 800), 300);
    EXPECT_NEAR(dragged(true, 550, 0, 500, 800), 526.6, 0.05);
    EXPECT_EQ(dragged(false, 550, 0, 500, 800), 500);
    // A dimension below one counts as one.
    EXPECT_NEAR(dragged(true, -10, 0, 500, 0), -(1 - 1 / (10 * 0.55 + 1)), 1e-5);
}

TEST(ScrollPhysics, Easing) {
    EXPECT_EQ(ease_out(0.5), 0.875);
    EXPECT_EQ(ease_out(-1), 0);
    EXPECT_EQ(ease_out(2), 1);
    EXPECT_EQ(ease_out(1), 1);
}

TEST(ScrollPhysics, SnapTargets) {
    const std::vector<float> offsets{500, 120, 900};
    struct Case {
        const char* name;
        Snapping snapping;
        float start, projected, velocity, viewport, content;
        std::optional<float> want;
    };
    const Case cases[] = {
        {"no snapping", {}, 0, 100, 1, 300, 1000, std::nullopt},
        {"paging: a flick forward goes one page", {{}, 0, true}, 300, 900, 2, 300, 1000, 600},
        {"paging: a flick back goes one page", {{}, 0, true}, 600, 0, -2, 300, 1000, 300},
        {"paging: the last page is the end", {{}, 0, true}, 600, 900, 2, 300, 1000, 700},
        {"paging: at the end, forward finds nothing: the end", {{}, 0, true}, 700, 900, 2, 300, 1000, 700},
        {"paging: at the start, back finds nothing: the start", {{}, 0, true}, 0, -50, -2, 300, 1000, 0},
        {"paging: slow, nearest to the start", {{}, 0, true}, 420, 900, 0.1f, 300, 1000, 300},
        {"interval, free: first at or above the projection", {{}, 100}, 0, 341, 1, 300, 1000, 400},
        {"interval, free: last at or below the projection", {{}, 100}, 900, 341, -1, 300, 1000, 300},
        {"interval, free, slow: nearest to the projection", {{}, 100}, 0, 349, 0, 300, 1000, 300},
        {"interval, slow: a tie keeps the earlier", {{}, 100}, 0, 350, 0, 300, 1000, 300},
        {"interval centred: base 100, negatives clamp", {{}, 100, false, false, 1}, 0, 40, 0, 300, 1000, 0},
        {"interval centred: targets fall between", {{}, 100, false, false, 1}, 0, 260, 0, 300, 1000, 300},
        {"interval at the end alignment", {{}, 100, false, false, 2}, 0, 0, 1, 300, 1000, 0},
        {"interval, one step: next after the start", {{}, 100, false, true}, 200, 900, 5, 300, 1000, 300},
        {"offsets keep their order", {offsets}, 0, 130, 0, 300, 1000, 120},
        {"offsets clamp to the end", {offsets}, 0, 800, 1, 300, 1000, 700},
        {"offsets, forward past every one: the end", {std::span<const float>(offsets.data(), 2)}, 0, 600, 1, 300,
         1000, 700},
        {"content shorter than the viewport", {{}, 0, true}, 0, 0, 1, 300, 200, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snap_target(c.snapping, c.start, c.projected, c.velocity, c.viewport, c.content), c.want) << c.name;
}

}  // namespace
}  // namespace kiv_core::scroll
