// The pieces of pose animation that need no stage: animated path numbers and their arithmetic,
// their recording into a drawing (also past the drawing's slot limit), sampling a change, radius
// pairs and the usable progress of an interrupted change.

#include "kiv-base/plot/pie/pie_update.h"
#include "kiv-base/plot/pie/pie_var.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace kiv_base::plot::pie {
namespace {

namespace reactive = kiv_core::element::reactive;
namespace aops = kiv_core::animation::ops;
using kiv_core::canvas::Num;
using kiv_core::element::animated::AnimatedValue;

class PlotPoseVars : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::shared_ptr<kiv_core::element::task::Executor> executor = kiv_core::element::task::Executor::create();
    reactive::Owner root;
    AnimatedValue progress;

    void SetUp() override {
        auto [owner, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 0.0f); });
        root = owner;
        progress = v;
    }
    void TearDown() override { root.dispose(); }

    // The math nodes queued since the last call: (source, op, operand constant or node).
    std::vector<aops::op::CreateMath> maths() {
        std::vector<aops::op::CreateMath> out;
        for (const auto& a : executor->take_actions())
            if (const auto* x = a.as<kiv_core::element::animated::op::Animate>())
                if (const auto* m = std::get_if<aops::op::CreateMath>(&x->op)) out.push_back(*m);
        return out;
    }
};

TEST_F(PlotPoseVars, ConstantsStayConstantsThroughArithmetic) {
    const Var a(3.0f), b(5.0f);
    EXPECT_FALSE((a + b).animated());
    EXPECT_EQ((a + b).value(), 8.0f);
    EXPECT_EQ((a * b).value(), 15.0f);
    EXPECT_EQ(a.sub(b).value(), -2.0f);
    EXPECT_FALSE(a.sub(b).animated());
}

TEST_F(PlotPoseVars, NodesDeriveMathNodesAndKeepWhereTheySettle) {
    (void)executor->take_actions();
    const Var n = Var::of(progress.node(), 1.0f);
    const struct {
        Var v;
        float settled;
    } cases[] = {
        {n + Var(2.0f), 3.0f}, {Var(2.0f) + n, 3.0f}, {n * Var(4.0f), 4.0f},
        {n.sub(Var(0.5f)), 0.5f}, {n.sub(n), 0.0f},   {Var(10.0f).sub(n), 9.0f},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.v.animated());
        EXPECT_EQ(c.v.value(), c.settled);
    }
    // A constant minus a node: the node times −1, plus the constant.
    (void)maths();
    const Var flipped = Var(10.0f).sub(Var::of(progress.node(), 1.0f) * Var(7.0f));
    const auto made = maths();
    ASSERT_GE(made.size(), 2u);
    EXPECT_EQ(made[made.size() - 2].op, aops::MathOp::Multiply);
    EXPECT_EQ(made.back().op, aops::MathOp::Add);
    EXPECT_EQ(flipped.value(), 3.0f);
}

TEST_F(PlotPoseVars, RecordingUsesOneSlotPerNodeAndZeroForAGoneNode) {
    Painter p;
    const Var n = Var::of(progress.node(), 1.0f);
    EXPECT_EQ(num(p, Var(2.5f)), Num::of(2.5f));
    EXPECT_EQ(num(p, n), Num::slot(0));
    EXPECT_EQ(num(p, n), Num::slot(0));
    EXPECT_EQ(p.live.size(), 1u);
    // A node whose owner is gone records 0.
    auto [other, gone] = reactive::create_root([&] { return AnimatedValue::make(executor, 5.0f); });
    other.dispose();
    EXPECT_EQ(num(p, Var::of(gone.node(), 5.0f)), Num::of(0.0f));
}

