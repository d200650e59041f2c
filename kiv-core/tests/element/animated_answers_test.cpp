#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"

#include "kiv-core/element/animated/animated.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_core::element::animated {
namespace {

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

    template <typename T>
    size_t count_of(const std::deque<task::Action>& actions) {
        size_t n = 0;
        for (const auto& a : actions) n += a.as<T>() != nullptr;
        return n;
    }
};

TEST_F(Animated, IdsAreOddUniqueAndNeverZero) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    auto [root2, w] = reactive::create_root([&] { return AnimatedValue::make(executor, 2.0f); });
    EXPECT_EQ(v.id(), 1u);
    EXPECT_EQ(w.id(), 3u);
    root.dispose();
    root2.dispose();
}

TEST_F(Animated, ReadingAValueWhoseExecutorIsGoneAnswersNanAtOnce) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    auto queued = v.value();
    EXPECT_FALSE(queued.cell()->has_value());
    auto actions = executor->take_actions();
    ASSERT_EQ(count_of<op::ReadValue>(actions), 1u);
    executor.reset();
    auto answer = v.value();
    auto got = ready(answer);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(std::isnan(*got));
    root.dispose();
}

TEST_F(Animated, ReadingAValueWhoseOwnerIsGoneAnswersNanAtOnceAndSetQueuesNothing) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    root.dispose();
    executor->take_actions();
    v.set(3.0f);
    EXPECT_TRUE(executor->take_actions().empty());
    auto got = ready(v.value());
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::isnan(*got));
    EXPECT_EQ(ready(v.start(std::any())), false);
}

TEST_F(Animated, StartingAnAnimationWhoseExecutorIsGoneAnswersFalseAtOnce) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    Animation animation(std::any(), {*v.live()});
    executor.reset();
    EXPECT_EQ(ready(animation.start()), false);
    root.dispose();
}

TEST_F(Animated, AnimationWithoutNodesCompletesAtOnceWithTrue) {
    Animation delay(std::any(), {});
    EXPECT_EQ(ready(delay.start()), true);
}

TEST_F(Animated, RestartStopsTheRunningRunAndKeepsTheAnimationId) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    Animation animation(std::any(), {*v.live()});
    auto first = animation.start();
    const uint32_t id = animation.animation_id();
    const uint32_t run = animation.current_run();
    executor->take_actions();
    auto second = animation.start();
    EXPECT_EQ(animation.animation_id(), id);
    EXPECT_NE(animation.current_run(), run);
    auto actions = executor->take_actions();
    ASSERT_EQ(actions.size(), 2u);
    ASSERT_TRUE(actions[0].as<op::StopRun>());
    EXPECT_EQ(actions[0].as<op::StopRun>()->run, run);
    ASSERT_TRUE(actions[1].as<op::StartAnimation>());
    EXPECT_FALSE(ready(second).has_value());
    root.dispose();
}

TEST_F(Animated, DroppingTheLastHandleRemovesTheNode) {
    auto [root, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 1.0f); });
    executor->take_actions();
    root.dispose();
    auto actions = executor->take_actions();
    ASSERT_EQ(count_of<op::RemoveNode>(actions), 1u);
}

}  // namespace
}  // namespace kiv_core::element::animated
