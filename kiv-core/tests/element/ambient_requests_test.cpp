#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/status_bar.h"
#include "kiv-core/fatal.h"
#include "kiv-core/time/time.h"

#include "kiv-core/tests/fatal_message.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kiv_core::element::ambient {
namespace {

using kiv_core::time::Clock;
using reactive::create_root;
using reactive::Entered;
using reactive::Owner;
using reactive::Runtime;

using kiv_core::testing::fatal_message;

class Requests : public ::testing::Test {
protected:
    Requests() {
        state().executor = ex;
        rt.set_environment(environment);
    }
    Clock clock = Clock::manual();
    kiv_core::time::ClockGuard clock_guard = clock.enter();
    Runtime rt;
    Entered entered{rt.enter()};
    std::shared_ptr<task::Executor> ex = task::Executor::create();
    env::Environment environment;

    // One engine task step: due timers, then polling passes until nothing is ready.
    void step() {
        ex->fire_timers(kiv_core::time::now());
        for (int pass = 0; pass < 64 && ex->poll_ready(); ++pass) {
        }
    }
    void advance(uint64_t ms) {
        clock.advance_by(Duration::from_millis(ms));
        step();
    }
    size_t cleanups_of(const Owner& o) { return reactive::graph().nodes[o.row()].cleanups.size(); }
};

TEST_F(Requests, ATaskSpawnedUnderTheDisposedOwnerIsCancelledAtOnceAndNeverPolled) {
    bool polled = false;
    reactive::with_owner(reactive::DISPOSED_OWNER, [&] {
        spawn<Unit>(task::poll_fn<Unit>([&](task::Context&) -> std::optional<Unit> {
            polled = true;
            return Unit{};
        }));
    });
    step();
    EXPECT_FALSE(polled);
    EXPECT_EQ(ex->task_count(), 0u);
}

TEST_F(Requests, ATaskSpawnedWithNoOwnerOutlivesEveryComponent) {
    Answer<int> input;
    int seen = 0;
    spawn<Unit>([](Answer<int> in, int& out) -> Async<Unit> { out = co_await in; }(input, seen));
    auto component = create_root([] {});
    component.dispose();
    input.deliver(3);
    step();
    EXPECT_EQ(seen, 3);
}

TEST_F(Requests, DisposingTheOwnerOfAPendingTimeoutPreventsItsCallback) {
    int calls = 0;
    auto component = create_root([&] { set_timeout(Duration::from_millis(50), [&] { ++calls; }); });
    step();
    EXPECT_EQ(cleanups_of(component), 1u);
    component.dispose();
    advance(100);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ex->task_count(), 0u);
}

