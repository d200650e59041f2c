// The animator: mount items that bind views to animated nodes, scroll offsets and pulls, gestures
// that set their nodes absolutely, and the reports it collects for the engine.

#include "kiv-core/animation/animator.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/tests/animation/plain_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>

namespace kiv_core::animation::animator {
namespace {

namespace item = mount::item;
namespace op = ops::op;

mount::MountItem animation(ops::AnimationOp o) {
    return item::Animation{std::make_shared<const AnimationOp>(AnimationOp{std::move(o)})};
}

mount::MountItem gestures(uint32_t view, mount::Gestures g) {
    return item::Gestures{std::make_shared<const mount::Gestures>(g), view};
}

struct A {
    Animator animator;
    A() {
        for (uint32_t id : {1u, 2u, 3u, 4u}) animator.apply(animation(op::CreateValue{id, 0}));
    }
};

TEST(Animator, AnimationItemsRunInTheGraphAndTheirReportsAreCollected) {
    A a;
    a.animator.apply(
        animation(op::StartAnimation{ops::driver::Timing{10, 100, ops::easing::Linear{}, 0, 30.0f}, 1, 5}));
    EXPECT_TRUE(a.animator.running());
    EXPECT_EQ(a.animator.frame_rate(), 30.0f);
    a.animator.tick(0);
    EXPECT_TRUE(a.animator.tick(0.05));
    EXPECT_EQ(a.animator.value(1), 5);
    a.animator.tick(0.2);
    EXPECT_FALSE(a.animator.running());
    EXPECT_EQ(a.animator.take_finished(), (std::vector<graph::Finished>{{std::nullopt, 5, true}}));
    EXPECT_TRUE(a.animator.take_finished().empty());
}

TEST(Animator, BindingsFollowTheirItemsAndGoWithTheirView) {
    A a;
    a.animator.apply(item::AnimatedBindings{{{0x0000'0000u, 1}, {0x0003'0204u, 2}, {0x0007'0008u, 3}}, 9});
    ASSERT_EQ(a.animator.prop_bindings[9].size(), 3u);
    EXPECT_EQ(a.animator.prop_bindings[9][1], (Binding{4, 2, 3, 2})) << "kind 4, transform function 2";
    EXPECT_EQ(a.animator.prop_bindings[9][2], (Binding{8, 0, 7, 3})) << "component property key 7";
    a.animator.apply(item::ScrollConfig{1, 2, 9, false});
    a.animator.apply(gestures(9, {3, std::nullopt, std::nullopt, std::nullopt}));
    a.animator.set_component_names(9, {std::make_shared<const std::string>("progress")});
    a.animator.apply(item::Delete{9});
    EXPECT_FALSE(a.animator.prop_bindings.contains(9));
    EXPECT_FALSE(a.animator.scroll_bindings.contains(9));
    EXPECT_FALSE(a.animator.pull_bindings.contains(9));
    EXPECT_FALSE(a.animator.gestures.contains(9));
    EXPECT_FALSE(a.animator.component_names.contains(9));
    a.animator.pan_moved(9, 5, 5);
    EXPECT_EQ(a.animator.value(3), 0) << "a forgotten gesture moves nothing";
    EXPECT_EQ(a.animator.value(1), 0) << "removing a view keeps its nodes";
    // An empty list drops the entry.
    a.animator.apply(item::AnimatedBindings{{{0, 1}}, 9});
    a.animator.apply(item::AnimatedBindings{{}, 9});
    EXPECT_FALSE(a.animator.prop_bindings.contains(9));
}

TEST(Animator, ScrollOffsetsAndPullsSetTheirNodes) {
    A a;
    a.animator.apply(item::ScrollConfig{1, 2, 9, false});
    a.animator.apply(item::ScrollConfig{3, 4, 10, true});
    EXPECT_FALSE(a.animator.pull_bindings.contains(10)) << "a horizontal scroll is never pulled";
    EXPECT_TRUE(a.animator.scrolled(9, 5, 40));
    EXPECT_EQ(a.animator.value(1), 40);
    EXPECT_FALSE(a.animator.scrolled(9, 7, 40)) << "the same offset changes nothing";
    a.animator.scrolled(10, 12, 40);
    EXPECT_EQ(a.animator.value(3), 12);
    a.animator.pulled(9, -20);
    EXPECT_EQ(a.animator.value(2), 0);
    a.animator.pulled(9, 15);
    EXPECT_EQ(a.animator.value(2), 15);
    EXPECT_FALSE(a.animator.pulled(10, 15));
    EXPECT_EQ(a.animator.value(4), 0);
    EXPECT_FALSE(a.animator.scroll_ended(11)) << "a view without a binding";
}

TEST(Animator, GesturesGoOnFromTheValueTheNodeHadWhenTheyBegan) {
    A a;
    a.animator.apply(gestures(9, {1, 2, 3, 4}));
    a.animator.apply(animation(op::SetValue{3, 2}));
    a.animator.transform_began(9, false);
    a.animator.transform_moved(9, false, 1.5f);
    EXPECT_EQ(a.animator.value(3), 3) << "a pinch multiplies";
    a.animator.apply(animation(op::SetValue{4, 0.5f}));
    a.animator.transform_began(9, true);
    a.animator.transform_moved(9, true, 0.25f);
    EXPECT_EQ(a.animator.value(4), 0.75f) << "a rotation adds";

    // A pan over a running spring stops it, reported not finished, and follows the finger.
    a.animator.apply(animation(op::SetValue{1, 10}));
    a.animator.apply(animation(
        op::StartAnimation{ops::driver::Spring{100, 100, 10, 1, std::nullopt, std::nullopt}, 1, 7}));
    a.animator.tick(0);
    a.animator.tick(0.05);
    const float moving = a.animator.graph.value_node(1)->value;
    a.animator.take_finished();
    a.animator.pan_began(9);
    a.animator.pan_moved(9, 5, -3);
    EXPECT_EQ(a.animator.value(1), moving + 5);
    EXPECT_EQ(a.animator.value(2), -3);
    EXPECT_EQ(a.animator.take_finished(), (std::vector<graph::Finished>{{std::nullopt, 7, false}}));
    EXPECT_EQ(a.animator.pan_values(9),
              (std::pair<std::optional<float>, std::optional<float>>{moving + 5, -3.0f}));

    // Without a scale node a pinch changes nothing; without any node the binding goes.
    a.animator.apply(gestures(9, {1, 2, std::nullopt, std::nullopt}));
    a.animator.transform_began(9, false);
    a.animator.transform_moved(9, false, 4);
    EXPECT_EQ(a.animator.value(3), 3);
    a.animator.apply(gestures(9, {}));
    EXPECT_FALSE(a.animator.gestures.contains(9));
    EXPECT_EQ(a.animator.pan_values(9), (std::pair<std::optional<float>, std::optional<float>>{}));
}

TEST(Animator, ViewsWithRecordsOfAKindAreListedOnce) {
    Animator animator;
    animator.set_records(5, {0, 2});
    animator.set_records(5, {1});
    EXPECT_EQ(animator.listed_views, (std::vector<uint32_t>{5}));
    animator.set_records(5, {0});
    EXPECT_TRUE(animator.listed_views.empty());
}

// What a write visits after each change: the views bound to a value that moved (through every
// node reading it), views made or bound again, and no other.
TEST(Animator, WritesVisitOnlyTheViewsWhoseValuesMayHaveMoved) {
    A a;
    // Views 10..14 each bind their own dim value 21..25, through a product with a shared 20.
    a.animator.apply(animation(op::CreateValue{20, 1}));
    for (uint32_t i = 0; i < 5; ++i) {
        a.animator.apply(animation(op::CreateValue{21 + i, 0}));
        a.animator.apply(animation(op::CreateMath{ops::Operand::of_node(21 + i), ops::Operand::of_node(20), 31 + i,
                                                  ops::MathOp::Multiply}));
        a.animator.apply(item::Create{10 + i, 0});
        a.animator.apply(item::AnimatedBindings{{{0, 31 + i}}, 10 + i});
    }
    EXPECT_EQ(a.animator.take_writes(), (std::vector<uint32_t>{10, 11, 12, 13, 14})) << "each new view once";
    EXPECT_TRUE(a.animator.take_writes().empty()) << "nothing moved since";

    a.animator.apply(animation(op::SetValue{23, 1}));
    EXPECT_EQ(a.animator.take_writes(), (std::vector<uint32_t>{12}));
    a.animator.apply(animation(op::SetValue{20, 0.5f}));
    EXPECT_EQ(a.animator.take_writes(), (std::vector<uint32_t>{10, 11, 12, 13, 14})) << "the shared input";

    // A spring or timing moves its view each frame while it runs.
    a.animator.apply(animation(op::StartAnimation{ops::driver::Timing{1, 100, ops::easing::Linear{}, 0, std::nullopt},
                                                  24, 5}));
    a.animator.tick(0);
    (void)a.animator.take_writes();
    a.animator.tick(0.05);
    EXPECT_EQ(a.animator.take_writes(), (std::vector<uint32_t>{13}));

    // Bound again to another value: the old one no longer reaches it; a new drawing is a write.
    a.animator.apply(item::AnimatedBindings{{{0, 21}}, 14});
    a.animator.apply(item::Drawing{nullptr, 11});
    EXPECT_EQ(a.animator.take_writes(), (std::vector<uint32_t>{11, 14}));
    a.animator.apply(animation(op::SetValue{25, 1}));
    EXPECT_TRUE(a.animator.take_writes().empty());
    a.animator.apply(animation(op::SetValue{21, 1}));
    EXPECT_EQ(a.animator.take_writes(), (std::vector<uint32_t>{10, 14}));

    // A view that went is no write (its bindings went with it).
    a.animator.apply(item::Delete{10});
    (void)a.animator.take_writes();
    a.animator.apply(animation(op::SetValue{21, 0}));
    EXPECT_EQ(a.animator.take_writes(), (std::vector<uint32_t>{14}));
}

// A value moved frame after frame reaches the views bound to it then, as views are bound, bound
// again and go between the frames.
TEST(Animator, AValueMovedEachFrameReachesTheViewsBoundToItThen) {
    A a;
    // Views 10, 11 and 12 read value 1 through 5 = 1 + 0; view 13 reads value 2.
    a.animator.apply(animation(op::CreateMath{ops::Operand::of_node(1), ops::Operand::of_constant(0), 5, ops::MathOp::Add}));
    for (uint32_t view : {10u, 11u, 12u}) a.animator.apply(item::AnimatedBindings{{{0, 5}}, view});
    a.animator.apply(item::AnimatedBindings{{{0, 2}}, 13});
    a.animator.apply(animation(op::StartAnimation{ops::driver::Timing{1, 1000, ops::easing::Linear{}, 0, std::nullopt},
                                                  1, 0}));
    a.animator.tick(0);
    (void)a.animator.take_writes();
    double now = 0;
    const auto frame = [&] {
        now += 0.016;
        a.animator.tick(now);
        return a.animator.take_writes();
    };
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 11, 12}));
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 11, 12})) << "each frame";
    a.animator.apply(item::AnimatedBindings{{{0, 5}}, 13});
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 11, 12, 13})) << "bound to it since";
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 11, 12, 13}));
    a.animator.apply(item::AnimatedBindings{{{0, 2}}, 11});
    (void)frame();
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 12, 13})) << "bound to another value";
    a.animator.apply(item::Delete{12});
    (void)frame();
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 13})) << "gone";
    a.animator.apply(item::Drawing{nullptr, 11});
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 11, 13})) << "a new drawing is a write as well";
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 13}));
}

