// A carousel of 1,000 slides mounted in an engine core with layout: each step presses the bound
// "right" key (the carousel holds focus), commits what the step changed, reports the scroll's end
// at the new slide and commits again. The time per iteration is the microseconds of one step with
// its settle; the goal is under 1 ms.

#include "bench/library_core.h"
#include "kiv-base/carousel/carousel.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

using namespace kiv_base::carousel;
namespace builder = kiv_core::element::builder;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;

constexpr uint32_t SLIDES = 1000;
constexpr float SLIDE = 200;

builder::ElNode deck() {
    CarouselProps props = CarouselProps::initial();
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Slides"));
    builder::ElNode content = ComponentElement<CarouselContent>(CarouselContentProps::initial())
                                  .app_class(SharedString("w-[200px]"))
                                  .into_element();
    for (uint32_t i = 0; i < SLIDES; ++i) {
        builder::ElNode item = ComponentElement<CarouselItem>(LabelledProps::initial()).into_element();
        item.children.push_back(builder::View().w(SLIDE).h(100).into_element());
        content.children.push_back(std::move(item));
    }
    builder::ElNode carousel = ComponentElement<Carousel>(std::move(props)).into_element();
    carousel.children.push_back(std::move(content));
    return carousel;
}

struct BenchRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_bench::CarouselRoot";
    static builder::ElNode view(Props&, uint32_t) { return deck(); }
};

// The carousel mounted in a core, with the platform's part played: key commands from the key map
// the core installed, the focus event on the carousel, and scroll ends on the track.
struct Stage {
    kiv_core::testing::CoreHarness h{800.0f, 400.0f};
    std::shared_ptr<const kiv_core::ops::KeyBindingList> keymap;
    uint32_t region = 0;
    uint32_t track = 0;
    // The scroll commands the core sent to the track.
    size_t scrolls = 0;

    Stage() {
        kiv_bench::ready_library_core(h, 800, 400);
        h.core.mount_root(kiv_core::element::component::Root::of<BenchRoot>(
            [] { return kiv_core::element::component::NoProps{}; }));
        commit();
        commit();
        if (!region || !track) throw std::runtime_error("the carousel did not mount");
        h.core.component_event(region, kiv_core::ops::EventKind::Focus, {});
        commit();
    }

    // One engine pass as the driver runs it: render, commit with layout, then hand the events the
    // commit raised (layout reports among them) to the components' listeners; again while they
    // change something.
    void commit() {
        for (int pass = 0; pass < 4; ++pass) {
            if (!commit_once()) return;
        }
    }

    bool commit_once() {
        h.core.render_components();
        const size_t before = h.sink.batches().size();
        h.commit();
        const auto events = kiv_bench::hand_back_events(h.core);
        const auto& batches = h.sink.batches();
        for (size_t b = before; b < batches.size(); ++b)
            for (const auto& item : batches[b].items) {
                namespace mi = kiv_core::mount::item;
                if (const auto* k = std::get_if<mi::Keymap>(&item)) keymap = k->keymap;
                if (const auto* v = std::get_if<mi::ViewProps>(&item); v && !region &&
                    v->props->accessibility.role == kiv_core::ops::AccessibilityRole::Region)
                    region = v->id;
                if (const auto* c = std::get_if<mi::Create>(&item); c && !track && c->tag == kiv_core::ops::Tag::Scroll)
                    track = c->id;
                if (const auto* c = std::get_if<mi::Command>(&item); c && c->id == track) ++scrolls;
            }
        return !events.empty() || h.sink.batches().size() != before;
    }

    void right() {
        const auto keystroke = kiv_core::keymap::Keystroke::parse_with("right", false);
        for (const auto& binding : *keymap->bindings) {
            if (!(binding.keystroke == *keystroke)) continue;
            kiv_core::ops::payload::Value id{kiv_core::ops::PayloadValue::number(double(binding.command))};
            h.core.component_event(kiv_core::ops::ROOT_NODE, kiv_core::ops::EventKind::KeyCommand,
                                   kiv_core::ops::EventPayload(id));
            return;
        }
        throw std::runtime_error("no binding for right");
    }

    void scroll_end(float at) {
        kiv_core::ops::payload::Offset end{kiv_core::ops::PagePoint{kiv_core::geometry::Points(at), {}}};
        h.core.component_event(track, kiv_core::ops::EventKind::ScrollEnd, kiv_core::ops::EventPayload(end));
    }
};

void BM_CarouselStepAndSettle(benchmark::State& state) {
    Stage stage;
    uint32_t at = 0;
    // A step that sends no scroll would time nothing.
    const size_t before = stage.scrolls;
    stage.right();
    stage.commit();
    if (stage.scrolls != before + 1) {
        fprintf(stderr, "region %u track %u bindings %zu scrolls %zu\n", stage.region, stage.track,
                stage.keymap && stage.keymap->bindings ? stage.keymap->bindings->size() : 0, stage.scrolls);
        throw std::runtime_error("a step sent no scroll");
    }
    stage.scroll_end(SLIDE);
    stage.commit();
    at = 1;
    for (auto _ : state) {
        stage.right();
        stage.commit();
        ++at;
        stage.scroll_end(float(at) * SLIDE);
        stage.commit();
        // The last slide: back to the start, outside the timing.
        if (at + 1 >= SLIDES) {
            state.PauseTiming();
            at = 0;
            const auto keystroke = kiv_core::keymap::Keystroke::parse_with("home", false);
            for (const auto& binding : *stage.keymap->bindings)
                if (binding.keystroke == *keystroke) {
                    kiv_core::ops::payload::Value id{kiv_core::ops::PayloadValue::number(double(binding.command))};
                    stage.h.core.component_event(kiv_core::ops::ROOT_NODE, kiv_core::ops::EventKind::KeyCommand,
                                                 kiv_core::ops::EventPayload(id));
                }
            stage.commit();
            stage.scroll_end(0);
            stage.commit();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_CarouselStepAndSettle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
