// The animation graph: value and derived nodes, drivers started, replaced and stopped, completion
// reports, header snapping, and the frame rate and deadline it asks its owner for.

#include "kiv-core/animation/graph.h"
#include "kiv-core/tests/animation/plain_table.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kiv_core::animation::graph {
namespace {

namespace op = ops::op;
using ops::Extrapolate;
using ops::MathOp;
using ops::Operand;
using ops::Rgba8;

ops::driver::Timing timing(float to, float ms, std::optional<float> rate = std::nullopt) {
    return ops::driver::Timing{to, ms, ops::easing::Linear{}, 0, rate};
}

struct G {
    Graph graph;
    std::vector<Finished> reports;
    void apply(ops::AnimationOp o) { graph.apply(o, reports); }
    float number(uint32_t id) { return graph.eval(id).as_number(); }
    bool tick(double now) { return graph.tick(reports, now); }
    void math(uint32_t id, Operand a, MathOp o, Operand b) { apply(op::CreateMath{a, b, id, o}); }
    void interpolate(uint32_t id, uint32_t input, std::vector<float> range, ops::Output output,
                     Extrapolate left = Extrapolate::Clamp, Extrapolate right = Extrapolate::Clamp) {
        apply(op::CreateInterpolate{std::move(output), std::move(range), ops::easing::Linear{}, input, id,
                                    left, right});
    }
};

TEST(GraphValues, MissingNodesReadZeroAndArithmeticFollowsItsRules) {
    G g;
    EXPECT_EQ(g.graph.eval(99), Sample::of(0));
    struct Case {
        const char* name;
        float a;
        MathOp op;
        float b;
        float expected;
    } cases[] = {
        {"modulo takes the divisor's sign", -1, MathOp::Modulo, 3, 2},
        {"modulo by a negative", 1, MathOp::Modulo, -3, -2},
        {"modulo by 0", 5, MathOp::Modulo, 0, 0},
        {"division by 0", 5, MathOp::Divide, 0, 0},
        {"division", 5, MathOp::Divide, 2, 2.5f},
        {"add", 5, MathOp::Add, 2, 7},
        {"subtract", 5, MathOp::Subtract, 2, 3},
        {"multiply", 5, MathOp::Multiply, 2, 10},
    };
    for (const auto& k : cases) {
        g.apply(op::CreateValue{1, k.a});
        g.math(2, Operand::of_node(1), k.op, Operand::of_constant(k.b));
        EXPECT_EQ(g.number(2), k.expected) << k.name;
    }
    g.math(3, Operand::of_node(50), MathOp::Add, Operand::of_constant(1));
    EXPECT_EQ(g.number(3), 1) << "a missing input reads 0";
    g.apply(op::CreateValue{50, 4});
    EXPECT_EQ(g.number(3), 5) << "an input made later is found";
}

TEST(GraphValues, InterpolationsMapTheirInputAndExtrapolateAsAsked) {
    G g;
    g.apply(op::CreateValue{1, 0});
    g.interpolate(2, 1, {0, 100}, std::vector<float>{0, 1});
    g.interpolate(3, 1, {0, 100}, std::vector<float>{0, 1}, Extrapolate::Clamp, Extrapolate::Identity);
    g.interpolate(4, 1, {0, 100}, std::vector<float>{0, 1}, Extrapolate::Extend, Extrapolate::Extend);
    g.interpolate(5, 1, {0, 50, 100}, std::vector<float>{0, 10, 0});
    g.interpolate(6, 1, {0, 1}, std::vector<Rgba8>{{0, 0, 0, 255}, {255, 255, 255, 255}});
    g.interpolate(7, 77, {0, 100}, std::vector<float>{5, 6});
    struct Case {
        float input;
        uint32_t node;
        float expected;
    } cases[] = {
        {150, 2, 1},    {-10, 2, 0},     {25, 2, 0.25f}, {150, 3, 150},
        {150, 4, 1.5f}, {-10, 4, -0.1f}, {75, 5, 5},     {50, 5, 10},
    };
    for (const auto& k : cases) {
        g.apply(op::SetValue{1, k.input});
        EXPECT_FLOAT_EQ(g.number(k.node), k.expected) << "node " << k.node << " at " << k.input;
    }
    g.apply(op::SetValue{1, 0.5f});
    EXPECT_EQ(g.graph.eval(6), Sample::of_color(0x808080FF)) << "half way from black to white rounds to 128";
    EXPECT_EQ(g.number(7), 5) << "a missing input interpolates 0";
    // An output of another length is refused; one of the same length replaces it.
    g.apply(op::UpdateOutput{std::vector<float>{1, 2, 3}, 2});
    g.apply(op::UpdateOutput{std::vector<float>{10, 20}, 2});
    g.apply(op::SetValue{1, 50});
    EXPECT_EQ(g.number(2), 15);
}

// Tables made together answer each its own outputs over the shared range, read alone or beside
// tables over another range of the same input, tick after tick.
TEST(GraphValues, TablesMadeTogetherEachAnswerTheirOwnOutputs) {
    G g;
    g.apply(op::CreateValue{1, 0});
    // Over 0, 0.5, 1: 10 → 10, 20, 40; 11 → 0, -4, 4; 12 (outputs cut short) → 7, 9; 13 = 10 + 11.
    g.apply(op::CreateTables{1, {0, 0.5f, 1}, {10, 11, 12}, {10, 20, 40, 0, -4, 4, 7, 9},
                             {op::CreateMath{Operand::of_node(10), Operand::of_node(11), 13, MathOp::Add}}});
    // Over 0, 0.25, 1: 20 → 0, 100, 200.
    g.apply(op::CreateTables{1, {0, 0.25f, 1}, {20}, {0, 100, 200}, {}});
    struct Case {
        float input;
        float t10, t11, t12, t20;
    } cases[] = {
        {-1, 10, 0, 7, 0},        {0, 10, 0, 7, 0},          {0.1f, 12, -0.8f, 7.4f, 40},
        {0.25f, 15, -2, 8, 100},  {0.4f, 18, -3.2f, 8.6f, 120}, {0.5f, 20, -4, 9, 400.0f / 3},
        {0.75f, 30, 0, 9, 500.0f / 3}, {1, 40, 4, 9, 200},    {2, 40, 4, 9, 200},
    };
    for (const Case& c : cases) {
        g.apply(op::SetValue{1, c.input});
        // Read in turns across the two ranges.
        EXPECT_FLOAT_EQ(g.number(20), c.t20) << c.input;
        EXPECT_FLOAT_EQ(g.number(10), c.t10) << c.input;
        EXPECT_FLOAT_EQ(g.number(20), c.t20) << c.input;
        EXPECT_FLOAT_EQ(g.number(12), c.t12) << c.input;
        EXPECT_FLOAT_EQ(g.number(11), c.t11) << c.input;
        EXPECT_FLOAT_EQ(g.number(13), c.t10 + c.t11) << c.input;
    }
    // A table of a batch given new outputs answers those, its neighbours theirs still.
    g.apply(op::UpdateOutput{std::vector<float>{1, 2, 3}, 11});
    g.apply(op::SetValue{1, 0.75f});
    EXPECT_FLOAT_EQ(g.number(11), 2.5f);
    EXPECT_FLOAT_EQ(g.number(10), 30);
    EXPECT_FLOAT_EQ(g.number(13), 32.5f);
    // Tables dropped and made again over a new range answer that one.
    g.apply(op::DropNodes{{10, 11, 12, 13, 20}});
    g.apply(op::CreateTables{1, {0, 2}, {10}, {0, 1}, {}});
    g.apply(op::SetValue{1, 0.5f});
    EXPECT_FLOAT_EQ(g.number(10), 0.25f);
}

// Nodes made and dropped in a scrambled order, many times over (so that the table of slots grows,
// compacts and has ids removed from the middle of the runs its look-ups walk), are each found while
// they live and read 0 once gone.
TEST(GraphSlots, NodesMadeAndDroppedInAnyOrderAreFoundWhileTheyLive) {
    G g;
    std::vector<float> expected(4096, std::numeric_limits<float>::quiet_NaN());
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    size_t live = 0;
    for (int round = 0; round < 40'000; ++round) {
        const uint32_t id = 1 + next() % 4095;
        if (std::isnan(expected[id]) || next() % 3 == 0) {
            const float value = float(next() % 1000);
            if (std::isnan(expected[id])) ++live;
            g.apply(op::CreateValue{id, value});
            expected[id] = value;
        } else {
            g.apply(op::DropNode{id});
            expected[id] = std::numeric_limits<float>::quiet_NaN();
            --live;
        }
        if (round % 4000 == 3999) {
            ASSERT_EQ(g.graph.live(), live) << round;
            for (uint32_t k = 1; k < expected.size(); ++k)
                ASSERT_EQ(g.number(k), std::isnan(expected[k]) ? 0.0f : expected[k]) << "id " << k << " at " << round;
        }
    }
}

// Tables made together answer the same bits whichever way they are read: the segment their input
// lies in found once for all of them, or found again for each after another range was read, and as
// the line worked out plainly (clamped outside the range, NaN kept).
TEST(GraphValues, TablesMadeTogetherAnswerTheSameBitsInAnyReadOrder) {
    const std::vector<float> range{0, 0.1f, 0.3f, 0.3f, 0.7f, 1};
    const uint32_t n = 40;
    std::vector<float> outs;
    uint32_t seed = 7;
    for (uint32_t k = 0; k < n * range.size(); ++k) {
        seed = seed * 1664525u + 1013904223u;
        outs.push_back(float(int(seed >> 8) % 20000) / 7.0f - 1000);
    }
    std::vector<uint32_t> ids, other_ids;
    for (uint32_t k = 0; k < n; ++k) {
        ids.push_back(10 + k);
        other_ids.push_back(500 + k);
    }
    const auto make = [&](G& g) {
        g.apply(op::CreateValue{1, 0});
        g.apply(op::CreateTables{1, range, ids, outs, {}});
        g.apply(op::CreateTables{1, {0, 0.5f, 1}, other_ids, std::vector<float>(3 * n, 1.5f), {}});
    };
    G in_turn, mixed;
    make(in_turn);
    make(mixed);
    const float inputs[] = {-0.0f, 0.0f, 0.05f, 0.1f, 0.2f, 0.3f, 0.31f, 0.7f, 0.99f, 1.0f, 0.1234567f,
                            std::nextafter(0.3f, 0.0f), std::nextafter(0.3f, 1.0f), 1e-30f, -1.0f, 2.0f,
                            std::numeric_limits<float>::quiet_NaN()};
    for (int pass = 0; pass < 2; ++pass)
        for (const float v : inputs) {
            in_turn.apply(op::SetValue{1, v});
            mixed.apply(op::SetValue{1, v});
            for (uint32_t k = 0; k < n; ++k) {
                const float a = in_turn.number(ids[k]);
                (void)mixed.number(other_ids[k]);  // another range read between: the segment is found again
                const float b = mixed.number(ids[k]);
                EXPECT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b)) << v << ", table " << k;
                const float* o = outs.data() + k * range.size();
                if (std::isnan(v)) {
                    EXPECT_TRUE(std::isnan(a)) << "table " << k;
                    continue;
                }
                const float want = kiv_core::animation::testing::plain_table(range, o, v);
                EXPECT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(want)) << v << ", table " << k;
            }
        }
}

