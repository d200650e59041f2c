// Instances coming and going, records released, the task pump and attribute and style application.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/element/task/future.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

using ops::Tag;

struct Leaf {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Leaf";
    static ElNode view(Props&, uint32_t) {
        ElNode n;
        n.tag = Tag::Text;
        n.text = SharedString("leaf");
        return n;
    }
};

struct Wrapper {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Wrapper";
    static ElNode view(Props&, uint32_t) { return element::component::component_element<Leaf>({}); }
};

int g_spec_calls = 0;
std::shared_ptr<const element::component::ComponentSpec> counted_spec() {
    ++g_spec_calls;
    return element::component::ComponentSpec::of<Leaf>();
}

class Lifecycle : public ::testing::Test {
protected:
    testing::CoreHarness h;
    Components& c = h.core.comps();
    element::reactive::Entered entered{c.runtime.enter()};

    std::vector<uint32_t> children(uint32_t id) {
        std::vector<uint32_t> out;
        for (Key k : h.node(id).children) out.push_back(h.core.node(k).id);
        return out;
    }
};

TEST_F(Lifecycle, MakingAnInstanceTwiceChangesNothingAndTheSpecIsShared) {
    g_spec_calls = 0;
    h.create(20);
    h.create(22);
    h.core.create_instance_of(20, "t::Leaf", &element::component::make_instance<Leaf>, &counted_spec);
    Instance* first = c.instance(20);
    ASSERT_TRUE(first);
    h.core.create_instance_of(20, "t::Leaf", &element::component::make_instance<Leaf>, &counted_spec);
    EXPECT_EQ(c.instance(20), first);
    h.core.create_instance_of(22, "t::Leaf", &element::component::make_instance<Leaf>, &counted_spec);
    EXPECT_EQ(g_spec_calls, 1);
    EXPECT_EQ(c.instance(22)->spec, first->spec);
}

TEST_F(Lifecycle, ReleasedRecordsReleaseOrDetachByKind) {
    h.create(20);
    h.insert(1, 20);
    h.create_text(22, "x");
    h.insert(1, 22);
    Expanded placed;
    placed.identity = Identity{code::PLACED_CHILD, 20, {}};
    placed.id = 20;
    h.core.release_expanded(std::move(placed));
    EXPECT_TRUE(h.core.key(20)) << "a placed child only leaves its place";
    EXPECT_EQ(h.node(20).parent, NO_KEY);
    Expanded span;
    span.identity = Identity{code::SPAN, 0, {}};
    span.id = 22;
    h.core.release_expanded(std::move(span));
    EXPECT_FALSE(h.core.key(22));
}

TEST_F(Lifecycle, ReleasingANativeRecordReleasesItsSubtreeAndClearsItsRef) {
    h.create(20);
    h.insert(1, 20);
    h.create(24);
    h.insert(20, 24);
    auto target = std::make_shared<element::element_ref::Target>();
    *target->node = 20;
    Expanded child;
    child.id = 24;
    Expanded record;
    record.id = 20;
    element::builder::Attrs attrs;
    attrs.target = target;
    record.set_rare(element::builder::SharedAttrs(std::move(attrs)), nullptr, {}, std::nullopt, std::nullopt);
    record.children.push_back(std::move(child));
    h.core.release_expanded(std::move(record));
    EXPECT_FALSE(h.core.key(20));
    EXPECT_FALSE(h.core.key(24));
    EXPECT_EQ(*target->node, 0u);
}

TEST_F(Lifecycle, ReleasingANestedInstancesIdRemovesOnlyTheAlias) {
    h.core.mount_root(element::component::Root::of<Wrapper>([] { return element::component::NoProps{}; }));
    h.core.render_components();
    ASSERT_TRUE(c.instance(5));
    ASSERT_EQ(h.core.key(5).value(), h.core.key(3).value());
    h.core.release_id(5);
    EXPECT_FALSE(h.core.key(5));
    EXPECT_TRUE(h.core.key(3));
}

TEST_F(Lifecycle, ReleasingTheHostsComponentRecordReleasesTheNestedInstance) {
    h.core.mount_root(element::component::Root::of<Wrapper>([] { return element::component::NoProps{}; }));
    h.core.render_components();
    ASSERT_TRUE(c.instance(5));
    h.core.release_component(3, {});
    EXPECT_FALSE(c.instance(3));
    EXPECT_FALSE(c.instance(5));
    EXPECT_FALSE(h.core.key(5));
    EXPECT_TRUE(h.core.key(3)) << "the host node belongs to whoever made it";
}

