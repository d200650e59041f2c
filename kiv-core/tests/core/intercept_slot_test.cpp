// A script's ops on a node that shows a component slot's shared attributes: its own values stay
// underneath the slot's, a kind the slot listens to keeps being reported, and releasing the node
// hands the slot's part back to the slot node.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kiv_core::core::components {
namespace {

using element::SharedString;
using element::builder::ElNode;
using element::builder::Position;
namespace kind = element::builder::kind;

// A row instance on script node #2 whose view holds one slot "icon"; the script registered its node
// #4 under that name and gave it one child, #6, which receives the slot's shared part.
class ScriptOnSlotTarget : public ::testing::Test {
protected:
    testing::CoreHarness h;
    std::optional<std::string> label = "Open";
    bool listens = true;

    void SetUp() override {
        h.create(2);
        h.insert(1, 2);
        h.create(4);
        h.create(6);
        h.insert(4, 6);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                ElNode slot;
                slot.kind = kind::Slot{SharedString("icon")};
                if (label) slot.attrs.label = SharedString(*label);
                if (listens)
                    slot.listeners.emplace_back(ops::EventKind::Press, element::builder::Listener<ops::EventPayload>::noop());
                ElNode root;
                root.children.push_back(std::move(slot));
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        h.core.comps().instance(2)->parts.emplace_back("icon", 4);
        h.core.comps().slot_holders[4] = 2;
        render();
    }
    void render() {
        h.core.comps().mark(2);
        h.core.render_components();
    }
    std::optional<std::string> label_on(uint32_t id) {
        const Node& n = h.node(id);
        if (!n.view_props || !n.view_props->accessibility.label) return std::nullopt;
        return std::string(n.view_props->accessibility.label->view());
    }
    bool presses(uint32_t id) { return h.node(id).listeners.has(ops::EventKind::Press); }
};

TEST_F(ScriptOnSlotTarget, ItsOwnLabelStaysUnderTheSlotsUntilTheSlotDropsIt) {
    ASSERT_EQ(h.core.comps().slot_targets.at(4).target, 6u);
    h.prop(6, ops::prop::Accessibility{ops::AccessibilityProp(ops::accessibility_prop::Label{SharedString("mine")})});
    EXPECT_EQ(label_on(6), "Open") << "the slot's label still shows";
    label.reset();
    render();
    EXPECT_EQ(label_on(6), "mine");
}

TEST_F(ScriptOnSlotTarget, AKindTheSlotListensToStaysReportedWhenTheTargetStops) {
    h.must(ops::op::Listen{6, ops::EventKind::Press, false});
    EXPECT_TRUE(presses(6));
    listens = false;
    render();
    EXPECT_FALSE(presses(6)) << "neither side wants it any more";

    h.must(ops::op::Listen{6, ops::EventKind::Press, true});
    listens = true;
    render();
    listens = false;
    render();
    EXPECT_TRUE(presses(6)) << "the target's own request outlives the slot's";
}

TEST_F(ScriptOnSlotTarget, ReleasingTheTargetHandsTheSlotsPartBackToTheSlotNode) {
    h.must(ops::op::Release{6});
    EXPECT_EQ(h.core.comps().slot_targets.at(4).target, 4u);
    EXPECT_EQ(label_on(4), "Open");
    EXPECT_TRUE(presses(4));
    EXPECT_FALSE(h.core.comps().slot_of_target.count(6));
}

}  // namespace
}  // namespace kiv_core::core::components
