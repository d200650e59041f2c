#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"

#include "kiv-core/element/animated/animated.h"

#include "kiv-core/animation/graph.h"
#include "kiv-core/fatal.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <cmath>
#include <string_view>

namespace kiv_core::element::animated {
namespace {

namespace o = aops::op;

template <typename T>
std::optional<T> ready(const task::Answer<T>& answer) {
    task::Context cx;
    return answer.poll(cx);
}

class Animated : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::shared_ptr<task::Executor> executor = task::Executor::create();

    // The graph operations queued since the last call, in order.
    std::vector<aops::AnimationOp> ops() {
        std::vector<aops::AnimationOp> out;
        for (const auto& a : executor->take_actions()) {
            if (const auto* x = a.as<op::Animate>()) out.push_back(x->op);
            if (const auto* x = a.as<op::AnimateThen>()) out.push_back(x->op);
        }
        return out;
    }
    template <typename T>
    size_t count_of(const std::vector<aops::AnimationOp>& list) {
        size_t n = 0;
        for (const auto& op : list) n += std::holds_alternative<T>(op);
        return n;
    }
    AnimatedValue value_in_root(float initial, reactive::Owner& root) {
        auto [owner, v] = reactive::create_root([&] { return AnimatedValue::make(executor, initial); });
        root = owner;
        return v;
    }
};

TEST_F(Animated, IdsAreOddUniqueAndNeverZero) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    auto [root2, w] = reactive::create_root([&] { return AnimatedValue::make(executor, 2.0f); });
    EXPECT_EQ(v.id(), 1u);
    EXPECT_EQ(w.id(), 3u);
    EXPECT_EQ(next_id(*executor), 5u);
    // Another executor counts on its own.
    auto other = task::Executor::create();
    EXPECT_EQ(next_id(*other), 1u);
    root.dispose();
    root2.dispose();
}

TEST_F(Animated, MakingAValueQueuesItsCreationAndSettersQueueTheirOperations) {
    reactive::Owner root;
    AnimatedValue v = value_in_root(4.0f, root);
    v.set(2.5f);
    v.stop();
    auto list = ops();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::get<o::CreateValue>(list[0]), (o::CreateValue{v.id(), 4.0f}));
    EXPECT_EQ(std::get<o::SetValue>(list[1]), (o::SetValue{v.id(), 2.5f}));
    EXPECT_EQ(std::get<o::StopNode>(list[2]), (o::StopNode{v.id()}));
    root.dispose();
}

TEST_F(Animated, TimingAndSpringStartsCarryTheirDriversAndACompletionCell) {
    reactive::Owner root;
    AnimatedValue v = value_in_root(0.0f, root);
    executor->take_actions();

    auto plain = v.timing(aops::easing::EaseOut{}, 10.0f, 250.0f);
    Timing t;
    t.duration = 400;
    t.delay = 50;
    t.frame_rate = 120.0f;
    auto with = v.timing_with(t, 20.0f);
    Spring s;
    s.velocity = 3.0f;
    auto springy = v.spring(s, 30.0f);

    auto actions = executor->take_actions();
    ASSERT_EQ(actions.size(), 3u);
    const auto* first = actions[0].as<op::AnimateThen>();
    ASSERT_TRUE(first);
    const auto& start = std::get<o::StartAnimation>(first->op);
    EXPECT_EQ(start.node, v.id());
    EXPECT_EQ(start.driver,
              aops::Driver(aops::driver::Timing{10.0f, 250.0f, aops::easing::EaseOut{}, 0, std::nullopt}));
    EXPECT_EQ(first->done, plain.cell());

    const auto& second = std::get<o::StartAnimation>(actions[1].as<op::AnimateThen>()->op);
    EXPECT_EQ(second.driver,
              aops::Driver(aops::driver::Timing{20.0f, 400.0f, aops::easing::EaseInOut{}, 50.0f, 120.0f}));
    EXPECT_NE(second.animation, start.animation);
    EXPECT_EQ(second.animation % 2, 1u);

    const auto& third = std::get<o::StartAnimation>(actions[2].as<op::AnimateThen>()->op);
    EXPECT_EQ(third.driver,
              aops::Driver(aops::driver::Spring{30.0f, 170.0f, 26.0f, 1.0f, 3.0f, std::nullopt}));

    // The graph answers later; nothing is filled yet.
    EXPECT_FALSE(ready(with).has_value());
    actions[2].as<op::AnimateThen>()->done->deliver(true);
    EXPECT_EQ(ready(springy), true);
    root.dispose();
}

TEST_F(Animated, ReadingAValueWhoseExecutorIsGoneAnswersNanAtOnce) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    auto queued = v.value();
    EXPECT_FALSE(queued.cell()->has_value());
    size_t reads = 0;
    for (const auto& a : executor->take_actions()) reads += a.as<op::ReadValue>() != nullptr;
    ASSERT_EQ(reads, 1u);
    executor.reset();
    auto answer = v.value();
    auto got = ready(answer);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(std::isnan(*got));
    EXPECT_EQ(ready(v.timing(aops::easing::Linear{}, 1, 1)), false);
    root.dispose();
}

TEST_F(Animated, AValueWhoseOwnerIsGoneIsInert) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    root.dispose();
    executor->take_actions();
    v.set(3.0f);
    v.stop();
    EXPECT_TRUE(executor->take_actions().empty());
    auto got = ready(v.value());
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::isnan(*got));
    EXPECT_EQ(ready(v.start(aops::driver::Timing{})), false);
    EXPECT_EQ(ready(v.spring(Spring{}, 1.0f)), false);
    // Deriving from it yields a handle to nothing and queues nothing.
    AnimatedNode derived = v.interpolate(std::vector<float>{0, 1}, std::vector<float>{0, 100});
    EXPECT_FALSE(derived.live());
    EXPECT_TRUE(executor->take_actions().empty());
}

TEST_F(Animated, DroppingTheLastHandleRemovesTheNode) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    executor->take_actions();
    root.dispose();
    auto list = ops();
    ASSERT_EQ(count_of<o::DropNode>(list), 1u);
    EXPECT_EQ(std::get<o::DropNode>(list[0]).node, v.id());
}

// Values made together take the ids made one by one would take, in one creation the graph makes
// each from; each is its own node, dropped when its owner goes; mismatched lengths are a fault.
TEST_F(Animated, ValuesMadeTogetherAreMadeInOneOperation) {
    std::array<AnimatedValue, 3> values;
    const std::array<float, 3> initial{1.5f, -2.0f, 0.0f};
    auto [root, none] = reactive::create_root([&] {
        AnimatedValue::make_many(executor, initial, values);
        return 0;
    });
    EXPECT_EQ(values[0].id(), 1u);
    EXPECT_EQ(values[1].id(), 3u);
    EXPECT_EQ(values[2].id(), 5u);
    EXPECT_EQ(next_id(*executor), 7u);
    auto list = ops();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::get<o::CreateValues>(list[0]), (o::CreateValues{1, {1.5f, -2.0f, 0.0f}}));
    animation::graph::Graph graph;
    std::vector<animation::graph::Finished> reports;
    graph.apply(list[0], reports);
    for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(graph.eval(values[k].id()).as_number(), initial[k]) << k;
    values[1].set(4.0f);
    list = ops();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::get<o::SetValue>(list[0]), (o::SetValue{3, 4.0f}));
    root.dispose();
    EXPECT_EQ(count_of<o::DropNode>(ops()), 3u);
    EXPECT_THROW(AnimatedValue::make_many(executor, initial, std::span(values.data(), 2)), Fatal);
    EXPECT_TRUE(executor->take_actions().empty());
}

