#include "kiv-core/id_table/id_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kiv_core::id_table {
namespace {

TEST(IdTable, PagesAreMadeForTheirIdsOnly) {
    IdTable<uint32_t> table;
    EXPECT_EQ(table.insert(5000, 9), std::nullopt);
    // Pages 0 to 3 are entries without storage; page 4 holds the id.
    EXPECT_EQ(table.page_count(), 5u);
    for (size_t p = 0; p < 4; ++p) EXPECT_FALSE(table.has_page(p)) << p;
    EXPECT_TRUE(table.has_page(4));
    EXPECT_EQ(table.len(), 1u);

    EXPECT_EQ(table.insert(5000, 10), std::optional<uint32_t>(9));
    EXPECT_EQ(table.len(), 1u);
    EXPECT_EQ(table.get(5000), std::optional<uint32_t>(10));
}

TEST(IdTable, IdsLandInTheirPages) {
    struct Case {
        uint32_t id;
        size_t page;
    };
    const Case cases[] = {{0, 0}, {1023, 0}, {1024, 1}, {4'294'967'295u, 4'194'303}};
    for (const Case& c : cases) {
        IdTable<Empty> set;
        set.insert(c.id, {});
        EXPECT_EQ(set.page_count(), c.page + 1) << c.id;
        EXPECT_TRUE(set.has_page(c.page)) << c.id;
        EXPECT_TRUE(set.contains(c.id)) << c.id;
        EXPECT_FALSE(set.contains(c.id ^ 1u)) << c.id;
    }
}

TEST(IdTable, RemovingAbsentIdsChangesNothing) {
    IdTable<uint32_t> table;
    table.insert(3, 1);
    EXPECT_EQ(table.remove(4), std::nullopt);        // same page, empty slot
    EXPECT_EQ(table.remove(2048), std::nullopt);     // absent page inside the list
    EXPECT_EQ(table.remove(900'000), std::nullopt);  // beyond the last page
    EXPECT_EQ(table.len(), 1u);
    EXPECT_EQ(table.page_count(), 1u);
    EXPECT_EQ(table.get(3), std::optional<uint32_t>(1));
}

TEST(IdTable, EmptiedPagesAreFreedDownToTheHighestInUse) {
    IdTable<uint32_t> table;
    table.insert(3, 1);
    table.insert(2100, 2);  // page 2
    table.insert(9000, 3);  // page 8
    EXPECT_EQ(table.remove(9000), std::optional<uint32_t>(3));
    // Page 8 and the absent pages 3 to 7 go; page 2 is the highest still in use.
    EXPECT_EQ(table.page_count(), 3u);
    EXPECT_EQ(table.remove(2100), std::optional<uint32_t>(2));
    EXPECT_EQ(table.page_count(), 1u);
    EXPECT_EQ(table.remove(3), std::optional<uint32_t>(1));
    EXPECT_EQ(table.page_count(), 0u);
    EXPECT_EQ(table.len(), 0u);
    // The table works again after emptying.
    table.insert(7, 4);
    EXPECT_EQ(table.get(7), std::optional<uint32_t>(4));
}

TEST(IdTable, OddAndEvenIdsOfOneRangeAreKeptApartAndCountedTogether) {
    IdTable<uint32_t> table;
    for (uint32_t id : {1u, 2u, 2047u, 2048u, 2049u, 4096u}) table.insert(id, id * 10);
    EXPECT_EQ(table.len(), 6u);
    EXPECT_EQ(table.page_count(), 5u);
    for (uint32_t id : {1u, 2u, 2047u, 2048u, 2049u, 4096u})
        EXPECT_EQ(table.get(id), std::optional<uint32_t>(id * 10)) << id;
    for (uint32_t id : {0u, 3u, 2046u, 2050u, 4095u, 4097u}) EXPECT_FALSE(table.contains(id)) << id;
    // The even ids of ranges 0, 2 and 4 stay when the odd ones go, and the other way round.
    for (uint32_t id : {1u, 2047u, 2049u})
        EXPECT_EQ(table.remove(id), std::optional<uint32_t>(id * 10)) << id;
    EXPECT_EQ(table.page_count(), 5u);
    EXPECT_TRUE(table.has_page(0));
    EXPECT_FALSE(table.has_page(1));
    EXPECT_TRUE(table.has_page(2));
    EXPECT_TRUE(table.has_page(4));
    EXPECT_EQ(table.remove(4096), std::optional<uint32_t>(40960));
    EXPECT_EQ(table.page_count(), 3u);
    EXPECT_EQ(table.remove(2048), std::optional<uint32_t>(20480));
    EXPECT_EQ(table.page_count(), 1u);
    EXPECT_EQ(table.get(2), std::optional<uint32_t>(20));
    table.insert(3, 30);
    EXPECT_EQ(table.remove(2), std::optional<uint32_t>(20));
    EXPECT_EQ(table.page_count(), 1u);
    EXPECT_EQ(table.remove(3), std::optional<uint32_t>(30));
    EXPECT_EQ(table.page_count(), 0u);
    EXPECT_EQ(table.len(), 0u);
}

TEST(IdTable, OwnsValuesThatCannotBeCopied) {
    IdTable<std::unique_ptr<std::string>> table;
    table.insert(1, std::make_unique<std::string>("one"));
    ASSERT_NE(table.find(1), nullptr);
    EXPECT_EQ(**table.find(1), "one");
    auto previous = table.insert(1, std::make_unique<std::string>("two"));
    ASSERT_TRUE(previous);
    EXPECT_EQ(**previous, "one");
    auto taken = table.remove(1);
    ASSERT_TRUE(taken);
    EXPECT_EQ(**taken, "two");
    EXPECT_EQ(table.find(1), nullptr);
}

TEST(IdTable, EveryValueIsReleasedOnceWhetherTakenReplacedOrLeftInTheTable) {
    auto value = std::make_shared<int>(1);
    {
        IdTable<std::shared_ptr<int>> table;
        for (uint32_t id : {0u, 1u, 63u, 64u, 1023u, 1024u, 5000u}) table.insert(id, value);
        EXPECT_EQ(value.use_count(), 8);
        EXPECT_EQ(table.insert(64, std::make_shared<int>(2)), value);  // handed back, then dropped
        EXPECT_EQ(value.use_count(), 7);
        EXPECT_EQ(table.remove(1024), value);  // its page goes with it
        EXPECT_EQ(value.use_count(), 6);
        EXPECT_EQ(table.len(), 6u);
    }
    // The five left in the table went with it.
    EXPECT_EQ(value.use_count(), 1);
}

}  // namespace
}  // namespace kiv_core::id_table