TEST(GraphValues, NodesThatReadEachOtherStayFinite) {
    G g;
    g.math(1, Operand::of_node(2), MathOp::Add, Operand::of_constant(1));
    g.math(2, Operand::of_node(1), MathOp::Add, Operand::of_constant(1));
    EXPECT_TRUE(std::isfinite(g.number(1)));
    EXPECT_TRUE(std::isfinite(g.number(2)));
}

TEST(GraphValues, OffsetsAddToTheSampleAndMoveIntoTheValue) {
    G g;
    g.apply(op::CreateValue{1, 5});
    g.apply(op::SetOffset{1, 10});
    EXPECT_EQ(g.number(1), 15);
    g.apply(op::FlattenOffset{1});
    EXPECT_EQ(g.graph.value_node(1)->value, 15);
    EXPECT_EQ(g.graph.value_node(1)->offset, 0);
    EXPECT_EQ(g.number(1), 15);
    g.apply(op::ExtractOffset{1});
    EXPECT_EQ(g.graph.value_node(1)->value, 0);
    EXPECT_EQ(g.graph.value_node(1)->offset, 15);
    EXPECT_EQ(g.number(1), 15);
}

TEST(GraphValues, ADiffClampFollowsChangesOfItsInputWithinItsBounds) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float min, max;
        std::vector<float> inputs;
        std::vector<float> expected;
    } cases[] = {
        {"within the bounds", 0, 50, {0, 30, 10}, {0, 30, 10}},
        {"past the upper bound", 0, 50, {0, 80, 70}, {0, 50, 40}},
        {"bounds given in the wrong order", 50, 0, {0, 80, 70}, {50, 50, 50}},
        {"a NaN upper bound takes the lower one", 10, nan, {0, 80}, {10, 10}},
        {"a NaN lower bound bounds nothing below", nan, 50, {0, -30, 80, 20}, {0, -30, 50, -10}},
        {"NaN bounds bound nothing", nan, nan, {0, -30, 80}, {0, -30, 80}},
        {"infinite bounds", -inf, inf, {0, -1e6f, 5}, {0, -1e6f, 5}},
    };
    for (const auto& k : cases) {
        G g;
        g.apply(op::CreateValue{1, 0});
        g.apply(op::CreateDiffClamp{2, 1, k.min, k.max, false});
        std::vector<float> got;
        for (float in : k.inputs) {
            g.apply(op::SetValue{1, in});
            got.push_back(g.number(2));
        }
        EXPECT_EQ(got, k.expected) << k.name;
    }
}

