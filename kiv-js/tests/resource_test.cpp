// Resources: their states, the fetcher's arguments, refetch and mutate, results of superseded
// requests ignored, and a fresh abort signal per run, aborted when the run is stopped.

#include "kiv-js/tests/graph_vm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_js::resource {
namespace {

using kiv_js::testing::GraphVm;

// Promises settled by hand, and a log of states.
constexpr const char* PRELUDE = R"(
    var calls = [];
    var deferred = () => { let resolve, reject; const promise = new Promise((y, n) => { resolve = y; reject = n; }); return { promise, resolve, reject }; };
    var states = [];
)";

struct Vm : GraphVm {
    Vm() { eval(PRELUDE); }
    std::string run(const char* source) {
        std::string out = text(source);
        const std::string failure = drain();
        return failure.empty() ? out : out + " / job failed: " + failure;
    }
};

TEST(ScriptResource, WithoutASourceAPlainValueIsPendingThenReady) {
    Vm vm;
    vm.eval(R"(
        var r = resource(info => { calls.push(typeof info.signal + ' ' + info.refetching); return 42; });
        effect(() => states.push(r.state() + ':' + r.loading()));
    )");
    EXPECT_EQ(vm.run("r() + ' ' + r.state() + ' ' + calls.join()"), "42 ready object false");
    EXPECT_EQ(vm.run("typeof r + ' ' + r.length + ' ' + [r.loading.length, r.error.length, r.state.length, r.refetch.length, r.mutate.length].join()"),
              "function 0 0,0,0,0,1");
}

TEST(ScriptResource, StatesFollowEachRequest) {
    struct Case {
        std::vector<const char*> steps;
        const char* expected;
    };
    // Each case starts from: a source signal `src`, a fetcher that answers with the next deferred
    // promise, and an effect logging every state change; jobs run after each step.
    const Case cases[] = {
        {{}, "pending"},
        {{"src.set(null)"}, "pending,unresolved"},
        {{"d[0].resolve('one')"}, "pending,ready"},
        {{"d[0].reject(new Error('no'))"}, "pending,errored"},
        {{"d[0].resolve('one')", "r.refetch()"}, "pending,ready,refreshing"},
        {{"d[0].resolve('one')", "r.refetch()", "d[1].reject('bad')"}, "pending,ready,refreshing,errored"},
        {{"d[0].resolve('one')", "src.set(null)"}, "pending,ready"},
        {{"d[0].resolve('one')", "src.set(2)"}, "pending,ready,refreshing"},
        {{"d[0].reject('no')", "src.set(2)", "d[1].resolve('two')"}, "pending,errored,pending,ready"},
        {{"d[0].resolve('one')", "r.refetch()", "d[0].resolve('late')"}, "pending,ready,refreshing"},
    };
    for (const Case& c : cases) {
        Vm vm;
        vm.eval(R"(
            var d = [];
            var src = signal(1);
            var r = resource(src, (s, info) => { calls.push([s, info.refetching]); const x = deferred(); d.push(x); return x.promise; });
            effect(() => states.push(r.state()));
        )");
        for (const char* step : c.steps) EXPECT_EQ(vm.run(step).find("job failed"), std::string::npos) << step;
        EXPECT_EQ(vm.run("states.join()"), c.expected) << (c.steps.empty() ? "" : c.steps.back());
    }
}

TEST(ScriptResource, AnIdleSourceFetchesNothingUntilItHasAValue) {
    Vm vm;
    vm.eval(R"(
        var src = signal(null);
        var r = resource(() => src(), (s, info) => { calls.push(s + ' ' + info.refetching); return s * 2; });
    )");
    EXPECT_EQ(vm.run("r.state() + ' ' + calls.length + ' ' + r()"), "unresolved 0 undefined");
    EXPECT_EQ(vm.run("src.set(5); r.state() + ' ' + calls.join() + ' ' + r()"), "ready 5 false 10");
    EXPECT_EQ(vm.run("src.set(false); r.state() + ' ' + r()"), "ready 10");
    EXPECT_EQ(vm.run("src.set(true); calls.join('|')"), "5 false|true false");
}

TEST(ScriptResource, AChangedSourceAbortsTheOutstandingRequestAndIgnoresItsLateResult) {
    Vm vm;
    vm.eval(R"(
        var d = [], signals = [];
        var src = signal('a');
        var r = resource(src, (s, info) => { signals.push(info.signal); const x = deferred(); d.push(x); return x.promise; });
    )");
    EXPECT_EQ(vm.run("src.set('b'); signals.map(s => s.aborted).join() + ' ' + (signals[0] !== signals[1])"),
              "true,false true");
    vm.run("d[0].resolve('stale')");
    EXPECT_EQ(vm.run("r() + ' ' + r.state()"), "undefined pending");
    vm.run("d[1].resolve('fresh')");
    EXPECT_EQ(vm.run("r() + ' ' + r.state()"), "fresh ready");
    // A settled request's signal is let go without being aborted.
    EXPECT_EQ(vm.run("signals[1].aborted"), "false");
    vm.run("d[1].resolve('again'); d[0].reject('late')");
    EXPECT_EQ(vm.run("r() + ' ' + r.error()"), "fresh undefined");
}

