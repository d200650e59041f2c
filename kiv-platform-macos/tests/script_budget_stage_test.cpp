// Hostile bundles against the script budgets on the application stage: built-in calls that loop over
// a length the script chose, run from a press handler and from timers, are stopped by the call
// budget with its message in the application's log while the page goes on answering presses; the
// stop flag the application sets when it quits ends the same loops; and a bundle of ten megabytes of
// function declarations fails to load on the load budget. The engine's clock moves with every read,
// as a real one moves with the work done, so each figure printed is the same on every run.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/app.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using kiv_core::time::Duration;
using services::AppDir;

// Built-in calls whose loops run over a length the script chose and call nothing the script wrote
// (unguarded, each runs for minutes, hours or for ever): array, typed-array and string methods,
// JSON both ways, property enumeration.
const std::vector<const char*>& stage_hostile_calls() {
    static const std::vector<const char*> calls = {
        "Array.prototype.indexOf.call({length: 2**31}, 1)",
        "Array.prototype.indexOf.call({length: 2**53 - 1}, 1)",
        "Array.prototype.join.call({length: 2**32 - 1})",
        "Array.prototype.lastIndexOf.call({length: 2**53 - 1}, 1)",
        "Array.prototype.includes.call({length: 2**53 - 1}, 1)",
        "Array.prototype.sort.call({length: 2**53 - 1})",
        "Array.from({length: 2**32 - 1})",
        "new Uint8Array(1e7).join()",
        "Uint8Array.from({length: 1e7})",
        "new Uint8Array(new Uint32Array(4e6).fill(0x01020304).buffer).sort()",
        "'a'.repeat(1e6).indexOf('a'.repeat(1e4) + 'b')",
        "'a'.repeat(1e6).includes('a'.repeat(1e4) + 'b')",
        "'a'.repeat(1e6).split('a'.repeat(1e4) + 'b')",
        "String.raw({raw: {length: 2**53 - 1}})",
        "JSON.stringify(Object.assign([], {length: 2**32 - 1}))",
        "JSON.parse('[' + '0,'.repeat(3e6) + '0]')",
        "JSON.parse('{' + '\"k\":0,'.repeat(3e6) + '\"k\":0}')",
        "{ for (const key in new String('x'.repeat(4e6))) break; }",
        "Object.keys(new Uint8Array(4e6))",
    };
    return calls;
}

// A page with a button that runs the next hostile call, one that answers with what ran to its end,
// and the text it answers in. `TIMERS` runs at the end of the bundle.
constexpr std::string_view HOSTILE_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
const hostile = [CALLS];
const shown = signal("waiting");
let next = 0, answered = 0, finished = 0;
function spin() {
  const at = next++;
  log("spinning", at);
  hostile[at]();
  finished++;
  log("finished", at);
}
function button(label, onPress) {
  const b = element("view");
  prop(b, "style", { width: 160, height: 24, backgroundColor: "#e0e0e0" });
  prop(b, "onPress", onPress);
  const t = element("text");
  prop(t, "style", { fontSize: 14, height: 20, color: "#202020" });
  insert(t, label);
  append(b, t);
  return b;
}
mount(() => {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  append(page, button("Spin", spin));
  append(page, button("Count", () => { answered++; shown.set(`answered ${answered}, finished ${finished}`); }));
  const t = element("text");
  prop(t, "style", { fontSize: 14, height: 20, color: "#202020" });
  insert(t, () => shown());
  append(page, t);
  return page;
});
TIMERS
)js";

std::string hostile_bundle(std::string_view timers) {
    std::string calls;
    for (const char* call : stage_hostile_calls()) calls += std::string("() => ") + call + ",\n";
    std::string bundle = services::with_value(std::string(HOSTILE_BUNDLE), "CALLS", calls);
    return services::with_value(std::move(bundle), "TIMERS", timers);
}

// Error records whose first line is `message` (the engine's own text of the error follows it).
size_t errors_with(const kiv_core::log::Capture& capture, std::string_view message) {
    const auto lines = capture.lines();
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const kiv_core::log::Capture::Line& line) {
        return line.level == kiv_core::log::Level::Error &&
               std::string_view(line.message).substr(0, line.message.find('\n')) == message;
    }));
}

std::string error_text(const kiv_core::log::Capture& capture) {
    std::string out;
    for (const auto& line : capture.lines())
        if (line.level == kiv_core::log::Level::Error) out += line.target + ": " + line.message + "\n";
    return out;
}

bool logged(const kiv_core::log::Capture& capture, std::string_view message) {
    const auto lines = services::console_lines(capture);
    return std::find(lines.begin(), lines.end(), message) != lines.end();
}

