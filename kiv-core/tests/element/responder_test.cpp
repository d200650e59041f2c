#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/ops/payload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv_core::element::responder {
namespace {

ops::TouchPoint at(float x, float y, bool changed = false) {
    ops::TouchPoint t;
    t.pageX = x;
    t.pageY = y;
    t.changed = changed;
    return t;
}

ops::TouchEvent event(ops::TouchPhase phase, double ms, std::vector<ops::TouchPoint> touches) {
    ops::TouchEvent e;
    e.phase = phase;
    e.timestamp = ms;
    e.touches = std::move(touches);
    return e;
}

float x(geometry::Points p) { return p.value; }

TEST(PanGesture, BeginsAtTheCentroidOfItsTouches) {
    PanGesture g = PanGesture::begin(event(ops::TouchPhase::Start, 100, {at(0, 0), at(10, 20)}));
    EXPECT_EQ(x(g.centroid.x), 5.0f);
    EXPECT_EQ(x(g.centroid.y), 10.0f);
    EXPECT_EQ(g.origin, g.centroid);
    EXPECT_EQ(g.touches, 2u);
    EXPECT_EQ(g.time, 100.0);
    EXPECT_EQ(x(g.translation.x), 0.0f);
}

TEST(PanGesture, MovesAccumulateWithSmoothedVelocity) {
    PanGesture g = PanGesture::begin(event(ops::TouchPhase::Start, 0, {at(0, 0)}));
    g.update(event(ops::TouchPhase::Move, 100, {at(10, 0)}));
    EXPECT_EQ(x(g.translation.x), 10.0f);
    EXPECT_FLOAT_EQ(x(g.velocity.x), 0.7f * 100.0f);
    g.update(event(ops::TouchPhase::Move, 200, {at(20, 0)}));
    EXPECT_EQ(x(g.translation.x), 20.0f);
    EXPECT_FLOAT_EQ(x(g.velocity.x), 0.7f * 100.0f + 0.3f * 70.0f);
}

TEST(PanGesture, TheSameCountAndTimeChangeNothing) {
    PanGesture g = PanGesture::begin(event(ops::TouchPhase::Start, 5, {at(0, 0)}));
    g.update(event(ops::TouchPhase::Move, 10, {at(4, 0)}));
    PanGesture before = g;
    g.update(event(ops::TouchPhase::Move, 10, {at(50, 50)}));
    EXPECT_EQ(g, before);
}

TEST(PanGesture, EventsLessThanAMillisecondApartCountOneMillisecond) {
    PanGesture g = PanGesture::begin(event(ops::TouchPhase::Start, 0, {at(0, 0)}));
    g.update(event(ops::TouchPhase::Move, 0.2, {at(1, 0)}));
    EXPECT_FLOAT_EQ(x(g.velocity.x), 0.7f * 1000.0f);
}

TEST(PanGesture, ALiftedTouchRebasesWithoutMovingTheTranslation) {
    PanGesture g = PanGesture::begin(event(ops::TouchPhase::Start, 0, {at(0, 0), at(100, 0)}));
    g.update(event(ops::TouchPhase::Move, 10, {at(10, 0), at(110, 0)}));
    EXPECT_EQ(x(g.translation.x), 10.0f);
    // The second touch lifts: only the one that stays down counts, and the count changed.
    g.update(event(ops::TouchPhase::End, 20, {at(10, 0), at(110, 0, true)}));
    EXPECT_EQ(g.touches, 1u);
    EXPECT_EQ(x(g.centroid.x), 10.0f);
    EXPECT_EQ(x(g.translation.x), 10.0f);
    // Moving on from there moves the translation by the remaining touch only.
    g.update(event(ops::TouchPhase::Move, 30, {at(15, 0)}));
    EXPECT_EQ(x(g.translation.x), 15.0f);
}

TEST(PanGesture, TouchesAndTimesThatAreNoNumberLeaveTheGestureSound) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    PanGesture g = PanGesture::begin(event(ops::TouchPhase::Start, 0, {at(0, 0), at(nan, 4)}));
    EXPECT_EQ(g.touches, 1u);
    EXPECT_EQ(x(g.centroid.x), 0.0f);
    g.update(event(ops::TouchPhase::Move, 10, {at(10, 0), at(inf, 0)}));
    EXPECT_EQ(x(g.translation.x), 10.0f);
    const PanGesture before = g;
    g.update(event(ops::TouchPhase::Move, std::numeric_limits<double>::quiet_NaN(), {at(90, 0)}));
    EXPECT_EQ(g, before);
    // The point that was no number comes back: the count changes, the centroid re-bases and the
    // translation keeps what the sound touch moved.
    g.update(event(ops::TouchPhase::Move, 20, {at(12, 0), at(40, 0)}));
    g.update(event(ops::TouchPhase::Move, 30, {at(14, 0), at(42, 0)}));
    EXPECT_EQ(x(g.translation.x), 12.0f);
    EXPECT_TRUE(std::isfinite(x(g.velocity.x)));

    // A start without a finite time, and touches whose sum a float cannot hold.
    const float big = std::numeric_limits<float>::max();
    PanGesture h = PanGesture::begin(event(ops::TouchPhase::Start, std::numeric_limits<double>::quiet_NaN(), {at(big, 0), at(big, 0)}));
    EXPECT_EQ(x(h.centroid.x), big);
    h.update(event(ops::TouchPhase::Move, 10, {at(big, 10), at(big, 10)}));
    EXPECT_EQ(x(h.translation.y), 10.0f);
    EXPECT_TRUE(std::isfinite(x(h.velocity.y)));
    EXPECT_TRUE(std::isfinite(x(h.velocity.x)));
}

TEST(ResponderRecord, IsMadeOnFirstUseAndCopiedWhenShared) {
    builder::ElNode a;
    EXPECT_FALSE(a.responder);
    ResponderEl& fresh = of(a);
    EXPECT_TRUE(fresh.claims.empty());
    for (const auto& slot : fresh.slots) EXPECT_FALSE(slot);
    EXPECT_FALSE(fresh.keeps_touch);

    fresh.keeps_touch = true;
    builder::ElNode b = a;  // shares the record
    ASSERT_EQ(a.responder, b.responder);
    ResponderEl& own = of(b);
    own.keeps_touch = false;
    EXPECT_NE(a.responder, b.responder);
    EXPECT_TRUE(a.responder->keeps_touch);
    // Held alone, the record is given back as it is.
    const ResponderEl* before = b.responder.get();
    EXPECT_EQ(&of(b), before);
}

}  // namespace
}  // namespace kiv_core::element::responder