// A batch of glides is one operation with every value's end on the one timing, in the order
// added; an empty batch sends nothing, and a batch whose first value's owner is gone finds the
// executor through the next one.
TEST_F(Animated, GlidesGoToTheGraphAsOneOperation) {
    reactive::Owner gone_root, root;
    AnimatedValue gone = value_in_root(0.0f, gone_root);
    AnimatedValue a = value_in_root(1.0f, root);
    AnimatedValue b;
    {
        auto [owner, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 2.0f); });
        b = v;
        owner.dispose();
    }
    gone_root.dispose();
    executor->take_actions();

    const Timing timing{120, aops::easing::Linear{}, 5, 30.0f};
    Glides empty;
    empty.send(timing);
    EXPECT_TRUE(executor->take_actions().empty());

    Glides glides;
    glides.add(AnimatedValue{}, 9.0f);  // no value at all
    glides.add(gone, 8.0f);             // no executor reachable through it
    glides.add(a, 7.0f);
    glides.add(b, 6.0f);                // its owner is gone: the graph passes it over
    glides.add(a, 5.0f);
    EXPECT_EQ(glides.size(), 3u);
    glides.send(timing);
    EXPECT_TRUE(glides.empty());
    const auto list = ops();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::get<o::StartTimings>(list[0]),
              (o::StartTimings{aops::driver::Timing{0, 120, aops::easing::Linear{}, 5, 30.0f},
                               {{a.id(), 7.0f}, {b.id(), 6.0f}, {a.id(), 5.0f}}}));
    root.dispose();
}

// Values of two executors glide in one batch each, to the executor their ids belong to, in the
// order added; values made together share their row, and each still names its own node.
TEST_F(Animated, GlidesOfTwoExecutorsGoEachToItsOwnGraph) {
    auto other = task::Executor::create();
    std::array<AnimatedValue, 3> mine, theirs;
    const std::array<float, 3> initial{0.0f, 0.0f, 0.0f};
    auto [root, none] = reactive::create_root([&] {
        AnimatedValue::make_many(executor, initial, mine);
        AnimatedValue::make_many(other, initial, theirs);
        return 0;
    });
    EXPECT_EQ(mine[0].id(), theirs[0].id()) << "each executor counts its own ids";
    EXPECT_EQ(mine[0].node().handle(), mine[2].node().handle()) << "one row keeps the values made together";
    for (size_t k = 0; k < mine.size(); ++k) {
        ASSERT_TRUE(mine[k].live() && *mine[k].live());
        EXPECT_EQ((*mine[k].live())->id(), mine[k].id());
        ASSERT_TRUE(theirs[k].live() && *theirs[k].live());
        EXPECT_EQ((*theirs[k].live())->executor().lock(), other);
    }
    (void)ops();
    (void)other->take_actions();

    Glides glides;
    glides.add(mine[0], 1.0f);
    glides.add(theirs[1], 2.0f);
    glides.add(mine[2], 3.0f);
    glides.add(theirs[0], 4.0f);
    EXPECT_EQ(glides.size(), 4u);
    const Timing timing{200, aops::easing::Linear{}, 0, std::nullopt};
    glides.send(timing);
    const aops::driver::Timing each{0, 200, aops::easing::Linear{}, 0, std::nullopt};
    auto list = ops();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::get<o::StartTimings>(list[0]), (o::StartTimings{each, {{mine[0].id(), 1.0f}, {mine[2].id(), 3.0f}}}));
    const auto actions = other->take_actions();
    ASSERT_EQ(actions.size(), 1u);
    ASSERT_TRUE(actions[0].as<op::Animate>());
    EXPECT_EQ(std::get<o::StartTimings>(actions[0].as<op::Animate>()->op),
              (o::StartTimings{each, {{theirs[1].id(), 2.0f}, {theirs[0].id(), 4.0f}}}));

    // A batch whose other executor is gone sends what it can.
    glides.add(theirs[2], 5.0f);
    glides.add(mine[1], 6.0f);
    other.reset();
    glides.send(timing);
    list = ops();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::get<o::StartTimings>(list[0]), (o::StartTimings{each, {{mine[1].id(), 6.0f}}}));
    root.dispose();
}

// --- derived nodes ---

TEST_F(Animated, EqualInterpolationsFromTwoOwnersShareOneGraphNode) {
    reactive::Owner source_root;
    AnimatedValue v = value_in_root(0.0f, source_root);
    executor->take_actions();
    const std::vector<float> in{0, 1}, out{0, 100};

    auto [a_root, a] = reactive::create_root([&] { return v.interpolate(in, out); });
    auto first = ops();
    ASSERT_EQ(first.size(), 1u);
    const auto& made = std::get<o::CreateInterpolate>(first[0]);
    EXPECT_EQ(made.node, a.id());
    EXPECT_EQ(made.input, v.id());
    EXPECT_EQ(made.input_range, in);
    EXPECT_EQ(made.output, aops::Output(out));
    EXPECT_EQ(made.easing, aops::Easing(aops::easing::Linear{}));
    EXPECT_EQ(made.left, aops::Extrapolate::Clamp);
    EXPECT_EQ(made.right, aops::Extrapolate::Clamp);

    auto [b_root, b] = reactive::create_root([&] { return v.interpolate(in, out); });
    EXPECT_TRUE(ops().empty());
    EXPECT_EQ(b.id(), a.id());
    EXPECT_NE(b.handle(), a.handle());
    EXPECT_EQ(a.live()->get(), b.live()->get());

    // Asking twice from one owner gives the same handle.
    auto again = b_root.scope([&] { return v.interpolate(in, out); });
    EXPECT_EQ(again, b);
    EXPECT_TRUE(ops().empty());

    // The shared node lives until its last owner goes.
    a_root.dispose();
    EXPECT_TRUE(ops().empty());
    b_root.dispose();
    auto dropped = ops();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(std::get<o::DropNode>(dropped[0]).node, a.id());
    source_root.dispose();
}

