// What a slot passes to its target: splitting an element's attributes, laying the slot's over the
// target's own, and folding single property changes in.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/slot_merge.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/views/render_places.h"
#include "kiv-core/core/lists/virtual_list.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

using element::SharedString;
using element::builder::Attrs;
namespace prop = ops::prop;

ops::Prop slot_named_prop(const std::string& name, int value) {
    return ops::Prop(prop::ComponentProp{ops::NamedValue{SharedString(name), ops::JsonValue{element::Json(value)}}});
}

std::vector<std::string> slot_names(const std::vector<SharedString>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.emplace_back(s.view());
    return out;
}

TEST(SlotMerge, SplitSeparatesWhatStaysFromWhatPasses) {
    Attrs a;
    a.label = SharedString("Send");
    a.disabled = true;
    a.selectable = true;
    a.app_class = SharedString("p-2");
    a.builder_edges = std::array<float, 4>{1, 2, 3, 4};
    a.props.push_back(ops::Prop(prop::Horizontal{true}));
    auto [kept, passed] = slots::split(a);
    EXPECT_FALSE(kept.label);
    EXPECT_FALSE(kept.disabled);
    EXPECT_TRUE(kept.props.empty());
    EXPECT_TRUE(kept.selectable);
    EXPECT_TRUE(kept.app_class);
    EXPECT_TRUE(kept.builder_edges);
    EXPECT_EQ(passed.label->view(), "Send");
    EXPECT_TRUE(passed.disabled);
    EXPECT_EQ(passed.props.size(), 1u);
    EXPECT_FALSE(passed.selectable);
    EXPECT_FALSE(passed.app_class);
    EXPECT_FALSE(passed.builder_edges);
    EXPECT_EQ(a.label->view(), "Send") << "the input is left as it was";
}

TEST(SlotMerge, TheSlotsLabelShowsAndTheTargetsOwnShowsWithoutOne) {
    Attrs own;
    own.label = SharedString("own");
    Attrs slot;
    slot.label = SharedString("slot");
    EXPECT_EQ(slots::merged(own, slot).label->view(), "slot");
    EXPECT_EQ(slots::merged(own, Attrs{}).label->view(), "own");
}

TEST(SlotMerge, StateFlagsJoinAndOptionalSettingsPreferTheSlot) {
    Attrs own;
    own.accessibility_state.disabled = true;
    own.accessibility_state.checked = 1;
    own.accessibility_state.expanded = false;
    Attrs slot;
    slot.accessibility_state.selected = true;
    slot.accessibility_state.checked = 2;
    const ops::AccessibilityState st = slots::merged(own, slot).accessibility_state;
    EXPECT_TRUE(st.disabled);
    EXPECT_TRUE(st.selected);
    EXPECT_EQ(st.checked, std::optional<uint8_t>(2));
    EXPECT_EQ(st.expanded, std::optional<bool>(false));
}

TEST(SlotMerge, TheSlotsPropsComeFirstAndHideTheTargetsOfTheSameKind) {
    Attrs own;
    own.props.push_back(ops::Prop(prop::Horizontal{false}));
    own.props.push_back(ops::Prop(prop::Inverted{true}));
    own.props.push_back(slot_named_prop("a", 1));
    own.props.push_back(slot_named_prop("b", 2));
    Attrs slot;
    slot.props.push_back(ops::Prop(prop::Horizontal{true}));
    slot.props.push_back(slot_named_prop("a", 9));
    const Attrs out = slots::merged(own, slot);
    ASSERT_EQ(out.props.size(), 4u);
    EXPECT_EQ(out.props[0], ops::Prop(prop::Horizontal{true}));
    EXPECT_EQ(out.props[1], slot_named_prop("a", 9));
    EXPECT_EQ(out.props[2], ops::Prop(prop::Inverted{true}));
    EXPECT_EQ(out.props[3], slot_named_prop("b", 2)) << "a custom prop of another name survives";
}

