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

// A loop that holds the count and storage itself writes entries in place, grows the queue when it
// is full and sets the count at the end: the queue then holds what a push per entry would have left,
// across any number of growths and from whatever count the loop started at.
TEST(OpenQueue, EntriesWrittenInPlaceWithGrowthMatchPushedOnes) {
    for (const uint32_t already : {0u, 5u, 16u}) {
        for (const uint32_t added : {0u, 1u, 11u, 16u, 17u, 100u}) {
            OpenQueue<uint32_t> pushed, written;
            pushed.emplace();
            written.emplace();
            for (uint32_t i = 0; i < already; ++i) {
                pushed.push_back(i);
                written.push_back(i);
            }
            for (uint32_t i = 0; i < added; ++i) pushed.push_back(1000 + i);
            uint32_t* items = written.begin();
            uint32_t count = written.size();
            uint32_t room = written.capacity();
            for (uint32_t i = 0; i < added; ++i) {
                if (count == room) {
                    written.grow_to(count);
                    items = written.begin();
                    room = written.capacity();
                }
                items[count++] = 1000 + i;
            }
            written.set_size(count);
            EXPECT_EQ(queued_entries(written), queued_entries(pushed)) << already << " + " << added;
            EXPECT_TRUE(written);
        }
    }
}

}  // namespace
}  // namespace kiv_core::reactive