TEST(GraphDrivers, AnAnimationRunsOnTicksAndReportsOnceWhenDone) {
    G g;
    g.apply(op::CreateValue{1, 0});
    g.apply(op::StartAnimation{timing(100, 100), 1, 7});
    EXPECT_EQ(g.graph.deadline(3.0), 3.0) << "not started: wanted now";
    EXPECT_FALSE(g.tick(1.0)) << "the first tick fixes the start";
    EXPECT_TRUE(g.tick(1.05));
    EXPECT_FLOAT_EQ(g.number(1), 50);
    EXPECT_DOUBLE_EQ(*g.graph.deadline(1.05), 1.1);
    g.tick(1.2);
    EXPECT_EQ(g.number(1), 100);
    EXPECT_EQ(g.reports, (std::vector<Finished>{{std::nullopt, 7, true}}));
    EXPECT_TRUE(g.graph.running.empty());
    g.tick(1.3);
    EXPECT_EQ(g.reports.size(), 1u);
}

TEST(GraphDrivers, StartingOverARunningDriverReportsItAndGoesOnFromWhereItWas) {
    G g;
    g.apply(op::CreateValue{1, 0});
    g.apply(op::StartAnimation{timing(100, 100), 1, 7});
    g.tick(0);
    g.tick(0.05);
    g.apply(op::StartAnimation{ops::driver::Spring{0, 100, 20, 1, std::nullopt, std::nullopt}, 1, 9});
    EXPECT_EQ(g.reports, (std::vector<Finished>{{std::nullopt, 7, false}}));
    const auto& running = *g.graph.value_node(1)->running;
    EXPECT_EQ(running.from, 50);
    EXPECT_EQ(running.start, 0.05) << "a retarget goes on from the last frame without a gap";
    g.tick(0.06);
    EXPECT_LT(g.number(1), 50);
}