TEST_F(Lifecycle, AnInstanceWhoseNodeIsNotConnectedWaitsParkedUntilItIs) {
    h.create(20);
    h.core.create_instance_of(20, "t::Leaf", &element::component::make_instance<Leaf>,
                              &element::component::ComponentSpec::of<Leaf>);
    h.core.render_components();
    EXPECT_EQ(c.parked, (std::vector<uint32_t>{20}));
    EXPECT_FALSE(c.instance(20)->expanded);
    h.insert(1, 20);
    h.core.render_components();
    EXPECT_TRUE(c.parked.empty());
    EXPECT_TRUE(c.instance(20)->expanded);
    h.core.release_component(20, {});
    EXPECT_TRUE(c.parked.empty());
}

TEST_F(Lifecycle, TheTaskPumpPollsAtMost64RoundsPerTurn) {
    int polls = 0;
    c.executor->spawn(0, element::task::poll_fn<element::task::Unit>(
                             [&](element::task::Context& cx) -> std::optional<element::task::Unit> {
                                 ++polls;
                                 if (polls >= 100) return element::task::Unit{};
                                 cx.waker.wake();
                                 return std::nullopt;
                             }));
    h.core.run_component_tasks();
    EXPECT_EQ(polls, 64);
    h.core.run_component_tasks();
    EXPECT_EQ(polls, 100);
}

// --- attribute and style application ---

TEST_F(Lifecycle, ApplyingTheSameAttributesTwiceSendsOnlyTheFirstTime) {
    h.view(20, 1, 10, 10);
    element::builder::Attrs attrs;
    attrs.label = SharedString("Save");
    attrs.disabled = true;
    h.core.apply_attrs_over(20, attrs, element::builder::Attrs{});
    const uint64_t first = c.ops_sent;
    EXPECT_GT(first, 0u);
    h.core.apply_attrs_over(20, attrs, attrs);
    EXPECT_EQ(c.ops_sent, first);
}

TEST_F(Lifecycle, AnElementRefPointsAtTheNodeReconciledLast) {
    h.create(20);
    h.create(22);
    auto target = std::make_shared<element::element_ref::Target>();
    element::builder::Attrs with_ref;
    with_ref.target = target;
    h.core.apply_attrs_over(20, with_ref, {});
    EXPECT_EQ(*target->node, 20u);
    h.core.apply_attrs_over(22, with_ref, {});
    EXPECT_EQ(*target->node, 22u);
    // Node 20 drops the ref; it names 22 now, so it stays.
    h.core.apply_attrs_over(20, {}, with_ref);
    EXPECT_EQ(*target->node, 22u);
    h.core.apply_attrs_over(22, {}, with_ref);
    EXPECT_EQ(*target->node, 0u);
}

StyleRefinement padded(float points) {
    StyleRefinement r;
    r.number(::kiv_core::style::StyleKey::PaddingTop, points);
    return r;
}

TEST_F(Lifecycle, StylesAreLoweredOnceAndComparedByIdentity) {
    h.create(20);
    auto first = h.core.apply_styles(20, padded(4), {}, {}, nullptr);
    ASSERT_TRUE(first.first);
    EXPECT_EQ(h.core.class_list_of(20), first.first);
    auto again = h.core.apply_styles(20, padded(4), padded(4), first, nullptr);
    EXPECT_EQ(again.first, first.first);
    EXPECT_EQ(c.lowered(padded(4)), first.first) << "equal refinements share one list";
}

TEST_F(Lifecycle, AnEmptiedStyleLeavesTheExtraClassesOrNone) {
    h.create(20);
    auto extra = c.lowered(padded(9));
    auto both = h.core.apply_styles(20, padded(4), {}, {}, extra);
    ASSERT_TRUE(h.core.class_list_of(20));
    EXPECT_NE(h.core.class_list_of(20), extra) << "own and extra classes are merged";
    auto only_extra = h.core.apply_styles(20, {}, padded(4), both, extra);
    EXPECT_FALSE(only_extra.first);
    EXPECT_EQ(h.core.class_list_of(20), extra);
    h.core.apply_styles(20, {}, {}, only_extra, nullptr);
    EXPECT_FALSE(h.core.class_list_of(20));
}

TEST_F(Lifecycle, ABlankAppClassCountsAsNone) {
    h.create(20);
    h.core.apply_el_styles(20, {}, {}, {}, SharedString("card"), nullptr);
    EXPECT_TRUE(c.app_classes.count(20));
    h.core.apply_el_styles(20, {}, {}, {}, SharedString("  \t "), nullptr);
    EXPECT_FALSE(c.app_classes.count(20));
}

}  // namespace
}  // namespace kiv_core::core::components

