// A tree of about 10,000 or 100,000 nodes (folders of 1,000 leaves, and a chain 1,000 levels deep
// as the last root) and an accordion of 10,000 items, mounted in an engine core with layout and
// driven as the platform would (focus, key commands from the core's key map, prop changes), each
// step with the commits that show it. Goals, printed beside each result as `goal_ms`:
//   flattening the items                       under 30 ms
//   expanding or collapsing a 1,000-child folder under 8 ms
//   expanding every folder                     under 40 ms
//   a Down key and a type-ahead key            under 1 ms (every folder open: all rows visible)
//   revealItem of the deepest leaf             under 2 ms
//   an accordion change at 10,000 items        under 8 ms (one value more or less in a list of 10,000)
// The figures at 10,000 and at 100,000 show how the cost grows (linearly).
#include "bench/library_core.h"
#include "kiv-base/accordion/accordion.h"
#include "kiv-base/tree/state.h"
#include "kiv-base/tree/tree.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace kiv_base::tree;
namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::component::ComponentElement;

constexpr size_t CHAIN = 1000;

// Folders of 1,000 leaves up to about `nodes`, then the chain.
TreeItems forest(size_t nodes) {
    TreeItems roots;
    const size_t folders = (nodes - CHAIN) / 1001;
    for (size_t f = 0; f < folders; ++f) {
        TreeItems leaves;
        leaves.reserve(1000);
        for (size_t l = 0; l < 1000; ++l)
            leaves.push_back(TreeItem{SharedString(fmt::format("f{}-{}", f, l)), SharedString(fmt::format("leaf {} {}", f, l)), {}, false});
        roots.push_back(TreeItem{SharedString(fmt::format("f{}", f)), SharedString(fmt::format("Folder {}", f)), std::move(leaves), false});
    }
    TreeItem chain{SharedString(fmt::format("c{}", CHAIN - 1)), SharedString("deepest"), {}, false};
    for (size_t d = CHAIN - 1; d-- > 0;)
        chain = TreeItem{SharedString(fmt::format("c{}", d)), SharedString("chain"), TreeItems{std::move(chain)}, false};
    roots.push_back(std::move(chain));
    return roots;
}

Ids every_folder(const TreeItems& items) {
    Ids out;
    const auto flat = Flat::make(items);
    for (uint32_t p = 0; p < flat->size(); ++p)
        if (flat->folder(p)) out.push_back(flat->nodes[p].id);
    return out;
}

// What the bench's root holds: the tree's items and its controlled expansion.
struct TreeBenchCells {
    std::optional<reactive::Signal<OptionalIds>> expanded;
};
std::shared_ptr<TreeBenchCells> tree_cells;
std::shared_ptr<const TreeItems> tree_items;

struct TreeBenchRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_bench::TreeRoot";
    static builder::ElNode view(Props&, uint32_t) {
        tree_cells->expanded = reactive::Signal<OptionalIds>::new_(std::nullopt);
        TreeProps props = TreeProps::initial();
        props.items = Prop<TreeItems>(*tree_items);
        props.expanded = Prop<OptionalIds>(reactive::reactive_of<OptionalIds>(*tree_cells->expanded));
        props.item_class = Prop<OptionalText>(SharedString("h-6"));
        const auto expanded = *tree_cells->expanded;
        // The owner follows: each proposed expansion is written back.
        return builder::View()
            .w(300)
            .h(400)
            .child(ComponentElement<Tree>(std::move(props))
                       .app_class(SharedString("flex-1"))
                       .on_event(builder::Listener<TreeEvent>::of_event([expanded](const TreeEvent& e) {
                           if (e.kind == TreeEvent::Kind::ExpandedChange && expanded.get_untracked())
                               expanded.set(OptionalIds(e.expanded));
                       }))
                       .into_element())
            .into_element();
    }
};

// The tree mounted in a core, with the platform's part played: layout reports, key commands from
// the core's key map, and the tree focused as a Tab would focus it.
struct TreeBenchStage {
    kiv_core::testing::CoreHarness h{800.0f, 600.0f};
    std::shared_ptr<const kiv_core::ops::KeyBindingList> keymap;
    uint32_t tree_node = 0;