TEST(SlotMerge, NameListsUniteSortedAndFlagSetsJoin) {
    Attrs own;
    own.projected_data = {SharedString("a"), SharedString("c")};
    own.projected_states = 0x0104;
    Attrs slot;
    slot.projected_data = {SharedString("b"), SharedString("a")};
    slot.projected_states = 0x0003;
    const Attrs out = slots::merged(own, slot);
    EXPECT_EQ(slot_names(out.projected_data), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(out.projected_states, 0x0107);
}

TEST(SlotMerge, KeptFieldsAreEmptyInTheMergedSet) {
    Attrs own;
    own.selectable = true;
    own.app_class = SharedString("x");
    Attrs slot;
    slot.builder_toggle = 3;
    const Attrs out = slots::merged(own, slot);
    EXPECT_FALSE(out.selectable);
    EXPECT_FALSE(out.app_class);
    EXPECT_EQ(out.builder_toggle, 0);
}

TEST(SlotMerge, AbsorbFoldsPassedPropsAndRefusesOnesThatCannotBeReset) {
    Attrs passed;
    ops::AccessibilityProp label(ops::accessibility_prop::Label{SharedString("hi")});
    EXPECT_TRUE(slots::absorb(passed, ops::Prop(prop::Accessibility{label})));
    EXPECT_EQ(passed.label->view(), "hi");

    EXPECT_TRUE(slots::absorb(passed, ops::Prop(prop::Native{ops::NativeProp(ops::native_prop::Disabled{true})})));
    EXPECT_TRUE(passed.disabled);
    EXPECT_TRUE(slots::absorb(passed, ops::Prop(prop::ProjectedStates{0x10})));
    EXPECT_EQ(passed.projected_states, 0x10);

    EXPECT_TRUE(slots::absorb(passed, ops::Prop(prop::Horizontal{true})));
    EXPECT_TRUE(slots::absorb(passed, ops::Prop(prop::Horizontal{false})));
    ASSERT_EQ(passed.props.size(), 1u) << "a prop of the same kind is replaced";
    EXPECT_EQ(passed.props[0], ops::Prop(prop::Horizontal{false}));

    EXPECT_TRUE(slots::absorb(passed, slot_named_prop("n", 1)));
    EXPECT_EQ(passed.props.size(), 2u);

    const ops::Prop fixed(prop::Component{SharedString("x")});
    ASSERT_FALSE(fixed.reset());
    const Attrs before = passed;
    EXPECT_FALSE(slots::absorb(passed, fixed));
    EXPECT_EQ(passed, before);
}


// --- slot targets ---

using element::builder::ElNode;
using element::builder::Position;
namespace kind = element::builder::kind;

// A row instance on script node #2 whose view holds one slot element named "icon"; the script
// registered its node #4 under that name.
class SlotStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    std::optional<std::string> label = "Open";
    bool listens = true;
    bool selectable = false;

    void SetUp() override {
        h.create(2);
        h.insert(1, 2);
        h.create(4);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                ElNode slot;
                slot.kind = kind::Slot{SharedString("icon")};
                if (label) slot.attrs.mut().label = SharedString(*label);
                slot.attrs.mut().selectable = selectable;
                if (listens)
                    slot.listeners.emplace_back(ops::EventKind::Press,
                                                element::builder::Listener<ops::EventPayload>::noop());
                ElNode root;
                root.children.push_back(std::move(slot));
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        Instance& inst = *h.core.comps().instance(2);
        inst.parts.emplace_back("icon", 4);
        h.core.comps().slot_holders[4] = 2;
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
    // The nodes the instance's press listeners are registered under.
    std::vector<uint32_t> press_nodes() {
        std::vector<uint32_t> out;
        for (auto& [node, kind, listener] : h.core.comps().instance(2)->listeners)
            if (kind == ops::EventKind::Press) out.push_back(node);
        return out;
    }
    void child(uint32_t id, uint32_t parent, ops::Tag tag = ops::Tag::View) {
        h.create(id, tag);
        h.insert(parent, id);
    }
};

TEST_F(SlotStage, ASlotWithNothingToShareMakesNoRecordButItsOwnAttributesArrive) {
    label.reset();
    listens = false;
    selectable = true;
    render();
    EXPECT_TRUE(h.core.comps().slot_targets.empty());
    ASSERT_TRUE(h.node(4).view_props);
    EXPECT_TRUE(h.node(4).view_props->selectable);
    EXPECT_EQ(h.node(4).parent, h.key(2)) << "the named part is placed where the slot stands";
}

TEST_F(SlotStage, ASlotOverAnEmptyNodeTargetsTheSlotNodeItself) {
    render();
    ASSERT_TRUE(h.core.comps().slot_targets.count(4));
    EXPECT_EQ(h.core.comps().slot_targets.at(4).target, 4u);
    EXPECT_EQ(label_on(4), "Open");
    EXPECT_TRUE(presses(4));
    EXPECT_EQ(press_nodes(), std::vector<uint32_t>{4});
}

TEST_F(SlotStage, TheSharedPartMovesBetweenTargetsAsTheSlotNodesChildrenChange) {
    child(6, 4);
    render();
    EXPECT_EQ(h.core.comps().slot_targets.at(4).target, 6u) << "a single child receives the slot's shared part";
    EXPECT_EQ(label_on(6), "Open");
    EXPECT_FALSE(label_on(4));
    EXPECT_TRUE(presses(6));
    EXPECT_EQ(press_nodes(), std::vector<uint32_t>{6});
    EXPECT_EQ(h.core.adopted_host(6), std::optional<uint32_t>(2));

    child(8, 4);
    h.core.retarget_slot(4, nullptr);
    EXPECT_EQ(h.core.comps().slot_targets.at(4).target, 4u) << "with two children the slot targets itself";
    EXPECT_FALSE(label_on(6)) << "the old target gets its own values back";
    EXPECT_FALSE(presses(6));
    EXPECT_EQ(label_on(4), "Open");
    EXPECT_EQ(press_nodes(), std::vector<uint32_t>{4});
    EXPECT_FALSE(h.core.adopted_host(6));

    h.must(ops::op::Remove{4, 6});
    h.core.retarget_slot(4, nullptr);
    EXPECT_EQ(h.core.comps().slot_targets.at(4).target, 8u);
    EXPECT_EQ(label_on(8), "Open");
}

TEST_F(SlotStage, ATargetKeepsItsOwnLabelUnderneathTheSlots) {
    child(6, 4);
    ops::AccessibilityProp own(ops::accessibility_prop::Label{SharedString("mine")});
    h.prop(6, ops::prop::Accessibility{own});
    render();
    EXPECT_EQ(label_on(6), "Open");
    label.reset();
    render();
    EXPECT_EQ(label_on(6), "mine") << "without a slot label the target's own shows";
}

TEST_F(SlotStage, ATargetListeningOnItsOwnKeepsListeningWhenTheSlotStops) {
    child(6, 4);
    h.must(ops::op::Listen{6, ops::EventKind::Press, true});
    render();
    EXPECT_TRUE(h.core.target_listens(6, ops::EventKind::Press, true));
    listens = false;
    render();
    EXPECT_TRUE(presses(6));
    EXPECT_TRUE(press_nodes().empty());
}

TEST_F(SlotStage, AReleasedTargetHandsTheSlotsPartBackToTheSlotNode) {
    child(6, 4);
    render();
    h.core.release_id(6);
    EXPECT_EQ(h.core.comps().slot_targets.at(4).target, 4u);
    EXPECT_EQ(label_on(4), "Open");
    EXPECT_TRUE(presses(4));
    EXPECT_EQ(press_nodes(), std::vector<uint32_t>{4});
}

// A slot node whose only child is of these kinds keeps itself as target.
class SlotKeepsItself : public SlotStage, public ::testing::WithParamInterface<ops::Tag> {};

TEST_P(SlotKeepsItself, WithAnOnlyChildOfThisKind) {
    child(6, 4, GetParam());
    render();
    EXPECT_EQ(h.core.comps().slot_targets.at(4).target, 4u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlotKeepsItself, ::testing::Values(ops::Tag::Image));

TEST_F(SlotStage, ANestedSlotNodeIsNoTarget) {
    child(6, 4);
    h.core.comps().slot_nodes.insert(6);
    render();
    EXPECT_EQ(h.core.comps().slot_targets.at(4).target, 4u);
}

TEST_F(SlotStage, ASlotThatLeavesTheViewDropsItsRecordAndRestoresTheTarget) {
    child(6, 4);
    render();
    {
        auto entered = h.core.comps().runtime.enter();
        h.core.release_component(2, {});
    }
    EXPECT_FALSE(h.core.comps().slot_targets.count(4));
    EXPECT_FALSE(label_on(6));
    EXPECT_FALSE(presses(6));
}

}  // namespace
}  // namespace kiv_core::core::components

