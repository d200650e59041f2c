#include "kiv-core/text/measure_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

using kiv_core::text::MeasureCache;

TEST(MeasureCache, InvalidPixelRatiosBecomeOne) {
    for (float bad : {0.0f, -2.0f, std::numeric_limits<float>::infinity(), NAN}) {
        MeasureCache cache;
        cache.set_pixel_ratio(3.0f);
        EXPECT_TRUE(cache.set_pixel_ratio(bad));
        EXPECT_EQ(cache.pixel_ratio(), 1.0f);
    }
    MeasureCache cache;
    EXPECT_TRUE(cache.set_pixel_ratio(2.0f));
    EXPECT_FALSE(cache.set_pixel_ratio(2.0f));
}

TEST(MeasureCache, ChangingTheEnvironmentEmptiesIt) {
    MeasureCache cache;
    cache.insert(1, true, 10, 5, 5);
    EXPECT_FALSE(cache.set_cell(std::nullopt));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.set_cell(kiv_core::geometry::Size<float>{8, 16}));
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.set_cell(kiv_core::geometry::Size<float>{8, 16}));
}

TEST(MeasureCache, EntriesSurviveOneRotationAndArePromoted) {
    MeasureCache cache;
    for (uint64_t i = 0; i < 512; ++i) cache.insert(i, true, 100, float(i), 1);
    cache.insert(9999, true, 100, 1, 1);  // the 513th rotates
    auto first = cache.get(0, true, 100);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 0.0f);
    // Promoted into the young generation: survives the next rotation, unlike key 1.
    for (uint64_t i = 10000; i < 10000 + 511; ++i) cache.insert(i, true, 100, 1, 1);
    EXPECT_TRUE(cache.get(0, true, 100));
    EXPECT_FALSE(cache.get(1, true, 100));
}

TEST(MeasureCache, EntryGoneAfterTwoRotationsWithoutUse) {
    MeasureCache cache;
    cache.insert(7, false, 0, 1, 1);
    for (uint64_t i = 0; i < 1100; ++i) cache.insert(100 + i, true, 1, 1, 1);
    EXPECT_FALSE(cache.get(7, false, 0));
    EXPECT_LE(cache.size(), 1024u);
}

TEST(MeasureCache, WidthsAreKeyedByBitPattern) {
    MeasureCache cache;
    cache.insert(1, true, 0.0f, 1, 1);
    EXPECT_FALSE(cache.get(1, false, 0.0f));
    EXPECT_FALSE(cache.get(1, true, -0.0f));
    EXPECT_TRUE(cache.get(1, true, 0.0f));
    cache.insert(1, false, 123.0f, 2, 2);  // the width is ignored when unconstrained
    EXPECT_EQ(cache.get(1, false, 0.0f)->width, 2.0f);
}

namespace {

// The two-generation rule written plainly: what the cache must answer after any sequence of calls.
struct PlainMeasureCache {
    std::map<std::pair<uint64_t, float>, float> current, previous;

    void rotate_if_full() {
        if (current.size() < MeasureCache::GENERATION) return;
        previous = std::move(current);
        current.clear();
    }
    std::optional<float> get(uint64_t hash, float width) {
        auto key = std::pair{hash, width};
        if (auto it = current.find(key); it != current.end()) return it->second;
        auto old = previous.find(key);
        if (old == previous.end()) return std::nullopt;
        float value = old->second;
        previous.erase(old);
        rotate_if_full();
        current[key] = value;
        return value;
    }
    void insert(uint64_t hash, float width, float value) {
        rotate_if_full();
        current[std::pair{hash, width}] = value;
    }
};

}  // namespace

TEST(MeasureCache, AnswersAsTheTwoGenerationRuleOverALongMixedRun) {
    // Few distinct keys, so lookups hit both generations and promotions empty slots in the middle
    // of crowded probe runs; hashes that differ only in high bits crowd the same slots.
    MeasureCache cache;
    PlainMeasureCache plain;
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int step = 0; step < 100000; ++step) {
        const uint64_t hash = (next() % 900) << (step % 3 == 0 ? 40 : 0);
        const float width = float(next() % 3) * 10.0f;
        if (next() % 3 == 0) {
            const float value = float(step);
            cache.insert(hash, true, width, value, 1.0f);
            plain.insert(hash, width, value);
        } else {
            auto got = cache.get(hash, true, width);
            auto expected = plain.get(hash, width);
            ASSERT_EQ(got.has_value(), expected.has_value()) << "step " << step;
            if (got) {
                ASSERT_EQ(got->width, *expected) << "step " << step;
            }
        }
        ASSERT_EQ(cache.size(), plain.current.size() + plain.previous.size()) << "step " << step;
    }
}

