#include "kiv-host/headless/headless_run_loop.h"
#include "kiv-host/loop/media_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

namespace kiv_host::headless {
namespace {

using kiv_core::time::Clock;
using kiv_core::time::Duration;

struct RunLoopTest : ::testing::Test {
    Clock clock = Clock::manual();
    HeadlessRunLoop loop{clock};
    loop::MediaClock media{clock};
    std::string log;

    loop::Task note(std::string what) {
        return [this, what] { log += what + " "; };
    }
};

TEST_F(RunLoopTest, NothingRunsUntilDrained) {
    loop.post(note("a"));
    EXPECT_EQ(log, "");
    EXPECT_EQ(loop.drain(), 1u);
    EXPECT_EQ(log, "a ");
}

TEST_F(RunLoopTest, TasksRunInPostOrderIncludingThosePostedWhileDraining) {
    loop.post([&] {
        log += "a ";
        loop.post(note("c"));
    });
    loop.post(note("b"));
    loop.drain();
    EXPECT_EQ(log, "a b c ");
}

TEST_F(RunLoopTest, TimersRunAtTheirTimeInDueThenPostOrder) {
    const double start = media.now();
    auto at = [&](std::string what) {
        return [this, what, start] {
            log += what + "@" + std::to_string(std::lround((media.now() - start) * 1000)) + " ";
        };
    };
    loop.post_after(Duration::from_millis(30), at("late"));
    loop.post_after(Duration::from_millis(10), at("first"));
    loop.post_after(Duration::from_millis(10), at("second"));
    loop.drain();
    EXPECT_EQ(log, "");
    loop.advance(9);
    EXPECT_EQ(log, "");
    loop.advance(100);
    EXPECT_EQ(log, "first@10 second@10 late@30 ");
    EXPECT_NEAR(media.now() - start, 0.109, 1e-9);
}

TEST_F(RunLoopTest, ATimerPostedByATimerRunsWithinTheSameAdvanceWhenDue) {
    loop.post_after(Duration::from_millis(5), [&] {
        log += "a ";
        loop.post_after(Duration::from_millis(5), note("b"));
    });
    loop.advance(10);
    EXPECT_EQ(log, "a b ");
}

TEST_F(RunLoopTest, CancelledTimersNeverRunAndCancelAnswersWhetherItDroppedOne) {
    auto kept = loop.post_after(Duration::from_millis(5), note("kept"));
    auto dropped = loop.post_after(Duration::from_millis(5), note("dropped"));
    EXPECT_TRUE(loop.cancel(dropped));
    EXPECT_FALSE(loop.cancel(dropped));
    EXPECT_FALSE(loop.cancel(12345));
    loop.advance(5);
    EXPECT_EQ(log, "kept ");
    EXPECT_FALSE(loop.cancel(kept));  // already ran
    EXPECT_NE(kept, 0u);
}

TEST_F(RunLoopTest, ANestedModalRunKeepsRunningTasksAndAnswersItsResponse) {
    int answer = 0;
    loop.post([&] {
        log += "open ";
        loop.post(note("inside"));
        loop.post_after(Duration::from_millis(20), [&] { loop.stop_modal(7); });
        answer = loop.run_modal();
        log += "closed ";
    });
    loop.drain();
    EXPECT_EQ(log, "open inside closed ");
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(loop.modal_depth(), 0);
}

TEST_F(RunLoopTest, ModalRunsNestAndEachStopEndsTheInnermost) {
    std::vector<int> answers;
    loop.post([&] {
        loop.post([&] {
            loop.post([&] {
                EXPECT_EQ(loop.modal_depth(), 2);
                loop.stop_modal(2);
            });
            answers.push_back(loop.run_modal());
            loop.stop_modal(1);
        });
        answers.push_back(loop.run_modal());
    });
    loop.drain();
    EXPECT_EQ(answers, (std::vector<int>{2, 1}));
}

TEST_F(RunLoopTest, WorkForAfterTheModalSessionWaitsForTheOutermostModalToReturn) {
    loop.post([&] {
        loop.post([&] {
            loop.post_after_modal(note("after"));
            loop.post(note("during"));
            loop.post([&] { loop.stop_modal(0); });
        });
        loop.run_modal();
        log += "returned ";
    });
    loop.drain();
    EXPECT_EQ(log, "during returned after ");
    loop.post_after_modal(note("plain"));
    loop.drain();
    EXPECT_EQ(log, "during returned after plain ");
}

TEST_F(RunLoopTest, RunReturnsAfterStopAndJumpsTimeToTimersMeanwhile) {
    loop.post_after(Duration::from_secs(3), [&] {
        log += "timer ";
        loop.stop();
    });
    const double start = media.now();
    loop.run();
    EXPECT_EQ(log, "timer ");
    EXPECT_DOUBLE_EQ(media.now() - start, 3.0);
}

TEST_F(RunLoopTest, AStopInsideAModalTakesEffectAfterTheModalReturns) {
    loop.post([&] {
        loop.post([&] {
            loop.stop();
            loop.post([&] { loop.stop_modal(0); });
        });
        loop.run_modal();
        log += "modal-returned ";
    });
    loop.run();
    EXPECT_EQ(log, "modal-returned ");
}

TEST_F(RunLoopTest, PostsFromAnotherThreadWakeARunningLoop) {
    std::thread other([&] { loop.post([&] { loop.stop(); }); });
    loop.run();
    other.join();
    EXPECT_TRUE(loop.is_main_thread());
    bool elsewhere = true;
    std::thread([&] { elsewhere = loop.is_main_thread(); }).join();
    EXPECT_FALSE(elsewhere);
}

TEST(RunLoopOnSystemClock, BlocksUntilTheNextTimerInsteadOfPollingTheClock) {
    HeadlessRunLoop loop{Clock::system()};
    bool fired = false;
    auto timer = loop.post_after(Duration::from_secs(3600), [&] { fired = true; });
    std::thread other([&] {
        while (loop.idle_turns() == 0) std::this_thread::yield();
        // Give a polling loop plenty of chances to go round again before waking it.
        for (int i = 0; i < 20000; ++i) std::this_thread::yield();
        loop.post([&] {
            loop.cancel(timer);
            loop.stop();
        });
    });
    loop.run();
    other.join();
    EXPECT_FALSE(fired);
    EXPECT_EQ(loop.idle_turns(), 1u);
}

TEST(MediaClockTest, InstantsAndSecondsConvertBothWays) {
    EXPECT_DOUBLE_EQ(loop::MediaClock::seconds({2, 500'000'000}), 2.5);
    EXPECT_EQ(loop::MediaClock::instant(2.5), (kiv_core::time::Instant{2, 500'000'000}));
    EXPECT_EQ(loop::MediaClock::instant(-1), (kiv_core::time::Instant{}));
    EXPECT_EQ(loop::MediaClock::instant(0.9999999999), (kiv_core::time::Instant{1, 0}));
}

}  // namespace
}  // namespace kiv_host::headless
