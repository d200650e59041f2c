// Abort controllers and signals: the abort event and reasons, abort algorithms, timeouts on the
// host's manual clock, signals that follow several others, and the native entry points.
#include "kiv-js/tests/js_vm.h"
#include "kiv-js/tests/web_host.h"
#include "kiv-js/web/event.h"

namespace kiv_js::web {
namespace {

using js::Args;
using js::Result;
using js::V;
using kiv_js::testing::expect_rows;
using kiv_js::testing::WebHost;
using kiv_js::testing::WebVm;

TEST(WebAbort, AControllerAbortsOnceWithItsFirstReason) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.log = [];
        globalThis.c = new AbortController();
        c.signal.addEventListener('abort', e => log.push('abort:' + c.signal.aborted + ':' + (e.target === c.signal)));
        log.push(String(c.signal === c.signal) + ':' + c.signal.aborted + ':' + c.signal.reason);
        c.abort();
        globalThis.first = c.signal.reason;
        c.abort('second');
    )"),
              "");
    expect_rows(f, {
        {"log.join(' ')", "true:false:undefined abort:true:true"},
        {"[first === c.signal.reason, first instanceof DOMException, first instanceof Error, first.name, first.message, "
         "first.code].join()",
         "true,true,true,AbortError,signal is aborted without reason,20"},
        {"(() => { const c = new AbortController(); c.abort(null); return c.signal.reason === null && c.signal.aborted; })()",
         "true"},
        {"(() => { const reason = { mine: 1 }; const s = AbortSignal.abort(reason); try { s.throwIfAborted(); } "
         "catch (e) { return e === reason; } })()",
         "true"},
        {"new AbortController().signal.throwIfAborted()", "undefined"},
        {"(s => [s.aborted, s.reason.name].join())(AbortSignal.abort())", "true,AbortError"},
        {"String(new AbortController().signal.onabort)", "null"},
        {"[new DOMException('m', 'constructor').code, new DOMException().name, new DOMException().message, "
         "String(new DOMException('m', 'TimeoutError')), Object.prototype.toString.call(new DOMException())].join()",
         "0,Error,,TimeoutError: m,[object DOMException]"},
    });
}

TEST(WebAbort, AbortAlgorithmsRunBeforeTheEventAndFailuresDoNotStopIt) {
    WebVm vm;
    V signal = vm.eval("globalThis.log = []; globalThis.c = new AbortController(); c.signal.onabort = () => log.push('onabort');"
                       "c.signal.addEventListener('abort', () => log.push('listener')); c.signal");
    ASSERT_TRUE(signal.is_object());
    auto algorithm = [&](const char* source) {
        V function = vm.eval(source);
        return event::add_algorithm(vm.ctx, signal.get(), std::move(function));
    };
    auto first = algorithm("() => log.push('first')");
    auto failing = algorithm("() => { throw new Error('algorithm'); }");
    auto dropped = algorithm("() => log.push('dropped')");
    auto last = algorithm("() => log.push('last')");
    EXPECT_EQ(first.kind, event::AlgorithmAdded::Added);
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(failing.id, 2u);
    EXPECT_EQ(last.id, 4u);
    event::remove_algorithm(vm.ctx, signal.get(), dropped.id);
    event::remove_algorithm(vm.ctx, signal.get(), 99);
    EXPECT_EQ(vm.text("c.abort(); log.join(' ')"), "first last onabort listener");
    EXPECT_EQ(vm.drain(), "Error: algorithm");
    EXPECT_EQ(algorithm("() => {}").kind, event::AlgorithmAdded::AlreadyAborted);
    V plain = vm.eval("({})");
    EXPECT_EQ(event::add_algorithm(vm.ctx, plain.get(), vm.eval("() => {}")).kind, event::AlgorithmAdded::NotASignal);
    EXPECT_FALSE(vm.has_exception());
}

TEST(WebAbort, NativeCodeMakesAndAbortsSignals) {
    WebVm vm;
    auto signal = event::new_signal(vm.ctx);
    ASSERT_TRUE(signal.has_value());
    EXPECT_TRUE(event::is_signal(vm.ctx, signal->get()));
    vm.set_global("s", signal->copy());
    EXPECT_EQ(vm.text("globalThis.seen = []; s.addEventListener('abort', e => seen.push(e.isTrusted + ':' + s.reason)); s.aborted"),
              "false");
    V reason = vm.eval("'stopped'");
    ASSERT_TRUE(event::abort(vm.ctx, signal->get(), reason.get()).has_value());
    ASSERT_TRUE(event::abort(vm.ctx, signal->get(), JS_UNDEFINED).has_value());
    EXPECT_EQ(vm.text("seen.join() + '/' + s.reason"), "true:stopped/stopped");
    V plain = vm.eval("({})");
    EXPECT_FALSE(event::is_signal(vm.ctx, plain.get()));
    EXPECT_FALSE(event::abort(vm.ctx, plain.get(), JS_UNDEFINED).has_value());
    EXPECT_EQ(vm.exception(), "TypeError: Illegal invocation: not a AbortSignal");
}