uint64_t millis(Duration d) { return d.secs * 1000 + d.nanos / 1'000'000; }

// The engine threads this process runs now, by the name the engine gives its thread.
size_t engine_threads() {
    size_t count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "kiv-engine") ++count;
    }
    return count;
}

constexpr std::string_view CALL_BUDGET_MESSAGE =
    "uncaught exception: the script was interrupted: a call into JS exceeded its budget of 2000 ms";

StageOptions hostile_app(std::string bundle, const AppDir& dir, std::optional<Duration> clock_step) {
    StageOptions options =
        services::bundle_app(std::string(services::BUNDLE_PRELUDE) + bundle, dir, std::nullopt);
    options.height = 200;
    options.clock_step = clock_step;
    // One settle may run several interrupted calls, each a long loop in real time in a sanitized build.
    options.wait = std::chrono::seconds(120);
    return options;
}

TEST(ScriptBudgetStage, HostileBuiltinsInAPressHandlerStopAtTheCallBudgetAndThePageAnswersTheNextPress) {
    AppDir dir;
    kiv_core::log::Capture capture;
    // Twenty milliseconds pass with each read of the engine's clock.
    AppStage stage(component::Root{}, hostile_app(hostile_bundle(""), dir, Duration::from_millis(20)));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    const auto& calls = stage_hostile_calls();
    // What a press costs on this clock besides its handler: the stage's frames and the engine's turns
    // read the clock too. Measured on the press that only counts.
    const auto press_ms = [&](std::string_view label) {
        const auto before = stage.engine_clock().now();
        const bool clicked = stage.click_text(label);
        EXPECT_TRUE(clicked) << stage.listing();
        return millis(stage.engine_clock().now().saturating_since(before));
    };
    // The least a plain press has cost so far: a press the stage takes extra turns for (a loaded
    // machine) costs more, never less, so the budget is judged against the least.
    uint64_t plain = UINT64_MAX;
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i]);
        const uint64_t spin = press_ms("Spin");
        EXPECT_TRUE(logged(capture, "spinning " + std::to_string(i))) << services::console_text(capture);
        EXPECT_EQ(errors_with(capture, CALL_BUDGET_MESSAGE), i + 1) << error_text(capture);
        // The next press is answered, and the interrupted call never got to its end.
        const uint64_t count = press_ms("Count");
        const std::string answer = "answered " + std::to_string(i + 1) + ", finished 0";
        EXPECT_TRUE(stage.find_text(answer)) << stage.listing();
        std::printf("[ budget   ] %s in a press: %llu ms of the engine's clock, %llu ms for a press that "
                    "counts\n",
                    calls[i], (unsigned long long)spin, (unsigned long long)count);
        // The frames around a press vary a little with the turns the stage takes.
        plain = std::min(plain, count);
        EXPECT_GE(spin, 2000u);
        EXPECT_GT(spin + 500, plain + 2000);
        EXPECT_LT(spin, count + 3000);
    }
}

TEST(ScriptBudgetStage, HostileBuiltinsInTimersStopAtTheCallBudgetEachInItsOwnCall) {
    AppDir dir;
    kiv_core::log::Capture capture;
    const size_t count = stage_hostile_calls().size();
    AppStage stage(component::Root{},
                   hostile_app(hostile_bundle("for (let i = 0; i < hostile.length; i++) setTimeout(spin, 100 * (i + 1));"),
                               dir, Duration::from_millis(20)));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    // Each timer is one call into the script with its own budget; the engine's clock runs on past
    // every later timer's time while one spins, so they run one after the other.
    for (size_t i = 0; i < count && errors_with(capture, CALL_BUDGET_MESSAGE) < count; ++i)
        ASSERT_TRUE(stage.advance(Duration::from_millis(100)));
    EXPECT_EQ(errors_with(capture, CALL_BUDGET_MESSAGE), count);
    for (size_t i = 0; i < count; ++i) EXPECT_TRUE(logged(capture, "spinning " + std::to_string(i))) << i;
    ASSERT_TRUE(stage.click_text("Count")) << stage.listing();
    EXPECT_TRUE(stage.find_text("answered 1, finished 0")) << stage.listing();
}

