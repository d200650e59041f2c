// The colour picker per change, mounted in an engine core with layout. An OKLCH hue slider dragged
// by its thumb: each move a touch report to the engine core, the thumb's responder and the slider's
// controller, the hue set through the gamut search, the picker's "change", the restyle of the thumb
// and of a chroma slider's 13 gradient stops (each a gamut search) and the commit with layout (goal:
// under 0.5 ms a move). The character-cell area at its bound of 240 × 64 cells recoloured when the
// picker's value changes: every cell's colour again, the restyle of 15,360 cells and the commit with
// layout (goal: a frame, under 16 ms). Beside them, the model's share of the same changes alone.

#include "bench/library_core.h"
#include "kiv-base/color_picker/color_picker.h"
#include "kiv-base/color_picker/model.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/color.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace cp = kiv_base::color_picker;
namespace builder = kiv_core::element::builder;
using cp::ColorChannel;
using cp::ColorSpace;
using cp::Model;
using cp::Triple;
using kiv_core::color::Hsla;
using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;
using kiv_core::geometry::Points;

// --- the mounted picker ---

std::function<ElNode()>& picker_bench_view() {
    static std::function<ElNode()> view;
    return view;
}

struct PickerBenchRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_bench::ColorPickerRoot";
    static ElNode view(Props&, uint32_t) { return picker_bench_view()(); }
};

// A part given a fixed size: a one-cell grid stretches its only item both ways.
ElNode picker_bench_sized(const char* size, ElNode part) {
    return builder::View()
        .app_class(SharedString(std::string("grid grid-cols-1 grid-rows-1 ") + size))
        .child(std::move(part))
        .into_element();
}

struct PickerBenchStage {
    std::unique_ptr<kiv_core::testing::CoreHarness> h;
    // The node whose frames the last settle counted, and how many batches moved it.
    uint32_t watched = 0;
    size_t watched_frames = 0;
    size_t items = 0;

    PickerBenchStage(float width, float height, std::function<ElNode()> view,
                     const std::function<void(kiv_core::platform::Environment&)>& environment = {}) {
        h = std::make_unique<kiv_core::testing::CoreHarness>(width, height);
        kiv_bench::ready_library_core(*h, width, height);
        if (environment) {
            auto& comps = h->core.comps();
            auto entered = comps.runtime.enter();
            kiv_core::platform::Environment e = kiv_core::element::ambient::state().env->environment.get_untracked();
            environment(e);
            comps.runtime.set_environment(e);
        }
        picker_bench_view() = std::move(view);
        h->core.mount_root(kiv_core::element::component::Root::of<PickerBenchRoot>(
            [] { return kiv_core::element::component::NoProps{}; }));
        settle(true);
    }
    ~PickerBenchStage() { picker_bench_view() = nullptr; }

    // The first view whose accessibility label is `label`.
    uint32_t labelled(std::string_view label) const {
        for (const auto& batch : h->sink.batches())
            for (const auto& item : batch.items)
                if (const auto* v = std::get_if<kiv_core::mount::item::ViewProps>(&item))
                    if (v->props->accessibility.label && v->props->accessibility.label->view() == label) return v->id;
        std::fprintf(stderr, "nothing labelled %.*s\n", int(label.size()), label.data());
        std::abort();
    }

    // Runs the executor's ready tasks, commits and hands the layout reports back until nothing
    // changes, as the driver's turn does. The batches are kept while the tree mounts (to find its
    // nodes) and otherwise only looked through, as a platform would apply them.
    void settle(bool keep = false) {
        auto& core = h->core;
        for (int round = 0; round < 20; ++round) {
            {
                auto entered = core.comps().runtime.enter();
                core.comps().executor->poll_ready();
            }
            core.render_components();
            auto batch = core.commit();
            const bool mounted = batch.has_value();
            if (batch) {
                items += batch->items.size();
                for (const auto& item : batch->items)
                    if (const auto* f = std::get_if<kiv_core::mount::item::Frame>(&item); f && f->id == watched) {
                        ++watched_frames;
                        break;
                    }
                if (keep) h->sink.submit(std::move(*batch));
            }
            const bool told = kiv_bench::report_layouts(core);
            if (!told && !mounted) return;
        }
    }

