// The script host on its own: evaluation and its errors, the time budget on a clock that moves
// with every read, the heap limit, hardening, bytecode, rejections and the host's timers.
#include "kiv-core/log/log.h"
#include "kiv-core/time/time.h"
#include "kiv-js/host/globals.h"
#include "kiv-js/host/host.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace kiv_js::host {
namespace {

using kiv_core::time::Clock;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;

// A host on a manual clock with its error and rejection texts collected.
struct Fixture {
    explicit Fixture(HostOptions options = defaults(), Clock on = Clock::manual()) : clock(on), guard(clock.enter()) {
        auto made = Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
        host->set_rejection_handler([this](std::string text) { rejections.push_back(std::move(text)); });
    }
    static HostOptions defaults() {
        HostOptions options;
        options.harden = false;
        return options;
    }
    // Whether `expression` is true in the script's global scope now.
    bool holds(std::string_view expression) {
        auto result = host->eval_script("check.js", std::string(expression));
        return result && *result;
    }
    void advance_ms(uint64_t ms) {
        clock.advance_by(Duration::from_millis(ms));
        host->run_timers(kiv_core::time::now());
    }

    Clock clock;
    kiv_core::time::ClockGuard guard;
    std::unique_ptr<Host> host;
    Lines errors, rejections;
};

// The first line of each text.
Lines first_lines(const Lines& texts) {
    Lines out;
    for (const auto& t : texts) out.push_back(t.substr(0, t.find('\n')));
    return out;
}

TEST(HostEvalTest, TheBundleIsAModuleNamedBundleJsAndItsFailuresAreTheResult) {
    struct Case {
        const char* what;
        const char* source;
        std::optional<std::string> error_start;
    };
    const std::vector<Case> cases = {
        {"runs", "globalThis.ran = 1 + 1;", std::nullopt},
        {"module scope", "const hidden = 1; globalThis.ran = typeof hidden === 'number' ? 2 : 0;", std::nullopt},
        {"syntax error", "let = ;", "SyntaxError"},
        {"top-level throw", "throw new TypeError('no config');", "TypeError: no config"},
        {"thrown plain value", "throw 'plain';", "plain"},
        {"unknown module", "import x from 'kiv/nothing'; globalThis.ran = x;", "ReferenceError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        auto result = f.host->eval_source(c.source);
        if (c.error_start) {
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().starts_with(*c.error_start)) << result.error();
            // A bundle that failed is not reported a second time as a rejection.
            f.host->run_jobs();
            EXPECT_EQ(f.rejections, Lines{});
        } else {
            ASSERT_TRUE(result) << result.error();
            EXPECT_TRUE(f.holds("globalThis.ran === 2"));
        }
        EXPECT_EQ(f.errors, Lines{});
    }
}

TEST(HostEvalTest, AThrownErrorCarriesItsStackUnderTheBundlesName) {
    Fixture f;
    auto result = f.host->eval_source("function fail() { throw new Error('boom'); }\nfail();");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Error: boom\n")) << result.error();
    EXPECT_NE(result.error().find("bundle.js"), std::string::npos) << result.error();
}

TEST(HostEvalTest, HotUpdatesAreTrueOnlyForTheBooleanTrue) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"true", true}, {"1", false}, {"'true'", false}, {"undefined", false}, {"1 === 1", true}};
    Fixture f;
    for (auto [source, applied] : cases) {
        SCOPED_TRACE(source);
        auto result = f.host->eval_script("update.js", source);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, applied);
    }
    auto failed = f.host->eval_script("update.js", "throw new RangeError('bad update')");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("RangeError: bad update")) << failed.error();
}

TEST(HostBytecodeTest, OnlyBytecodeWithThisEnginesTagIsRead) {
    auto compiled = compile_module("globalThis.fromBytecode = 40 + 2;", "bundle.js");
    ASSERT_TRUE(compiled) << compiled.error();
    {
        Fixture f;
        ASSERT_TRUE(f.host->eval_bytecode(*compiled));
        EXPECT_TRUE(f.holds("globalThis.fromBytecode === 42"));
    }
    std::vector<uint8_t> other = *compiled;
    other[4] = 'X';
    std::vector<uint8_t> untagged(compiled->begin() + ptrdiff_t(bytecode_tag().size()) + 1, compiled->end());
    for (const auto& bytes : {other, untagged, std::vector<uint8_t>{}}) {
        Fixture f;
        auto result = f.host->eval_bytecode(bytes);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("the bundle's bytecode was made for another script engine")) << result.error();
    }
    // Cut short after the tag: the reader refuses it with an error, not a crash.
    std::vector<uint8_t> cut(compiled->begin(), compiled->begin() + ptrdiff_t(bytecode_tag().size()) + 4);
    Fixture f;
    EXPECT_FALSE(f.host->eval_bytecode(cut));
}

