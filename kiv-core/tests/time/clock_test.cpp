// The per-thread clock: which clock `now` reads, nested installs, and a manual clock's alarms firing
// exactly once as it passes them.

#include "kiv-core/time/time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kiv_core::time::Clock;
using kiv_core::time::Duration;
using kiv_core::time::Instant;

TEST(Clock, InstallsNestAndRestoreInReverseOrder) {
    EXPECT_FALSE(kiv_core::time::manual());
    const double wall = kiv_core::time::unix_ms();
    EXPECT_EQ(wall, double(int64_t(wall))) << "the system clock gives whole milliseconds";
    {
        auto system = Clock::system().enter();
        EXPECT_FALSE(kiv_core::time::manual());
        const Clock a = Clock::manual(Instant{5, 0});
        const Clock b = Clock::manual(Instant{9, 0});
        {
            auto outer = a.enter();
            EXPECT_EQ(kiv_core::time::now(), (Instant{5, 0}));
            {
                auto inner = b.enter();
                EXPECT_EQ(kiv_core::time::now(), (Instant{9, 0}));
            }
            EXPECT_TRUE(kiv_core::time::manual());
            EXPECT_EQ(kiv_core::time::now(), (Instant{5, 0}));
        }
        EXPECT_FALSE(kiv_core::time::manual());
    }
    EXPECT_FALSE(kiv_core::time::manual());
}

TEST(Clock, ManualUnixTimeHasFractions) {
    const Clock c = Clock::manual(Instant{1000, 0}, 1000.0);
    c.advance_to(Instant{1001, 500'000'000});
    EXPECT_DOUBLE_EQ(c.unix_ms(), 2500.0);
    c.advance_to(Instant{1001, 500'250'000});
    EXPECT_DOUBLE_EQ(c.unix_ms(), 2500.25);
    // Backwards leaves the clock where it is.
    c.advance_to(Instant{1000, 1});
    EXPECT_EQ(c.now(), (Instant{1001, 500'250'000}));
}

TEST(Clock, AlarmsFireOnceInDueOrderWhenReached) {
    const Clock c = Clock::manual(Instant{10, 0});
    std::vector<std::string> fired;
    c.add_alarm(Instant{12, 1}, [&] { fired.push_back("late"); });
    c.add_alarm(Instant{12, 0}, [&] { fired.push_back("first"); });
    c.add_alarm(Instant{12, 0}, [&] { fired.push_back("second"); });
    EXPECT_EQ(c.next_alarm(), (Instant{12, 0}));

    c.advance_to(Instant{12, 0});
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "second"})) << "due exactly at the target fires, in list order";
    EXPECT_EQ(c.next_alarm(), (Instant{12, 1})) << "a nanosecond later stays first";

    c.advance_to(Instant{12, 0});
    EXPECT_EQ(fired.size(), 2u) << "nothing fires twice";
    c.advance_to(Instant{13, 0});
    EXPECT_EQ(fired.back(), "late");
    EXPECT_FALSE(c.next_alarm());
}

TEST(Clock, AnAlarmAlreadyDueFiresOnTheNextAdvanceEvenBackwards) {
    const Clock c = Clock::manual(Instant{10, 0});
    c.advance_to(Instant{20, 0});
    int late = 0;
    c.add_alarm(Instant{15, 0}, [&] { ++late; });
    c.advance_to(Instant{11, 0});
    EXPECT_EQ(late, 1);
    EXPECT_EQ(c.now(), (Instant{20, 0}));
}

TEST(Clock, CallbacksRunOutsideTheLock) {
    const Clock c = Clock::manual(Instant{0, 0});
    std::vector<Instant> seen;
    c.add_alarm(Instant{1, 0}, [&] {
        seen.push_back(c.now());
        // Registered while firing and already due: waits for the next advance.
        c.add_alarm(Instant{0, 5}, [&] { seen.push_back(c.now()); });
    });
    c.advance_to(Instant{1, 0});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(c.next_alarm(), (Instant{0, 5}));
    c.advance_to(Instant{1, 0});
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Clock, TheSystemClockHasNoAlarmsAndNoFrames) {
    const Clock s = Clock::system();
    bool fired = false;
    s.add_alarm(Instant{0, 0}, [&] { fired = true; });
    s.advance_to(Instant::max());
    EXPECT_FALSE(fired);
    EXPECT_FALSE(s.next_alarm());
    EXPECT_FALSE(s.moves_with_frames());
    EXPECT_TRUE(Clock::manual(Instant{}, 0, true).moves_with_frames());
    EXPECT_FALSE(Clock::manual().moves_with_frames());
}

}  // namespace
