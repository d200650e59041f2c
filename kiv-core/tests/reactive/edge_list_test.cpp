#include "kiv-core/reactive/edge_list.h"
#include "kiv-core/reactive/graph.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv_core::reactive {
namespace {

std::vector<uint32_t> rows(const EdgeList<Edge>& list) {
    std::vector<uint32_t> out;
    for (const Edge& e : list) out.push_back(e.row);
    return out;
}

EdgeList<Edge> list_of(uint32_t count) {
    EdgeList<Edge> list;
    for (uint32_t i = 0; i < count; ++i) list.push_back(Edge{i, i * 10});
    return list;
}

// Entries keep their order and back slots across the move from the row into a block and through
// every later growth; the first entry alone takes no block.
TEST(EdgeList, KeepsEntriesInOrderWhileGrowingOutOfTheRow) {
    for (const uint32_t count : {0u, 1u, 2u, 3u, 4u, 5u, 17u, 100u}) {
        EdgeList<Edge> list = list_of(count);
        ASSERT_EQ(list.size(), count);
        EXPECT_EQ(list.empty(), count == 0);
        EXPECT_EQ(list.heap_bytes() == 0, count <= 1) << count;
        EXPECT_GE(list.capacity(), count);
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(list[i].row, i);
            EXPECT_EQ(list[i].slot, i * 10);
        }
        if (count > 0) {
            EXPECT_EQ(list.back().row, count - 1);
        }
    }
}

// Appending an entry of the list itself while the list grows copies the entry before the old
// block goes.
TEST(EdgeList, AppendingItsOwnEntryWhileGrowingCopiesItFirst) {
    for (const uint32_t count : {1u, 2u, 4u, 8u}) {
        EdgeList<Edge> list = list_of(count);
        ASSERT_EQ(list.size(), list.capacity());
        list.push_back(list.front());
        EXPECT_EQ(list.back().row, 0u) << count;
        EXPECT_EQ(list.back().slot, 0u) << count;
    }
}

// Clearing keeps the block, so a row whose edges are dropped and recorded again on every run
// does not allocate again; popping and pushing reuse the same places.
TEST(EdgeList, ClearingAndPoppingKeepTheBlock) {
    EdgeList<Edge> list = list_of(6);
    const size_t bytes = list.heap_bytes();
    const Edge* block = list.data();
    list.pop_back();
    list.pop_back();
    EXPECT_EQ(rows(list), (std::vector<uint32_t>{0, 1, 2, 3}));
    list.clear();
    EXPECT_TRUE(list.empty());
    for (uint32_t i = 0; i < 6; ++i) list.push_back(Edge{i + 50, 0});
    EXPECT_EQ(list.heap_bytes(), bytes);
    EXPECT_EQ(list.data(), block);
    EXPECT_EQ(rows(list), (std::vector<uint32_t>{50, 51, 52, 53, 54, 55}));
}

// Copies are independent; a move hands over the entries (and the block) and leaves an empty list
// that can be filled again; rows of the graph move this way when the node list grows.
TEST(EdgeList, CopiesAreIndependentAndMovesHandOverTheEntries) {
    for (const uint32_t count : {0u, 1u, 3u}) {
        EdgeList<Edge> original = list_of(count);
        EdgeList<Edge> copy = original;
        copy.push_back(Edge{99, 0});
        EXPECT_EQ(original.size(), count);
        EXPECT_EQ(copy.size(), count + 1);

        EdgeList<Edge> moved = std::move(copy);
        EXPECT_EQ(moved.size(), count + 1);
        EXPECT_EQ(moved.back().row, 99u);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
        copy.push_back(Edge{7, 0});
        EXPECT_EQ(rows(copy), (std::vector<uint32_t>{7}));

        EdgeList<Edge> assigned = list_of(5);
        assigned = std::move(moved);
        EXPECT_EQ(assigned.size(), count + 1);
        assigned = original;
        EXPECT_EQ(rows(assigned), rows(original));
    }
}

// One entry kept inside the row is told by count and room together: not an empty list, not a list
// on a block, even one popped or cleared down to a single entry, and again once a moved list
// holds one entry inside.
TEST(EdgeList, OneEntryInsideIsToldApartFromOneEntryOnABlock) {
    struct Case {
        const char* name;
        uint32_t pushed;
        uint32_t popped;
        bool one_inside;
    };
    const Case cases[] = {
        {"empty", 0, 0, false},
        {"one", 1, 0, true},
        {"two", 2, 0, false},
        {"two popped to one", 2, 1, false},
        {"five popped to one", 5, 4, false},
        {"one popped to none", 1, 1, false},
    };
    for (const Case& c : cases) {
        EdgeList<Edge> list = list_of(c.pushed);
        for (uint32_t i = 0; i < c.popped; ++i) list.pop_back();
        EXPECT_EQ(list.one_inside(), c.one_inside) << c.name;
        if (c.one_inside) {
            EXPECT_EQ(&list.only(), &list.front()) << c.name;
            EXPECT_EQ(list.only().row, 0u) << c.name;
        }
    }
    EdgeList<Edge> cleared = list_of(3);
    cleared.clear();
    cleared.push_back(Edge{4, 0});
    EXPECT_FALSE(cleared.one_inside()) << "the block stays";
    EdgeList<Edge> moved = list_of(1);
    EdgeList<Edge> taken = std::move(moved);
    EXPECT_TRUE(taken.one_inside());
    EXPECT_EQ(taken.only().row, 0u);
    EXPECT_FALSE(moved.one_inside());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
}

}  // namespace
}  // namespace kiv_core::reactive
