// Patches: later runs of bound parts change single nodes without running the view again, and send
// only what differs from what the binding applied last.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::core::components {
namespace {

using element::builder::Position;
using ops::Tag;

std::optional<std::string> patch_label_of(testing::CoreHarness& h, uint32_t id) {
    const Node& n = h.node(id);
    if (!n.view_props || !n.view_props->accessibility.label) return std::nullopt;
    return std::string(n.view_props->accessibility.label->view());
}

// A row instance on script node #2 whose view is one element (#3) with a bound text (text node #5)
// and a bound label; the view runs once, later changes arrive as patches.
class PatchStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    std::optional<element::reactive::Signal<std::string>> text;
    std::optional<element::reactive::Signal<std::string>> label;
    std::optional<element::reactive::Signal<std::optional<std::string>>> classes;
    int views = 0;

    void SetUp() override {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        text = element::reactive::signal(std::string("a"));
        label = element::reactive::signal(std::string("L"));
        classes = element::reactive::signal(std::optional<std::string>());
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                ++views;
                ElNode root;
                ElNode n;
                n.tag = Tag::Text;
                auto t = *text;
                n.text_binder = std::make_shared<const std::function<SharedString()>>([t] { return SharedString(t.get()); });
                auto l = *label;
                auto k = *classes;
                n.binders.push_back(std::make_shared<const std::function<void(Attrs&)>>([l, k](Attrs& a) {
                    a.label = SharedString(l.get());
                    if (auto c = k.get()) a.app_class = SharedString(*c);
                }));
                root.children.push_back(std::move(n));
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        h.core.render_components();
        h.commit();
    }
    template <typename T>
    void set(element::reactive::Signal<T>& s, T value) {
        auto entered = h.core.comps().runtime.enter();
        s.set(std::move(value));
    }
    // Applies the queued patches; the number of ops they sent.
    uint64_t settle() {
        const uint64_t before = h.core.comps().ops_sent;
        h.core.render_components();
        return h.core.comps().ops_sent - before;
    }
};

TEST_F(PatchStage, TheFirstValuesBuildTheNodeAndQueueNothing) {
    EXPECT_EQ(h.node(5).text.view(), "a");
    EXPECT_EQ(patch_label_of(h, 3), "L");
    EXPECT_TRUE(h.core.comps().patches->empty());
    EXPECT_EQ(views, 1);
}

TEST_F(PatchStage, ATextPatchSendsOneTextChangeAndAnEqualTextNothing) {
    set(*text, std::string("b"));
    EXPECT_EQ(settle(), 1u);
    EXPECT_EQ(h.node(5).text.view(), "b");
    set(*text, std::string("c"));
    set(*text, std::string("d"));
    EXPECT_EQ(h.core.comps().patches->size(), 2u) << "every change queues its own patch, in order";
    EXPECT_EQ(settle(), 2u);
    EXPECT_EQ(h.node(5).text.view(), "d");
    h.core.comps().patches->push(
        views::patch::Text{2, 3, SharedString("d"), h.core.comps().instance(2)->bound.find(3)->binding});
    EXPECT_EQ(settle(), 0u) << "a text equal to the one shown sends nothing";
    EXPECT_EQ(views, 1) << "patches never run the view again";
}

TEST_F(PatchStage, ATextPatchForANodeWithoutTextIsIgnored) {
    auto& c = h.core.comps();
    c.instance(2)->bound.find(3)->text = 0;
    c.patches->push(views::patch::Text{2, 3, SharedString("x"), c.instance(2)->bound.find(3)->binding});
    EXPECT_EQ(settle(), 0u);
}

TEST_F(PatchStage, AnAttributePatchWithoutAClassChangeDoesNotRestyle) {
    set(*label, std::string("M"));
    EXPECT_EQ(settle(), 1u);
    EXPECT_EQ(patch_label_of(h, 3), "M");
    EXPECT_FALSE(h.core.comps().app_classes.count(3));
    set(*classes, std::optional<std::string>("p-2"));
    settle();
    ASSERT_TRUE(h.core.comps().app_classes.count(3)) << "setting the class string restyles";
    EXPECT_EQ(h.core.comps().app_classes.at(3).text.view(), "p-2");
    set(*classes, std::optional<std::string>());
    settle();
    EXPECT_FALSE(h.core.comps().app_classes.count(3)) << "clearing it restyles too";
}

