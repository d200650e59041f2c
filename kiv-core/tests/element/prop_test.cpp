#include "kiv-core/element/prop.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

namespace kiv_core::element::prop {
namespace {

using reactive::Reactive;

template <class T>
Reactive<T> bind(std::function<T()> f) {
    return Reactive<T>(std::make_shared<std::function<T()>>(std::move(f)));
}

class PropCell : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};

    // Counts the runs of an effect reading the prop tracked.
    template <class T>
    std::shared_ptr<int> watch(const Prop<T>& p) {
        auto runs = std::make_shared<int>(0);
        reactive::render_effect([p, runs] {
            (void)p.get();
            ++*runs;
        });
        return runs;
    }
};

TEST_F(PropCell, WritingTheSameValueIntoAPlainCellChangesNothing) {
    Prop<int> p(3);
    auto runs = watch(p);
    EXPECT_EQ(*runs, 1);
    EXPECT_FALSE(p.set(3));
    EXPECT_EQ(*runs, 1);
    EXPECT_TRUE(p.set(4));
    EXPECT_EQ(*runs, 2);
    EXPECT_EQ(p.mode(), PropMode::Plain);
}

TEST_F(PropCell, NanIsAlwaysAChangeAndNegativeZeroIsNot) {
    Prop<double> p(NAN);
    EXPECT_TRUE(p.set(NAN));
    EXPECT_TRUE(p.set(-0.0));
    EXPECT_FALSE(p.set(0.0));
}

TEST_F(PropCell, AValueOverABindingAlwaysCountsAndDetachesIt) {
    auto source = reactive::signal(5);
    Prop<int> p(bind<int>([source] { return source.get(); }));
    EXPECT_EQ(p.mode(), PropMode::Binding);
    EXPECT_EQ(p.get_untracked(), 5);
    EXPECT_TRUE(p.set(5));
    EXPECT_EQ(p.mode(), PropMode::Plain);
    source.set(9);
    EXPECT_EQ(p.get_untracked(), 5);
}

TEST_F(PropCell, ABindingOfferedToAHeldCellIsRefusedAndLogged) {
    log::Capture capture;
    Prop<int> held = Prop<int>(1).hold();
    EXPECT_FALSE(held.set(bind<int>([] { return 2; })));
    EXPECT_EQ(held.mode(), PropMode::Held);
    EXPECT_EQ(held.get_untracked(), 1);
    EXPECT_EQ(capture.messages("js"),
              std::vector<std::string>{"a component's prop takes a binding only when its element is made"});
}

TEST_F(PropCell, AClosureOntoAPlainCellMakesItFollowTheClosure) {
    auto source = reactive::signal(1);
    Prop<int> p(0);
    EXPECT_TRUE(p.set(bind<int>([source] { return source.get() * 10; })));
    EXPECT_EQ(p.get_untracked(), 10);
    source.set(2);
    EXPECT_EQ(p.get_untracked(), 20);
}

TEST_F(PropCell, HoldingAPlainCellSharesItsRow) {
    Prop<int> p(1);
    Prop<int> held = p.hold();
    EXPECT_EQ(held.handle(), p.handle());
    EXPECT_EQ(held.mode(), PropMode::Held);
    Prop<int> again = held.hold();
    EXPECT_EQ(again, held);
    EXPECT_TRUE(held.set(7));
    EXPECT_EQ(p.get_untracked(), 7);
}

TEST_F(PropCell, AHeldBindingFollowsItsSourceAndAcceptsValuesByName) {
    auto source = reactive::signal(1);
    Prop<int> p(bind<int>([source] { return source.get(); }));
    Prop<int> held = p.hold();
    EXPECT_NE(held.handle(), p.handle());
    auto runs = watch(held);
    EXPECT_EQ(*runs, 1);
    source.set(2);
    EXPECT_EQ(held.get_untracked(), 2);
    EXPECT_EQ(*runs, 2);
    EXPECT_TRUE(held.set(50));
    EXPECT_EQ(held.get_untracked(), 50);
    source.set(3);
    EXPECT_EQ(held.get_untracked(), 3);
    source.set(3);
    EXPECT_EQ(*runs, 4);
}

TEST_F(PropCell, AHeldBindingKeepsItsLastValueWhenTheBindingsOwnerIsDisposed) {
    auto source = reactive::signal(1);
    std::optional<Prop<int>> bound;
    reactive::Owner parent = reactive::create_root([&] { bound.emplace(bind<int>([source] { return source.get(); })); });
    Prop<int> held = bound->hold();
    parent.dispose();
    source.set(8);
    EXPECT_EQ(held.get_untracked(), 1);
}

TEST_F(PropCell, UpdateFromAdoptsBindingsAndComparesValues) {
    auto source = reactive::signal(1);
    Prop<int> binding(bind<int>([source] { return source.get(); }));
    Prop<int> p(0);
    EXPECT_TRUE(p.update_from(binding));
    EXPECT_EQ(p.mode(), PropMode::Binding);
    EXPECT_FALSE(p.update_from(binding));
    Prop<int> plain_equal(1);
    Prop<int> q(1);
    EXPECT_FALSE(q.update_from(plain_equal));
    Prop<int> plain_other(2);
    EXPECT_TRUE(q.update_from(plain_other));
    EXPECT_EQ(q.get_untracked(), 2);
}

TEST_F(PropCell, SetByNameTakesTheTypeOrTheDefault) {
    Prop<double> delay(5.0);
    auto r = set_held(delay, call::AnyValue::of(std::string("x")), "delay", [] { return 0.0; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "`delay`: a value of another type");
    EXPECT_EQ(delay.get_untracked(), 5.0);
    EXPECT_TRUE(*set_held(delay, call::AnyValue::of(2.5), "delay", [] { return 0.0; }));
    EXPECT_TRUE(*set_held(delay, std::nullopt, "delay", [] { return 0.0; }));
    EXPECT_FALSE(*set_held(delay, std::nullopt, "delay", [] { return 0.0; }));
    std::string field = "a";
    EXPECT_FALSE(*set_plain(field, call::AnyValue::of(std::string("a")), "label", [] { return std::string(); }));
    EXPECT_TRUE(*set_plain(field, std::nullopt, "label", [] { return std::string(); }));
    EXPECT_EQ(field, "");
}

TEST_F(PropCell, IntoReactiveBindsTheReceiver) {
    Prop<int> p(1);
    Prop<int> follower(into_reactive(p));
    EXPECT_EQ(follower.mode(), PropMode::Binding);
    p.set(4);
    EXPECT_EQ(follower.get_untracked(), 4);
}

TEST_F(PropCell, ADeadCellFailsWithItsLabel) {
    std::optional<Prop<int>> p;
    reactive::Owner o = reactive::create_root([&] { p.emplace(1); });
    o.dispose();
    try {
        (void)p->get_untracked();
        FAIL() << "no fatal error";
    } catch (const Fatal& e) {
        EXPECT_EQ(std::string(e.what()), "a prop read or written after its owner was disposed");
    }
}

}  // namespace
}  // namespace kiv_core::element::prop