TEST_F(Animated, DifferentDerivationsMakeDifferentNodes) {
    reactive::Owner root;
    AnimatedValue v = value_in_root(0.0f, root);
    executor->take_actions();
    const std::vector<float> in{0, 1};
    auto nodes = root.scope([&] {
        Interpolation extend;
        extend.left = aops::Extrapolate::Extend;
        return std::vector<AnimatedNode>{
            v.interpolate(in, std::vector<float>{0, 100}),
            v.interpolate(in, std::vector<float>{0, 50}),
            v.interpolate_with(in, std::vector<float>{0, 100}, extend),
            v.interpolate_with(in, std::vector<aops::Rgba8>{{0, 0, 0, 255}, {255, 255, 255, 255}},
                               Interpolation{}),
            v.node().math(aops::MathOp::Add, 1.0f),
            v.node().math(aops::MathOp::Add, 2.0f),
            v.node().math(aops::MathOp::Multiply, 1.0f),
        };
    });
    EXPECT_EQ(ops().size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        for (size_t j = i + 1; j < nodes.size(); ++j)
            EXPECT_NE(nodes[i].id(), nodes[j].id()) << i << " " << j;
    root.dispose();
}

TEST_F(Animated, ArithmeticOnTwoNodesKeepsBothAlive) {
    reactive::Owner a_root, b_root;
    AnimatedValue a = value_in_root(1.0f, a_root);
    AnimatedValue b = value_in_root(2.0f, b_root);
    executor->take_actions();
    auto [sum_root, sum] =
        reactive::create_root([&] { return a.node().math(aops::MathOp::Subtract, b.node()); });
    auto made = ops();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(std::get<o::CreateMath>(made[0]),
              (o::CreateMath{aops::Operand::of_node(a.id()), aops::Operand::of_node(b.id()), sum.id(),
                             aops::MathOp::Subtract}));
    // The sources' owners go, but the derived node keeps their graph nodes.
    a_root.dispose();
    b_root.dispose();
    EXPECT_TRUE(ops().empty());
    sum_root.dispose();
    auto dropped = ops();
    EXPECT_EQ(count_of<o::DropNode>(dropped), 3u);
}

TEST_F(Animated, WithoutADarkOutputTheAppearanceIsNotRead) {
    reactive::Owner root;
    AnimatedValue v = value_in_root(0.0f, root);
    executor->take_actions();
    const std::vector<float> in{0, 1};
    // Without a dark output the environment is not even asked.
    auto light = root.scope([&] {
        return v.node().interpolate_derived(in, std::vector<float>{1, 2}, std::nullopt, Interpolation{});
    });
    auto made = ops();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(std::get<o::CreateInterpolate>(made[0]).output, aops::Output(std::vector<float>{1, 2}));
    EXPECT_TRUE(light.live());
    root.dispose();
}

TEST_F(Animated, DeadDerivationsArePrunedAfterEnoughInsertions) {
    reactive::Owner root;
    AnimatedValue v = value_in_root(0.0f, root);
    for (int i = 0; i < 64; ++i) {
        auto [owner, node] =
            reactive::create_root([&] { return v.node().math(aops::MathOp::Add, float(i)); });
        owner.dispose();
    }
    EXPECT_EQ(derived_entries(*executor), 64u);
    // The 65th insertion passes the threshold of 64: every dead entry goes.
    auto [owner, node] = reactive::create_root([&] { return v.node().math(aops::MathOp::Add, 1000.0f); });
    EXPECT_EQ(derived_entries(*executor), 1u);
    owner.dispose();
    root.dispose();
}

// --- animations ---

TEST_F(Animated, StartingAnAnimationWhoseExecutorIsGoneAnswersFalseAtOnce) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    Animation animation(aops::composite::Delay{1}, {*v.live()});
    executor.reset();
    EXPECT_EQ(ready(animation.start()), false);
    root.dispose();
}

TEST_F(Animated, AnimationWithoutNodesCompletesAtOnceWithTrue) {
    Animation delay = Animation::delay(10);
    EXPECT_EQ(ready(delay.start()), true);
    EXPECT_EQ(delay.composite(), aops::Composite(aops::composite::Delay{10}));
}

TEST_F(Animated, RestartStopsTheRunningRunAndKeepsTheAnimationId) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    aops::Composite leaf =
        aops::composite::Animate{v.id(), aops::driver::Timing{1, 100, aops::easing::Linear{}, 0, {}}};
    Animation animation(leaf, {*v.live()});
    executor->take_actions();
    auto first = animation.start();
    const uint32_t id = animation.animation_id();
    const uint32_t run = animation.current_run();
    auto started = ops();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(std::get<o::StartComposite>(started[0]), (o::StartComposite{leaf, run, id}));

    auto second = animation.start();
    EXPECT_EQ(animation.animation_id(), id);
    EXPECT_NE(animation.current_run(), run);
    auto list = ops();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::get<o::StopComposite>(list[0]).animation, run);
    EXPECT_EQ(std::get<o::StartComposite>(list[1]).animation, animation.current_run());
    EXPECT_EQ(std::get<o::StartComposite>(list[1]).key, id);
    EXPECT_FALSE(ready(second).has_value());

    animation.stop();
    EXPECT_EQ(animation.current_run(), 0u);
    list = ops();
    ASSERT_EQ(list.size(), 1u);
    animation.stop();
    EXPECT_TRUE(ops().empty());
    root.dispose();
}

TEST_F(Animated, DroppingAStartedAnimationReleasesItsId) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    uint32_t id = 0;
    {
        Animation animation(aops::composite::Delay{1}, {*v.live()});
        Animation copy = animation;
        animation.start();
        id = animation.animation_id();
        EXPECT_EQ(copy.animation_id(), id);
        executor->take_actions();
    }
    auto list = ops();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::get<o::ReleaseComposite>(list[0]).key, id);
    root.dispose();
}

TEST_F(Animated, GroupingTwoAnimationsOfOneNodeDrivesItOnce) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    auto [root2, w] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    Animation a(aops::composite::Delay{1}, {*v.live()});
    Animation b(aops::composite::Delay{2}, {*v.live(), *w.live()});
    Animation shared = b;
    Animation group = Animation::group({a, std::move(b)}, GroupKind::Sequence);
    ASSERT_EQ(group.nodes().size(), 2u);
    EXPECT_EQ(group.nodes()[0]->id(), v.id());
    EXPECT_EQ(group.nodes()[1]->id(), w.id());
    aops::composite::Sequence expected;
    expected.children = {aops::composite::Delay{1}, aops::composite::Delay{2}};
    EXPECT_EQ(group.composite(), aops::Composite(expected));
    // A shared child is copied, not emptied.
    EXPECT_EQ(shared.nodes().size(), 2u);

    Animation parallel = Animation::group({Animation::delay(5), a}, GroupKind::ParallelStopTogether);
    const auto* p = parallel.composite().as<aops::composite::Parallel>();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->stop_together);
    EXPECT_EQ(p->children.size(), 2u);
    root.dispose();
    root2.dispose();
}

TEST_F(Animated, AGroupOfManyAnimationsDrivesEachOfTheirNodesOnceInFirstSeenOrder) {
    // 20,000 children over three values, each child driving two of them: every child's nodes but
    // the first ones are already driven.
    auto [root, values] = reactive::create_root([&] {
        std::vector<AnimatedValue> out;
        for (float f : {1.0f, 2.0f, 3.0f}) out.push_back(AnimatedValue::make(executor, f));
        return out;
    });
    std::vector<Animation> children;
    for (size_t i = 0; i < 20000; ++i)
        children.emplace_back(aops::composite::Delay{1},
                              std::vector<LiveNode>{*values[(i + 2) % 3].live(), *values[(i + 1) % 3].live()});
    Animation group = Animation::group(std::move(children), GroupKind::Parallel);
    ASSERT_EQ(group.nodes().size(), 3u);
    EXPECT_EQ(group.nodes()[0]->id(), values[2].id());
    EXPECT_EQ(group.nodes()[1]->id(), values[1].id());
    EXPECT_EQ(group.nodes()[2]->id(), values[0].id());
    const auto* p = group.composite().as<aops::composite::Parallel>();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->children.size(), 20000u);
    root.dispose();
}

