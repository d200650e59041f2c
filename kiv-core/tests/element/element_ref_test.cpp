#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/measuring.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/command.h"

#include <gtest/gtest.h>

namespace kiv_core::element::element_ref {
namespace {

template <typename T>
std::optional<T> ready(const task::Answer<T>& answer) {
    task::Context cx;
    return answer.poll(cx);
}

class ElementRefs : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::shared_ptr<task::Executor> executor = task::Executor::create();

    ElementRef make(reactive::Owner& owner) {
        auto [root, ref] = reactive::create_root([&] {
            Target target;
            target.executor = executor;
            return ElementRef(reactive::Kept<Target>::make(std::move(target)));
        });
        owner = root;
        return ref;
    }
};

TEST_F(ElementRefs, CommandsReachOnlyAMountedElement) {
    reactive::Owner owner;
    ElementRef ref = make(owner);
    EXPECT_EQ(ref.focus(), Reach::NotBound);
    EXPECT_TRUE(executor->take_actions().empty());
    EXPECT_EQ(ref.node(), std::nullopt);

    ref.place(7);
    EXPECT_EQ(ref.node(), 7u);
    EXPECT_EQ(ref.scroll_to(1, 2, true), Reach::Sent);
    EXPECT_EQ(ref.scroll_to_index(3, 0.5f, 10, false), Reach::Sent);
    EXPECT_EQ(ref.set_selection(1, 4), Reach::Sent);
    EXPECT_EQ(ref.blur(), Reach::Sent);
    auto actions = executor->take_actions();
    ASSERT_EQ(actions.size(), 4u);
    const auto* first = actions[0].as<ambient::action::NodeCommand>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->node, 7u);
    const auto* scroll = std::get_if<ops::command::ScrollTo>(&first->command);
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->x, 1.0f);
    EXPECT_EQ(scroll->y, 2.0f);
    EXPECT_TRUE(scroll->animated);
    const auto* second =
        std::get_if<ops::command::ScrollToIndex>(&actions[1].as<ambient::action::NodeCommand>()->command);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->index, 3u);
    EXPECT_EQ(second->view_position, 0.5f);
    EXPECT_EQ(second->view_offset, 10.0f);
    EXPECT_FALSE(second->animated);
    const auto* selection =
        std::get_if<ops::command::SetSelection>(&actions[2].as<ambient::action::NodeCommand>()->command);
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->start, 1u);
    EXPECT_EQ(selection->end, 4u);
    EXPECT_TRUE(
        std::holds_alternative<ops::command::Blur>(actions[3].as<ambient::action::NodeCommand>()->command));

    // Unmounted again: dropped.
    ref.place(0);
    EXPECT_EQ(ref.cancel_press(), Reach::NotBound);
    owner.dispose();
    EXPECT_EQ(ref.focus(), Reach::Gone);
    EXPECT_TRUE(executor->take_actions().empty());
}

TEST_F(ElementRefs, ACellHoldingSomethingElseIsNotATarget) {
    auto [owner, kept] = reactive::create_root([] { return reactive::Kept<int>::make(5); });
    ElementRef wrong(reactive::Kept<Target>(kept.handle()));
    EXPECT_EQ(wrong.focus(), Reach::NotTarget);
    EXPECT_FALSE(wrong.target());
    auto measured = ready(wrong.measure());
    ASSERT_TRUE(measured.has_value());
    EXPECT_FALSE(measured->has_value());
    owner.dispose();
}

TEST_F(ElementRefs, AnswersAreFilledAtOnceWhenTheElementCannotBeReached) {
    reactive::Owner owner;
    ElementRef ref = make(owner);
    auto measured = ready(ref.measure());
    ASSERT_TRUE(measured);
    EXPECT_EQ(*measured, std::nullopt);
    EXPECT_EQ(ready(ref.transition_time()), time::Duration{});
    EXPECT_EQ(ready(ref.press_at(geometry::Point<geometry::Points>{})), false);
    EXPECT_TRUE(executor->take_actions().empty());

    // Once the executor is gone the same holds for a mounted element.
    ref.place(3);
    executor.reset();
    EXPECT_EQ(ready(ref.press_at({})), false);
    owner.dispose();
}

TEST_F(ElementRefs, AnswersOfAMountedElementWaitForTheEngine) {
    reactive::Owner owner;
    ElementRef ref = make(owner);
    ref.place(9);
    auto measured = ref.measure();
    auto time = ref.transition_time();
    auto pressed = ref.press_at({geometry::Points(1), geometry::Points(2)});
    EXPECT_FALSE(ready(measured));
    auto actions = executor->take_actions();
    ASSERT_EQ(actions.size(), 3u);
    const auto* m = actions[0].as<action::Measure>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->node, 9u);
    m->answer.deliver(core::measure::Measurement{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(ready(measured)->value().width, 3.0f);
    EXPECT_EQ(actions[1].as<action::TransitionTime>()->node, 9u);
    const auto* p = actions[2].as<action::PressAt>();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->point.y.value, 2.0f);
    p->answer.deliver(true);
    EXPECT_EQ(ready(pressed), true);
    EXPECT_FALSE(ready(time));
    owner.dispose();
}

