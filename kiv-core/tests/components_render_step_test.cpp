// The component rendering step around the renders themselves: what a caller gives a component's
// root, slots filled by named content, insets, actions and tasks, children that wait for their
// placement, and what a released instance takes with it.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-core/testing/row_stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::core::components {
namespace {

namespace kind = element::builder::kind;
using element::builder::Position;
using V = ::kiv_core::style::StyleValue;

using testing::RowStage;

// --- what a caller gives a component lies over its root ---

struct Boxed {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Boxed";
    static ElNode view(Props&, uint32_t) {
        ElNode n;
        n.attrs.mut().inline_style = testing::CoreHarness::patch_of({{"opacity", V::num(0.5f)}});
        return n;
    }
};

std::optional<std::string> test_id_on(testing::CoreHarness& h, uint32_t id) {
    const Node& n = h.node(id);
    if (!n.view_props || !n.view_props->test_id) return std::nullopt;
    return std::string(n.view_props->test_id->view());
}

TEST(RootContext, WhatTheCallerGivesReachesTheRootAndOnlyChangesAreSentLater) {
    RowStage s;
    std::string test_id = "given";
    s.view = [&] {
        ElNode box = element::component::component_element<Boxed>({});
        box.attrs.mut().props.push_back(ops::Prop(ops::prop::TestId{SharedString(test_id)}));
        box.attrs.mut().inline_style = testing::CoreHarness::patch_of({{"backgroundColor", V::str("red")}});
        box.attrs.mut().builder_edges = std::array<float, 4>{1, 2, 3, 4};
        ElNode root;
        root.children.push_back(std::move(box));
        return root;
    };
    s.render();
    // The box's host is #3.
    ASSERT_EQ(s.children(2), std::vector<uint32_t>{3});
    EXPECT_EQ(test_id_on(s.h, 3), std::optional<std::string>("given"));
    const Node& box = s.h.node(3);
    ASSERT_TRUE(box.patch);
    ASSERT_EQ(box.patch->decls().size(), 2u) << "the root's own style, then the caller's";
    ASSERT_TRUE(box.extras().env_insets);
    EXPECT_EQ((*box.extras().env_insets)[0], (ops::EdgeValues{1, 2, 3, 4}));

    const uint64_t before = s.h.core.comps().ops_sent;
    s.render();
    EXPECT_EQ(s.h.core.comps().ops_sent, before) << "the same caller values send nothing";

    test_id = "changed";
    s.render();
    EXPECT_EQ(test_id_on(s.h, 3), std::optional<std::string>("changed"));
    ASSERT_TRUE(s.h.node(3).patch);
    EXPECT_EQ(s.h.node(3).patch->decls().size(), 2u) << "the caller's style stays over the root's";
    EXPECT_EQ((*s.h.node(3).extras().env_insets)[0], (ops::EdgeValues{1, 2, 3, 4}));
}

// A root nested in another component's root shows what the outer component's caller gave.
struct Shell {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Shell";
    static ElNode view(Props&, uint32_t) { return element::component::component_element<Boxed>({}); }
};

TEST(RootContext, ANestedRootShowsTheOuterCallersTestId) {
    RowStage s;
    s.view = [] {
        ElNode shell = element::component::component_element<Shell>({});
        shell.attrs.mut().props.push_back(ops::Prop(ops::prop::TestId{SharedString("outer")}));
        ElNode root;
        root.children.push_back(std::move(shell));
        return root;
    };
    s.render();
    ASSERT_EQ(s.children(2), std::vector<uint32_t>{3});
    EXPECT_EQ(test_id_on(s.h, 3), std::optional<std::string>("outer"));
}

// --- slots filled by named content ---

std::vector<std::pair<std::string, bool>> g_slots;

struct SlotProps {
    static std::vector<element::component::PropSpec> spec(element::component::TsTypes&) {
        element::component::PropSpec footer;
        footer.name = "footer";
        footer.kind = element::component::PropKind::Slot;
        return {footer};
    }
    static SlotProps initial() { return {}; }
    tl::expected<bool, element::value::PropError> set(std::string_view, std::optional<element::call::AnyValue>) {
        return false;
    }
    bool set_slot(std::string_view name, std::optional<element::builder::Slot> slot) {
        g_slots.emplace_back(std::string(name), slot.has_value());
        return true;
    }
    void set_children(bool) {}
    SlotProps held() const { return {}; }
    void update_from(const SlotProps&) {}
};

struct Slotted {
    using Props = SlotProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Slotted";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

TEST(RenderStep, ASlotCountsAsFilledWhenNamedContentGivesItNodes) {
    testing::CoreHarness h;
    Components& c = h.core.comps();
    auto entered = c.runtime.enter();
    h.create(20);
    h.insert(1, 20);
    h.create(30);
    h.core.create_instance_of(20, "t::Slotted", &element::component::make_instance<Slotted>,
                              &element::component::ComponentSpec::of<Slotted>);
    g_slots.clear();
    h.core.render_components();
    EXPECT_EQ(g_slots, (std::vector<std::pair<std::string, bool>>{{"footer", false}}));

    Fill empty;
    empty.name = "footer";
    c.instance(20)->fills.push_back(empty);
    g_slots.clear();
    c.mark(20);
    h.core.render_components();
    EXPECT_EQ(g_slots, (std::vector<std::pair<std::string, bool>>{{"footer", false}})) << "a fill without nodes";

    c.instance(20)->fills[0].parts.push_back(FillPart{FillPart::Kind::Node, 30, {}});
    g_slots.clear();
    c.mark(20);
    h.core.render_components();
    EXPECT_EQ(g_slots, (std::vector<std::pair<std::string, bool>>{{"footer", true}}));
}

// --- insets, actions and tasks ---

TEST(RenderStep, ComponentsReadingTheirInsetsSeeTheirNodesInsets) {
    testing::CoreHarness h;
    Components& c = h.core.comps();
    auto entered = c.runtime.enter();
    h.create(20);
    h.insert(1, 20);
    using geometry::Points;
    auto insets = element::reactive::with_owner(element::reactive::NO_ROW, [] {
        return element::reactive::signal(geometry::Edges<Points>{});
    });
    element::ambient::state().insets.emplace(20, insets);
    h.core.surroundings.node_insets[20] = {1, 2, 3, 4};
    h.core.render_components();
    EXPECT_EQ(insets.get_untracked(), (geometry::Edges<Points>{Points(1), Points(2), Points(3), Points(4)}));
}

size_t exit_commands(const Core& core) {
    size_t n = 0;
    for (const auto& [node, command] : core.commands)
        if (std::holds_alternative<ops::command::ExitApp>(command)) ++n;
    return n;
}

element::task::Action exit_action() {
    return element::task::Action::of(element::ambient::action::NodeCommand{1, ops::Command(ops::command::ExitApp{})});
}

TEST(RenderStep, ActionsQueuedBeforeTheStepAreAppliedInIt) {
    testing::CoreHarness h;
    h.core.comps().executor->act(exit_action());
    h.core.render_components();
    EXPECT_EQ(exit_commands(h.core), 1u);
}

TEST(RenderStep, TheTaskPumpAppliesWhatEachRoundOfTasksAsked) {
    testing::CoreHarness h;
    Components& c = h.core.comps();
    int polls = 0;
    size_t seen_before_second_poll = 0;
    c.executor->spawn(0, element::task::poll_fn<element::task::Unit>(
                             [&](element::task::Context& cx) -> std::optional<element::task::Unit> {
                                 if (++polls == 2) {
                                     seen_before_second_poll = exit_commands(h.core);
                                     return element::task::Unit{};
                                 }
                                 c.executor->act(exit_action());
                                 cx.waker.wake();
                                 return std::nullopt;
                             }));
    h.core.run_component_tasks();
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(seen_before_second_poll, 1u) << "the first round's action came before the second poll";
}

// --- children that wait until the view placed them ---

bool g_places_children = true;

struct Framed {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr bool REACTIVE_CHILDREN = true;
    static constexpr std::string_view TYPE_NAME = "t::Framed";
    static ElNode view(Props&, uint32_t) {
        ElNode root;
        if (g_places_children) {
            ElNode place;
            place.kind = kind::Children{};
            root.children.push_back(std::move(place));
        }
        return root;
    }
};

TEST(RenderStep, PlainChildrenOfAComponentThatAsksWaitForTheViewToPlaceThem) {
    for (bool places : {true, false}) {
        SCOPED_TRACE(places ? "the view places its children" : "the view never places them");
        g_places_children = places;
        RowStage s;
        s.view = [] {
            ElNode framed = element::component::component_element<Framed>({});
            ElNode child;
            child.key = SharedString("child");
            child.tag = ops::Tag::Image;
            framed.children.push_back(std::move(child));
            ElNode root;
            root.children.push_back(std::move(framed));
            return root;
        };
        s.h.core.comps().mark(2);
        s.h.core.render_components();
        const std::string batch = s.h.commit({"Create"});
        // The frame's host is #3; its plain child is an image.
        ASSERT_EQ(s.children(2), std::vector<uint32_t>{3});
        const bool image_made = batch.find("Image") != std::string::npos;
        EXPECT_EQ(image_made, places) << batch;
        if (places) {
            ASSERT_EQ(s.children(3).size(), 1u);
            EXPECT_EQ(s.h.node(s.children(3)[0]).tag, ops::Tag::Image);
        }
    }
}

// --- a view that wraps each child it is given ---

// Every wrap made, in order: its position among the wraps, so that a test tells a wrap kept across a
// change from a new one and sees where a kept wrap stands now.
std::vector<Position> g_wrap_positions;

struct Listed {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Listed";
    static ElNode view(Props&, uint32_t) {
        ElNode each;
        each.kind = kind::EachChild{std::make_shared<const std::function<ElNode(const ElNode&, const Position&)>>(
            [](const ElNode& child, const Position& position) {
                g_wrap_positions.push_back(position);
                ElNode wrap;
                wrap.attrs.mut().label = SharedString("w" + std::to_string(g_wrap_positions.size()));
                wrap.children.push_back(child);
                return wrap;
            })};
        ElNode root;
        root.children.push_back(std::move(each));
        return root;
    }
};

// A component given as a child: its instance lives as long as the child's record.
struct Tally {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Tally";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

// The keys of the children the outer view gives the list: an image per key, a Tally for "t".
std::optional<element::reactive::Signal<std::vector<std::string>>> g_given_keys;

ElNode given_child(const std::string& key) {
    ElNode child = key == "t" ? element::component::component_element<Tally>({}) : ElNode{};
    if (key != "t") child.tag = ops::Tag::Image;
    child.key = SharedString(key);
    return child;
}

// A view holding the list, whose children a keyed list of its own gives.
struct Giver {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Giver";
    static ElNode view(Props&, uint32_t) {
        ElNode listed = element::component::component_element<Listed>({});
        listed.children.push_back(element::flow::each<std::string, std::string>(
            element::reactive::reactive_of<std::vector<std::string>>(*g_given_keys),
            [](const std::string& key) { return key; },
            [](element::reactive::ReadSignal<std::string> key, element::reactive::ReadSignal<size_t>) {
                element::flow::Elements out;
                out.push_back(given_child(key.get_untracked()));
                return out;
            }));
        ElNode root;
        root.children.push_back(std::move(listed));
        return root;
    }
};

// The giving component lives on script node #20; the list's host is #3.
class EachChildStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    bool started = false;

