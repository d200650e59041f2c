// Hostile scripts against the script host's guards: built-ins run over lengths the script chooses
// (the engine's own loops, which call no script) are stopped by the call budget and by the engine's
// stop flag, compiling a bundle counts against the load budget, and JSON of a value nested deeper
// than the stack allows fails with the engine's stack error while the host goes on. The budgets run
// on a clock that moves with every read, so the figures printed are the same on every run.
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"
#include "kiv-js/sandbox/sandbox.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv_js::host {
namespace {

using kiv_core::time::Clock;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;

// A host as the engine makes one, on the given clock, with its error texts collected. The checks
// are read back as code from strings, which a hardened runtime refuses: the host runs unhardened in
// every build, so that the budgets and depth limits are shown in release builds too.
struct BudgetHost {
    explicit BudgetHost(Clock on) : clock(on), guard(clock.enter()) {
        HostOptions options;
        options.harden = false;
        auto made = Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
        host->set_rejection_handler([this](std::string text) { rejections.push_back(std::move(text)); });
    }
    bool holds(std::string_view expression) {
        auto result = host->eval_script("check.js", std::string(expression));
        return result && *result;
    }
    // Runs `body` in a timer (one call into the script) and answers the first line of what the
    // host reported for it, with the time that passed on the host's clock meanwhile.
    std::pair<std::string, uint64_t> run_in_timer(const std::string& body) {
        errors.clear();
        if (!host->eval_source("setTimeout(() => { " + body + "; globalThis.finished = true; }, 1);"))
            return {"the bundle failed", 0};
        clock.advance_by(Duration::from_millis(1));
        const auto start = kiv_core::time::now();
        host->run_timers(start);
        const uint64_t ms = sandbox::whole_millis(kiv_core::time::now().saturating_since(start));
        if (errors.empty()) return {"returned", ms};
        return {errors[0].substr(0, errors[0].find('\n')), ms};
    }