// A batch that marks every bound view writes each of them; the graph's changes it made are taken
// with it, and the changes after it reach their views as before. Marks that leave a bound view out
// (however many views they name) still let the changes reach it.
TEST(Animator, ABatchMarkingEveryBoundViewTakesTheChangesWithIt) {
    struct Case {
        const char* name;
        std::vector<mount::MountItem> marks;
        std::vector<uint32_t> writes;
        // Whether the views written were found by walking the graph's changes.
        bool walked;
    };
    // Views 10, 11 and 12 read value 1 through 5 = 1 + 0; view 13 reads value 2 through 6 = 2 * 1.
    const auto bound = [] {
        auto a = std::make_unique<A>();
        a->animator.apply(animation(op::CreateMath{ops::Operand::of_node(1), ops::Operand::of_constant(0), 5, ops::MathOp::Add}));
        a->animator.apply(animation(op::CreateMath{ops::Operand::of_node(2), ops::Operand::of_constant(1), 6, ops::MathOp::Multiply}));
        for (uint32_t view : {10u, 11u, 12u}) a->animator.apply(item::AnimatedBindings{{{0, 5}}, view});
        a->animator.apply(item::AnimatedBindings{{{0, 6}}, 13});
        (void)a->animator.take_writes();
        return a;
    };
    const std::vector<Case> cases = {
        {"every bound view given a drawing",
         {item::Drawing{nullptr, 10}, item::Drawing{nullptr, 11}, item::Drawing{nullptr, 12}, item::Drawing{nullptr, 13}},
         {10, 11, 12, 13}, false},
        {"every bound view bound anew, with views made besides",
         {item::Create{40, 0}, item::AnimatedBindings{{{0, 5}}, 13}, item::AnimatedBindings{{{0, 6}}, 12},
          item::AnimatedBindings{{{0, 5}}, 11}, item::AnimatedBindings{{{0, 5}}, 10}},
         {10, 11, 12, 13, 40}, false},
        {"view 13 left out among more marks than bound views",
         {item::Create{40, 0}, item::Create{41, 0}, item::Drawing{nullptr, 10}, item::Drawing{nullptr, 11},
          item::Drawing{nullptr, 12}},
         {10, 11, 12, 13, 40, 41}, true},
        {"view 13 left out, the others marked twice each",
         {item::Drawing{nullptr, 10}, item::Create{10, 0}, item::Drawing{nullptr, 11}, item::Create{11, 0},
          item::Drawing{nullptr, 12}}, {10, 11, 12, 13}, true},
    };
    for (const Case& c : cases) {
        auto a = bound();
        // The batch moves value 2 (so view 13, when it is bound to 6) and makes value 7 nobody reads.
        a->animator.apply(animation(op::SetValue{2, 3}));
        a->animator.apply(animation(op::CreateValue{7, 1}));
        for (const auto& m : c.marks) a->animator.apply(m);
        const uint64_t walks = a->animator.graph.walks;
        EXPECT_EQ(a->animator.take_writes(), c.writes) << c.name;
        EXPECT_EQ(a->animator.graph.walks - walks, c.walked ? 1u : 0u) << c.name;
        EXPECT_TRUE(a->animator.take_writes().empty()) << c.name << ": its changes went with it";
        a->animator.apply(animation(op::SetValue{1, 2}));
        std::vector<uint32_t> reached;
        for (const auto& [view, list] : a->animator.prop_bindings)
            if (list.front().value == 5) reached.push_back(view);
        std::sort(reached.begin(), reached.end());
        EXPECT_EQ(a->animator.take_writes(), reached) << c.name << ": a change after it reaches its views";
    }
}

