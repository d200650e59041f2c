#include "kiv-engine/testing/driver_fixture.h"

#include "kiv-core/element/task/workers.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

namespace kiv_engine::testing {
namespace {

using driver::Driver;
using kiv_core::ops::EventKind;
using kiv_core::time::Duration;
namespace message = driver::message;

using Lines = std::vector<std::string>;

TEST(DriverStartTest, AsksTheSinkOnceThenSubmitsTheFirstBatchWithinTheStart) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.native_config()));
    EXPECT_EQ(f.sink->calls(), (Lines{"needs_tree_order", "second_order_query", "submit 4 items"}));
    EXPECT_EQ(f.sink->batches().last_listing(),
              "Create #2 View (class 0)\n"
              "Insert #2 into #1\n"
              "Frame #1 0,0 400x300\n"
              "Frame #2 0,0 10x10\n");
}

TEST(DriverStartTest, KeepsTheSinksOrderingAnswersInTheCore) {
    for (bool tree : {false, true}) {
        for (bool second : {false, true}) {
            DriverFixture f;
            f.sink->tree_order = tree;
            f.sink->second_order = second;
            ASSERT_TRUE(f.start(f.config()));
            EXPECT_EQ(f.driver->side().tree_order, tree);
            EXPECT_EQ(f.driver->side().second_order, second);
            // The second answer decides whether the core reports projected states.
            EXPECT_EQ(f.driver->core().class_core.projected_report, second);
        }
    }
}

TEST(DriverStartTest, ALaunchUrlReachesTheCoreBeforeTheRootIsMounted) {
    DriverFixture f;
    // What the platform's priming posts before the engine starts.
    f.control.resize(500, 400);
    f.control.dispatch_event(1, EventKind::UrlScheme,
                             kiv_core::ops::EventPayload::fields({kiv_core::ops::PayloadField{
                                 "url", kiv_core::ops::PayloadValue::text("tidings://feed/1")}}));
    ASSERT_TRUE(f.start(f.native_config()));
    EXPECT_EQ(f.native_events, (Lines{"UrlScheme on 1", "mount"}));
    // The resize waited until the application ran, and was reported after the first batch.
    EXPECT_EQ(f.sink->calls({"submit", "resized"}), (Lines{"submit 4 items", "resized 500x400"}));
}

TEST(DriverStartTest, AStopWaitingInTheInboxEndsTheStartWithoutABatch) {
    DriverFixture f;
    f.inbox.sender.send(message::Stop{});
    EXPECT_FALSE(f.start(f.native_config()));
    EXPECT_TRUE(f.sink->calls({"submit"}).empty());
}

TEST(DriverStartTest, AScriptThatCannotStartIsReportedOnceAndTheEngineDoesNotRun) {
    DriverFixture f;
    kiv_core::log::Capture log;
    auto config = f.config();
    config.script = [](const driver::ScriptStartContext&) -> tl::expected<std::unique_ptr<driver::Script>, std::string> {
        return tl::unexpected(std::string("no script engine here"));
    };
    EXPECT_FALSE(f.start(std::move(config)));
    ASSERT_EQ(f.sink->reports().size(), 1u);
    EXPECT_EQ(f.sink->reports()[0].kind, uint8_t(error::AppErrorKind::Bundle));
    EXPECT_EQ(f.sink->reports()[0].message, "no script engine here");
    EXPECT_EQ(log.messages("kiv_engine::script::imp"), (Lines{"failed to start JS: no script engine here"}));
}

TEST(DriverTurnTest, ReportsToThePlatformInItsFixedOrder) {
    DriverFixture f;
    f.native_takes = {EventKind::Press};
    ASSERT_TRUE(f.start(f.script_config()));
    f.sink->clear_calls();
    // A press whose listener adds a view and queues a main-thread task; the core wants a frame and
    // the script asks for a chunk.
    f.driver->side().native_event = [&](uint32_t, EventKind, const kiv_core::ops::EventPayload&) {
        add_view(f.driver->core(), 9);
        f.driver->side().main_thread_tasks.push_back([] {});
        f.driver->side().frame_wanted = true;
        return true;
    };
    f.script->chunk_requests = {"part-2"};
    f.control.resize(640, 480);
    f.control.dispatch_event(9, EventKind::Press, {});
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.sink->calls(), (Lines{"submit 4 items", "run_on_main_thread", "resized 640x480", "handled 1",
                                      "load_chunk part-2", "request_frame"}));
}