    void SetUp() override {
        g_wrap_positions.clear();
        auto entered = h.core.comps().runtime.enter();
        g_given_keys = element::reactive::signal(std::vector<std::string>{});
    }
    void TearDown() override { g_given_keys.reset(); }

    // Gives the list the children of `keys`; the structural items of the batch.
    std::string render(std::vector<std::string> keys) {
        {
            auto entered = h.core.comps().runtime.enter();
            g_given_keys->set(std::move(keys));
            if (!std::exchange(started, true)) {
                h.create(20);
                h.insert(1, 20);
                h.core.create_instance_of(20, "t::Giver", &element::component::make_instance<Giver>,
                                          &element::component::ComponentSpec::of<Giver>);
            }
        }
        h.core.render_components();
        return h.commit({"Create", "Insert", "Remove", "Delete"});
    }
    std::vector<uint32_t> children(uint32_t id) {
        std::vector<uint32_t> out;
        for (Key k : h.node(id).children) out.push_back(h.core.node(k).id);
        return out;
    }
    // What the list host (#3) shows: each wrap's label and the id of the one child it holds.
    std::vector<std::pair<std::string, uint32_t>> wraps() {
        std::vector<std::pair<std::string, uint32_t>> out;
        for (uint32_t wrap : children(3)) {
            const Node& n = h.node(wrap);
            std::vector<uint32_t> inside = children(wrap);
            EXPECT_EQ(inside.size(), 1u) << "wrap #" << wrap;
            std::string label = n.view_props && n.view_props->accessibility.label
                                    ? std::string(n.view_props->accessibility.label->view())
                                    : "";
            out.emplace_back(label, inside.empty() ? 0 : inside[0]);
        }
        return out;
    }
    // Where the wrap numbered `n` (from 1) stands now, and whether it is the last.
    std::pair<size_t, bool> position_of(size_t n) {
        auto entered = h.core.comps().runtime.enter();
        const Position& p = g_wrap_positions.at(n - 1);
        return {p.index(), p.is_last()};
    }
};
using Wraps = std::vector<std::pair<std::string, uint32_t>>;

TEST_F(EachChildStage, EachChildTheComponentIsGivenIsWrappedOnItsOwn) {
    render({"a", "b"});
    // The list's host is #3; the given images are #5 (a) and #7 (b).
    EXPECT_EQ(wraps(), (Wraps{{"w1", 5}, {"w2", 7}}));
    EXPECT_EQ(position_of(1), (std::pair<size_t, bool>{0, false}));
    EXPECT_EQ(position_of(2), (std::pair<size_t, bool>{1, true}));
}

TEST_F(EachChildStage, ReorderedChildrenMoveTheirWrapsWithoutMakingNewOnes) {
    render({"a", "b", "c"});
    ASSERT_EQ(wraps(), (Wraps{{"w1", 5}, {"w2", 7}, {"w3", 9}}));
    const std::pair<size_t, bool> last{2, true};
    // Wraps #11, #13 and #15 hold a, b and c: b goes last, then a before it.
    EXPECT_EQ(render({"c", "a", "b"}), "Insert #13 into #3\nInsert #11 into #3 before #13\n");
    EXPECT_EQ(wraps(), (Wraps{{"w3", 9}, {"w1", 5}, {"w2", 7}}));
    EXPECT_EQ(g_wrap_positions.size(), 3u) << "no wrap is made again";
    EXPECT_EQ(position_of(3), (std::pair<size_t, bool>{0, false}));
    EXPECT_EQ(position_of(2), last);

    EXPECT_EQ(render({"b", "a", "c"}), "Insert #15 into #3\nInsert #11 into #3 before #15\n");
    EXPECT_EQ(wraps(), (Wraps{{"w2", 7}, {"w1", 5}, {"w3", 9}}));
    EXPECT_EQ(position_of(3), last);
}

TEST_F(EachChildStage, AnInsertedChildGetsANewWrapWhereItStands) {
    render({"a", "b"});
    // Wraps #9 and #11 hold a and b; c (#13) gets wrap #15 before b's.
    EXPECT_EQ(render({"a", "c", "b"}),
              "Create #15 View (class 0)\nCreate #13 Image (class 2)\nInsert #13 into #15\nInsert #15 into #3 before #11\n");
    EXPECT_EQ(wraps(), (Wraps{{"w1", 5}, {"w3", 13}, {"w2", 7}}));
    EXPECT_EQ(position_of(3), (std::pair<size_t, bool>{1, false}));
    EXPECT_EQ(render({"a", "c", "b", "d"}),
              "Create #19 View (class 0)\nCreate #17 Image (class 2)\nInsert #17 into #19\nInsert #19 into #3\n");
    EXPECT_EQ(wraps(), (Wraps{{"w1", 5}, {"w3", 13}, {"w2", 7}, {"w4", 17}}));
    EXPECT_EQ(position_of(2), (std::pair<size_t, bool>{2, false}));
}

TEST_F(EachChildStage, ARemovedChildTakesItsWrapWith) {
    render({"a", "b", "c"});
    // Wraps #11, #13 and #15 hold a, b and c: b and its wrap go.
    EXPECT_EQ(render({"a", "c"}), "Delete #7\nDelete #13\n");
    EXPECT_EQ(wraps(), (Wraps{{"w1", 5}, {"w3", 9}}));
    EXPECT_EQ(position_of(3), (std::pair<size_t, bool>{1, true}));
    EXPECT_EQ(render({}), "Delete #5\nDelete #9\nDelete #11\nDelete #15\n");
    EXPECT_TRUE(wraps().empty());
    EXPECT_EQ(render({"a"}),
              "Create #19 View (class 0)\nCreate #17 Image (class 2)\nInsert #17 into #19\nInsert #19 into #3\n");
    EXPECT_EQ(wraps(), (Wraps{{"w4", 17}}));
}

TEST_F(EachChildStage, AWrappedComponentKeepsItsInstanceAcrossAMove) {
    render({"t", "a"});
    const Instance* tally = h.core.comps().instance(5);
    ASSERT_TRUE(tally && tally->native());
    EXPECT_EQ(tally->native()->name(), "t::Tally");
    // Tally (#5) and a (#7) stand in wraps #9 and #11; the move is one insert.
    EXPECT_EQ(render({"a", "t"}), "Insert #9 into #3\n");
    EXPECT_EQ(h.core.comps().instance(5), tally) << "the same instance, state and all";
    EXPECT_EQ(wraps(), (Wraps{{"w2", 7}, {"w1", 5}}));
}

// --- mounting the application's root ---

TEST(MountRoot, DesktopSystemsMountTheHostOfOpenedWindowsBesideTheRoot) {
    for (auto os : {platform::OsKind::Linux, platform::OsKind::Macos, platform::OsKind::Ios}) {
        testing::CoreHarness h;
        platform::Environment env;
        env.os = os;
        h.core.set_environment(env);
        h.core.mount_root(element::component::Root::of<Boxed>([] { return element::component::NoProps{}; }));
        h.core.render_components();
        h.commit();
        std::vector<std::string> hosted;
        for (Key k : h.node(1).children) {
            const Instance* inst = h.core.comps().instance(h.core.node(k).id);
            hosted.push_back(inst && inst->native() ? std::string(inst->native()->name()) : "");
        }
        if (os == platform::OsKind::Ios)
            EXPECT_EQ(hosted, std::vector<std::string>{"t::Boxed"});
        else
            EXPECT_EQ(hosted, (std::vector<std::string>{"t::Boxed", "kiv_core::element::desktop::OpenedWindowsHost"}));
    }
}

// --- content a script puts into a component ---

struct Holder {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Holder";
    static ElNode view(Props&, uint32_t) {
        ElNode root;
        ElNode place;
        place.kind = kind::Children{};
        root.children.push_back(std::move(place));
        return root;
    }
};

TEST(RenderStep, AComponentAScriptPutsIntoAnotherWaitsUntilItIsConnected) {
    namespace component = element::component;
    testing::CoreHarness h;
    h.core.set_components(component::Registry::merged(
        {component::Registry::ui_set("t").register_component<Holder>().register_component<Boxed>()}));
    Components& c = h.core.comps();
    // #2 hosts a holder and is not under the root yet.
    h.create(2);
    h.prop(2, ops::prop::Component{SharedString("t::Holder")});
    h.create(6);
    h.prop(6, ops::prop::Component{SharedString("t::Boxed")});
    h.insert(2, 6);
    EXPECT_TRUE(c.instance(6)->joined);
    EXPECT_FALSE(c.instance(2)->joined);
    h.core.render_components();
    EXPECT_FALSE(c.instance(6)->expanded);
    EXPECT_NE(std::find(c.parked.begin(), c.parked.end(), 6u), c.parked.end());

    h.insert(1, 2);
    h.core.render_components();
    EXPECT_TRUE(c.instance(6)->expanded);
    EXPECT_TRUE(c.parked.empty());
}

}  // namespace
}  // namespace kiv_core::core::components
