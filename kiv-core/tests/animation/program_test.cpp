// Composite animations run as programs in the graph: sequences chain from exact finish times,
// parallel groups, delays and loops, stops and resets, each reported to the owner once.

#include "kiv-core/animation/graph.h"

#include <gtest/gtest.h>

namespace kiv_core::animation::graph {
namespace {

namespace op = ops::op;
namespace composite = ops::composite;
using ops::Composite;

Composite leaf(uint32_t node, float to, float ms) {
    return composite::Animate{node, ops::driver::Timing{to, ms, ops::easing::Linear{}, 0, std::nullopt}};
}

Composite sequence(std::vector<Composite> children) {
    composite::Sequence s;
    s.children = std::move(children);
    return s;
}

Composite parallel(std::vector<Composite> children, bool stop_together) {
    return composite::Parallel{std::move(children), stop_together};
}

struct P {
    Graph graph;
    std::vector<Finished> reports;
    P(std::initializer_list<uint32_t> nodes) {
        for (uint32_t id : nodes) graph.apply(op::CreateValue{id, 0}, reports);
    }
    void start(Composite c, uint32_t id = 1, uint32_t key = 100) {
        graph.apply(op::StartComposite{std::move(c), id, key}, reports);
    }
    void tick(double now) { graph.tick(reports, now); }
    float number(uint32_t id) { return graph.eval(id).as_number(); }
};

TEST(Programs, ASequenceCountsEachStepFromTheExactEndOfTheLast) {
    P p{3};
    p.start(sequence({leaf(3, 100, 100), leaf(3, 200, 100)}));
    p.tick(0);
    p.tick(0.15);
    EXPECT_FLOAT_EQ(p.number(3), 150) << "the second timing started at 0.1 s, not at 0.15 s";
    p.tick(0.2);
    EXPECT_EQ(p.number(3), 200);
    EXPECT_EQ(p.reports, (std::vector<Finished>{{std::nullopt, 1, true}}));
    EXPECT_TRUE(p.graph.programs.empty());
    EXPECT_TRUE(p.graph.finished_steps.empty());
}

TEST(Programs, ASequenceEndsAtItsSummedDurationsWhateverTheFrames) {
    // Steps of 100, 70 and 30 ms end at 0.2 s; frames arrive at uneven times that never meet a
    // step boundary, and the last step is counted from 0.2 s exactly.
    P p{3};
    p.start(sequence({leaf(3, 100, 100), leaf(3, 170, 70), leaf(3, 200, 30), leaf(3, 300, 100)}));
    struct Frame {
        double now;
        float value;
    } frames[] = {
        {0.0, 0},       {0.016, 16},  {0.041, 41},  {0.107, 107}, {0.133, 133},
        {0.169, 169},   {0.183, 183}, {0.217, 217}, {0.251, 251}, {0.2999, 299.9f},
    };
    for (const Frame& f : frames) {
        p.tick(f.now);
        EXPECT_NEAR(p.number(3), f.value, 1e-3) << "at " << f.now;
        EXPECT_TRUE(p.reports.empty()) << "at " << f.now;
    }
    EXPECT_NEAR(*p.graph.deadline(0.2999), 0.3, 1e-12) << "the last step ends at the summed durations";
    p.tick(0.3 + 1e-9);
    EXPECT_EQ(p.number(3), 300);
    EXPECT_EQ(p.reports, (std::vector<Finished>{{std::nullopt, 1, true}}));
}

TEST(Programs, AZeroDelayHandsOverInTheSameTick) {
    P p{3};
    p.start(sequence({composite::Delay{0}, leaf(3, 100, 100)}));
    p.tick(0);
    EXPECT_TRUE(p.graph.value_node(3)->running) << "the timing runs from the first tick";
    p.tick(0.05);
    EXPECT_FLOAT_EQ(p.number(3), 50);
}

TEST(Programs, ADelayWaitsItsTime) {
    P p{3};
    p.start(sequence({composite::Delay{100}, leaf(3, 100, 100)}));
    p.tick(0);
    p.tick(0.05);
    EXPECT_EQ(p.number(3), 0);
    EXPECT_DOUBLE_EQ(*p.graph.deadline(0.05), 0.1);
    p.tick(0.15);
    EXPECT_FLOAT_EQ(p.number(3), 50);
}

TEST(Programs, ACountedLoopFinishesOnceAndResetsBeforeEachRepetition) {
    for (bool reset : {false, true}) {
        P p{3};
        p.graph.apply(op::SetValue{3, 10}, p.reports);
        composite::Loop loop(sequence({leaf(3, 50, 50)}), 3, reset);
        p.start(loop);
        p.tick(0);
        p.tick(0.075);
        // The second repetition started at 0.05 s from 50 (or from 10 again with a reset).
        EXPECT_FLOAT_EQ(p.number(3), reset ? 30 : 50) << "reset " << reset;
        p.tick(0.2);
        EXPECT_EQ(p.number(3), 50);
        EXPECT_EQ(p.reports, (std::vector<Finished>{{std::nullopt, 1, true}})) << "reset " << reset;
        p.tick(0.3);
        EXPECT_EQ(p.reports.size(), 1u);
    }
}

TEST(Programs, AnEndlessLoopNeverFinishesAndAsksForNoDeadline) {
    P p{3};
    p.start(composite::Loop(leaf(3, 50, 50), std::nullopt, true));
    for (double t = 0; t < 2; t += 0.1) p.tick(t);
    EXPECT_TRUE(p.reports.empty());
    EXPECT_EQ(p.graph.programs.size(), 1u);
    EXPECT_EQ(p.graph.deadline(2), std::nullopt);
}

TEST(Programs, ALoopOfZeroLengthStepsCannotHangAFrame) {
    P p{3};
    p.start(composite::Loop(leaf(3, 50, 0), std::nullopt, false));
    p.tick(0);
    p.tick(1);
    EXPECT_EQ(p.graph.programs.size(), 1u);
}

TEST(Programs, StoppingOneChildOfAParallelGroup) {
    for (bool together : {true, false}) {
        P p{3, 4};
        p.start(parallel({leaf(3, 100, 100), leaf(4, 100, 200)}, together));
        p.tick(0);
        p.tick(0.05);
        p.graph.apply(op::StopNode{3}, p.reports);
        p.tick(0.06);
        if (together) {
            EXPECT_FALSE(p.graph.value_node(4)->running) << "the sibling stops with it";
            EXPECT_EQ(p.reports, (std::vector<Finished>{{std::nullopt, 1, false}}));
        } else {
            EXPECT_TRUE(p.graph.value_node(4)->running) << "the sibling runs on";
            EXPECT_TRUE(p.reports.empty());
            p.tick(0.3);
            EXPECT_EQ(p.number(4), 100);
            EXPECT_EQ(p.reports, (std::vector<Finished>{{std::nullopt, 1, false}}));
        }
    }
}

TEST(Programs, AParallelFinishesWithItsLastChild) {
    P p{3, 4};
    p.start(parallel({leaf(3, 100, 100), leaf(4, 100, 200)}, false));
    p.tick(0);
    p.tick(0.15);
    EXPECT_TRUE(p.reports.empty());
    p.tick(0.25);
    EXPECT_EQ(p.reports, (std::vector<Finished>{{std::nullopt, 1, true}}));
}

TEST(Programs, ALeafOnAMissingNodeStopsItsProgram) {
    P p{3};
    p.start(sequence({leaf(9, 1, 10), leaf(3, 1, 10)}));
    p.tick(0);
    EXPECT_EQ(p.reports, (std::vector<Finished>{{std::nullopt, 1, false}}));
    EXPECT_FALSE(p.graph.value_node(3)->running);
}

TEST(Programs, ResetStopsTheProgramAndRestoresItsStartValues) {
    P p{3};
    p.start(leaf(3, 40, 100), 1, 100);
    p.tick(0);
    p.tick(0.2);
    EXPECT_EQ(p.number(3), 40);
    p.reports.clear();
    p.start(leaf(3, 80, 100), 2, 100);
    p.tick(0.3);
    p.tick(0.35);
    p.graph.apply(op::ResetComposite{100}, p.reports);
    EXPECT_EQ(p.reports, (std::vector<Finished>{{std::nullopt, 2, false}}));
    EXPECT_EQ(p.number(3), 40) << "the snapshot of the latest start";
    p.graph.apply(op::ReleaseComposite{100}, p.reports);
    EXPECT_TRUE(p.graph.snapshots.empty());
}

TEST(Programs, StopCompositeStopsOnlyTheFirstWithTheId) {
    P p{3, 4};
    p.start(leaf(3, 1, 100), 5, 100);
    p.start(leaf(4, 1, 100), 5, 101);
    p.tick(0);
    p.graph.apply(op::StopComposite{5}, p.reports);
    EXPECT_EQ(p.reports, (std::vector<Finished>{{std::nullopt, 5, false}}));
    EXPECT_FALSE(p.graph.value_node(3)->running);
    EXPECT_TRUE(p.graph.value_node(4)->running);
    EXPECT_EQ(p.graph.programs.size(), 1u);
}

TEST(Programs, InternalReportsNeverReachTheOwner) {
    P p{3};
    p.start(sequence({leaf(3, 1, 10), leaf(3, 2, 10), leaf(3, 3, 10)}));
    for (double t = 0; t < 0.1; t += 0.005) p.tick(t);
    ASSERT_EQ(p.reports.size(), 1u);
    EXPECT_EQ(p.reports[0].id, 1u);
    EXPECT_EQ(p.graph.next_internal_id, INTERNAL_IDS + 3);
}

}  // namespace
}  // namespace kiv_core::animation::graph