// The changes of a batch marking every bound view, between the frames of a running animation,
// leave the frames after it reaching the views the animation moves.
TEST(Animator, FramesAfterABatchMarkingEveryBoundViewReachTheirViews) {
    A a;
    a.animator.apply(animation(op::CreateMath{ops::Operand::of_node(1), ops::Operand::of_constant(0), 5, ops::MathOp::Add}));
    for (uint32_t view : {10u, 11u}) a.animator.apply(item::AnimatedBindings{{{0, 5}}, view});
    a.animator.apply(item::AnimatedBindings{{{0, 2}}, 12});
    a.animator.apply(animation(op::StartAnimation{ops::driver::Timing{1, 1000, ops::easing::Linear{}, 0, std::nullopt},
                                                  1, 0}));
    double now = 0;
    const auto frame = [&] {
        now += 0.016;
        a.animator.tick(now);
        return a.animator.take_writes();
    };
    (void)frame();
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 11}));
    for (uint32_t view : {10u, 11u, 12u}) a.animator.apply(item::Drawing{nullptr, view});
    a.animator.apply(animation(op::SetValue{2, 1}));
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 11, 12}));
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 11}));
    a.animator.apply(animation(op::SetValue{2, 2}));
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10, 11, 12}));
}

// Views bound and bound again many times keep the index near the size of the bindings.
TEST(Animator, RebindingManyViewsKeepsTheIndexBounded) {
    Animator animator;
    animator.apply(animation(op::CreateValue{1, 0}));
    for (int round = 0; round < 50; ++round)
        for (uint32_t view = 100; view < 2100; ++view) animator.apply(item::AnimatedBindings{{{0, 1}}, view});
    (void)animator.take_writes();
    animator.apply(animation(op::SetValue{1, 1}));
    const auto writes = animator.take_writes();
    EXPECT_EQ(writes.size(), 2000u) << "each bound view once, however often it was bound";
}