TEST_F(Requests, AFinishedTimeoutTakesItsCleanupBackFromTheOwner) {
    int calls = 0;
    Owner under_callback;
    auto component = create_root([&] {
        set_timeout(Duration::from_millis(50), [&] {
            ++calls;
            under_callback = Owner::current();
        });
    });
    step();
    advance(49);
    EXPECT_EQ(calls, 0);
    advance(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(under_callback, component);
    EXPECT_EQ(cleanups_of(component), 0u);
    component.dispose();  // removes nothing, runs nothing
    EXPECT_EQ(calls, 1);
}

TEST_F(Requests, AnIntervalThatFallsBehindTicksInTheNextTurnWithoutPilingUp) {
    std::vector<uint64_t> ticks;
    const auto start = kiv_core::time::now();
    auto elapsed_ms = [&] {
        auto d = kiv_core::time::now().saturating_since(start);
        return d.secs * 1000 + d.nanos / 1'000'000;
    };
    auto component = create_root([&] {
        set_interval(Duration::from_millis(10), [&] {
            ticks.push_back(elapsed_ms());
            if (ticks.size() == 2) clock.advance_by(Duration::from_millis(35));  // a slow tick
        });
    });
    step();
    advance(10);
    advance(10);
    // Ticks at 10 and 20; the second ran until 55. The overdue tick waits for the next turn, which
    // is due at once: the engine does not sleep before it.
    EXPECT_EQ(ticks, (std::vector<uint64_t>{10, 20}));
    ASSERT_TRUE(ex->next_timer());
    EXPECT_LE(*ex->next_timer(), kiv_core::time::now());
    step();
    EXPECT_EQ(ticks, (std::vector<uint64_t>{10, 20, 55}));
    // Only once; then the schedule counts from that tick: every 10 from 55.
    step();
    EXPECT_EQ(ticks.size(), 3u);
    for (int i = 0; i < 3; ++i) advance(10);
    EXPECT_EQ(ticks, (std::vector<uint64_t>{10, 20, 55, 65, 75, 85}));
    component.dispose();
    advance(100);
    EXPECT_EQ(ticks.size(), 6u);
}

TEST_F(Requests, AnIntervalAlwaysSlowerThanItsPeriodTicksOncePerTurn) {
    // Every tick runs 25 ms against a 10 ms period, so the next one is always due already; the
    // task still ticks only once in each engine turn (timers, then up to 64 polling passes).
    int ticks = 0;
    auto component = create_root([&] {
        set_interval(Duration::from_millis(10), [&] {
            ++ticks;
            clock.advance_by(Duration::from_millis(25));
        });
    });
    step();
    clock.advance_by(Duration::from_millis(10));
    for (int turn = 1; turn <= 6; ++turn) {
        step();
        EXPECT_EQ(ticks, turn) << "more than one tick in one turn";
    }
    component.dispose();
    step();
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(ex->task_count(), 0u);
}

TEST_F(Requests, AFailingTimeoutIsReportedByTheExecutor) {
    set_timeout(Duration::from_millis(1), [] { throw std::runtime_error("tick failed"); });
    step();
    advance(1);
    auto failures = ex->take_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].second, "tick failed");
}

TEST_F(Requests, ADelayWhoseDeadlineIsNowCompletesOnItsFirstPoll) {
    Delay d(kiv_core::time::now());
    task::Context cx;
    EXPECT_TRUE(d.poll(cx).has_value());
}

struct FakeWorkers final : task::WorkerRuntime {
    std::vector<std::pair<Instant, task::Waker>> sleeps;
    int blocking = 0;
    void spawn_blocking(kiv_core::reactive::UniqueFunction<void()> work) override {
        ++blocking;
        work();
    }
    void wake_at(Instant deadline, task::Waker waker) override {
        sleeps.emplace_back(deadline, std::move(waker));
    }
};

TEST(AmbientDelay, WithoutARuntimeADelaySleepsOnTheWorkerRuntime) {
    Clock clock = Clock::manual();
    auto guard = clock.enter();
    FakeWorkers workers;
    task::WorkerRuntime::Enter inside(&workers);
    Delay d = timer(Duration::from_millis(5));
    task::Context cx;
    EXPECT_FALSE(d.poll(cx).has_value());
    ASSERT_EQ(workers.sleeps.size(), 1u);
    EXPECT_EQ(workers.sleeps[0].first, d.deadline());
    clock.advance_by(Duration::from_millis(5));
    EXPECT_TRUE(d.poll(cx).has_value());
}

TEST_F(Requests, BlockingWorkRunsOnTheWorkerRuntimeAndWakesTheTask) {
    auto workers = std::make_shared<FakeWorkers>();
    ex->set_runtime(workers);
    int seen = 0;
    spawn<Unit>([](Blocking<int> job, int& out) -> Async<Unit> { out = co_await job; }(
                                                    blocking([] { return 41 + 1; }), seen));
    step();
    EXPECT_EQ(workers->blocking, 1);
    EXPECT_EQ(seen, 42);
}

TEST_F(Requests, TakingBackACleanupRemovesOnlyTheOneWithItsId) {
    std::vector<std::string> ran;
    std::optional<reactive::RemovableCleanup> first, second;
    auto owner = create_root([&] {
        first = reactive::removable_cleanup([&] { ran.push_back("first"); });
        second = reactive::removable_cleanup([&] { ran.push_back("second"); });
    });
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->key, second->key);
    reactive::take_back(*first);
    reactive::take_back(*first);  // a second take-back finds nothing
    owner.dispose();
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
    EXPECT_FALSE(*second->armed);
    reactive::take_back(*second);  // already ran: nothing to do
}

