// Events and event targets through the real host: listener order, capture first, once, passive,
// handler attributes, removal by signal, errors reported after the job, trusted events.
#include "kiv-js/tests/web_host.h"

#include <iostream>

namespace kiv_js::web {
namespace {

using kiv_js::testing::expect_rows;
using kiv_js::testing::WebHost;
using kiv_js::testing::WebVm;

TEST(WebEvents, CaptureListenersRunFirstAndBothSeeTheTarget) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.log = [];
        const t = new EventTarget();
        t.addEventListener('x', e => { log.push('bubble:' + e.eventPhase); });
        t.addEventListener('x', e => { log.push('capture:' + e.eventPhase + ':' + (e.currentTarget === t)); e.stopPropagation(); }, true);
        t.addEventListener('x', e => { log.push('capture2:' + e.composedPath().length); }, { capture: true });
        const e = new Event('x');
        log.push(String(t.dispatchEvent(e)));
        log.push([e.target === t, e.currentTarget, e.eventPhase, e.composedPath().length, e.cancelBubble].join('/'));
        const u = new EventTarget();
        u.addEventListener('y', e => { log.push('first'); e.stopImmediatePropagation(); }, true);
        u.addEventListener('y', () => log.push('never'));
        u.dispatchEvent(new Event('y'));
    )"),
              "");
    EXPECT_EQ(f.value("log.join(' ')"), "capture:2:true capture2:1 bubble:2 true true//0/0/false first");
}

TEST(WebEvents, ListenersAreUniqueByTypeCaptureAndCallback) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.n = 0;
        const t = new EventTarget();
        const l = () => n++;
        t.addEventListener('x', l);
        t.addEventListener('x', l, { once: true });
        t.addEventListener('x', l, true);
        t.addEventListener('x', null);
        t.dispatchEvent(new Event('x'));
        globalThis.after_first = n;
        t.dispatchEvent(new Event('x'));
        t.removeEventListener('x', l, { capture: true });
        t.removeEventListener('x', l);
        t.dispatchEvent(new Event('x'));
    )"),
              "");
    // The second registration (once) was ignored, so the non-capture listener stays.
    expect_rows(f, {{"after_first", "2"}, {"n", "4"}});
    expect_rows(f, {
        {"new EventTarget().addEventListener('x', 5)", "throws: TypeError: the listener is not an object"},
        {"new EventTarget().addEventListener('x', () => {}, { signal: {} })",
         "throws: TypeError: signal is not an AbortSignal"},
        {"new EventTarget().addEventListener('x', () => {}, { signal: null })",
         "throws: TypeError: signal is not an AbortSignal"},
    });
}

TEST(WebEvents, HandlerAttributesKeepTheirPlaceUntilCleared) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.log = [];
        const s = new AbortController().signal;
        const f = () => log.push('f');
        s.onabort = f;
        s.addEventListener('abort', () => log.push('g'));
        s.dispatchEvent(new Event('abort'));
        s.onabort = { handleEvent() { log.push('object'); } };
        s.dispatchEvent(new Event('abort'));
        s.onabort = () => log.push('h');
        s.removeEventListener('abort');
        s.removeEventListener('abort', undefined);
        s.dispatchEvent(new Event('abort'));
        s.onabort = null;
        log.push(String(s.onabort));
        s.onabort = f;
        s.dispatchEvent(new Event('abort'));
        s.onabort = 'text';
        log.push(String(s.onabort));
        s.onabort = () => false;
        log.push(String(s.dispatchEvent(new Event('abort', { cancelable: true }))));
    )"),
              "");
    // A handler object is called through its handleEvent, like a listener object.
    EXPECT_EQ(f.value("log.join(' ')"), "f g object g h g null g f null g true");
}