// A bound value written each frame follows its node through a drop, its slot taken by another id,
// the node made again over other inputs, and slots moved when the table is compacted.
TEST(Animator, ABoundValueFollowsItsNodeThroughDropsReusedSlotsAndCompaction) {
    Animator a;
    a.apply(animation(op::CreateValue{1, 0}));
    a.apply(animation(op::CreateMath{ops::Operand::of_node(1), ops::Operand::of_constant(0), 5, ops::MathOp::Add}));
    a.apply(item::AnimatedBindings{{{0, 5}}, 10});
    a.apply(animation(op::StartAnimation{ops::driver::Timing{1000, 1000, ops::easing::Linear{}, 0, std::nullopt}, 1, 0}));
    a.tick(0);
    (void)a.take_writes();
    double now = 0;
    const auto frame = [&] {
        now += 0.016;
        a.tick(now);
        return a.take_writes();
    };
    const auto written = [&] { return a.eval(a.prop_bindings.at(10)[0]).as_number(); };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frame(), (std::vector<uint32_t>{10}));
        EXPECT_FLOAT_EQ(written(), a.value(1));
    }
    a.apply(animation(op::DropNode{5}));
    a.apply(animation(op::CreateValue{6, 777}));
    (void)frame();
    EXPECT_FLOAT_EQ(written(), 0) << "a missing node, not the one now in its slot";
    EXPECT_TRUE(frame().empty()) << "nothing the view reads moves";
    a.apply(animation(op::CreateMath{ops::Operand::of_node(1), ops::Operand::of_constant(2), 5, ops::MathOp::Multiply}));
    (void)frame();
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10}));
    EXPECT_FLOAT_EQ(written(), 2 * a.value(1));
    for (uint32_t id = 100; id < 400; ++id) a.apply(animation(op::CreateValue{id, static_cast<float>(id)}));
    (void)frame();
    for (uint32_t id = 100; id < 400; ++id) a.apply(animation(op::DropNode{id}));
    (void)frame();
    EXPECT_EQ(frame(), (std::vector<uint32_t>{10}));
    EXPECT_FLOAT_EQ(written(), 2 * a.value(1));
    // Fillers first, then the node made again after them: dropping the fillers moves it down.
    for (uint32_t id = 400; id < 700; ++id) a.apply(animation(op::CreateValue{id, static_cast<float>(id)}));
    a.apply(animation(op::DropNode{5}));
    a.apply(animation(op::CreateValue{800, 5}));
    a.apply(animation(op::CreateMath{ops::Operand::of_node(1), ops::Operand::of_constant(3), 5, ops::MathOp::Multiply}));
    (void)frame();
    EXPECT_FLOAT_EQ(written(), 3 * a.value(1));
    const auto before = a.graph.slot(5);
    for (uint32_t id = 400; id < 700; ++id) a.apply(animation(op::DropNode{id}));
    EXPECT_NE(a.graph.slot(5), before) << "the table compacted";
    (void)frame();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frame(), (std::vector<uint32_t>{10}));
        EXPECT_FLOAT_EQ(written(), 3 * a.value(1));
    }
}