namespace kiv_core::core::components {
namespace {

TEST(EngineIds, AnEngineIdAScriptAlreadyTookIsLoggedAndTheEngineGoesOn) {
    log::Capture capture;
    testing::CoreHarness h;
    h.create(3);
    h.core.mount_root(element::component::Root::of<Leaf>([] { return element::component::NoProps{}; }));
    bool logged = false;
    for (const auto& line : capture.lines())
        logged |= line.target == "kiv_core::core::components" && line.message.find("DuplicateNode(3)") != std::string::npos;
    EXPECT_TRUE(logged);
    h.core.render_components();
    // The view's text node took #5: the counter stays on odd ids.
    EXPECT_EQ(h.core.comps().next_id, 7u);
    EXPECT_TRUE(h.core.key(5));
}

}  // namespace
}  // namespace kiv_core::core::components

namespace kiv_core::core::components {
namespace {

bool logged(const log::Capture& capture, std::string_view target, std::string_view message) {
    for (const auto& line : capture.lines())
        if (line.target == target && line.message == message) return true;
    return false;
}

struct Thrower {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Thrower";
    static ElNode view(Props&, uint32_t) { throw 42; }
};

TEST(Failures, AViewThatThrowsWithoutTextFailsAsAPanicAndStaysLive) {
    log::Capture capture;
    testing::CoreHarness h;
    h.core.mount_root(element::component::Root::of<Thrower>([] { return element::component::NoProps{}; }));
    h.core.render_components();
    EXPECT_TRUE(logged(capture, "js", "t::Thrower failed: a panic"));
    ASSERT_TRUE(h.core.comps().instance(3));
    EXPECT_TRUE(h.core.comps().instance(3)->expanded) << "the empty element stands in for its tree";
}

TEST(Failures, ABindingFailureOutsideAnyComponentIsLoggedAsABinding) {
    log::Capture capture;
    testing::CoreHarness h;
    auto& c = h.core.comps();
    {
        auto entered = c.runtime.enter();
        auto trigger = element::reactive::signal(false);
        element::reactive::create_root([&] {
            element::reactive::render_effect([trigger] {
                if (trigger.get()) throw std::runtime_error("bad value");
            });
        });
        trigger.set(true);
    }
    h.core.render_components();
    EXPECT_TRUE(logged(capture, "js", "a binding failed: bad value"));
}

TEST(Timers, ComponentTimersFollowTheEnginesClock) {
    testing::CoreHarness h;
    auto& c = h.core.comps();
    bool done = false;
    auto delay = std::make_shared<element::task::Delay>(time::now().saturating_add(time::Duration::from_secs(1)),
                                                        c.executor);
    c.executor->spawn(0, element::task::poll_fn<element::task::Unit>(
                             [&, delay](element::task::Context& cx) -> std::optional<element::task::Unit> {
                                 if (!delay->poll(cx)) return std::nullopt;
                                 done = true;
                                 return element::task::Unit{};
                             }));
    h.core.run_component_tasks();
    EXPECT_FALSE(done);
    h.clock.advance_by(time::Duration::from_millis(999));
    h.core.run_component_tasks();
    EXPECT_FALSE(done);
    h.clock.advance_by(time::Duration::from_millis(1));
    h.core.run_component_tasks();
    EXPECT_TRUE(done);
}

TEST(Timers, AnIntervalSlowerThanItsPeriodRunsOncePerEngineTurn) {
    testing::CoreHarness h;
    auto& c = h.core.comps();
    int ticks = 0;
    std::optional<element::reactive::Owner> root;
    {
        auto entered = c.runtime.enter();
        root = element::reactive::create_root([&] {
            element::ambient::set_interval(time::Duration::from_millis(10), [&] {
                ++ticks;
                h.clock.advance_by(time::Duration::from_millis(200));  // each tick takes 200 ms
            });
        });
    }
    h.core.run_component_tasks();
    h.clock.advance_by(time::Duration::from_millis(10));
    for (int turn = 1; turn <= 5; ++turn) {
        h.core.run_component_tasks();
        EXPECT_EQ(ticks, turn);
        // The late tick is due at once, so the engine starts its next turn without sleeping.
        ASSERT_TRUE(c.executor->next_timer());
        EXPECT_LE(*c.executor->next_timer(), time::now());
    }
    auto entered = c.runtime.enter();
    root->dispose();
}

}  // namespace
}  // namespace kiv_core::core::components
