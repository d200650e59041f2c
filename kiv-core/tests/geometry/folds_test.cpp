#include "kiv-core/geometry/folds.h"

#include <gtest/gtest.h>

using namespace kiv_core::geometry;

TEST(GeometryFolds, ColumnTracks) {
    EXPECT_EQ(column_track(std::nullopt, 120.04f, 40), "120px");
    EXPECT_EQ(column_track(150.25f, 120, 40), "150.3px");  // the live width wins while resizing
    EXPECT_EQ(column_track(std::nullopt, 10, 40), "40px");
    EXPECT_EQ(column_track(std::nullopt, std::nullopt, 32.45f), "minmax(32.5px,1fr)");
}

TEST(GeometryFolds, ReadingOrderKeepsNonEmptyRanges) {
    Bounds<Points> b{};
    auto kept = reading_order({{b, {0, 3}}, {b, {3, 3}}, {b, {5, 4}}, {b, {4, 6}}});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].second, (std::pair<uint32_t, uint32_t>{4, 6}));
}
