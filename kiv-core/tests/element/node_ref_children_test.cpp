#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/element/value.h"
#include "kiv-core/fatal.h"
#include "kiv-core/ops/command.h"

namespace kiv_core::element {
namespace {

class WithRuntime : public ::testing::Test {
protected:
    WithRuntime() { ambient::state().executor = ex; }
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::shared_ptr<task::Executor> ex = task::Executor::create();
};

TEST_F(WithRuntime, ScrollToQueuesTheScrollCommandForItsNode) {
    value::NodeRef{42}.scroll_to(10.5f, -3, true);
    value::NodeRef{7}.scroll_to(0, 0, false);
    auto actions = ex->take_actions();
    ASSERT_EQ(actions.size(), 2u);
    auto* first = actions[0].as<ambient::action::NodeCommand>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->node, 42u);
    auto* scroll = std::get_if<ops::command::ScrollTo>(&first->command);
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->x, 10.5f);
    EXPECT_EQ(scroll->y, -3.0f);
    EXPECT_TRUE(scroll->animated);
    auto* second = actions[1].as<ambient::action::NodeCommand>();
    EXPECT_EQ(second->node, 7u);
    EXPECT_FALSE(std::get<ops::command::ScrollTo>(second->command).animated);
}

TEST(NodeRefWithoutRuntime, ScrollToNeedsTheEngineThreadsRuntime) {
    try {
        value::NodeRef{1}.scroll_to(0, 0, false);
        FAIL() << "no fatal error";
    } catch (const Fatal& e) {
        EXPECT_EQ(std::string(e.what()), "no reactive runtime: signals are used on the engine thread, while components run");
    }
}

TEST_F(WithRuntime, ChildrenPropBecomesTheChildrenElementWithoutADependency) {
    prop::Prop<builder::Children> children(builder::Children{true});
    auto runs = std::make_shared<int>(0);
    std::optional<builder::ElNode> placed;
    reactive::render_effect([&children, runs, &placed] {
        ++*runs;
        placed = into_element(children);
    });
    EXPECT_EQ(*runs, 1);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(std::holds_alternative<builder::kind::Children>(placed->kind));
    EXPECT_TRUE(children.set(builder::Children{false}));
    EXPECT_EQ(*runs, 1);  // the view that placed the children does not follow the prop
}

TEST_F(WithRuntime, ADeadChildrenPropStopsWithItsLabel) {
    std::optional<prop::Prop<builder::Children>> children;
    reactive::Owner o = reactive::create_root([&] { children.emplace(builder::Children{true}); });
    o.dispose();
    try {
        (void)into_element(*children);
        FAIL() << "no fatal error";
    } catch (const Fatal& e) {
        EXPECT_EQ(std::string(e.what()), "a prop read or written after its owner was disposed");
    }
}

}  // namespace
}  // namespace kiv_core::element
