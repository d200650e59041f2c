#include "kiv-core/main_thread/task.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kiv_core::main_thread {
namespace {

TEST(MainThreadTask, RunsOnceAndReleasesItsWork) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    MainThreadTask task([held = std::move(held)] { ++*held; });
    ASSERT_TRUE(task);
    // Moved along a queue, as it travels to the main thread.
    std::vector<MainThreadTask> queue;
    queue.push_back(std::move(task));
    EXPECT_FALSE(task);
    std::move(task).run();  // the moved-from task does nothing
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(*watch.lock(), 0);
    std::move(queue.front()).run();
    // Run, the work and what it captured are released; running again does nothing.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(queue.front());
    std::move(queue.front()).run();
}

}  // namespace
}  // namespace kiv_core::main_thread
