#include "kiv-base/kit/sort/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kiv-core/fatal.h"

namespace kiv_base::sort {
namespace {

struct Item {
    int key;
    size_t origin;  // position before the sort, to see stability
    bool operator==(const Item&) const = default;
};

Comparison by_key(const Item& a, const Item& b) { return a.key < b.key ? -1 : a.key > b.key ? 1 : 0; }

enum class Shape { Random, FewKeys, Sorted, Reversed, OrganPipe, Sawtooth };

std::vector<Item> items(Shape shape, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Item> out(n);
    for (size_t k = 0; k < n; ++k) {
        const int i = static_cast<int>(k);
        int key = 0;
        switch (shape) {
        case Shape::Random: key = static_cast<int>(rng() % 1'000'000); break;
        case Shape::FewKeys: key = static_cast<int>(rng() % 4); break;
        case Shape::Sorted: key = i / 3; break;
        case Shape::Reversed: key = -i / 3; break;
        case Shape::OrganPipe: key = std::min(i, static_cast<int>(n) - i); break;
        case Shape::Sawtooth: key = i % 37; break;
        }
        out[k] = {key, k};
    }
    return out;
}

TEST(Sort, SortByMatchesAStableSortForEveryShapeAndLength) {
    // Long enough for several blocks sorted apart and then merged at once, some of them already in
    // order with their neighbours (sorted, sawtooth and organ-pipe shapes); and lengths on either side
    // of the pieces a block is sorted in, one piece and a few entries over making a lone uneven merge.
    const std::vector<size_t> lengths = {0,    1,    2,      3,      19,     20,     21,   22,
                                         47,   100,  1000,   1023,   1024,   1025,   1030, 3073,
                                         8191, 8193, 10'007, 16'384, 40'000, 100'003};
    const std::vector<std::pair<Shape, const char*>> shapes = {
        {Shape::Random, "random"},     {Shape::FewKeys, "few keys"},     {Shape::Sorted, "sorted"},
        {Shape::Reversed, "reversed"}, {Shape::OrganPipe, "organ pipe"}, {Shape::Sawtooth, "sawtooth"},
    };
    for (const auto& [shape, name] : shapes) {
        for (size_t n : lengths) {
            auto got = items(shape, n, static_cast<uint32_t>(n));
            auto expected = got;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Item& a, const Item& b) { return a.key < b.key; });
            // A sequence reached only by index, its elements not side by side in memory, sorts
            // the same as a vector.
            std::deque<Item> by_index(got.begin(), got.end());
            sort_by(got, by_key);
            EXPECT_EQ(got, expected) << name << ", " << n << " elements";
            sort_by(by_index, by_key);
            EXPECT_TRUE(std::equal(by_index.begin(), by_index.end(), expected.begin(), expected.end()))
                << name << ", " << n << " elements in a deque";
        }
    }
}

TEST(Sort, SortedOrderIsAPermutationEvenForAnInconsistentComparison) {
    for (size_t n : {5u, 20u, 21u, 500u, 1025u, 2048u, 8193u, 30'000u, 100'003u}) {
        std::mt19937 rng(7);
        Order order = sorted_order(
            n, [&](size_t, size_t) -> Comparison { return static_cast<Comparison>(rng() % 3) - 1; });
        std::sort(order.begin(), order.end());
        Order identity(n);
        std::iota(identity.begin(), identity.end(), size_t{0});
        EXPECT_EQ(order, identity) << n;
    }
}

TEST(Sort, ShortSortsStayWithinTheInsertionBound) {
    for (size_t n : {2u, 7u, 20u}) {
        size_t comparisons = 0;
        const Order order = sorted_order(n, [&](size_t i, size_t j) -> Comparison {
            ++comparisons;
            return i > j ? -1 : i < j ? 1 : 0;  // reversed: the worst case
        });
        EXPECT_EQ(order.front(), n - 1);
        EXPECT_LE(comparisons, n * (n - 1) / 2) << n;
    }
}

struct Recorded {
    std::vector<char> letters;
    std::vector<std::pair<size_t, size_t>> swaps;
};

void record_swap(Recorded& r, size_t i, size_t j) {
    std::swap(r.letters[i], r.letters[j]);
    r.swaps.emplace_back(i, j);
}

TEST(Sort, PermuteWalksEachCycleOnceWithSwaps) {
    struct Case {
        Order order;
        std::string letters;
        std::string expected;
        std::vector<std::pair<size_t, size_t>> swaps;
    };
    const std::vector<Case> cases = {
        {{}, "", "", {}},
        {{0, 1, 2, 3}, "ABCD", "ABCD", {}},  // in order: no swap
        {{1, 0}, "AB", "BA", {{0, 1}}},      // a reversed pair: one swap
        {{2, 0, 1}, "ABC", "CAB", {{0, 2}, {2, 1}}},
        {{1, 0, 3, 2}, "ABCD", "BADC", {{0, 1}, {2, 3}}},  // two cycles: n minus 2 swaps
        {{0, 3, 2, 1}, "ABCD", "ADCB", {{1, 3}}},          // fixed points are never swapped
    };
    for (const auto& c : cases) {
        Recorded r{{c.letters.begin(), c.letters.end()}, {}};
        permute<Recorded>(c.order, r, record_swap);
        EXPECT_EQ(std::string(r.letters.begin(), r.letters.end()), c.expected) << c.letters;
        EXPECT_EQ(r.swaps, c.swaps) << c.letters;
    }
}

// The swaps the plain walk makes: from each cycle's smallest position along order[p], one swap of p
// with order[p] per step.
std::vector<std::pair<size_t, size_t>> plain_walk_swaps(Order order) {
    std::vector<std::pair<size_t, size_t>> swaps;
    for (size_t i = 0; i < order.size(); ++i) {
        size_t p = i;
        for (;;) {
            const size_t a = order[p];
            order[p] = p;
            if (a == i) break;
            swaps.emplace_back(p, a);
            p = a;
        }
    }
    return swaps;
}