TEST_F(PatchStage, ARenderAfterATextPatchComparesWithTheTextTheNodeShows) {
    set(*text, std::string("b"));
    EXPECT_EQ(settle(), 1u);
    h.core.comps().mark(2);
    EXPECT_EQ(settle(), 0u) << "the row renders \"b\" again: its text node shows it already";
    EXPECT_EQ(views, 2);
    set(*text, std::string("a"));
    EXPECT_EQ(settle(), 1u) << "the new binding's patches reach the same text node";
    EXPECT_EQ(h.node(5).text.view(), "a");
}

// A row whose one element (#3) has its style bound to a signal: each later value is lowered and its
// class list compared with the one the node shows.
TEST(BoundStyle, EachValueShowsItsClassesAndAnEmptyStyleClearsThem) {
    testing::CoreHarness h;
    h.create(2);
    h.insert(1, 2);
    h.commit();
    std::optional<element::reactive::Signal<std::optional<float>>> opacity;
    {
        auto entered = h.core.comps().runtime.enter();
        opacity = element::reactive::signal(std::optional<float>(0.5f));
    }
    auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
        [&opacity](const Child&, const Position&) {
            ElNode root;
            ElNode n;
            auto o = *opacity;
            n.style.bind(
                std::make_shared<const std::function<void(StyleRefinement&)>>([o](StyleRefinement& r) {
                    if (auto value = o.get()) r.number(::kiv_core::style::StyleKey::Opacity, *value);
                }));
            root.children.push_back(std::move(n));
            return root;
        });
    add_instance(h.core, 2, nullptr, inner::Row{wrapper});
    h.core.render_components();
    h.commit();
    auto& c = h.core.comps();
    auto shown = [&]() -> ClassListRef { return h.core.class_list_of(3); };
    auto set = [&](std::optional<float> value) {
        {
            auto entered = c.runtime.enter();
            opacity->set(value);
        }
        h.core.render_components();
    };
    const ClassListRef half = shown();
    ASSERT_TRUE(half);
    set(0.25f);
    const ClassListRef quarter = shown();
    ASSERT_TRUE(quarter);
    EXPECT_NE(quarter, half);
    set(std::nullopt);
    EXPECT_FALSE(shown()) << "a style that comes to nothing clears the classes";
    set(0.5f);
    EXPECT_EQ(shown(), half) << "an equal style shows the very same list again";
    const uint64_t before = c.ops_sent;
    c.mark(2);
    h.core.render_components();
    EXPECT_EQ(c.ops_sent, before) << "rendered again alike, the row sends nothing";
    EXPECT_EQ(shown(), half);
}

// One patch of every kind that targets something gone is dropped without effect.
struct DroppedPatchCase {
    const char* name;
    std::function<views::Patch()> patch;
};

class DroppedPatch : public PatchStage, public ::testing::WithParamInterface<DroppedPatchCase> {};