    Clock clock;
    kiv_core::time::ClockGuard guard;
    std::unique_ptr<Host> host;
    Lines errors, rejections;
};

// Built-in calls that loop over a length the script chose, calling nothing the script wrote on the
// way (unguarded, each ran for minutes, hours or for ever).
const std::vector<const char*>& hostile_builtins() {
    static const std::vector<const char*> calls = {
        "Array.prototype.indexOf.call({length: 2**31}, 1)",
        "Array.prototype.indexOf.call({length: 2**53 - 1}, 1)",
        "Array.prototype.join.call({length: 2**32 - 1})",
        "Array.prototype.join.call({length: 2**32 - 1}, '')",
        "Array.prototype.lastIndexOf.call({length: 2**53 - 1}, 1)",
        "Array.prototype.includes.call({length: 2**53 - 1}, 1)",
        "Array.prototype.every.call({length: 2**53 - 1}, () => false)",
        "Array.prototype.reduce.call({length: 2**53 - 1}, (a) => a)",
        "Array.prototype.sort.call({length: 2**53 - 1})",
        "Array.prototype.reverse.call({length: 2**53 - 1})",
        "Array.prototype.copyWithin.call({length: 2**53 - 1}, 1, 0)",
        "Array.prototype.flat.call({length: 2**53 - 1})",
        "Array.from({length: 2**32 - 1})",
        "[].concat({length: 2**53 - 1, [Symbol.isConcatSpreadable]: true})",
        "String.raw({raw: {length: 2**53 - 1}})",
        "'a'.repeat(1e6).indexOf('a'.repeat(1e4) + 'b')",
        "'a'.repeat(1e6).split('a'.repeat(1e4) + 'b')",
        "Uint8Array.from({length: 1e7})",
        "new Uint8Array(new Uint32Array(4e6).fill(0x01020304).buffer).sort()",
        "new Float64Array(new Float32Array(new Uint32Array(4e6).fill(0x3f800001).buffer)).reverse().sort()",
        "{ const a = []; a.length = 2**32 - 1; JSON.stringify(a); }",
        "{ const keys = Array.from({length: 1e5}, (_, i) => 'k' + i); Object.keys(new Proxy({}, {ownKeys: () => keys})); }",
    };
    return calls;
}

TEST(ScriptBudgetTest, BuiltinLoopsOverAScriptChosenLengthStopAtTheCallBudget) {
    const std::string message = "the script was interrupted: a call into JS exceeded its budget of 2000 ms";
    for (const char* call : hostile_builtins()) {
        SCOPED_TRACE(call);
        BudgetHost f(Clock::stepping(Duration::from_millis(50)));
        auto [reported, ms] = f.run_in_timer(call);
        std::printf("[ budget   ] %s: stopped after %llu ms of the host's clock\n", call, (unsigned long long)ms);
        EXPECT_EQ(reported, message);
        // The interrupted call did not finish, and the host runs the next one.
        EXPECT_TRUE(f.holds("globalThis.finished === undefined"));
        EXPECT_GT(ms, 2000u);
        EXPECT_LT(ms, 3000u);
        EXPECT_FALSE(f.host->fatal());
        EXPECT_TRUE(f.holds("[1, 2, 3].indexOf(3) === 2"));
    }
}

TEST(ScriptBudgetTest, TheEnginesStopFlagEndsTheSameLoops) {
    for (const char* call : hostile_builtins()) {
        SCOPED_TRACE(call);
        // A clock that never moves: only the stop flag can end the call.
        BudgetHost f(Clock::manual());
        auto flag = std::make_shared<std::atomic<bool>>(true);
        f.host->set_stop_flag(flag);
        EXPECT_EQ(f.run_in_timer(call).first, "InternalError: interrupted");
    }
}

// Top-level function declarations only: nothing runs a loop, so only the compiler's polling can
// stop the bundle. The issue's figure: ten megabytes of them.
std::string declarations(size_t bytes) {
    std::string source = "globalThis.ran = true;\n";
    for (size_t i = 0; source.size() < bytes; ++i)
        source += "function f" + std::to_string(i) + "(a, b) { return a + b * " + std::to_string(i) + "; }\n";
    return source;
}

TEST(ScriptBudgetTest, CompilingTheBundleCountsAgainstTheLoadBudget) {
    // A second of the host's clock passes with each read: the load budget of ten seconds runs out
    // while the bundle is still being compiled.
    const Clock stepping = Clock::stepping(Duration::from_secs(1));
    {
        // A bundle that fits the budget loads on the same clock.
        BudgetHost f(stepping);
        EXPECT_TRUE(f.host->eval_source(declarations(2'000)));
        EXPECT_TRUE(f.holds("globalThis.ran === true"));
    }
    const std::string source = declarations(10'000'000);
    BudgetHost f(stepping);
    const auto start = kiv_core::time::now();
    auto loaded = f.host->eval_source(source);
    const auto took = kiv_core::time::now().saturating_since(start);
    ASSERT_FALSE(loaded);
    std::printf("[ budget   ] %zu bytes of declarations: stopped after %llu ms of the host's clock\n", source.size(),
                (unsigned long long)sandbox::whole_millis(took));
    EXPECT_EQ(loaded.error().substr(0, loaded.error().find('\n')),
              "the script was interrupted: loading the bundle exceeded its budget of 10000 ms");
    EXPECT_LT(took.secs, 15u);
    EXPECT_FALSE(f.holds("globalThis.ran === true"));
    // A hot update is loaded under the same budget.
    auto update = f.host->eval_script("update.js", declarations(2'000'000) + "true");
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().substr(0, update.error().find('\n')),
              "the script was interrupted: loading the bundle exceeded its budget of 10000 ms");
    EXPECT_FALSE(f.host->fatal());
    EXPECT_TRUE(f.holds("1 + 1 === 2"));
}

TEST(ScriptBudgetTest, JsonOfAValueDeeperThanTheStackFailsWithTheEnginesStackError) {
    struct Case {
        const char* what;
        const char* expression;
        const char* result;
    };
    const std::vector<Case> cases = {
        {"arrays 50,000 deep", "() => JSON.stringify(nest(50000, v => [v]))", "RangeError: stack overflow"},
        {"objects 50,000 deep", "() => JSON.stringify(nest(50000, v => ({v})))", "RangeError: stack overflow"},
        // Indented output grows with the square of the depth by itself; the indents take no more.
        {"3,000 deep, indented", "() => String(JSON.stringify(nest(3000, v => [v]), null, 1).length)", "9012001"},
        {"behind toJSON", "() => JSON.stringify({toJSON: () => nest(50000, v => [v])})", "RangeError: stack overflow"},
        {"1,000 deep", "() => String(JSON.stringify(nest(1000, v => [v])).length)", "2001"},
        {"a cycle", "() => { const o = {}; o.a = [{b: o}]; return JSON.stringify(o); }", "TypeError: circular reference"},
        {"a shared value", "() => { const s = [1]; return JSON.stringify([s, {s}, [[s]]]); }", "[[1],{\"s\":[1]},[[[1]]]]"},
    };
    BudgetHost f(Clock::manual());
    ASSERT_TRUE(f.host->eval_source(R"(
        globalThis.nest = (n, wrap) => { let v = 0; for (let i = 0; i < n; i++) v = wrap(v); return v; };
        globalThis.attempt = (run) => { try { return run(); } catch (e) { return e.name + ': ' + e.message; } };
    )"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string check = std::string("attempt(") + c.expression + ") === '" + c.result + "'";
        EXPECT_TRUE(f.holds(check)) << check;
    }
    EXPECT_EQ(f.errors, Lines{});
    EXPECT_FALSE(f.host->fatal());
}

}  // namespace
}  // namespace kiv_js::host
