// The code editor on the widget stage (the real driver on its engine thread, the surface, the
// headless host) with long texts: the first frame after a 1,000,000-line text is set (goal: under
// 200 ms); wheel steps inside the row window (no row rebuilt, frames under 8 ms) and steps that
// move it (under 8 ms of engine time); `setScrollOffset` to the end (its frame under 16 ms); a
// typed character to the presented frame at 10,000 and 1,000,000 lines (under 8 ms and 16 ms) and
// at the end of one line of 10 MiB (under 2 ms); a theme switch (nothing rebuilt, under 16 ms);
// Ctrl+End in a 100 MB file (under 50 ms to the frame) and a wheel notch at the end of 10,000,000
// lines (within 8.3 ms); a double click in a word of 10 MiB (within 8.3 ms). Engine time is the engine thread's CPU time over the step; views made count
// the views the step mounted anew.
#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/editor_page.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/core.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_base::editor::Editor;
using kiv_base::editor::EditorProps;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetStageOptions;
using kiv_core::element::SharedString;

double editor_bench_ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::shared_ptr<const std::string> editor_bench_text(size_t lines) {
    auto text = std::make_shared<std::string>();
    text->reserve(lines * 24);
    for (size_t i = 0; i < lines; ++i) fmt::format_to(std::back_inserter(*text), "let value_{} = {};\n", i, i * 7);
    return text;
}

// The engine thread's CPU time so far, in milliseconds.
double editor_bench_engine_cpu_ms(WidgetStage& stage) {
    double ms = 0;
    stage.app().on_engine([&](kiv_core::core::Core&) {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        ms = double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    });
    return ms;
}

// The ids of the mounted views.
std::set<uint32_t> editor_bench_view_ids(const WidgetStage& stage) {
    std::set<uint32_t> out;
    for (const auto& v : stage.views()) out.insert(v.id);
    return out;
}

// How many of the mounted views are not among `before`.
size_t editor_bench_views_made(const WidgetStage& stage, const std::set<uint32_t>& before) {
    size_t made = 0;
    for (const auto& v : stage.views()) made += before.count(v.id) == 0 ? 1 : 0;
    return made;
}

WidgetStage::Build editor_bench_page(std::shared_ptr<const std::string> text) {
    return [text](const Notes& notes) -> builder::ElNode {
        EditorProps props = EditorProps::initial();
        props.default_value = kiv_core::element::prop::Prop<std::optional<SharedString>>(SharedString(*text));
        return component::ComponentElement<Editor>(std::move(props))
            .app_class(SharedString("w-[640px] h-[400px]"))
            .on_event(builder::Listener<kiv_base::editor::EditorEvent>::of_event(
                [notes](const kiv_base::editor::EditorEvent& e) {
                    if (e.kind == kiv_base::editor::EditorEvent::Kind::Change) notes.add("change");
                }))
            .into_element();
    };
}