TEST(WebEvents, OnceListenersAndNestedDispatch) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.log = [];
        const t = new EventTarget();
        t.addEventListener('x', () => { log.push('once'); t.dispatchEvent(new Event('x')); }, { once: true });
        t.addEventListener('x', () => log.push('always'));
        t.dispatchEvent(new Event('x'));
        const e = new Event('y');
        t.addEventListener('y', () => {
          try { t.dispatchEvent(e); } catch (err) { log.push(err.name + ':' + err.message + ':' + (err instanceof DOMException)); }
        });
        t.dispatchEvent(e);
        log.push('again:' + t.dispatchEvent(e));
    )"),
              "");
    EXPECT_EQ(f.value("log.join(' ')"),
              "once always always InvalidStateError:The event is already being dispatched.:true "
              "InvalidStateError:The event is already being dispatched.:true again:true");
}

TEST(WebEvents, ListenersAddedDuringADispatchWaitAndRemovedOnesAreSkipped) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.log = [];
        const t = new EventTarget();
        const late = () => log.push('late');
        const removed = () => log.push('removed');
        t.addEventListener('x', () => { log.push('first'); t.addEventListener('x', late); t.removeEventListener('x', removed); });
        t.addEventListener('x', removed);
        t.dispatchEvent(new Event('x'));
        log.push('|');
        t.dispatchEvent(new Event('x'));
    )"),
              "");
    EXPECT_EQ(f.value("log.join(' ')"), "first | first late");
}

TEST(WebEvents, CancellationHonoursPassiveAndCancelable) {
    WebHost f;
    struct Case {
        const char* init;
        const char* options;
        const char* expected;
    };
    const Case cases[] = {
        {"{ cancelable: true }", "{}", "false/true/false"},
        {"{ cancelable: true }", "{ passive: true }", "true/false/true"},
        {"{}", "{}", "true/false/true"},
        {"{ cancelable: true }", "{ passive: false }", "false/true/false"},
    };
    for (const Case& c : cases) {
        const std::string source = std::string("(() => { const t = new EventTarget(); const e = new Event('x', ") + c.init +
                                   "); t.addEventListener('x', ev => { ev.preventDefault(); }, " + c.options +
                                   "); const r = t.dispatchEvent(e); return [r, e.defaultPrevented, e.returnValue].join('/'); })()";
        EXPECT_EQ(f.value(source), c.expected) << c.init << " " << c.options;
    }
    expect_rows(f, {
        {"(() => { const e = new Event('x', { cancelable: true }); e.returnValue = true; const a = e.defaultPrevented; "
         "e.returnValue = false; return a + '/' + e.defaultPrevented; })()",
         "false/true"},
        {"(() => { const e = new Event('x'); e.cancelBubble = false; const a = e.cancelBubble; e.cancelBubble = 1; "
         "return a + '/' + e.cancelBubble; })()",
         "false/true"},
    });
}

TEST(WebEvents, ConstructionReadsTypeAndInit) {
    WebHost f;
    expect_rows(f, {
        {"new Event()", "throws: TypeError: Event requires a type"},
        {"new CustomEvent()", "throws: TypeError: CustomEvent requires a type"},
        {"new Event('x', 5)", "throws: TypeError: EventInit must be an object"},
        {"(e => [e.type, e.bubbles, e.cancelable, e.composed, e.isTrusted, e.target, e.eventPhase].join())(new Event(7, null))",
         "7,false,false,false,false,,0"},
        {"(e => [e.bubbles, e.cancelable, e.composed].join())(new Event('x', { bubbles: 1, cancelable: 'y', composed: {} }))",
         "true,true,true"},
        {"(() => { const order = []; const init = {}; for (const k of ['composed', 'cancelable', 'bubbles', 'detail']) "
         "Object.defineProperty(init, k, { get() { order.push(k); return 1; } }); new CustomEvent('x', init); "
         "return order.join(); })()",
         "bubbles,cancelable,composed,detail"},
        {"new CustomEvent('x', { detail: undefined }).detail", "null"},
        {"new CustomEvent('x').detail", "null"},
        {"new CustomEvent('x', { detail: 0 }).detail", "0"},
        {"new Event('x', { get bubbles() { throw new RangeError('no'); } })", "throws: RangeError: no"},
        {"new Event({ toString() { throw new SyntaxError('type'); } })", "throws: SyntaxError: type"},
        {"new EventTarget().dispatchEvent({})", "throws: TypeError: dispatchEvent needs an Event"},
        {"'detail' in new Event('x')", "false"},
    });
}