TEST_F(Animated, KeyframesForANodeThatNoLongerLivesDriveNoNode) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    animation::motion::MotionTiming timing;
    Animation live = Animation::keyframes(v.node(), {{std::nullopt, std::nullopt, 5}}, timing);
    EXPECT_EQ(live.nodes().size(), 1u);
    root.dispose();
    Animation dead = Animation::keyframes(v.node(), {{std::nullopt, std::nullopt, 5}}, timing);
    EXPECT_TRUE(dead.nodes().empty());
    EXPECT_EQ(ready(dead.start()), true);
}

// Tables of one input go to the graph as one operation, with the arithmetic done on them while
// they are open (also on a node outside them); arithmetic after closing derives apart. The run's
// nodes leave the graph in one operation with the last handle on any of them, and the node
// outside that they read stays until then.
TEST_F(Animated, TablesAreMadeAndDroppedTogether) {
    using aops::MathOp;
    using aops::Operand;
    reactive::Owner root, lift_root;
    AnimatedValue progress = value_in_root(0.0f, root);
    AnimatedValue lift = value_in_root(2.0f, lift_root);
    (void)ops();
    const std::array<float, 3> range{0.0f, 0.5f, 1.0f}, a{0.0f, 1.0f, 2.0f}, b{4.0f, 4.0f, 8.0f};
    AnimatedNode ta, tb, sum, lifted, later;
    auto [owner, none] = reactive::create_root([&] {
        Tables tables(progress.node(), range);
        ta = tables.table(a);
        tb = tables.table(b);
        sum = ta.math(MathOp::Add, tb);
        lifted = lift.node().math(MathOp::Multiply, ta);
        EXPECT_TRUE(ops().empty()) << "nothing is sent while the tables are open";
        tables.close();
        later = sum.math(MathOp::Multiply, 2.0f);
        return 0;
    });
    auto list = ops();
    ASSERT_EQ(list.size(), 2u);
    const auto& made = std::get<o::CreateTables>(list[0]);
    EXPECT_EQ(made.input, progress.id());
    EXPECT_EQ(made.input_range, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(made.tables, (std::vector<uint32_t>{ta.id(), tb.id()}));
    EXPECT_EQ(made.outputs, (std::vector<float>{0, 1, 2, 4, 4, 8}));
    EXPECT_EQ(made.math, (std::vector<o::CreateMath>{
                             {Operand::of_node(ta.id()), Operand::of_node(tb.id()), sum.id(), MathOp::Add},
                             {Operand::of_node(lift.id()), Operand::of_node(ta.id()), lifted.id(), MathOp::Multiply}}));
    EXPECT_EQ(std::get<o::CreateMath>(list[1]),
              (o::CreateMath{Operand::of_node(sum.id()), Operand::of_constant(2.0f), later.id(), MathOp::Multiply}));

    animation::graph::Graph graph;
    std::vector<animation::graph::Finished> reports;
    graph.apply(o::CreateValue{progress.id(), 0.0f}, reports);
    graph.apply(o::CreateValue{lift.id(), 2.0f}, reports);
    for (const auto& op : list) graph.apply(op, reports);
    graph.set(progress.id(), reports, 0.75f);
    const struct {
        const AnimatedNode* node;
        float value;
    } at[] = {{&ta, 1.5f}, {&tb, 6.0f}, {&sum, 7.5f}, {&lifted, 3.0f}, {&later, 15.0f}};
    for (const auto& c : at) EXPECT_EQ(graph.eval(c.node->id()).as_number(), c.value) << c.node->id();

    lift_root.dispose();
    EXPECT_EQ(count_of<o::DropNode>(ops()), 0u) << "the run keeps the node it reads";
    std::optional<LiveNode> held = ta.live();
    owner.dispose();
    list = ops();
    ASSERT_EQ(list.size(), 1u) << "a drawing's handle keeps the run";
    EXPECT_EQ(std::get<o::DropNode>(list[0]).node, later.id());
    held.reset();
    list = ops();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::get<o::DropNodes>(list[0]).nodes,
              (std::vector<uint32_t>{ta.id(), tb.id(), sum.id(), lifted.id()}));
    EXPECT_EQ(std::get<o::DropNode>(list[1]).node, lift.id());
    for (const auto& op : list) graph.apply(op, reports);
    graph.apply(o::DropNode{later.id()}, reports);
    EXPECT_EQ(graph.live(), 1u) << "only the progress is left";
    root.dispose();
}

// A node that reads an open run from outside (derived apart) is not kept by the run when
// arithmetic joins the two: the run, the node and the arithmetic go with their owner.
TEST_F(Animated, ArithmeticWithANodeReadingTheRunDerivesApart) {
    reactive::Owner root;
    AnimatedValue progress = value_in_root(0.0f, root);
    (void)ops();
    const std::array<float, 2> range{0.0f, 1.0f}, a{0.0f, 1.0f};
    AnimatedNode x, y, z;
    auto [owner, none] = reactive::create_root([&] {
        Tables tables(progress.node(), range);
        x = tables.table(a);
        y = x.interpolate(range, std::array<float, 2>{3.0f, 5.0f});
        z = x.math(aops::MathOp::Add, y);
        return 0;
    });
    auto list = ops();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::get<o::CreateTables>(list[0]).tables, (std::vector<uint32_t>{x.id()}))
        << "the run is sent before a node reading it";
    EXPECT_TRUE(std::get<o::CreateTables>(list[0]).math.empty());
    EXPECT_EQ(std::get<o::CreateInterpolate>(list[1]).node, y.id());
    EXPECT_EQ(std::get<o::CreateMath>(list[2]).node, z.id());
    owner.dispose();
    list = ops();
    EXPECT_EQ(count_of<o::DropNode>(list), 2u);
    ASSERT_EQ(count_of<o::DropNodes>(list), 1u);
    root.dispose();
}

