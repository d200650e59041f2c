#include "kiv-core/element/task/executor.h"
#include "kiv-core/time/time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace kiv_core::element::task {
namespace {

using kiv_core::time::Clock;

class ExecutorTest : public ::testing::Test {
protected:
    Clock clock = Clock::manual();
    kiv_core::time::ClockGuard clock_guard = clock.enter();
    std::shared_ptr<Executor> ex = Executor::create();
    std::vector<std::string> log;

    // A task that logs its name each time it is polled and finishes after `polls` polls.
    BoxFuture<Unit> counting(std::string name, int polls = 1) {
        return poll_fn<Unit>([this, name, polls, n = 0](Context& cx) mutable -> std::optional<Unit> {
            log.push_back(name);
            if (++n >= polls) return Unit{};
            (void)cx;
            return std::nullopt;
        });
    }
    void fire() { ex->fire_timers(kiv_core::time::now()); }
};

TEST_F(ExecutorTest, TasksGetIdsFromOneAndRunOnTheNextPass) {
    EXPECT_EQ(ex->spawn(5, counting("a")), 1u);
    EXPECT_EQ(ex->spawn(5, counting("b")), 2u);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(ex->poll_ready());
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ex->task_count(), 0u);
    EXPECT_FALSE(ex->poll_ready());
}

TEST_F(ExecutorTest, ATaskSpawnedInsideARunningTaskIsPolledInTheNextPass) {
    ex->spawn(1, poll_fn<Unit>([&](Context&) -> std::optional<Unit> {
                  log.push_back("outer");
                  ex->spawn(1, counting("inner"));
                  return Unit{};
              }));
    ex->poll_ready();
    EXPECT_EQ(log, (std::vector<std::string>{"outer"}));
    ex->poll_ready();
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(ExecutorTest, WakesAreSortedByIdAndDeduplicatedPerPass) {
    std::vector<Waker> wakers(8);
    for (int i = 1; i <= 7; ++i)
        ex->spawn(0, poll_fn<Unit>([&, i](Context& cx) -> std::optional<Unit> {
                      wakers[i] = cx.waker;
                      log.push_back(std::to_string(i));
                      return std::nullopt;
                  }));
    ex->poll_ready();
    log.clear();
    wakers[7].wake();
    wakers[3].wake();
    wakers[7].wake();
    EXPECT_TRUE(ex->poll_ready());
    EXPECT_EQ(log, (std::vector<std::string>{"3", "7"}));
}

TEST_F(ExecutorTest, ATaskThatCancelsItselfIsDroppedAndItsFailureDiscarded) {
    uint64_t id = 0;
    id = ex->spawn(4, poll_fn<Unit>([&](Context&) -> std::optional<Unit> {
                       ex->cancel(id);
                       throw std::runtime_error("ignored");
                   }));
    ex->poll_ready();
    EXPECT_EQ(ex->task_count(), 0u);
    EXPECT_TRUE(ex->take_failures().empty());
}

TEST_F(ExecutorTest, FailuresAreReportedAgainstTheSpawnNode) {
    ex->spawn(9, poll_fn<Unit>([](Context&) -> std::optional<Unit> { throw 17; }));
    ex->spawn(3, poll_fn<Unit>([](Context&) -> std::optional<Unit> { throw std::string("broken feed"); }));
    ex->poll_ready();
    auto failures = ex->take_failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0], (std::pair<uint32_t, std::string>{9, "a panic"}));
    EXPECT_EQ(failures[1], (std::pair<uint32_t, std::string>{3, "broken feed"}));
    EXPECT_TRUE(ex->take_failures().empty());
}

TEST_F(ExecutorTest, TimersWithEqualDeadlinesFireInOrderAndADeadlineEqualToNowFires) {
    const auto at = kiv_core::time::now().saturating_add(Duration::from_millis(10));
    std::vector<int> fired;
    struct Push : Waker::Target {
        std::vector<int>* out;
        int n;
        Push(std::vector<int>* o, int v) : out(o), n(v) {}
        void wake() override { out->push_back(n); }
    };
    TimerKey a = ex->add_timer(at, Waker(std::make_shared<Push>(&fired, 1)));
    TimerKey b = ex->add_timer(at, Waker(std::make_shared<Push>(&fired, 2)));
    TimerKey c = ex->add_timer(at.saturating_add(Duration::from_nanos(1)), Waker(std::make_shared<Push>(&fired, 3)));
    EXPECT_EQ(ex->next_timer(), at);
    ex->fire_timers(at);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    EXPECT_EQ(ex->next_timer(), at.saturating_add(Duration::from_nanos(1)));
}

TEST_F(ExecutorTest, DroppingATimerKeyRemovesTheTimer) {
    {
        TimerKey k = ex->add_timer(kiv_core::time::now(), Waker());
        EXPECT_TRUE(ex->next_timer().has_value());
    }
    EXPECT_FALSE(ex->next_timer().has_value());
}