TEST(WebEvents, InitEventResetsOutsideDispatchOnly) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.log = [];
        const t = new EventTarget();
        const e = new Event('x', { cancelable: true, composed: true });
        t.addEventListener('x', ev => { ev.preventDefault(); ev.initEvent('changed', true, false); log.push(ev.type); });
        t.dispatchEvent(e);
        log.push([e.defaultPrevented, e.target === t].join());
        e.initEvent('y', true);
        log.push([e.type, e.bubbles, e.cancelable, e.defaultPrevented, e.target, e.composed].join());
    )"),
              "");
    EXPECT_EQ(f.value("log.join(' ')"), "x true,true y,true,false,false,,true");
}

TEST(WebEvents, ListenerFailuresAreReportedAfterTheJobAndTheDispatchGoesOn) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.log = [];
        const t = new EventTarget();
        t.addEventListener('x', () => { throw new Error('first'); });
        t.addEventListener('x', { handleEvent: 5 });
        t.addEventListener('x', { get handleEvent() { throw new RangeError('getter'); } });
        t.addEventListener('x', { handleEvent(e) { log.push('object:' + (this !== t) + ':' + e.type); } });
        t.addEventListener('x', function () { log.push('function:' + (this === t)); });
        log.push(String(t.dispatchEvent(new Event('x'))));
    )"),
              "");
    EXPECT_EQ(f.value("log.join(' ')"), "object:true:x function:true true");
    EXPECT_EQ(f.errors, (std::vector<std::string>{"Error: first", "TypeError: handleEvent is not a function",
                                                  "RangeError: getter"}));
}

TEST(WebEvents, EventsMadeByScriptAreUntrustedAndNativeOnesTrusted) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.log = [];
        const c = new AbortController();
        c.signal.addEventListener('abort', e => { globalThis.kept = e; log.push(e.isTrusted + ':' + e.type + ':' + e.cancelable); });
        c.abort();
        const t = new EventTarget();
        t.addEventListener('abort', e => log.push('again:' + e.isTrusted));
        t.dispatchEvent(kept);
        log.push(String(new Event('x').isTrusted));
    )"),
              "");
    EXPECT_EQ(f.value("log.join(' ')"), "true:abort:false again:false false");
}

TEST(WebEvents, TimeStampsReadThePerformanceClock) {
    WebHost f;
    f.advance_ms(250);
    expect_rows(f, {
        {"new Event('x').timeStamp === performance.now() && performance.now() >= 250", "true"},
        {"(() => { const saved = globalThis.performance; globalThis.performance = { now() { throw new Error('no'); } }; "
         "const t = new Event('x').timeStamp; globalThis.performance = saved; return t; })()",
         "0"},
        {"(() => { const saved = globalThis.performance; globalThis.performance = { now: () => 'soon' }; "
         "const t = new Event('x').timeStamp; globalThis.performance = saved; return t; })()",
         "NaN"},
        {"(() => { const saved = globalThis.performance; delete globalThis.performance; const t = new Event('x').timeStamp; "
         "globalThis.performance = saved; return t; })()",
         "0"},
    });
}

TEST(WebEvents, ListenersGoWithTheirSignal) {
    WebHost f;
    EXPECT_EQ(f.run(R"(
        globalThis.log = [];
        const t = new EventTarget();
        const c = new AbortController();
        t.addEventListener('x', () => log.push('signalled'), { signal: c.signal });
        t.addEventListener('x', () => log.push('capture'), { signal: c.signal, capture: true });
        t.addEventListener('x', () => log.push('plain'));
        t.dispatchEvent(new Event('x'));
        c.abort();
        log.push('|');
        t.dispatchEvent(new Event('x'));
        t.addEventListener('x', () => log.push('too late'), { signal: c.signal });
        t.dispatchEvent(new Event('x'));
    )"),
              "");
    EXPECT_EQ(f.value("log.join(' ')"), "capture signalled plain | plain plain");
}