TEST(DriverTurnTest, AFrameIsRequestedOnceUntilItArrives) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    f.script->wants_frame = true;
    f.sink->clear_calls();
    ASSERT_TRUE(f.pass());
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.sink->calls({"request_frame"}), (Lines{"request_frame"}));
    f.control.frame();
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.sink->calls({"request_frame"}), (Lines{"request_frame", "request_frame"}));
    EXPECT_EQ(f.script->calls.back(), "run_frame");
}

TEST(DriverTurnTest, TheHandledCountIsReportedOnlyWhenItChanged) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.config()));
    f.control.dispatch_event(3, EventKind::Press, {});
    f.control.dispatch_event(3, EventKind::Press, {});
    ASSERT_TRUE(f.pass());
    ASSERT_TRUE(f.pass());
    f.control.dispatch_event(3, EventKind::Focus, {});
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.sink->calls({"handled"}), (Lines{"handled 2", "handled 3"}));
}

TEST(DriverTurnTest, AChunkThePlatformCannotLoadFailsThroughTheInbox) {
    DriverFixture f;
    f.sink->loads_chunks = false;
    ASSERT_TRUE(f.start(f.script_config()));
    f.script->chunk_requests = {"settings"};
    f.driver->turn();
    EXPECT_TRUE(f.script->chunks.empty());  // not inside the turn that asked
    ASSERT_TRUE(f.pass());
    ASSERT_EQ(f.script->chunks.size(), 1u);
    const auto& failure = std::get<driver::ChunkFailure>(f.script->chunks[0]);
    EXPECT_EQ(failure.id, "settings");
    EXPECT_EQ(failure.error, "this host does not load chunks (the app was built split)");
}

TEST(DriverTurnTest, AChunkThePlatformLoadsIsLeftToIt) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    f.script->chunk_requests = {"settings"};
    ASSERT_TRUE(f.pass());
    ASSERT_TRUE(f.pass());
    EXPECT_TRUE(f.script->chunks.empty());
    EXPECT_EQ(f.sink->calls({"load_chunk"}), (Lines{"load_chunk settings"}));
}

TEST(DriverTurnTest, AScriptsFatalStopIsReportedOnce) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    f.script->fatal = "out of memory";
    ASSERT_TRUE(f.pass());
    ASSERT_TRUE(f.pass());
    ASSERT_EQ(f.sink->reports().size(), 1u);
    EXPECT_EQ(f.sink->reports()[0].kind, uint8_t(error::AppErrorKind::Stopped));
    EXPECT_TRUE(f.driver->stopped());
}

TEST(DriverTurnTest, TheScriptRunsItsNativeWorkInsideTheEnginesTaskRuntime) {
    using kiv_core::element::task::WorkerRuntime;
    auto configured = std::make_shared<kiv_core::element::task::Workers>(1, "kiv-tasks");
    struct Row {
        const char* name;
        std::shared_ptr<WorkerRuntime> given;
        WorkerRuntime* expected;
    } rows[] = {
        {"the configuration's runtime", configured, configured.get()},
        {"none configured: the process-wide one", nullptr, kiv_core::element::task::shared_runtime().get()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DriverFixture f;
        auto c = f.script_config();
        c.runtime = row.given;
        ASSERT_TRUE(f.start(std::move(c)));
        f.inbox.sender.send(message::Wake{});
        ASSERT_TRUE(f.pass());
        ASSERT_FALSE(f.script->system_runtimes.empty());
        for (WorkerRuntime* seen : f.script->system_runtimes) EXPECT_EQ(seen, row.expected);
        // The engine thread leaves the runtime between its calls.
        EXPECT_EQ(WorkerRuntime::current(), nullptr);
    }
}

TEST(DriverDeadlineTest, NothingPendingMeansWaitingForAMessage) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.config()));
    EXPECT_EQ(f.driver->due(), std::nullopt);
    EXPECT_EQ(f.driver->deadline(), std::nullopt);
}

TEST(DriverDeadlineTest, QueuedMouseMovesAreDueAtOnceThenEvery8Ms) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.config()));
    const auto t0 = f.clock.now();
    f.control.dispatch_event(4, EventKind::MouseMove, f.at_x(1));
    while (auto got = f.inbox.receiver.try_receive())
        f.driver->handle(std::move(*got.message), f.inbox.receiver);
    EXPECT_EQ(f.driver->due(), t0);
    f.driver->turn();
    EXPECT_EQ(f.native_events, (Lines{"MouseMove on 4 x=1"}));

    // The next move waits for the 8 ms since the last dispatch.
    f.control.dispatch_event(4, EventKind::MouseMove, f.at_x(2));
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.native_events.size(), 1u);
    EXPECT_EQ(f.driver->due(), t0.saturating_add(Duration::from_millis(8)));
    // On the manual clock the timed work waits for the clock to be stepped.
    EXPECT_EQ(f.driver->deadline(), std::nullopt);
    ASSERT_TRUE(f.driver->advance(Duration::from_millis(8), false, f.inbox.receiver));
    EXPECT_EQ(f.native_events, (Lines{"MouseMove on 4 x=1", "MouseMove on 4 x=2"}));
}

TEST(DriverAdvanceTest, ByZeroWithNothingDueRunsOneTurn) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.config()));
    f.driver->side().main_thread_tasks.push_back([] {});
    const auto t0 = f.clock.now();
    ASSERT_TRUE(f.driver->advance(Duration{}, true, f.inbox.receiver));
    EXPECT_EQ(f.clock.now(), t0);
    EXPECT_EQ(f.sink->calls({"run_on_main_thread"}).size(), 1u);
}

TEST(DriverAdvanceTest, ATimerThatKeepsRearmingStopsAfterTheStepBoundWithAWarning) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    f.script->rearm = true;
    kiv_core::log::Capture log;
    const auto t0 = f.clock.now();
    ASSERT_TRUE(f.driver->advance(Duration::from_millis(5), false, f.inbox.receiver));
    EXPECT_EQ(f.clock.now(), t0.saturating_add(Duration::from_millis(5)));
    EXPECT_EQ(log.messages("kiv_engine"), (Lines{"the clock ran 100000 rounds of timers without getting "
                                                 "there: a timer keeps scheduling another at once"}));
}

TEST(DriverAdvanceTest, FramesFollowTheFrameIntervalWhileOneIsRequested) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    f.script->wants_frame = true;
    ASSERT_TRUE(f.pass());  // requests the first frame
    const auto t0 = f.clock.now();
    ASSERT_TRUE(f.driver->advance(Duration::from_millis(50), true, f.inbox.receiver));
    EXPECT_EQ(f.clock.now(), t0.saturating_add(Duration::from_millis(50)));
    // At 16.67 ms and 33.33 ms; the third would come at 50.0000001 ms.
    EXPECT_EQ(std::count(f.script->calls.begin(), f.script->calls.end(), "run_frame"), 2);
}

TEST(DriverAdvanceTest, AFrameOnAFrameDrivenClockStepsItOneFrameInterval) {
    DriverFixture f;
    auto config = f.script_config();
    config.clock_moves_with_frames = true;
    ASSERT_TRUE(f.start(std::move(config)));
    const auto t0 = f.clock.now();
    ASSERT_TRUE(f.driver->handle(message::Frame{}, f.inbox.receiver));
    EXPECT_EQ(f.clock.now(), t0.saturating_add(Driver::FRAME_INTERVAL));
    EXPECT_EQ(std::count(f.script->calls.begin(), f.script->calls.end(), "run_frame"), 1);
}

}  // namespace
}  // namespace kiv_engine::testing
