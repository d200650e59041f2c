#include "kiv-host/loop/channel.h"
#include "kiv-host/headless/headless_frame_clock.h"
#include "kiv-host/headless/manual_background.h"
#include "kiv-host/loop/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kiv_host::loop {
namespace {

using kiv_core::time::Clock;
using kiv_core::time::Duration;

TEST(ChannelTest, ValuesArriveInSendOrderFromEverySender) {
    auto [tx, rx] = channel<int>();
    auto tx2 = tx;
    EXPECT_FALSE(tx.send(1));
    EXPECT_FALSE(tx2.send(2));
    EXPECT_EQ(*rx.try_receive().value, 1);
    EXPECT_EQ(*rx.try_receive().value, 2);
    EXPECT_EQ(rx.try_receive().error, ReceiveError::Empty);
}

TEST(ChannelTest, TheReceiverSeesDisconnectOnlyAfterTheLastSenderAndTheQueueAreGone) {
    auto pair = channel<int>();
    auto rx = std::move(pair.receiver);
    {
        auto tx = std::move(pair.sender);
        auto copy = tx;
        tx.send(5);
    }
    EXPECT_EQ(*rx.receive().value, 5);
    EXPECT_FALSE(rx.senders_alive());
    EXPECT_EQ(rx.receive().error, ReceiveError::Disconnected);
    EXPECT_EQ(rx.try_receive().error, ReceiveError::Disconnected);
    EXPECT_EQ(rx.receive_until(kiv_core::time::Instant::max()).error, ReceiveError::Disconnected);
}

TEST(ChannelTest, ASendToAGoneReceiverHandsTheValueBack) {
    auto pair = channel<std::string>();
    auto tx = std::move(pair.sender);
    { auto rx = std::move(pair.receiver); }
    EXPECT_FALSE(tx.receiver_alive());
    auto back = tx.send("lost");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, "lost");
}

TEST(ChannelTest, ADeadlineReceiveOnTheManualClockTakesWhatIsQueuedOrTimesOutAtTheDeadline) {
    auto clock = Clock::manual();
    auto [tx, rx] = channel<int>(clock);
    const auto start = clock.now();
    const auto deadline = start.saturating_add(Duration::from_millis(16));
    tx.send(3);
    auto got = rx.receive_until(deadline);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got.value, 3);
    EXPECT_EQ(clock.now(), start);  // no time passed

    EXPECT_EQ(rx.receive_until(deadline).error, ReceiveError::Timeout);
    EXPECT_EQ(clock.now(), deadline);  // the wait took the whole span
    // A deadline already past times out at once without moving the clock back.
    EXPECT_EQ(rx.receive_until(start).error, ReceiveError::Timeout);
    EXPECT_EQ(clock.now(), deadline);
}

TEST(ChannelTest, ABlockedReceiveWakesForAValueFromAnotherThread) {
    auto [tx, rx] = channel<int>();
    std::thread sender([tx = std::move(tx)]() mutable { tx.send(42); });
    auto got = rx.receive_until(Clock::system().now().saturating_add(Duration::from_secs(30)));
    sender.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got.value, 42);
}

TEST(ChannelTest, ABlockedReceiveWakesWhenTheLastSenderDrops) {
    auto pair = channel<int>();
    auto rx = std::move(pair.receiver);
    std::thread sender([tx = std::move(pair.sender)]() mutable { auto gone = std::move(tx); });
    EXPECT_EQ(rx.receive().error, ReceiveError::Disconnected);
    sender.join();
}

TEST(BackgroundTest, ThreadWorkersRunEveryTaskBeforeDestructionReturns) {
    std::atomic<int> sum = 0;
    {
        ThreadBackground workers(3);
        for (int i = 1; i <= 100; ++i) workers.spawn([&, i] { sum += i; });
    }
    EXPECT_EQ(sum, 5050);
}

TEST(BackgroundTest, ManualBackgroundRunsOnlyWhenTold) {
    headless::ManualBackground work;
    std::vector<int> order;
    work.spawn([&] {
        order.push_back(1);
        work.spawn([&] { order.push_back(3); });
    });
    work.spawn([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(work.run_all(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(FrameClockTest, TicksCallRunningClocksWithTimestampAndNextRefresh) {
    headless::HeadlessFrameClocks clocks;
    auto fast = clocks.create(120);
    auto none = clocks.create(0);  // a screen reporting no rate runs at 60
    std::vector<std::pair<double, double>> fast_calls, none_calls;
    fast->set_callback([&](double t, double target) { fast_calls.emplace_back(t, target); });
    none->set_callback([&](double t, double target) { none_calls.emplace_back(t, target); });

    EXPECT_EQ(clocks.tick(1.0), 2u);
    ASSERT_EQ(fast_calls.size(), 1u);
    EXPECT_NEAR(fast_calls[0].second - fast_calls[0].first, 1.0 / 120, 1e-12);
    EXPECT_NEAR(none_calls[0].second - none_calls[0].first, 1.0 / 60, 1e-12);

    fast->set_preferred_range({80, 120, 90});
    none->set_paused(true);
    EXPECT_EQ(clocks.tick(2.0), 1u);
    EXPECT_NEAR(fast_calls[1].second - fast_calls[1].first, 1.0 / 90, 1e-12);
    EXPECT_EQ(none_calls.size(), 1u);
    EXPECT_EQ(clocks.running(), 1u);
}

TEST(FrameClockTest, ACallbackPausingItselfOrAnotherTakesEffectAtOnceAndNewClocksWaitForTheNextTick) {
    headless::HeadlessFrameClocks clocks;
    auto a = clocks.create();
    auto b = clocks.create();
    std::shared_ptr<headless::HeadlessFrameClock> c;
    int b_calls = 0, c_calls = 0;
    a->set_callback([&](double, double) {
        b->set_paused(true);
        a->invalidate();
        c = clocks.create();
        c->set_callback([&](double, double) { ++c_calls; });
    });
    b->set_callback([&](double, double) { ++b_calls; });
    EXPECT_EQ(clocks.tick(0.5), 1u);
    EXPECT_EQ(b_calls, 0);
    EXPECT_EQ(c_calls, 0);
    EXPECT_EQ(clocks.tick(0.6), 1u);
    EXPECT_EQ(c_calls, 1);
    EXPECT_FALSE(a->valid());
}

}  // namespace
}  // namespace kiv_host::loop
