// What releasing a component instance takes with it: the regions of its view, a list at its root,
// the slot targets of the parts registered in it, what its cleanup asked of the engine, and the
// slots whose content its node was, which show on their own slot nodes again.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/lists/virtual_list.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

namespace kind = element::builder::kind;
using element::builder::Position;

// The view each test's component shows; set before the component first renders.
std::function<ElNode()> g_release_view;

struct Released {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Released";
    static ElNode view(Props&, uint32_t) { return g_release_view ? g_release_view() : ElNode{}; }
};

ElNode keyed_view(const std::string& key) {
    ElNode n;
    n.key = SharedString(key);
    return n;
}

ElNode labelled_slot(const char* name, const char* label) {
    ElNode slot;
    slot.kind = kind::Slot{SharedString(name)};
    slot.attrs.mut().label = SharedString(label);
    slot.listeners.emplace_back(ops::EventKind::Press, element::builder::Listener<ops::EventPayload>::noop());
    return slot;
}

// The component under test lives on script node #20; the tests build around it.
class Release : public ::testing::Test {
protected:
    testing::CoreHarness h;
    Components& c = h.core.comps();

    void TearDown() override { g_release_view = nullptr; }

    // Makes the component on #20 (under `parent`), renders and commits.
    void start(uint32_t parent = 1) {
        h.create(20);
        h.insert(parent, 20);
        {
            auto entered = c.runtime.enter();
            h.core.create_instance_of(20, "t::Released", &element::component::make_instance<Released>,
                                      &element::component::ComponentSpec::of<Released>);
        }
        render();
    }
    void render() {
        h.core.render_components();
        h.commit();
    }
    // Releases the component on #20 and answers the batch, keeping only the named items.
    std::string release(const std::vector<std::string_view>& items) {
        {
            auto entered = c.runtime.enter();
            h.core.release_component(20, {});
        }
        EXPECT_FALSE(c.instance(20));
        return h.commit(items);
    }
    std::optional<std::string> label_on(uint32_t id) {
        const Node& n = h.node(id);
        if (!n.view_props || !n.view_props->accessibility.label) return std::nullopt;
        return std::string(n.view_props->accessibility.label->view());
    }
    bool presses(uint32_t id) { return h.node(id).listeners.has(ops::EventKind::Press); }
    std::vector<uint32_t> children(uint32_t id) {
        std::vector<uint32_t> out;
        for (Key k : h.node(id).children) out.push_back(h.core.node(k).id);
        return out;
    }
};

TEST_F(Release, TheRegionsOfTheViewGoWithTheirRows) {
    std::optional<element::reactive::Signal<std::vector<std::string>>> keys;
    {
        auto entered = c.runtime.enter();
        keys = element::reactive::signal(std::vector<std::string>{"a", "b"});
    }
    g_release_view = [&] {
        auto shown = *keys;
        ElNode root;
        root.children.push_back(element::flow::dynamic(element::flow::render_fn([shown] {
            element::flow::Elements out;
            for (const std::string& k : shown.get()) out.push_back(keyed_view(k));
            return out;
        })));
        return root;
    };
    start();
    ASSERT_EQ(children(20), (std::vector<uint32_t>{3, 5}));
    ASSERT_EQ(c.regions.size(), 1u);

    EXPECT_EQ(release({"Create", "Insert", "Remove", "Delete"}), "Delete #3\nDelete #5\n");
    EXPECT_TRUE(c.regions.empty());
    EXPECT_TRUE(h.core.key(20)) << "the host node is its maker's";
    // The region's source changing later reaches nothing.
    {
        auto entered = c.runtime.enter();
        keys->set({"c"});
    }
    h.core.render_components();
    EXPECT_EQ(h.commit(), "");
}

TEST_F(Release, TheCleanupsActionsAreApplied) {
    g_release_view = [] {
        element::reactive::cleanup_boxed([] {
            element::ambient::executor()->act(element::task::Action::of(
                element::ambient::action::NodeCommand{1, ops::Command(ops::command::ExitApp{})}));
        });
        return ElNode{};
    };
    start();
    {
        auto entered = c.runtime.enter();
        h.core.release_component(20, {});
    }
    // Applied by the release itself: nothing waits in the executor for a later step.
    EXPECT_TRUE(c.executor->take_actions().empty());
    ASSERT_EQ(h.core.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ops::command::ExitApp>(h.core.commands[0].second));
    EXPECT_EQ(h.commit({"Command"}), "Command #1 ExitApp\n");
}

