#include "kiv-engine/testing/driver_fixture.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/driver/engine.h"
#include "kiv-engine/driver/thread.h"
#include "kiv-engine/driver/trial.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace kiv_engine::testing {
namespace {

using driver::Engine;
using driver::EngineRun;
using kiv_core::ops::EventKind;
namespace task = kiv_core::element::task;
namespace message = driver::message;
using Lines = std::vector<std::string>;

// A gate a test opens once; threads that reach it wait until then.
class Gate {
public:
    void open() {
        {
            std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void pass() {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Registers a quit listener whose work ends after `polls` polls; without a count it waits for a
// wake-up that never comes.
void add_quit_listener(driver::CoreSide& side, std::optional<int> polls, std::function<void()> on_call = {}) {
    auto listener = std::make_shared<std::function<task::BoxFuture<task::Unit>()>>([polls, on_call]() {
        if (on_call) on_call();
        auto left = std::make_shared<int>(polls.value_or(0));
        return task::poll_fn<task::Unit>([polls, left](task::Context& cx) -> std::optional<task::Unit> {
            if (!polls) return std::nullopt;
            if ((*left)-- <= 0) return task::Unit{};
            cx.waker.wake();
            return std::nullopt;
        });
    });
    auto registry = side.executor->registry<kiv_core::element::Registries>();
    registry->quit->borrow()->add(std::move(listener));
}

// Stops the engine once its first batch is out: a stop queued before would end the start itself.
void stop_after_first_batch(DriverFixture& f, std::function<void()> then = {}) {
    auto sent = std::make_shared<bool>(false);
    f.sink->on_submit = [&f, sent, then] {
        if (std::exchange(*sent, true)) return;
        f.inbox.sender.send(message::Stop{});
        if (then) then();
    };
}

// Runs the engine thread's body on the test thread.
void run_here(DriverFixture& f, driver::EngineConfig config,
              std::shared_ptr<std::atomic<bool>> quit_flag = nullptr) {
    EngineRun run{std::move(config),
                  [] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); },
                  f.sink,
                  std::move(f.inbox.receiver),
                  f.inbox.sender,
                  f.closed,
                  quit_flag ? quit_flag : std::make_shared<std::atomic<bool>>(false)};
    driver::run_engine(std::move(run));
}

TEST(DriverQuitTest, WithoutQuitListenersAStopEndsTheEngineAtOnce) {
    DriverFixture f;
    kiv_core::log::Capture log;
    f.control.resize(300, 200);
    stop_after_first_batch(f, [&f] { f.control.resize(900, 900); });  // after the stop: never handled
    run_here(f, f.native_config());
    EXPECT_EQ(f.sink->calls({"submit", "resized"}), (Lines{"submit 4 items", "resized 300x200"}));
    EXPECT_TRUE(log.messages("kiv_engine").empty());
}

TEST(DriverQuitTest, QuitListenersThatFinishEndTheQuitPhaseWithoutAWarning) {
    DriverFixture f;
    kiv_core::log::Capture log;
    int called = 0;
    auto config = f.native_config();
    auto install = config.install;
    config.install = [&, install](kiv_core::core::Core& core, driver::CoreSide& side) {
        install(core, side);
        add_quit_listener(side, 2, [&] { ++called; });
    };
    auto flag = std::make_shared<std::atomic<bool>>(false);
    stop_after_first_batch(f);
    run_here(f, std::move(config), flag);
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(flag->load());
    EXPECT_TRUE(log.messages("kiv_engine").empty());
}

TEST(DriverQuitTest, QuitListenersThatNeverFinishGet200MsAndTheirBatchesAreDropped) {
    DriverFixture f;
    kiv_core::log::Capture log;
    auto config = f.native_config();
    auto install = config.install;
    kiv_core::core::Core* core_seen = nullptr;
    config.install = [&, install](kiv_core::core::Core& core, driver::CoreSide& side) {
        install(core, side);
        core_seen = &core;
        // The listener changes the tree while the application quits.
        add_quit_listener(side, std::nullopt, [&] { add_view(*core_seen, 5); });
    };
    const auto t0 = f.clock.now();
    stop_after_first_batch(f);
    run_here(f, std::move(config));
    EXPECT_EQ(log.messages("kiv_engine"), (Lines{"the app's quit listeners did not finish in 200 ms"}));
    EXPECT_GE(f.clock.now(), t0.saturating_add(driver::QUIT_LISTENER_TIME));
    EXPECT_EQ(f.sink->calls({"submit"}), (Lines{"submit 4 items"}));
}

// The platform answers no dialog once the application quits: a quit listener that asks one (a
// "save first?") gets no button at once, instead of waiting out the quit time.
TEST(DriverQuitTest, AQuitListenerAwaitingADialogGoesOnWithoutAButton) {
    DriverFixture f;
    kiv_core::log::Capture log;
    auto answer = std::make_shared<std::optional<int32_t>>();
    auto config = f.native_config();
    auto install = config.install;
    config.install = [&, install](kiv_core::core::Core& core, driver::CoreSide& side) {
        install(core, side);
        // The request goes where a script's asynchronous call puts it: on the core's executor.
        auto ask = [](std::shared_ptr<std::optional<int32_t>> answer,
                      task::Answer<int32_t> cell) -> task::Async<task::Unit> { *answer = co_await cell; };
        auto listener = std::make_shared<std::function<task::BoxFuture<task::Unit>()>>([answer, ask, &core]() {
            kiv_core::ops::Dialog save;
            save.title = std::string("Save first?");
            save.buttons.push_back({std::string("Save"), kiv_core::ops::DialogButtonStyle::Default});
            task::Answer<int32_t> cell;
            core.comps().executor->act(
                task::Action::of(kiv_core::element::ambient::action::Dialog{std::move(save), cell}));
            return ask(answer, cell).boxed();
        });
        side.executor->registry<kiv_core::element::Registries>()->quit->borrow()->add(std::move(listener));
    };
    stop_after_first_batch(f);
    run_here(f, std::move(config));
    EXPECT_EQ(*answer, std::optional<int32_t>(-1));
    EXPECT_TRUE(log.messages("kiv_engine").empty());
}

// Counts its confirmations in a place that outlives it.
class CountingProbation final : public driver::ProbationHooks {
public:
    CountingProbation(std::shared_ptr<std::atomic<int>> count, std::promise<void> gone)
        : m_count(std::move(count)), m_gone(std::move(gone)) {}
    ~CountingProbation() override { m_gone.set_value(); }
    void confirm() override { ++*m_count; }
    void failed(const error::AppError&) override {}

private:
    std::shared_ptr<std::atomic<int>> m_count;
    std::promise<void> m_gone;
};

// An interval of the application whose every tick takes far longer than its period: the engine
// turn runs it once and then reads its inbox, so a stop sent meanwhile ends the engine after that
// one tick instead of after a pile of them.
TEST(DriverQuitTest, ALateIntervalTicksOncePerTurnAndLetsAStopIn) {
    DriverFixture f;
    kiv_core::log::Capture log;
    using kiv_core::time::Duration;
    int ticks = 0;
    auto config = f.native_config();
    auto install = config.install;
    config.install = [&, install](kiv_core::core::Core& core, driver::CoreSide& side) {
        install(core, side);
        auto mount = side.mount_root;
        side.mount_root = [&, mount](const kiv_core::element::component::Root& root) {
            mount(root);
            {
                auto entered = core.comps().runtime.enter();
                kiv_core::element::reactive::create_root([&] {
                    kiv_core::element::ambient::set_interval(Duration::from_millis(10), [&] {
                        if (++ticks == 1) f.inbox.sender.send(message::Stop{});
                        f.clock.advance_by(Duration::from_millis(300));
                    });
                });
            }
            core.run_component_tasks();  // the first tick is due 10 ms from now
        };
    };
    auto woken = std::make_shared<bool>(false);
    f.sink->on_submit = [&f, woken] {
        if (std::exchange(*woken, true)) return;
        f.clock.advance_by(Duration::from_millis(10));
        f.inbox.sender.send(message::Wake{});
    };
    const auto t0 = f.clock.now();
    run_here(f, std::move(config));
    EXPECT_EQ(ticks, 1);
    EXPECT_LT(f.clock.now().saturating_since(t0), driver::JOIN_BOUND);
}

TEST(DriverTrialTest, ConfirmationsHappenOnlyWhileTheProcessIsNotExiting) {
    for (bool exiting : {false, true}) {
        auto count = std::make_shared<std::atomic<int>>(0);
        std::promise<void> gone;
        auto released = gone.get_future();
        auto gate = std::make_shared<Gate>();
        auto waited = std::make_shared<std::atomic<uint64_t>>(0);
        {
            // The trial holds the hooks itself: the embedder may let go of them before it wakes.
            auto hooks = std::make_shared<CountingProbation>(count, std::move(gone));
            ASSERT_TRUE(driver::start_trial(hooks, [gate, waited](kiv_core::time::Duration d) {
                *waited = d.secs;
                gate->pass();
            }));
        }
        if (exiting) driver::mark_process_exiting();
        gate->open();
        released.wait();
        driver::reset_process_exiting();
        EXPECT_EQ(waited->load(), 10u);
        EXPECT_EQ(count->load(), exiting ? 0 : 1) << (exiting ? "exiting" : "running");
    }
}

TEST(DriverTrialTest, TheEngineConfirmsAgainWhenItEnds) {
    DriverFixture f;
    auto count = std::make_shared<std::atomic<int>>(0);
    std::promise<void> gone;
    auto released = gone.get_future();
    auto gate = std::make_shared<Gate>();
    auto config = f.native_config();
    config.probation = std::make_shared<CountingProbation>(count, std::move(gone));
    config.trial_wait = [gate](kiv_core::time::Duration) { gate->pass(); };
    stop_after_first_batch(f);
    run_here(f, std::move(config));
    EXPECT_EQ(count->load(), 1);  // the engine's own, at its end
    gate->open();
    released.wait();
    EXPECT_EQ(count->load(), 2);  // and the trial's
}

// A sink that tells when the engine let go of it.
class OwnedSink final : public RecordingMountSink {
public:
    explicit OwnedSink(std::promise<void> gone) : m_gone(std::move(gone)) {}
    ~OwnedSink() override { m_gone.set_value(); }

private:
    std::promise<void> m_gone;
};

TEST(DriverEngineTest, RunsOnItsOwnThreadFromStartThroughAResizeToItsStop) {
    std::promise<void> gone;
    auto released = gone.get_future();
    auto sink = std::make_shared<OwnedSink>(std::move(gone));
    OwnedSink* journal = sink.get();
    std::string thread_name;
    size_t stack = 0;

    driver::EngineConfig config;
    config.width = 400;
    config.height = 300;
    config.root = std::make_shared<kiv_core::element::component::Root>();
    config.install = [&](kiv_core::core::Core& core, driver::CoreSide& side) {
        side.mount_root = [&](const kiv_core::element::component::Root&) {
            thread_name = driver::current_thread_name();
            stack = driver::current_stack_size();
            add_view(core, 2, 50, 50);
        };
    };
    auto engine = Engine::start_with(std::move(config),
                                     [] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); },
                                     std::move(sink), {});
    ASSERT_TRUE(engine) << engine.error();
    journal->wait_for(
        [](const Lines& calls) { return !calls.empty() && calls.back().rfind("submit", 0) == 0; });
    (*engine)->control().resize(800, 600);
    journal->wait_for([](const Lines& calls) {
        return std::find(calls.begin(), calls.end(), "resized 800x600") != calls.end();
    });
    EXPECT_EQ(journal->calls({"submit", "resized"}),
              (Lines{"submit 4 items", "submit 1 items", "resized 800x600"}));
    EXPECT_EQ(journal->batches().last_listing(), "Frame #1 0,0 800x600\n");
    EXPECT_EQ(thread_name, "kiv-engine");
    EXPECT_EQ(stack, driver::ENGINE_STACK_BYTES);

