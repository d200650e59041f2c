// The treemap labels' geometry: regions of leaves and groups, the box over the smaller of the old
// and new regions with the slide offset, and the fit rules of names and values.

#include "kiv-base/plot/treemap/label.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv_base::plot::treemap::label {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(TreemapLabel, RegionsOfLeavesAndGroups) {
    pose::Spot leaf;
    leaf.rect = {10, 20, 110, 70};
    EXPECT_EQ(region_of(leaf), (Region{10, 20, 110, 70}));
    pose::Spot group = leaf;
    group.group = true;
    group.band = 18;
    EXPECT_EQ(region_of(group), (Region{10, 20, 110, 38})) << "a group's label sits in its header band";
}

TEST(TreemapLabel, TheBoxKeepsTheSmallerRegionAndSlides) {
    const struct {
        Region target;
        std::optional<Region> previous;
        LabelBox box;
    } cases[] = {
        {{10, 20, 110, 70}, std::nullopt, {10, 20, 100, 50, 0, 0}},
        {{10, 20, 110, 70}, Region{0, 0, 60, 200}, {10, 20, 60, 50, -10, -20}},
        {{10, 20, 5, 70}, std::nullopt, {10, 20, 0, 50, 0, 0}},        // negative width
        {{10, 20, NaN, 70}, std::nullopt, {10, 20, 0, 50, 0, 0}},      // width not a number
        {{10, 20, 110, 70}, Region{NaN, 0, 60, NaN}, {10, 20, 0, 0, 0, -20}},
    };
    for (const auto& c : cases) {
        const LabelBox got = box_of(c.target, c.previous);
        EXPECT_EQ(got, c.box) << got.left << " " << got.top << " " << got.width << " " << got.height << " " << got.dx
                              << " " << got.dy;
    }
}

TEST(TreemapLabel, NamesAndValuesFit) {
    const struct {
        float h, vw, vh, w, hc;
        bool name, value;
    } cases[] = {
        {14, 30, 12, 100, 40, true, true},
        {14, 30, 12, 27, 40, false, false},   // narrower than twice the line: name and value hidden
        {14, 30, 12, 28, 40, true, false},    // the value is wider than the cell
        {14, 30, 12, 100, 26.4f, true, true}, // half a point spare
        {14, 30, 13, 100, 26.4f, true, false},
        {14, 30, 12, 100, 13.5f, true, false},
        {14, 30, 12, 100, 13.4f, false, false},
        {0, 30, 12, 100, 40, false, false},   // no text height yet
        {14, 30, 0, 100, 40, true, false},
        {14, 30, 12, NaN, 40, true, true},    // a width that is not a number passes
        {NaN, 30, 12, 100, 40, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_fits(c.h, c.w, c.hc), c.name) << c.h << " " << c.w << " " << c.hc;
        EXPECT_EQ(value_fits(c.h, c.vw, c.vh, c.w, c.hc), c.value) << c.vw << " " << c.vh << " " << c.w << " " << c.hc;
    }
}

}  // namespace
}  // namespace kiv_base::plot::treemap::label