// Runs of tables over one input and range sent one after another make one operation: the tables of
// both, then the arithmetic of both in the order made. Anything sent between them, another input or
// range, or the first operation taken off the executor, keeps them apart.
TEST_F(Animated, ConsecutiveRunsOfOneInputAndRangeJoinOneOperation) {
    using aops::MathOp;
    using aops::Operand;
    enum class Between { Nothing, ValueSet, OtherRange, OtherInput, Taken };
    struct Case {
        const char* name;
        Between between;
        size_t operations;
    };
    const Case cases[] = {
        {"nothing between", Between::Nothing, 1},
        {"a value set between", Between::ValueSet, 3},
        {"another range", Between::OtherRange, 2},
        {"another input", Between::OtherInput, 2},
        {"the first taken", Between::Taken, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reactive::Owner root, other_root;
        AnimatedValue progress = value_in_root(0.0f, root);
        AnimatedValue other = value_in_root(0.0f, other_root);
        (void)ops();
        const std::array<float, 2> range{0.0f, 1.0f}, other_range{0.0f, 2.0f};
        const std::array<float, 2> a{1.0f, 2.0f}, b{5.0f, 7.0f};
        AnimatedNode ta, tb, ma, mb;
        auto [one, none1] = reactive::create_root([&] {
            Tables tables(progress.node(), range);
            ta = tables.table(a);
            ma = ta.math(MathOp::Multiply, 2.0f);
            return 0;
        });
        std::vector<aops::AnimationOp> list;
        if (c.between == Between::ValueSet) other.set(3.0f);
        if (c.between == Between::Taken) list = ops();
        auto [two, none2] = reactive::create_root([&] {
            Tables tables(c.between == Between::OtherInput ? other.node() : progress.node(),
                          c.between == Between::OtherRange ? std::span<const float>(other_range)
                                                           : std::span<const float>(range));
            tb = tables.table(b);
            mb = tb.math(MathOp::Add, ta);
            return 0;
        });
        for (aops::AnimationOp& op : ops()) list.push_back(std::move(op));
        ASSERT_EQ(list.size(), c.operations);
        const auto& first = std::get<o::CreateTables>(list.front());
        const auto& last = std::get<o::CreateTables>(list.back());
        const o::CreateMath times{Operand::of_node(ta.id()), Operand::of_constant(2.0f), ma.id(), MathOp::Multiply};
        const o::CreateMath plus{Operand::of_node(tb.id()), Operand::of_node(ta.id()), mb.id(), MathOp::Add};
        if (c.operations == 1) {
            EXPECT_EQ(first.tables, (std::vector<uint32_t>{ta.id(), tb.id()}));
            EXPECT_EQ(first.outputs, (std::vector<float>{1.0f, 2.0f, 5.0f, 7.0f}));
            EXPECT_EQ(first.math, (std::vector<o::CreateMath>{times, plus}));
        } else {
            EXPECT_EQ(first.tables, (std::vector<uint32_t>{ta.id()}));
            EXPECT_EQ(first.math, (std::vector<o::CreateMath>{times}));
            EXPECT_EQ(last.tables, (std::vector<uint32_t>{tb.id()}));
            EXPECT_EQ(last.outputs, (std::vector<float>{5.0f, 7.0f}));
            EXPECT_EQ(last.math, (std::vector<o::CreateMath>{plus}));
            EXPECT_EQ(last.input, c.between == Between::OtherInput ? other.id() : progress.id());
        }
        if (c.between == Between::ValueSet) {
            EXPECT_EQ(std::get<o::SetValue>(list[1]), (o::SetValue{other.id(), 3.0f}));
        }
        two.dispose();
        one.dispose();
        EXPECT_EQ(count_of<o::DropNodes>(ops()), 2u) << "each run is dropped as its own";
        other_root.dispose();
        root.dispose();
    }
}

// Tables made after the executor's actions were taken go on the executor's queue, never into an
// operation already taken (one held and dropped unapplied would lose them), nor into one with any
// other action queued after it.
TEST_F(Animated, TablesJoinOnlyTheOperationStillQueuedLast) {
    struct Other {};
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken and held" : "another action queued after it");
        reactive::Owner root;
        AnimatedValue progress = value_in_root(0.0f, root);
        const std::array<float, 2> range{0.0f, 1.0f};
        (void)ops();
        auto [one, none1] = reactive::create_root([&] {
            Tables tables(progress.node(), range);
            (void)tables.table(std::array<float, 2>{1.0f, 2.0f});
            return 0;
        });
        std::deque<task::Action> held;
        if (taken)
            held = executor->take_actions();
        else
            executor->act(task::Action::of(Other{}));
        auto [two, none2] = reactive::create_root([&] {
            Tables tables(progress.node(), range);
            (void)tables.table(std::array<float, 2>{5.0f, 7.0f});
            return 0;
        });
        std::deque<task::Action> queued = executor->take_actions();
        ASSERT_EQ(queued.size(), taken ? 1u : 3u);
        const auto* made = queued.back().as<op::Animate>();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(std::get<o::CreateTables>(made->op).outputs, (std::vector<float>{5.0f, 7.0f}));
        held.clear();
        queued.clear();
        two.dispose();
        one.dispose();
        (void)ops();
        root.dispose();
    }
}

// A run that goes on making tables after a smaller one opened and closed inside it sends every
// table with its own outputs, in whichever operation they join.
TEST_F(Animated, ARunGrowingAroundAnInnerRunSendsEveryTablesOwnOutputs) {
    reactive::Owner root;
    AnimatedValue progress = value_in_root(0.0f, root);
    const std::array<float, 2> range{0.0f, 1.0f};
    (void)ops();
    float next = 1.0f;
    auto [big, none0] = reactive::create_root([&] {
        Tables tables(progress.node(), range);
        for (int k = 0; k < 200; ++k, next += 1.0f) (void)tables.table(std::array<float, 2>{next, -next});
        return 0;
    });
    (void)ops();
    std::vector<std::pair<uint32_t, std::array<float, 2>>> given;
    auto [outer, none1] = reactive::create_root([&] {
        Tables a(progress.node(), range);
        const std::array<float, 2> first{next, -next};
        next += 1.0f;
        given.emplace_back(a.table(first).id(), first);
        {
            Tables b(progress.node(), range);
            given.emplace_back(b.table(std::array<float, 2>{0.25f, 0.75f}).id(), std::array<float, 2>{0.25f, 0.75f});
        }
        for (int k = 0; k < 600; ++k, next += 1.0f) {
            const std::array<float, 2> own{next, -next};
            given.emplace_back(a.table(own).id(), own);
        }
        return 0;
    });
    std::map<uint32_t, std::array<float, 2>> sent;
    for (const aops::AnimationOp& op : ops())
        if (const auto* made = std::get_if<o::CreateTables>(&op))
            for (size_t k = 0; k < made->tables.size(); ++k)
                sent[made->tables[k]] = {made->outputs[2 * k], made->outputs[2 * k + 1]};
    size_t wrong = 0;
    for (const auto& [id, own] : given) wrong += !sent.contains(id) || sent[id] != own;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(sent.size(), given.size());
    outer.dispose();
    big.dispose();
    (void)ops();
    root.dispose();
}

// A table equal to one of closed tables whose owner lives is that table, and arithmetic on it in
// open tables joins them; once that owner is gone, an equal table is made anew. The shared run
// stays in the graph while the tables that read it do.
TEST_F(Animated, EqualTablesOfClosedRunsAreShared) {
    reactive::Owner root;
    AnimatedValue progress = value_in_root(0.0f, root);
    (void)ops();
    const std::array<float, 2> range{0.0f, 1.0f}, a{0.0f, 1.0f}, b{2.0f, 3.0f};
    AnimatedNode first, again, other, sum, anew;
    auto [one, none1] = reactive::create_root([&] {
        Tables tables(progress.node(), range);
        first = tables.table(a);
        return 0;
    });
    auto [two, none2] = reactive::create_root([&] {
        Tables tables(progress.node(), range);
        again = tables.table(a);
        other = tables.table(b);
        sum = other.math(aops::MathOp::Add, again);
        return 0;
    });
    EXPECT_EQ(again.id(), first.id());
    auto list = ops();
    // The second run's tables join the first's operation (the same input and range, nothing sent
    // between): the shared table is not made again.
    ASSERT_EQ(list.size(), 1u);
    const auto& made = std::get<o::CreateTables>(list[0]);
    EXPECT_EQ(made.tables, (std::vector<uint32_t>{first.id(), other.id()}));
    EXPECT_EQ(made.outputs, (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));
    ASSERT_EQ(made.math.size(), 1u);
    EXPECT_EQ(made.math[0].b, aops::Operand::of_node(first.id()));
    one.dispose();
    EXPECT_EQ(count_of<o::DropNodes>(ops()), 0u) << "the sum keeps the table it reads";
    {
        const std::optional<LiveNode> shared = again.live();
        ASSERT_TRUE(shared && *shared) << "a shared table lives while the owner that asked for it does";
        EXPECT_EQ((*shared)->id(), first.id());
    }
    auto [three, none3] = reactive::create_root([&] {
        Tables tables(progress.node(), range);
        anew = tables.table(a);
        return 0;
    });
    EXPECT_NE(anew.id(), first.id()) << "a gone owner's tables are not handed out";
    two.dispose();
    list = ops();
    EXPECT_EQ(count_of<o::CreateTables>(list), 1u);
    EXPECT_EQ(count_of<o::DropNodes>(list), 2u);
    three.dispose();
    root.dispose();
}

