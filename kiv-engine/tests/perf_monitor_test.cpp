#include "kiv-engine/perf/perf_monitor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_engine::perf {
namespace {

using kiv_core::time::Clock;

Duration ms(uint64_t n) { return Duration::from_millis(n); }

struct Monitor : ::testing::Test {
    Clock clock = Clock::manual();
    PerfMonitor monitor{clock};
    // One refresh period of `work` that produced a frame, 16 ms after the previous one.
    void frame(Duration work, Duration interval = ms(16)) {
        monitor.record_work(work, true);
        clock.advance_by(interval);
        monitor.vsync(clock.now(), interval);
    }
};

TEST_F(Monitor, WarmUpSkipsTheFirstFourFramesCommitsAndTheirLatencies) {
    for (int i = 0; i < 4; ++i) {
        monitor.record_latency(ms(3));  // during the frame warm-up: dropped
        frame(ms(5));
        monitor.record_commit({ms(1), ms(2), 1, 10});
    }
    PerfSnapshot s = monitor.snapshot();
    EXPECT_TRUE(s.frame_work.empty());
    EXPECT_EQ(s.latency, Stat{});
    EXPECT_EQ(s.commits_per_second, 0);
    frame(ms(5));
    monitor.record_latency(ms(3));
    monitor.record_commit({ms(1), ms(2), 1, 10});
    s = monitor.snapshot();
    EXPECT_EQ(s.frame_work, std::vector<Duration>{ms(5)});
    EXPECT_EQ(s.latency.max, ms(3));
    EXPECT_EQ(s.commits_per_second, 1);
    EXPECT_EQ(s.items_per_commit, 10);
    EXPECT_EQ(s.script.max, ms(1));
    EXPECT_EQ(s.core.max, ms(2));
}

TEST_F(Monitor, RefreshesWithoutFrameWorkAndLongGapsAreNotFrames) {
    monitor.vsync(clock.now(), ms(16));
    clock.advance_by(ms(200));
    monitor.vsync(clock.now(), ms(16));  // after a hidden window: no tick, but the refresh is remembered
    clock.advance_by(ms(16));
    monitor.vsync(clock.now(), ms(16));
    PerfSnapshot s = monitor.snapshot();
    EXPECT_EQ(s.tick, (Stat{ms(16), ms(16), ms(16), ms(16)}));
    EXPECT_TRUE(s.frame_work.empty());
}

TEST_F(Monitor, TheRateIsSmoothedOnlyForSmallChanges) {
    auto hz = [](double rate) { return Duration::from_nanos(uint64_t(std::llround(1e9 / rate))); };
    monitor.vsync(clock.now(), hz(60));
    monitor.vsync(clock.now(), hz(59));
    EXPECT_NEAR(*monitor.snapshot().rate, 59.9f, 0.001f);
    monitor.vsync(clock.now(), hz(30));
    EXPECT_NEAR(*monitor.snapshot().rate, 30.0f, 0.001f);
}

TEST_F(Monitor, FramesBeyondTheRefreshPeriodCountAsOver) {
    for (int i = 0; i < 4; ++i) frame(ms(1));
    frame(ms(17));  // over the 16.67 ms of 60 Hz, assumed while no rate is known...
    frame(ms(10));
    // ...but the intervals fed here set a rate of 62.5 Hz (16 ms), so the period is 16 ms.
    PerfSnapshot s = monitor.snapshot();
    EXPECT_FLOAT_EQ(s.over, 0.5f);
    EXPECT_EQ(s.gap, (Stat{ms(16), ms(16), ms(16), ms(16)}));
    EXPECT_NEAR(s.fps, 1000.0f / 16.0f, 0.01f);
    EXPECT_NEAR(s.max_fps, 62.5f, 0.01f);  // the work would allow 74 fps, the display gives 62.5
}

TEST_F(Monitor, WithoutARateSixtyHertzIsTheBudget) {
    for (int i = 0; i < 4; ++i) frame(ms(1), Duration{});
    frame(ms(17), Duration{});
    frame(ms(16), Duration{});
    EXPECT_FLOAT_EQ(monitor.snapshot().over, 0.5f);
}

TEST_F(Monitor, EngineBusyCoversTheLastSecond) {
    monitor.record_busy(ms(300));
    clock.advance_by(ms(600));
    monitor.record_busy(ms(100));
    EXPECT_NEAR(monitor.snapshot().engine_busy, 40.0f, 0.001f);
    clock.advance_by(ms(500));
    EXPECT_NEAR(monitor.snapshot().engine_busy, 10.0f, 0.001f);
}

TEST_F(Monitor, TurnsAddUpUntilTakenAndStartAgain) {
    EXPECT_EQ(monitor.take_turns().mean(), Duration{});
    monitor.record_turn(ms(2), ms(2));
    // A turn the machine's other work held up: long in real time, short on the processor.
    monitor.record_turn(Duration::from_nanos(9'500'000), ms(1));
    monitor.record_turn(ms(1), ms(1));
    const TurnRecord r = monitor.take_turns();
    EXPECT_EQ(r.turns, 3u);
    EXPECT_EQ(r.longest, Duration::from_nanos(9'500'000));
    EXPECT_EQ(r.total, Duration::from_nanos(12'500'000));
    EXPECT_EQ(r.mean(), Duration::from_nanos(4'166'666));
    EXPECT_EQ(r.longest_cpu, ms(2));
    EXPECT_EQ(r.mean_cpu(), Duration::from_nanos(1'333'333));
    // Taken: the next record starts empty.
    monitor.record_turn(ms(3));
    const TurnRecord next = monitor.take_turns();
    EXPECT_EQ(next.turns, 1u);
    EXPECT_EQ(next.longest, ms(3));
}

TEST_F(Monitor, RingsKeepTheNewest120) {
    for (int i = 0; i < 4; ++i) frame(ms(1));
    for (uint64_t i = 0; i < 130; ++i) frame(ms(i));
    auto work = monitor.snapshot().frame_work;
    ASSERT_EQ(work.size(), 120u);
    EXPECT_EQ(work.front(), ms(10));
    EXPECT_EQ(work.back(), ms(129));
}

TEST(PerfStat, RanksAreTakenFromTheSortedValues) {
    EXPECT_EQ(Stat::of({ms(7)}), (Stat{ms(7), ms(7), ms(7), ms(7)}));
    std::vector<Duration> twenty;
    for (uint64_t i = 20; i >= 1; --i) twenty.push_back(ms(i));
    Stat s = Stat::of(twenty);
    EXPECT_EQ(s.median, ms(10));
    EXPECT_EQ(s.p95, ms(19));
    EXPECT_EQ(s.max, ms(20));
    EXPECT_EQ(s.average, Duration::from_nanos(10'500'000));
}

TEST(PerfSwitch, KivFpsValues) {
    std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"", false},     {"0", false},  {"false", false},
        {"1", true},           {"FALSE", true}, {"yes", true}, {std::string("\xff"), true},
    };
    for (const auto& [value, on] : cases) EXPECT_EQ(enabled_by_value(value), on) << value.value_or("<unset>");
}

TEST(ProcessSampling, CpuNeedsAQuarterSecondWindowAndMemoryIsResident) {
    Clock clock = Clock::manual();
    ProcessSampler sampler(clock);
    ProcessSample first = sampler.sample();
    EXPECT_EQ(first.cpu, std::nullopt);
    ASSERT_TRUE(first.memory.has_value());
    EXPECT_GT(*first.memory, 1u << 20);
    clock.advance_by(ms(100));
    EXPECT_EQ(sampler.sample().cpu, std::nullopt);
    clock.advance_by(ms(200));
    auto cpu = sampler.sample().cpu;
    ASSERT_TRUE(cpu.has_value());
    EXPECT_GE(*cpu, 0.0f);
    EXPECT_EQ(first.gpu, std::nullopt);
}

TEST(ProcessSampling, ResidentBytesComeFromTheSecondStatmField) {
    EXPECT_EQ(resident_from_statm("2500 1200 300 10 0 400 0\n", 4096), 1200u * 4096);
    EXPECT_EQ(resident_from_statm("garbage", 4096), std::nullopt);
}

}  // namespace
}  // namespace kiv_engine::perf