// --- render places: which of the places asking for one slot shows the content ---

namespace kiv_core::core::components {
namespace {

element::renderer::RenderAt render_place_at(uint32_t host, const char* key) {
    auto place = std::make_shared<element::renderer::RenderPlace>();
    place->owner = host;
    place->name = "item";
    place->key = SharedString(key);
    return place;
}

class RenderPlaceStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    views::RenderSlotKey slot;
    // Places #4 and #6 ask for the same slot of host #2; holder #8 under the root shows it.
    void SetUp() override {
        for (uint32_t id : {2u, 4u, 6u, 8u}) {
            h.create(id);
            h.insert(1, id);
        }
        views::Renders& r = h.core.comps().renders;
        r.places[4] = render_place_at(2, "k");
        r.places[6] = render_place_at(2, "k");
        slot = views::slot_key_of(*r.places[4]);
        r.slots[slot] = views::RenderSlot{{4, 6}, 8};
        r.holders[8] = slot;
    }
};

TEST_F(RenderPlaceStage, TheLaterPlaceShowsAndAnUnknownOneCountsAsShown) {
    EXPECT_EQ(h.core.shown_place({}), std::nullopt);
    EXPECT_EQ(h.core.shown_place({4}), std::optional<uint32_t>(4));
    EXPECT_EQ(h.core.shown_place({4, 6}), std::optional<uint32_t>(6));
    h.create(10, ops::Tag::Cell);
    EXPECT_EQ(h.core.shown_place({4, 99}), std::optional<uint32_t>(99)) << "a place the store does not know";
    EXPECT_EQ(h.core.shown_place({4, 6}), std::optional<uint32_t>(6));
}

TEST_F(RenderPlaceStage, ForgettingTheShownPlaceUnlinksTheHolderAndAsksForANewDecision) {
    h.core.forget_render_place(6);
    views::Renders& r = h.core.comps().renders;
    EXPECT_FALSE(r.is_place(6));
    EXPECT_EQ(r.slots.at(slot).places, std::vector<uint32_t>{4});
    ASSERT_EQ(r.pending.size(), 1u);
    EXPECT_EQ(r.pending[0], slot);
    EXPECT_EQ(h.node(8).parent, NO_KEY) << "the holder leaves, kept for the next decision";
    EXPECT_TRUE(h.core.key(8));
}

TEST_F(RenderPlaceStage, ForgettingAnotherPlaceOnlyRemovesIt) {
    h.core.forget_render_place(4);
    views::Renders& r = h.core.comps().renders;
    EXPECT_EQ(r.slots.at(slot).places, std::vector<uint32_t>{6});
    EXPECT_EQ(h.node(8).parent, h.key(1));
    h.core.forget_render_place(4);
    EXPECT_EQ(r.pending.size(), 1u) << "a place forgotten twice is forgotten once";
}

TEST_F(RenderPlaceStage, TheHolderGoesUnderTheShownPlaceAndLeavesWithTheLastPlace) {
    views::Renders& r = h.core.comps().renders;
    r.pending.push_back(slot);
    h.core.render_components();
    EXPECT_EQ(h.node(8).parent, h.key(6)) << "the later place shows the slot";
    EXPECT_TRUE(r.pending.empty());

    h.core.forget_render_place(6);
    h.core.render_components();
    EXPECT_EQ(h.node(8).parent, h.key(4)) << "the earlier place takes over";

    h.core.forget_render_place(4);
    h.core.render_components();
    EXPECT_FALSE(r.slots.count(slot)) << "a slot no place shows is dropped";
    EXPECT_EQ(h.node(8).parent, NO_KEY);
    EXPECT_TRUE(h.core.key(8)) << "the holder is kept, only taken out";
}

TEST_F(RenderPlaceStage, RemovingAHolderClearsItsSlotAndDetachesItUnlessForgotten) {
    views::Renders& r = h.core.comps().renders;
    h.core.remove_render_holder(8, false);
    EXPECT_FALSE(r.slots.at(slot).holder);
    EXPECT_TRUE(r.holders.count(8));
    EXPECT_EQ(h.node(8).parent, NO_KEY);
    h.insert(1, 8);
    h.core.remove_render_holder(8, true);
    EXPECT_FALSE(r.holders.count(8));
    EXPECT_EQ(h.node(8).parent, h.key(1)) << "a forgotten holder is left where it is";
}

// A rendered value told apart by its number.
struct NumberValue final : element::renderer::RenderValue {
    explicit NumberValue(int n) : number(n) {}
    bool same(const RenderValue& other) const override {
        const auto* o = dynamic_cast<const NumberValue*>(&other);
        return o && o->number == number;
    }
    int number;
};

// The script side hears which renderer a slot shows: once when it starts or changes, never for an
// equal one, and one release when no place shows the slot any more.
TEST_F(RenderPlaceStage, TheScriptSideHearsEachNewRendererAndOneReleaseWhenTheSlotGoes) {
    views::Renders& r = h.core.comps().renders;
    const auto with_value = [](element::renderer::RenderAt at, int number) {
        auto place = std::make_shared<element::renderer::RenderPlace>(*at);
        place->value = std::make_shared<const NumberValue>(number);
        return element::renderer::RenderAt(place);
    };
    r.places[6] = with_value(r.places[6], 1);
    // What the script side heard since the last look: (node, renderer's number or -1, kind).
    struct Heard {
        uint32_t node;
        int number;
        ops::EventKind kind;
        bool operator==(const Heard&) const = default;
    };
    const auto heard = [&] {
        std::vector<Heard> out;
        for (const JsEvent& e : std::exchange(h.core.events, {})) {
            const auto* change = std::get_if<RenderSlotEvent>(&e.payload);
            if (!change) continue;
            EXPECT_EQ(change->slot.view(), slot.slot);
            const auto* value = change->renderer ? dynamic_cast<const NumberValue*>(change->renderer->value.get()) : nullptr;
            out.push_back(Heard{e.node, value ? value->number : -1, e.kind});
        }
        return out;
    };
    const auto flush = [&] {
        r.pending.push_back(slot);
        h.core.render_components();
    };

    flush();
    EXPECT_EQ(heard(), (std::vector<Heard>{{2, 1, ops::EventKind::Show}})) << "the shown place's renderer";
    EXPECT_EQ(h.node(8).parent, h.key(6));

    r.places[6] = with_value(r.places[6], 1);
    flush();
    EXPECT_TRUE(heard().empty()) << "an equal renderer in a new record sends nothing";

    r.places[6] = with_value(r.places[6], 2);
    flush();
    EXPECT_EQ(heard(), (std::vector<Heard>{{2, 2, ops::EventKind::Show}}));

    h.core.forget_render_place(6);
    h.core.render_components();
    EXPECT_EQ(heard(), (std::vector<Heard>{{2, -1, ops::EventKind::Show}})) << "the earlier place's renderer";
    EXPECT_EQ(h.node(8).parent, h.key(4));

    h.core.forget_render_place(4);
    h.core.render_components();
    ASSERT_EQ(heard(), (std::vector<Heard>{{2, -1, ops::EventKind::Dismiss}})) << "one release";
    EXPECT_EQ(h.node(8).parent, NO_KEY) << "the holder is taken out";
    EXPECT_FALSE(r.slots.count(slot));
}

// A slot whose places carry no renderer it knows goes without a release.
TEST_F(RenderPlaceStage, ASlotThatShowedNoRendererGoesQuietly) {
    views::Renders& r = h.core.comps().renders;
    r.places.clear();
    r.pending.push_back(slot);
    h.core.render_components();
    EXPECT_EQ(h.node(8).parent, h.key(6));
    r.slots[slot].places.clear();
    r.pending.push_back(slot);
    h.core.render_components();
    EXPECT_FALSE(r.slots.count(slot));
    EXPECT_EQ(h.node(8).parent, NO_KEY);
    EXPECT_TRUE(std::none_of(h.core.events.begin(), h.core.events.end(),
                             [](const JsEvent& e) { return std::holds_alternative<RenderSlotEvent>(e.payload); }));
}

// An element asking to be shown at a render slot: reconciling it registers the place, a new value
// for the same slot keeps the place where it stands, another slot moves it, and losing the place or
// the node forgets it.
class RenderPlaceReconcile : public ::testing::Test {
protected:
    testing::CoreHarness h;
    // The render place each of the view's two nodes asks for (none: no place), and whether the
    // second node is shown at all.
    element::renderer::RenderAt first, second;
    bool second_shown = true;