// Only a table of the same input, range and outputs (to the bit) is another run's: each case below
// asks for a table after a closed run made {0.5, 1, 1.5} over {0, 0.5, 1} of the progress (or 65
// outputs over 65 points: an odd count, compared to the last). Outputs short of the range are the
// table of the last one repeated. Each case asks twice: at once, and by the key looked ahead for.
TEST_F(Animated, TablesDifferingInInputRangeOrAnyOutputAreTheirOwn) {
    reactive::Owner root;
    AnimatedValue progress = value_in_root(0.0f, root);
    reactive::Owner second_root;
    AnimatedValue other_input = value_in_root(0.0f, second_root);
    const std::vector<float> range{0.0f, 0.5f, 1.0f}, outputs{0.5f, 1.0f, 1.5f};
    std::vector<float> long_range, long_outputs;
    for (int i = 0; i < 65; ++i) {
        long_range.push_back(float(i) / 64.0f);
        long_outputs.push_back(float(i % 7));
    }
    struct Case {
        const char* name;
        bool other_input;
        std::vector<float> range, outputs;
        bool shared;
    };
    std::vector<float> last_differs = long_outputs;
    last_differs.back() += 1.0f;
    const std::vector<Case> cases = {
        {"the same", false, range, outputs, true},
        {"another input", true, range, outputs, false},
        {"another range", false, {0.0f, 0.25f, 1.0f}, outputs, false},
        {"another output", false, range, {0.5f, 1.0f, 1.25f}, false},
        {"65 the same", false, long_range, long_outputs, true},
        {"the 65th differs", false, long_range, last_differs, false},
        {"short of the range", false, range, {0.5f, 1.0f}, false},
        {"short, the last repeated", false, range, {0.5f, 1.0f}, true},
    };
    for (const Case& c : cases) {
        for (const bool ahead : {false, true}) {
            AnimatedNode made, asked;
            const bool repeated = std::string_view(c.name) == "short, the last repeated";
            const std::vector<float> first_outputs = c.outputs.size() == 65 ? long_outputs
                                                     : repeated ? std::vector<float>{0.5f, 1.0f, 1.0f}
                                                                : outputs;
            const std::vector<float>& first_range = c.range.size() == 65 ? long_range : range;
            auto [one, none1] = reactive::create_root([&] {
                Tables tables(progress.node(), first_range);
                made = tables.table(first_outputs);
                return 0;
            });
            auto [two, none2] = reactive::create_root([&] {
                Tables tables(c.other_input ? other_input.node() : progress.node(), c.range);
                asked =
                    ahead ? tables.table(c.outputs, tables.look_ahead(c.outputs)) : tables.table(c.outputs);
                return 0;
            });
            EXPECT_NE(asked.id(), 0u) << c.name;
            EXPECT_EQ(asked.id() == made.id(), c.shared) << c.name << (ahead ? ", looked ahead" : "");
            two.dispose();
            one.dispose();
        }
    }
    second_root.dispose();
    root.dispose();
}

// Tables stay shared across the pruning of those no longer shared: after thousands of tables of
// runs whose owners went (pruned many times over, once while a run of hundreds was open), each
// table of runs whose owners live, made before, between and during the pruning, is found again,
// and the gone ones are not.
TEST_F(Animated, SharedTablesOutliveThePruningOfGoneOnes) {
    reactive::Owner root;
    AnimatedValue progress = value_in_root(0.0f, root);
    const std::array<float, 2> range{0.0f, 1.0f};
    const auto outputs = [](int k) { return std::array<float, 2>{float(k), float(k) + 0.5f}; };
    const auto make = [&](int first, int count) {
        return reactive::create_root([&] {
            Tables tables(progress.node(), range);
            std::vector<uint32_t> ids;
            for (int k = first; k < first + count; ++k) ids.push_back(tables.table(outputs(k)).id());
            return ids;
        });
    };
    struct Kept {
        reactive::Owner owner;
        int first;
        std::vector<uint32_t> ids;
    };
    std::vector<Kept> kept;
    std::vector<std::pair<int, uint32_t>> gone;
    int next = 0;
    for (int round = 0; round < 40; ++round) {
        auto [owner, ids] = make(next, 3);
        kept.push_back({owner, next, ids});
        next += 3;
        for (int k = 0; k < 50; ++k) {
            auto [dropped, dropped_ids] = make(next, 2);
            gone.emplace_back(next, dropped_ids.front());
            next += 2;
            dropped.dispose();
        }
    }
    // One run making enough tables to be pruned under while it is open.
    for (int k = 0; k < 500; ++k) {
        auto [dropped, dropped_ids] = make(next, 1);
        next += 1;
        dropped.dispose();
    }
    {
        auto [owner, ids] = make(next, 400);
        kept.push_back({owner, next, ids});
        next += 400;
    }
    (void)ops();
    auto [asking, none] = reactive::create_root([&] {
        Tables tables(progress.node(), range);
        for (const Kept& k : kept)
            for (size_t i = 0; i < k.ids.size(); ++i)
                EXPECT_EQ(tables.table(outputs(k.first + int(i))).id(), k.ids[i])
                    << "table " << k.first + int(i);
        for (size_t i = 0; i < gone.size(); i += 97)
            EXPECT_NE(tables.table(outputs(gone[i].first)).id(), gone[i].second) << "table " << gone[i].first;
        return 0;
    });
    asking.dispose();
    for (Kept& k : kept) k.owner.dispose();
    (void)ops();
    root.dispose();
}