// Many values moving at once, some stopped, set, dropped or started again while the rest run: each
// of the rest still reaches its target, and drivers nobody waits for report nothing.
TEST(GraphDrivers, ManyRunningValuesStopAndFinishIndependently) {
    G g;
    constexpr uint32_t N = 2000;
    for (uint32_t i = 0; i < N; ++i) {
        g.apply(op::CreateValue{2 * i + 1, 0});
        g.apply(op::StartAnimation{timing(float(i), 100), 2 * i + 1, UNREPORTED});
    }
    g.tick(0);
    g.tick(0.05);
    for (uint32_t i = 0; i < N; i += 7) g.apply(op::StopNode{2 * i + 1});
    for (uint32_t i = 3; i < N; i += 11) g.apply(op::SetValue{2 * i + 1, -1});
    for (uint32_t i = 5; i < N; i += 13) g.apply(op::DropNode{2 * i + 1});
    // Started again on a running value and on a stopped one: one entry each, no report.
    g.apply(op::StartAnimation{timing(5000, 100), 2 * 1 + 1, UNREPORTED});
    g.apply(op::StartAnimation{timing(7000, 100), 2 * 7 + 1, UNREPORTED});
    EXPECT_TRUE(g.reports.empty());
    g.tick(0.5);  // the one started after its stop begins here
    g.tick(0.7);
    EXPECT_TRUE(g.graph.running.empty());
    EXPECT_TRUE(g.reports.empty());
    EXPECT_EQ(g.number(3), 5000);
    EXPECT_EQ(g.number(15), 7000);
    for (uint32_t i = 2; i < N; ++i) {
        if (i == 7) continue;
        const float want = i % 13 == 5 ? 0.0f : i % 11 == 3 ? -1.0f : i % 7 == 0 ? float(i) / 2 : float(i);
        ASSERT_EQ(g.number(2 * i + 1), want) << i;
    }
}

// Values started together on one timing: each glides to its own end, in step with the others and
// as one of them started alone would; a running driver someone waits for is reported ended, a
// retarget goes on from its last frame, and missing or derived nodes are passed over.
TEST(GraphDrivers, ValuesStartedTogetherEachReachTheirOwnEndOnOneTiming) {
    G g, alone;
    for (G* x : {&g, &alone}) {
        x->apply(op::CreateValue{1, 0});
        x->apply(op::CreateValue{3, 10});
        x->apply(op::CreateValue{5, 0});
        x->apply(op::StartAnimation{timing(100, 100), 5, 7});
        x->math(9, Operand::of_node(1), MathOp::Add, Operand::of_constant(1));
        x->tick(0);
        x->tick(0.05);
    }
    g.apply(op::StartTimings{timing(12345, 200), {{1, 40}, {99, 1}, {3, -10}, {9, 3}, {5, 0}}});
    for (auto [id, to] : {std::pair<uint32_t, float>{1, 40}, {3, -10}, {5, 0}})
        alone.apply(op::StartAnimation{timing(to, 200), id, UNREPORTED});
    EXPECT_EQ(g.reports, (std::vector<Finished>{{std::nullopt, 7, false}}));
    EXPECT_EQ(g.reports, alone.reports);
    EXPECT_EQ(g.graph.value_node(5)->running->start, 0.05) << "the retarget goes on without a gap";
    EXPECT_FALSE(g.graph.value_node(99)) << "a missing node is not made";
    EXPECT_EQ(g.graph.running.size(), 3u);
    for (double at : {0.1, 0.15, 0.4}) {
        g.tick(at);
        alone.tick(at);
        for (uint32_t id : {1u, 3u, 5u, 9u}) EXPECT_EQ(g.number(id), alone.number(id)) << id << " at " << at;
    }
    EXPECT_EQ(g.number(1), 40);
    EXPECT_EQ(g.number(3), -10);
    EXPECT_EQ(g.number(9), 41);
    EXPECT_TRUE(g.graph.running.empty());
    EXPECT_EQ(g.reports.size(), 1u) << "drivers nobody waits for report nothing";
}

