// What a script sets on a node that hosts a component: its inline style lies over the component
// root's own, the kinds it listens to are reported alongside the component's, and in a list a
// script builds whose rows a component wraps, each row follows its cell index and the list's row
// count. A script's child under a node the component rendered lands there and moves a slot's target.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/lists/virtual_list.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

using element::SharedString;
using element::builder::ElNode;
using element::builder::Position;
using ops::EventKind;
using style::StyleKey;
using V = style::StyleValue;
namespace kind = element::builder::kind;

using Patch = std::shared_ptr<const style::StylePatch>;

// The keys a node's inline style declares, in order.
std::vector<StyleKey> declared(const Node& n) {
    std::vector<StyleKey> keys;
    if (n.patch)
        for (const auto& decl : n.patch->decls()) keys.push_back(decl.key);
    return keys;
}

// Script view #2 under the root hosts a row instance whose root element takes the style and the
// listeners the test sets before each render.
class ScriptOnHost : public ::testing::Test {
protected:
    testing::CoreHarness h;
    Patch own_style;
    std::vector<EventKind> own_listens;

    void SetUp() override {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                ElNode root;
                root.attrs.mut().inline_style = own_style;
                for (EventKind k : own_listens)
                    root.listeners.emplace_back(k, element::builder::Listener<ops::EventPayload>::without_event([] {}));
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        render();
    }
    void render() {
        h.core.comps().mark(2);
        h.core.render_components();
    }
    bool reports(EventKind k) { return h.node(2).listeners.has(k); }
};

TEST_F(ScriptOnHost, AScriptsStyleLiesOverTheComponentRootsOwnAndOutlivesItsChanges) {
    own_style = testing::CoreHarness::patch_of({{"opacity", V::num(0.5f)}});
    render();
    ASSERT_EQ(declared(h.node(2)), std::vector<StyleKey>{StyleKey::Opacity});

    h.must(ops::op::SetStyle{2, testing::CoreHarness::patch_of({{"width", V::num(40)}}), nullptr});
    EXPECT_EQ(declared(h.node(2)), (std::vector<StyleKey>{StyleKey::Opacity, StyleKey::Width}))
        << "the component's opacity stays under the script's width";

    own_style = testing::CoreHarness::patch_of({{"height", V::num(10)}});
    render();
    EXPECT_EQ(declared(h.node(2)), (std::vector<StyleKey>{StyleKey::Height, StyleKey::Width}))
        << "the component's new style keeps the script's";

    h.must(ops::op::SetStyle{2, nullptr, nullptr});
    EXPECT_EQ(declared(h.node(2)), std::vector<StyleKey>{StyleKey::Height}) << "an empty style clears the script's";
    own_style = nullptr;
    render();
    EXPECT_TRUE(declared(h.node(2)).empty());
}

TEST_F(ScriptOnHost, AKindIsReportedWhileEitherTheScriptOrTheComponentListens) {
    // (component listens, script's request, reported)
    struct Case {
        bool component;
        bool script;
        bool reported;
    };
    for (const Case& c : {Case{false, true, true}, Case{false, false, false}, Case{true, false, true},
                          Case{true, true, true}}) {
        own_listens = c.component ? std::vector<EventKind>{EventKind::Press} : std::vector<EventKind>{};
        render();
        h.must(ops::op::Listen{2, EventKind::Press, c.script});
        EXPECT_EQ(reports(EventKind::Press), c.reported) << "component " << c.component << ", script " << c.script;
    }
}

TEST_F(ScriptOnHost, TheComponentDroppingAKindKeepsItReportedForTheScript) {
    own_listens = {EventKind::Press};
    render();
    h.must(ops::op::Listen{2, EventKind::Press, true});
    own_listens.clear();
    render();
    EXPECT_TRUE(reports(EventKind::Press)) << "the script still listens";
    h.must(ops::op::Listen{2, EventKind::Press, false});
    EXPECT_FALSE(reports(EventKind::Press));

    own_listens = {EventKind::LongPress};
    render();
    own_listens.clear();
    render();
    EXPECT_FALSE(reports(EventKind::LongPress)) << "nobody listens";
}

