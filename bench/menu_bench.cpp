// A menu of 1,000 items mounted in an engine core with layout, opened from the keyboard (Down on
// its focused trigger), then walked: each iteration is one step, End or Home in turn, or Page Down,
// with the commits that show it and the focus change played back as the platform would. The time
// per iteration is the microseconds of one step; the goal is under 0.2 ms.

#include "bench/library_core.h"
#include "kiv-base/menu/item.h"
#include "kiv-base/menu/menu.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace kiv_base::menu;
namespace builder = kiv_core::element::builder;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;

constexpr uint32_t ITEMS = 1000;

builder::ElNode menu() {
    builder::ElNode element = ComponentElement<Menu>(MenuProps::initial()).into_element();
    builder::ElNode trigger;
    trigger.kind = builder::kind::Named{"trigger"};
    trigger.children.push_back(builder::View().w(60).h(20).focusable(true).into_element());
    element.children.push_back(std::move(trigger));
    for (uint32_t i = 0; i < ITEMS; ++i) {
        builder::ElNode row = ComponentElement<MenuItem>(MenuItemProps::initial()).into_element();
        row.children.push_back(builder::View().w(120).h(24).into_element());
        element.children.push_back(std::move(row));
    }
    return element;
}

struct BenchRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_bench::MenuRoot";
    static builder::ElNode view(Props&, uint32_t) { return menu(); }
};

// The menu mounted in a core, with the platform's part played: key commands from the key map the
// core installed, and focus moved where the core's focus commands say, with blur and focus events.
struct Stage {
    kiv_core::testing::CoreHarness h{800.0f, 600.0f};
    std::shared_ptr<const kiv_core::ops::KeyBindingList> keymap;
    uint32_t trigger = 0;
    uint32_t focused = 0;
    size_t focus_moves = 0;

    Stage() {
        kiv_bench::ready_library_core(h, 800, 600);
        h.core.mount_root(kiv_core::element::component::Root::of<BenchRoot>(
            [] { return kiv_core::element::component::NoProps{}; }));
        commit();
        if (!trigger) throw std::runtime_error("the menu's trigger did not mount");
        move_focus(trigger);
        commit();
        key("down");
        commit();
        if (focused == trigger) throw std::runtime_error("Down did not open the menu on its first item");
    }

    void move_focus(uint32_t node) {
        if (node == focused) return;
        if (focused) h.core.component_event(focused, kiv_core::ops::EventKind::Blur, {});
        focused = node;
        ++focus_moves;
        h.core.component_event(node, kiv_core::ops::EventKind::Focus, {});
    }

    // Commits until nothing changes and no task waits: the page step waits for the measurements a
    // commit answers, and goes on (moving focus) when the next pass runs its task again.
    void commit() {
        for (int pass = 0; pass < 8; ++pass)
            if (!commit_once() && h.core.comps().executor->task_count() == 0) return;
    }

    bool commit_once() {
        // The components' tasks and what they asked of the engine (the page step's measurements),
        // before the commit, as the engine's turn runs them.
        h.core.run_component_tasks();
        h.core.render_components();
        const size_t before = h.sink.batches().size();
        h.commit();
        const auto events = kiv_bench::hand_back_events(h.core);
        std::optional<uint32_t> target;
        const auto& batches = h.sink.batches();
        for (size_t b = before; b < batches.size(); ++b)
            for (const auto& item : batches[b].items) {
                namespace mi = kiv_core::mount::item;
                if (const auto* k = std::get_if<mi::Keymap>(&item)) keymap = k->keymap;
                if (const auto* v = std::get_if<mi::ViewProps>(&item);
                    v && !trigger && v->props->accessibility.state.has_popup)
                    trigger = v->id;
                if (const auto* c = std::get_if<mi::Command>(&item))
                    if (std::holds_alternative<kiv_core::ops::command::Focus>(*c->command)) target = c->id;
            }
        if (target) move_focus(*target);
        return !events.empty() || target || h.sink.batches().size() != before;
    }

    void key(std::string_view chord) {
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
};

// End and Home in turn: each walks the level of 1,000 items from an edge and moves focus.
void BM_MenuEndHome(benchmark::State& state) {
    Stage stage;
    constexpr std::string_view STEPS[] = {"end", "home"};
    // Each of the steps moves focus; one that does not would time nothing.
    for (const std::string_view step : STEPS) {
        const size_t before = stage.focus_moves;
        stage.key(step);
        stage.commit();
        if (stage.focus_moves == before) throw std::runtime_error("a step moved no focus: " + std::string(step));
    }
    size_t i = 0;
    for (auto _ : state) {
        stage.key(STEPS[i++ % 2]);
        stage.commit();
    }
}
BENCHMARK(BM_MenuEndHome)->Unit(benchmark::kMicrosecond);

// Page Down from the first item: the step (a walk of the level, the measurement of its items and
// container, which the core answers at its commit, and the page worked out from them), its commits
// and the focus move to the item it lands on. Home puts focus back on the first item outside the
// timing.
void BM_MenuPageDown(benchmark::State& state) {
    Stage stage;
    // Page Down moves focus; one that did not would time only half the step.
    const size_t before = stage.focus_moves;
    stage.key("pagedown");
    stage.commit();
    if (stage.focus_moves == before) throw std::runtime_error("Page Down moved no focus");
    stage.key("home");
    stage.commit();
    for (auto _ : state) {
        stage.key("pagedown");
        stage.commit();
        state.PauseTiming();
        stage.key("home");
        stage.commit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MenuPageDown)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