TEST(ScriptBudgetStage, QuittingTheApplicationEndsAHostileBuiltinThatNoBudgetStops) {
    for (size_t i = 0; i < stage_hostile_calls().size(); ++i) {
        const char* call = stage_hostile_calls()[i];
        SCOPED_TRACE(call);
        AppDir dir;
        kiv_core::log::Capture capture;
        const size_t before = engine_threads();
        // The engine's clock moves only when the stage moves it: no budget runs out.
        AppStage stage(component::Root{},
                       hostile_app(hostile_bundle("for (let i = 0; i < " + std::to_string(i) + "; i++) next++;"), dir,
                                   std::nullopt));
        ASSERT_TRUE(stage.started()) << services::console_text(capture);
        const auto spin = stage.find_text("Spin");
        ASSERT_TRUE(spin) << stage.listing();
        const float x = float(spin->frame.x + spin->frame.width / 2), y = float(spin->frame.y + spin->frame.height / 2);
        stage.mouse_down(x, y);
        ASSERT_TRUE(stage.settle());
        // The press is delivered, but the stage does not wait for the engine, which is busy with it.
        stage.mouse_up(x, y);
        stage.frames(1);
        const std::string spinning = "spinning " + std::to_string(i);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!logged(capture, spinning) && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        ASSERT_TRUE(logged(capture, spinning)) << services::console_text(capture);
        ASSERT_EQ(engine_threads(), before + 1);
        // The application quits as its Quit command makes it: the engine's stop flag is set and its
        // thread given its bound on the engine's clock. That clock is manual here, so the bound
        // passes at once and the thread is left to end by itself: it does, once the flag stops
        // the loop it is in.
        const auto quit = std::chrono::steady_clock::now();
        stage.app().finish_running();
        const auto bound = quit + std::chrono::seconds(20);
        while (engine_threads() > before && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - quit).count();
        std::printf("[ stop     ] %s: the engine thread ended %.0f ms after the quit\n", call, ms);
        EXPECT_EQ(engine_threads(), before);
        // The call was stopped, not run to its end.
        EXPECT_FALSE(logged(capture, "finished " + std::to_string(i))) << services::console_text(capture);
        // Nothing the stop ended is reported as the script's failure.
        EXPECT_EQ(errors_with(capture, CALL_BUDGET_MESSAGE), 0u);
    }
}

// Top-level function declarations only: nothing runs a loop, so only the compiler's polling stops
// the bundle. The ten megabytes a bundle of this kind has been seen to reach.
std::string declaration_bundle(size_t bytes) {
    std::string source = "log('loaded');\n";
    for (size_t i = 0; source.size() < bytes; ++i)
        source += "function f" + std::to_string(i) + "(a, b) { return a + b * " + std::to_string(i) + "; }\n";
    return source;
}

TEST(ScriptBudgetStage, CompilingATenMegabyteBundleCountsAgainstTheLoadBudget) {
    constexpr std::string_view LOAD_MESSAGE =
        "bundle failed: the script was interrupted: loading the bundle exceeded its budget of 10000 ms";
    struct Run {
        bool loaded = false;
        size_t refused = 0;
        // The engine's clock from its start to the first frame shown, and real time.
        uint64_t clock_ms = 0;
        double real_ms = 0;
    };
    const auto run = [&](size_t bytes) {
        AppDir dir;
        kiv_core::log::Capture capture;
        const std::string bundle = declaration_bundle(bytes);
        const auto start = std::chrono::steady_clock::now();
        // A fifth of a second passes with each read of the engine's clock.
        AppStage stage(component::Root{}, hostile_app(bundle, dir, Duration::from_millis(200)));
        Run r;
        r.real_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(stage.started()) << services::console_text(capture);
        r.loaded = logged(capture, "loaded");
        r.refused = errors_with(capture, LOAD_MESSAGE);
        r.clock_ms = millis(stage.engine_clock().now().saturating_since(kiv_core::time::Instant{1000, 0}));
        if (r.refused != (r.loaded ? 0u : 1u)) ADD_FAILURE() << error_text(capture);
        return r;
    };
    // A bundle that fits the budget loads on the same clock.
    const Run small = run(200'000);
    EXPECT_TRUE(small.loaded);
    EXPECT_EQ(small.refused, 0u);
    const Run big = run(10'000'000);
    // Nothing of the bundle ran, and the compiler stopped near the budget.
    EXPECT_FALSE(big.loaded);
    EXPECT_EQ(big.refused, 1u);
    std::printf("[ budget   ] 10 MB of function declarations: stopped, %llu ms on the engine's clock to the first "
                "frame (%llu ms for 200 kB that load), %.0f ms of real time\n",
                (unsigned long long)big.clock_ms, (unsigned long long)small.clock_ms, big.real_ms);
    EXPECT_GT(big.clock_ms, small.clock_ms + 8'000);
    EXPECT_LT(big.clock_ms, small.clock_ms + 15'000);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
