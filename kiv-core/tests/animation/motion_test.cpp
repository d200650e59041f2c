#include "kiv-core/animation/motion.h"
#include "kiv-core/animation/ops.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_core::animation::ops {
namespace {

using motion::Keyframe;
using motion::MotionDirection;
using motion::MotionTiming;

Composite leaf(uint32_t node, float to, float ms, Easing e = easing::Linear{},
               std::optional<float> rate = {}) {
    return composite::Animate{node, ops::driver::Timing{to, ms, std::move(e), 0, rate}};
}

Composite seq(std::vector<Composite> children) {
    composite::Sequence s;
    s.children = std::move(children);
    return s;
}

std::vector<float> offsets(const std::vector<std::optional<float>>& given) {
    std::vector<Keyframe> frames;
    for (auto o : given) frames.push_back(Keyframe{o, std::nullopt, 0});
    std::vector<float> out;
    for (const auto& stop : motion::resolve(frames)) out.push_back(stop.offset);
    return out;
}

TEST(CompositeNodes, ListsEachDrivenNodeOnceInFirstSeenOrder) {
    Composite c = seq({leaf(4, 1, 1), composite::Delay{5}, leaf(2, 1, 1),
                       composite::Loop(seq({leaf(4, 0, 1), leaf(7, 0, 1)}), std::nullopt, false)});
    std::vector<uint32_t> nodes;
    c.nodes(nodes);
    EXPECT_EQ(nodes, (std::vector<uint32_t>{4, 2, 7}));
}

TEST(CompositeNodes, SkipsTheIdsAlreadyListedAndListsAWideCompositeOnce) {
    Composite c = seq({leaf(4, 1, 1), leaf(7, 1, 1), leaf(2, 1, 1)});
    std::vector<uint32_t> nodes{7, 9};
    c.nodes(nodes);
    EXPECT_EQ(nodes, (std::vector<uint32_t>{7, 9, 4, 2}));

    // 100,000 leaves over 1,000 nodes, each node driven a hundred times.
    std::vector<Composite> leaves;
    for (uint32_t i = 0; i < 100000; ++i) leaves.push_back(leaf(i % 1000, 0, 1));
    Composite wide = composite::Parallel{std::move(leaves), false};
    std::vector<uint32_t> all;
    wide.nodes(all);
    ASSERT_EQ(all.size(), 1000u);
    for (uint32_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i);
}

TEST(CompositeFrameRate, IsTheLargestOnlyWhenEveryLeafAsksForOne) {
    auto parallel = [](std::vector<Composite> children) {
        return Composite(composite::Parallel{std::move(children), false});
    };
    EXPECT_EQ(parallel({leaf(1, 0, 1, easing::Linear{}, 30.0f), leaf(2, 0, 1, easing::Linear{}, 60.0f)})
                  .frame_rate(),
              60.0f);
    EXPECT_EQ(parallel({leaf(1, 0, 1, easing::Linear{}, 30.0f), leaf(2, 0, 1)}).frame_rate(), std::nullopt);
    EXPECT_EQ(seq({composite::Delay{1}, composite::Delay{2}}).frame_rate(), std::nullopt);
    for (float bad : {0.0f, -5.0f, INFINITY, NAN})
        EXPECT_EQ(leaf(1, 0, 1, easing::Linear{}, bad).frame_rate(), std::nullopt) << bad;
}

TEST(CompositeEquality, NanNeverEqualsItselfAndLoopsCopyTheirChild) {
    Composite nan = leaf(1, NAN, 1);
    EXPECT_FALSE(nan == nan);
    composite::Loop loop(leaf(1, 2, 3), 2u, true);
    composite::Loop copy = loop;
    EXPECT_EQ(copy, loop);
    EXPECT_NE(copy.child.get(), loop.child.get());
}

TEST(KeyframeOffsets, AreClampedSpreadAndMadeNonDecreasing) {
    EXPECT_EQ(offsets({std::nullopt, std::nullopt, std::nullopt}), (std::vector<float>{0, 0.5f, 1}));
    auto spread = offsets({0.0f, std::nullopt, std::nullopt, 0.9f});
    ASSERT_EQ(spread.size(), 4u);
    EXPECT_FLOAT_EQ(spread[1], 0.3f);
    EXPECT_FLOAT_EQ(spread[2], 0.6f);
    EXPECT_EQ(offsets({0.0f, 0.8f, 0.5f, 1.0f}), (std::vector<float>{0, 0.8f, 0.8f, 1}));
    EXPECT_EQ(offsets({0.0f, 1.5f}), (std::vector<float>{0, 1}));
    EXPECT_EQ(offsets({0.0f, NAN, 1.0f}), (std::vector<float>{0, 0.5f, 1}));
    EXPECT_EQ(offsets({std::nullopt}), (std::vector<float>{1}));
}

TEST(Keyframes, OneKeyframeGoesToItsValueOverTheWholePass) {
    MotionTiming t;
    t.duration_ms = 400;
    t.easing = easing::EaseOut{};
    EXPECT_EQ(motion::keyframes(3, {Keyframe{std::nullopt, std::nullopt, 5}}, t),
              seq({leaf(3, 5, 400, easing::EaseOut{})}));
}

TEST(Keyframes, APassEndingEarlyWaitsOutItsDuration) {
    MotionTiming t;
    t.duration_ms = 1000;
    t.easing = easing::Linear{};
    Composite c = motion::keyframes(1, {{0.0f, easing::EaseIn{}, 1}, {0.5f, std::nullopt, 2}}, t);
    EXPECT_EQ(c, seq({leaf(1, 1, 0), leaf(1, 2, 500, easing::EaseIn{}), composite::Delay{500}}));
}

TEST(Keyframes, FadeInIsAJumpThenOneTimedStep) {
    MotionTiming t;
    t.duration_ms = 300;
    t.easing = easing::EaseOut{};
    Composite c = motion::keyframes(9, {{0.0f, std::nullopt, 0}, {1.0f, std::nullopt, 1}}, t);
    EXPECT_EQ(c, seq({leaf(9, 0, 0, easing::EaseOut{}), leaf(9, 1, 300, easing::EaseOut{})}));
}

TEST(Keyframes, AlternatingForeverLoopsOverAForwardAndAReversedPass) {
    MotionTiming t;
    t.iterations = std::nullopt;
    t.duration_ms = 100;
    t.easing = easing::Bezier{0.37f, 0, 0.63f, 1};
    t.direction = MotionDirection::Alternate;
    std::vector<Keyframe> frames{{0.0f, std::nullopt, 0}, {1.0f, std::nullopt, -8}};
    Composite forward = seq({leaf(1, 0, 0, t.easing), leaf(1, -8, 100, t.easing)});
    Composite backward = seq({leaf(1, -8, 0, t.easing), leaf(1, 0, 100, motion::reversed(t.easing))});
    EXPECT_EQ(motion::keyframes(1, frames, t),
              Composite(composite::Loop(seq({forward, backward}), std::nullopt, false)));
    // This curve mirrored is itself.
    EXPECT_EQ(motion::reversed(t.easing), Easing(easing::Bezier{0.37f, 0, 0.63f, 1}));
}

TEST(Keyframes, AnOddAlternatingCountEndsWithAForwardPass) {
    MotionTiming t;
    t.iterations = 5;
    t.duration_ms = 10;
    t.direction = MotionDirection::Alternate;
    std::vector<Keyframe> frames{{0.0f, std::nullopt, 0}, {1.0f, std::nullopt, 1}};
    Composite c = motion::keyframes(1, frames, t);
    const auto* outer = c.as<composite::Sequence>();
    ASSERT_TRUE(outer);
    ASSERT_EQ(outer->children.size(), 2u);
    const auto* loop = outer->children[0].as<composite::Loop>();
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->iterations, 2u);
    EXPECT_EQ(outer->children[1], seq({leaf(1, 0, 0, t.easing), leaf(1, 1, 10, t.easing)}));
}

