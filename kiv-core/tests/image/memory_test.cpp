#include "kiv-core/image/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::image::memory {
namespace {

using Cache = MemoryCache<std::string, int>;

struct Evicted {
    std::vector<std::string> keys;
    Cache::OnEvict hook(std::string prefix = {}) {
        return [this, prefix](const std::string& key, const int& value) {
            keys.push_back(prefix + key + "=" + std::to_string(value));
        };
    }
};

TEST(ImageMemory, TheLimitIsASixteenthOfMemoryUpTo256MiB) {
    EXPECT_EQ(limit_for(8ull << 30), 268435456u);
    EXPECT_EQ(limit_for(2ull << 30), 134217728u);
    EXPECT_EQ(limit_for(64ull << 30), 268435456u);
    EXPECT_EQ(limit_for(0), 268435456u);
    EXPECT_LE(budget()->limit(), 268435456u);
}

TEST(ImageMemory, LeasesPinEntriesAndReleaseOrderDecidesEviction) {
    auto budget = std::make_shared<Budget>(100);
    Evicted evicted;
    Cache cache(budget, evicted.hook());
    {
        auto a = cache.insert("a", 1, 40);
        auto b = cache.insert("b", 2, 40);
        // Read while held: the read does not change the order, the release does.
        auto a_again = cache.get("a");
        ASSERT_TRUE(a_again);
        EXPECT_EQ(a_again->first, 1);
        Lease copy = a_again->second;
        b = Lease();  // b released first
    }
    // Everything released: a after b, so b is the oldest. 40 more bytes push out b only.
    auto c = cache.insert("c", 3, 40);
    EXPECT_EQ(evicted.keys, std::vector<std::string>{"b=2"});
    EXPECT_EQ(budget->used(), 80u);

    // With every entry leased nothing can go, and the budget stays over.
    auto a = cache.get("a");
    auto d = cache.insert("d", 4, 40);
    EXPECT_EQ(budget->used(), 120u);
    EXPECT_EQ(evicted.keys.size(), 1u);
    // The first release brings it back under.
    c = Lease();
    EXPECT_EQ(evicted.keys, (std::vector<std::string>{"b=2", "c=3"}));
    EXPECT_EQ(budget->used(), 80u);
}

TEST(ImageMemory, AnEntryOverTheWholeBudgetLivesOnlyWhileLeased) {
    auto budget = std::make_shared<Budget>(100);
    Evicted evicted;
    Cache cache(budget, evicted.hook());
    auto big = cache.insert("big", 9, 500);
    auto copy = big;
    EXPECT_TRUE(cache.get("big"));
    big = Lease();
    EXPECT_EQ(cache.size(), 1u);
    copy = Lease();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(evicted.keys, std::vector<std::string>{"big=9"});
    EXPECT_EQ(budget->used(), 0u);
}

TEST(ImageMemory, ReplacingALeasedKeyKeepsItPinnedByTheOldLeases) {
    auto budget = std::make_shared<Budget>(100);
    Evicted evicted;
    Cache cache(budget, evicted.hook());
    auto old = cache.insert("k", 1, 10);
    auto fresh = cache.insert("k", 2, 20);
    EXPECT_EQ(evicted.keys, std::vector<std::string>{"k=1"});
    EXPECT_EQ(budget->used(), 20u);
    fresh = Lease();
    // Still pinned by the lease on the old value, so clearing leaves it.
    cache.clear();
    EXPECT_EQ(cache.get("k")->first, 2);
    old = Lease();
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(evicted.keys, (std::vector<std::string>{"k=1", "k=2"}));
}

TEST(ImageMemory, EvictionCrossesCachesInReleaseOrder) {
    auto budget = std::make_shared<Budget>(100);
    Evicted evicted;
    Cache first(budget, evicted.hook("first:"));
    Cache second(budget, evicted.hook("second:"));
    second.insert("x", 1, 30);  // released at once: the oldest
    first.insert("y", 2, 30);
    second.insert("z", 3, 30);
    first.insert("w", 4, 30);
    EXPECT_EQ(evicted.keys, std::vector<std::string>{"second:x=1"});
    first.insert("v", 5, 60);
    EXPECT_EQ(evicted.keys, (std::vector<std::string>{"second:x=1", "first:y=2", "second:z=3"}));
    {
        Cache gone(budget);
        EXPECT_EQ(budget->caches().size(), 3u);
    }
    EXPECT_EQ(budget->caches().size(), 2u);
}

}  // namespace
}  // namespace kiv_core::image::memory