    explicit TreeBenchStage(size_t nodes) {
        tree_items = std::make_shared<const TreeItems>(forest(nodes));
        tree_cells = std::make_shared<TreeBenchCells>();
        kiv_bench::ready_library_core(h, 800, 600);
        h.core.mount_root(kiv_core::element::component::Root::of<TreeBenchRoot>(
            [] { return kiv_core::element::component::NoProps{}; }));
        commit();
        if (!tree_node) throw std::runtime_error("the tree did not mount");
        h.core.component_event(tree_node, kiv_core::ops::EventKind::Focus, {});
        commit();
    }
    void commit() {
        for (int pass = 0; pass < 8; ++pass)
            if (!commit_once()) return;
    }
    bool commit_once() {
        h.core.run_component_tasks();
        h.core.render_components();
        const size_t before = h.sink.batches().size();
        h.commit();
        std::vector<kiv_core::core::JsEvent> events;
        h.core.take_events(events);
        for (auto& event : events)
            if (const auto* whole = std::get_if<kiv_core::ops::EventPayload>(&event.payload))
                h.core.component_event(event.node, event.kind, *whole);
        h.core.run_layout_seeds();
        const auto& batches = h.sink.batches();
        for (size_t b = before; b < batches.size(); ++b)
            for (const auto& item : batches[b].items) {
                namespace mi = kiv_core::mount::item;
                if (const auto* k = std::get_if<mi::Keymap>(&item)) keymap = k->keymap;
                if (const auto* v = std::get_if<mi::ViewProps>(&item);
                    v && !tree_node && v->props->accessibility.role == kiv_core::ops::AccessibilityRole::Tree)
                    tree_node = v->id;
            }
        return !events.empty() || h.sink.batches().size() != before;
    }
    void key(std::string_view chord) {
        if (!keymap) throw std::runtime_error("no key map");
        const auto keystroke = kiv_core::keymap::Keystroke::parse_with(chord, false);
        for (const auto& binding : *keymap->bindings) {
            if (!(binding.keystroke == *keystroke)) continue;
            kiv_core::ops::payload::Value id{kiv_core::ops::PayloadValue::number(double(binding.command))};
            h.core.component_event(kiv_core::ops::ROOT_NODE, kiv_core::ops::EventKind::KeyCommand,
                                   kiv_core::ops::EventPayload(id));
            return;
        }
        throw std::runtime_error("no binding for " + std::string(chord));
    }
    void set_expanded(OptionalIds ids) {
        {
            auto entered = h.core.comps().runtime.enter();
            tree_cells->expanded->set(std::move(ids));
        }
        commit();
    }
    bool reveal(std::string_view id) {
        auto entered = h.core.comps().runtime.enter();
        bool done = false;
        for (const auto& [n, instance] : h.core.comps().instances) {
            if (!instance->spec || instance->spec->type_name != Tree::TYPE_NAME) continue;
            done = reactive::call_api(n, [&](const reactive::Value& api) {
                if (!api || !api.holds<TreeApi>()) return false;
                return api.shared<TreeApi>().reveal(id);
            });
        }
        return done;
    }
};

void goal(benchmark::State& state, double ms) {
    state.counters["goal_ms"] = ms;
    state.counters["nodes"] = double(state.range(0));
}

