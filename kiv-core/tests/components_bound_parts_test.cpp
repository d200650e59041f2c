// Bound parts through the engine: a view runs once, and every later change of what one of its
// elements binds reaches the batch as the few items of one node, whatever kind of part carried it.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/lists/virtual_list.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/adaptive_color.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

namespace kind = element::builder::kind;
using element::builder::Position;
using element::builder::RowExtraFn;
using element::builder::RowKeys;
using element::builder::Text;
using element::builder::View;
using element::reactive::Signal;
using element::style::AdaptiveColor;
using ops::Tag;

// What the views of a case read; every case changes one of them.
struct Sources {
    Signal<std::string> word = element::reactive::signal(std::string("ab"));
    Signal<bool> flag = element::reactive::signal(false);
    Signal<uint32_t> colour = element::reactive::signal(uint32_t(0x07C160));
    Signal<RowKeys> keys = element::reactive::signal(RowKeys(std::make_shared<const std::vector<uint64_t>>(
        std::vector<uint64_t>{1, 2, 3})));
};

int g_plain_views = 0;

// A component whose root is a plain 10 × 10 box; what its callers bind on it is all that changes.
struct Plain {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Plain";
    static ElNode view(Props&, uint32_t) {
        ++g_plain_views;
        return View().w(10).h(10);
    }
};

ElNode sized_list(ElNode list) {
    using V = ::kiv_core::style::StyleValue;
    list.attrs.mut().inline_style =
        testing::CoreHarness::patch_of({{"width", V::num(100)}, {"height", V::num(90)}});
    return list;
}

// A virtual list of 30-point rows, each showing the key of its row.
ElNode keyed_list(const Sources& s) {
    element::builder::VirtualListEl el;
    Signal<RowKeys> keys = s.keys;
    el.count = std::make_shared<const std::function<uint32_t()>>([keys] { return uint32_t(keys.get()->size()); });
    el.keys = std::make_shared<const std::function<std::optional<RowKeys>()>>(
        [keys]() -> std::optional<RowKeys> { return keys.get(); });
    el.renderer = std::make_shared<const std::function<ElNode(const Position&, const RowExtraFn&)>>(
        [keys](const Position& position, const RowExtraFn&) {
            return View().h(30).child(Text([keys, position] {
                RowKeys now = keys.get_untracked();
                const size_t i = position.index();
                return SharedString(i < now->size() ? std::to_string((*now)[i]) : std::string("-"));
            }));
        });
    el.config.estimated_item_size = 30;
    ElNode list;
    list.kind = kind::VirtualList{element::builder::Owned<element::builder::VirtualListEl>(std::move(el))};
    list.tag = Tag::List;
    return sized_list(std::move(list));
}

// A host node (#2, made by a script) under the root; a row instance renders `view` on it. The view's
// root takes the host's node, its first child is #3.
class BoundStage {
public:
    testing::CoreHarness h;
    std::optional<Sources> sources;
    std::function<ElNode(const Sources&)> view;
    // Runs on the host's instance before its first render.
    std::function<void(Instance&)> prepare;
    int views = 0;

    BoundStage() {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        sources.emplace();
    }
    void start() {
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                ++views;
                return view(*sources);
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        if (prepare) prepare(*h.core.comps().instance(2));
        h.core.render_components();
        h.commit();
    }
    void change(const std::function<void(Sources&)>& change) {
        auto entered = h.core.comps().runtime.enter();
        change(*sources);
    }
    // Applies what the change queued and commits; the batch without its frames.
    std::string settle() {
        h.core.render_components();
        std::string out;
        const std::string all = h.commit();
        size_t at = 0;
        while (at < all.size()) {
            const size_t end = all.find('\n', at);
            std::string line = all.substr(at, end - at + 1);
            if (line.rfind("Frame ", 0) != 0) out += line;
            at = end + 1;
        }
        return out;
    }
};

struct PatchKindCase {
    const char* name;
    std::function<ElNode(const Sources&)> view;
    std::function<void(Sources&)> change;
    const char* batch;
};

class PatchKinds : public ::testing::TestWithParam<PatchKindCase> {};