TEST_F(ScriptOnHost, ReleasingTheHostForgetsWhatTheScriptSetOnIt) {
    h.must(ops::op::SetStyle{2, testing::CoreHarness::patch_of({{"width", V::num(40)}}), nullptr});
    h.must(ops::op::Listen{2, EventKind::Press, true});
    h.must(ops::op::Release{2});
    EXPECT_FALSE(h.core.comps().instance(2));
    EXPECT_FALSE(h.core.key(2));
    const auto& ev = h.core.event_state();
    EXPECT_FALSE(ev.host_styles.count(2));
    EXPECT_FALSE(ev.host_listens.count(2));
}

// A row instance on script view #2 whose view holds a slot "icon" with a label, listening to
// presses; the script registered its view #4 as the part for that slot, as inserting #4 under the
// host with that slot name does, and #4 has no children yet.
class ScriptPartOfSlot : public ::testing::Test {
protected:
    testing::CoreHarness h;

    void SetUp() override {
        h.create(2);
        h.insert(1, 2);
        h.create(4);
        h.insert(1, 4);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [](const Child&, const Position&) {
                ElNode slot;
                slot.kind = kind::Slot{SharedString("icon")};
                slot.attrs.mut().label = SharedString("Open");
                slot.listeners.emplace_back(EventKind::Press,
                                            element::builder::Listener<ops::EventPayload>::without_event([] {}));
                ElNode root;
                root.children.push_back(std::move(slot));
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        Components& c = h.core.comps();
        c.instance(2)->parts.emplace_back("icon", 4);
        c.slot_holders[4] = 2;
        c.owners[4] = 2;
        c.mark(2);
        h.core.render_components();
    }
    uint32_t target() { return h.core.comps().slot_targets.at(4).target; }
};

TEST_F(ScriptPartOfSlot, AScriptsChildrenUnderThePartLandThereAndTheSlotFindsItsTargetAgain) {
    ASSERT_EQ(target(), 4u);
    h.create(6);
    h.insert(4, 6);
    EXPECT_EQ(h.node(6).parent, h.key(4));
    EXPECT_EQ(target(), 6u) << "its one child shows the slot's part";
    EXPECT_TRUE(h.node(6).listeners.has(EventKind::Press));

    h.create(8);
    h.insert(4, 8);
    EXPECT_EQ(target(), 4u) << "with two children the part shows it itself";
    h.must(ops::op::Remove{4, 8});
    EXPECT_EQ(h.node(8).parent, NO_KEY);
    EXPECT_EQ(target(), 6u);
    EXPECT_FALSE(h.core.apply(ops::op::Insert{4, 99, std::nullopt})) << "an unknown child is refused as before";
    EXPECT_EQ(target(), 6u);
}

TEST_F(ScriptPartOfSlot, ATargetKeepsReportingWhatTheSlotListensToWhenItsOwnElementStops) {
    h.create(6);
    h.insert(4, 6);
    ASSERT_EQ(target(), 6u);
    std::vector<std::pair<EventKind, element::builder::Listener<ops::EventPayload>>> presses;
    presses.emplace_back(EventKind::Press, element::builder::Listener<ops::EventPayload>::without_event([] {}));
    mount::EventSet now = h.core.apply_handlers(2, 6, std::move(presses), nullptr, mount::EventSet{}, nullptr);
    EXPECT_TRUE(h.core.comps().slot_targets.at(4).own.has(EventKind::Press));
    now = h.core.apply_handlers(2, 6, {}, nullptr, now, nullptr);
    EXPECT_FALSE(now.has(EventKind::Press));
    EXPECT_TRUE(h.node(6).listeners.has(EventKind::Press)) << "the slot still listens";
    EXPECT_FALSE(h.core.comps().slot_targets.at(4).own.has(EventKind::Press));
}

// List #4 under the root with cells #6 and #8, each holding one node of its own (#10, #12). A
// component wraps the list's rows; its wrapper records the position each row renders with.
class ScriptList : public ::testing::Test {
protected:
    testing::CoreHarness h;
    std::map<uint32_t, Position> positions;
    std::map<uint32_t, int> renders;
    inner::RowFn wrapper;