TEST(Keyframes, IterationCountsShapeTheResult) {
    std::vector<Keyframe> frames{{0.0f, std::nullopt, 0}, {1.0f, std::nullopt, 1}};
    MotionTiming t;
    t.iterations = 0;
    EXPECT_EQ(motion::keyframes(1, frames, t), seq({}));
    t.iterations = 3;
    const Composite looped = motion::keyframes(1, frames, t);
    const auto* loop = looped.as<composite::Loop>();
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->iterations, 3u);
    EXPECT_FALSE(loop->reset);
}

TEST(Keyframes, ReversedPassesRunSegmentsBackwardsWithMirroredEasings) {
    MotionTiming t;
    t.duration_ms = 100;
    t.easing = easing::Linear{};
    t.direction = MotionDirection::Reverse;
    std::vector<Keyframe> frames{
        {0.0f, easing::EaseIn{}, 0}, {0.25f, std::nullopt, 5}, {1.0f, std::nullopt, 10}};
    // Reversed stops: 10 at 0, 5 at 0.75, 0 at 1; the segment 5 → 0 runs forward segment 0 → 5
    // (ease-in) backwards: ease-out.
    EXPECT_EQ(motion::keyframes(1, frames, t),
              seq({leaf(1, 10, 0), leaf(1, 5, 75), leaf(1, 0, 25, easing::EaseOut{})}));
}

TEST(Keyframes, ADelayShowsTheStartValueOnlyWhenAStopSitsAtTheStart) {
    MotionTiming t;
    t.duration_ms = 100;
    t.delay_ms = 300;
    t.easing = easing::Linear{};
    Composite body = seq({leaf(1, 0, 20), leaf(1, 1, 80)});
    Composite late = motion::keyframes(1, {{0.2f, std::nullopt, 0}, {1.0f, std::nullopt, 1}}, t);
    EXPECT_EQ(late, seq({composite::Delay{300}, body}));
    Composite early = motion::keyframes(1, {{0.0f, std::nullopt, 4}, {1.0f, std::nullopt, 1}}, t);
    const auto* parts = early.as<composite::Sequence>();
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->children.size(), 3u);
    EXPECT_EQ(parts->children[0], leaf(1, 4, 0));
    EXPECT_EQ(parts->children[1], Composite(composite::Delay{300}));
}

TEST(ReversedEasing, SwapsDirectionsAndMirrorsCurves) {
    EXPECT_EQ(motion::reversed(easing::EaseIn{}), Easing(easing::EaseOut{}));
    EXPECT_EQ(motion::reversed(easing::EaseInOut{}), Easing(easing::EaseInOut{}));
    EXPECT_EQ(motion::reversed(easing::Bezier{0.1f, 0.2f, 0.3f, 0.4f}),
              Easing(easing::Bezier{1 - 0.3f, 1 - 0.4f, 1 - 0.1f, 1 - 0.2f}));
    EXPECT_EQ(motion::reversed(easing::Curve{curve::Back{2}, EaseMode::In}),
              Easing(easing::Curve{curve::Back{2}, EaseMode::Out}));
    EXPECT_EQ(motion::reversed(easing::Steps{4, StepPosition::JumpStart}),
              Easing(easing::Steps{4, StepPosition::JumpEnd}));
    EXPECT_EQ(motion::reversed(easing::Steps{4, StepPosition::JumpBoth}),
              Easing(easing::Steps{4, StepPosition::JumpBoth}));
}

}  // namespace
}  // namespace kiv_core::animation::ops