// Arithmetic joining open tables with a node of many paths to the same inputs (each node adding
// one node to itself, 64 deep) looks at each node once, not once a path: a walk of every path
// would not end, and the test runner's time limit would fail it.
TEST_F(Animated, JoiningANodeOfSharedInputsLooksAtEachNodeOnce) {
    reactive::Owner root;
    AnimatedValue progress = value_in_root(0.0f, root);
    AnimatedValue base = value_in_root(1.0f, root);
    const std::array<float, 2> range{0.0f, 1.0f}, a{0.0f, 1.0f};
    std::vector<AnimatedNode> keep;
    AnimatedNode t, sum;
    auto [owner, none] = reactive::create_root([&] {
        AnimatedNode x = base.node();
        for (int k = 0; k < 64; ++k) {
            x = x.math(aops::MathOp::Add, x);
            keep.push_back(x);
        }
        Tables tables(progress.node(), range);
        t = tables.table(a);
        sum = t.math(aops::MathOp::Add, x);
        return 0;
    });
    ASSERT_NE(sum.id(), 0u);
    const auto list = ops();
    ASSERT_FALSE(list.empty());
    const auto& made = std::get<o::CreateTables>(list.back());
    ASSERT_EQ(made.math.size(), 1u) << "a node reading no tables joins the run";
    EXPECT_EQ(made.math[0].b, aops::Operand::of_node(keep.back().id()));
    owner.dispose();
    root.dispose();
}

// Tables over a table of open tables: the outer tables are sent first, and arithmetic in the
// outer tables on the closed inner ones is derived apart, so that neither keeps the other and both
// go with their owner.
TEST_F(Animated, TablesOverAnOpenTableLeaveNoCycle) {
    reactive::Owner root;
    AnimatedValue progress = value_in_root(0.0f, root);
    (void)ops();
    const std::array<float, 2> range{0.0f, 1.0f}, a{0.0f, 1.0f}, b{2.0f, 3.0f};
    std::vector<aops::AnimationOp> made;
    AnimatedNode t, s, sum;
    auto [owner, none] = reactive::create_root([&] {
        Tables outer(progress.node(), range);
        t = outer.table(a);
        {
            Tables inner(t, range);
            s = inner.table(b);
            inner.close();
            made = ops();
            sum = t.math(aops::MathOp::Add, s);
        }
        return 0;
    });
    for (auto& op : ops()) made.push_back(op);
    ASSERT_EQ(count_of<o::CreateTables>(made), 2u);
    EXPECT_EQ(std::get<o::CreateTables>(made[0]).input, progress.id()) << "the table read is made first";
    EXPECT_EQ(std::get<o::CreateTables>(made[1]).input, t.id());
    ASSERT_EQ(count_of<o::CreateMath>(made), 1u);
    EXPECT_EQ(std::get<o::CreateMath>(made.back()).node, sum.id());

    animation::graph::Graph graph;
    std::vector<animation::graph::Finished> reports;
    graph.apply(o::CreateValue{progress.id(), 0.0f}, reports);
    for (const auto& op : made) graph.apply(op, reports);
    graph.set(progress.id(), reports, 0.5f);
    EXPECT_EQ(graph.eval(sum.id()).as_number(), 0.5f + 2.5f);

    owner.dispose();
    const auto list = ops();
    EXPECT_EQ(count_of<o::DropNodes>(list), 2u) << "both runs go with their owner";
    for (const auto& op : list) graph.apply(op, reports);
    EXPECT_EQ(graph.live(), 1u) << "only the progress is left";
    root.dispose();
}


