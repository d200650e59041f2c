// The cell mark's geometry: category indices (the first match, over many rows and categories),
// band spans with padding, reversal and a maximum width, the nearest cell under a point, and which
// fills count as dark.

#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <utility>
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

using Index = std::vector<std::optional<uint32_t>>;
using Fills = std::vector<std::optional<scale::Hsla>>;

scale::BandMap cell_band(size_t count, float width, bool reverse = false, std::optional<float> max = std::nullopt) {
    scale::BandMap b;
    b.count = count;
    b.width = width;
    b.reverse = reverse;
    b.max_band_width = max;
    return b;
}

TEST(PlotCellGeometry, SpotsWhereTheBandsCross) {
    // Three x categories, two y, no padding: row 0 at (1, 0), row 1 at (0, 1).
    const Index xi{1, 0, 3, std::nullopt, 2};
    const Index yi{0, 1, 0, 0};
    const scale::Hsla red{0, 1, 0.5f, 1}, blue{0.6f, 1, 0.5f, 1};
    const auto spots = cell::spots_of(cell_band(3, 300), cell_band(2, 200), xi, yi, nullptr, nullptr, false);
    ASSERT_EQ(spots->size(), 4u) << "rows past the shorter index list get no spot";
    EXPECT_FLOAT_EQ((*spots)[0].rect.x, 1.0f / 3.0f) << "unit space, not the map's 300 points";
    EXPECT_FLOAT_EQ((*spots)[0].rect.w, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ((*spots)[0].rect.y, 0.0f);
    EXPECT_FLOAT_EQ((*spots)[0].rect.h, 0.5f);
    EXPECT_FALSE((*spots)[0].fill) << "no colour scale, no category: no fill of its own";
    EXPECT_FALSE((*spots)[2].present()) << "an index past the categories";
    EXPECT_FALSE((*spots)[3].present()) << "a category not in the domain";
    const auto reversed = cell::spots_of(cell_band(3, 300, true), cell_band(2, 200), xi, yi, nullptr, nullptr, false);
    EXPECT_FLOAT_EQ((*reversed)[0].rect.x, 1.0f / 3.0f) << "the middle stays";
    EXPECT_FLOAT_EQ((*reversed)[1].rect.x, 2.0f / 3.0f) << "the first moves to the right";

    // Fills: the category colour first, then the value colour; a continuous scale leaves out
    // rows it cannot shade.
    const auto category = share(Fills{std::nullopt, red});
    const auto value = share(Fills{blue, std::nullopt});
    const auto filled = cell::spots_of(cell_band(3, 1), cell_band(2, 1), xi, yi, category, value, true);
    EXPECT_EQ((*filled)[0].fill, blue);
    EXPECT_EQ((*filled)[1].fill, red);
    const auto unshaded = cell::spots_of(cell_band(3, 1), cell_band(2, 1), xi, yi, nullptr, value, true);
    EXPECT_TRUE((*unshaded)[0].present());
    EXPECT_FALSE((*unshaded)[1].present()) << "no value colour under a continuous scale";
    EXPECT_EQ((*unshaded)[1], cell::Spot{}) << "the empty spot";
}

TEST(PlotCellGeometry, PlacementInPoints) {
    const Index xi{1, 0, 7};
    const Index yi{0, 1, 0};
    const auto spots = cell::spots_of(cell_band(3, 1), cell_band(2, 1), xi, yi, nullptr, nullptr, false);
    const auto cells = cell::placed(*spots, 300, 200, std::nullopt, std::nullopt);
    ASSERT_EQ(cells->size(), 2u) << "the row out of the domain is not placed";
    EXPECT_EQ((*cells)[0], (cell::PlacedCell{{100, 0, 100, 100}, 0}));
    EXPECT_EQ((*cells)[1], (cell::PlacedCell{{0, 100, 100, 100}, 1}));
    const auto capped = cell::placed(*spots, 300, 200, 40.0f, std::nullopt);
    EXPECT_EQ((*capped)[0], (cell::PlacedCell{{130, 0, 40, 100}, 0})) << "narrowed and centred in its band";
    EXPECT_EQ((*cell::placed(*spots, 300, 200, 200.0f, std::nullopt))[0].rect.w, 100.0f) << "wider than the cell";
    for (const auto& [w, h] : std::vector<std::pair<float, float>>{{0, 200}, {300, 0}, {-1, 5}, {NAN, 5}})
        EXPECT_TRUE(cell::placed(*spots, w, h, std::nullopt, std::nullopt)->empty()) << w << "x" << h;
}

TEST(PlotCellGeometry, HitRadiusFromTheBandGaps) {
    // Bands 10 points wide every 14 on x, every 12 on y: the widest gap plus one.
    scale::AxisMap x{cell_band(2, 24)};
    std::get<scale::BandMap>(x.kind).padding_inner = 4.0f / 14.0f;
    scale::AxisMap y{cell_band(2, 22)};
    std::get<scale::BandMap>(y.kind).padding_inner = 2.0f / 12.0f;
    EXPECT_NEAR(cell::hit_radius(x, y), 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(cell::hit_radius(scale::AxisMap{scale::Linear{}}, scale::AxisMap{cell_band(0, 10)}), 1.0f);
    EXPECT_NEAR(cell::hit_radius(scale::AxisMap{cell_band(2, 20, false, 4.0f)}, scale::AxisMap{scale::Linear{}}), 7.0f,
                1e-4f)
        << "a capped band leaves a wider gap";
}

TEST(PlotCellGeometry, PoseLerp) {
    const scale::Hsla black{0, 0, 0, 1}, white{0, 0, 1, 1};
    const cell::Spot a{black, {0, 0, 0.5f, 0.5f}};
    const cell::Spot b{white, {0.5f, 0.5f, 0.5f, 0.5f}};
    const cell::Spot bare{std::nullopt, {0.5f, 0, 0.25f, 0.25f}};
    const cell::CellPose from{share(std::vector<cell::Spot>{a, a, a})};
    const cell::CellPose to{share(std::vector<cell::Spot>{b, cell::Spot{}, bare, b})};
    const auto half = cell::lerp(from, to, 0.5f);
    ASSERT_EQ(half.spots->size(), 4u) << "over the longer list";
    EXPECT_EQ((*half.spots)[0].rect, (cell::CellRect{0.25f, 0.25f, 0.5f, 0.5f}));
    EXPECT_EQ((*half.spots)[0].fill, white.mix_oklab(black, 0.5f)) << "mixed in OKLab";
    EXPECT_EQ((*half.spots)[1], (cell::Spot{black, {0.125f, 0.125f, 0.25f, 0.25f}})) << "shrinks about its centre";
    EXPECT_EQ((*half.spots)[2].fill, std::nullopt) << "the target's missing fill";
    EXPECT_EQ((*half.spots)[3], (cell::Spot{white, {0.625f, 0.625f, 0.25f, 0.25f}})) << "grows from its centre";
    const struct {
        float t;
        float x;
    } cases[] = {{-3.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 0.5f}, {7.0f, 0.5f}, {NAN, 0.5f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ((*cell::lerp(from, to, c.t).spots)[0].rect.x, c.x) << c.t;
    EXPECT_TRUE(cell::lerp(cell::CellPose{}, cell::CellPose{}, 0.5f).spots->empty());
}

// A 3 × 2 grid of 10-point cells (rows 0-2 on top, 3-5 below) with row 6 a duplicate of row 4 and
// row 1 missing (row 7 takes its place later in the list).
TEST(PlotCellKeys, GridStepsAlongRowsAndColumns) {
    using keys::Step;
    const std::vector<cell::PlacedCell> cells{
        {{0, 0, 10, 10}, 0},   {{20, 0, 10, 10}, 2},  {{0, 10, 10, 10}, 3}, {{10, 10, 10, 10}, 4},
        {{20, 10, 10, 10}, 5}, {{10, 10, 10, 10}, 6}, {{10, 0, 10, 10}, 7},
    };
    const std::optional<uint32_t> none;
    const struct {
        std::optional<uint32_t> from;
        Step step;
        std::optional<uint32_t> to;
    } cases[] = {
        {0, Step::Next, 7},     {7, Step::Next, 2},     {2, Step::Next, 2},  // the row's end keeps the row
        {2, Step::Prev, 7},     {0, Step::Prev, 0},     {7, Step::First, 0}, {0, Step::Last, 2},
        {0, Step::Down, 3},     {3, Step::Down, 3},     {3, Step::Up, 0},    {7, Step::Down, 4},
        {3, Step::Next, 4},     {5, Step::Prev, 6},  // rows 4 and 6 share a centre: the latest going left
        {3, Step::Last, 5},     {6, Step::Up, 7},
        {none, Step::Next, 0},  {none, Step::First, 0}, {none, Step::Down, 0},  // the top-left cell
        {none, Step::Prev, 5},  {none, Step::Last, 5},  {none, Step::Up, 5},    // the bottom-right cell
        {1, Step::Next, 0},  // a row that is not placed counts as none
    };
    for (const auto& c : cases)
        EXPECT_EQ(cell::grid_step(cells, c.from, c.step), c.to)
            << (c.from ? static_cast<int>(*c.from) : -1) << " step " << static_cast<int>(c.step);
    EXPECT_EQ(cell::grid_step({}, 3, Step::Next), std::nullopt) << "no cells";
    EXPECT_EQ(cell::grid_step({}, none, Step::Up), std::nullopt);
}

TEST(PlotCellProps, TheTwelvePropsAndTheirDecoders) {
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    kiv_core::element::component::TsTypes types;
    const auto rows = cell::CellProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{"x", "y", "value", "color", "cornerRadii", "stagger", "inactiveOpacity",
                                        "label", "labelClass", "labelStyle", "hoverCellClass", "hoverCellStyle"}));
    kiv_base::testing::ScriptValues js;
    EXPECT_EQ(js.refusal(rows[4], "-2"), "expected a radius of 0 or more, got -2");
    EXPECT_EQ(js.refusal(rows[0], "true"), js.refusal(rows[7], "true")) << "both row texts";
    const auto style = js.decoded<cell::CellLabelStyle>(rows[9], R"({"fontSize":9})");
    ASSERT_TRUE(style);
    EXPECT_FALSE(style->style == decltype(style->style){});
    EXPECT_EQ(js.decoded<cell::CellLabelStyle>(rows[9], "null"), std::optional(cell::CellLabelStyle{}));
    cell::CellProps props = cell::CellProps::initial();
    const auto unknown = props.set("labelColor", std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "unknown prop `labelColor`");
}

}  // namespace
}  // namespace kiv_base::plot
