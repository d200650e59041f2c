// The data table on the widget stage (the real driver on its engine thread, the surface, the
// headless host), each figure from the host event to the settled, presented frame. Goals, printed
// in each label:
//   the first frame at 1,000,000 rows x 50 columns (3,000 rows loaded)          under 30 ms
//   a wheel step and a held "pagedown" at 1,000,000 rows                        each under 8 ms
//   "end", the jump to the last row                                             under 8 ms
//   the engine's work for a wheel step and a pagedown at 1,000,000 rows         within 10 % of 1,000 rows
//   one move of a column's resize handle                                        under 8 ms
//   a fit over 1,000 loaded rows of 100,000-character cells                     under 30 ms
//   the table's share of a host sort (the proposal, then the host's sorted page) under 8 ms
// A 1,000 x 50 page handed over by a script is in the application stage's script bench below.
#include "kiv-base/data_table/data_table.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/perf/perf_monitor.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace dt = kiv_base::data_table;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetStageOptions;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;

double dt_stage_ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// An engine clock's duration (the performance monitor's records) in milliseconds.
double dt_stage_turns_ms(kiv_core::time::Duration d) { return double(d.secs) * 1000.0 + double(d.nanos) / 1e6; }

// The middle of the figures (the mean of the middle two for an even count); 0 for none.
double dt_stage_median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `rows` loaded rows of `columns` cells: numbers, short texts and, with `long_text`, the second
// column's cells all one shared text of that many characters.
dt::data::DataTableRows dt_stage_rows(size_t rows, size_t columns, size_t long_text = 0, bool descending = false) {
    dt::data::DataTableRows out(rows);
    for (size_t c = 0; c < columns; ++c) (void)out.named_column(fmt::format("c{}", c));
    const SharedString wide(std::string(long_text, 'w'));
    for (size_t c = 0; c < columns; ++c) {
        auto& column = out.named_column(fmt::format("c{}", c));
        for (size_t i = 0; i < rows; ++i) {
            const size_t r = descending ? rows - 1 - i : i;
            if (c == 1 && long_text > 0)
                column[i] = dt::data::Cell::text_of(wide);
            else if (c % 2 == 0)
                column[i] = dt::data::Cell::number(double(r * columns + c) / 4);
            else
                column[i] = dt::data::Cell::text_of(SharedString(fmt::format("cell {} {}", r, c)));
        }
    }
    return out;
}

struct DtStagePage {
    uint32_t row_count = 1'000'000;
    size_t loaded = 3'000;
    size_t columns = 50;
    size_t long_text = 0;
    // The host's half of a sort: the proposal comes back as the sort, with the page sorted its way.
    std::shared_ptr<std::optional<dt::data::DataTableRows>> sorted_page =
        std::make_shared<std::optional<dt::data::DataTableRows>>();

    WidgetStage::Build build() const {
        const DtStagePage self = *this;
        return [self](const Notes& notes) -> builder::ElNode {
            const auto sort = reactive::Signal<std::optional<dt::DataTableSort>>::new_(std::nullopt);
            const auto data = reactive::Signal<dt::data::DataTableRows>::new_(
                dt_stage_rows(self.loaded, self.columns, self.long_text));
            dt::DataTableProps props = dt::DataTableProps::initial();
            dt::DataTableColumns columns(self.columns);
            for (size_t c = 0; c < self.columns; ++c) {
                columns[c].key = SharedString(fmt::format("c{}", c));
                columns[c].title = SharedString(fmt::format("Column {}", c));
                columns[c].width = kiv_core::geometry::Points(120);
                columns[c].sortable = true;
                if (c == 0) columns[c].fixed = dt::ColumnFixed::Left;
                // A fitted column of long texts stays in the window, its handle within reach.
                if (c == 1 && self.long_text > 0) columns[c].max_width = kiv_core::geometry::Points(400);
            }
            props.columns = Prop<dt::DataTableColumns>(std::move(columns));
            props.data = Prop<dt::data::DataTableRows>(reactive::reactive_of<dt::data::DataTableRows>(data));
            props.row_count = Prop<std::optional<uint32_t>>(std::optional<uint32_t>(self.row_count));
            props.sort = Prop<std::optional<dt::DataTableSort>>(reactive::reactive_of<std::optional<dt::DataTableSort>>(sort));
            props.row_header = Prop<std::optional<bool>>(std::optional<bool>(true));
            const auto sorted_page = self.sorted_page;
            return component::ComponentElement<dt::DataTable>(std::move(props))
                .app_class(SharedString("w-[760px] h-[560px]"))
                .on_event(builder::Listener<dt::DataTableEvent>::of_event(
                    [notes, sort, data, sorted_page](const dt::DataTableEvent& e) {
                        if (e.kind == dt::DataTableEvent::Kind::ColumnResize) notes.add("resize");
                        if (e.kind != dt::DataTableEvent::Kind::SortChange) return;
                        notes.add("sort");
                        sort.set(e.sort);
                        if (*sorted_page) data.set(**sorted_page);
                    }))
                .into_element();
        };
    }
};

