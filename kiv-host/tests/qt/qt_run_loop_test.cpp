#include "kiv-host/qt/qt_run_loop.h"

#include "kiv-host/testing/qt_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv_host::qt {
namespace {

using kiv_core::time::Duration;

class QtRunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::application()) GTEST_SKIP() << "no X server: " << testing::problem();
    }
};

TEST_F(QtRunLoopTest, TasksFromAnyThreadRunOnTheMainThreadInOrder) {
    QtRunLoop loop;
    std::vector<int> ran;
    bool all_on_main = true;
    std::thread other([&] {
        for (int i = 0; i < 3; ++i)
            loop.post([&, i] {
                ran.push_back(i);
                all_on_main = all_on_main && loop.is_main_thread();
            });
        loop.post([&] { loop.stop(); });
    });
    other.join();
    loop.run();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(all_on_main);
}

TEST_F(QtRunLoopTest, TimersRunByDueTimeAndCancelledOnesNever) {
    QtRunLoop loop;
    std::vector<std::string> ran;
    loop.post_after(Duration::from_millis(30), [&] {
        ran.push_back("late");
        loop.stop();
    });
    loop.post_after(Duration::from_millis(5), [&] { ran.push_back("first"); });
    auto dropped = loop.post_after(Duration::from_millis(5), [&] { ran.push_back("dropped"); });
    auto ran_id = loop.post_after(Duration::from_millis(5), [&] { ran.push_back("second"); });
    EXPECT_TRUE(loop.cancel(dropped));
    EXPECT_FALSE(loop.cancel(dropped));
    loop.run();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "late"}));
    EXPECT_FALSE(loop.cancel(ran_id));
}

TEST_F(QtRunLoopTest, ModalRunsNestAndHoldBackWhatWaitsForTheirEnd) {
    QtRunLoop loop;
    std::vector<std::string> log;
    loop.post([&] {
        loop.post([&] {
            log.push_back("inside, depth " + std::to_string(loop.modal_depth()));
            loop.post_after_modal([&] { log.push_back("after the modal"); });
            loop.post([&] {
                loop.post([&] { loop.stop_modal(2); });
                log.push_back("inner answered " + std::to_string(loop.run_modal()));
                loop.stop_modal(7);
            });
        });
        log.push_back("outer answered " + std::to_string(loop.run_modal()));
        loop.post([&] { loop.stop(); });
    });
    loop.run();
    EXPECT_EQ(log, (std::vector<std::string>{"inside, depth 1", "inner answered 2", "outer answered 7",
                                             "after the modal"}));
    EXPECT_EQ(loop.modal_depth(), 0);
}

TEST_F(QtRunLoopTest, AStopAskedInsideAModalWaitsForItsEnd) {
    QtRunLoop loop;
    std::vector<std::string> log;
    loop.post([&] {
        loop.post([&] {
            loop.stop();
            loop.post([&] {
                log.push_back("the modal goes on");
                loop.stop_modal(3);
            });
        });
        log.push_back("answered " + std::to_string(loop.run_modal()));
    });
    loop.run();
    EXPECT_EQ(log, (std::vector<std::string>{"the modal goes on", "answered 3"}));
}

}  // namespace
}  // namespace kiv_host::qt
