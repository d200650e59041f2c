// Calls the engine answers later: node measurement, list scroll positions and web view evaluation
// through the pending-call table, the call ids they share (which never replace a call still
// waiting, even after the counter wraps), and what becomes of a refused queue push.
#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/evaluate_reply.h"
#include "kiv-core/time/time.h"
#include "kiv-js/components/components.h"
#include "kiv-js/host/host.h"
#include "kiv-js/tests/classes_vm.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

namespace kiv_js::components {
namespace {

using kiv_core::core::CallSettle;
using kiv_core::element::Json;
using kiv_core::element::system::JsError;
namespace op = kiv_core::ops::op;

// The call ids of the measurement commands queued so far, taken off the queue.
std::vector<uint32_t> measure_calls(host::Shared& shared) {
    std::vector<uint32_t> out;
    for (const auto& o : shared.ops)
        if (const auto* c = std::get_if<op::Command>(&o))
            if (const auto* m = std::get_if<kiv_core::ops::command::Measure>(&c->command)) out.push_back(m->call);
    shared.ops.clear();
    return out;
}

TEST(PendingCalls, IdsSkipZeroAndEveryCallStillWaitingAfterTheCounterWraps) {
    testing::ClassesVm vm;
    auto& table = vm.classes();
    // A call made early stays unanswered while the counter goes all the way round.
    web::js::V early = web::js::V::take(vm.ctx, measure(vm.ctx, 8));
    table.last_call = std::numeric_limits<uint32_t>::max() - 1;
    web::js::V last = web::js::V::take(vm.ctx, measure(vm.ctx, 8));
    web::js::V wrapped = web::js::V::take(vm.ctx, measure(vm.ctx, 8));
    ASSERT_FALSE(early.is_exception() || last.is_exception() || wrapped.is_exception());
    EXPECT_EQ(measure_calls(*vm.shared), (std::vector<uint32_t>{1, 0xFFFF'FFFFu, 2}));
    EXPECT_EQ(table.calls.size(), 3u);
    // Each answer settles its own promise.
    JSValue global = JS_GetGlobalObject(vm.ctx);
    JS_SetPropertyStr(vm.ctx, global, "early", early.copy().release());
    JS_SetPropertyStr(vm.ctx, global, "last", last.copy().release());
    JS_SetPropertyStr(vm.ctx, global, "wrapped", wrapped.copy().release());
    JS_FreeValue(vm.ctx, global);
    vm.eval("globalThis.seen = []; for (const [n, p] of [['early', early], ['last', last], ['wrapped', wrapped]]) "
            "p.then((v) => seen.push(n + '=' + v));");
    classes::settle(vm.ctx, CallSettle{2, Json("b")});
    classes::settle(vm.ctx, CallSettle{1, Json("a")});
    classes::settle(vm.ctx, CallSettle{0xFFFF'FFFFu, Json("c")});
    // An answer for an id nobody waits for is dropped.
    classes::settle(vm.ctx, CallSettle{1, Json("again")});
    EXPECT_EQ(vm.drain(), "");
    EXPECT_EQ(vm.text("seen.join(' ')"), "wrapped=b early=a last=c");
    EXPECT_TRUE(table.calls.empty());
}

TEST(PendingCalls, AFullCounterLapPastManyWaitingCallsHandsOutOnlyFreeIds) {
    testing::ClassesVm vm;
    auto& table = vm.classes();
    std::vector<web::js::V> waiting;
    // A hostile number of calls left waiting: the wrapped counter walks past every one of them.
    constexpr uint32_t WAITING = 100'000;
    for (uint32_t i = 0; i < WAITING; ++i) waiting.push_back(web::js::V::take(vm.ctx, measure(vm.ctx, 2)));
    table.last_call = std::numeric_limits<uint32_t>::max();
    waiting.push_back(web::js::V::take(vm.ctx, measure(vm.ctx, 2)));
    const auto ids = measure_calls(*vm.shared);
    ASSERT_EQ(ids.size(), WAITING + 1);
    EXPECT_EQ(ids.back(), WAITING + 1);
    EXPECT_EQ(table.calls.size(), WAITING + 1);
}

TEST(PendingCalls, ARefusedMeasurementThrowsAndFilesNothingWhileAnEvaluationRejects) {
    testing::ClassesVm vm;
    vm.shared->limits.change_limit = 1;
    vm.shared->ops.push_back(op::Release{2});
    web::js::V measured = web::js::V::take(vm.ctx, measure(vm.ctx, 2));
    EXPECT_TRUE(measured.is_exception());
    EXPECT_EQ(vm.exception(), "RangeError: the app made more than 1 changes at once and was stopped");
    EXPECT_TRUE(vm.classes().calls.empty());
    web::js::V script = web::js::V::take(vm.ctx, JS_NewString(vm.ctx, "1 + 1"));
    web::js::V promise = web::js::V::take(vm.ctx, evaluate(vm.ctx, true, 2, script.get(), JS_UNDEFINED));
    ASSERT_FALSE(promise.is_exception());
    JSValue global = JS_GetGlobalObject(vm.ctx);
    JS_SetPropertyStr(vm.ctx, global, "p", promise.copy().release());
    JS_FreeValue(vm.ctx, global);
    vm.eval("p.catch((e) => { globalThis.why = e.constructor.name + ': ' + e.message; })");
    EXPECT_EQ(vm.drain(), "");
    EXPECT_EQ(vm.text("why"), "Error: the engine stopped before evaluating");
    EXPECT_TRUE(vm.classes().calls.empty());
}

// --- through a real host: node methods, queued operations and the engine's answers ---

struct BridgeRun {
    BridgeRun() : clock(kiv_core::time::Clock::manual()), guard(clock.enter()) {
        host::HostOptions options;
        options.harden = false;
        auto made = host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
    }
    std::string bundle(std::string source) {
        auto done = host->eval_source(source);
        return done ? std::string() : done.error();
    }
    bool holds(std::string_view expression) {
        auto result = host->eval_script("check.js", std::string(expression));
        return result && *result;
    }
    std::vector<kiv_core::ops::Op> ops() {
        std::vector<kiv_core::ops::Op> taken;
        host->take_ops(taken);
        return taken;
    }
    void answer(uint32_t call, tl::expected<Json, JsError> result) {
        host->deliver(kiv_core::core::JsEvent{
            0, kiv_core::ops::EventKind::Press, std::make_shared<const CallSettle>(CallSettle{call, std::move(result)})});
    }

    kiv_core::time::Clock clock;
    kiv_core::time::ClockGuard guard;
    std::unique_ptr<host::Host> host;
    std::vector<std::string> errors;
};

TEST(NodeCalls, AMeasurementIsACommandWhoseAnswerResolvesThePromise) {
    BridgeRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element } from "kiv:rt";
        const n = element("view");
        globalThis.keep = n;
        n.measure().then((m) => { globalThis.frame = JSON.stringify(m); });
        n.measureScrollPosition().then((p) => { globalThis.position = p; });
        globalThis.detached = (() => { try { n.measure.call({}); return 'no error'; }
                                       catch (e) { return e.constructor.name + ': ' + e.message; } })();
    )"),
              "");
    std::vector<std::string> commands;
    for (const auto& o : run.ops())
        if (const auto* c = std::get_if<op::Command>(&o))
            commands.push_back(fmt::format("{} {}", c->node, kiv_core::ops::debug_text(c->command)));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], "2 Measure { call: 1 }");
    EXPECT_EQ(commands[1], "2 MeasureScrollPosition { call: 2 }");
    EXPECT_TRUE(run.holds("detached === 'TypeError: kiv: not a node'"));
    run.answer(1, Json::parse(R"({"bounds":{"origin":{"x":4,"y":8},"size":{"width":100,"height":20}},"pagePosition":{"x":14,"y":28}})"));
    run.answer(2, Json(nullptr));
    EXPECT_TRUE(run.holds(R"(frame === '{"bounds":{"origin":{"x":4,"y":8},"size":{"width":100,"height":20}},"pagePosition":{"x":14,"y":28}}')"));
    EXPECT_TRUE(run.holds("position === null"));
    EXPECT_TRUE(run.errors.empty());
}

TEST(NodeCalls, EvaluateChecksItsArgumentsAndEveryFailureRejects) {
    BridgeRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element } from "kiv:rt";
        const n = element("webview");
        globalThis.keep = n;
        globalThis.results = {};
        const cases = {
          notString: [5],
          optionsNotObject: ["1", 7],
          zero: ["1", { timeout: 0 }],
          negative: ["1", { timeout: -1 }],
          infinite: ["1", { timeout: Infinity }],
          nan: ["1", { timeout: NaN }],
          tooLong: ["1", { timeout: 4294967296 }],
          nullTimeout: ["1", { timeout: null }],
          stringTimeout: ["1", { timeout: "5" }],
          unreadable: ["1", { get timeout() { throw new Error("no"); } }],
        };
        for (const [name, args] of Object.entries(cases))
          n.evaluate(...args).then((v) => { results[name] = 'resolved ' + v; },
                                   (e) => { results[name] = e.constructor.name + ': ' + e.message; });
        n.evaluate.call({}, "1").catch((e) => { results.notNode = e.constructor.name + ': ' + e.message; });
        globalThis.waiting = [n.evaluate("document.title"), n.evaluate("2", {}), n.evaluate("3", { timeout: 1.5 }),
                              n.evaluate("4", { timeout: 4294967295 })];
        waiting[0].then((v) => { results.answered = v; });
        waiting[1].catch((e) => { results.refused = e.code + ' ' + e.message; });
    )"),
              "");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"notString", "TypeError: evaluate expects a script string"},
        {"optionsNotObject", "TypeError: evaluate's options must be an object"},
        {"zero", "RangeError: evaluate's timeout must be a positive number of milliseconds"},
        {"negative", "RangeError: evaluate's timeout must be a positive number of milliseconds"},
        {"infinite", "RangeError: evaluate's timeout must be a positive number of milliseconds"},
        {"nan", "RangeError: evaluate's timeout must be a positive number of milliseconds"},
        {"tooLong", "RangeError: evaluate's timeout must be a positive number of milliseconds"},
        {"nullTimeout", "TypeError: evaluate's timeout must be a number"},
        {"stringTimeout", "TypeError: evaluate's timeout must be a number"},
        {"unreadable", "TypeError: evaluate's timeout could not be read"},
        {"notNode", "TypeError: kiv: not a node"},
    };
    for (const auto& [name, text] : expected)
        EXPECT_TRUE(run.holds(fmt::format("results.{} === {:?}", name, text))) << name;
    // The good ones are queued with their limits, each under its own call.
    std::vector<std::string> evaluations;
    std::vector<uint32_t> calls;
    for (const auto& o : run.ops())
        if (const auto* e = std::get_if<op::Evaluate>(&o)) {
            evaluations.push_back(fmt::format("{} {} {}", e->node, e->script, e->timeout_ms));
            calls.push_back(e->reply ? e->reply->call() : 0);
        }
    EXPECT_EQ(evaluations, (std::vector<std::string>{"2 document.title 30000", "2 2 30000", "2 3 2",
                                                     "2 4 4294967295"}));
    ASSERT_EQ(calls.size(), 4u);
    run.answer(calls[0], Json("Title"));
    run.answer(calls[1], tl::unexpected(JsError::error("web views evaluate no scripts here")
                                            .with_code("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM")));
    EXPECT_TRUE(run.holds("results.answered === 'Title'"));
    EXPECT_TRUE(run.holds("results.refused === 'ERR_FEATURE_UNAVAILABLE_ON_PLATFORM web views evaluate no scripts here'"));
    EXPECT_TRUE(run.errors.empty());
}

}  // namespace
}  // namespace kiv_js::components