TEST(MeasureCache, ClearedCacheForgetsBothGenerations) {
    MeasureCache cache;
    for (uint64_t i = 0; i < 700; ++i) cache.insert(i, false, 0, 1, 1);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    for (uint64_t i = 0; i < 700; ++i) EXPECT_FALSE(cache.get(i, false, 0)) << i;
    cache.insert(3, false, 0, 4, 5);
    EXPECT_EQ(cache.get(3, false, 0), (kiv_core::geometry::Size<float>{4, 5}));
}

namespace {

// What a text measures, as a cache that keeps nothing answers every time: a size made of its key.
kiv_core::geometry::Size<float> measured(uint64_t hash, std::optional<float> width) {
    return {float(hash % 1000) + width.value_or(0.5f), float(hash % 7) + 1.0f};
}

struct Ask {
    uint64_t hash;
    std::optional<float> width;
};

std::vector<Ask> crowd(uint64_t first, uint64_t count, std::vector<std::optional<float>> widths) {
    std::vector<Ask> asks;
    for (uint64_t i = first; i < first + count; ++i)
        for (const auto& w : widths) asks.push_back({i * 0x9E3779B97F4A7C15ULL, w});
    return asks;
}

std::vector<Ask> joined(std::initializer_list<std::vector<Ask>> parts) {
    std::vector<Ask> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

TEST(MeasureCache, AnswersAsMeasuringEveryTimeWouldAndMeasuresOnlyWhatItLacks) {
    // Each case asks in turn as layout does (the cache, else a measurement put in); every answer
    // must be the measurement itself, and only the misses are measured.
    struct Case {
        const char* name;
        std::vector<Ask> asks;
        size_t measurements;
    };
    const Case cases[] = {
        {"one text asked again is a hit", {{1, 100.0f}, {1, 100.0f}, {1, 100.0f}}, 1},
        {"the same text at two widths is two entries", {{1, 100.0f}, {1, 200.0f}, {1, 100.0f}, {1, 200.0f}}, 2},
        {"unconstrained is apart from every width", {{1, std::nullopt}, {1, 0.0f}, {1, std::nullopt}, {1, 0.0f}}, 2},
        {"two texts at one width", {{1, 50.0f}, {2, 50.0f}, {2, 50.0f}, {1, 50.0f}}, 2},
        // Hundreds of keys in the slots of a table: probe runs and filter bits are shared.
        {"a crowd at two widths, asked twice",
         joined({crowd(0, 250, {10.0f, std::nullopt}), crowd(0, 250, {10.0f, std::nullopt})}), 500},
        // 1,100 new keys rotate twice: the first ones are gone and measured again.
        {"evicted after two rotations unused", joined({crowd(0, 1100, {std::nullopt}), crowd(0, 3, {std::nullopt})}),
         1103},
        // Asked again within one rotation: promoted, so it outlives the keys that came after it.
        {"promoted entries survive",
         joined({crowd(0, 512, {1.0f}), crowd(5000, 1, {1.0f}), crowd(0, 4, {1.0f}), crowd(6000, 511, {1.0f}),
                 crowd(0, 4, {1.0f}), crowd(4, 1, {1.0f})}),
         512 + 1 + 511 + 1},
    };
    for (const Case& c : cases) {
        MeasureCache cache;
        size_t measurements = 0;
        for (const Ask& a : c.asks) {
            const float w = a.width.value_or(0.0f);
            std::optional<kiv_core::geometry::Size<float>> got = cache.get(a.hash, a.width.has_value(), w);
            if (!got) {
                ++measurements;
                got = measured(a.hash, a.width);
                cache.insert(a.hash, a.width.has_value(), w, got->width, got->height);
            }
            ASSERT_EQ(*got, measured(a.hash, a.width)) << c.name;
        }
        EXPECT_EQ(measurements, c.measurements) << c.name;
        EXPECT_LE(cache.size(), 2 * MeasureCache::GENERATION) << c.name;
    }
}

TEST(MeasureCache, AMissedLookupFollowedByOtherInsertsLosesNothing) {
    // Between a lookup that finds nothing and the insert after the measurement, other texts are put
    // in (a min-content pass measures segments in between): none of them may be overwritten, nor the
    // text put in twice.
    MeasureCache cache;
    PlainMeasureCache plain;
    for (uint64_t round = 0; round < 40; ++round) {
        const uint64_t asked = 1'000'000 + round;
        ASSERT_FALSE(cache.get(asked, true, 10.0f));
        ASSERT_FALSE(plain.get(asked, 10.0f));
        for (uint64_t k = 0; k < 24; ++k) {
            const uint64_t other = round * 100 + k;
            cache.insert(other, true, 10.0f, float(other), 1.0f);
            plain.insert(other, 10.0f, float(other));
        }
        cache.insert(asked, true, 10.0f, float(asked), 1.0f);
        plain.insert(asked, 10.0f, float(asked));
        ASSERT_EQ(cache.size(), plain.current.size() + plain.previous.size()) << "round " << round;
    }
    for (uint64_t round = 0; round < 40; ++round) {
        for (uint64_t key : {1'000'000 + round, round * 100, round * 100 + 23}) {
            auto got = cache.get(key, true, 10.0f);
            auto expected = plain.get(key, 10.0f);
            ASSERT_EQ(got.has_value(), expected.has_value()) << key;
            if (got) {
                EXPECT_EQ(got->width, *expected) << key;
            }
        }
    }
}

TEST(MeasureCache, FullGenerationsAnswerWhatTheyHoldAndNothingElse) {
    // Both generations full: lookups meet held slots of other keys all along their probe runs,
    // including runs that reach past the end of the table and go on at its start.
    struct Case {
        const char* name;
        uint64_t stride;
        std::optional<float> width;
    };
    const Case cases[] = {
        {"consecutive hashes, one width", 1, 40.0f},
        {"hashes far apart, unconstrained", 0x9E3779B97F4A7C15ULL, std::nullopt},
        {"hashes differing in their high bits only", uint64_t{1} << 40, 12.5f},
    };
    for (const Case& c : cases) {
        MeasureCache cache;
        const bool has_width = c.width.has_value();
        const float w = c.width.value_or(0.0f);
        const uint64_t held = 2 * MeasureCache::GENERATION;
        for (uint64_t i = 0; i < held; ++i) cache.insert(i * c.stride + 7, has_width, w, float(i), float(i) + 1.0f);
        ASSERT_EQ(cache.size(), held) << c.name;
        // Unknown keys first: nothing is promoted yet.
        for (uint64_t i = held; i < 3 * held; ++i)
            EXPECT_FALSE(cache.get(i * c.stride + 7, has_width, w)) << c.name << " key " << i;
        EXPECT_FALSE(cache.get(7, !has_width, has_width ? 0.0f : 40.0f)) << c.name;
        // The young generation answers without moving anything.
        const auto answers = [&](uint64_t i) {
            const auto got = cache.get(i * c.stride + 7, has_width, w);
            return got && got->width == float(i) && got->height == float(i) + 1.0f;
        };
        for (uint64_t i = MeasureCache::GENERATION; i < held; ++i) EXPECT_TRUE(answers(i)) << c.name << " key " << i;
        // An old entry asked for is promoted into a young generation that is full: the young one
        // becomes the old, and the rest of the old one is gone.
        EXPECT_TRUE(answers(0)) << c.name;
        for (uint64_t i = 1; i < MeasureCache::GENERATION; ++i)
            EXPECT_FALSE(cache.get(i * c.stride + 7, has_width, w)) << c.name << " key " << i;
        for (uint64_t i = MeasureCache::GENERATION; i < held; ++i) EXPECT_TRUE(answers(i)) << c.name << " key " << i;
        EXPECT_EQ(cache.size(), held - MeasureCache::GENERATION + 1) << c.name;
    }
}