    void touch(kiv_core::ops::TouchPhase phase, uint32_t target, float x, double ms) {
        kiv_core::ops::TouchPoint point;
        if (phase == kiv_core::ops::TouchPhase::Start) point.path = {target};
        point.pageX = x;
        point.pageY = 20;
        point.locationX = 8;
        point.locationY = 8;
        point.identifier = 1;
        point.target = target;
        point.changed = true;
        kiv_core::ops::TouchEvent event;
        event.touches = {point};
        event.timestamp = ms;
        event.phase = phase;
        {
            auto entered = h->core.comps().runtime.enter();
            h->core.touches(event);
        }
        settle();
    }

    void change(const std::function<void()>& f) {
        {
            auto entered = h->core.comps().runtime.enter();
            f();
        }
        settle();
    }
};

ElNode oklch_slider(ColorChannel channel, const char* label) {
    cp::ColorSliderProps props = cp::ColorSliderProps::initial();
    props.color_space = Prop<ColorSpace>(ColorSpace::Oklch);
    props.channel = Prop<ColorChannel>(channel);
    props.track_class = Prop<std::optional<SharedString>>(SharedString("h-4 rounded"));
    props.thumb_class = Prop<std::optional<SharedString>>(SharedString("w-4 h-4 rounded-full border-2 border-[#ffffff]"));
    props.fill_thumb = Prop<bool>(true);
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString(label));
    return ComponentElement<cp::ColorSlider>(std::move(props)).into_element();
}

// A picker with an OKLCH hue slider and an OKLCH chroma slider, 240 points long.
ElNode oklch_sliders() {
    cp::ColorPickerProps props = cp::ColorPickerProps::initial();
    props.default_value = Prop<Hsla>(Hsla::from(*kiv_core::style::Color::parse("#ff0066")));
    ElNode picker = ComponentElement<cp::ColorPicker>(std::move(props)).into_element();
    picker.children.push_back(builder::View()
                                  .app_class(SharedString("flex-col gap-2 p-2"))
                                  .child(picker_bench_sized("w-[240px] h-4", oklch_slider(ColorChannel::Hue, "Hue")))
                                  .child(picker_bench_sized("w-[240px] h-4", oklch_slider(ColorChannel::Chroma, "Chroma")))
                                  .into_element());
    return picker;
}

void BM_OklchSliderDragMove(benchmark::State& state) {
    PickerBenchStage stage(400, 200, oklch_sliders);
    const uint32_t thumb = stage.labelled("Hue");
    stage.watched = thumb;
    double ms = 0;
    stage.touch(kiv_core::ops::TouchPhase::Start, thumb, 8, ms += 16);
    stage.watched_frames = 0;
    // Two points a move along a triangle wave of 90 moves: on a 240-point track of 0..360 each
    // move turns the hue by 3 degrees.
    int64_t moves = 0;
    for (auto _ : state) {
        ++moves;
        const int64_t tri = moves % 180 < 90 ? moves % 180 : 180 - moves % 180;
        stage.touch(kiv_core::ops::TouchPhase::Move, thumb, 8 + 2.0f * float(tri), ms += 16);
    }
    // Every move must have moved the thumb on the screen, or the figure times nothing.
    if (stage.watched_frames < size_t(moves)) {
        std::fprintf(stderr, "%zu thumb frames for %lld moves\n", stage.watched_frames, (long long)moves);
        std::abort();
    }
    stage.touch(kiv_core::ops::TouchPhase::End, thumb, 8, ms += 16);
    state.SetLabel("goal: under 0.5 ms a move");
}
BENCHMARK(BM_OklchSliderDragMove)->Unit(benchmark::kMicrosecond);

constexpr size_t AREA_COLUMNS = 240, AREA_ROWS = 64;
constexpr float CELL_WIDTH = 8, CELL_HEIGHT = 16;

std::optional<kiv_core::element::reactive::Signal<std::optional<Hsla>>>& area_value() {
    static std::optional<kiv_core::element::reactive::Signal<std::optional<Hsla>>> value;
    return value;
}

// A picker whose value a script sets, around the character-cell area filling 240 × 64 cells.
ElNode cell_area() {
    area_value() = kiv_core::element::reactive::Signal<std::optional<Hsla>>::new_(Hsla{0, 1, 0.5f, 1});
    cp::ColorPickerProps props = cp::ColorPickerProps::initial();
    props.value = Prop<std::optional<Hsla>>(kiv_core::element::reactive::reactive_of<std::optional<Hsla>>(*area_value()));
    ElNode picker = ComponentElement<cp::ColorPicker>(std::move(props)).into_element();
    cp::ColorAreaProps area = cp::ColorAreaProps::initial();
    area.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Area"));
    picker.children.push_back(
        builder::View()
            .w(float(AREA_COLUMNS) * CELL_WIDTH)
            .h(float(AREA_ROWS) * CELL_HEIGHT)
            .child(ComponentElement<cp::ColorArea>(std::move(area)).into_element())
            .into_element());
    return picker;
}

void BM_CellAreaRecoloured(benchmark::State& state) {
    const float width = float(AREA_COLUMNS) * CELL_WIDTH, height = float(AREA_ROWS) * CELL_HEIGHT;
    PickerBenchStage stage(width, height, cell_area, [](kiv_core::platform::Environment& e) {
        e.idiom = kiv_core::platform::Idiom::Terminal;
        e.cell_size = kiv_core::geometry::Size<Points>{Points(CELL_WIDTH), Points(CELL_HEIGHT)};
    });
    // The grid must have laid itself out at its bound, or the figure times a smaller one.
    size_t cells = 0;
    for (const auto& batch : stage.h->sink.batches())
        for (const auto& item : batch.items)
            if (const auto* v = std::get_if<kiv_core::mount::item::ViewProps>(&item))
                if (v->props->accessibility.role == kiv_core::ops::AccessibilityRole::Image) ++cells;
    if (cells < AREA_COLUMNS * AREA_ROWS) {
        std::fprintf(stderr, "%zu cells mounted, not %zu\n", cells, AREA_COLUMNS * AREA_ROWS);
        std::abort();
    }
    float hue = 0;
    stage.items = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        hue = hue >= 0.99f ? 0 : hue + 0.01f;
        stage.change([hue] { area_value()->set(Hsla{hue, 1, 0.5f, 1}); });
        ++frames;
    }
    // Each value change must have restyled most cells (the dark and grey ones round to the same
    // colour whatever the hue), or the figure times nothing.
    if (stage.items < size_t(frames) * AREA_COLUMNS * AREA_ROWS / 2) {
        std::fprintf(stderr, "%zu items for %lld frames\n", stage.items, (long long)frames);
        std::abort();
    }
    state.counters["items_per_frame"] = double(stage.items) / double(frames);
    state.SetLabel("goal: a frame, under 16 ms");
}
BENCHMARK(BM_CellAreaRecoloured)->Unit(benchmark::kMillisecond);

// --- the model's share alone ---

// The hue set through the gamut search and the 13 stops of a chroma track sampled again.
void BM_ModelOnlyOklchSliderMove(benchmark::State& state) {
    // Far outside the gamut, so that every sample searches.
    Model m = Model{}.with_triple(ColorSpace::Oklch, {50, 0.4, 30});
    double hue = 0;
    std::vector<kiv_core::style::Color> stops(13);
    for (auto _ : state) {
        hue = hue >= 359 ? 0 : hue + 1.3;
        m = m.with_channel(ColorSpace::Oklch, ColorChannel::Hue, hue);
        for (size_t j = 0; j <= 12; ++j)
            stops[j] = kiv_core::style::Color::from(m.track(ColorSpace::Oklch, ColorChannel::Chroma, double(j) / 12));
        benchmark::DoNotOptimize(stops.data());
    }
    state.SetLabel("the model's share of a move");
}
BENCHMARK(BM_ModelOnlyOklchSliderMove)->Unit(benchmark::kMicrosecond);

// One HSB conversion per cell of the 240 × 64 grid for a new hue.
void BM_ModelOnlyCellAreaColours(benchmark::State& state) {
    std::vector<kiv_core::style::Color> cells(AREA_COLUMNS * AREA_ROWS);
    double hue = 0;
    for (auto _ : state) {
        hue = hue >= 359 ? 0 : hue + 1;
        for (size_t r = 0; r < AREA_ROWS; ++r)
            for (size_t c = 0; c < AREA_COLUMNS; ++c) {
                const Triple rgb = cp::rgb_of(ColorSpace::Hsb, {hue, double(c) / (AREA_COLUMNS - 1) * 100,
                                                                (1 - double(r) / (AREA_ROWS - 1)) * 100});
                cells[r * AREA_COLUMNS + c] = kiv_core::style::Color::rgba(uint8_t(rgb[0] * 255), uint8_t(rgb[1] * 255),
                                                                           uint8_t(rgb[2] * 255), 255);
            }
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetLabel("the model's share of a frame");
}
BENCHMARK(BM_ModelOnlyCellAreaColours)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
