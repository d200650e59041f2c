// A recorded canvas of 10,000 operations on a 1180 × 760 canvas view: replayed whole with cairo, and
// drawn again after one animated value moved, as the view does it (the area the change damages, the
// static head kept as a picture, the animated tail replayed over it). The recording's animated values
// sit in its last groups, as a chart's moving marks drawn over a still background do.
// Goals: the replay under 50 ms, the redraw under a tenth of the replay.

#include "canvas_recording.h"
#include "kiv-core/js/canvas/decode.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/canvas/replay.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

namespace cc = kiv_core::canvas;
namespace hc = kiv_host::canvas;
namespace pc = kiv_platform_macos::canvas;

constexpr double WIDTH = 1180, HEIGHT = 760;
constexpr int64_t OPERATIONS = 10000;
// The recording's groups from which every fourth reads animated values: its last sixteen.
constexpr int64_t ANIMATED_FROM = OPERATIONS / 14 - 16;

std::optional<cc::Drawing> recorded_drawing(benchmark::State& state) {
    const kiv_bench::Json records = kiv_bench::canvas_recording(OPERATIONS, ANIMATED_FROM);
    auto drawing = kiv_core::js::canvas::decode(kiv_core::js::host::JsonInput{&records}, records.size());
    if (!drawing) {
        state.SkipWithError(kiv_core::js::canvas::type_error(drawing.error()).c_str());
        return std::nullopt;
    }
    return std::move(*drawing);
}

// Every slot holds a disc radius of `radius`.
std::vector<std::pair<uint16_t, cc::AnimatedPropValue>> all_slots(const cc::Drawing& drawing, float radius) {
    std::vector<std::pair<uint16_t, cc::AnimatedPropValue>> values;
    for (size_t i = 0; i < drawing.slots.size(); ++i) values.push_back({uint16_t(i), cc::AnimatedPropValue::of(radius)});
    return values;
}

void ReplayWhole(benchmark::State& state) {
    auto drawing = recorded_drawing(state);
    if (!drawing) return;
    pc::Slots slots;
    for (const auto& [slot, value] : all_slots(*drawing, 6)) {
        if (slot >= slots.size()) slots.resize(size_t(slot) + 1);
        slots[slot] = value;
    }
    const pc::Images images;
    hc::Image image(int(WIDTH), int(HEIGHT), 1);
    for (auto _ : state) {
        hc::Canvas2D c(image);
        c.clear_rect({0, 0, WIDTH, HEIGHT});
        pc::Replay replay(c, slots, images);
        for (const auto& o : drawing->ops) replay.op(o);
    }
    image.flush();
    state.counters["ops"] = double(drawing->ops.size());
}
BENCHMARK(ReplayWhole)->Unit(benchmark::kMillisecond);

void RedrawAfterOneValueMoves(benchmark::State& state) {
    auto drawing = recorded_drawing(state);
    if (!drawing) return;
    auto view = kiv_platform_macos::view::KivView::create(5, kiv_platform_macos::view::ViewKind::Canvas,
                                                           kiv_core::ops::Tag::Canvas);
    pc::create(*view);
    const auto shown = std::make_shared<const cc::Drawing>(*drawing);
    pc::set(*view, shown, {});
    pc::set_args(*view, all_slots(*drawing, 6));
    hc::Image image(int(WIDTH), int(HEIGHT), 1);
    auto pass = [&](const kiv_host::geometry::Rect& clip) {
        hc::Canvas2D c(image);
        pc::draw(c, *view, clip, {}, pc::Pass::Main, WIDTH, HEIGHT, 1);
    };
    // Whole passes until the view keeps its static head as a picture, as a view on screen does after
    // its first frames.
    for (int i = 0; i < 40; ++i) pass({0, 0, WIDTH, HEIGHT});
    float radius = 6;
    double damaged = 0;
    for (auto _ : state) {
        radius = radius == 6 ? 9 : 6;
        const cc::Damage damage = pc::set_args(*view, {{uint16_t(0), cc::AnimatedPropValue::of(radius)}});
        kiv_host::geometry::Rect clip{0, 0, WIDTH, HEIGHT};
        if (damage.kind == cc::Damage::Kind::Rect) clip = {damage.x, damage.y, damage.width, damage.height};
        damaged = clip.width * clip.height / (WIDTH * HEIGHT);
        pass(clip);
    }
    image.flush();
    state.counters["damaged_share"] = damaged;
    state.counters["head_kept"] = view->state().parts().canvas->prefix ? 1 : 0;
}
BENCHMARK(RedrawAfterOneValueMoves)->Unit(benchmark::kMillisecond);

}  // namespace