TEST_F(Requests, RequestsQueueTheirActionAndTheAnswerArrivesThroughIt) {
    auto files_a = next_open_files();
    auto files_b = next_open_files();
    auto actions = ex->take_actions();
    ASSERT_EQ(actions.size(), 2u);
    actions[1].as<action::NextOpenFiles>()->answer.deliver(std::vector<std::string>{"b.txt"});
    actions[0].as<action::NextOpenFiles>()->answer.deliver(std::vector<std::string>{"a.txt"});
    task::Context cx;
    // Spelled as optionals: comparing an optional with an expected is ambiguous between the two
    // libraries' mixed comparisons.
    using Files = std::optional<Superseded<std::vector<std::string>>>;
    EXPECT_EQ(files_a.poll(cx), Files(std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(files_b.poll(cx), Files(std::vector<std::string>{"b.txt"}));

    dismiss_keyboard();
    auto blur = ex->take_actions();
    ASSERT_EQ(blur.size(), 1u);
    auto* command = blur[0].as<action::NodeCommand>();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->node, 1u);
    EXPECT_TRUE(std::holds_alternative<ops::command::Blur>(command->command));
}

TEST(AmbientRequestsWithoutRuntime, ActNeedsTheRuntimeAndTheExecutor) {
    EXPECT_EQ(fatal_message([] { act(Action::of(1)); }),
              "no reactive runtime: signals are used on the engine thread, while components run");
    Runtime rt;
    Entered e = rt.enter();
    EXPECT_EQ(fatal_message([] { act(Action::of(1)); }), "the core sets the executor");
}

TEST_F(Requests, KeyBindingsThatDoNotParseOrThatThePlatformKeepsAreRefused) {
    environment.os = platform::OsKind::Macos;
    rt.set_environment(environment);
    EXPECT_EQ(fatal_message([] { on_key_with("mod+q", {}, [](std::string_view) {}); }),
              R"(on_key: "mod+q" cannot be bound: it quits the app)");
    EXPECT_EQ(
        fatal_message([] { on_key_with("ctrl-k", {}, [](std::string_view) {}); }),
        R"(on_key: invalid keystroke "ctrl-k": unknown key "ctrl-k" (join modifiers and the key with "+": "ctrl+k"))");
    EXPECT_TRUE(registries().keys->borrow()->keys.empty());
}

TEST_F(Requests, AKeyRunsItsHandlerUnderItsOwnerAndGoesWithIt) {
    std::string got;
    Owner during;
    auto component = create_root([&] {
        on_key_with("mod+k", {}, [&](std::string_view text) {
            got = text;
            during = Owner::current();
        });
    });
    auto& keys = registries().keys;
    auto bound = keys->borrow()->keys;
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_FALSE(bound[0].window.has_value());
    (*bound[0].handler)(*bound[0].text);
    EXPECT_EQ(got, "mod+k");
    EXPECT_EQ(during, component);
    component.dispose();
    EXPECT_TRUE(keys->borrow()->keys.empty());
}

TEST_F(Requests, AKeyBoundInsideASecondaryWindowCarriesTheWindowsRoot) {
    create_root([&] {
        element_ref::ElementRef root = element_ref();
        reactive::provide_context(WindowRef{root});
        create_root([] { on_key_with("f5", {}, [](std::string_view) {}); });
        auto keys = registries().keys->borrow()->keys;
        ASSERT_EQ(keys.size(), 1u);
        ASSERT_TRUE(keys[0].window.has_value());
        EXPECT_EQ(*keys[0].window, root);
        EXPECT_TRUE(keys[0].binding.while_editing);
    });
}

TEST_F(Requests, BackListenersAndWatchesLiveAsLongAsTheirOwner) {
    auto component = create_root([&] {
        on_back_press([] { return true; });
        watch_focus([] { return std::optional<uint32_t>(4); }, [](bool) {});
        auto dirty = watch_order([] { return std::vector<element_ref::ElementRef>(); }, [](const auto&) {});
        EXPECT_TRUE(*dirty);
        watch_scroll([] { return std::optional<uint32_t>(); }, [](const scroll::ScrollEvent&) {});
    });
    auto& r = registries();
    EXPECT_EQ(r.back->borrow()->listeners.size(), 1u);
    EXPECT_EQ(r.watches->borrow()->watches.size(), 1u);
    EXPECT_EQ(r.watches->borrow()->watches[0].id, 2u);
    component.dispose();
    EXPECT_TRUE(r.back->borrow()->listeners.empty());
    EXPECT_TRUE(r.watches->borrow()->focus.empty());
    EXPECT_TRUE(r.watches->borrow()->orders.empty());
    EXPECT_TRUE(r.watches->borrow()->watches.empty());
}

TEST_F(Requests, AfterAnswerKeepsTheOwnerItWasRegisteredUnder) {
    auto component = create_root([] { after_answer([] {}); });
    ex->hand_answers();
    auto due = ex->take_due_answers();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].owner, component);
}

TEST_F(Requests, AnimationFrameCallbackGetsTheFrameInstant) {
    Instant seen;
    request_animation_frame([&](Instant at) { seen = at; });
    step();
    auto actions = ex->take_actions();
    ASSERT_EQ(actions.size(), 1u);
    actions[0].as<action::NextFrame>()->answer.deliver(Instant{77, 5});
    step();
    EXPECT_EQ(seen, (Instant{77, 5}));
}

TEST(StatusBarsTest, SettingsMergeFieldByFieldAndAConfigIsDeliveredOnce) {
    status_bar::StatusBars bars;
    bars.base.animated = true;
    ops::StatusBarSetting dark;
    dark.style = ops::StatusBarStyle::Dark;
    ops::StatusBarSetting hidden;
    hidden.hidden = true;
    EXPECT_EQ(bars.add(dark), 1u);
    const uint64_t second = bars.add(hidden);
    auto config = bars.take_changed();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->style, ops::StatusBarStyle::Dark);
    EXPECT_TRUE(config->hidden);
    EXPECT_TRUE(config->animated);
    EXPECT_FALSE(bars.take_changed());
    bars.set(second, hidden);
    EXPECT_TRUE(bars.changed);
    EXPECT_FALSE(bars.take_changed());
    bars.remove(second);
    EXPECT_FALSE(bars.take_changed()->hidden);
}

}  // namespace
}  // namespace kiv_core::element::ambient

namespace kiv_core::element::ambient {
namespace {

namespace aops = kiv_core::animation::ops;

TEST_F(Requests, AnAnimatedValueLivesOnTheAmbientExecutorUnderTheCurrentOwner) {
    auto [owner, value] = create_root([&] { return animated_value(2.0f); });
    auto actions = ex->take_actions();
    ASSERT_EQ(actions.size(), 1u);
    const auto* made = actions[0].as<animated::op::Animate>();
    ASSERT_TRUE(made);
    EXPECT_EQ(std::get<aops::op::CreateValue>(made->op), (aops::op::CreateValue{value.id(), 2.0f}));
    owner.dispose();
    EXPECT_FALSE(value.live());
}

TEST_F(Requests, ADarkOutputIsChosenWhileTheAppearanceIsDark) {
    environment.dark = true;
    rt.set_environment(environment);
    create_root([&] {
        auto value = animated_value(0.0f);
        ex->take_actions();
        const std::vector<float> in{0, 1};
        auto node =
            value.node().interpolate_derived(in, std::vector<float>{1, 2}, std::vector<float>{3, 4}, {});
        auto actions = ex->take_actions();
        ASSERT_EQ(actions.size(), 1u);
        const auto& made = std::get<aops::op::CreateInterpolate>(actions[0].as<animated::op::Animate>()->op);
        EXPECT_EQ(made.output, aops::Output(std::vector<float>{3, 4}));
        EXPECT_EQ(made.node, node.id());
    });
}

TEST_F(Requests, AnimatedValueWithoutAnExecutorIsFatal) {
    state().executor = nullptr;
    EXPECT_EQ(fatal_message([] { create_root([] { animated_value(0); }); }), "the core sets the executor");
}

}  // namespace
}  // namespace kiv_core::element::ambient
