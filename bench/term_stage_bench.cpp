// The terminal component on the widget stage (the real driver on its engine thread, the surface, the
// headless host): a keystroke typed into a terminal connected to `cat` on a real pseudo-terminal,
// through "data", the terminal line discipline's echo and "write" until the screen shows it (goal:
// under 8.3 ms, a 120 Hz frame); and a 100 MB burst written at once, fed in slices of bounded time
// with a commit after each, until the screen shows its end.
#include "bench/term_capture.h"
#include "kiv-base/term/term.h"
#include "kiv-base/testing/pty.h"
#include "kiv-base/testing/term_calls.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_base::testing::Notes;
using kiv_base::testing::Pty;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetStageOptions;


double term_stage_ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A terminal whose "data" goes to the program in `pty` once it runs.
WidgetStage::Build term_stage_page(std::shared_ptr<std::shared_ptr<Pty>> pty) {
    return [pty](const Notes&) -> builder::ElNode {
        return component::ComponentElement<kiv_base::term::Terminal>(kiv_base::term::TerminalProps::initial())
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
    *cell = std::make_shared<Pty>(std::vector<std::string>{"cat"}, uint16_t(80), uint16_t(24), "screen-256color",
                                  dir.string(), dir.string());
    Pty& pty = **cell;
    if (!stage.started() || !pty.started() || !stage.press(100, 100) || !stage.release(100, 100)) {
        state.SkipWithError("the terminal or cat did not start");
        return;
    }
    std::string typed;
    double slowest = 0;
    for (auto _ : state) {
        // A line of 60 letters, then Return (not timed): cat echoes the line once more.
        if (typed.size() == 60) {
            state.PauseTiming();
            stage.key(kiv_host::window::key::RETURN);
            while (pty.wait_output(50)) kiv_base::testing::terminal_call(stage, "write", {kiv_core::element::Json(pty.take())});
            typed.clear();
            state.ResumeTiming();
        }
        const auto at = std::chrono::steady_clock::now();
        typed += 'x';
        stage.type("x");
        // The echo comes back through the pseudo-terminal; the screen shows it once written.
        bool shown = false;
        const auto until = at + std::chrono::seconds(5);
        while (!shown && std::chrono::steady_clock::now() < until) {
            if (!pty.wait_output(20)) continue;
            kiv_base::testing::terminal_call(stage, "write", {kiv_core::element::Json(pty.take())});
            const std::string text = kiv_base::testing::terminal_text(stage);
            shown = text.find(typed) != std::string::npos;
        }
        if (!shown) {
            state.SkipWithError("the echo did not show");
            break;
        }
        slowest = std::max(slowest, term_stage_ms(std::chrono::steady_clock::now() - at));
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: under 8.3 ms a keystroke");
    cell->reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(TermKeystrokeEcho)->Unit(benchmark::kMillisecond)->Iterations(200);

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
    for (auto _ : state) {
        // Handing the text over (its copies into and out of the call's JSON) is the caller's, not the
        // terminal's: it is not timed.
        state.PauseTiming();
        kiv_base::testing::terminal_call(stage, "write", {kiv_core::element::Json(burst)}, false);
        state.ResumeTiming();
        // Queued behind the slices still waiting, in order; the engine answers once it has run them.
        kiv_base::testing::terminal_call(stage, "write", {kiv_core::element::Json(done)});
        if (kiv_base::testing::terminal_text(stage).find("kiv-burst-done") == std::string::npos) {
            state.SkipWithError("the burst did not reach the screen");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * burst.size()));
    state.SetLabel("the burst fed in slices, a commit after each");
}
BENCHMARK(TermBurstThroughTheComponent)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