void EditorFirstFrame(benchmark::State& state) {
    const auto text = editor_bench_text(size_t(state.range(0)));
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        WidgetStage stage(editor_bench_page(text), WidgetStageOptions{.width = 680, .height = 440});
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        if (!stage.started()) {
            state.SkipWithError("the editor did not mount");
            return;
        }
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: the stage started and settled with the first frame under 200 ms");
}
BENCHMARK(EditorFirstFrame)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void EditorWheelStep(benchmark::State& state) {
    WidgetStage stage(editor_bench_page(editor_bench_text(1'000'000)), WidgetStageOptions{.width = 680, .height = 440});
    if (!stage.started()) {
        state.SkipWithError("the editor did not mount");
        return;
    }
    const double step = double(state.range(0));
    double slowest = 0, engine = 0, engine_slowest = 0;
    size_t made = 0;
    bool down = true;
    for (auto _ : state) {
        state.PauseTiming();
        const auto before = editor_bench_view_ids(stage);
        const double engine_at = editor_bench_engine_cpu_ms(stage);
        state.ResumeTiming();
        const auto at = std::chrono::steady_clock::now();
        // Down and back up, so that every step moves (a negative delta scrolls toward the end).
        stage.app().wheel(300, 200, 0, down ? -step : step);
        down = !down;
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        const double engine_ms = editor_bench_engine_cpu_ms(stage) - engine_at;
        engine += engine_ms;
        engine_slowest = std::max(engine_slowest, engine_ms);
        made += editor_bench_views_made(stage, before);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["slowest_ms"] = slowest;
    state.counters["engine_ms"] = engine / n;
    state.counters["engine_slowest_ms"] = engine_slowest;
    state.counters["views_made"] = double(made) / n;
    state.SetLabel(step < 100 ? "goal: no row rebuilt, a settled wheel step under 8 ms"
                              : "goal: under 8 ms of engine time a step");
}
// 12 points stay inside the row window; 4,000 points move it.
BENCHMARK(EditorWheelStep)->Arg(12)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void EditorTypedCharacter(benchmark::State& state) {
    WidgetStage stage(editor_bench_page(editor_bench_text(size_t(state.range(0)))),
                      WidgetStageOptions{.width = 680, .height = 440});
    // A press on the first row's text (the rows box itself is as tall as the whole text).
    if (!stage.started() || !stage.press(300, 30) || !stage.release(300, 30)) {
        state.SkipWithError("the editor did not mount");
        return;
    }
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        stage.type("x");
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    if (stage.notes().empty()) {
        state.SkipWithError("no typed character reached the text");
        return;
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel(state.range(0) > 100'000 ? "goal: under 16 ms to the settled frame"
                                            : "goal: under 8 ms to the settled frame");
}
BENCHMARK(EditorTypedCharacter)->Arg(10'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A character typed at the end of one line of 10 MiB: the key to its settled frame, the caret
// placed there by End.
void EditorTypedCharacterInALongLine(benchmark::State& state) {
    auto text = std::make_shared<std::string>(size_t(10) << 20, 'a');
    *text += " THE_END_MARK";
    WidgetStage stage(editor_bench_page(text), WidgetStageOptions{.width = 680, .height = 440});
    if (!stage.started() || !stage.press(300, 30) || !stage.release(300, 30) ||
        !stage.key(kiv_host::window::key::END)) {
        state.SkipWithError("the editor did not mount");
        return;
    }
    // The first key measures what End left unmeasured; the steps after it are the ones timed.
    stage.type("x");
    double slowest = 0, engine = 0;
    for (auto _ : state) {
        const double engine_at = editor_bench_engine_cpu_ms(stage);
        const auto at = std::chrono::steady_clock::now();
        stage.type("x");
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
        engine += editor_bench_engine_cpu_ms(stage) - engine_at;
    }
    if (stage.notes().empty()) {
        state.SkipWithError("no typed character reached the text");
        return;
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["engine_ms"] = engine / double(state.iterations());
    state.SetLabel("goal: under 2 ms to the settled frame");
}
BENCHMARK(EditorTypedCharacterInALongLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// `setScrollOffset` to the end of the text and back to the top, each until its frame is presented.
void EditorScrollOffsetToTheEnd(benchmark::State& state) {
    WidgetStage stage(editor_bench_page(editor_bench_text(1'000'000)), WidgetStageOptions{.width = 680, .height = 440});
    if (!stage.started()) {
        state.SkipWithError("the editor did not mount");
        return;
    }
    double slowest = 0;
    bool to_end = true;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        const float y = to_end ? 1e9f : 0.f;
        kiv_base::editor::testing::ed_with_component(stage, [y](const kiv_base::editor::controller::Ed& ed) { ed.set_scroll_offset(0, y); });
        const bool settled = stage.app().settle();
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        if (!settled) {
            state.SkipWithError("the scroll did not settle");
            return;
        }
        to_end = !to_end;
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    if (!stage.app().find_text("let value_999999 = 6999993;") && !stage.app().find_text("let value_0 = 0;")) {
        state.SkipWithError("neither end of the text is shown");
        return;
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: the frame under 16 ms");
}
BENCHMARK(EditorScrollOffsetToTheEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The appearance switched between light and dark, until the recoloured frame is presented.
void EditorThemeSwitch(benchmark::State& state) {
    WidgetStage stage(editor_bench_page(editor_bench_text(10'000)), WidgetStageOptions{.width = 680, .height = 440});
    if (!stage.started()) {
        state.SkipWithError("the editor did not mount");
        return;
    }
    double slowest = 0;
    size_t made = 0;
    bool dark = true;
    for (auto _ : state) {
        state.PauseTiming();
        const auto before = editor_bench_view_ids(stage);
        state.ResumeTiming();
        const auto at = std::chrono::steady_clock::now();
        const bool switched = stage.app().set_dark(dark);
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        if (!switched) {
            state.SkipWithError("the switch did not settle");
            return;
        }
        dark = !dark;
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        made += editor_bench_views_made(stage, before);
        state.ResumeTiming();
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["views_made"] = double(made) / double(state.iterations());
    state.SetLabel("goal: nothing rebuilt, under 16 ms");
}
BENCHMARK(EditorThemeSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A text of about `bytes` bytes of source-like lines (100 MB of them are 1.5 million lines).
std::shared_ptr<const std::string> editor_bench_source(size_t bytes) {
    auto text = std::make_shared<std::string>();
    text->reserve(bytes + 128);
    for (size_t i = 0; text->size() < bytes; ++i)
        fmt::format_to(std::back_inserter(*text), "    let value_{} = compute(value_{}, {}); // step {} of the run\n", i,
                       i / 2, i * 7, i % 97);
    return text;
}

// A key pressed in the focused editor, timed until its frame is presented, with `reset` pressed
// (untimed) before each.
void editor_bench_key_steps(benchmark::State& state, WidgetStage& stage, uint16_t reset, uint16_t code,
                            uint32_t modifiers) {
    double slowest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stage.key(reset, modifiers);
        state.ResumeTiming();
        const auto at = std::chrono::steady_clock::now();
        const bool settled = stage.key(code, modifiers);
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        if (!settled) {
            state.SkipWithError("the key did not settle");
            return;
        }
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
}

// Ctrl+End in a 100 MB file, from its start (Ctrl+Home, untimed), until the end's frame is presented.
void EditorCtrlEndInAHundredMegabytes(benchmark::State& state) {
    const auto text = editor_bench_source(100'000'000);
    const size_t last_start = text->rfind('\n', text->size() - 2) + 1;
    const std::string last = text->substr(last_start, text->size() - 1 - last_start);
    WidgetStage stage(editor_bench_page(text),
                      WidgetStageOptions{.width = 680, .height = 440, .wait = std::chrono::seconds(120)});
    if (!stage.started() || !stage.press(300, 30) || !stage.release(300, 30)) {
        state.SkipWithError("the editor did not mount");
        return;
    }
    namespace key = kiv_host::window::key;
    editor_bench_key_steps(state, stage, key::HOME, key::END, kiv_host::window::modifier::CONTROL);
    if (!stage.app().find_text(last)) {
        state.SkipWithError("the end of the text is not shown");
        return;
    }
    state.SetLabel("goal: under 50 ms to the frame");
}
BENCHMARK(EditorCtrlEndInAHundredMegabytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A wheel notch down and back up at the end of a 10,000,000-line text, each until its frame is
// presented.
void EditorWheelStepAtTheEnd(benchmark::State& state) {
    auto text = std::make_shared<std::string>();
    text->reserve(30'000'000);
    for (size_t i = 0; i < 10'000'000; ++i) text->append(i % 2 ? "ab\n" : "cd\n");
    WidgetStage stage(editor_bench_page(text),
                      WidgetStageOptions{.width = 680, .height = 440, .wait = std::chrono::seconds(120)});
    if (!stage.started() || !stage.press(300, 30) || !stage.release(300, 30)) {
        state.SkipWithError("the editor did not mount");
        return;
    }
    stage.key(kiv_host::window::key::END, kiv_host::window::modifier::CONTROL);
    double slowest = 0;
    bool up = true;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        const bool settled = stage.wheel(300, 200, up ? -1 : 1);
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        if (!settled) {
            state.SkipWithError("the wheel step did not settle");
            return;
        }
        up = !up;
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: within 8.3 ms to the frame");
}
BENCHMARK(EditorWheelStepAtTheEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// A double click in one word of 10 MiB, far along its line (after End), until its frame is
// presented; a single click between them puts the caret back.
void EditorDoubleClickInATenMebibyteWord(benchmark::State& state) {
    auto text = std::make_shared<std::string>("start ");
    text->append(size_t(10) << 20, 'x');
    text->append(" end");
    WidgetStage stage(editor_bench_page(text), WidgetStageOptions{.width = 680, .height = 440});
    if (!stage.started() || !stage.click(300, 30) || !stage.key(kiv_host::window::key::END)) {
        state.SkipWithError("the editor did not mount");
        return;
    }
    double slowest = 0, engine = 0;
    for (auto _ : state) {
        if (!stage.app().click(200, 30, 1)) {
            state.SkipWithError("the click did not settle");
            return;
        }
        const double engine_at = editor_bench_engine_cpu_ms(stage);
        const auto at = std::chrono::steady_clock::now();
        const bool settled = stage.app().click(200, 30, 2);
        const double ms = editor_bench_ms(std::chrono::steady_clock::now() - at);
        if (!settled) {
            state.SkipWithError("the double click did not settle");
            return;
        }
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
        engine += editor_bench_engine_cpu_ms(stage) - engine_at;
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["engine_ms"] = engine / double(state.iterations());
    state.SetLabel("goal: within 8.3 ms to the frame");
}
BENCHMARK(EditorDoubleClickInATenMebibyteWord)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace


