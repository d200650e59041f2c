#include "kiv-core/element/task/workers.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/time/time.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>

namespace kiv_core::element::task {
namespace {

using kiv_core::time::Clock;

// Long enough never to be reached on a working runtime; the tests wait on results, never on time.
constexpr auto BOUND = std::chrono::seconds(20);

// A waker that fulfils a promise the first time it is woken.
struct PromiseWaker final : Waker::Target {
    std::promise<void> woken;
    std::once_flag once;
    void wake() override {
        std::call_once(once, [&] { woken.set_value(); });
    }
};

TEST(Workers, BlockingWorkRunsOnANamedWorkerInsideTheRuntime) {
    Workers workers;
    EXPECT_EQ(workers.thread_count(), 2u);
    std::promise<std::pair<std::string, bool>> seen;
    auto result = seen.get_future();
    workers.spawn_blocking([&] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen.set_value({name, WorkerRuntime::current() == &workers});
    });
    ASSERT_EQ(result.wait_for(BOUND), std::future_status::ready);
    EXPECT_EQ(result.get(), (std::pair<std::string, bool>{"kiv-tasks", true}));
}

TEST(Workers, TwoPiecesOfWorkRunAtTheSameTime) {
    Workers workers;
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    std::promise<bool> first, second;
    // Each piece waits until both have started: with one worker neither would finish in time.
    auto meet = [&](std::promise<bool>& done) {
        std::unique_lock guard(lock);
        ++started;
        changed.notify_all();
        done.set_value(changed.wait_for(guard, BOUND, [&] { return started == 2; }));
    };
    workers.spawn_blocking([&] { meet(first); });
    workers.spawn_blocking([&] { meet(second); });
    auto a = first.get_future(), b = second.get_future();
    ASSERT_EQ(a.wait_for(BOUND), std::future_status::ready);
    ASSERT_EQ(b.wait_for(BOUND), std::future_status::ready);
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
}

TEST(Workers, AFailingPieceOfWorkLeavesTheWorkersRunning) {
    Workers workers(1);
    workers.spawn_blocking([] { throw std::runtime_error("read failed"); });
    std::promise<void> after;
    workers.spawn_blocking([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(BOUND), std::future_status::ready);
}

TEST(Workers, SleepersWakeWhenTheirClockReachesTheDeadline) {
    Clock clock = Clock::manual();
    Workers workers(2, "kiv-tasks", clock);
    auto due_now = std::make_shared<PromiseWaker>();
    auto later = std::make_shared<PromiseWaker>();
    auto now_woken = due_now->woken.get_future();
    auto later_woken = later->woken.get_future();
    workers.wake_at(clock.now(), Waker(due_now));
    workers.wake_at(clock.now().saturating_add(Duration::from_millis(5)), Waker(later));
    EXPECT_EQ(now_woken.wait_for(BOUND), std::future_status::ready);
    EXPECT_NE(later_woken.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    clock.advance_by(Duration::from_millis(5));
    workers.clock_moved();
    EXPECT_EQ(later_woken.wait_for(BOUND), std::future_status::ready);
}

TEST(Workers, ADelayThatEndsBeforeItsDeadlineTakesItsSleeperOffEvenAfterTheRuntimeWent) {
    Clock clock = Clock::manual();
    auto guard = clock.enter();
    auto never = std::make_shared<PromiseWaker>();
    std::optional<Delay> outlives;
    {
        Workers workers(1, "kiv-tasks", clock);
        const WorkerRuntime::Enter inside(&workers);
        Context cx{Waker(never)};
        for (int i = 0; i < 3; ++i) {
            Delay wait(clock.now().saturating_add(Duration::from_secs(30)), {});
            EXPECT_FALSE(wait.poll(cx).has_value());
            EXPECT_FALSE(wait.poll(cx).has_value());  // polled again: still one sleeper
            EXPECT_EQ(workers.sleeping(), 1u);
        }
        EXPECT_EQ(workers.sleeping(), 0u);
        // A delay that reaches its deadline wakes its task and leaves nothing either.
        auto woken = std::make_shared<PromiseWaker>();
        auto rung = woken->woken.get_future();
        Delay due(clock.now().saturating_add(Duration::from_millis(5)), {});
        Context due_cx{Waker(woken)};
        EXPECT_FALSE(due.poll(due_cx).has_value());
        clock.advance_by(Duration::from_millis(5));
        workers.clock_moved();
        ASSERT_EQ(rung.wait_for(BOUND), std::future_status::ready);
        EXPECT_TRUE(due.poll(due_cx).has_value());
        EXPECT_EQ(workers.sleeping(), 0u);
        outlives.emplace(clock.now().saturating_add(Duration::from_secs(30)), std::weak_ptr<Executor>());
        EXPECT_FALSE(outlives->poll(cx).has_value());
        EXPECT_EQ(workers.sleeping(), 1u);
    }
    outlives.reset();  // the runtime went first: the key finds nothing to take off
}

TEST(Workers, TheSharedRuntimeIsMadeOnceForTheProcess) {
    std::shared_ptr<WorkerRuntime> a = shared_runtime();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, shared_runtime());
}

TEST(Workers, BlockingFromAComponentUsesTheSharedRuntimeWhenTheExecutorHasNone) {
    reactive::Runtime rt;
    reactive::Entered entered = rt.enter();
    std::shared_ptr<Executor> ex = Executor::create();
    ambient::state().executor = ex;
    std::mutex lock;
    std::condition_variable rung;
    bool woken = false;
    ex->set_notify([&] {
        std::lock_guard guard(lock);
        woken = true;
        rung.notify_all();
    });
    int seen = 0;
    ambient::spawn<Unit>([](ambient::Blocking<int> job, int& out) -> Async<Unit> { out = co_await job; }(
                             ambient::blocking([] { return 6 * 7; }), seen));
    for (int pass = 0; pass < 100 && seen == 0; ++pass) {
        {
            std::unique_lock guard(lock);
            woken = false;
        }
        while (ex->poll_ready()) {
        }
        if (seen != 0) break;
        std::unique_lock guard(lock);
        ASSERT_TRUE(rung.wait_for(guard, BOUND, [&] { return woken; }));
    }
    EXPECT_EQ(seen, 42);
    ambient::state().executor = nullptr;
}

}  // namespace
}  // namespace kiv_core::element::task