// A batch warns once when any of its drivers is out of range, naming the first such one, whichever
// value it is: the timing's own fields are the same for every value, the ends are not.
TEST(GraphDrivers, ValuesStartedTogetherWarnOnceOfTheFirstDriverOutOfRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        ops::driver::Timing timing;
        std::vector<std::pair<uint32_t, float>> targets;
        std::vector<std::string> warnings;
    } cases[] = {
        {"every end finite", timing(0, 100), {{1, 4}, {3, -2}, {5, 8}}, {}},
        {"a later end not finite",
         timing(0, 100),
         {{1, 4}, {3, nan}, {5, inf}},
         {"animation parameters out of range (Timing { to: NaN, duration_ms: 100.0, easing: Linear, delay_ms: "
          "0.0, frame_rate: None }): replaced by ones it can run (a spring that cannot move jumps to its "
          "target)"}},
        {"the timing itself",
         timing(0, nan),
         {{1, 4}, {3, 5}},
         {"animation parameters out of range (Timing { to: 4.0, duration_ms: NaN, easing: Linear, delay_ms: "
          "0.0, frame_rate: None }): replaced by ones it can run (a spring that cannot move jumps to its "
          "target)"}},
        {"an end not finite on a node that is not there", timing(0, 100), {{1, 4}, {99, nan}}, {}},
    };
    for (const Case& k : cases) {
        G g;
        for (uint32_t id : {1u, 3u, 5u}) g.apply(op::CreateValue{id, 0});
        log::Capture capture;
        g.apply(op::StartTimings{k.timing, k.targets});
        EXPECT_EQ(capture.messages("kiv_core::animation::driver"), k.warnings) << k.name;
        g.tick(0);
        g.tick(10);
        for (const auto& [id, to] : k.targets) {
            if (id < 99 && std::isfinite(to)) {
                EXPECT_EQ(g.number(id), to) << k.name << ": " << id;
            }
        }
    }
}

TEST(GraphDrivers, SettingStoppingAndDroppingEndTheDriverNotFinished) {
    G g;
    for (uint32_t id : {1u, 2u, 3u}) {
        g.apply(op::CreateValue{id, 0});
        g.apply(op::StartAnimation{timing(10, 100), id, id + 10});
    }
    g.tick(0);
    g.apply(op::SetValue{1, 4});
    g.apply(op::StopNode{2});
    g.apply(op::DropNode{3});
    EXPECT_EQ(g.reports,
              (std::vector<Finished>{
                  {std::nullopt, 11, false}, {std::nullopt, 12, false}, {std::nullopt, 13, false}}));
    EXPECT_EQ(g.number(1), 4);
    EXPECT_TRUE(g.graph.running.empty());
    EXPECT_EQ(g.graph.slot(3), std::nullopt);
    // Nothing happens to a node that is not there or not a value.
    g.reports.clear();
    g.apply(op::StartAnimation{timing(10, 100), 3, 20});
    g.apply(op::CreateMath{Operand::of_constant(1), Operand::of_constant(1), 4, MathOp::Add});
    g.apply(op::StartAnimation{timing(10, 100), 4, 21});
    g.apply(op::SetOffset{4, 3});
    EXPECT_TRUE(g.reports.empty());
    EXPECT_TRUE(g.graph.running.empty());
    EXPECT_EQ(g.number(4), 2);
}

TEST(GraphDrivers, MakingANodeAgainEndsTheAnimationOnTheOldOne) {
    G g;
    g.apply(op::CreateValue{1, 0});
    g.apply(op::StartAnimation{timing(10, 100), 1, 7});
    g.apply(op::CreateValue{1, 3});
    EXPECT_EQ(g.reports, (std::vector<Finished>{{std::nullopt, 7, false}}));
    EXPECT_EQ(g.number(1), 3);
}

TEST(GraphDrivers, ReadingAValueReportsItUnderTheCallbackId) {
    G g;
    g.apply(op::CreateValue{1, 2.5f});
    g.apply(op::ReadValue{1, 41});
    g.apply(op::ReadValue{9, 43});
    EXPECT_EQ(g.reports, (std::vector<Finished>{{2.5f, 41, true}, {0.0f, 43, true}}));
}

// A table compacted keeps its room for the next change's nodes, unless the room is far beyond what
// the nodes left need: a huge change dropped lets its memory go.
TEST(GraphSlots, ACompactedTableKeepsItsRoomWithinBounds) {
    for (const uint32_t made : {20'000u, 200'000u}) {
        SCOPED_TRACE(made);
        G g;
        for (uint32_t id = 1; id <= made; ++id) g.apply(op::CreateValue{id, float(id)});
        const size_t room = g.graph.slots.capacity();
        for (uint32_t id = 1; id < made; ++id) g.apply(op::DropNode{id});
        EXPECT_LT(g.graph.slots.size(), 100u) << "compacted";
        EXPECT_EQ(g.number(made), float(made));
        if (room <= 64 * 1024)
            EXPECT_EQ(g.graph.slots.capacity(), room) << "the room is kept";
        else
            EXPECT_LT(g.graph.slots.capacity(), 64u * 1024) << "the room is let go";
    }
}