    void SetUp() override {
        h.create(4, ops::Tag::List);
        h.insert(1, 4);
        for (uint32_t row : {6u, 8u}) {
            h.create(row, ops::Tag::Cell);
            h.insert(4, row);
            h.prop(row, ops::Prop(ops::prop::Slot{ops::ListSlot{ops::ListSlot::Kind::Item, row / 2 - 3}}));
            h.create(row + 4);
            h.insert(row, row + 4);
        }
        h.commit();
        wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child& child, const Position& position) {
                positions.insert_or_assign(child.node, position);
                ++renders[child.node];
                ElNode root;
                root.children.push_back(child.into_element());
                return root;
            });
        auto entered = h.core.comps().runtime.enter();
        h.core.vlists().row_wrappers[4] = VirtualLists::RowWrapper{wrapper, 0, nullptr};
        for (uint32_t row : {6u, 8u}) h.core.wrap_row(row, wrapper);
    }
    void render() { h.core.render_components(); }
    std::pair<size_t, size_t> position_of(uint32_t inner) {
        auto entered = h.core.comps().runtime.enter();
        const Position& p = positions.at(inner);
        return {p.index(), p.count()};
    }
    using At = std::pair<size_t, size_t>;
};

TEST_F(ScriptList, RowsFollowTheirCellIndexAndTheListsCountWithoutRenderingAgain) {
    h.prop(6, ops::prop::CellIndex{0});
    h.prop(8, ops::prop::CellIndex{1});
    h.prop(4, ops::prop::Count{2});
    render();
    EXPECT_EQ(position_of(10), At(0, 2));
    EXPECT_EQ(position_of(12), At(1, 2));
    const std::map<uint32_t, int> first = renders;

    h.prop(4, ops::prop::Count{5});
    h.prop(8, ops::prop::CellIndex{4});
    render();
    EXPECT_EQ(position_of(10), At(0, 5));
    EXPECT_EQ(position_of(12), At(4, 5));
    EXPECT_EQ(renders, first) << "live rows follow their signals";
    auto entered = h.core.comps().runtime.enter();
    EXPECT_EQ(h.core.list_count(4, 0).get_untracked(), 5u);
}

TEST_F(ScriptList, ARowWhoseOwnerIsGoneRendersAgainWithTheNewCountOrIndex) {
    h.prop(4, ops::prop::Count{2});
    render();
    const int before = renders[12];
    {
        auto entered = h.core.comps().runtime.enter();
        h.core.comps().instance(8)->row_owner->dispose();
    }
    h.prop(4, ops::prop::Count{3});
    render();
    EXPECT_EQ(renders[12], before + 1);
    EXPECT_EQ(position_of(12).second, 3u);
    EXPECT_EQ(renders[10], 1) << "the live row only follows";

    {
        auto entered = h.core.comps().runtime.enter();
        h.core.comps().instance(8)->row_owner->dispose();
    }
    h.prop(8, ops::prop::CellIndex{1});
    render();
    EXPECT_EQ(renders[12], before + 2);
    EXPECT_EQ(position_of(12), At(1, 3));
    // The same index again changes nothing.
    h.prop(8, ops::prop::CellIndex{1});
    render();
    EXPECT_EQ(renders[12], before + 2);
}

TEST_F(ScriptList, TheCountStillReachesTheListNode) {
    h.prop(4, ops::prop::Count{7});
    ASSERT_TRUE(h.node(4).list());
    EXPECT_EQ(h.node(4).list()->count, 7u);
    EXPECT_FALSE(h.core.apply(ops::op::SetProp{99, std::make_shared<const ops::Prop>(ops::prop::Count{1})}))
        << "an unknown node is refused as before";
}

}  // namespace
}  // namespace kiv_core::core::components
