// The cell mark's geometry: category indices (the first match, over many rows and categories),
// band spans with padding, reversal and a maximum width, the nearest cell under a point, and which
// fills count as dark.

#include "kiv-base/plot/cell.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

TEST(PlotCellGeometry, IndicesKeepTheFirstMatch) {
    const auto domain = share(std::vector<SharedString>{"a", "b", "a", "c"});
    const auto texts = share(std::vector<SharedString>{"c", "a", "zz", "", "b"});
    const auto found = cell::indices(texts, domain);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (std::vector<std::optional<uint32_t>>{3, 0, std::nullopt, std::nullopt, 1}));
    EXPECT_FALSE(cell::indices(nullptr, domain));
    EXPECT_FALSE(cell::indices(texts, nullptr));
    const auto none = cell::indices(texts, share(std::vector<SharedString>{}));
    EXPECT_EQ(*none, std::vector<std::optional<uint32_t>>(5, std::nullopt));
    // A hundred thousand rows over a thousand categories.
    std::vector<SharedString> names, rows;
    for (int i = 0; i < 1000; ++i) names.emplace_back(fmt::format("c{}", i));
    for (int i = 0; i < 100000; ++i) rows.emplace_back(fmt::format("c{}", (i * 7) % 1000));
    rows[143] = SharedString("c1000");
    const auto many = cell::indices(share(rows), share(names));
    ASSERT_EQ(many->size(), 100000u);
    EXPECT_EQ((*many)[1], std::optional<uint32_t>(7));
    EXPECT_EQ((*many)[143], std::nullopt) << "c1000 is not a category";
}

TEST(PlotCellGeometry, BandSpans) {
    // Three categories over the unit interval: the middle one from 1/3.
    const auto middle = cell::band_span(1, 3, 0, 1, 0, 0, std::nullopt, false);
    ASSERT_TRUE(middle);
    EXPECT_FLOAT_EQ(middle->first, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(middle->second, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(cell::band_span(0, 3, 0, 1, 0, 0, std::nullopt, true)->first, 2.0f / 3.0f) << "reversed";
    EXPECT_FLOAT_EQ(cell::band_span(1, 3, 0, 1, 0, 0, std::nullopt, true)->first, 1.0f / 3.0f);
    EXPECT_FALSE(cell::band_span(3, 3, 0, 1, 0, 0, std::nullopt, false)) << "past the categories";
    const auto capped = cell::band_span(0, 3, 0, 300, 0, 0, 40.0f, false);
    EXPECT_FLOAT_EQ(capped->first, 30.0f) << "centred in its band";
    EXPECT_FLOAT_EQ(capped->second, 40.0f);
}

TEST(PlotCellGeometry, TheNearestCellWithinTheRadius) {
    // Cells 4 points apart on x and 2 on y: the hit radius is 5.
    const std::vector<cell::PlacedCell> cells{
        {{0, 0, 10, 10}, 0}, {{14, 0, 10, 10}, 1}, {{0, 12, 10, 10}, 2}, {{0, 0, 10, 10}, 3}};
    const struct {
        Point at;
        std::optional<uint32_t> row;
    } cases[] = {
        {{5, 5}, 0},             // inside, and row 3 on the same rectangle loses the tie
        {{11, 5}, 0},            // in the gap, nearer to row 0
        {{12, 5}, 0},            // equally near rows 0 and 1: the first
        {{13, 5}, 1},            // nearer row 1
        {{5, 11.5f}, 2},         // nearer row 2
        {{30, 5}, std::nullopt}, // 6 points from row 1
        {{29, 5}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(cell::cell_at(cells, c.at, 5), c.row) << c.at.x << "," << c.at.y;
    EXPECT_EQ(cell::cell_at({}, {0, 0}, 5), std::nullopt);
}

TEST(PlotCellGeometry, DarkFills) {
    using scale::Hsla;
    const struct {
        Hsla color;
        bool dark;
    } cases[] = {
        {Hsla{0, 0, 0, 1}, true},          {Hsla{0, 0, 0.5f, 1}, true},     {Hsla{0, 0, 1, 1}, false},
        {Hsla{0, 1, 0.5f, 1}, true},       {Hsla{120.0f / 360.0f, 1, 0.5f, 1}, false},
        {Hsla{0, 0, 0.55f, 1}, true},      {Hsla{0, 0, 0.57f, 1}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(cell::is_dark(c.color), c.dark) << c.color.h << " " << c.color.l;
}

}  // namespace
}  // namespace kiv_base::plot
