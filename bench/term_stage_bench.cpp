// The terminal component on the widget stage (the real driver on its engine thread, the surface, the
// headless host): a keystroke typed into a terminal connected to `cat` on a real pseudo-terminal,
// from the host's key event through "data", the terminal line discipline's echo and "write" until
// the frame showing it has settled (goal: under 8.3 ms, a 120 Hz frame); and a 100 MB burst written
// at once, fed in slices of bounded time with a commit after each, with the engine's turns measured
// as they run (goal: none over 8.3 ms); one changed line of a full screen to its settled frame; and
// a million lines of scrollback scrolled back.
#include "bench/counting_new.h"
#include "bench/term_capture.h"
#include "kiv-base/term/term.h"
#include "kiv-base/testing/pty.h"
#include "kiv-base/testing/term_calls.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-engine/perf/perf_monitor.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_base::testing::Notes;
using kiv_base::testing::Pty;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetStageOptions;


double term_stage_ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double term_stage_ms(kiv_core::time::Duration d) { return double(d.secs) * 1000.0 + double(d.nanos) / 1e6; }

// A terminal whose "data" goes to the program in `pty` once it runs.
WidgetStage::Build term_stage_page(std::shared_ptr<std::shared_ptr<Pty>> pty, uint32_t scrollback = 1000) {
    return [pty, scrollback](const Notes&) -> builder::ElNode {
        kiv_base::term::TerminalProps props = kiv_base::term::TerminalProps::initial();
        props.scrollback = kiv_core::element::prop::Prop<uint32_t>(scrollback);
        return component::ComponentElement<kiv_base::term::Terminal>(std::move(props))
            .app_class(kiv_core::element::SharedString("w-[640px] h-[384px]"))
            .on_event(builder::Listener<kiv_base::term::TerminalEvent>::of_event(
                [pty](const kiv_base::term::TerminalEvent& e) {
                    if (e.kind == kiv_base::term::TerminalEvent::Kind::Data && *pty) (*pty)->write(e.text);
                }))
            .into_element();
    };
}