// Tables dropped and made again over a range of the same size, read at the same input, answer
// from their own range each time.
TEST(Animator, TablesMadeAgainAtOneInputAnswerFromTheirOwnRange) {
    Animator a;
    a.apply(animation(op::CreateValue{1, 0.5f}));
    for (int round = 0; round < 50; ++round) {
        const float mid = 0.1f + 0.015f * static_cast<float>(round);
        a.apply(animation(op::CreateTables{1, {0, mid, 1}, {10, 11}, {0, 10, 20, 5, 6, 7}, {}}));
        const bool first = 0.5f <= mid;
        const float t = first ? 0.5f / mid : (0.5f - mid) / (1 - mid);
        EXPECT_FLOAT_EQ(a.value(10), (first ? 0 : 10) + t * 10) << round;
        EXPECT_FLOAT_EQ(a.value(11), (first ? 5 : 6) + t * 1) << round;
        a.apply(animation(op::DropNodes{{10, 11}}));
    }
}

// The tables of many operations over one range, as a change sends them, share what is equal bit for
// bit: a range that differs in its last bit, or in the sign of a zero, answers from its own numbers,
// and tables read their outputs from an operation whose item has gone long since. Their input is a
// product, so that it can be a zero of either sign.
TEST(Animator, TablesOfManyOperationsAnswerFromTheirOwnRangeAndOutputs) {
    Animator a;
    const float mid = 0.5f, next = std::nextafter(0.5f, 1.0f);
    const std::vector<std::vector<float>> ranges = {
        {0, mid, 1},  {0, mid, 1},  {0, next, 1}, {0, mid, 1}, {0, next, 1},
        {-0.0f, 1},   {0.0f, 1},    {-0.0f, 1},   {0, mid, mid, 1}, {0, mid, 1},
    };
    a.apply(animation(op::CreateValue{1, 0}));
    a.apply(animation(op::CreateValue{5, 1}));
    a.apply(animation(op::CreateMath{ops::Operand::of_node(1), ops::Operand::of_node(5), 3, ops::MathOp::Multiply}));
    uint32_t id = 100;
    std::vector<std::pair<uint32_t, std::vector<float>>> made;
    for (const auto& range : ranges) {
        // Outputs that tell apart a part of the way that differs in its last bits, and a zero's sign.
        std::vector<float> outs;
        for (size_t i = 0; i < range.size(); ++i) outs.push_back(i == 0 ? -0.0f : (i % 2 ? 1e6f : -3e5f));
        a.apply(animation(op::CreateTables{3, range, {id}, outs, {}}));
        made.emplace_back(id++, outs);
    }
    for (const float sign : {1.0f, -1.0f})
        for (const float input : {0.0f, 0.25f, mid, next, 0.75f, 1.0f}) {
            a.apply(animation(op::SetValue{1, input}));
            a.apply(animation(op::SetValue{5, sign}));
            // A value node answers its value plus its offset; the product is the tables' input.
            const float v = (input + 0.0f) * (sign + 0.0f);
            for (size_t k = 0; k < made.size(); ++k) {
                const auto& range = ranges[k];
                const auto& o = made[k].second;
                // The line worked out plainly, from this table's own numbers.
                const float want = kiv_core::animation::testing::plain_table(range, o.data(), v);
                const float got = a.graph.eval(made[k].first).number;
                EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want))
                    << "table " << k << " at " << v;
            }
        }
}

// Changed values reach exactly the views bound to them, whatever order their ids change in:
// rising, falling, repeated, scrambled, with views bound again between, and every id at once.
TEST(Animator, ChangedIdsInAnyOrderReachExactlyTheirViews) {
    Animator a;
    constexpr uint32_t VALUES = 600, VIEWS = 400;
    for (uint32_t v = 1; v <= VALUES; ++v) a.apply(animation(op::CreateValue{2 * v + 1, 0}));
    uint32_t seed = 99;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::map<uint32_t, std::set<uint32_t>> bound;
    const auto bind = [&](uint32_t view) {
        std::vector<std::pair<uint32_t, uint32_t>> list;
        std::set<uint32_t> values;
        const uint32_t k = 1 + next() % 6;
        for (uint32_t i = 0; i < k; ++i) {
            const uint32_t value = 2 * (1 + next() % VALUES) + 1;
            list.push_back({i % 2 == 0 ? 0u : 0x0003'0204u, value});
            if (i == 2) list.push_back({0x0007'0008u, value});
            values.insert(value);
        }
        item::AnimatedBindings b;
        for (auto [key, value] : list) b.bindings.push_back({key, value});
        b.id = view;
        a.apply(b);
        bound[view] = values;
    };
    for (uint32_t view = 1000; view < 1000 + VIEWS; ++view) bind(view);
    (void)a.take_writes();
    for (int round = 0; round < 60; ++round) {
        std::set<uint32_t> changed;
        std::vector<uint32_t> ids;
        const uint32_t count = 1 + next() % 40;
        for (uint32_t i = 0; i < count; ++i) ids.push_back(2 * (1 + next() % VALUES) + 1);
        if (round % 3 == 1) std::sort(ids.rbegin(), ids.rend());
        for (uint32_t id : ids) {
            a.apply(animation(op::SetValue{id, float(round + 1)}));
            changed.insert(id);
        }
        if (round % 5 == 4) bind(1000 + next() % VIEWS);
        std::vector<uint32_t> expected;
        for (const auto& [view, values] : bound)
            for (uint32_t id : changed)
                if (values.contains(id)) {
                    expected.push_back(view);
                    break;
                }
        auto got = a.take_writes();
        if (round % 5 == 4)
            std::erase_if(got, [&](uint32_t v) { return std::find(expected.begin(), expected.end(), v) == expected.end(); });
        ASSERT_EQ(got, expected) << "round " << round;
    }
    for (int i = 0; i < 5000; ++i) a.apply(animation(op::SetValue{2 * (1 + uint32_t(i) % VALUES) + 1, float(i)}));
    std::vector<uint32_t> all;
    for (const auto& [view, values] : bound) all.push_back(view);
    EXPECT_EQ(a.take_writes(), all);
}

}  // namespace
}  // namespace kiv_core::animation::animator