void record_position_swap(std::vector<std::pair<size_t, size_t>>& swaps, size_t i, size_t j) {
    swaps.emplace_back(i, j);
}

TEST(Sort, PermuteOfALongOrderSwapsExactlyAsThePlainWalk) {
    // Long orders are walked in pieces side by side; the swaps must still come one cycle after
    // another, each from its smallest position, whatever the shape of the cycles.
    const size_t n = 200'003;
    std::mt19937 rng(11);
    std::vector<std::pair<const char*, Order>> orders;
    Order random(n);
    std::iota(random.begin(), random.end(), size_t{0});
    std::shuffle(random.begin(), random.end(), rng);
    orders.emplace_back("random", random);
    Order one_cycle(n);  // 0 -> 1 -> ... -> n-1 -> 0
    for (size_t k = 0; k < n; ++k) one_cycle[k] = (k + 1) % n;
    orders.emplace_back("one cycle", one_cycle);
    Order backwards(n);  // one cycle walked from the top down
    for (size_t k = 0; k < n; ++k) backwards[k] = (k + n - 1) % n;
    orders.emplace_back("one cycle backwards", backwards);
    Order pairs(n);  // n / 2 cycles of two, far apart
    std::iota(pairs.begin(), pairs.end(), size_t{0});
    for (size_t k = 0; k < n / 2; ++k) std::swap(pairs[k], pairs[n - 1 - k]);
    orders.emplace_back("pairs", pairs);
    Order mixed = random;  // long cycles beside fixed points and short ones
    Order at(n);           // where each index stands in `mixed`
    for (size_t k = 0; k < n; ++k) at[mixed[k]] = k;
    for (size_t k = 0; k < n; k += 6) {  // k becomes a fixed point
        const size_t from = at[k], moved = mixed[k];
        std::swap(mixed[from], mixed[k]);
        at[moved] = from;
        at[k] = k;
    }
    orders.emplace_back("mixed", mixed);
    Order strided(n);  // a stride through the positions: long cycles of a regular shape
    for (size_t k = 0; k < n; ++k) strided[k] = (k * 64) % n;
    orders.emplace_back("strided", strided);

    for (const auto& [name, order] : orders) {
        std::vector<std::pair<size_t, size_t>> swaps;
        permute<std::vector<std::pair<size_t, size_t>>>(order, swaps, record_position_swap);
        EXPECT_EQ(swaps, plain_walk_swaps(order)) << name;
    }
}

TEST(Sort, PermuteRefusesANonPermutationBeforeAnySwap) {
    const std::vector<std::pair<Order, std::string>> cases = {
        {{0, 3, 1}, "an order of 3 entries holds the index 3, at position 1"},
        {{0, 1, 99}, "an order of 3 entries holds the index 99, at position 2"},
        {{1, 1, 0}, "an order of 3 entries holds the index 1 twice, again at position 1"},
        {{2, 0, 0}, "an order of 3 entries holds the index 0 twice, again at position 2"},
        {{size_t(-1), 0, 1}, "an order of 3 entries holds the index 18446744073709551615, at position 0"},
        // An index out of bounds is named even when a repeat comes before it.
        {{1, 1, 5}, "an order of 3 entries holds the index 5, at position 2"},
    };
    for (const auto& [order, message] : cases) {
        Recorded r{{'A', 'B', 'C'}, {}};
        try {
            permute<Recorded>(order, r, record_swap);
            ADD_FAILURE() << "no fatal error for " << message;
        } catch (const kiv_core::Fatal& f) {
            EXPECT_EQ(f.message(), message);
        }
        EXPECT_TRUE(r.swaps.empty()) << message;
        EXPECT_EQ(std::string(r.letters.begin(), r.letters.end()), "ABC");
    }
}

TEST(Sort, SortByKeyKeepsTiesInTheirEarlierOrder) {
    struct Extension {
        std::string name;
        int priority;
    };
    for (size_t n : {6u, 21u, 1000u}) {
        std::vector<Extension> list;
        for (size_t k = 0; k < n; ++k) list.push_back({std::to_string(k), static_cast<int>(k % 3)});
        // Highest priority first: a negated key sorts descending.
        sort_by_key(list, [](const Extension& e) { return -e.priority; });
        for (size_t k = 1; k < n; ++k) {
            const auto& a = list[k - 1];
            const auto& b = list[k];
            ASSERT_GE(a.priority, b.priority) << n;
            if (a.priority == b.priority) {
                ASSERT_LT(std::stoul(a.name), std::stoul(b.name)) << n;
            }
        }
    }

    // Tuples compare field by field: start ascending, then end descending.
    std::vector<std::pair<int, int>> folds = {{3, 4}, {1, 9}, {3, 8}, {1, 2}, {0, 5}};
    sort_by_key(folds, [](const std::pair<int, int>& f) { return std::make_tuple(f.first, -f.second); });
    EXPECT_EQ(folds, (std::vector<std::pair<int, int>>{{0, 5}, {1, 9}, {1, 2}, {3, 8}, {3, 4}}));

    // Bytewise text keys, through a span.
    std::vector<std::string> ids = {"panel-b", "Panel-a", "panel-a", "panel-b"};
    sort_by_key(std::span<std::string>(ids), [](const std::string& s) -> const std::string& { return s; });
    EXPECT_EQ(ids, (std::vector<std::string>{"Panel-a", "panel-a", "panel-b", "panel-b"}));
}

}  // namespace
}  // namespace kiv_base::sort
