#include "kiv-core/text/measure_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
