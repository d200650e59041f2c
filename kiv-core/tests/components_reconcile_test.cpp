// Component trees driven through reconciliation into the node store, compared as mount batches.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-core/testing/row_stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

namespace kind = element::builder::kind;
using element::builder::Position;
using ops::Tag;

ElNode view_of(std::vector<ElNode> children = {}) {
    ElNode n;
    n.children = std::move(children);
    return n;
}
ElNode keyed(const std::string& key, Tag tag = Tag::View) {
    ElNode n;
    n.key = SharedString(key);
    n.tag = tag;
    return n;
}
ElNode span_of(const std::string& text) {
    ElNode n;
    n.kind = kind::Span{};
    n.tag = Tag::Text;
    n.text = SharedString(text);
    return n;
}
ElNode text_of(const std::string& text) {
    ElNode n;
    n.tag = Tag::Text;
    n.text = SharedString(text);
    return n;
}
std::vector<ElNode> rows(const std::vector<std::string>& keys) {
    std::vector<ElNode> out;
    for (const auto& k : keys) out.push_back(keyed(k));
    return out;
}

using Stage = testing::RowStage;

TEST(Reconcile, EngineMadeNodesTakeOddIdsFromThree) {
    Stage s;
    s.view = [] { return view_of(rows({"a", "b"})); };
    EXPECT_EQ(s.render(),
              "Create #5 View (class 0)\n"
              "Insert #5 into #2\n"
              "Create #3 View (class 0)\n"
              "Insert #3 into #2 before #5\n");
    EXPECT_EQ(s.children(2), (std::vector<uint32_t>{3, 5}));
}

// Keyed rows keep their nodes whatever their order; only moved rows are inserted again.
struct KeyedCase {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::vector<uint32_t> order;
    const char* batch;
};

class KeyedReorder : public ::testing::TestWithParam<KeyedCase> {};