TEST(GraphSlots, DroppedSlotsAreReusedAndTheTableShrinks) {
    G g;
    for (uint32_t id = 1; id <= 100; ++id) g.apply(op::CreateValue{id, float(id)});
    g.apply(op::DropNode{5});
    g.apply(op::CreateValue{500, 1});
    EXPECT_EQ(g.graph.slot(500), 4u) << "the freed slot is reused";
    for (uint32_t id = 1; id <= 98; ++id) g.apply(op::DropNode{id});
    EXPECT_LT(g.graph.slots.size(), 100u) << "a mostly empty table is compacted";
    EXPECT_EQ(g.number(99), 99);
    EXPECT_EQ(g.number(500), 1);
    g.apply(op::CreateMath{Operand::of_node(99), Operand::of_constant(1), 600, MathOp::Add});
    EXPECT_EQ(g.number(600), 100);
}

TEST(GraphPacing, TheFrameRateIsTheLargestUnlessOneAsksNone) {
    struct Case {
        const char* name;
        std::vector<std::optional<float>> rates;
        std::optional<float> expected;
    } cases[] = {
        {"nothing runs", {}, std::nullopt},
        {"the largest", {30.0f, 60.0f}, 60.0f},
        {"one asks nothing", {30.0f, std::nullopt}, std::nullopt},
        {"zero counts as nothing", {30.0f, 0.0f}, std::nullopt},
    };
    for (const auto& k : cases) {
        G g;
        uint32_t id = 1;
        for (auto rate : k.rates) {
            g.apply(op::CreateValue{id, 0});
            g.apply(op::StartAnimation{timing(1, 100, rate), id, id});
            ++id;
        }
        EXPECT_EQ(g.graph.frame_rate(), k.expected) << k.name;
    }
}

TEST(GraphSnaps, AHeaderSnapsToTheNearerEndWhenScrollingEnds) {
    struct Case {
        float header;
        float offset;
        float target;
    } cases[] = {{30, 60, 50}, {20, 60, 0}, {30, 40, 0}};
    for (const auto& k : cases) {
        G g;
        // The header follows the scroll offset (node 1) within [0, 50].
        g.apply(op::CreateValue{1, 0});
        g.apply(op::CreateDiffClamp{2, 1, 0, 50, true});
        g.number(2);
        g.apply(op::SetValue{1, k.header});
        g.number(2);
        // Jump the offset without moving the header, as a scroll that went past the end did.
        auto& clamp = std::get<node::DiffClamp>(*g.graph.node_mut(2));
        clamp.last = k.offset;
        g.graph.value_node(1)->value = k.offset;
        ASSERT_TRUE(g.graph.settle(1));
        EXPECT_EQ(g.graph.frame_rate(), std::nullopt) << "snaps ask for every frame";
        g.tick(10);
        EXPECT_EQ(g.number(2), k.header);
        EXPECT_DOUBLE_EQ(*g.graph.deadline(10), 10.2);
        g.tick(10.1);
        EXPECT_GT(std::fabs(g.number(2) - k.header), 0);
        g.tick(10.2);
        EXPECT_EQ(g.number(2), k.target) << "header at " << k.header << ", offset " << k.offset;
        EXPECT_TRUE(g.graph.snaps.empty());
        g.tick(10.3);
        EXPECT_EQ(g.number(2), k.target) << "it stays once the snap is done";
    }
}

TEST(GraphSnaps, AHeaderWithAnOpenEndSnapsOnlyToAFiniteOne) {
    struct Case {
        const char* name;
        float min, max;
        float header;
        bool snaps;
        float target;
    } cases[] = {
        {"NaN lower bound", std::nanf(""), 50, 30, false, 30},
        {"infinite lower bound, header nearer it", -std::numeric_limits<float>::infinity(), 50, 30, false, 30},
        {"NaN upper bound of a NaN lower one", std::nanf(""), std::nanf(""), 30, false, 30},
        {"infinite upper bound", 0, std::numeric_limits<float>::infinity(), 30, true, 0},
    };
    for (const auto& k : cases) {
        G g;
        g.apply(op::CreateValue{1, 0});
        g.apply(op::CreateDiffClamp{2, 1, k.min, k.max, true});
        g.number(2);
        g.apply(op::SetValue{1, k.header});
        ASSERT_EQ(g.number(2), k.header) << k.name;
        EXPECT_EQ(g.graph.settle(1), k.snaps) << k.name;
        for (double now : {0.0, 0.1, 0.2, 0.3}) {
            g.tick(now);
            EXPECT_TRUE(std::isfinite(g.number(2))) << k.name << " at " << now;
        }
        EXPECT_EQ(g.number(2), k.target) << k.name;
        g.apply(op::SetValue{1, k.header - 40});
        EXPECT_EQ(g.number(2), k.target - 40 < k.min ? k.min : k.target - 40) << k.name << ": it follows again";
    }
}

TEST(GraphSnaps, ScrollingAgainCancelsASnap) {
    G g;
    g.apply(op::CreateValue{1, 0});
    g.apply(op::CreateDiffClamp{2, 1, 0, 50, true});
    g.number(2);
    g.apply(op::SetValue{1, 30});
    EXPECT_EQ(g.number(2), 30);
    ASSERT_TRUE(g.graph.settle(1));
    g.tick(0);
    g.tick(0.1);
    const float mid = g.number(2);
    g.apply(op::SetValue{1, 25});
    EXPECT_EQ(g.number(2), mid - 5) << "the header follows the scroll from where the snap left it";
    g.tick(0.15);
    EXPECT_TRUE(g.graph.snaps.empty());
}

}  // namespace
}  // namespace kiv_core::animation::graph