struct Flag {
    explicit Flag(bool* f) : dropped(f) {}
    Flag(Flag&& o) noexcept : dropped(std::exchange(o.dropped, nullptr)) {}
    ~Flag() {
        if (dropped) *dropped = true;
    }
    bool* dropped;
};

TEST_F(ExecutorTest, DroppingTheActAfterTaskBeforeItsDeadlineMeansTheActionIsNeverQueued) {
    bool dropped = false;
    {
        Task<Unit> t = act_after(ex, 1, Duration::from_millis(100), Action::of(Flag(&dropped)));
        ex->poll_ready();
        EXPECT_TRUE(ex->next_timer().has_value());
    }
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(ex->next_timer().has_value());
    clock.advance_by(Duration::from_millis(200));
    fire();
    ex->poll_ready();
    EXPECT_TRUE(ex->take_actions().empty());
}

TEST_F(ExecutorTest, ActAfterQueuesTheActionOnceTheDeadlinePasses) {
    Task<Unit> t = act_after(ex, 1, Duration::from_millis(100), Action::of(std::string("later")));
    ex->poll_ready();
    clock.advance_by(Duration::from_millis(99));
    fire();
    EXPECT_FALSE(ex->poll_ready());
    clock.advance_by(Duration::from_millis(1));
    fire();
    EXPECT_TRUE(ex->poll_ready());
    auto actions = ex->take_actions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(*actions[0].as<std::string>(), "later");
    EXPECT_EQ(actions[0].as<int>(), nullptr);
}

TEST_F(ExecutorTest, ActAfterWithAnUnrepresentableDelaySaturatesToNever) {
    Task<Unit> t = act_after(ex, 1, Duration{UINT64_MAX, 999'999'999}, Action::of(1));
    ex->poll_ready();
    EXPECT_EQ(ex->next_timer(), Instant::max());
    clock.advance_by(Duration::from_secs(1'000'000'000));
    fire();
    ex->poll_ready();
    EXPECT_TRUE(ex->take_actions().empty());
}

TEST_F(ExecutorTest, DroppingASpawnFutureTaskDoesNotStopIt) {
    Answer<int> input;
    auto body = [](Answer<int> in) -> Async<int> { co_return (co_await in) * 2; }(input);
    {
        Task<int> t = spawn_future<int>(ex, std::move(body).boxed());
        EXPECT_TRUE(t.detached());
        ex->poll_ready();
    }
    EXPECT_EQ(ex->task_count(), 1u);
    input.deliver(21);
    ex->poll_ready();
    EXPECT_EQ(ex->task_count(), 0u);
}

TEST_F(ExecutorTest, ATaskAwaitsAnotherTasksResult) {
    Answer<int> input;
    Task<int> doubled = spawn_future<int>(ex, [](Answer<int> in) -> Async<int> { co_return (co_await in) * 2; }(input).boxed());
    int seen = 0;
    ex->spawn(0, [](Task<int>& t, int& out) -> Async<Unit> { out = co_await t; }(doubled, seen).boxed());
    ex->poll_ready();
    input.deliver(5);
    while (ex->poll_ready()) {
    }
    EXPECT_EQ(seen, 10);
}

TEST_F(ExecutorTest, OutputDeliveredTwiceBeforeTheTaskRunsKeepsTheSecondValue) {
    Answer<std::string> answer;
    std::string seen;
    ex->spawn(0, [](Answer<std::string> a, std::string& out) -> Async<Unit> { out = co_await a; }(answer, seen).boxed());
    ex->poll_ready();
    answer.deliver("first");
    answer.deliver("second");
    ex->poll_ready();
    EXPECT_EQ(seen, "second");
}

TEST_F(ExecutorTest, FailureInsideACoroutineBecomesATaskFailure) {
    auto inner = []() -> Async<int> {
        co_await YieldNow();
        throw std::runtime_error("parse failed");
    };
    ex->spawn(12, [](auto inner) -> Async<Unit> { co_await inner(); }(inner).boxed());
    while (ex->poll_ready()) {
    }
    auto failures = ex->take_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], (std::pair<uint32_t, std::string>{12, "parse failed"}));
}

TEST_F(ExecutorTest, CancellingATaskDestroysItsSuspendedCoroutine) {
    bool dropped = false;
    Answer<int> never;
    uint64_t id = ex->spawn(0, [](Flag f, Answer<int> a) -> Async<Unit> {
                                   co_await a;
                                   (void)f;
                               }(Flag(&dropped), never)
                                   .boxed());
    ex->poll_ready();
    EXPECT_FALSE(dropped);
    TaskHandle(ex, id).cancel();
    EXPECT_TRUE(dropped);
}

