#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv_core::log {
namespace {

TEST(Log, CaptureRecordsTargetLevelAndFormattedMessage) {
    Capture capture;
    info("kiv_engine", "turn: {}µs (timers and tasks {}µs)", 120, 7);
    warn("kiv_core::core::components", "component {} failed", "feed-list");
    error("js", "{}", "uncaught typeerror");

    std::vector<Capture::Line> expected = {
        {Level::Info, "kiv_engine", "turn: 120µs (timers and tasks 7µs)"},
        {Level::Warn, "kiv_core::core::components", "component feed-list failed"},
        {Level::Error, "js", "uncaught typeerror"},
    };
    EXPECT_EQ(capture.lines(), expected);
    EXPECT_EQ(capture.messages("js"), std::vector<std::string>{"uncaught typeerror"});
}

TEST(Log, LinesAboveTheThresholdAreNeitherFormattedNorWritten) {
    Level saved = max_level();
    set_max_level(Level::Warn);
    Capture capture;
    debug("kiv::perf", "commit: {} ops", 3);
    info("kiv::perf", "commit: {} ops", 4);
    warn("kiv::perf", "commit: {} ops", 5);
    set_max_level(saved);
    EXPECT_EQ(capture.messages("kiv::perf"), std::vector<std::string>{"commit: 5 ops"});
}

TEST(Log, CaptureStopsCollectingWhenDestroyed) {
    Capture outer;
    {
        Capture inner;
        info("kiv_engine", "inside");
        EXPECT_EQ(inner.lines().size(), 1u);
    }
    info("kiv_engine", "outside");
    EXPECT_EQ(outer.messages("kiv_engine"), (std::vector<std::string>{"inside", "outside"}));
}

TEST(Log, ConcurrentWritersLoseNoLine) {
    Level saved = max_level();
    set_max_level(Level::Debug);
    Capture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i) debug("kiv_engine", "t{} line {}", t, i);
        });
    for (auto& th : threads) th.join();
    set_max_level(saved);
    EXPECT_EQ(capture.lines().size(), 1000u);
}

}  // namespace
}  // namespace kiv_core::log