namespace kiv_core::animation::graph {
namespace {

std::vector<uint32_t> sorted(std::vector<uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// What a write after each change must visit: the node changed and everything reading it, however
// deep, and nothing else.
TEST(GraphChanges, AChangeReachesEveryReaderAndNothingElse) {
    G g;
    // 1 → 2 → 3 → 4 (a chain), 5 reads 1 and 6; 6 and 7 stand alone; 8 reads 9, made later.
    for (uint32_t id : {1u, 6u, 7u}) g.apply(op::CreateValue{id, 0});
    g.math(2, Operand::of_node(1), MathOp::Multiply, Operand::of_constant(2));
    g.math(3, Operand::of_node(2), MathOp::Add, Operand::of_constant(1));
    g.interpolate(4, 3, {0, 1}, std::vector<float>{0, 10});
    g.math(5, Operand::of_node(1), MathOp::Add, Operand::of_node(6));
    g.math(8, Operand::of_node(9), MathOp::Add, Operand::of_constant(1));
    EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}))
        << "every node made is new to its readers";
    EXPECT_TRUE(g.graph.take_changed().empty()) << "nothing changed since";

    g.apply(op::SetValue{6, 1});
    EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{5, 6}));
    g.apply(op::SetValue{1, 1});
    g.apply(op::SetValue{1, 2});
    EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{1, 2, 3, 4, 5})) << "each once";

    // A running driver changes its node each frame it moves it, and not once it is done.
    g.apply(op::StartAnimation{timing(10, 100), 7, 1});
    g.tick(0);
    (void)g.graph.take_changed();
    g.tick(0.05);
    EXPECT_EQ(g.graph.take_changed(), (std::vector<uint32_t>{7}));
    g.tick(0.2);
    (void)g.graph.take_changed();
    g.tick(0.3);
    EXPECT_TRUE(g.graph.take_changed().empty());

    // An input made after its reader reaches it; a reader made again on other inputs no longer
    // hears its old one; a dropped node is a change to its readers (they read 0 now).
    g.apply(op::CreateValue{9, 4});
    EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{8, 9}));
    g.math(3, Operand::of_node(7), MathOp::Add, Operand::of_constant(1));
    (void)g.graph.take_changed();
    g.apply(op::SetValue{2, 0});  // 2 is derived: setting it does nothing
    g.apply(op::SetOffset{1, 3});
    EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{1, 2, 5}));
    g.apply(op::DropNode{7});
    EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{3, 4, 7}));
}

// Tables made together under new ids and ids in use, in any mix, each hear their input (and
// the arithmetic over them hears them); one made again over a node no longer hears that node's
// inputs, and ends the animation that ran on it.
TEST(GraphChanges, TablesMadeUnderNewAndUsedIdsEachHearTheirInput) {
    G g;
    for (uint32_t id : {1u, 2u, 12u}) g.apply(op::CreateValue{id, 0});
    g.math(13, Operand::of_node(2), MathOp::Add, Operand::of_constant(1));
    g.apply(op::StartAnimation{timing(10, 100), 12, 7});
    (void)g.graph.take_changed();
    // Over 0, 1: table k of the list answers 0 → k + 1, 15 = 10 + 14.
    g.apply(op::CreateTables{1, {0, 1}, {10, 18, 12, 11, 13, 14, 19}, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7},
                             {op::CreateMath{Operand::of_node(10), Operand::of_node(14), 15, MathOp::Add}}});
    EXPECT_EQ(g.reports, (std::vector<Finished>{{std::nullopt, 7, false}}));
    EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{10, 11, 12, 13, 14, 15, 18, 19}));
    g.apply(op::SetValue{1, 0.5f});
    EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{1, 10, 11, 12, 13, 14, 15, 18, 19}));
    const std::vector<std::pair<uint32_t, float>> values = {{10, 0.5f}, {18, 1},    {12, 1.5f}, {11, 2},
                                                            {13, 2.5f}, {14, 3}, {19, 3.5f}, {15, 3.5f}};
    for (const auto& [id, value] : values) EXPECT_FLOAT_EQ(g.number(id), value) << id;
    g.apply(op::SetValue{2, 1});
    EXPECT_EQ(g.graph.take_changed(), (std::vector<uint32_t>{2})) << "13 no longer reads 2";
    // Made again among new ones, over another range of another input.
    g.apply(op::CreateTables{2, {0, 2}, {16, 20, 11, 17, 10}, {0, 2, 0, 3, 0, 4, 0, 6, 0, 8}, {}});
    (void)g.graph.take_changed();
    g.apply(op::SetValue{2, 1.5f});
    EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{2, 10, 11, 15, 16, 17, 20}));
    g.apply(op::SetValue{1, 1});
    EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{1, 12, 13, 14, 15, 18, 19}));
    const std::vector<std::pair<uint32_t, float>> after = {{16, 1.5f}, {20, 2.25f}, {11, 3}, {17, 4.5f},
                                                           {10, 6},    {14, 6},     {15, 12}, {18, 2}};
    for (const auto& [id, value] : after) EXPECT_FLOAT_EQ(g.number(id), value) << id;
}