// A drawing that already reads the most animated values it can address records the rest at
// their settled values instead of ending the process.
TEST_F(PlotPoseVars, PastTheSlotLimitNumbersShowWhereTheySettle) {
    Painter p;
    for (uint32_t i = 0; i < kiv_core::canvas::Drawing::MAX_SLOTS; ++i)
        ASSERT_TRUE(p.drawing.slot(1'000'000 + 2 * i));
    const Var n = Var::of(progress.node(), 42.0f);
    EXPECT_EQ(num(p, n), Num::of(42.0f));
    p = arc_in(std::move(p), n, Var(1.0f), n, Var(0.0f), Var(1.0f), false);
    const auto& arc =
        std::get<kiv_core::canvas::path::Arc>(std::get<kiv_core::canvas::op::Path>(p.drawing.ops.back()).segment);
    EXPECT_EQ(arc.x, Num::of(42.0f));
    EXPECT_EQ(arc.radius, Num::of(42.0f));
    EXPECT_TRUE(p.live.empty());
}

struct PlotPoseLine {
    float a = 0.0f;
    float b = 0.0f;
    bool operator==(const PlotPoseLine&) const = default;
};
PlotPoseLine lerp(const PlotPoseLine& f, const PlotPoseLine& t, float x) {
    return {f.a + (t.a - f.a) * x, f.b + (t.b - f.b) * x};
}

TEST_F(PlotPoseVars, SamplesCrowdTowardsTheStartAndMovingNumbersBecomeTables) {
    const PlotPoseLine to{10.0f, 4.0f};
    const auto rest = Samples<PlotPoseLine>::of(std::optional<std::pair<PlotPoseLine, AnimatedNode>>{}, to,
                                                [](const PlotPoseLine& s) { return s; });
    ASSERT_EQ(rest.times, (std::vector<float>{1.0f}));
    EXPECT_FALSE(rest.animated);
    EXPECT_EQ(rest.scalar([](const PlotPoseLine& s) { return s.a; }).value(), 10.0f);
    const auto moving = Samples<PlotPoseLine>::of(
        std::optional<std::pair<PlotPoseLine, AnimatedNode>>{{PlotPoseLine{0.0f, 4.0f}, progress.node()}}, to,
        [](const PlotPoseLine& s) { return s; });
    ASSERT_EQ(moving.times.size(), 65u);
    EXPECT_EQ(moving.times[0], 0.0f);
    EXPECT_FLOAT_EQ(moving.times[1], 0.000244140625f);
    EXPECT_FLOAT_EQ(moving.times[2], 0.0009765625f);
    EXPECT_FLOAT_EQ(moving.times[63], 0.96899414f);
    EXPECT_EQ(moving.times[64], 1.0f);
    const Var a = moving.scalar([](const PlotPoseLine& s) { return s.a; });
    EXPECT_TRUE(a.animated());
    EXPECT_EQ(a.value(), 10.0f);
    EXPECT_FALSE(moving.scalar([](const PlotPoseLine& s) { return s.b; }).animated());
    // NaN never equals itself: a NaN number counts as moving.
    EXPECT_TRUE(moving.scalar([](const PlotPoseLine&) { return std::numeric_limits<float>::quiet_NaN(); }).animated());
}

// Any plain value with equality and `lerp` is a pose the animator takes.
static_assert(Pose<PlotPoseLine>);
static_assert(Pose<RadiusPair>);
[[maybe_unused]] const auto plot_pose_make = &Update<PlotPoseLine>::make;
[[maybe_unused]] const auto plot_pose_shown = &Update<PlotPoseLine>::shown;

TEST(PlotPoseValues, RadiusPairsAndUsableProgress) {
    using kiv_core::geometry::DefiniteLength;
    EXPECT_EQ(radius_pair(DefiniteLength::points(40)), (RadiusPair{40, 0}));
    EXPECT_EQ(radius_pair(DefiniteLength::rems(2)), (RadiusPair{32, 0}));
    EXPECT_EQ(radius_pair(DefiniteLength::fraction(0.5f)), (RadiusPair{0, 0.5f}));
    EXPECT_EQ(lerp(RadiusPair{0, 1}, RadiusPair{10, 0}, 0.25f), (RadiusPair{2.5f, 0.75f}));
    const struct {
        float in, out;
    } cases[] = {{0.3f, 0.3f}, {-0.5f, 0.0f}, {1.5f, 1.0f}, {NAN, 1.0f}, {INFINITY, 1.0f}, {-INFINITY, 0.0f}};
    for (const auto& c : cases) EXPECT_EQ(usable_progress(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kiv_base::plot::pie