TEST_F(ExecutorTest, WakersFromOtherThreadsQueueTheTaskAndRingTheEngine) {
    std::atomic<int> rings{0};
    ex->set_notify([&] { ++rings; });
    Waker waker;
    ex->spawn(0, poll_fn<Unit>([&, n = 0](Context& cx) mutable -> std::optional<Unit> {
                  waker = cx.waker;
                  return ++n == 2 ? std::optional<Unit>(Unit{}) : std::nullopt;
              }));
    ex->poll_ready();
    const int before = rings.load();
    std::thread other([w = waker] { w.wake(); });
    other.join();
    EXPECT_EQ(rings.load(), before + 1);
    EXPECT_TRUE(ex->poll_ready());
    EXPECT_EQ(ex->task_count(), 0u);
}

TEST_F(ExecutorTest, ActRingsTheEngineEvenWithNoTaskReady) {
    int rings = 0;
    ex->set_notify([&] { ++rings; });
    ex->act(Action::of(3));
    EXPECT_EQ(rings, 1);
    EXPECT_EQ(ex->take_actions().size(), 1u);
}

TEST_F(ExecutorTest, OnlyTheFirstActionSinceTheEngineTookThemRingsIt) {
    int rings = 0;
    ex->set_notify([&] { ++rings; });
    for (int i = 0; i < 1000; ++i) ex->act(Action::of(i));
    EXPECT_EQ(rings, 1) << "the engine takes every queued action at its one wake";
    EXPECT_EQ(ex->take_actions().size(), 1000u);
    ex->act(Action::of(7));
    EXPECT_EQ(rings, 2) << "an action after the engine took the others wakes it again";
    EXPECT_EQ(ex->take_actions().size(), 1u);
}

TEST_F(ExecutorTest, AnswersRegisteredAfterHandingWaitForTheNextHand) {
    ex->after_answer(AfterAnswer{[&] { log.push_back("a"); }, {}});
    ex->hand_answers();
    ex->after_answer(AfterAnswer{[&] { log.push_back("b"); }, {}});
    EXPECT_TRUE(ex->has_due_answers());
    auto due = ex->take_due_answers();
    ASSERT_EQ(due.size(), 1u);
    due[0].run();
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    EXPECT_FALSE(ex->has_due_answers());
    ex->hand_answers();
    EXPECT_TRUE(ex->has_due_answers());
}

TEST(FileAnswerTest, DeliversByKind) {
    auto many = std::make_shared<Output<FileAnswer::ManyResult>>();
    auto one = std::make_shared<Output<FileAnswer::OneResult>>();
    auto text = std::make_shared<Output<std::optional<std::string>>>();
    Context cx;
    FileAnswer{FileAnswer::Kind::One, nullptr, one, nullptr}.deliver({"a", "b", "c"}, std::nullopt);
    EXPECT_EQ(**one->poll(cx), std::optional<std::string>("a"));
    FileAnswer{FileAnswer::Kind::Many, many, nullptr, nullptr}.deliver({}, std::nullopt);
    EXPECT_EQ(**many->poll(cx), std::nullopt);
    FileAnswer{FileAnswer::Kind::Text, nullptr, nullptr, text}.deliver({"x"}, "denied");
    EXPECT_EQ(*text->poll(cx), std::optional<std::string>("denied"));
    FileAnswer{FileAnswer::Kind::Save, nullptr, one, nullptr}.deliver({"x"}, "cancelled");
    EXPECT_EQ(one->poll(cx)->error(), "cancelled");
}

TEST(ClockTest, ManualClockMovesOnlyForwardAndTheGuardRestores) {
    EXPECT_FALSE(kiv_core::time::manual());
    Clock a = Clock::manual(Instant{5, 0}, 1000);
    {
        auto ga = a.enter();
        EXPECT_TRUE(kiv_core::time::manual());
        a.advance_by(Duration::from_millis(1500));
        EXPECT_EQ(kiv_core::time::unix_ms(), 2500.0);
        a.advance_to(Instant{1, 0});
        EXPECT_EQ(kiv_core::time::now(), (Instant{6, 500'000'000}));
        {
            auto gs = Clock::system().enter();
            EXPECT_FALSE(kiv_core::time::manual());
        }
        EXPECT_TRUE(kiv_core::time::manual());
    }
    EXPECT_FALSE(kiv_core::time::manual());
}

TEST(ClockTest, InstantArithmeticSaturates) {
    EXPECT_EQ((Instant{1, 999'999'999}.saturating_add(Duration{0, 1})), (Instant{2, 0}));
    EXPECT_EQ((Instant{UINT64_MAX, 0}.saturating_add(Duration{1, 0})), Instant::max());
    EXPECT_EQ((Instant{1, 0}.saturating_since(Instant{2, 0})), Duration{});
    EXPECT_EQ((Instant{3, 100}.saturating_since(Instant{1, 200})), (Duration{1, 999'999'900}));
}

}  // namespace
}  // namespace kiv_core::element::task