TEST(HostRejectionTest, RejectionsNobodyHandledAreReportedOnceAfterTheJobsRanDry) {
    struct Case {
        const char* what;
        const char* source;
        Lines reported;
    };
    const std::vector<Case> cases = {
        {"plain", "Promise.reject(new Error('lost'));", {"Error: lost"}},
        {"trailing line feeds trimmed", "Promise.reject('two\\nlines\\n\\n');", {"two\nlines"}},
        {"handled in the same drain", "const p = Promise.reject(1); Promise.resolve().then(() => p.catch(() => {}));", {}},
        {"handled at once", "Promise.reject(2).catch(() => {});", {}},
        {"an interruption's look-alike", "Promise.reject(new InternalError('interrupted'));", {"Error: interrupted"}},
        {"from a job", "Promise.resolve().then(() => { Promise.reject(3); });", {"3"}},
        {"a reported rejection queues more", "Promise.reject(4); Promise.resolve().then(() => Promise.reject(5));",
         {"4", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        ASSERT_TRUE(f.host->eval_source(c.source));
        Lines first;
        for (const auto& r : f.rejections) first.push_back(r.substr(0, r.find("\n    at")));
        EXPECT_EQ(first, c.reported);
        EXPECT_EQ(f.errors, Lines{});
    }
}

TEST(HostRejectionTest, WithoutHandlersErrorsAndRejectionsGoToTheJsLog) {
    kiv_core::log::Capture log;
    Clock clock = Clock::manual();
    auto guard = clock.enter();
    auto host = std::move(*Host::with_options(Fixture::defaults()));
    ASSERT_TRUE(host->eval_source("setTimeout(() => { throw 'timer failed'; }, 5); Promise.reject('nobody');"));
    clock.advance_by(Duration::from_millis(5));
    host->run_timers(kiv_core::time::now());
    EXPECT_EQ(log.messages("js"), (Lines{"unhandled rejection: nobody", "uncaught exception: timer failed"}));
}

// The real host's registries provide `process`; its nextTick queues behind the reactions already
// queued, and the module "process" hands out the same function.
TEST(HostGlobalsTest, ProcessAndItsNextTickComeFromTheRuntimesModules) {
    Fixture f;
    ASSERT_TRUE(f.host->eval_source(R"(
        import { nextTick } from "process";
        globalThis.seen = [];
        globalThis.kinds = typeof process + " " + typeof process.nextTick + " " + typeof nextTick;
        Promise.resolve().then(() => seen.push("reaction"));
        process.nextTick((a, b) => seen.push("tick " + a + b), 1, 2);
        seen.push("script");
    )"));
    EXPECT_TRUE(f.holds("kinds === 'object function function'"));
    EXPECT_TRUE(f.holds("seen.join() === 'script,reaction,tick 12'"));
    EXPECT_TRUE(f.errors.empty()) << f.errors.front();
}

TEST(HostTimerTest, TimersRunInDueOrderEachWithItsOwnJobDrain) {
    Fixture f;
    ASSERT_TRUE(f.host->eval_source(R"(
        globalThis.seen = [];
        setTimeout(() => seen.push('b'), 10);
        setTimeout(() => { seen.push('a'); Promise.resolve().then(() => seen.push('a-job')); }, 5);
        setTimeout(() => seen.push('c'), 10);
        const gone = setTimeout(() => seen.push('cleared'), 1);
        clearTimeout(String(gone));
        setTimeout(() => { seen.push('zero'); setTimeout(() => seen.push('same instant'), 0); }, -5);
        const every = setInterval(() => { seen.push('tick'); if (seen.filter(s => s === 'tick').length === 2) clearInterval(every); }, 0);
    )"));
    EXPECT_EQ(f.host->next_timer(), kiv_core::time::now());
    f.advance_ms(0);
    EXPECT_TRUE(f.holds("seen.join() === 'zero,tick,same instant'")) << "after 0 ms";
    f.advance_ms(10);
    EXPECT_TRUE(f.holds("seen.join() === 'zero,tick,same instant,tick,a,a-job,b,c'"));
    EXPECT_EQ(f.host->next_timer(), std::nullopt);
}

TEST(HostTimerTest, TimerAndFrameIdsStartAtOneAndWrapPastTheLargest) {
    EXPECT_EQ(timers::next_id(0), 1u);
    EXPECT_EQ(timers::next_id(1), 2u);
    EXPECT_EQ(timers::next_id(4294967294u), 4294967295u);
    EXPECT_EQ(timers::next_id(4294967295u), 1u);
    Fixture f;
    ASSERT_TRUE(f.host->eval_source(
        "globalThis.ids = [setTimeout(() => {}), setInterval(() => {}, 1), requestAnimationFrame(() => {}), "
        "requestAnimationFrame(() => {})];"));
    EXPECT_TRUE(f.holds("ids.join() === '1,2,1,2'"));
}

TEST(HostTimerTest, ACancelledTimerAtTheTopIsNotTheNextDeadline) {
    Fixture f;
    const auto start = kiv_core::time::now();
    ASSERT_TRUE(f.host->eval_source("const a = setTimeout(() => {}, 5); setTimeout(() => {}, 9); clearTimeout(a);"));
    EXPECT_EQ(f.host->next_timer(), start.saturating_add(Duration::from_millis(9)));
}

TEST(HostTimerTest, TimerArgumentsFollowTheHostsRules) {
    Fixture f;
    ASSERT_TRUE(f.host->eval_source(R"(
        globalThis.args = [];
        setTimeout((...a) => args.push(a.length), 10, 'x');
        for (const bad of [undefined, 0, -1, 0.5, '1x', {}]) clearTimeout(bad);
        globalThis.missing = (() => { try { setTimeout(); return 'no error'; } catch (e) { return e.name; } })();
    )"));
    f.advance_ms(10);
    EXPECT_TRUE(f.holds("args.join() === '0' && missing === 'TypeError'"));
}

TEST(HostFrameTest, FramesRunOnceInOrderAndLaterRequestsWaitForTheNextFrame) {
    Fixture f;
    ASSERT_TRUE(f.host->eval_source(R"(
        globalThis.seen = [];
        requestAnimationFrame(t => { seen.push('a' + t); requestAnimationFrame(() => seen.push('again')); });
        const b = requestAnimationFrame(() => seen.push('b'));
        requestAnimationFrame(() => { throw new Error('frame failed'); });
        requestAnimationFrame(() => seen.push('c'));
        cancelAnimationFrame(b);
        cancelAnimationFrame(99);
    )"));
    EXPECT_TRUE(f.host->wants_frame());
    f.clock.advance_by(Duration::from_millis(16));
    f.host->run_frame();
    EXPECT_TRUE(f.holds("seen.join() === 'a16,c'"));
    EXPECT_EQ(first_lines(f.errors), (Lines{"Error: frame failed"}));
    f.host->run_frame();
    EXPECT_TRUE(f.holds("seen.join() === 'a16,c,again'"));
    EXPECT_FALSE(f.host->wants_frame());
}

TEST(HostFrameTest, AThrowingPerformanceNowGivesFrameTimeZero) {
    Fixture f;
    ASSERT_TRUE(f.host->eval_source(
        "globalThis.seen = []; globalThis.performance = { now() { throw 1; } }; requestAnimationFrame(t => seen.push(t));"));
    f.host->run_frame();
    EXPECT_TRUE(f.holds("seen.join() === '0'"));
    EXPECT_EQ(f.errors, Lines{});
}

TEST(HostClockTest, DateAndPerformanceReadTheManualClock) {
    Fixture f(Fixture::defaults(), Clock::manual(kiv_core::time::Instant{1000, 0}, 1'700'000'000'000.0));
    ASSERT_TRUE(f.host->eval_source("globalThis.start = performance.now();"));
    f.clock.advance_by(Duration::from_millis(1500));
    EXPECT_TRUE(f.holds("start === 0 && performance.now() === 1500"));
    EXPECT_TRUE(f.holds("Date.now() === 1700000001500 && new Date().getTime() === 1700000001500"));
    EXPECT_TRUE(f.holds("new Date(0).getTime() === 0 && new Date(2020, 0).getFullYear() === 2020"));
    EXPECT_TRUE(f.holds("typeof Date() === 'string' && new Date() instanceof Date && Date.UTC(1970, 0, 1) === 0"));
    EXPECT_TRUE(f.holds("class D extends Date {}; new D() instanceof D && new D().getTime() === 1700000001500"));
}

TEST(HostBudgetTest, ALoopInAnyEntryIsInterruptedAndTheNextTurnRuns) {
    struct Case {
        const char* what;
        const char* bundle;
        // What makes the loop run after the bundle: timers, a frame or the jobs.
        enum { Bundle, Timer, Frame, Job } entry;
        const char* first_line;
    };
    const char* load = "the script was interrupted: loading the bundle exceeded its budget of 10000 ms";
    const char* call = "the script was interrupted: a call into JS exceeded its budget of 2000 ms";
    const std::vector<Case> cases = {
        {"bundle top level", "for (;;) {}", Case::Bundle, load},
        {"timer", "setTimeout(() => { for (;;) {} }, 1);", Case::Timer, call},
        {"caught in the loop", "setTimeout(() => { for (;;) { try { for (;;) {} } catch (e) {} } }, 1);", Case::Timer, call},
        {"frame", "requestAnimationFrame(() => { while (true) {} });", Case::Frame, call},
        {"promise job", "setTimeout(() => Promise.resolve().then(() => { for (;;) {} }), 1);", Case::Timer, call},
        {"catastrophic regexp", "setTimeout(() => /^(a+)+$/.test('a'.repeat(40) + 'b'), 1);", Case::Timer, call},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(Fixture::defaults(), Clock::stepping(Duration::from_millis(50)));
        auto evaluated = f.host->eval_source(c.bundle);
        Lines reported = f.errors;
        if (c.entry == Case::Bundle) {
            ASSERT_FALSE(evaluated);
            reported.push_back(evaluated.error());
        } else {
            ASSERT_TRUE(evaluated) << evaluated.error();
            if (c.entry == Case::Frame)
                f.host->run_frame();
            else
                f.advance_ms(1);
            reported = f.errors;
        }
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(first_lines(reported), Lines{c.first_line});
        EXPECT_NE(reported[0].find("interrupted"), std::string::npos);
        // An interruption is no rejection, and the host keeps running: the next entry gets a
        // fresh budget.
        EXPECT_EQ(f.rejections, Lines{});
        EXPECT_FALSE(f.host->fatal());
        EXPECT_TRUE(f.holds("1 + 1 === 2"));
        ASSERT_TRUE(f.host->eval_script("next.js", "setTimeout(() => { globalThis.next = 'ran'; }, 1); true"));
        f.advance_ms(1);
        EXPECT_TRUE(f.holds("globalThis.next === 'ran'"));
    }
}

TEST(HostBudgetTest, BudgetsAreReportedInWholeMilliseconds) {
    const std::vector<std::pair<Duration, const char*>> cases = {
        {Duration{1, 500'000'000}, "1500 ms"}, {Duration{0, 1'999'999}, "1 ms"}};
    for (auto [budget, text] : cases) {
        HostOptions options = Fixture::defaults();
        options.call_budget = budget;
        Fixture f(std::move(options), Clock::stepping(Duration::from_millis(50)));
        ASSERT_TRUE(f.host->eval_source("setTimeout(() => { for (;;) {} }, 1);"));
        f.advance_ms(1);
        ASSERT_EQ(f.errors.size(), 1u);
        EXPECT_NE(f.errors[0].find(text), std::string::npos) << f.errors[0];
    }
}

TEST(HostBudgetTest, TheEnginesStopFlagInterruptsWithoutTheBudgetMessage) {
    Fixture f(Fixture::defaults(), Clock::manual());
    auto flag = std::make_shared<std::atomic<bool>>(false);
    f.host->set_stop_flag(flag);
    ASSERT_TRUE(f.host->eval_source("setTimeout(() => { for (;;) {} }, 1);"));
    flag->store(true);
    f.advance_ms(1);
    EXPECT_EQ(first_lines(f.errors), (Lines{"InternalError: interrupted"}));
}

TEST(HostHeapTest, GrowingDataStopsTheHostAtTheLimit) {
    const std::vector<std::pair<const char*, const char*>> bombs = {
        {"array", "const a = []; for (let i = 0; ; i++) a.push({ i, text: 'x' + i });"},
        {"string", "let s = 'x'; for (;;) s = s + s;"},
        {"typed array", "const keep = []; for (;;) keep.push(new Uint8Array(1 << 20));"},
        {"buffer", "const keep = []; for (;;) keep.push(Buffer.alloc(1 << 20));"},
        {"caught and retried", "const a = []; for (let n = 0; n < 3; n++) { try { for (;;) a.push(new Array(1000)); } catch (e) {} }"},
    };
    const std::string message =
        "the script ran out of memory (the JS heap is limited to 16 MB) and was stopped. Keep large data out of JS: "
        "load it in pages, or keep it on the native side (a server, a native module) and hand JS only what it shows.";
    for (auto [what, bomb] : bombs) {
        SCOPED_TRACE(what);
        HostOptions options = Fixture::defaults();
        options.heap_limit = 16u << 20;
        Fixture f(std::move(options));
        ASSERT_TRUE(f.host->eval_source(fmt::format("setTimeout(() => {{ {} }}, 1);", bomb)));
        f.advance_ms(1);
        ASSERT_FALSE(f.errors.empty());
        EXPECT_EQ(first_lines(f.errors)[0], message);
        EXPECT_EQ(f.host->fatal(), message);
        EXPECT_LE(f.host->heap_usage().bytes, uint64_t(17u << 20));
        // Stopped: nothing runs any more, evaluation answers the stop reason.
        const size_t reported = f.errors.size();
        f.host->run_frame();
        f.advance_ms(5);
        EXPECT_EQ(f.errors.size(), reported);
        auto later = f.host->eval_script("later.js", "true");
        ASSERT_FALSE(later);
        EXPECT_EQ(later.error(), message);
    }
}

TEST(HostHeapTest, WithoutALimitNothingIsRefused) {
    HostOptions options = Fixture::defaults();
    options.heap_limit = 0;
    Fixture f(std::move(options));
    ASSERT_TRUE(f.host->eval_source("globalThis.keep = []; for (let i = 0; i < 40; i++) keep.push(new Uint8Array(1 << 20));"));
    EXPECT_FALSE(f.host->fatal());
    EXPECT_GT(f.host->heap_usage().bytes, uint64_t(40u << 20));
}

// The bytes the C library's allocator holds, in its arenas and in mapped blocks.
size_t c_library_heap_bytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The script heap takes its blocks from mimalloc where the library is installed, loaded for the
// heap alone: the program's malloc stays the C library's, and the heap's blocks are not among its.
TEST(HostHeapTest, TheScriptHeapsBlocksAreNotTheProgramsMalloc) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator answers no figures";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator answers no figures";
#endif
#endif
    constexpr size_t BLOCK = size_t(64) << 20;
    size_t before = c_library_heap_bytes();
    void* block = std::malloc(BLOCK);
    ASSERT_NE(block, nullptr);
    asm volatile("" : : "r"(block) : "memory");
    EXPECT_GE(c_library_heap_bytes() - before, BLOCK) << "malloc is not the C library's";
    std::free(block);

    HostOptions options = Fixture::defaults();
    options.heap_limit = 0;
    Fixture f(std::move(options));
    const uint64_t used = f.host->heap_usage().bytes;
    before = c_library_heap_bytes();
    ASSERT_TRUE(f.holds("globalThis.keep = new ArrayBuffer(64 * 1024 * 1024); keep.byteLength === 67108864"));
    const size_t grown = c_library_heap_bytes() - before;
    EXPECT_GE(f.host->heap_usage().bytes - used, BLOCK);
#if defined(KIV_JS_MIMALLOC)
    if (void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_NOLOAD)) {
        EXPECT_LT(grown, BLOCK / 8) << "the script heap's block came from the C library";
        dlclose(library);
        return;
    }
    void* installed = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(installed, nullptr) << "mimalloc is installed but the script heap did not load it";
    if (installed) dlclose(installed);
#endif
    EXPECT_GE(grown, BLOCK);
}

TEST(HostStackTest, DeepRecursionFailsCatchablyWhateverTheCallersDepth) {
    Fixture f;
    ASSERT_TRUE(f.host->eval_source(R"(
        const deep = n => deep(n + 1) + 1;
        globalThis.overflow = () => { try { deep(0); return 'no error'; } catch (e) { return e.name + ': ' + e.message; } };
        globalThis.first = overflow();
        setTimeout(() => { globalThis.second = overflow(); }, 1);
    )"));
    // The timer's entry comes from another thread's stack than the one the host was made on.
    std::thread([&] {
        auto guard = f.clock.enter();
        f.advance_ms(1);
    }).join();
    EXPECT_TRUE(f.holds("first === 'RangeError: stack overflow' && second === 'RangeError: stack overflow'"));
    EXPECT_EQ(f.errors, Lines{});
}

TEST(HostStopTest, AStopKeepsTheFirstReasonAndEndsEveryEntry) {
    Fixture f;
    ASSERT_TRUE(f.host->eval_source("globalThis.n = 0; setInterval(() => n++, 1); requestAnimationFrame(() => n++);"));
    f.host->stop("first");
    f.host->stop("second");
    EXPECT_EQ(f.host->fatal(), "first");
    f.advance_ms(5);
    f.host->run_frame();
    f.host->run_jobs();
    EXPECT_FALSE(f.host->wants_frame());
    EXPECT_EQ(f.host->next_timer(), std::nullopt);
    EXPECT_FALSE(f.host->has_posted());
    EXPECT_EQ(f.host->eval_source("1").error(), "first");
    EXPECT_EQ(f.host->eval_script("x.js", "true").error(), "first");
}

TEST(HostStopTest, AStopDuringACallLetsTheCallFinishAndStopsWhenItReturns) {
    Fixture f;
    f.host->set_error_handler([&](std::string text) {
        f.errors.push_back(text);
        f.host->stop("stopped from the handler");
    });
    ASSERT_TRUE(f.host->eval_source(R"(
        globalThis.seen = [];
        setTimeout(() => { Promise.resolve().then(() => seen.push('job')); throw new Error('first'); }, 1);
        setTimeout(() => seen.push('second timer'), 1);
        setInterval(() => {}, 1);
    )"));
    f.advance_ms(1);
    EXPECT_EQ(first_lines(f.errors), Lines{"Error: first"});
    EXPECT_EQ(f.host->fatal(), "stopped from the handler");
    // The rest of the stopped call ran no script, nor did the next timer; the timers are gone.
    EXPECT_EQ(f.host->next_timer(), std::nullopt);
    EXPECT_FALSE(f.host->wants_frame());
}

TEST(HostStopTest, AChunkImportWaitingAtTheStopIsLeftUnsettled) {
    Fixture f;
    // No rejection handler: a rejection at the stop would be an unhandled one.
    ASSERT_TRUE(f.host->eval_source("globalThis.log = []; __kiv_import('chunk-a.js').then(() => log.push('loaded'));"));
    // The engine takes each request once.
    std::vector<std::string> requests;
    f.host->take_chunk_requests(requests);
    f.host->take_chunk_requests(requests);
    EXPECT_EQ(requests, Lines{"chunk-a.js"});
    f.host->stop("the application quit");
    f.host->run_jobs();
    f.host.reset();
    EXPECT_EQ(f.errors, Lines{});
    EXPECT_EQ(f.rejections, Lines{});
}

TEST(HostHardeningTest, CodeFromStringsIsClosedAndPrototypesAreFrozen) {
    HostOptions options = Fixture::defaults();
    options.harden = true;
    Fixture f(std::move(options));
    // The bundle checks each rule and throws the first one that does not hold.
    auto result = f.host->eval_source(R"(
        const expect = (what, ok) => { if (!ok) throw new Error(what); };
        const message = (f) => { try { f(); return 'no error'; } catch (e) { return e.constructor.name + ': ' + e.message; } };
        const tail = ' is disabled: kiv runs no code from strings (development builds allow it)';
        expect('Function', message(() => Function('return 1')) === 'TypeError: the Function constructor' + tail);
        expect('via a function', message(() => (function () {}).constructor('return 1')) === 'TypeError: the Function constructor' + tail);
        expect('async', message(() => (async function () {}).constructor('return 1')) === 'TypeError: the AsyncFunction constructor' + tail);
        expect('generator', message(() => (function* () {}).constructor('')) === 'TypeError: the GeneratorFunction constructor' + tail);
        expect('async generator', message(() => (async function* () {}).constructor('')) === 'TypeError: the AsyncGeneratorFunction constructor' + tail);
        expect('eval gone', typeof globalThis.eval === 'undefined');
        expect('toString works', (function named() {}).toString().startsWith('function named'));
        const plain = {}; plain.toString = () => 'mine';
        expect('own toString', String(plain) === 'mine' && Object.getOwnPropertyDescriptor(plain, 'toString').enumerable);
        class Base {} class Sub extends Base {} Sub.prototype.constructor = Base;
        expect('own constructor', Object.hasOwnProperty.call(Sub.prototype, 'constructor'));
        expect('prototype member', message(() => { Object.prototype.toString = () => 'x'; }) === "TypeError: Cannot assign to read only property 'toString'");
        expect('frozen', Object.isFrozen(Object.prototype) && Object.isFrozen(Array.prototype) && Object.isFrozen(Object.getPrototypeOf(Uint8Array.prototype)));
        expect('error prototype open', !Object.isFrozen(Error.prototype));
        expect('no new members', message(() => { 'use strict'; Object.prototype.added = 1; }).startsWith('TypeError'));
    )");
    EXPECT_TRUE(result) << result.error();
    // Hot updates are code from strings too.
    auto update = f.host->eval_script("update.js", "true");
    ASSERT_FALSE(update);
    EXPECT_TRUE(update.error().starts_with("hot updates are refused")) << update.error();
}

TEST(HostHardeningTest, HardenedHostsStillImportChunksAndRunTheStandardLibrary) {
    HostOptions options = Fixture::defaults();
    options.harden = true;
    Fixture f(std::move(options));
    f.host->add_chunk_source("page.js", "export const v = Buffer.from('ok').toString('hex');");
    ASSERT_TRUE(f.host->eval_source(
        "__kiv_import('page.js', []).then(ns => Promise.reject('chunk ' + ns.v), e => Promise.reject('failed ' + e));"));
    EXPECT_EQ(f.rejections, Lines{"chunk 6f6b"});
    EXPECT_EQ(f.errors, Lines{});
}

TEST(HostBuildTest, AHostThatCannotBeBuiltSaysWhyAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        uint64_t heap_limit;
        const char* error_start;
    };
    const std::vector<Case> cases = {
        {"no room for the runtime", 1024, "the script ran out of memory (the JS heap is limited to 0 MB)"},
        {"no room for the context", 64u << 10, "the script ran out of memory (the JS heap is limited to 0 MB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostOptions options = Fixture::defaults();
        options.heap_limit = c.heap_limit;
        auto made = Host::with_options(std::move(options));
        ASSERT_FALSE(made);
        EXPECT_TRUE(made.error().message.starts_with(c.error_start)) << made.error().message;
    }
}

TEST(HostThrownNullTest, ThrowingNullIsReportedAsNull) {
    Fixture f;
    ASSERT_TRUE(f.host->eval_source("setTimeout(() => { throw null; }, 1);"));
    f.advance_ms(1);
    EXPECT_EQ(f.errors, Lines{"null"});
}

}  // namespace
}  // namespace kiv_js::host

namespace kiv_js::host {
namespace {

TEST(HostHandleIdTest, TimerAndFrameIdsAsScriptsPassThem) {
    const std::vector<std::pair<const char*, std::optional<uint32_t>>> cases = {
        {"12", 12},       {"' 12 '", 12},   {"'12px'", {}},     {"0", {}},          {"-3", {}},
        {"NaN", {}},      {"Infinity", {}}, {"4294967296", {}}, {"4294967295", 4294967295u},
        {"7.9", 7},       {"'7.9'", 7},     {"null", {}},       {"undefined", {}},  {"({})", {}},
        {"''", {}},       {"'0x10'", {}},   {"true", {}},
    };
    JSRuntime* rt = JS_NewRuntime();
    JSContext* cx = JS_NewContext(rt);
    for (auto [source, id] : cases) {
        SCOPED_TRACE(source);
        JSValue value = JS_Eval(cx, source, std::strlen(source), "<id>", JS_EVAL_TYPE_GLOBAL);
        ASSERT_FALSE(JS_IsException(value));
        EXPECT_EQ(handle_id(cx, value), id);
        JS_FreeValue(cx, value);
    }
    JS_FreeContext(cx);
    JS_FreeRuntime(rt);
}

}  // namespace
}  // namespace kiv_js::host