void BM_TreeFlatten(benchmark::State& state) {
    const TreeItems items = forest(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Flat::make(items));
    goal(state, 30);
}
BENCHMARK(BM_TreeFlatten)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Space on the selected first folder opens and closes its 1,000 leaves in turn.
void BM_TreeToggleFolder(benchmark::State& state) {
    TreeBenchStage stage(size_t(state.range(0)));
    stage.set_expanded(Ids{});
    stage.key("home");
    stage.commit();
    for (auto _ : state) {
        stage.key("space");
        stage.commit();
    }
    goal(state, 8);
}
BENCHMARK(BM_TreeToggleFolder)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_TreeExpandAll(benchmark::State& state) {
    TreeBenchStage stage(size_t(state.range(0)));
    const Ids all = every_folder(*tree_items);
    for (auto _ : state) {
        stage.set_expanded(all);
        state.PauseTiming();
        stage.set_expanded(Ids{});
        state.ResumeTiming();
    }
    goal(state, 40);
}
BENCHMARK(BM_TreeExpandAll)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_TreeDownKey(benchmark::State& state) {
    TreeBenchStage stage(size_t(state.range(0)));
    stage.set_expanded(every_folder(*tree_items));
    stage.key("home");
    stage.commit();
    for (auto _ : state) {
        stage.key("down");
        stage.commit();
    }
    goal(state, 1);
}
BENCHMARK(BM_TreeDownKey)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// "d" finds the deepest leaf, the last row of all, from the top; a pause of more than the
// type-ahead's second lies between two presses only on the engine's clock, so each press starts
// afresh or cycles: either way it searches every row before the match.
void BM_TreeTypeAheadKey(benchmark::State& state) {
    TreeBenchStage stage(size_t(state.range(0)));
    stage.set_expanded(every_folder(*tree_items));
    for (auto _ : state) {
        stage.key("d");
        stage.commit();
    }
    goal(state, 1);
}
BENCHMARK(BM_TreeTypeAheadKey)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_TreeRevealDeepest(benchmark::State& state) {
    TreeBenchStage stage(size_t(state.range(0)));
    const std::string deepest = fmt::format("c{}", CHAIN - 1);
    for (auto _ : state) {
        state.PauseTiming();
        stage.set_expanded(Ids{});
        state.ResumeTiming();
        if (!stage.reveal(deepest)) throw std::runtime_error("no deepest leaf");
        stage.commit();
    }
    goal(state, 2);
}
BENCHMARK(BM_TreeRevealDeepest)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// --- the accordion ---

struct AccordionBenchCells {
    std::optional<reactive::Signal<kiv_base::accordion::Values>> value;
};
std::shared_ptr<AccordionBenchCells> accordion_cells;

struct AccordionBenchRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_bench::AccordionRoot";
    static builder::ElNode view(Props&, uint32_t) {
        using namespace kiv_base::accordion;
        accordion_cells->value = reactive::Signal<Values>::new_(Values{});
        AccordionProps props = AccordionProps::initial();
        props.value = Prop<Values>(reactive::reactive_of<Values>(*accordion_cells->value));
        props.multiple = Prop<bool>(true);
        builder::ElNode root = ComponentElement<Accordion>(std::move(props)).into_element();
        for (size_t i = 0; i < 10'000; ++i) {
            AccordionItemProps item = AccordionItemProps::initial();
            item.value = Prop<SharedString>(SharedString(fmt::format("i{}", i)));
            builder::ElNode item_el = ComponentElement<AccordionItem>(std::move(item)).into_element();
            builder::ElNode trigger = ComponentElement<AccordionTrigger>(AccordionTriggerProps::initial()).into_element();
            trigger.children.push_back(builder::View().w(100).h(4).into_element());
            item_el.children.push_back(std::move(trigger));
            root.children.push_back(std::move(item_el));
        }
        return root;
    }
};

// A press's change: a list of 10,000 values (half of them naming items) gains or loses one value.
// The set is made once for the new list, each of the 10,000 items answers from it, and the one
// trigger whose state changed is committed.
void BM_AccordionChange(benchmark::State& state) {
    accordion_cells = std::make_shared<AccordionBenchCells>();
    kiv_core::testing::CoreHarness h{800.0f, 600.0f};
    kiv_bench::ready_library_core(h, 800, 600);
    h.core.mount_root(kiv_core::element::component::Root::of<AccordionBenchRoot>(
        [] { return kiv_core::element::component::NoProps{}; }));
    const auto commit = [&] {
        h.core.run_component_tasks();
        h.core.render_components();
        h.commit();
    };
    commit();
    kiv_base::accordion::Values lists[2];
    for (size_t i = 0; i < 10'000; ++i) lists[0].emplace_back(fmt::format("{}{}", i % 2 ? "i" : "x", i));
    lists[1] = lists[0];
    lists[1].emplace_back("i0");
    size_t turn = 0;
    for (auto _ : state) {
        {
            auto entered = h.core.comps().runtime.enter();
            accordion_cells->value->set(lists[turn++ % 2]);
        }
        commit();
    }
    state.counters["goal_ms"] = 8;
    state.counters["items"] = 10'000;
}
BENCHMARK(BM_AccordionChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