TEST_P(PatchKinds, ChangeOneNodeWithoutRunningTheViewAgain) {
    const PatchKindCase& c = GetParam();
    g_plain_views = 0;
    BoundStage s;
    s.view = c.view;
    s.start();
    const int plain_views = g_plain_views;
    EXPECT_TRUE(s.h.core.comps().patches->empty()) << "first values build the nodes; nothing is queued";

    s.change(c.change);
    EXPECT_FALSE(s.h.core.comps().patches->empty()) << "the change is queued, not applied";
    EXPECT_EQ(s.settle(), c.batch);
    EXPECT_TRUE(s.h.core.comps().patches->empty());
    EXPECT_EQ(s.views, 1) << "no view runs again";
    EXPECT_EQ(g_plain_views, plain_views);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, PatchKinds,
    ::testing::Values(
        // #3 the text element, #5 the text node that shows its text.
        PatchKindCase{"Text",
                      [](const Sources& s) {
                          Signal<std::string> word = s.word;
                          return View().child(Text([word] { return SharedString(word.get()); }));
                      },
                      [](Sources& s) { s.word.set("cd"); }, "Text #3 \"cd\" at 0,0 400x18\n"},
        PatchKindCase{"Attributes",
                      [](const Sources& s) {
                          Signal<std::string> word = s.word;
                          return View().child(View().label([word] { return SharedString(word.get()); }));
                      },
                      [](Sources& s) { s.word.set("cd"); }, "AccessibilityLabel #3\n"},
        PatchKindCase{"AttributesWithAClassString",
                      [](const Sources& s) {
                          Signal<bool> flag = s.flag;
                          return View().child(View().w(10).h(10).app_class([flag] {
                              return flag.get() ? std::optional<SharedString>("bg-[#2e7be6]") : std::nullopt;
                          }));
                      },
                      [](Sources& s) { s.flag.set(true); }, "ViewStyle #3 background 2e7be6ff\n"},
        PatchKindCase{"Style",
                      [](const Sources& s) {
                          Signal<uint32_t> colour = s.colour;
                          return View().child(View().w(10).h(10).bg([colour] {
                              return AdaptiveColor::rgb(colour.get(), colour.get());
                          }));
                      },
                      [](Sources& s) { s.colour.set(0x2E7BE6); }, "ViewStyle #3 background 2e7be6ff\n"},
        // The region's row is the first node made after the host's: #3.
        PatchKindCase{"Region",
                      [](const Sources& s) {
                          Signal<bool> flag = s.flag;
                          return View().child(element::flow::when(flag, [] { return View().w(10).h(10); }));
                      },
                      [](Sources& s) { s.flag.set(true); }, "Create #3 View (class 0)\nInsert #3 into #2\n"},
        PatchKindCase{"ListLayout",
                      [](const Sources& s) {
                          Signal<bool> flag = s.flag;
                          ElNode list = keyed_list(s);
                          list.list_binders.push_back(
                              std::make_shared<const std::function<void(element::builder::ListConfig&)>>(
                                  [flag](element::builder::ListConfig& config) { config.horizontal = flag.get(); }));
                          return View().child(std::move(list));
                      },
                      // The list turns: its scroll settings go out and its rows are laid out across.
                      [](Sources& s) { s.flag.set(true); },
                      "ScrollConfig #3\nScrollContent #3 21x90\nText #19 \"1\" at 0,0 7x18\n"
                      "Text #15 \"2\" at 0,0 7x18\nText #11 \"3\" at 0,0 7x18\n"},
        PatchKindCase{"NestedStyle",
                      [](const Sources& s) {
                          Signal<uint32_t> colour = s.colour;
                          return View().child(View(element::component::component_element<Plain>({})).bg([colour] {
                              return AdaptiveColor::rgb(colour.get(), colour.get());
                          }));
                      },
                      [](Sources& s) { s.colour.set(0x2E7BE6); }, "ViewStyle #3 background 2e7be6ff\n"},
        // What a caller gives a component's root: its test id.
        PatchKindCase{"NestedAttributes",
                      [](const Sources& s) {
                          Signal<std::string> word = s.word;
                          ElNode plain = element::component::component_element<Plain>({});
                          plain.binders.push_back(std::make_shared<const std::function<void(Attrs&)>>(
                              [word](Attrs& a) { a = with_test_id(std::move(a), SharedString(word.get())); }));
                          return View().child(std::move(plain));
                      },
                      [](Sources& s) { s.word.set("cd"); }, "ViewProps #3\n"},
        PatchKindCase{"VirtualRows",
                      [](const Sources& s) { return View().child(keyed_list(s)); },
                      [](Sources& s) {
                          s.keys.set(std::make_shared<const std::vector<uint64_t>>(std::vector<uint64_t>{9, 1, 2, 3}));
                      },
                      // The three cells keep their rows' keys; only the new first row needs a cell.
                      "ScrollContent #3 100x120\nCreate #23 Cell (class 0)\nInsert #23 into #3\n"
                      "Create #25 Text (class 1)\nInsert #25 into #23\nText #25 \"9\" at 0,0 100x18\n"}),
    [](const auto& info) { return std::string(info.param.name); });

std::optional<std::string> label_of(testing::CoreHarness& h, uint32_t id) {
    const Node& n = h.node(id);
    if (!n.view_props || !n.view_props->accessibility.label) return std::nullopt;
    return std::string(n.view_props->accessibility.label->view());
}

std::optional<std::string> test_id_on(testing::CoreHarness& h, uint32_t id) {
    const Node& n = h.node(id);
    if (!n.view_props || !n.view_props->test_id) return std::nullopt;
    return std::string(n.view_props->test_id->view());
}