    engine->reset();  // stops and joins
    EXPECT_EQ(released.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(DriverEngineTest, DroppingTheEngineLetsQuitListenersFinishOnItsThread) {
    std::promise<void> gone;
    auto released = gone.get_future();
    auto sink = std::make_shared<OwnedSink>(std::move(gone));
    OwnedSink* journal = sink.get();
    std::atomic<int> called{0};
    std::string called_on;

    driver::EngineConfig config;
    config.install = [&](kiv_core::core::Core&, driver::CoreSide& side) {
        side.frame_wanted = true;  // the start's last report: the engine runs its loop after it
        add_quit_listener(side, 2, [&] {
            called_on = driver::current_thread_name();
            ++called;
        });
    };
    config.root = std::make_shared<kiv_core::element::component::Root>();
    kiv_core::log::Capture log;
    auto engine = Engine::start_with(std::move(config),
                                     [] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); },
                                     std::move(sink), {});
    ASSERT_TRUE(engine);
    journal->wait_for([](const Lines& calls) {
        return std::find(calls.begin(), calls.end(), "request_frame") != calls.end();
    });
    engine->reset();
    EXPECT_EQ(released.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(called.load(), 1);
    EXPECT_EQ(called_on, "kiv-engine");
    EXPECT_TRUE(log.messages("kiv_engine").empty());
}

TEST(DriverEngineTest, AWedgedEngineThreadIsLeftAfterItsBoundInsteadOfHangingTheExit) {
    std::promise<void> gone;
    auto released = gone.get_future();
    auto sink = std::make_shared<OwnedSink>(std::move(gone));
    auto gate = std::make_shared<Gate>();
    sink->on_submit = [gate] { gate->pass(); };  // the engine thread hangs in its first batch

    auto clock = kiv_core::time::Clock::manual();
    driver::EngineConfig config;
    config.clock = clock;
    config.root = std::make_shared<kiv_core::element::component::Root>();
    config.install = [](kiv_core::core::Core& core, driver::CoreSide& side) {
        side.mount_root = [&core](const kiv_core::element::component::Root&) { add_view(core, 2); };
    };
    kiv_core::log::Capture log;
    auto engine = Engine::start_with(std::move(config),
                                     [] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); },
                                     std::move(sink), {});
    ASSERT_TRUE(engine);
    const auto t0 = clock.now();
    engine->reset();
    EXPECT_EQ(clock.now(), t0.saturating_add(driver::JOIN_BOUND));
    EXPECT_EQ(log.messages("kiv_engine"),
              (Lines{fmt::format("the engine thread did not end within {} s; leaving it behind",
                                 driver::JOIN_BOUND.secs)}));

    // Once it comes loose, the left thread still ends by itself on the stop it was sent.
    gate->open();
    released.wait();
}

}  // namespace
}  // namespace kiv_engine::testing
