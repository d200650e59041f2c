// The scrollbar's arithmetic: scroll metrics and track lengths to thumbs, positions and offsets;
// presses and drags to offsets; where a fade stands and how the next one starts; idle times to
// timer delays.

#include "kiv-base/scrollbar/controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace kiv_base::scrollbar {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

ScrollEvent report(float x, float y, float content_w, float content_h, float view_w, float view_h) {
    ScrollEvent e;
    e.offset = {Points(x), Points(y)};
    e.content_size = {Points(content_w), Points(content_h)};
    e.size = {Points(view_w), Points(view_h)};
    return e;
}

TEST(ScrollbarGeometry, MetricsAndTrackGiveTheThumbItsLengthPlaceAndRoom) {
    struct Case {
        const char* name;
        std::optional<AxisMetrics> metrics;
        float track;
        float min_thumb;
        float thumb;
        float room;
        float position;
        float overflow;
    };
    const Case cases[] = {
        {"no metrics: the thumb is the track", std::nullopt, 200, 48, 200, 0, 0, 0},
        {"a share of the track", AxisMetrics{300, 1000, 400}, 200, 48, 80, 120, 60, 600},
        {"at the end", AxisMetrics{600, 1000, 400}, 200, 48, 80, 120, 120, 600},
        {"beyond the end stays at the end", AxisMetrics{900, 1000, 400}, 200, 48, 80, 120, 120, 600},
        {"above the start stays at the start", AxisMetrics{-40, 1000, 400}, 200, 48, 80, 120, 0, 600},
        {"long content: the minimum", AxisMetrics{0, 10000, 100}, 200, 48, 48, 152, 0, 9900},
        {"a track shorter than the minimum", AxisMetrics{0, 10000, 100}, 30, 48, 30, 0, 0, 9900},
        {"no overflow: the whole track", AxisMetrics{0, 300, 400}, 200, 48, 200, 0, 0, 0},
        {"empty content is floored at one point", AxisMetrics{0, 0, 0.5f}, 200, 48, 100, 100, 0, 0},
        {"a non-finite minimum counts as the default", AxisMetrics{0, 10000, 100}, 200, NaN, 48, 152, 0, 9900},
        {"an infinite minimum too", AxisMetrics{0, 10000, 100}, 200, INF, 48, 152, 0, 9900},
        {"a non-finite track leaves no metrics", AxisMetrics{300, 1000, 400}, NaN, 48, 0, 0, 0, 0},
        {"an infinite track too", AxisMetrics{300, 1000, 400}, INF, 48, 0, 0, 0, 0},
        {"sizes whose difference is no number", AxisMetrics{0, 3e38f, -3e38f}, 200, 48, 200, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geometry g = Geometry::of(c.metrics, c.track, c.min_thumb);
        EXPECT_FLOAT_EQ(g.thumb, c.thumb);
        EXPECT_FLOAT_EQ(g.room, c.room);
        EXPECT_FLOAT_EQ(g.position, c.position);
        EXPECT_FLOAT_EQ(g.overflow, c.overflow);
    }
}

TEST(ScrollbarGeometry, AScrollReportWithANonFiniteNumberIsNoMetrics) {
    struct Case {
        const char* name;
        ScrollEvent event;
        Axis axis;
        std::optional<float> offset;
    };
    const Case cases[] = {
        {"vertical reads y and heights", report(5, 300, 100, 1000, 50, 400), Axis::Vertical, 300},
        {"horizontal reads x and widths", report(5, 300, 100, 1000, 50, 400), Axis::Horizontal, 5},
        {"a NaN offset", report(0, NaN, 100, 1000, 50, 400), Axis::Vertical, std::nullopt},
        {"an infinite content size", report(0, 0, 100, INF, 50, 400), Axis::Vertical, std::nullopt},
        {"an infinite viewport size", report(0, 0, 100, 1000, 50, -INF), Axis::Vertical, std::nullopt},
        // The other axis' numbers go back to the engine with a scroll: they must be numbers too.
        {"a NaN on the other axis", report(NaN, 0, 100, 1000, 50, 400), Axis::Vertical, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto metrics = axis_metrics(c.event, c.axis);
        ASSERT_EQ(metrics.has_value(), c.offset.has_value());
        if (metrics) {
            EXPECT_FLOAT_EQ(metrics->offset, *c.offset);
        }
    }
    EXPECT_FALSE(axis_metrics(std::nullopt, Axis::Vertical));
}

TEST(ScrollbarGeometry, PlacesDownTheTrackMapBackToOffsets) {
    struct Case {
        const char* name;
        AxisMetrics metrics;
        float track;
        float along;
        float offset_at;
        float press_track;
    };
    const Case cases[] = {
        // Thumb 80, room 120, overflow 600: the inverse of the thumb's position.
        {"the thumb's own place", {300, 1000, 400}, 200, 60, 300, 100},
        {"before the start", {0, 1000, 400}, 200, -10, 0, 0},
        {"past the end", {0, 1000, 400}, 200, 500, 600, 600},
        // A press at 100 puts the thumb's start at 60: offset 60 / 120 × 600.
        {"a press centres the thumb", {0, 1000, 400}, 200, 100, 500, 300},
        {"zero room: nothing", {0, 10000, 100}, 30, 20, 0, 0},
        {"a NaN place counts as the start", {0, 1000, 400}, 200, NaN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geometry g = Geometry::of(c.metrics, c.track, 48);
        EXPECT_FLOAT_EQ(g.offset_at(c.along), c.offset_at);
        EXPECT_FLOAT_EQ(g.press_track(c.along), c.press_track);
    }
    // The thumb at 60 points shows offset 300, and 60 points down the track is offset 300 again.
    const Geometry g = Geometry::of(AxisMetrics{300, 1000, 400}, 200, 48);
    EXPECT_FLOAT_EQ(g.offset_at(g.position), 300);
}

TEST(ScrollbarGeometry, ADragMovesFromItsStartByTheWholeTranslationWithinTheRange) {
    struct Case {
        const char* name;
        AxisMetrics metrics;
        float track;
        float start;
        float delta;
        std::optional<float> offset;
    };
    const Case cases[] = {
        // Thumb 48, room 100 over 900 points of overflow: 10 points of pointer are 90 of content.
        {"down", {0, 1000, 100}, 148, 0, 10, 90},
        // Thumb 80, room 120 over 600: 12 points more scroll by 60 from the drag's start.
        {"thumb 80 of 200", {0, 1000, 400}, 200, 300, 12, 360},
        {"back up", {0, 1000, 400}, 200, 300, -12, 240},
        {"past the end", {0, 1000, 400}, 200, 300, 500, 600},
        {"past the start", {0, 1000, 400}, 200, 300, -500, 0},
        {"zero room: nothing", {0, 10000, 100}, 30, 0, 10, std::nullopt},
        {"a NaN step keeps the start", {0, 1000, 400}, 200, 300, NaN, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geometry g = Geometry::of(c.metrics, c.track, 48);
        const auto offset = g.drag_to(c.start, c.delta);
        ASSERT_EQ(offset.has_value(), c.offset.has_value());
        if (offset) {
            EXPECT_NEAR(*offset, *c.offset, 0.01f);
        }
    }
}

TEST(ScrollbarFade, ARunningFadeIsWhereItsEasingsPutIt) {
    struct Case {
        const char* name;
        Fade fade;
        double elapsed;
        float opacity;
        float slide;
    };
    const Case cases[] = {
        {"a jump is at its target", {{}, 0, 0, 1, 0, ScrollbarEntrance::Fade}, 0, 1, 1},
        {"showing: opacity linear, slide eased out", {{}, 0, 0, 1, 200, ScrollbarEntrance::SlideAndFade}, 100, 0.5f,
         0.875f},
        {"showing, done", {{}, 0, 0, 1, 200, ScrollbarEntrance::SlideAndFade}, 400, 1, 1},
        {"hiding: both eased in", {{}, 1, 1, 0, 200, ScrollbarEntrance::Fade}, 100, 0.875f, 0.875f},
        {"showing in place fades only", {{}, 0, 1, 1, 200, ScrollbarEntrance::Fade}, 100, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FadeAt at = fade_at(c.fade, c.elapsed);
        EXPECT_FLOAT_EQ(at.opacity, c.opacity);
        EXPECT_FLOAT_EQ(at.slide, c.slide);
    }
}

TEST(ScrollbarFade, ANewFadeStartsWhereTheOldOneIsAndTakesItsShareOfTheTime) {
    const Fade showing{{}, 0, 0, 1, 200, ScrollbarEntrance::SlideAndFade};
    struct Case {
        const char* name;
        Fade last;
        double elapsed;
        bool show;
        ScrollbarEntrance entrance;
        float duration_ms;
        bool runs;
        Fade next;
    };
    const Case cases[] = {
        // Halfway through a 200 ms slide-in: opacity 0.5, slide 0.875; hiding takes 0.875 of exit.
        {"hiding midway through a slide-in", showing, 100, false, ScrollbarEntrance::SlideAndFade, 300, true,
         {{}, 0.5f, 0.875f, 0, 262.5f, ScrollbarEntrance::SlideAndFade}},
        {"the same fade already runs", showing, 100, true, ScrollbarEntrance::SlideAndFade, 300, false, {}},
        {"the same target with another entrance runs", showing, 100, true, ScrollbarEntrance::Fade, 300, true,
         {{}, 0.5f, 1, 1, 150, ScrollbarEntrance::Fade}},
        {"showing with a fade puts the slide in place", {{}, 0, 0, 0, 0, ScrollbarEntrance::Fade}, 0, true,
         ScrollbarEntrance::Fade, 200, true, {{}, 0, 1, 1, 200, ScrollbarEntrance::Fade}},
        {"showing with a slide starts it from where it is", {{}, 0, 0, 0, 0, ScrollbarEntrance::Fade}, 0, true,
         ScrollbarEntrance::SlideAndFade, 200, true, {{}, 0, 0, 1, 200, ScrollbarEntrance::SlideAndFade}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = next_fade(c.last, c.elapsed, c.show, c.entrance, c.duration_ms);
        ASSERT_EQ(start.has_value(), c.runs);
        if (!start) continue;
        EXPECT_FLOAT_EQ(start->next.opacity, c.next.opacity);
        EXPECT_FLOAT_EQ(start->next.slide, c.next.slide);
        EXPECT_FLOAT_EQ(start->next.target, c.next.target);
        EXPECT_FLOAT_EQ(start->next.duration, c.next.duration);
        EXPECT_EQ(start->next.entrance, c.next.entrance);
    }
}

TEST(ScrollbarIdle, IdleTimesBecomeWholeNanosecondDelaysOrNone) {
    using kiv_core::time::Duration;
    struct Case {
        const char* name;
        double idle;
        std::optional<Duration> delay;
    };
    const Case cases[] = {
        {"the default", 2000, Duration{2, 0}},
        {"a fraction of a millisecond", 0.25, Duration{0, 250'000}},
        {"zero", 0, Duration{}},
        {"negative counts as zero", -5, Duration{}},
        {"NaN counts as zero", std::nan(""), Duration{}},
        {"the longest timer delay", 2147483647.0, Duration{2147483, 647'000'000}},
        {"beyond it never sleeps", 2147483648.0, std::nullopt},
        {"far beyond it", 1e300, std::nullopt},
        {"infinite never sleeps", std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idle_delay(c.idle), c.delay);
    }
}

}  // namespace
}  // namespace kiv_base::scrollbar