TEST(BoundParts, ATextReadingTwoSignalsWrittenTogetherRunsOnceAndQueuesOnePatch) {
    BoundStage s;
    int runs = 0;
    s.view = [&runs](const Sources& src) {
        Signal<std::string> word = src.word;
        Signal<uint32_t> colour = src.colour;
        return View().child(Text([&runs, word, colour] {
            ++runs;
            return SharedString(word.get() + std::to_string(colour.get() % 10));
        }));
    };
    s.start();
    ASSERT_EQ(runs, 1);
    s.change([](Sources& src) {
        element::reactive::with_owner(element::reactive::Owner::detached().graph_id(), [&] {
            src.word.set("x");
            src.colour.set(7);
        });
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(s.h.core.comps().patches->size(), 1u);
    EXPECT_EQ(s.settle(), "Text #3 \"x7\" at 0,0 400x18\n");
}

TEST(BoundParts, TheLaterOfTwoBindersOfOneAttributeWinsOnEveryRun) {
    BoundStage s;
    s.view = [](const Sources& src) {
        Signal<std::string> word = src.word;
        ElNode n = View().into_element();
        n.binders.push_back(std::make_shared<const std::function<void(Attrs&)>>(
            [word](Attrs& a) { a.label = SharedString(word.get()); }));
        n.binders.push_back(std::make_shared<const std::function<void(Attrs&)>>(
            [word](Attrs& a) { a.label = SharedString(word.get() + "!"); }));
        return View().child(std::move(n));
    };
    s.start();
    EXPECT_EQ(label_of(s.h, 3), "ab!");
    s.change([](Sources& src) { src.word.set("cd"); });
    s.settle();
    EXPECT_EQ(label_of(s.h, 3), "cd!");
}

std::optional<Signal<std::string>> g_own_id;

// A component whose root binds its own test id and label.
struct SelfNamed {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::SelfNamed";
    static ElNode view(Props&, uint32_t) {
        Signal<std::string> own = *g_own_id;
        ElNode root = View().w(10).h(10).into_element();
        root.binders.push_back(std::make_shared<const std::function<void(Attrs&)>>([own](Attrs& a) {
            a = with_test_id(std::move(a), SharedString(own.get()));
            a.label = SharedString(own.get());
        }));
        return root;
    }
};

TEST(BoundParts, APatchOnAComponentsRootKeepsWhatTheCallerLaysOverIt) {
    BoundStage s;
    {
        auto entered = s.h.core.comps().runtime.enter();
        g_own_id = element::reactive::signal(std::string("inner"));
    }
    s.view = [](const Sources&) {
        return View().child(View(element::component::component_element<SelfNamed>({})).test_id("outer"));
    };
    s.start();
    // The component's root takes the node of its element, #3.
    EXPECT_EQ(test_id_on(s.h, 3), "outer");
    EXPECT_EQ(label_of(s.h, 3), "inner");
    s.change([](Sources&) { g_own_id->set("changed"); });
    s.settle();
    EXPECT_EQ(label_of(s.h, 3), "changed") << "the root's own attribute follows its binding";
    EXPECT_EQ(test_id_on(s.h, 3), "outer") << "the caller's test id stays over the root's own";
    g_own_id.reset();
}

TEST(BoundParts, ABoundAttributeOfASlotReachesTheSlotsTargetThroughAPatch) {
    BoundStage s;
    // The script's node #4 stands for the slot "icon"; its only child #6 is the slot's target.
    s.h.create(4);
    s.h.create(6);
    s.h.insert(4, 6);
    s.h.commit();
    s.view = [](const Sources& src) {
        Signal<std::string> word = src.word;
        ElNode slot;
        slot.kind = kind::Slot{SharedString("icon")};
        slot.binders.push_back(std::make_shared<const std::function<void(Attrs&)>>(
            [word](Attrs& a) { a.label = SharedString(word.get()); }));
        return View().child(std::move(slot));
    };
    s.prepare = [&s](Instance& inst) {
        inst.parts.emplace_back("icon", 4);
        s.h.core.comps().slot_holders[4] = 2;
    };
    s.start();
    ASSERT_TRUE(s.h.core.comps().slot_targets.count(4));
    EXPECT_EQ(s.h.core.comps().slot_targets.at(4).target, 6u);
    EXPECT_EQ(label_of(s.h, 6), "ab");
    s.change([](Sources& src) { src.word.set("cd"); });
    EXPECT_EQ(s.settle(), "AccessibilityLabel #6\n");
    EXPECT_EQ(label_of(s.h, 6), "cd");
    EXPECT_FALSE(label_of(s.h, 4)) << "the slot node itself keeps none";
    EXPECT_EQ(s.views, 1);
}

}  // namespace
}  // namespace kiv_core::core::components
