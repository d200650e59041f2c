// A script's ops on a node that shows a component slot's shared attributes: its own values stay
// underneath the slot's, a kind the slot listens to keeps being reported, and releasing the node
// hands the slot's part back to the slot node. Then the trees scripts build around components.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/views/render_places.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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
    // Presses the slot's listener heard.
    int heard = 0;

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
                if (label) slot.attrs.mut().label = SharedString(*label);
                if (listens)
                    slot.listeners.emplace_back(ops::EventKind::Press,
                                                element::builder::Listener<ops::EventPayload>::without_event([this] { ++heard; }));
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

TEST_F(ScriptOnSlotTarget, APressOnTheTargetRunsTheSlotsListenerInTheComponentThatAdoptedIt) {
    EXPECT_TRUE(h.core.component_event(6, ops::EventKind::Press, ops::EventPayload{}));
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(h.core.component_event(6, ops::EventKind::LongPress, ops::EventPayload{})) << "no listener for it";
    EXPECT_EQ(heard, 1);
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

// --- trees scripts build around components: a view made a component host by name, children meant
// for a component's named slot, holders of render content, and what releasing each of them does ---

namespace kiv_core::core {
namespace {

using element::SharedString;
using element::builder::ElNode;
namespace kind = element::builder::kind;
namespace component = element::component;

struct PanelProps {
    static std::vector<component::PropSpec> spec(component::TsTypes&) {
        component::PropSpec header;
        header.name = "header";
        header.kind = component::PropKind::Slot;
        return {header};
    }
    static PanelProps initial() { return {}; }
    tl::expected<bool, element::value::PropError> set(std::string_view name, std::optional<element::call::AnyValue>) {
        return tl::make_unexpected(component::unknown_prop(name));
    }
    bool set_slot(std::string_view, std::optional<element::builder::Slot>) { return false; }
    void set_children(bool) {}
    PanelProps held() const { return {}; }
    void update_from(const PanelProps&) {}
};

// Its "header" slot, then the children it is given.
struct Panel {
    using Props = PanelProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Panel";
    static ElNode view(Props&, uint32_t) {
        ElNode root;
        ElNode header;
        header.kind = kind::Slot{SharedString("header")};
        root.children.push_back(std::move(header));
        ElNode children;
        children.kind = kind::Children{};
        root.children.push_back(std::move(children));
        return root;
    }
};

// A view with an inline style of its own.
struct Faded {
    using Props = PanelProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Faded";
    static ElNode view(Props&, uint32_t) {
        ElNode root;
        root.attrs.mut().inline_style =
            testing::CoreHarness::patch_of({{"opacity", style::StyleValue::num(0.5f)}});
        return root;
    }
};

// Script view #2 under the root hosts a `t::Panel`, not rendered yet: its view is made once, so the
// parts it is given before that are where its slots show them.
class ScriptBuiltHosts : public ::testing::Test {
protected:
    testing::CoreHarness h;

    void SetUp() override {
        h.core.set_components(component::Registry::merged({component::Registry::ui_set("t").register_component<Panel>().register_component<Faded>()}));
        h.create(2);
        h.insert(1, 2);
        h.prop(2, ops::prop::Component{SharedString("t::Panel")});
    }
    void render() { h.core.render_components(); }
    void named(uint32_t id, std::string_view slot) {
        h.create(id);
        h.prop(id, ops::prop::ComponentSlot{SharedString(slot)});
    }
    void remove(uint32_t parent, uint32_t child) { h.must(ops::op::Remove{parent, child}); }
    void release(uint32_t id) { h.must(ops::op::Release{id}); }
    // The ids under the node the component renders its children and slots into, in order.
    std::vector<uint32_t> shown() {
        std::vector<uint32_t> out;
        for (Key k : h.node(2).children) out.push_back(h.core.node(k).id);
        return out;
    }
    components::Instance& panel() { return *h.core.comps().instance(2); }
    bool detached(uint32_t id) { return h.node(id).parent == NO_KEY; }
};

TEST_F(ScriptBuiltHosts, TheComponentPlacesItsNamedPartAndChildrenWhereItsViewShowsThem) {
    ASSERT_TRUE(h.core.comps().instance(2));
    for (uint32_t id : {6u, 8u}) {
        h.create(id);
        h.insert(2, id);
    }
    named(4, "header");
    h.insert(2, 4);
    render();
    EXPECT_EQ(shown(), (std::vector<uint32_t>{4, 6, 8}));
    EXPECT_EQ(panel().children, (std::vector<uint32_t>{6, 8}));

    remove(2, 6);
    render();
    EXPECT_TRUE(detached(6));
    EXPECT_EQ(shown(), (std::vector<uint32_t>{4, 8}));
    h.insert(2, 6, 8);
    render();
    EXPECT_EQ(shown(), (std::vector<uint32_t>{4, 6, 8})) << "inserted before its anchor";

    remove(2, 4);
    render();
    EXPECT_TRUE(detached(4));
    EXPECT_TRUE(panel().parts.empty());
    EXPECT_EQ(shown(), (std::vector<uint32_t>{6, 8}));
}

TEST_F(ScriptBuiltHosts, AChildForASlotTheComponentLacksIsRefusedWithAWarningAndStaysDetached) {
    log::Capture capture;
    named(10, "footer");
    h.insert(1, 10);
    h.insert(2, 10);
    render();
    EXPECT_TRUE(detached(10));
    EXPECT_TRUE(panel().parts.empty());
    EXPECT_EQ(capture.messages("js"), std::vector<std::string>{"the component has no slot `footer`"});
}

TEST_F(ScriptBuiltHosts, AnUnknownComponentIsDeniedAndShowsNothing) {
    h.create(20);
    h.insert(1, 20);
    h.prop(20, ops::prop::Component{SharedString("t::Missing")});
    EXPECT_TRUE(h.core.denials.count("no component is registered as `t::Missing`: it renders nothing"));
    h.create(22);
    h.insert(20, 22);
    render();
    EXPECT_TRUE(detached(22)) << "children of a host that places nothing wait detached";
}

TEST_F(ScriptBuiltHosts, ReleasingAHostReleasesTheComponentAndStillDeletesTheNode) {
    named(4, "header");
    h.insert(2, 4);
    h.create(6);
    h.insert(2, 6);
    render();
    release(2);
    EXPECT_FALSE(h.core.comps().instance(2));
    EXPECT_FALSE(h.core.key(2));
    EXPECT_TRUE(h.core.key(4) && detached(4)) << "the script's own nodes stay for the script";
    EXPECT_TRUE(detached(6));
}

TEST_F(ScriptBuiltHosts, ReleasingANamedPartTakesItOutOfTheComponent) {
    named(4, "header");
    h.insert(2, 4);
    render();
    ASSERT_EQ(panel().parts.size(), 1u);
    release(4);
    EXPECT_TRUE(panel().parts.empty());
    EXPECT_FALSE(h.core.comps().slot_holders.count(4));
    EXPECT_FALSE(h.core.comps().owners.count(4));
    render();
    EXPECT_TRUE(shown().empty());
}

TEST_F(ScriptBuiltHosts, ARenderHolderGoesToThePlaceThatShowsItsRenderAndWaitsDetachedWithoutOne) {
    h.create(12);
    h.prop(12, ops::prop::ComponentRender{SharedString("badge")});
    h.insert(1, 12);
    h.insert(2, 12);
    views::Renders& renders = h.core.comps().renders;
    const views::RenderSlotKey slot{2, "badge"};
    EXPECT_TRUE(detached(12)) << "no place shows the render yet";
    EXPECT_EQ(renders.slots.at(slot).holder, std::optional<uint32_t>(12));

    // Place #14 asks for the render; the next holder goes there and the one before leaves.
    h.create(14);
    h.insert(1, 14);
    renders.slots.at(slot).places = {14};
    h.create(16);
    h.prop(16, ops::prop::ComponentRender{SharedString("badge")});
    h.insert(2, 16);
    EXPECT_EQ(h.node(16).parent, h.key(14));
    EXPECT_EQ(renders.slots.at(slot).holder, std::optional<uint32_t>(16));
    EXPECT_FALSE(renders.holders.count(12));

    remove(2, 16);
    EXPECT_TRUE(detached(16));
    EXPECT_FALSE(renders.slots.at(slot).holder);
    release(16);
    EXPECT_FALSE(renders.holders.count(16));
}

TEST_F(ScriptBuiltHosts, AStyleGivenBeforeTheComponentNameStaysTheHostsStyle) {
    h.create(30);
    h.insert(1, 30);
    h.must(ops::op::SetStyle{30, testing::CoreHarness::patch_of({{"width", style::StyleValue::num(40)}}), nullptr});
    h.prop(30, ops::prop::Component{SharedString("t::Faded")});
    render();
    auto keys = [&] {
        std::vector<style::StyleKey> out;
        if (h.node(30).patch)
            for (const auto& decl : h.node(30).patch->decls()) out.push_back(decl.key);
        return out;
    };
    EXPECT_EQ(keys(), (std::vector<style::StyleKey>{style::StyleKey::Opacity, style::StyleKey::Width}));
    // A later style from the script replaces it.
    h.must(ops::op::SetStyle{30, testing::CoreHarness::patch_of({{"height", style::StyleValue::num(10)}}), nullptr});
    EXPECT_EQ(keys(), (std::vector<style::StyleKey>{style::StyleKey::Opacity, style::StyleKey::Height}));
}

TEST_F(ScriptBuiltHosts, AClassOnAHostIsTheComponentsUserClass) {
    h.prop(2, ops::prop::Class{"p-2"});
    h.prop(2, ops::prop::ClassList{{"rounded"}});
    EXPECT_EQ(panel().user_class, "p-2");
    EXPECT_EQ(panel().user_class_names, std::vector<std::string>{"rounded"});
    EXPECT_TRUE(panel().user);
}

}  // namespace
}  // namespace kiv_core::core
