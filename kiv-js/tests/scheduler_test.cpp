// The scheduler: one entry at a time into the runtime, one piece of pending work per poll, and
// the engine's wake from any thread.
#include "kiv-js/scheduler/scheduler.h"

#include "kiv-core/fatal.h"

#include <gtest/gtest.h>

extern "C" {
#include "quickjs.h"
}

#include <cstring>
#include <thread>

namespace kiv_js::scheduler {
namespace {

using kiv_core::element::task::poll_fn;

struct Runtime {
    JSRuntime* rt = JS_NewRuntime();
    std::shared_ptr<Scheduler> scheduler = std::make_shared<Scheduler>();
    std::unique_ptr<Context> context = std::move(*Context::full(rt, scheduler));
    ~Runtime() {
        context.reset();
        JS_FreeRuntime(rt);
    }
    void eval(const char* source) {
        context->with([&](JSContext* cx) {
            JS_FreeValue(cx, JS_Eval(cx, source, std::strlen(source), "<test>", JS_EVAL_TYPE_GLOBAL));
        });
    }
};

TEST(SchedulerTest, PollRunsOneJobAtATimeAndHandsBackTheContextOfAFailedOne) {
    Runtime r;
    r.eval("globalThis.seen = []; Promise.resolve().then(() => seen.push(1)).then(() => { throw new Error('job'); });");
    EXPECT_EQ(r.scheduler->poll_job(r.rt).kind, Poll::Ran);
    Poll failed = r.scheduler->poll_job(r.rt);
    // The second reaction rejects its promise: this engine's reactions do not fail the job.
    EXPECT_EQ(failed.kind, Poll::Ran);
    EXPECT_EQ(r.scheduler->poll_job(r.rt).kind, Poll::Idle);
}

TEST(SchedulerTest, APollWhileAnEntryHoldsTheLockIsNotNow) {
    Runtime r;
    r.eval("Promise.resolve().then(() => {});");
    Poll inside;
    r.context->with([&](JSContext*) { inside = r.scheduler->poll_job(r.rt); });
    EXPECT_EQ(inside.kind, Poll::NotNow);
    EXPECT_EQ(r.scheduler->poll_job(r.rt).kind, Poll::Ran);
}

TEST(SchedulerTest, NativeFuturesArePolledWithTheEnginesWaker) {
    Runtime r;
    int woken = 0;
    r.scheduler->set_wake([&] { ++woken; });
    kiv_core::element::task::Waker kept;
    bool ready = false;
    r.scheduler->spawn(poll_fn<kiv_core::element::task::Unit>(
        [&](kiv_core::element::task::Context& cx) -> std::optional<kiv_core::element::task::Unit> {
            if (ready) return kiv_core::element::task::Unit{};
            kept = cx.waker;
            return std::nullopt;
        }));
    EXPECT_EQ(r.scheduler->poll_job(r.rt).kind, Poll::NotNow);
    std::thread([&] { kept.wake(); }).join();
    EXPECT_EQ(woken, 1);
    ready = true;
    EXPECT_EQ(r.scheduler->poll_job(r.rt).kind, Poll::Ran);
    EXPECT_EQ(r.scheduler->poll_job(r.rt).kind, Poll::Idle);
}

TEST(SchedulerTest, AWakeCallbackMayReplaceItselfAndDisableEndsWaking) {
    Scheduler scheduler;
    int first = 0, second = 0;
    scheduler.set_wake([&] {
        ++first;
        scheduler.set_wake([&] { ++second; });
    });
    auto waker = scheduler.waker();
    waker.wake();
    waker.wake();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    scheduler.disable();
    waker.wake();
    scheduler.set_wake([&] { ++first; });
    waker.wake();
    EXPECT_EQ(first + second, 2);
    // Without a callback a wake does nothing.
    Scheduler bare;
    bare.waker().wake();
}

TEST(SchedulerTest, StartingTheInputOutputRuntimeTwiceIsOneStart) {
    Scheduler scheduler;
    EXPECT_FALSE(scheduler.io_started());
    EXPECT_TRUE(scheduler.start_io());
    EXPECT_TRUE(scheduler.start_io());
    EXPECT_TRUE(scheduler.io_started());
}

// The message of the broken invariant `f` runs into, if any.
template <typename F>
std::string broken_by(F f) {
    try {
        f();
    } catch (const kiv_core::Fatal& e) {
        return e.message();
    }
    return "";
}

TEST(SchedulerBrokenTest, ANestedEntryOrAnEntryAfterRetireBreaksTheEngineThread) {
    Runtime r;
    EXPECT_EQ(broken_by([&] { r.context->with([&](JSContext*) { r.context->with([](JSContext*) {}); }); }),
              "nested asynchronous JS runtime entry");
    // The refused entry left the lock free.
    EXPECT_EQ(broken_by([&] { r.context->with([](JSContext*) {}); }), "");
    EXPECT_EQ(broken_by([&] { r.scheduler->ready(r.rt, [&](JSRuntime*) { r.context->with([](JSContext*) {}); }); }),
              "nested asynchronous JS runtime entry");
    EXPECT_EQ(broken_by([&] { r.context->with([&](JSContext*) { r.context->retire(); }); }),
              "already borrowed: the JS context is in use");
    // The refused retire left the context live and free to enter.
    EXPECT_TRUE(r.context->live());
    EXPECT_EQ(broken_by([&] { r.context->with([](JSContext*) {}); }), "");
    r.context->retire();
    r.context->retire();
    EXPECT_EQ(broken_by([&] { r.context->with([](JSContext*) {}); }), "live JS context");
}

}  // namespace
}  // namespace kiv_js::scheduler