// Each change drops the last one's nodes and makes its own under the same ids: every walk hears of
// the ids dropped since the one before, also those an earlier walk heard of as dropped.
TEST(GraphChanges, IdsDroppedAgainAreChangesEachTime) {
    G g;
    for (int change = 0; change < 3; ++change) {
        g.apply(op::CreateValue{10, float(change)});
        g.math(11, Operand::of_node(10), MathOp::Add, Operand::of_constant(1));
        (void)g.graph.take_changed();
        g.apply(op::SetValue{10, 5});
        g.apply(op::DropNode{10});
        EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{10, 11}))
            << "change " << change << ": 10 set, then gone to its reader";
        g.apply(op::DropNode{11});
        EXPECT_EQ(g.graph.take_changed(), (std::vector<uint32_t>{11})) << "change " << change;
    }
}

// A change repeated frame after frame walks to what it reached before only while no node was made,
// made again or dropped in between, however the changes between were answered.
TEST(GraphChanges, ARepeatedChangeFollowsTheNodesMadeAndDroppedSince) {
    struct Case {
        const char* name;
        std::function<void(G&)> between;
        bool same_shape;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"nothing made", [](G&) {}, true, {1, 2, 3}},
        {"a new reader", [](G& g) { g.math(4, Operand::of_node(1), MathOp::Add, Operand::of_constant(1)); }, false,
         {1, 2, 3, 4}},
        {"a reader made again on another input",
         [](G& g) { g.math(3, Operand::of_node(7), MathOp::Add, Operand::of_constant(1)); }, false, {1, 2}},
        {"a reader dropped", [](G& g) { g.apply(op::DropNode{2}); }, false, {1}},
        {"an input dropped and made again",
         [](G& g) {
             g.apply(op::DropNode{1});
             g.apply(op::CreateValue{1, 0});
         },
         false, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        G g;
        // 1 → 2 → 3; 7 alone.
        g.apply(op::CreateValue{1, 0});
        g.apply(op::CreateValue{7, 0});
        g.math(2, Operand::of_node(1), MathOp::Multiply, Operand::of_constant(2));
        g.math(3, Operand::of_node(2), MathOp::Add, Operand::of_constant(1));
        (void)g.graph.take_changed();
        for (float v : {1.0f, 2.0f}) {
            g.apply(op::SetValue{1, v});
            EXPECT_EQ(sorted(g.graph.take_changed()), (std::vector<uint32_t>{1, 2, 3})) << c.name;
        }
        const uint64_t walk = g.graph.last_walk();
        c.between(g);
        // Changes enough to be answered as every live id, which is no walk.
        for (int i = 0; i < 5000; ++i) g.apply(op::SetValue{7, float(i)});
        EXPECT_EQ(g.graph.take_changed().size(), g.graph.live()) << c.name;
        g.apply(op::SetValue{1, 3});
        const bool again = g.graph.take_changed_again(walk);
        EXPECT_EQ(again, c.same_shape) << c.name;
        if (!again) {
            EXPECT_EQ(sorted(g.graph.take_changed()), c.expected) << c.name;
        }
        EXPECT_TRUE(g.graph.take_changed().empty()) << c.name << ": taken";
        for (float v : {4.0f, 5.0f}) {
            g.apply(op::SetValue{1, v});
            EXPECT_EQ(sorted(g.graph.take_changed()), c.expected) << c.name << ": and again";
        }
    }
}

// A chain deeper than evaluation reads, and a node read by many, are walked without recursion, and
// changes nobody collects stop being kept one by one.
TEST(GraphChanges, DeepChainsAndUncollectedChangesStayBounded) {
    G g;
    g.apply(op::CreateValue{1, 0});
    constexpr uint32_t DEPTH = 100'000;
    for (uint32_t id = 2; id <= DEPTH; ++id) g.math(id, Operand::of_node(id - 1), MathOp::Add, Operand::of_constant(1));
    (void)g.graph.take_changed();
    g.apply(op::SetValue{1, 1});
    EXPECT_EQ(g.graph.take_changed().size(), DEPTH);

    // Remaking the same nodes again and again leaves the reader index no larger than the graph's.
    for (int round = 0; round < 20; ++round)
        for (uint32_t id = 2; id <= 1000; ++id)
            g.math(id, Operand::of_node(id - 1), MathOp::Add, Operand::of_constant(1));
    EXPECT_LE(g.graph.readers.entries(), 4 * size_t(DEPTH));

    for (int i = 0; i < 1'000'000; ++i) g.apply(op::SetValue{1, float(i)});
    EXPECT_LE(g.graph.touched.size(), 2 * g.graph.slots.size() + 1024);
    EXPECT_EQ(g.graph.take_changed().size(), DEPTH) << "then every live node counts as changed";
}

}  // namespace
}  // namespace kiv_core::animation::graph