// Open tables sent early (tables over one of them were opened) go on making tables: each send
// carries the outputs of the tables made since the last, and every table answers its own.
TEST_F(Animated, TablesMadeAfterAnEarlySendCarryTheirOwnOutputs) {
    reactive::Owner root;
    AnimatedValue progress = value_in_root(0.0f, root);
    (void)ops();
    const std::array<float, 2> range{0.0f, 1.0f}, a{0.0f, 1.0f}, b{2.0f, 3.0f}, c{5.0f, 7.0f}, d{-1.0f, 1.0f};
    std::vector<aops::AnimationOp> made;
    AnimatedNode t, s, u, v;
    auto [owner, none] = reactive::create_root([&] {
        Tables outer(progress.node(), range);
        t = outer.table(a);
        {
            Tables inner(t, range);
            s = inner.table(b);
        }
        u = outer.table(c);
        v = outer.table(d);
        return 0;
    });
    made = ops();
    std::vector<std::pair<std::vector<uint32_t>, std::vector<float>>> outer_sends;
    for (const auto& op : made)
        if (const auto* tables = std::get_if<o::CreateTables>(&op); tables && tables->input == progress.id())
            outer_sends.emplace_back(tables->tables, tables->outputs);
    ASSERT_EQ(outer_sends.size(), 2u);
    EXPECT_EQ(outer_sends[0].first, (std::vector<uint32_t>{t.id()}));
    EXPECT_EQ(outer_sends[0].second, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(outer_sends[1].first, (std::vector<uint32_t>{u.id(), v.id()}));
    EXPECT_EQ(outer_sends[1].second, (std::vector<float>{5.0f, 7.0f, -1.0f, 1.0f}));

    animation::graph::Graph graph;
    std::vector<animation::graph::Finished> reports;
    graph.apply(o::CreateValue{progress.id(), 0.0f}, reports);
    for (const auto& op : made) graph.apply(op, reports);
    graph.set(progress.id(), reports, 0.5f);
    EXPECT_EQ(graph.eval(t.id()).as_number(), 0.5f);
    EXPECT_EQ(graph.eval(s.id()).as_number(), 2.5f);
    EXPECT_EQ(graph.eval(u.id()).as_number(), 6.0f);
    EXPECT_EQ(graph.eval(v.id()).as_number(), 0.0f);
    owner.dispose();
    root.dispose();
}

// Tables shared from one run under two owners: the share under the second owner lives and goes
// with that owner, the first owner's shares stay, and the nodes go once every share is gone.
TEST_F(Animated, SharedTablesUnderTwoOwnersLiveWithTheirOwn) {
    reactive::Owner root;
    AnimatedValue progress = value_in_root(0.0f, root);
    (void)ops();
    const std::array<float, 2> range{0.0f, 1.0f}, a{0.0f, 1.0f}, b{2.0f, 3.0f}, c{5.0f, 6.0f};
    AnimatedNode ta, tb, sa, sb_inner, sb, own;
    auto [one, none1] = reactive::create_root([&] {
        Tables tables(progress.node(), range);
        ta = tables.table(a);
        tb = tables.table(b);
        return 0;
    });
    reactive::Owner inner;
    auto [two, none2] = reactive::create_root([&] {
        Tables tables(progress.node(), range);
        sa = tables.table(a);
        auto [child, x] = reactive::create_root([&] { return tables.table(b); });
        inner = child;
        sb_inner = x;
        sb = tables.table(b);
        own = tables.table(c);
        return 0;
    });
    EXPECT_EQ(sa.id(), ta.id());
    EXPECT_EQ(sb.id(), tb.id());
    EXPECT_EQ(sb_inner.id(), tb.id());
    EXPECT_NE(sb_inner.handle(), sa.handle());
    one.dispose();
    inner.dispose();
    EXPECT_FALSE(sb_inner.live());
    ASSERT_TRUE(sa.live() && *sa.live());
    ASSERT_TRUE(sb.live() && *sb.live());
    EXPECT_EQ(count_of<o::DropNodes>(ops()), 0u);
    two.dispose();
    EXPECT_EQ(count_of<o::DropNodes>(ops()), 2u);
    root.dispose();
}

// Reading a node of tables, open or closed, gives that node: the same object however often and in
// whichever order the run's nodes are read, its own id, one of a run removed together, going to
// the executor its run holds.
TEST_F(Animated, ANodeOfTablesReadsAsOneNodeOfItsOwn) {
    reactive::Owner root;
    AnimatedValue progress = value_in_root(0.0f, root);
    (void)ops();
    const std::array<float, 2> range{0.0f, 1.0f};
    std::vector<AnimatedNode> nodes;
    std::vector<const Node*> open_reads;
    auto [owner, none] = reactive::create_root([&] {
        Tables tables(progress.node(), range);
        for (float k = 0; k < 40; ++k) nodes.push_back(tables.table(std::array<float, 2>{k, k + 0.5f}));
        nodes.push_back(nodes[3].math(aops::MathOp::Add, nodes[7]));
        // Read while open, out of order and twice.
        for (size_t k : {size_t(5), size_t(0), size_t(39), size_t(5), size_t(40)}) open_reads.push_back(nodes[k].live()->get());
        return 0;
    });
    EXPECT_EQ(open_reads[0], open_reads[3]);
    std::map<const Node*, uint32_t> seen;
    for (size_t k : {size_t(40), size_t(2), size_t(5), size_t(0), size_t(39), size_t(2), size_t(33)}) {
        SCOPED_TRACE(k);
        const std::optional<LiveNode> live = nodes[k].live();
        ASSERT_TRUE(live && *live);
        const Node& n = **live;
        EXPECT_EQ(n.id(), nodes[k].id());
        EXPECT_TRUE(n.in_run());
        EXPECT_TRUE(n.reads_run());
        EXPECT_EQ(n.executor().lock(), executor);
        const auto [at, made] = seen.emplace(&n, n.id());
        if (!made) {
            EXPECT_EQ(at->second, n.id()) << "one object names one node";
        }
    }
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(nodes[5].live()->get(), open_reads[0]) << "a node read while open is the same once closed";
    EXPECT_EQ(nodes[0].live()->get(), open_reads[1]);
    EXPECT_EQ(nodes[39].live()->get(), open_reads[2]);
    EXPECT_EQ(nodes[40].live()->get(), open_reads[4]);
    std::optional<LiveNode> held = nodes[39].live();
    owner.dispose();
    EXPECT_EQ(count_of<o::DropNodes>(ops()), 0u);
    EXPECT_EQ((*held)->id(), nodes[39].id()) << "the node read lives while a handle on it does";
    held.reset();
    EXPECT_EQ(count_of<o::DropNodes>(ops()), 1u);
    root.dispose();
}

// Arithmetic of one run on nodes outside it keeps each of them, however often each is read and
// whether it is a value of its own or one of values made together: none is dropped while the run
// lives, and all go with it.
TEST_F(Animated, ARunKeepsEachNodeOutsideItThatItsArithmeticReads) {
    using aops::MathOp;
    reactive::Owner root, lift_root, pair_root;
    AnimatedValue progress = value_in_root(0.0f, root);
    AnimatedValue first = value_in_root(1.0f, lift_root);
    std::array<AnimatedValue, 3> many;
    auto [pair_owner, none0] = reactive::create_root([&] {
        AnimatedValue::make_many(executor, std::array<float, 3>{2.0f, 3.0f, 4.0f}, many);
        return 0;
    });
    pair_root = pair_owner;
    reactive::Owner second_root;
    AnimatedValue second = value_in_root(5.0f, second_root);
    second_root.dispose();
    (void)ops();
    EXPECT_FALSE(second.live()) << "its owner went before it is read";
    reactive::Owner third_root;
    AnimatedValue third = value_in_root(6.0f, third_root);
    (void)ops();
    const std::array<float, 2> range{0.0f, 1.0f};
    std::vector<AnimatedNode> made;
    auto [owner, none] = reactive::create_root([&] {
        Tables tables(progress.node(), range);
        const AnimatedNode t = tables.table(std::array<float, 2>{1.0f, 2.0f});
        made.push_back(first.node().math(MathOp::Multiply, t));
        made.push_back(t.math(MathOp::Add, first.node()));
        made.push_back(t.math(MathOp::Add, third.node()));
        made.push_back(many[0].node().math(MathOp::Multiply, t));
        made.push_back(t.math(MathOp::Add, many[2].node()));
        made.push_back(t.math(MathOp::Add, many[0].node()));
        made.push_back(third.node().math(MathOp::Multiply, t));
        made.push_back(t.math(MathOp::Add, second.node()));
        return 0;
    });
    for (size_t k = 0; k + 1 < made.size(); ++k) EXPECT_NE(made[k].id(), 0u) << k;
    EXPECT_EQ(made.back().id(), 0u) << "arithmetic on a node that is gone makes none";
    const auto list = ops();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::get<o::CreateTables>(list[0]).math.size(), 7u);
    lift_root.dispose();
    third_root.dispose();
    pair_root.dispose();
    EXPECT_TRUE(ops().empty()) << "the run keeps every node outside it that it reads";
    owner.dispose();
    const auto dropped = ops();
    ASSERT_EQ(count_of<o::DropNodes>(dropped), 1u);
    std::vector<uint32_t> single;
    for (const auto& op : dropped)
        if (const auto* d = std::get_if<o::DropNode>(&op)) single.push_back(d->node);
    std::sort(single.begin(), single.end());
    std::vector<uint32_t> expected{first.id(), third.id(), many[0].id(), many[1].id(), many[2].id()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(single, expected) << "every node the run kept goes with it";
    root.dispose();
}

// While most tables made stay shared (a change's shapes, with those of the change before still
// drawn), the pruning of the gone ones among them leaves every live one found, for any mix of the
// two and however their look-ups collide.
TEST_F(Animated, SharedTablesAreFoundAfterPruningAmongManyLiveOnes) {
    reactive::Owner root;
    AnimatedValue progress = value_in_root(0.0f, root);
    const std::array<float, 2> range{0.0f, 1.0f};
    const auto outputs = [](int k) { return std::array<float, 2>{float(k), -float(k)}; };
    for (const int every : {2, 3, 4, 7}) {
        SCOPED_TRACE(every);
        struct Made {
            reactive::Owner owner;
            int first;
            std::vector<uint32_t> ids;
        };
        std::vector<Made> live;
        int next = 100000 * every;
        for (int r = 0; r < 400; ++r) {
            auto [owner, ids] = reactive::create_root([&] {
                Tables tables(progress.node(), range);
                std::vector<uint32_t> out;
                for (int k = 0; k < 10; ++k) out.push_back(tables.table(outputs(next + k)).id());
                return out;
            });
            if (r % every == 0) {
                owner.dispose();
            } else {
                live.push_back({owner, next, ids});
            }
            next += 10;
        }
        (void)ops();
        size_t found = 0, asked = 0;
        auto [asking, none] = reactive::create_root([&] {
            Tables tables(progress.node(), range);
            for (const Made& m : live)
                for (size_t i = 0; i < m.ids.size(); ++i, ++asked)
                    found += tables.table(outputs(m.first + int(i))).id() == m.ids[i];
            return 0;
        });
        EXPECT_EQ(found, asked);
        asking.dispose();
        for (Made& m : live) m.owner.dispose();
        (void)ops();
    }
    root.dispose();
}

}  // namespace
}  // namespace kiv_core::element::animated