TEST_F(ElementRefs, AFollowTargetNamesItsNodeOnceMounted) {
    reactive::Owner owner;
    ElementRef ref = make(owner);
    FollowTarget follow{*ref.target()};
    EXPECT_EQ(follow.node(), std::nullopt);
    ref.place(4);
    EXPECT_EQ(follow.node(), 4u);
    owner.dispose();
}

TEST_F(ElementRefs, ABatchOfMeasurementsIsOneRequestAnsweredInTheOrderAdded) {
    reactive::Owner first_owner, unplaced_owner, gone_owner, last_owner;
    ElementRef first = make(first_owner);
    ElementRef unplaced = make(unplaced_owner);
    ElementRef gone = make(gone_owner);
    ElementRef last = make(last_owner);
    first.place(9);
    gone.place(5);
    gone_owner.dispose();
    last.place(4);
    auto [other_owner, kept] = reactive::create_root([] { return reactive::Kept<int>::make(5); });
    ElementRef wrong(reactive::Kept<Target>(kept.handle()));

    Measuring measuring;
    const ElementRef refs[] = {first, unplaced, gone, wrong, last, first};
    for (size_t i = 0; i < std::size(refs); ++i) EXPECT_EQ(measuring.add(refs[i]), i);
    auto answer = measuring.send();
    EXPECT_FALSE(ready(answer)) << "the reachable ones wait for the engine";

    auto actions = executor->take_actions();
    ASSERT_EQ(actions.size(), 1u);
    const auto* batch = actions[0].as<action::MeasureMany>();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->nodes, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 9}, {4, 4}, {5, 9}}));
    for (const auto& [place, node] : batch->nodes)
        batch->places->values[place] = core::measure::Measurement{float(node), 0, 1, 1, 0, 0};
    batch->places->part_done();
    const auto measured = ready(answer);
    ASSERT_TRUE(measured);
    ASSERT_EQ(measured->size(), std::size(refs));
    const float xs[] = {9, -1, -1, -1, 4, 9};
    for (size_t i = 0; i < std::size(xs); ++i) {
        SCOPED_TRACE(i);
        if (xs[i] < 0)
            EXPECT_FALSE((*measured)[i]);
        else
            EXPECT_EQ((*measured)[i]->x, xs[i]);
    }
    for (reactive::Owner* o : {&first_owner, &unplaced_owner, &last_owner, &other_owner}) o->dispose();
}

TEST_F(ElementRefs, ABatchWithNothingReachableIsAnsweredAtOnce) {
    reactive::Owner owner;
    ElementRef ref = make(owner);
    Measuring measuring;
    measuring.add(ref);
    auto measured = ready(measuring.send());
    ASSERT_TRUE(measured);
    EXPECT_EQ(*measured, Measurements{std::nullopt});
    EXPECT_EQ(ready(Measuring{}.send()), Measurements{});
    EXPECT_TRUE(executor->take_actions().empty());
    owner.dispose();
}

TEST_F(ElementRefs, ABatchOverTwoEnginesIsAnsweredWhenBothHaveMeasured) {
    reactive::Owner here_owner, there_owner;
    ElementRef here = make(here_owner);
    here.place(1);
    auto elsewhere = task::Executor::create();
    auto [owner, there] = reactive::create_root([&] {
        Target target;
        target.executor = elsewhere;
        return ElementRef(reactive::Kept<Target>::make(std::move(target)));
    });
    there_owner = owner;
    there.place(2);

    Measuring measuring;
    measuring.add(there);
    measuring.add(here);
    measuring.add(there);
    auto answer = measuring.send();
    auto mine = executor->take_actions();
    auto theirs = elsewhere->take_actions();
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(theirs.size(), 1u);
    const auto* a = mine[0].as<action::MeasureMany>();
    const auto* b = theirs[0].as<action::MeasureMany>();
    EXPECT_EQ(a->nodes, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
    EXPECT_EQ(b->nodes, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {2, 2}}));
    EXPECT_EQ(a->places, b->places);
    b->places->values[0] = core::measure::Measurement{2, 0, 0, 0, 0, 0};
    b->places->part_done();
    EXPECT_FALSE(ready(answer)) << "one engine has not measured yet";
    a->places->part_done();
    const auto measured = ready(answer);
    ASSERT_TRUE(measured);
    EXPECT_EQ((*measured)[0]->x, 2.0f);
    EXPECT_FALSE((*measured)[1]);
    here_owner.dispose();
    there_owner.dispose();
}

}  // namespace
}  // namespace kiv_core::element::element_ref