TEST(WebEvents, AModuleBundleUsesTheGlobalsLikeAScript) {
    WebHost f;
    EXPECT_EQ(f.bundle("const t = new EventTarget(); let n = 0; t.addEventListener('go', () => n++);"
                       "t.dispatchEvent(new CustomEvent('go', { detail: 1 })); globalThis.result = n;"),
              "");
    EXPECT_EQ(f.value("result"), "1");
}

TEST(WebEvents, AnInterruptedListenerEndsTheWholeCallInsteadOfTheNextListenerRunning) {
    const struct {
        const char* what;
        const char* bundle;
    } cases[] = {
        {"dispatch", "setTimeout(() => { const t = new EventTarget(); t.addEventListener('x', () => { for (;;) {} });"
                     "t.addEventListener('x', () => { globalThis.after = 1; }); t.dispatchEvent(new Event('x'));"
                     "globalThis.after = 2; }, 1);"},
        {"abort", "setTimeout(() => { const c = new AbortController(); c.signal.addEventListener('abort', () => { for (;;) {} });"
                  "c.signal.onabort = () => { globalThis.after = 1; }; c.abort(); globalThis.after = 2; }, 1);"},
        {"abort algorithm", "setTimeout(() => { const c = new AbortController(); const t = new EventTarget();"
                            "t.addEventListener('x', () => {}, { signal: c.signal });"
                            "c.signal.addEventListener('abort', () => { for (;;) {} }, { capture: true });"
                            "c.signal.addEventListener('abort', () => { globalThis.after = 1; }); c.abort();"
                            "globalThis.after = 2; }, 1);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WebHost f(false, kiv_core::time::Clock::stepping(kiv_core::time::Duration::from_millis(50)));
        ASSERT_EQ(f.bundle(c.bundle), "");
        f.advance_ms(1);
        ASSERT_EQ(f.errors.size(), 1u);
        EXPECT_TRUE(f.errors[0].starts_with("the script was interrupted")) << f.errors[0];
        EXPECT_EQ(f.value("String(globalThis.after)"), "undefined");
    }
}

TEST(WebEvents, HostileSizesStayBounded) {
    WebHost f;
    // 100,000 listeners on one target, all called once in order.
    EXPECT_EQ(f.value("(() => { const t = new EventTarget(); let sum = 0; for (let i = 0; i < 100000; i++) "
                      "t.addEventListener('x', () => { sum += 1; }); t.dispatchEvent(new Event('x')); return sum; })()"),
              "100000");
    // 100,000 listeners that go with one signal are all taken off by its abort.
    EXPECT_EQ(f.value("(() => { const t = new EventTarget(); const c = new AbortController(); let sum = 0; "
                      "for (let i = 0; i < 100000; i++) t.addEventListener('x', () => { sum += 1; }, { signal: c.signal }); "
                      "c.abort(); t.dispatchEvent(new Event('x')); return sum; })()"),
              "0");
    // Dispatch nested 10,000 levels deep from inside listeners either completes or ends in the
    // engine's catchable stack error, reported after the job; nothing crashes.
    const std::string depth = f.value("(() => { const t = new EventTarget(); let depth = 0; t.addEventListener('x', () => { "
                                      "if (++depth < 10000) t.dispatchEvent(new Event('x')); }); "
                                      "t.dispatchEvent(new Event('x')); return depth; })()");
    std::cout << "nested dispatch depth reached: " << depth << "\n";
    f.host->run_jobs();
    if (depth != "10000") {
        ASSERT_FALSE(f.errors.empty()) << depth;
        EXPECT_TRUE(f.errors.front().starts_with("RangeError") || f.errors.front().starts_with("InternalError"))
            << f.errors.front();
    }
    EXPECT_EQ(f.value("new EventTarget().dispatchEvent(new Event('after'))"), "true");
}

}  // namespace
}  // namespace kiv_js::web