TEST_P(DroppedPatch, SendsNothing) {
    h.core.comps().patches->push(GetParam().patch());
    EXPECT_EQ(settle(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DroppedPatch,
    ::testing::Values(
        DroppedPatchCase{"TextOfUnknownInstance", [] { return views::Patch(views::patch::Text{99, 3, SharedString("x")}); }},
        DroppedPatchCase{"TextOfUnboundNode", [] { return views::Patch(views::patch::Text{2, 77, SharedString("x")}); }},
        DroppedPatchCase{"AttrsOfUnknownInstance", [] { return views::Patch(views::patch::Attrs{99, 3, Attrs{}}); }},
        DroppedPatchCase{"StyleOfUnboundNode", [] { return views::Patch(views::patch::Style{2, 77, {}}); }},
        DroppedPatchCase{"ListLayoutOfUnknownList", [] { return views::Patch(views::patch::ListLayout{3, {}}); }},
        DroppedPatchCase{"NestedStyleOfUnknownInstance", [] { return views::Patch(views::patch::NestedStyle{99, {}}); }},
        DroppedPatchCase{"NestedAttrsOfUnknownInstance", [] { return views::Patch(views::patch::NestedAttrs{99, Attrs{}}); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatchStage, AListLayoutPatchSendsOnlyTheSettingsThatChanged) {
    auto& c = h.core.comps();
    element::builder::ListConfig config;
    config.horizontal = false;
    c.list_configs[3] = config;
    config.horizontal = true;
    config.inverted = std::nullopt;
    c.patches->push(views::patch::ListLayout{3, config});
    EXPECT_EQ(settle(), 1u);
    c.patches->push(views::patch::ListLayout{3, config});
    EXPECT_EQ(settle(), 0u);
}

TEST_F(PatchStage, NestedPatchesSetTheInstancesUserClassesAndGivenAttributes) {
    auto& c = h.core.comps();
    Instance& inst = *c.instance(2);
    element::style::StyleRefinement style;
    style.number(::kiv_core::style::StyleKey::PaddingTop, 4);
    c.patches->push(views::patch::NestedStyle{2, style});
    settle();
    EXPECT_TRUE(inst.user);
    c.patches->push(views::patch::NestedStyle{2, {}});
    settle();
    EXPECT_FALSE(inst.user) << "an empty style clears the user class list";

    Attrs given;
    given.label = SharedString("g");
    c.patches->push(views::patch::NestedAttrs{2, given});
    settle();
    ASSERT_TRUE(inst.attrs);
    EXPECT_EQ(inst.attrs->label->view(), "g");
}

TEST_F(PatchStage, APatchForAnInstanceReleasedEarlierIsDropped) {
    set(*text, std::string("z"));
    {
        auto entered = h.core.comps().runtime.enter();
        h.core.release_component(2, {});
    }
    EXPECT_EQ(settle(), 0u);
}


// A binding gives the value of the run made while it starts as its first value and every later run
// as a patch naming it, also when it is started inside the run of another binding's text.
TEST(BindingRuns, TheRunWhileStartingIsTheFirstValueAndLaterRunsArePatchesOfTheirBinding) {
    element::reactive::Runtime rt;
    element::reactive::Entered entered{rt.enter()};
    auto word = element::reactive::signal(std::string("a"));
    auto other = element::reactive::signal(std::string("x"));
    auto queue = std::make_shared<views::PatchQueue>();
    views::FirstValues outer, inner;
    auto text_of = [](auto f) {
        views::Bound bound;
        bound.text = std::make_shared<const std::function<SharedString()>>(std::move(f));
        return bound;
    };
    const views::Bound inner_bound = text_of([&] { return SharedString(other.get()); });
    const views::Bound outer_bound = text_of([&] {
        // Each run of the outer text starts the inner binding afresh.
        views::Bound taken = inner_bound;
        inner = views::bind(taken, {}, 1, 20, queue);
        return SharedString(word.get() + "!");
    });
    element::reactive::Owner root = element::reactive::create_root([&] {
        views::Bound taken = outer_bound;
        outer = views::bind(taken, {}, 1, 10, queue);
    });
    ASSERT_TRUE(outer.text && inner.text);
    EXPECT_EQ(outer.text->str(), "a!");
    EXPECT_EQ(inner.text->str(), "x");
    EXPECT_NE(outer.binding, inner.binding);
    EXPECT_TRUE(queue->empty());

    struct Expected { uint32_t node; std::string text; uint64_t binding; };
    auto texts = [&] {
        std::vector<Expected> out;
        for (views::Patch& p : queue->take())
            if (auto* t = std::get_if<views::patch::Text>(&p))
                out.push_back({t->node, std::string(t->text.str()), t->binding});
        return out;
    };
    const uint64_t inner_before = inner.binding;
    word.set("b");
    std::vector<Expected> after_word = texts();
    ASSERT_EQ(after_word.size(), 1u);
    EXPECT_EQ(after_word[0].node, 10u);
    EXPECT_EQ(after_word[0].text, "b!");
    EXPECT_EQ(after_word[0].binding, outer.binding);
    // The inner binding started again in that run: its value is a first value, not a patch.
    EXPECT_NE(inner.binding, inner_before);
    ASSERT_TRUE(inner.text);
    EXPECT_EQ(inner.text->str(), "x");

    other.set("y");
    std::vector<Expected> after_other = texts();
    ASSERT_EQ(after_other.size(), 1u);
    EXPECT_EQ(after_other[0].node, 20u);
    EXPECT_EQ(after_other[0].text, "y");
    EXPECT_EQ(after_other[0].binding, inner.binding);
    root.dispose();
}

// The bound-node table answers as a map from node ids would, whatever order nodes are bound, taken
// out and bound again in, and whichever nodes a sweep drops.
TEST(BoundTable, AnswersAsAMapOfNodeIdsThroughBindsTakesAndSweeps) {
    struct Step {
        char op;  // 'p' put, 't' take, 's' sweep dropping the ids divisible by `id`
        uint32_t id;
    };
    const std::vector<std::vector<Step>> runs = {
        // Rising ids, each taken out and bound again.
        {{'p', 3}, {'p', 5}, {'p', 7}, {'t', 5}, {'p', 5}, {'t', 3}, {'t', 9}},
        // Ids bound below those already held, and one bound twice.
        {{'p', 41}, {'p', 9}, {'p', 23}, {'p', 1}, {'p', 23}, {'t', 41}, {'p', 2}},
        // Enough empty places to compact the list, then more binds among them and a sweep.
        {{'p', 1},  {'p', 2},  {'p', 3},  {'p', 4},  {'p', 5},  {'p', 6},  {'p', 7},  {'p', 8},  {'p', 9},
         {'p', 10}, {'p', 11}, {'p', 12}, {'p', 13}, {'p', 14}, {'p', 15}, {'p', 16}, {'p', 17}, {'p', 18},
         {'p', 19}, {'p', 20}, {'t', 1},  {'t', 2},  {'t', 3},  {'t', 4},  {'t', 5},  {'t', 6},  {'t', 7},
         {'t', 8},  {'t', 9},  {'t', 10}, {'t', 11}, {'t', 12}, {'t', 13}, {'t', 14}, {'t', 15}, {'t', 16},
         {'t', 17}, {'p', 4},  {'p', 30}, {'s', 3},  {'p', 12}, {'t', 20}},
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        BoundTable table;
        std::map<uint32_t, uint64_t> model;
        uint64_t next = 1;
        for (const Step& step : runs[r]) {
            if (step.op == 'p') {
                auto node = std::make_unique<views::BoundNode>();
                node->binding = next;
                const views::BoundNode* stored = &table.put(step.id, std::move(node));
                EXPECT_EQ(stored, table.find(step.id)) << "run " << r;
                model[step.id] = next++;
            } else if (step.op == 't') {
                std::unique_ptr<views::BoundNode> taken = table.take(step.id);
                auto it = model.find(step.id);
                ASSERT_EQ(taken != nullptr, it != model.end()) << "run " << r << ", id " << step.id;
                if (taken) {
                    EXPECT_EQ(taken->binding, it->second) << "run " << r << ", id " << step.id;
                    model.erase(it);
                }
            } else {
                table.erase_if([&](uint32_t id) { return id % step.id == 0; });
                std::erase_if(model, [&](const auto& e) { return e.first % step.id == 0; });
            }
            ASSERT_EQ(table.size(), model.size()) << "run " << r;
            for (uint32_t id = 0; id <= 50; ++id) {
                const views::BoundNode* found = std::as_const(table).find(id);
                auto it = model.find(id);
                ASSERT_EQ(found != nullptr, it != model.end()) << "run " << r << ", id " << id;
                if (found) {
                    EXPECT_EQ(found->binding, it->second) << "run " << r << ", id " << id;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kiv_core::core::components
