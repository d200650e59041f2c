#include "kiv-host/loop/side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using kiv_host::loop::SideBySide;

// Every task runs once, whichever threads take them; the call returns only once all have.
TEST(SideBySide, EachTaskRunsOnceAndTheCallWaitsForAll) {
    SideBySide pool(8);
    for (const bool first_here : {false, true}) {
        for (const size_t n : {size_t(1), size_t(2), size_t(7), size_t(500)}) {
            std::vector<std::atomic<int>> runs(n);
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<bool> first_on_caller{false};
            pool.run(
                n,
                [&](size_t i) {
                    if (i == 0) first_on_caller = std::this_thread::get_id() == caller;
                    runs[i].fetch_add(1);
                },
                first_here);
            for (size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << n << " " << i;
            if (first_here) {
                EXPECT_TRUE(first_on_caller.load()) << n;
            }
        }
    }
}

// A failing task fails the call once every other task is done: the caller's own first task's
// failure before a worker's, and the next call starts clean.
TEST(SideBySide, AFailureIsRethrownOnceAllAreDone) {
    SideBySide pool(4);
    std::atomic<int> done{0};
    EXPECT_THROW(pool.run(
                     64,
                     [&](size_t i) {
                         if (i == 0) throw std::runtime_error("caller's");
                         if (i == 33) throw std::logic_error("worker's");
                         ++done;
                     },
                     true),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 62);
    done = 0;
    EXPECT_THROW(pool.run(16,
                          [&](size_t i) {
                              if (i == 5) throw std::logic_error("one");
                              ++done;
                          }),
                 std::logic_error);
    EXPECT_EQ(done.load(), 15);
    done = 0;
    EXPECT_NO_THROW(pool.run(16, [&](size_t) { ++done; }));
    EXPECT_EQ(done.load(), 16);
}

// A call in parts: the workers run the tasks while the caller does its own work; `help` runs one
// untaken task on the caller's thread until none is left; `finish` waits for all and
// answers the first failure, and the pool then serves the next call as before.
TEST(SideBySide, AStartedCallRunsBesideTheCallerUntilFinished) {
    SideBySide pool(4);
    constexpr size_t N = 300;
    std::vector<std::atomic<int>> runs(N);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> here{0};
    const std::function<void(size_t)> task = [&](size_t i) {
        if (std::this_thread::get_id() == caller) ++here;
        runs[i].fetch_add(1);
        if (i == 150) throw std::runtime_error("one");
    };
    pool.start(N, task);
    int helped = 0;
    while (pool.help()) ++helped;
    EXPECT_FALSE(pool.help());
    const std::exception_ptr failed = pool.finish();
    ASSERT_TRUE(failed);
    EXPECT_THROW(std::rethrow_exception(failed), std::runtime_error);
    for (size_t i = 0; i < N; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_EQ(here.load(), helped);
    // Nothing left over: a call with nothing to do, then a whole one.
    pool.start(0, task);
    EXPECT_FALSE(pool.help());
    EXPECT_FALSE(pool.finish());
    std::atomic<int> done{0};
    EXPECT_NO_THROW(pool.run(16, [&](size_t) { ++done; }));
    EXPECT_EQ(done.load(), 16);
}

// One call at a time: while a caller holds the turn, another finds it taken.
TEST(SideBySide, ATurnIsHeldByOneCallerAtATime) {
    SideBySide pool(2);
    auto held = pool.turn();
    ASSERT_TRUE(held);
    std::thread other([&] { EXPECT_FALSE(pool.turn()); });
    other.join();
    held.unlock();
    EXPECT_TRUE(pool.turn());
    EXPECT_GE(pool.threads(), 1u);
    EXPECT_LE(pool.threads(), 2u);
}

}  // namespace