TEST_F(Release, APartRegisteredInTheInstanceLosesItsSlotTargetAndLeavesTheComponent) {
    // The script's node #4, registered under "icon", holds #6: the slot's label and press
    // listener go to #6.
    g_release_view = [] {
        ElNode root;
        root.children.push_back(labelled_slot("icon", "Open"));
        return root;
    };
    h.create(4);
    h.create(6);
    h.insert(4, 6);
    h.create(20);
    h.insert(1, 20);
    {
        auto entered = c.runtime.enter();
        h.core.create_instance_of(20, "t::Released", &element::component::make_instance<Released>,
                                  &element::component::ComponentSpec::of<Released>);
    }
    c.instance(20)->parts.emplace_back("icon", 4);
    c.slot_holders[4] = 20;
    render();
    ASSERT_EQ(children(20), (std::vector<uint32_t>{4}));
    ASSERT_EQ(c.slot_targets.at(4).target, 6u);
    ASSERT_EQ(label_on(6), "Open");
    ASSERT_TRUE(presses(6));

    EXPECT_EQ(release({"Remove", "Delete", "AccessibilityLabel", "Listeners"}),
              "Remove #4\nListeners #6 none\nAccessibilityLabel #6\n");
    EXPECT_FALSE(c.slot_targets.count(4));
    EXPECT_FALSE(c.slot_of_target.count(6));
    EXPECT_FALSE(c.slot_holders.count(4));
    EXPECT_EQ(label_on(6), std::nullopt) << "the target shows its own values again";
    EXPECT_FALSE(presses(6));
    EXPECT_TRUE(h.core.key(4) && h.core.key(6)) << "the script's nodes stay, only out of the component";
}

TEST_F(Release, ASlotWhoseContentWasTheComponentShowsOnItsOwnNodeAgain) {
    // A row instance on #2 places the slot "icon" over the script's node #4, whose only child is
    // the component's node #20: the component's node is the slot's target.
    h.create(2);
    h.insert(1, 2);
    h.create(4);
    {
        auto entered = c.runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [](const Child&, const Position&) {
                ElNode root;
                root.children.push_back(labelled_slot("icon", "Open"));
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
    }
    c.instance(2)->parts.emplace_back("icon", 4);
    c.slot_holders[4] = 2;
    start(4);
    ASSERT_EQ(children(2), (std::vector<uint32_t>{4}));
    ASSERT_EQ(c.slot_targets.at(4).target, 20u);
    ASSERT_EQ(label_on(20), "Open");
    ASSERT_TRUE(presses(20));

    // The slot node shows the slot's label and listens; the component's node keeps its own values.
    EXPECT_EQ(release({"Remove", "Delete", "ViewProps", "AccessibilityLabel", "Listeners"}),
              "Listeners #4 Press\nViewProps #4\nListeners #20 none\nAccessibilityLabel #20\n");
    EXPECT_EQ(label_on(20), std::nullopt);
    EXPECT_FALSE(presses(20));
    const SlotTarget& slot = c.slot_targets.at(4);
    EXPECT_EQ(slot.target, 4u);
    EXPECT_FALSE(c.slot_of_target.count(20));
    EXPECT_EQ(label_on(4), "Open");
    EXPECT_TRUE(presses(4));
    std::vector<uint32_t> press_nodes;
    for (auto& [node, kind, listener] : c.instance(2)->listeners)
        if (kind == ops::EventKind::Press) press_nodes.push_back(node);
    EXPECT_EQ(press_nodes, std::vector<uint32_t>{4}) << "the slot's listener is registered where it listens";
}

TEST_F(Release, AListAtTheRootOfTheViewGoesWithItsCells) {
    g_release_view = [] {
        element::builder::VirtualListEl list;
        list.count = uint32_t(5);
        list.config.estimated_item_size = 30;
        list.renderer = std::make_shared<const std::function<ElNode(const Position&, const element::builder::RowExtraFn&)>>(
            [](const Position&, const element::builder::RowExtraFn&) {
                ElNode row;
                row.attrs.mut().inline_style =
                    testing::CoreHarness::patch_of({{"height", ::kiv_core::style::StyleValue::num(30)},
                                                    {"flexShrink", ::kiv_core::style::StyleValue::num(0)}});
                return row;
            });
        ElNode n;
        n.kind = kind::VirtualList{element::builder::Owned<element::builder::VirtualListEl>(std::move(list))};
        n.tag = ops::Tag::List;
        n.attrs.mut().inline_style =
            testing::CoreHarness::patch_of({{"width", ::kiv_core::style::StyleValue::num(400)},
                                            {"height", ::kiv_core::style::StyleValue::num(300)}});
        return n;
    };
    start();
    h.commit();
    ASSERT_TRUE(h.core.vlists().states.count(20));
    const std::vector<uint32_t> cells = h.core.vlists().states.at(20).cells;
    ASSERT_FALSE(cells.empty());
    std::string deleted;
    for (uint32_t cell : cells) deleted += "Delete #" + std::to_string(cell) + "\n";
    EXPECT_EQ(release({"Delete"}), deleted);
    EXPECT_FALSE(h.core.vlists().states.count(20));
    for (uint32_t cell : cells) EXPECT_FALSE(c.instance(cell)) << "cell #" << cell;
}

}  // namespace
}  // namespace kiv_core::core::components