void TermKeystrokeEcho(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("kiv-term-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto cell = std::make_shared<std::shared_ptr<Pty>>();
    WidgetStage stage(term_stage_page(cell), WidgetStageOptions{.width = 700, .height = 420});
    *cell = std::make_shared<Pty>(std::vector<std::string>{"cat"}, uint16_t(80), uint16_t(24),
                                  kiv_base::testing::terminfo().name, dir.string(), dir.string());
    Pty& pty = **cell;
    if (!stage.started() || !pty.started() || !stage.press(100, 100) || !stage.release(100, 100)) {
        state.SkipWithError("the terminal or cat did not start");
        return;
    }
    std::string typed;
    std::vector<double> echoes;
    for (auto _ : state) {
        // A line of 60 letters, then Return (not timed): cat echoes the line once more.
        if (typed.size() == 60) {
            stage.key(kiv_host::window::key::RETURN);
            while (pty.wait_output(50)) kiv_base::testing::terminal_call(stage, "write", {kiv_core::element::Json(pty.take())});
            typed.clear();
        }
        const auto at = std::chrono::steady_clock::now();
        typed += 'x';
        // The host's key event, into the terminal's hidden field and out as "data" to the program.
        stage.type("x");
        // The echo comes back through the pseudo-terminal; written, the frame that shows it settles.
        std::string echo;
        const auto until = at + std::chrono::seconds(5);
        while (echo.find('x') == std::string::npos && std::chrono::steady_clock::now() < until) {
            if (!pty.wait_output(20)) continue;
            std::string piece = pty.take();
            echo += piece;
            kiv_base::testing::terminal_call(stage, "write", {kiv_core::element::Json(std::move(piece))});
        }
        const auto took = std::chrono::steady_clock::now() - at;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        // The screen read back only to check the echo: not timed.
        if (kiv_base::testing::terminal_text(stage).find(typed) == std::string::npos) {
            state.SkipWithError("the echo did not show");
            break;
        }
        echoes.push_back(term_stage_ms(took));
    }
    if (!echoes.empty()) {
        std::sort(echoes.begin(), echoes.end());
        double sum = 0;
        for (double e : echoes) sum += e;
        state.counters["mean_ms"] = sum / double(echoes.size());
        state.counters["p95_ms"] = echoes[std::min(echoes.size() - 1, echoes.size() * 95 / 100)];
        state.counters["slowest_ms"] = echoes.back();
    }
    state.SetLabel("goal: under 8.3 ms a keystroke");
    cell->reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(TermKeystrokeEcho)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime();

// One line of a full screen rewritten, from the "write" call to the settled frame, with the
// allocations it makes beside those of rewriting every line: the rows of the lines that did not
// change are not rebuilt.
void TermOneChangedLine(benchmark::State& state) {
    auto none = std::make_shared<std::shared_ptr<Pty>>();
    WidgetStage stage(term_stage_page(none), WidgetStageOptions{.width = 700, .height = 420});
    if (!stage.started()) {
        state.SkipWithError("the terminal did not start");
        return;
    }
    const auto screen = [](int round) {
        std::string out = "\x1b[H";
        for (int row = 1; row <= 21; ++row)
            out += "\x1b[" + std::to_string(row) + ";1H\x1b[K\x1b[1;3" + std::to_string(row % 8) + "mrow " +
                   std::to_string(row) + "\x1b[m of round " + std::to_string(round) + ", text \xe4\xb8\xad\xe6\x96\x87";
        return out;
    };
    const auto write = [&stage](std::string bytes) {
        std::vector<kiv_core::element::Json> args;
        args.emplace_back(std::move(bytes));
        kiv_base::testing::terminal_call(stage, "write", std::move(args));
    };
    const std::string change = "\x1b[12;1H\x1b[K\x1b[1;33mchanged\x1b[m line ";
    write(screen(0));
    write(change + "0");
    // What a write costs that changes no row (the cursor moved to where it is): the call, the
    // slice, the commit.
    size_t before = kiv_bench::allocations();
    for (int i = 0; i < 100; ++i) write("\x1b[12;15H");
    const double nothing = double(kiv_bench::allocations() - before) / 100.0;
    before = kiv_bench::allocations();
    write(screen(1));
    const double every_row = double(kiv_bench::allocations() - before);
    uint64_t round = 0;
    before = kiv_bench::allocations();
    for (auto _ : state) write(change + std::to_string(++round) + " \xe4\xb8\xad\xe6\x96\x87");
    const double one = double(kiv_bench::allocations() - before) / double(std::max<uint64_t>(round, 1));
    state.counters["allocations"] = one;
    state.counters["allocations_no_row"] = nothing;
    state.counters["allocations_every_row"] = every_row;
    // The rows the change rebuilt, in rows' worth of allocations.
    state.counters["rows_rebuilt"] = (one - nothing) / ((every_row - nothing) / 21.0);
    // The rows one more change updated, counted on the mounted views: a row whose views were made
    // again or show another text (rows of 18 points; the cursor stays on the changed row).
    const auto rows_of = [&stage] {
        std::map<int, std::string> rows;
        for (const auto& v : stage.views())
            if (v.frame.height <= 20 && !v.hidden) rows[int(std::floor(v.frame.y / 18.0f))] += std::to_string(v.id) + v.text;
        return rows;
    };
    const auto before_rows = rows_of();
    write(change + std::to_string(++round) + " \xe4\xb8\xad\xe6\x96\x87");
    const auto after_rows = rows_of();
    double updated = 0;
    for (const auto& [row, views] : after_rows)
        if (const auto it = before_rows.find(row); it == before_rows.end() || it->second != views) ++updated;
    state.counters["mounted_rows_updated"] = updated;
    if (kiv_base::testing::terminal_text(stage).find("changed line " + std::to_string(round)) == std::string::npos)
        state.SkipWithError("the change did not reach the screen");
    state.SetLabel("goal: one row rebuilt of 21");
}
BENCHMARK(TermOneChangedLine)->Unit(benchmark::kMillisecond);

void TermBurstThroughTheComponent(benchmark::State& state) {
    auto none = std::make_shared<std::shared_ptr<Pty>>();
    WidgetStage stage(term_stage_page(none), WidgetStageOptions{.width = 700, .height = 420});
    if (!stage.started()) {
        state.SkipWithError("the terminal did not start");
        return;
    }
    const std::string burst = term_bench::capture(size_t(state.range(0)) << 20);
    // Written after the burst: the screen shows it once the burst has been fed to the end.
    const std::string done = "\x1b[?1049l\x1b[0m\r\nkiv-burst-done\r\n";
    // The engine's turns, recorded as the performance overlay has them recorded.
    auto monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
    stage.app().surface().set_perf_monitor(monitor);
    stage.app().settle();
    kiv_engine::perf::TurnRecord turns;
    double copies = 0;
    for (auto _ : state) {
        // Handing the text over (its copies into and out of the call's JSON) is the caller's, not the
        // terminal's: it is not timed. The engine turn that takes the call feeds the first slice and
        // is recorded with the slices' turns after it. The JSON is made in place and goes with the
        // call on the engine thread: a copy left to be freed here would unmap its pages while the
        // engine works.
        state.PauseTiming();
        (void)monitor->take_turns();
        std::vector<kiv_core::element::Json> args;
        args.emplace_back(burst);
        const size_t allocated = kiv_bench::allocated_bytes();
        kiv_base::testing::terminal_call(stage, "write", std::move(args), false);
        copies = double(kiv_bench::allocated_bytes() - allocated) / double(burst.size());
        state.ResumeTiming();
        // Queued behind the slices still waiting, in order; the engine answers once it has run them.
        kiv_base::testing::terminal_call(stage, "write", {kiv_core::element::Json(done)});
        turns = monitor->take_turns();
        state.PauseTiming();
        const bool shown = kiv_base::testing::terminal_text(stage).find("kiv-burst-done") != std::string::npos;
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("the burst did not reach the screen");
            break;
        }
    }
    stage.app().surface().set_perf_monitor(nullptr);
    state.counters["turns"] = double(turns.turns);
    state.counters["mean_turn_ms"] = term_stage_ms(turns.mean());
    state.counters["longest_turn_ms"] = term_stage_ms(turns.longest);
    // The same turns in the engine thread's processor time: what the turns cost without the
    // machine's other work preempting them.
    state.counters["mean_turn_cpu_ms"] = term_stage_ms(turns.mean_cpu());
    state.counters["longest_turn_cpu_ms"] = term_stage_ms(turns.longest_cpu);
    // What the call allocated, in copies of the burst: the argument's decoding (a script's string is
    // decoded as well) and nothing more.
    state.counters["write_copies"] = copies;
    state.SetBytesProcessed(int64_t(state.iterations() * burst.size()));
    state.SetLabel("goal: no engine turn over 8.3 ms");
}
BENCHMARK(TermBurstThroughTheComponent)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A million lines of scrollback scrolled back on a trackpad, 20 lines a step, each step to its
// settled frame, with the engine's turns recorded meanwhile (goal: a step within a frame, no turn
// over 8.3 ms). It runs last: the memory of a million lines stays with the process once freed.
void TermMillionLineScroll(benchmark::State& state) {
    auto none = std::make_shared<std::shared_ptr<Pty>>();
    WidgetStage stage(term_stage_page(none, 1'000'000), WidgetStageOptions{.width = 700, .height = 420});
    if (!stage.started()) {
        state.SkipWithError("the terminal did not start");
        return;
    }
    std::string batch;
    for (int i = 0; i < 1'000'000; ++i) {
        batch += "\x1b[32mline\x1b[m " + std::to_string(1'000'000 + i).substr(1) +
                 " of the scrollback, a typical line of output\r\n";
        if (batch.size() > (8u << 20) || i == 999'999) {
            std::vector<kiv_core::element::Json> args;
            args.emplace_back(std::move(batch));
            kiv_base::testing::terminal_call(stage, "write", std::move(args));
            batch.clear();
        }
    }
    auto monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
    stage.app().surface().set_perf_monitor(monitor);
    stage.app().settle();
    (void)monitor->take_turns();
    std::vector<double> steps;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        stage.app().wheel(320, 200, 0, 360);
        steps.push_back(term_stage_ms(std::chrono::steady_clock::now() - at));
    }
    const kiv_engine::perf::TurnRecord turns = monitor->take_turns();
    stage.app().surface().set_perf_monitor(nullptr);
    if (stage.listing().find("0999999 of the scrollback") != std::string::npos) {
        state.SkipWithError("the list did not scroll");
        return;
    }
    std::sort(steps.begin(), steps.end());
    state.counters["p95_step_ms"] = steps[std::min(steps.size() - 1, steps.size() * 95 / 100)];
    state.counters["slowest_step_ms"] = steps.back();
    state.counters["longest_turn_ms"] = term_stage_ms(turns.longest);
    state.counters["turns"] = double(turns.turns);
    state.SetLabel("goal: a step within a frame, no turn over 8.3 ms");
}
BENCHMARK(TermMillionLineScroll)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