constexpr WidgetStageOptions DT_STAGE_WINDOW{.width = 800, .height = 600};

// Rows are 32 points under a 32-point header, the table starting 16 points in; the row numbers take
// the first 56 points.
constexpr float DT_STAGE_BODY_X = 16 + 56 + 200;
constexpr float DT_STAGE_BODY_Y = 16 + 32 + 40;

void DataTableStageFirstFrame(benchmark::State& state) {
    DtStagePage page;
    page.row_count = uint32_t(state.range(0));
    page.loaded = std::min<size_t>(3'000, page.row_count);
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        WidgetStage stage(page.build(), DT_STAGE_WINDOW);
        const double ms = dt_stage_ms(std::chrono::steady_clock::now() - at);
        if (!stage.started()) {
            state.SkipWithError("the table did not mount");
            return;
        }
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: the first settled frame under 30 ms, alike at 1,000 and 1,000,000 rows");
}
BENCHMARK(DataTableStageFirstFrame)->Arg(1'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void DataTableStageWheel(benchmark::State& state) {
    DtStagePage page;
    page.row_count = uint32_t(state.range(0));
    page.loaded = std::min<size_t>(3'000, page.row_count);
    WidgetStage stage(page.build(), DT_STAGE_WINDOW);
    if (!stage.started()) {
        state.SkipWithError("the table did not mount");
        return;
    }
    double slowest = 0;
    bool down = true;
    int step = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        // 40 steps down, then 40 back: every step moves the rows.
        stage.app().wheel(DT_STAGE_BODY_X, DT_STAGE_BODY_Y, 0, down ? -120 : 120);
        if (++step % 40 == 0) down = !down;
        const double ms = dt_stage_ms(std::chrono::steady_clock::now() - at);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: each wheel step's frame under 8 ms, alike at 1,000 and 1,000,000 rows");
}
BENCHMARK(DataTableStageWheel)->Arg(1'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(80);

// A row pressed and the table focused, for its keys.
bool dt_stage_focus(WidgetStage& stage) {
    return stage.press(DT_STAGE_BODY_X, DT_STAGE_BODY_Y) && stage.release(DT_STAGE_BODY_X, DT_STAGE_BODY_Y) && stage.tab();
}

// A key pressed (`repeat`: again, as a held key repeats) and the frame that shows what it did: the
// engine's turn, its batch mounted and one display frame presented. The frames that follow (the
// scroll bar's fade, which a display runs without the engine) are not waited for. False when the
// key changed nothing on the screen.
bool dt_stage_key_frame(WidgetStage& stage, uint16_t code, bool repeat = false) {
    kiv_host::window::Event down;
    down.type = kiv_host::window::EventType::KeyDown;
    down.timestamp = stage.app().host().media_clock().now();
    down.key_code = code;
    down.is_repeat = repeat;
    const uint64_t before = stage.app().batches();
    stage.app().host().inject(stage.app().window(), down);
    if (!stage.app().settle_between_frames()) return false;
    stage.app().frames(1);
    return stage.app().settle_between_frames() && stage.app().batches() > before;
}

// One wheel step over the rows and the frame that shows them moved: the native scroller moves
// at once, reports its new position to the engine with the next display frame, and the frame after
// the engine's batch shows it. The frames that follow (the end of the wheel gesture, the scroll
// bar's fade) are not waited for. False when no batch came within a few frames.
bool dt_stage_wheel_frame(WidgetStage& stage, double dy) {
    kiv_host::window::Event e;
    e.type = kiv_host::window::EventType::ScrollWheel;
    e.timestamp = stage.app().host().media_clock().now();
    e.location = {DT_STAGE_BODY_X, DT_STAGE_BODY_Y};
    e.delta_y = dy;
    e.precise_deltas = true;
    const uint64_t before = stage.app().batches();
    stage.app().host().inject(stage.app().window(), e);
    if (!stage.app().settle_between_frames()) return false;
    for (int frame = 0; frame < 4 && stage.app().batches() == before; ++frame) {
        stage.app().frames(1);
        if (!stage.app().settle_between_frames()) return false;
    }
    if (stage.app().batches() == before) return false;
    stage.app().frames(1);
    return stage.app().settle_between_frames();
}

// The key let go, and everything it set going (the scroll bar's fade) settled.
bool dt_stage_key_up(WidgetStage& stage, uint16_t code) {
    kiv_host::window::Event up;
    up.type = kiv_host::window::EventType::KeyUp;
    up.timestamp = stage.app().host().media_clock().now();
    up.key_code = code;
    return stage.app().send(up);
}

// "pagedown" held (its repeats, one a frame) or "end" pressed, each timed from the host event to
// the frame that shows the rows. Beside it the engine's turns in that time, as the performance
// overlay records them, and for "end" the time until the stage is quiet again (the key let go and
// the scroll bar's fade stepped frame by frame to its end, each frame a round trip to the engine).
void DataTableStageKey(benchmark::State& state) {
    DtStagePage page;
    page.row_count = uint32_t(state.range(0));
    page.loaded = std::min<size_t>(3'000, page.row_count);
    WidgetStage stage(page.build(), DT_STAGE_WINDOW);
    if (!stage.started() || !dt_stage_focus(stage)) {
        state.SkipWithError("the table did not mount");
        return;
    }
    const bool end = state.range(1) != 0;
    namespace key = kiv_host::window::key;
    auto monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
    stage.app().surface().set_perf_monitor(monitor);
    // The monitor reaches the engine in a turn of its own.
    (void)stage.app().settle();
    std::vector<double> frame_ms, engine_ms, settled_ms;
    bool held = false;
    for (auto _ : state) {
        (void)monitor->take_turns();
        const auto at = std::chrono::steady_clock::now();
        const bool shown = dt_stage_key_frame(stage, end ? key::END : key::PAGE_DOWN, held);
        const double ms = dt_stage_ms(std::chrono::steady_clock::now() - at);
        const kiv_engine::perf::TurnRecord turns = monitor->take_turns();
        if (!shown) {
            state.SkipWithError("the key moved nothing");
            return;
        }
        frame_ms.push_back(ms);
        engine_ms.push_back(dt_stage_turns_ms(turns.total));
        state.SetIterationTime(ms / 1000.0);
        if (!end) {
            held = true;
            continue;
        }
        // "end" and "home" in turn, so that every "end" jumps the whole table.
        state.PauseTiming();
        const bool up = dt_stage_key_up(stage, key::END);
        settled_ms.push_back(dt_stage_ms(std::chrono::steady_clock::now() - at));
        const bool home = up && stage.key(key::HOME);
        state.ResumeTiming();
        if (!home) {
            state.SkipWithError("the table did not settle");
            return;
        }
    }
    if (held) (void)dt_stage_key_up(stage, key::PAGE_DOWN);
    stage.app().surface().set_perf_monitor(nullptr);
    state.counters["median_ms"] = dt_stage_median(frame_ms);
    state.counters["slowest_ms"] = frame_ms.empty() ? 0.0 : *std::max_element(frame_ms.begin(), frame_ms.end());
    state.counters["engine_ms"] = dt_stage_median(engine_ms);
    if (end) state.counters["settled_ms"] = dt_stage_median(settled_ms);
    state.SetLabel(end ? "goal: the jump to the last row under 8 ms" : "goal: each held pagedown's frame under 8 ms");
}
BENCHMARK(DataTableStageKey)
    ->Args({1'000, 0})
    ->Args({1'000'000, 0})
    ->Args({1'000, 1})
    ->Args({1'000'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The engine's work for one frame of scrolling, as the performance overlay records the engine's
// turns: the same interaction on a table of 1,000 rows (all loaded) and of 1,000,000 rows (3,000
// loaded), side by side on two stages, each frame taken on one and then on the other so that both
// see the same load. `range(0)`: 0 wheel steps (20 down, then 20 back), 1 keys ("pagedown" held for
// 20 frames, then "pageup"), each to the frame that shows it. The figures are medians over
// the frames, of the engine's turns from the host event on: real time, and the engine thread's
// processor time, which the machine's other work does not lengthen.
//
// A wheel step moves both tables by its 120 points, about four rows: the small one's native
// scroller takes it, while the large one's rows are spread over a capped native scroller (about
// 10.7 content points a native point) and the table takes the wheel itself, moving its scroller
// to match.
void DataTableStageEngineTime(benchmark::State& state) {
    const bool wheel = state.range(0) == 0;
    DtStagePage small_page;
    small_page.row_count = 1'000;
    small_page.loaded = 1'000;
    DtStagePage large_page;
    WidgetStage small(small_page.build(), DT_STAGE_WINDOW);
    WidgetStage large(large_page.build(), DT_STAGE_WINDOW);
    if (!small.started() || !large.started() || (!wheel && (!dt_stage_focus(small) || !dt_stage_focus(large)))) {
        state.SkipWithError("the table did not mount");
        return;
    }
    auto small_monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
    auto large_monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
    small.app().surface().set_perf_monitor(small_monitor);
    large.app().surface().set_perf_monitor(large_monitor);
    // The monitors reach the engines in turns of their own.
    (void)small.app().settle();
    (void)large.app().settle();
    namespace key = kiv_host::window::key;
    std::vector<double> small_real, small_cpu, large_real, large_cpu;
    // One frame on a stage: the wheel step (the stage then settled, untimed), or the key
    // (`again`: held since the last frame).
    const auto frame = [&](WidgetStage& stage, kiv_engine::perf::PerfMonitor& monitor, bool forward, bool again) {
        (void)monitor.take_turns();
        const bool done = wheel ? dt_stage_wheel_frame(stage, forward ? -120 : 120)
                                : dt_stage_key_frame(stage, forward ? key::PAGE_DOWN : key::PAGE_UP, again);
        const kiv_engine::perf::TurnRecord turns = monitor.take_turns();
        if (wheel && done) {
            state.PauseTiming();
            const bool settled = stage.app().settle();
            state.ResumeTiming();
            return std::pair(settled, turns);
        }
        return std::pair(done, turns);
    };
    int step = 0;
    for (auto _ : state) {
        const bool forward = step % 40 < 20;
        const bool again = step % 20 != 0;
        // The other key is let go before this one goes down.
        if (!wheel && !again && step > 0) {
            state.PauseTiming();
            const uint16_t other = forward ? key::PAGE_UP : key::PAGE_DOWN;
            const bool up = dt_stage_key_up(small, other) && dt_stage_key_up(large, other);
            state.ResumeTiming();
            if (!up) {
                state.SkipWithError("the tables did not settle");
                return;
            }
        }
        ++step;
        const auto [small_done, small_turns] = frame(small, *small_monitor, forward, again);
        const auto [large_done, large_turns] = frame(large, *large_monitor, forward, again);
        if (!small_done || !large_done) {
            state.SkipWithError("a frame did not show");
            return;
        }
        small_real.push_back(dt_stage_turns_ms(small_turns.total));
        small_cpu.push_back(dt_stage_turns_ms(small_turns.total_cpu));
        large_real.push_back(dt_stage_turns_ms(large_turns.total));
        large_cpu.push_back(dt_stage_turns_ms(large_turns.total_cpu));
        state.SetIterationTime(large_real.back() / 1000.0);
    }
    small.app().surface().set_perf_monitor(nullptr);
    large.app().surface().set_perf_monitor(nullptr);
    const double small_ms = dt_stage_median(small_real);
    const double large_ms = dt_stage_median(large_real);
    const double small_cpu_ms = dt_stage_median(small_cpu);
    const double large_cpu_ms = dt_stage_median(large_cpu);
    state.counters["engine_ms_1k"] = small_ms;
    state.counters["engine_ms_1m"] = large_ms;
    state.counters["ratio"] = small_ms > 0 ? large_ms / small_ms : 0.0;
    state.counters["engine_cpu_ms_1k"] = small_cpu_ms;
    state.counters["engine_cpu_ms_1m"] = large_cpu_ms;
    state.counters["cpu_ratio"] = small_cpu_ms > 0 ? large_cpu_ms / small_cpu_ms : 0.0;
    state.SetLabel(wheel ? "goal: a wheel step's engine time at 1,000,000 rows within 10 % of 1,000 rows (ratio under 1.1)"
                         : "goal: a held pagedown's engine time at 1,000,000 rows within 10 % of 1,000 rows (ratio under 1.1)");
}
BENCHMARK(DataTableStageEngineTime)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(80);

// The pointer, button held, a frame after its last step.
bool dt_stage_drag_to(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event e;
    e.type = kiv_host::window::EventType::LeftMouseDragged;
    e.location = {x, y};
    e.pressed_buttons = 1;
    return stage.app().advance(kiv_core::time::Duration::from_millis(16)) && stage.app().send(e);
}

void DataTableStageResizeMove(benchmark::State& state) {
    DtStagePage page;
    WidgetStage stage(page.build(), DT_STAGE_WINDOW);
    const auto line = stage.started() ? stage.view("resize:c2") : std::nullopt;
    if (!line) {
        state.SkipWithError("the table did not mount");
        return;
    }
    const float x = float(line->frame.x) + 0.5f;
    const float y = float(line->frame.y + line->frame.height / 2);
    stage.press(x, y);
    double slowest = 0;
    int step = 0;
    for (auto _ : state) {
        // Out 100 points and back, 5 at a time.
        const int k = step++ % 40;
        const float to = x + 5.0f * float(k < 20 ? k + 1 : 39 - k);
        const auto at = std::chrono::steady_clock::now();
        dt_stage_drag_to(stage, to, y);
        const double ms = dt_stage_ms(std::chrono::steady_clock::now() - at);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    stage.release(x, y);
    if (stage.notes().empty()) {
        state.SkipWithError("no move resized the column");
        return;
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: each move of the handle to its frame under 8 ms (a frame's clock step included)");
}
BENCHMARK(DataTableStageResizeMove)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(80);

void DataTableStageFit(benchmark::State& state) {
    DtStagePage page;
    page.row_count = 1'000;
    page.loaded = 1'000;
    page.columns = 8;
    page.long_text = 100'000;
    WidgetStage stage(page.build(), DT_STAGE_WINDOW);
    if (!stage.started() || !stage.view("resize:c1")) {
        state.SkipWithError("the table did not mount");
        return;
    }
    double slowest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A narrower column first (the fit makes it 400 wide), so that every fit changes it; then
        // the first press.
        stage.clear_notes();
        const auto line = stage.view("resize:c1");
        const float x = float(line->frame.x) + 0.5f;
        const float y = float(line->frame.y + line->frame.height / 2);
        stage.press(x, y);
        dt_stage_drag_to(stage, x - 100, y);
        stage.release(x - 100, y);
        const auto narrow = stage.view("resize:c1");
        const float nx = float(narrow->frame.x) + 0.5f;
        stage.app().advance(kiv_core::time::Duration::from_millis(500));
        stage.press(nx, y);
        stage.release(nx, y);
        stage.clear_notes();
        state.ResumeTiming();
        const auto at = std::chrono::steady_clock::now();
        stage.press(nx, y);
        stage.release(nx, y);
        const double ms = dt_stage_ms(std::chrono::steady_clock::now() - at);
        if (stage.notes().empty()) {
            state.SkipWithError("the second press did not fit the column");
            return;
        }
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: the second press, the fit and its frame under 30 ms");
}
BENCHMARK(DataTableStageFit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void DataTableStageSort(benchmark::State& state) {
    DtStagePage page;
    // What the host's sort brings back, made before: the host pays for the sort itself.
    *page.sorted_page = dt_stage_rows(page.loaded, page.columns, 0, true);
    WidgetStage stage(page.build(), DT_STAGE_WINDOW);
    if (!stage.started() || !stage.view("sort:c3")) {
        state.SkipWithError("the table did not mount");
        return;
    }
    double slowest = 0;
    for (auto _ : state) {
        stage.clear_notes();
        const auto at = std::chrono::steady_clock::now();
        stage.click("sort:c3");
        const double ms = dt_stage_ms(std::chrono::steady_clock::now() - at);
        if (stage.notes().empty()) {
            state.SkipWithError("no sort was proposed");
            return;
        }
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: the press, the proposal, the host's sorted page and the frame under 8 ms");
}
BENCHMARK(DataTableStageSort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A script hands the table a new 1,000 x 50 page (made before the press) when a button is pressed.
constexpr std::string_view DT_STAGE_PAGE_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { DataTable } from "kiv/base";

const columns = [];
for (let c = 0; c < 50; c++) columns.push({ key: "c" + c, title: "Column " + c, width: 120 });
function makePage(seed) {
  const page = [];
  for (let r = 0; r < 1000; r++) {
    const row = [];
    for (let c = 0; c < 50; c++) row.push(c % 3 === 0 ? (r * 50 + c + seed) / 4 : c % 3 === 1 ? "cell " + r + " " + c + " " + seed : r % 2 === 0);
    page.push(row);
  }
  return page;
}
const pages = [makePage(0), makePage(1)];
const data = signal(pages[0]);
let next = 1;

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const go = element("view");
  prop(go, "style", { height: 30, backgroundColor: "#dddddd" });
  prop(go, "onPress", () => { data.set(pages[next]); next = 1 - next; });
  const label = element("text");
  insert(label, "next page");
  append(go, label);
  append(page, go);
  append(page, DataTable({ style: { height: 500 }, columns, get data() { return data(); }, rowCount: 1000000 }));
  return page;
}

mount(Page);
)";

void DataTableStageScriptPage(benchmark::State& state) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(DT_STAGE_PAGE_BUNDLE);
    kiv_platform_macos::testing::StageOptions options;
    options.width = 800;
    options.height = 600;
    options.name = "DataTablePages";
    options.script = std::move(script);
    kiv_platform_macos::testing::AppStage stage(component::Root{}, options);
    const auto go = stage.started() ? stage.find_text("next page") : std::nullopt;
    if (!go || !stage.find_text("cell 0 1 0")) {
        state.SkipWithError("the script's table did not mount");
        return;
    }
    const float x = float(go->frame.x + go->frame.width / 2);
    const float y = float(go->frame.y + go->frame.height / 2);
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        stage.click(x, y);
        const double ms = dt_stage_ms(std::chrono::steady_clock::now() - at);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    if (!stage.find_text("cell 0 1 0") && !stage.find_text("cell 0 1 1")) {
        state.SkipWithError("the pages did not show");
        return;
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: a 1,000 x 50 page from the script's press to its frame under 5 ms");
}
BENCHMARK(DataTableStageScriptPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