TEST(WebAbort, TimeoutsAbortOnTheTimerWithATimeoutError) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.log = [];
        globalThis.zero = AbortSignal.timeout(0);
        globalThis.later = AbortSignal.timeout(100.5);
        zero.onabort = () => log.push('zero:' + zero.reason.name + ':' + zero.reason.message);
        later.onabort = () => log.push('later');
        log.push('sync:' + zero.aborted);
    )"),
              "");
    EXPECT_EQ(f.value("log.join(' ')"), "sync:false");
    f.advance_ms(1);
    EXPECT_EQ(f.value("log.join(' ') + '/' + later.aborted"), "sync:false zero:TimeoutError:signal timed out/false");
    f.advance_ms(100);
    EXPECT_EQ(f.value("log.join(' ') + '/' + (later.reason instanceof DOMException) + later.reason.code"),
              "sync:false zero:TimeoutError:signal timed out later/true23");
    expect_rows(f, {
        {"AbortSignal.timeout(-1)", "throws: TypeError: the timeout must be a non-negative number"},
        {"AbortSignal.timeout(NaN)", "throws: TypeError: the timeout must be a non-negative number"},
        {"AbortSignal.timeout(Infinity)", "throws: TypeError: the timeout must be a non-negative number"},
        {"AbortSignal.timeout()", "throws: TypeError: the timeout must be a non-negative number"},
        {"AbortSignal.timeout(-0).aborted", "false"},
        {"AbortSignal.timeout({ valueOf() { throw new RangeError('ms'); } })", "throws: RangeError: ms"},
        // The global setTimeout is read at call time.
        {"(() => { const saved = globalThis.setTimeout; let got; globalThis.setTimeout = (fn, ms) => { got = ms; fn(); }; "
         "const s = AbortSignal.timeout(7); globalThis.setTimeout = saved; return got + ':' + s.reason.name; })()",
         "7:TimeoutError"},
        {"(() => { const saved = globalThis.setTimeout; globalThis.setTimeout = () => { throw new Error('no timers'); }; "
         "try { AbortSignal.timeout(1); } finally { globalThis.setTimeout = saved; } })()",
         "throws: Error: no timers"},
    });
}

TEST(WebAbort, AnyFollowsItsSourcesAndAbortsAfterThem) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.log = [];
        const a = new AbortController(), b = new AbortController();
        globalThis.d = AbortSignal.any([a.signal, b.signal, a.signal]);
        a.signal.onabort = () => log.push('a:' + d.aborted);
        d.onabort = () => log.push('d:' + d.reason);
        a.abort('why');
        b.abort('other');
        log.push(d.reason);
        const x = AbortSignal.abort('x');
        globalThis.early = AbortSignal.any([new AbortController().signal, x, AbortSignal.abort('y')]);
        early.onabort = () => log.push('never');
        globalThis.never = AbortSignal.any([]);
        globalThis.fromSet = AbortSignal.any(new Set([AbortSignal.abort(1)]));
    )"),
              "");
    expect_rows(f, {
        {"log.join(' ')", "a:true d:why why"},
        {"early.aborted + ':' + early.reason", "true:x"},
        {"never.aborted", "false"},
        {"fromSet.reason", "1"},
        {"AbortSignal.any(5)", "throws: TypeError: value is not iterable"},
        {"AbortSignal.any({ [Symbol.iterator]() { return 1; } })", "throws: TypeError: iterator is not an object"},
        {"AbortSignal.any({ [Symbol.iterator]() { return { next() { return 1; } }; } })",
         "throws: TypeError: iterator result is not an object"},
        {"(() => { let closed = 0; const it = { [Symbol.iterator]() { return { next() { return { value: {}, done: false }; }, "
         "return() { closed++; throw new Error('ignored'); } }; } }; try { AbortSignal.any(it); } catch (e) { return "
         "e.message + ':' + closed; } })()",
         "AbortSignal.any takes AbortSignals:1"},
    });
}

TEST(WebAbort, AnyOverADependentFollowsItsSourcesEvenWhenItWasCollected) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.a = new AbortController();
        globalThis.outer = AbortSignal.any([AbortSignal.any([a.signal])]);
        globalThis.log = [];
        outer.onabort = () => log.push('outer:' + outer.reason);
    )"),
              "");
    f.host->collect_garbage();
    EXPECT_EQ(f.run("a.abort('gone'); log.push(String(outer.aborted));"), "");
    EXPECT_EQ(f.value("log.join(' ')"), "outer:gone true");
}

TEST(WebAbort, ALongLivedSourceDropsCollectedDependents) {
    WebVm vm;
    V source = vm.eval("globalThis.a = new AbortController(); a.signal");
    ASSERT_TRUE(source.is_object());
    // 100,000 dependents made and dropped at once: the list is pruned as it grows.
    EXPECT_EQ(vm.text("for (let i = 0; i < 100000; i++) AbortSignal.any([a.signal]); 'ok'"), "ok");
    {
        auto signal = data<event::Signal>(vm.ctx, source.get(), "AbortSignal");
        ASSERT_TRUE(signal.has_value());
        EXPECT_LE((*signal)->dependents.size(), 33u);
    }
    // 100,000 live dependents of one source, then all of them aborted with it.
    EXPECT_EQ(vm.text("const kept = []; for (let i = 0; i < 100000; i++) kept.push(AbortSignal.any([a.signal])); "
                      "a.abort('all'); kept.every(s => s.reason === 'all')"),
              "true");
    // 100,000 live sources for one dependent.
    EXPECT_EQ(vm.text("const many = []; for (let i = 0; i < 100000; i++) many.push(new AbortController()); "
                      "const all = AbortSignal.any(many.map(c => c.signal)); many[99999].abort('last'); "
                      "all.reason"),
              "last");
}

TEST(WebAbort, AbortListenerFailuresAreReportedAndTheAbortCompletes) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.c = new AbortController();
        globalThis.log = [];
        c.signal.addEventListener('abort', () => { throw new Error('listener'); });
        c.signal.addEventListener('abort', () => log.push('second'));
        c.abort('r');
        log.push(c.signal.reason);
    )"),
              "");
    EXPECT_EQ(f.value("log.join(' ')"), "second r");
    EXPECT_EQ(f.errors, std::vector<std::string>{"Error: listener"});
}

}  // namespace
}  // namespace kiv_js::web