TEST(ScriptResource, RefetchRunsTheFetcherAgainMarkedAsARefetch) {
    Vm vm;
    vm.eval(R"(
        var d = [], signals = [];
        var r = resource(info => { calls.push(info.refetching); signals.push(info.signal); const x = deferred(); d.push(x); return x.promise; },
                         { initialValue: 'first' });
        effect(() => states.push(r.state() + ':' + r.loading()));
    )");
    EXPECT_EQ(vm.run("states.join()"), "refreshing:true");
    vm.run("d[0].resolve('one')");
    EXPECT_EQ(vm.run("r.refetch(); calls.join() + ' ' + states.join()"),
              "false,true refreshing:true,ready:false,refreshing:true");
    EXPECT_EQ(vm.run("r.refetch(); signals.map(s => s.aborted).join() + ' ' + calls.join()"), "false,true,false false,true,true");
}

TEST(ScriptResource, ARejectionKeepsTheValueAndASuccessClearsTheError) {
    Vm vm;
    vm.eval(R"(
        var d = [];
        var r = resource(() => { const x = deferred(); d.push(x); return x.promise; });
    )");
    vm.run("d[0].resolve('v1')");
    vm.run("r.refetch()");
    EXPECT_EQ(vm.run("d[1].reject(new Error('down')); 0"), "0");
    EXPECT_EQ(vm.run("r() + ' ' + r.error().message + ' ' + r.state()"), "v1 down errored");
    EXPECT_EQ(vm.run("r.refetch(); r.state() + ' ' + r.loading()"), "refreshing true");
    vm.run("d[2].resolve('v2')");
    EXPECT_EQ(vm.run("r() + ' ' + r.error() + ' ' + r.state()"), "v2 undefined ready");
}

TEST(ScriptResource, MutateSetsTheValueAndALaterResultStillWins) {
    Vm vm;
    vm.eval(R"(
        var src = signal(null), d = [];
        var r = resource(src, () => { const x = deferred(); d.push(x); return x.promise; });
    )");
    EXPECT_EQ(vm.run("r.mutate('by hand') + ' ' + r() + ' ' + r.state()"), "by hand by hand ready");
    EXPECT_EQ(vm.run("src.set(1); r.mutate('meanwhile'); r() + ' ' + r.state()"), "meanwhile refreshing");
    vm.run("d[0].resolve('result')");
    EXPECT_EQ(vm.run("r() + ' ' + r.state()"), "result ready");
}

TEST(ScriptResource, FailuresOfTheFetcherAndOfTheSource) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"var r = resource(() => { throw new Error('thrown'); }); r.state() + ' ' + r.error().message", "errored thrown"},
        {"var r = resource(() => ({ then() { throw new Error('then'); } })); r.state() + ' ' + r.error().message",
         "errored then"},
        {"var r = resource(() => ({ then: 5 })); r.state() + ' ' + typeof r()", "ready object"},
        {"var r = resource(() => Promise.reject('gone')); 0", "0"},
        {"try { resource(1, 2) } catch (e) { e.constructor.name + ': ' + e.message }",
         "TypeError: resource: the fetcher is not a function"},
        {"try { resource(() => { throw new Error('source'); }, () => 1) } catch (e) { e.message }", "source"},
        {"var d = deferred(); var r = resource(() => d.promise, { initialValue: undefined }); r.state() + ' ' + r()",
         "refreshing undefined"},
    };
    for (const Case& c : cases) {
        Vm vm;
        EXPECT_EQ(vm.run(c.source), c.expected) << c.source;
    }
    Vm vm;
    vm.run("var r = resource(() => Promise.reject('gone'))");
    EXPECT_EQ(vm.run("r.state() + ' ' + r.error()"), "errored gone");
}

TEST(ScriptResource, EachRunGetsARealAbortSignalAbortedWithTheDefaultReason) {
    Vm vm;
    vm.eval(R"(
        var seen = [], events = [];
        var src = signal(1);
        var r = resource(src, (s, info) => {
            seen.push(info.signal);
            info.signal.addEventListener('abort', e => events.push(e.type + ':' + e.isTrusted));
            return new Promise(() => {});
        });
    )");
    EXPECT_EQ(vm.run("seen[0] instanceof AbortSignal"), "true");
    // Even a run made under a script that replaced the global constructor gets a real signal.
    EXPECT_EQ(vm.run("globalThis.AbortController = undefined; src.set(2); seen[1] instanceof AbortSignal"), "true");
    EXPECT_EQ(vm.run("[seen[0].aborted, seen[0].reason.name, seen[0].reason instanceof DOMException, events.join()].join(' ')"),
              "true AbortError true abort:true");
}

TEST(ScriptResource, DisposingTheOwnerAbortsTheOutstandingRequest) {
    Vm vm;
    vm.eval(R"(
        var signals = [];
        var make = () => resource(info => { signals.push(info.signal); return new Promise(() => {}); });
    )");
    web::js::V global = web::js::V::take(vm.ctx, JS_GetGlobalObject(vm.ctx));
    web::js::V make = web::js::V::take(vm.ctx, JS_GetPropertyStr(vm.ctx, global.get(), "make"));
    auto [root, object] = reactive::with_root_under(vm.ctx, kiv_core::reactive::NO_ROW, [&] {
        return JS_Call(vm.ctx, make.get(), JS_UNDEFINED, 0, nullptr);
    });
    vm.set_global("r", web::js::V::take(vm.ctx, object));
    EXPECT_EQ(vm.run("r.state() + ' ' + signals[0].aborted"), "pending false");
    reactive::dispose_owner(vm.ctx, root);
    EXPECT_EQ(vm.run("signals[0].aborted + ' ' + r.loading()"), "true true");
}

}  // namespace
}  // namespace kiv_js::resource
