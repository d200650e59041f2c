#include "kiv-core/reactive/open_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kiv_core::reactive {
namespace {

std::vector<uint32_t> queued_entries(const OpenQueue<uint32_t>& queue) { return {queue.begin(), queue.end()}; }

TEST(OpenQueue, ClosingAndOpeningAgainEmptiesTheQueueAndKeepsItsStorage) {
    OpenQueue<uint32_t> queue;
    EXPECT_FALSE(queue.has_value());
    queue.emplace();
    for (uint32_t i = 0; i < 100; ++i) queue.push_back(i);
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue.size(), 100u);
    EXPECT_EQ(queue[99], 99u);
    const uint32_t capacity = queue.capacity();
    const uint32_t* storage = queue.begin();
    queue.reset();
    EXPECT_FALSE(queue);
    EXPECT_TRUE(queue.empty());
    queue.emplace();
    EXPECT_TRUE(queue.empty());
    for (uint32_t i = 0; i < 100; ++i) queue->push_back(i * 2);
    EXPECT_EQ(queue.capacity(), capacity);
    EXPECT_EQ(queue.begin(), storage);
    EXPECT_EQ((*queue)[50], 100u);
}

TEST(OpenQueue, SwappingEntriesLeavesEachQueueOpenOrClosedAsItWas) {
    OpenQueue<uint32_t> open;
    OpenQueue<uint32_t> closed;
    open.emplace();
    open.push_back(1);
    open.push_back(2);
    closed.push_back(7);
    open.swap_entries(closed);
    EXPECT_TRUE(open);
    EXPECT_FALSE(closed);
    EXPECT_EQ(queued_entries(open), (std::vector<uint32_t>{7}));
    EXPECT_EQ(queued_entries(closed), (std::vector<uint32_t>{1, 2}));
}

TEST(OpenQueue, AMovedQueueTakesEntriesAndStateAndLeavesAClosedEmptyOne) {
    OpenQueue<uint32_t> from;
    from.emplace();
    from.push_back(3);
    OpenQueue<uint32_t> to = std::move(from);
    EXPECT_TRUE(to);
    EXPECT_EQ(queued_entries(to), (std::vector<uint32_t>{3}));
    EXPECT_FALSE(from);
    EXPECT_TRUE(from.empty());
    OpenQueue<uint32_t> other;
    other.emplace();
    other.push_back(4);
    other.push_back(5);
    to = std::move(other);
    EXPECT_EQ(queued_entries(to), (std::vector<uint32_t>{4, 5}));
    EXPECT_FALSE(other);
}

}  // namespace
}  // namespace kiv_core::reactive