TEST_P(KeyedReorder, KeepsNodesAndMovesOnlyWhatMoved) {
    const KeyedCase& c = GetParam();
    Stage s;
    std::vector<std::string> keys = c.before;
    s.view = [&] { return view_of(rows(keys)); };
    s.render();
    keys = c.after;
    EXPECT_EQ(s.render(), c.batch);
    EXPECT_EQ(s.children(2), c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyedReorder,
    ::testing::Values(
        // a=#3 b=#5 c=#7 d=#9
        KeyedCase{"Reverse", {"a", "b", "c", "d"}, {"d", "c", "b", "a"}, {9, 7, 5, 3},
                  "Insert #3 into #2\nInsert #5 into #2 before #3\nInsert #7 into #2 before #5\n"},
        // Repair runs from the end: c goes last, then b and a before their successors.
        KeyedCase{"MoveOneToFront", {"a", "b", "c", "d"}, {"d", "a", "b", "c"}, {9, 3, 5, 7},
                  "Insert #7 into #2\nInsert #5 into #2 before #7\nInsert #3 into #2 before #5\n"},
        KeyedCase{"RotateLeft", {"a", "b", "c"}, {"c", "a", "b"}, {7, 3, 5},
                  "Insert #5 into #2\nInsert #3 into #2 before #5\n"},
        KeyedCase{"SwapTwo", {"a", "b", "c", "d"}, {"a", "c", "b", "d"}, {3, 7, 5, 9},
                  "Insert #5 into #2 before #9\n"},
        KeyedCase{"Unchanged", {"a", "b", "c"}, {"a", "b", "c"}, {3, 5, 7}, ""},
        KeyedCase{"AllNewKeys", {"a", "b"}, {"x", "y"}, {7, 9},
                  "Delete #3\nDelete #5\nCreate #9 View (class 0)\nInsert #9 into #2\n"
                  "Create #7 View (class 0)\nInsert #7 into #2 before #9\n"},
        KeyedCase{"DropMiddleAddEnd", {"a", "b", "c"}, {"a", "c", "e"}, {3, 7, 9},
                  "Delete #5\nCreate #9 View (class 0)\nInsert #9 into #2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reconcile, DuplicateKeysGiveTheSecondANewNode) {
    Stage s;
    std::vector<std::string> keys = {"a"};
    s.view = [&] { return view_of(rows(keys)); };
    s.render();
    keys = {"a", "a"};
    s.render();
    EXPECT_EQ(s.children(2), (std::vector<uint32_t>{3, 5}));
}

TEST(Reconcile, AKeyedChildOfAnotherTagGetsANewNode) {
    Stage s;
    Tag tag = Tag::View;
    s.view = [&] {
        std::vector<ElNode> children;
        children.push_back(keyed("a", tag));
        return view_of(std::move(children));
    };
    s.render();
    tag = Tag::Image;
    EXPECT_EQ(s.render(), "Delete #3\nCreate #5 Image (class 2)\nInsert #5 into #2\n");
}

TEST(Reconcile, KeyedOldChildrenAreNotTakenOverByUnkeyedNewOnes) {
    Stage s;
    bool keyed_rows = true;
    s.view = [&] {
        if (keyed_rows) return view_of(rows({"a", "b"}));
        return view_of({view_of(), view_of()});
    };
    s.render();
    keyed_rows = false;
    s.render();
    EXPECT_EQ(s.children(2), (std::vector<uint32_t>{7, 9}));
    EXPECT_FALSE(s.h.core.key(3));
    EXPECT_FALSE(s.h.core.key(5));
}

TEST(Reconcile, AnUnkeyedSpanTakesOverTheNextSpanAfterTheCursor) {
    Stage s;
    bool first = true;
    s.view = [&] {
        if (first) return view_of({view_of(), span_of("B")});
        return view_of({span_of("C")});
    };
    s.render();
    first = false;
    EXPECT_EQ(s.render(), "Delete #3\n");
    EXPECT_EQ(s.children(2), (std::vector<uint32_t>{5}));
    EXPECT_EQ(s.text(5), "C");
}

TEST(Reconcile, ConditionalSwapReplacesTheNodeAndKeepsItsSiblings) {
    Stage s;
    bool open = false;
    s.view = [&] {
        std::vector<ElNode> children;
        children.push_back(keyed("head"));
        children.push_back(open ? text_of("details") : view_of());
        children.push_back(keyed("foot"));
        return view_of(std::move(children));
    };
    s.render();  // head #3, placeholder #5, foot #7
    open = true;
    EXPECT_EQ(s.render(),
              "Delete #5\nCreate #9 Text (class 1)\nInsert #9 into #2 before #7\n");
    EXPECT_EQ(s.children(2), (std::vector<uint32_t>{3, 9, 7}));
    open = false;
    s.render();
    EXPECT_EQ(s.children(2), (std::vector<uint32_t>{3, 13, 7}));
    EXPECT_FALSE(s.h.core.key(9));
    EXPECT_FALSE(s.h.core.key(11)) << "the text node of the swapped-out element goes with it";
}

TEST(Reconcile, TextIsComparedAndOnlyChangesAreSent) {
    Stage s;
    std::string label = "ab";
    s.view = [&] { return view_of({span_of(label)}); };
    s.render();
    EXPECT_EQ(s.text(3), "ab");
    EXPECT_EQ(s.render(), "");
    label = "cd";
    s.render();
    EXPECT_EQ(s.text(3), "cd");
    EXPECT_EQ(s.children(2), (std::vector<uint32_t>{3}));
}

TEST(Reconcile, OwnTextBesideChildrenBecomesTheFirstChild) {
    Stage s;
    s.view = [] {
        ElNode parent = view_of({view_of()});
        parent.text = SharedString("ab");
        return view_of({std::move(parent)});
    };
    s.render();
    // #3 the parent, #5 the text span made from its text, #7 its own child.
    EXPECT_EQ(s.children(3), (std::vector<uint32_t>{5, 7}));
    EXPECT_EQ(s.text(5), "ab");
}

TEST(Reconcile, OwnTextComesAndGoesAsALastChildTextNode) {
    Stage s;
    std::optional<std::string> label;
    s.view = [&] {
        ElNode t;
        t.tag = Tag::Text;
        if (label) t.text = SharedString(*label);
        return view_of({std::move(t)});
    };
    s.render();
    EXPECT_TRUE(s.children(3).empty());
    label = "hi";
    s.render();
    ASSERT_EQ(s.children(3), (std::vector<uint32_t>{5}));
    EXPECT_EQ(s.text(5), "hi");
    label.reset();
    s.render();
    EXPECT_TRUE(s.children(3).empty());
    EXPECT_FALSE(s.h.core.key(5));
}

TEST(Reconcile, KeptRowsWithUnchangedKeysCostNothing) {
    Stage s;
    bool kept = false;
    s.view = [&] {
        std::vector<ElNode> children;
        for (int i = 0; i < 10; ++i) {
            std::string key = "r" + std::to_string(i);
            children.push_back(kept ? element::builder::keep(SharedString(key)) : keyed(key));
        }
        return view_of(std::move(children));
    };
    s.render();
    kept = true;
    const uint64_t before = s.h.core.comps().ops_sent;
    EXPECT_EQ(s.render(), "");
    EXPECT_EQ(s.h.core.comps().ops_sent, before);
    EXPECT_EQ(s.children(2).size(), 10u);
}

TEST(Reconcile, AKeptRowThatIsGoneIsLoggedAndRendersNothing) {
    log::Capture capture;
    Stage s;
    bool kept = false;
    s.view = [&] {
        if (!kept) return view_of(rows({"a"}));
        return view_of({element::builder::keep(SharedString("zz"))});
    };
    s.render();
    kept = true;
    s.render();
    EXPECT_TRUE(s.children(2).empty());
    bool logged = false;
    for (const auto& line : capture.lines()) logged |= line.message == "a kept row is gone";
    EXPECT_TRUE(logged);
}

// --- components inside the tree ---

int g_counter_views = 0;
std::vector<element::reactive::Signal<int>> g_counts;

struct Counter {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Counter";
    static ElNode view(Props&, uint32_t) {
        ++g_counter_views;
        auto count = element::reactive::signal(0);
        g_counts.push_back(count);
        ElNode n;
        n.tag = Tag::Text;
        n.text_binder = std::make_shared<const std::function<SharedString()>>(
            [count] { return SharedString(std::to_string(count.get())); });
        return n;
    }
};

TEST(Components, AComponentElementKeepsItsNodeAndInstanceAcrossAParentRender) {
    g_counter_views = 0;
    g_counts.clear();
    Stage s;
    int renders = 0;
    s.view = [&] {
        ++renders;
        return view_of({text_of("render " + std::to_string(renders)),
                        element::component::component_element<Counter>({})});
    };
    s.render();
    // #3 the label with its text #5; #7 the counter's host, whose text node is #9.
    ASSERT_EQ(g_counts.size(), 1u);
    EXPECT_EQ(s.children(7), (std::vector<uint32_t>{9}));
    EXPECT_EQ(s.text(9), "0");
    Instance* counter = s.h.core.comps().instance(7);
    EXPECT_EQ(s.render(), "");
    EXPECT_EQ(s.text(5), "render 2");
    EXPECT_EQ(s.h.core.comps().instance(7), counter);
    EXPECT_EQ(g_counter_views, 1);
    EXPECT_EQ(s.children(2), (std::vector<uint32_t>{3, 7}));
}

TEST(Components, AComponentKeptByARowThatRendersAgainStillFollowsItsOwnSignals) {
    g_counter_views = 0;
    g_counts.clear();
    Stage s;
    bool shown = true;
    s.view = [&] {
        std::vector<ElNode> children{text_of("label")};
        if (shown) children.push_back(element::component::component_element<Counter>({}));
        return view_of(std::move(children));
    };
    const auto count_to = [&](int n) {
        {
            auto entered = s.h.core.comps().runtime.enter();
            g_counts.at(0).set(n);
        }
        s.h.core.render_components();
        return s.h.commit({"Text", "Create", "Delete"});
    };
    s.render();
    // #3 the label; #7 the counter's host, which shows the count.
    EXPECT_EQ(count_to(1), "Text #7 \"1\" at 0,0 400x18\n");
    // Each render of the row makes it a new owner and lets the old one go; the counter moves along.
    for (int n : {2, 3}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(s.render(), "");
        EXPECT_EQ(count_to(n), "Text #7 \"" + std::to_string(n) + "\" at 0,0 400x18\n");
    }
    EXPECT_EQ(g_counter_views, 1);
    // Once the row no longer shows it, the counter's view goes with it.
    shown = false;
    s.render();
    EXPECT_EQ(s.children(2), (std::vector<uint32_t>{3}));
    auto entered = s.h.core.comps().runtime.enter();
    EXPECT_FALSE(g_counts.at(0).handle().live());
}

// A region renders again on its own; a component its new run shows again where it stood stays the
// same instance and keeps a live view. Each case: the region as the row shows it, with `flip` as
// the signal that makes it run again.
struct KeptInRegionCase {
    const char* name;
    std::function<ElNode(element::reactive::Signal<bool>)> region;
};

class KeptInRegion : public ::testing::TestWithParam<KeptInRegionCase> {};

TEST_P(KeptInRegion, AComponentKeptByARegionThatRunsAgainStillFollowsItsOwnSignals) {
    g_counter_views = 0;
    g_counts.clear();
    Stage s;
    element::reactive::Signal<bool> flip;
    {
        auto entered = s.h.core.comps().runtime.enter();
        flip = element::reactive::signal(false);
    }
    s.view = [&] { return view_of({GetParam().region(flip)}); };
    s.render();
    ASSERT_EQ(g_counts.size(), 1u);
    const auto change = [&](auto&& write) {
        {
            auto entered = s.h.core.comps().runtime.enter();
            write();
        }
        s.h.core.render_components();
        return s.h.commit({"Text", "Create", "Delete"});
    };
    // #3 the label; #7 the counter's host, which shows the count.
    EXPECT_EQ(change([&] { g_counts.at(0).set(1); }), "Text #7 \"1\" at 0,0 400x18\n");
    for (int n : {2, 3}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(change([&] { flip.set(n % 2 == 0); }), "");
        EXPECT_EQ(change([&] { g_counts.at(0).set(n); }), "Text #7 \"" + std::to_string(n) + "\" at 0,0 400x18\n");
    }
    EXPECT_EQ(g_counter_views, 1);
    EXPECT_EQ(s.children(2), (std::vector<uint32_t>{3, 7}));
    // The row lets the region go: its last run goes with it, and the counter with that.
    s.view = [] { return view_of(); };
    s.render();
    auto entered = s.h.core.comps().runtime.enter();
    EXPECT_FALSE(g_counts.at(0).handle().live());
}

INSTANTIATE_TEST_SUITE_P(
    Components, KeptInRegion,
    ::testing::Values(
        KeptInRegionCase{"Dynamic",
                         [](element::reactive::Signal<bool> flip) {
                             return element::flow::dynamic(element::flow::render_fn([flip] {
                                 flip.get();
                                 return element::flow::Elements{text_of("label"),
                                                                element::component::component_element<Counter>({})};
                             }));
                         }},
        KeptInRegionCase{"When",
                         [](element::reactive::Signal<bool> flip) {
                             const auto both = [] {
                                 return element::flow::Elements{text_of("label"),
                                                                element::component::component_element<Counter>({})};
                             };
                             return std::move(element::flow::when(flip, both).otherwise(both)).into_element();
                         }}),
    [](const ::testing::TestParamInfo<KeptInRegionCase>& info) { return std::string(info.param.name); });

struct Outer {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Outer";
    static ElNode view(Props&, uint32_t) { return element::component::component_element<Counter>({}); }
};

TEST(Components, ANestedRootKeepsItsStateWhenItsHostRendersAgain) {
    g_counter_views = 0;
    g_counts.clear();
    testing::CoreHarness h;
    h.core.mount_root(element::component::Root::of<Outer>([] { return element::component::NoProps{}; }));
    h.core.render_components();
    h.commit();
    // The outer host is #3; the counter's instance has its own id, #5, on the same node.
    ASSERT_TRUE(h.core.comps().instance(5));
    EXPECT_EQ(h.core.comps().instance(3)->nested, std::optional<uint32_t>(5));
    EXPECT_EQ(h.core.comps().instance(5)->nested_in, std::optional<uint32_t>(3));
    EXPECT_EQ(h.core.key(5).value(), h.core.key(3).value());
    ASSERT_EQ(g_counts.size(), 1u);
    {
        auto entered = h.core.comps().runtime.enter();
        g_counts[0].set(4);
    }
    h.core.comps().mark(3);
    h.core.render_components();
    EXPECT_EQ(h.commit({"Create", "Insert", "Remove", "Delete"}), "");
    ASSERT_EQ(h.node(3).children.size(), 1u);
    EXPECT_EQ(h.core.node(h.node(3).children[0]).text.view(), "4");
    EXPECT_EQ(g_counter_views, 1);
}

TEST(Components, ABoundTextChangeIsOnePatchAndOneTextChange) {
    g_counts.clear();
    Stage s;
    s.view = [] { return view_of({element::component::component_element<Counter>({})}); };
    s.render();
    ASSERT_EQ(g_counts.size(), 1u);
    {
        auto entered = s.h.core.comps().runtime.enter();
        g_counts[0].set(1);
        g_counts[0].set(2);
    }
    EXPECT_EQ(s.h.core.comps().patches->size(), 2u);
    s.h.core.render_components();
    s.h.commit();
    EXPECT_EQ(s.text(5), "2");
}

std::optional<element::component::ComponentError> g_caught;
bool g_with_boundary = true;

struct Fragile {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Fragile";
    static ElNode view(Props&, uint32_t) { throw std::runtime_error("boom"); }
};

struct Guarded {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Guarded";
    static ElNode view(Props&, uint32_t) {
        if (g_with_boundary) {
            auto error = element::reactive::signal(std::optional<element::component::ComponentError>());
            element::reactive::register_boundary(error);
            element::reactive::create_effect([error] { g_caught = error.get(); });
        }
        return view_of({keyed("before"), element::component::component_element<Fragile>({})});
    }
};

TEST(Components, AnErrorBoundaryCatchesAChildsFailure) {
    g_caught.reset();
    g_with_boundary = true;
    testing::CoreHarness h;
    h.core.mount_root(element::component::Root::of<Guarded>([] { return element::component::NoProps{}; }));
    h.core.render_components();
    ASSERT_TRUE(g_caught);
    EXPECT_EQ(g_caught->component, "t::Fragile");
    EXPECT_EQ(g_caught->message, "boom");
    // The failed component shows nothing but stays live on its node.
    EXPECT_TRUE(h.core.comps().instance(7));
    EXPECT_TRUE(h.node(7).children.empty());
}

TEST(Components, WithoutABoundaryTheFailureIsLoggedWithTheComponentName) {
    log::Capture capture;
    g_with_boundary = false;
    testing::CoreHarness h;
    h.core.mount_root(element::component::Root::of<Guarded>([] { return element::component::NoProps{}; }));
    h.core.render_components();
    bool logged = false;
    for (const auto& line : capture.lines())
        logged |= line.target == "js" && line.message == "t::Fragile failed: boom";
    EXPECT_TRUE(logged);
    g_with_boundary = true;
}

TEST(Components, TheRootComponentMountsUnderTheRootNode) {
    testing::CoreHarness h;
    h.core.mount_root(element::component::Root::of<Guarded>([] { return element::component::NoProps{}; }));
    h.core.render_components();
    std::vector<uint32_t> under_root;
    for (Key k : h.node(1).children) under_root.push_back(h.core.node(k).id);
    EXPECT_EQ(under_root, (std::vector<uint32_t>{3}));
}

TEST(Components, MarkingTwiceQueuesOnce) {
    Stage s;
    int renders = 0;
    s.view = [&] {
        ++renders;
        return view_of();
    };
    s.render();
    auto& c = s.h.core.comps();
    c.mark(2);
    c.mark(2);
    c.mark(99);
    EXPECT_EQ(c.dirty, (std::vector<uint32_t>{2}));
    s.h.core.render_components();
    EXPECT_EQ(renders, 2);
}

}  // namespace
}  // namespace kiv_core::core::components