    void SetUp() override {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const element::builder::Position&)>>(
            [this](const Child&, const element::builder::Position&) {
                ElNode root;
                ElNode a;
                a.key = SharedString("a");
                a.attrs.mut().render_place = first;
                root.children.push_back(std::move(a));
                if (second_shown) {
                    ElNode b;
                    b.key = SharedString("b");
                    b.attrs.mut().render_place = second;
                    root.children.push_back(std::move(b));
                }
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
    }
    void render() {
        h.core.comps().mark(2);
        h.core.render_components();
    }
    views::Renders& renders() { return h.core.comps().renders; }
    std::vector<uint32_t> places_of(const element::renderer::RenderAt& at) {
        auto found = renders().slots.find(views::slot_key_of(*at));
        return found == renders().slots.end() ? std::vector<uint32_t>{} : found->second.places;
    }
};

TEST_F(RenderPlaceReconcile, PlacesAreRegisteredMovedAndForgottenWithTheirElements) {
    first = render_place_at(9, "k");
    second = render_place_at(9, "k");
    render();
    // The view's nodes: a is #3, b is #5.
    EXPECT_EQ(places_of(first), (std::vector<uint32_t>{3, 5}));
    EXPECT_TRUE(renders().is_place(3));

    // Another value for the same slot: a keeps its place in the order, the slot is decided again.
    first = render_place_at(9, "k");
    render();
    EXPECT_NE(renders().places.at(3), first) << "an equal place changes nothing";
    auto valued = std::make_shared<element::renderer::RenderPlace>(*first);
    valued->value = std::make_shared<const NumberValue>(2);
    first = valued;
    render();
    EXPECT_EQ(places_of(first), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(renders().places.at(3), first);

    // Another slot: a leaves the first and joins the end of the other.
    element::renderer::RenderAt other = render_place_at(9, "m");
    first = other;
    render();
    EXPECT_EQ(places_of(second), std::vector<uint32_t>{5});
    EXPECT_EQ(places_of(other), std::vector<uint32_t>{3});

    // No place any more, and a node released with its place.
    first = nullptr;
    second_shown = false;
    render();
    EXPECT_FALSE(renders().is_place(3));
    EXPECT_FALSE(renders().is_place(5));
    EXPECT_TRUE(places_of(second).empty());
    EXPECT_TRUE(places_of(other).empty());
}

// --- row wrappers: a slot over a list placed in the component wraps each of the list's rows ---

// A row instance on script node #2 whose view holds the slot "rows" with a children-each child;
// the script registered its list #4 under that name. The list shows rows #6 and #8, each holding
// one node of its own (#10, #12).
class RowWrapStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    element::builder::EachChildFn each = std::make_shared<
        const std::function<ElNode(const ElNode&, const Position&)>>([](const ElNode& row, const Position&) {
        ElNode wrap;
        wrap.attrs.mut().label = SharedString("wrapped");
        wrap.children.push_back(row);
        return wrap;
    });
    int renders = 0;

    void SetUp() override {
        h.create(2);
        h.insert(1, 2);
        h.create(4, ops::Tag::List);
        for (uint32_t row : {6u, 8u}) {
            h.create(row, ops::Tag::Cell);
            h.insert(4, row);
            h.prop(row, ops::Prop(ops::prop::Slot{ops::ListSlot{ops::ListSlot::Kind::Item, row / 2 - 3}}));
            h.create(row + 4);
            h.insert(row, row + 4);
        }
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                ++renders;
                ElNode slot;
                slot.kind = kind::Slot{SharedString("rows")};
                ElNode rows;
                rows.kind = kind::EachChild{each};
                slot.children.push_back(std::move(rows));
                ElNode root;
                root.children.push_back(std::move(slot));
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        h.core.comps().instance(2)->parts.emplace_back("rows", 4);
        h.core.comps().slot_holders[4] = 2;
    }
    void render() {
        h.core.comps().mark(2);
        h.core.render_components();
    }
    // The label on the nearest node above `id` that carries one, up to `top`.
    std::optional<std::string> label_above(uint32_t id, uint32_t top) {
        Key k = h.node(id).parent;
        while (k != NO_KEY) {
            const Node& n = h.core.node(k);
            if (n.view_props && n.view_props->accessibility.label) return std::string(n.view_props->accessibility.label->view());
            if (n.id == top) break;
            k = n.parent;
        }
        return std::nullopt;
    }
};

TEST_F(RowWrapStage, EveryRowOfTheListRendersThroughTheSlotsWrapperOnce) {
    render();
    const auto& wrappers = h.core.vlists().row_wrappers;
    ASSERT_TRUE(wrappers.count(4));
    EXPECT_EQ(wrappers.at(4).host, 2u);
    for (uint32_t row : {6u, 8u}) {
        Instance* inst = h.core.comps().instance(row);
        ASSERT_TRUE(inst) << "row " << row;
        EXPECT_TRUE(std::holds_alternative<inner::Row>(inst->inner));
        EXPECT_EQ(label_above(row + 4, row), "wrapped") << "the row's own node stands inside the wrapper";
    }
    // A later render of the view that gives the same wrapper leaves the rows alone.
    const auto before = h.core.comps().instance(6)->row_owner;
    render();
    EXPECT_EQ(h.core.comps().instance(6)->row_owner, before);
    EXPECT_EQ(label_above(10, 6), "wrapped");
}

TEST_F(RowWrapStage, ARowAScriptInsertsLaterIsWrappedLikeTheOthers) {
    render();
    h.create(14, ops::Tag::Cell);
    h.prop(14, ops::Prop(ops::prop::Slot{ops::ListSlot{ops::ListSlot::Kind::Item, 2}}));
    h.create(18);
    h.insert(14, 18);
    h.insert(4, 14, 6);
    h.core.render_components();
    Instance* inst = h.core.comps().instance(14);
    ASSERT_TRUE(inst);
    EXPECT_TRUE(std::holds_alternative<inner::Row>(inst->inner));
    EXPECT_EQ(label_above(18, 14), "wrapped");
    std::vector<uint32_t> rows;
    for (Key k : h.node(4).children) rows.push_back(h.core.node(k).id);
    EXPECT_EQ(rows, (std::vector<uint32_t>{14, 6, 8})) << "the insert itself still happens, before its anchor";
    // A row moved within the list keeps its wrapping.
    h.insert(4, 14);
    h.core.render_components();
    EXPECT_EQ(label_above(18, 14), "wrapped");
    // An insert the store refuses is refused as before, and nothing is wrapped.
    EXPECT_FALSE(h.core.apply(ops::op::Insert{4, 99, std::nullopt}));
    EXPECT_FALSE(h.core.comps().instance(99));
}

TEST_F(RowWrapStage, AnInsertIntoAListWithoutAWrapperStaysPlain) {
    h.create(20, ops::Tag::List);
    h.create(22, ops::Tag::Cell);
    h.prop(22, ops::Prop(ops::prop::Slot{ops::ListSlot{ops::ListSlot::Kind::Item, 0}}));
    h.insert(1, 20);
    h.insert(20, 22);
    render();
    EXPECT_FALSE(h.core.comps().instance(22));
}

}  // namespace
}  // namespace kiv_core::core::components
