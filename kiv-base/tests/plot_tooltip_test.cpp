// Where the plot's tooltip box stands: the position arithmetic, the placement terms, the
// half-plot flips and the box's resulting edges, with sizes not yet laid out and hostile numbers.

#include "kiv-base/plot/tooltip.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv_base::plot {
namespace {

constexpr float TIP_NAN = std::numeric_limits<float>::quiet_NaN();
constexpr float TIP_INF = std::numeric_limits<float>::infinity();

TEST(PlotTooltipClamped, KeepsThePositionWhereTheBoxFits) {
    struct Case {
        const char* name;
        float p, range, box, side, gap, want;
    };
    const Case cases[] = {
        {"inside", 50, 400, 100, 0, 0, 50},
        {"below the lower bound", -20, 400, 100, 0, 0, 0},
        {"past the upper bound", 390, 400, 100, 0, 0, 300},
        {"exactly at the upper bound", 300, 400, 100, 0, 0, 300},
        {"lower bound from side and gap", 0, 400, 100, 1, 8, 108},
        {"upper bound from side and gap", 500, 400, 100, 1, 8, 408},
        {"negative gap", -50, 400, 100, 0, -8, -8},
        {"box larger than the range: inside", -30, 100, 160, 0, 0, -30},
        {"box larger than the range: past lo", 20, 100, 160, 0, 0, 0},
        {"box larger than the range: before lo + span", -80, 100, 160, 0, 0, -60},
        {"box as large as the range", 70, 100, 100, 0, 0, 0},
        {"zero sizes", 70, 0, 0, 0, 0, 0},
        {"zero sizes with a gap", 70, 0, 0, 1, -8, -8},
        {"zero range, a box, at lo", 0, 0, 100, 0, 0, 0},
        {"NaN position", TIP_NAN, 400, 100, 1, 8, 108},
        {"infinite position", TIP_INF, 400, 100, 0, 0, 300},
        {"minus infinite position", -TIP_INF, 400, 100, 0, 0, 0},
        {"NaN range counts as 0", 50, TIP_NAN, 0, 0, 0, 0},
        {"infinite range counts as 0", 50, TIP_INF, 0, 0, 0, 0},
        {"NaN box counts as 0", 50, 400, TIP_NAN, 1, 0, 50},
        {"NaN side counts as 0", -5, 400, 100, TIP_NAN, 0, 0},
        {"NaN gap counts as 0", -5, 400, 100, 0, TIP_NAN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(tooltip::clamped(c.p, c.range, c.box, c.side, c.gap), c.want);
    }
}

TEST(PlotTooltipClamped, ZeroRangeWithABoxStandsAtItsLowerBound) {
    // span = −100 < 0: the position is kept within [−100, 0].
    EXPECT_FLOAT_EQ(tooltip::clamped(-40, 0, 100, 0, 0), -40);
    EXPECT_FLOAT_EQ(tooltip::clamped(10, 0, 100, 0, 0), 0);
    EXPECT_FLOAT_EQ(tooltip::clamped(-500, 0, 100, 0, 0), -100);
}

TEST(PlotTooltipTerms, EachPlacementAndFlip) {
    struct Case {
        const char* name;
        TooltipPlacement placement;
        float offset;
        bool right, lower;
        TooltipTerms want;
    };
    const Case cases[] = {
        {"top ignores the flags", TooltipPlacement::Top, 8, true, true, {.align_x = -0.5f}},
        {"top", TooltipPlacement::Top, 8, false, false, {.align_x = -0.5f}},
        {"pointer, upper left", TooltipPlacement::Pointer, 8, false, false,
         {.side_x = 0, .gap_x = -8, .side_y = 0, .gap_y = -8, .follow_y = 1}},
        {"pointer, upper right", TooltipPlacement::Pointer, 8, true, false,
         {.side_x = 1, .gap_x = 8, .side_y = 0, .gap_y = -8, .follow_y = 1}},
        {"pointer, lower left", TooltipPlacement::Pointer, 8, false, true,
         {.side_x = 0, .gap_x = -8, .side_y = 1, .gap_y = 8, .follow_y = 1}},
        {"pointer, lower right", TooltipPlacement::Pointer, 8, true, true,
         {.side_x = 1, .gap_x = 8, .side_y = 1, .gap_y = 8, .follow_y = 1}},
        {"pointer, NaN offset counts as 0", TooltipPlacement::Pointer, TIP_NAN, true, false,
         {.side_x = 1, .gap_x = 0, .side_y = 0, .gap_y = 0, .follow_y = 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tooltip::terms(c.placement, c.offset, c.right, c.lower), c.want);
    }
}

TEST(PlotTooltipHalves, TheMiddleIsTheFirstHalf) {
    EXPECT_FALSE(tooltip::beyond_half(200, 400));
    EXPECT_TRUE(tooltip::beyond_half(200.5f, 400));
    EXPECT_FALSE(tooltip::beyond_half(0, 0));
    EXPECT_FALSE(tooltip::beyond_half(TIP_NAN, 400));
    EXPECT_FALSE(tooltip::beyond_half(100, TIP_NAN));
}

// The box's edges for a plot and a box, the halves taken from the anchor and the pointer as the
// plot's highlight sets them.
TooltipSpot place(TooltipPlacement placement, float offset, float anchor, float tip_y, float w, float h, float bw,
                  float bh) {
    return tooltip::spot({.placement = placement,
                          .offset = offset,
                          .right_half = tooltip::beyond_half(anchor, w),
                          .lower_half = placement == TooltipPlacement::Pointer && tooltip::beyond_half(tip_y, h),
                          .anchor = anchor,
                          .tip_y = tip_y,
                          .area_width = w,
                          .area_height = h,
                          .box_width = bw,
                          .box_height = bh});
}

TEST(PlotTooltipSpot, BoxEdges) {
    using enum TooltipPlacement;
    struct Case {
        const char* name;
        TooltipPlacement placement;
        float offset, anchor, tip_y, w, h, bw, bh;
        float left, top;
    };
    const Case cases[] = {
        {"top: centred, limited to the left edge", Top, 8, 20, 0, 400, 300, 100, 30, 0, 8},
        {"top: the pointer's y has no effect", Top, 8, 20, 250, 400, 300, 100, 30, 0, 8},
        {"top: centred", Top, 8, 200, 0, 400, 300, 100, 30, 150, 8},
        {"top: limited to the right edge", Top, 8, 390, 0, 400, 300, 100, 30, 300, 8},
        {"top: a box wider than the plot, centred", Top, 0, 50, 0, 100, 300, 160, 30, -30, 0},
        {"top: a box wider than the plot, at the start", Top, 0, 0, 0, 100, 300, 160, 30, -60, 0},
        {"top: a box wider than the plot, at the end", Top, 0, 100, 0, 100, 300, 160, 30, 0, 0},
        {"top: box not laid out yet", Top, 8, 20, 0, 400, 300, 0, 0, 20, 8},
        {"top: nothing laid out yet", Top, 8, 20, 0, 0, 0, 0, 0, 0, 8},
        {"pointer: upper left", Pointer, 8, 100, 50, 400, 300, 100, 30, 108, 58},
        {"pointer: right half ends the box at the anchor less the offset", Pointer, 8, 300, 50, 400, 300,
         100, 30, 192, 58},
        {"pointer: lower half ends the box above the pointer", Pointer, 8, 100, 250, 400, 300, 100, 30,
         108, 212},
        {"pointer: the middle counts as the left half", Pointer, 8, 200, 150, 400, 300, 100, 30, 208, 158},
        {"pointer: left half, limited to the right edge", Pointer, 8, 190, 50, 400, 300, 250, 30, 150, 58},
        {"pointer: right half, limited to the left edge", Pointer, 8, 210, 50, 400, 300, 250, 30, 0, 58},
        {"pointer: lower half, limited to the top", Pointer, 8, 100, 160, 400, 300, 100, 200, 108, 0},
        {"pointer: a box taller than the plot", Pointer, 0, 100, 10, 400, 100, 100, 160, 100, 0},
        {"pointer: nothing laid out yet", Pointer, 8, 100, 50, 0, 0, 0, 0, 0, 0},
        {"top: NaN anchor stands at the start", Top, 8, TIP_NAN, 0, 400, 300, 100, 30, 0, 8},
        {"pointer: NaN anchor and pointer stand at the start", Pointer, 8, TIP_NAN, TIP_NAN, 400, 300, 100, 30,
         0, 0},
        {"pointer: infinite anchor at the right edge", Pointer, 8, TIP_INF, 50, 400, 300, 100, 30, 300, 58},
        {"top: NaN offset counts as 0", Top, TIP_NAN, 200, 0, 400, 300, 100, 30, 150, 0},
        {"top: NaN box size counts as 0", Top, 8, 200, 0, 400, 300, TIP_NAN, TIP_NAN, 200, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TooltipSpot s = place(c.placement, c.offset, c.anchor, c.tip_y, c.w, c.h, c.bw, c.bh);
        EXPECT_FLOAT_EQ(s.left, c.left);
        EXPECT_FLOAT_EQ(s.top, c.top);
    }
}

TEST(PlotTooltipSpot, FlipsAcrossTheMiddleKeepTheGap) {
    // The anchor crosses the middle: the box moves from starting o after the anchor to ending o
    // before it; the pointer crossing the middle does the same vertically.
    const float w = 400, h = 300, bw = 100, bh = 30, o = 8;
    for (float a : {150.0f, 200.0f, 201.0f, 260.0f}) {
        SCOPED_TRACE(a);
        const TooltipSpot s = place(TooltipPlacement::Pointer, o, a, 100, w, h, bw, bh);
        if (a > w / 2)
            EXPECT_FLOAT_EQ(s.left + bw, a - o);
        else
            EXPECT_FLOAT_EQ(s.left, a + o);
    }
    for (float p : {100.0f, 150.0f, 151.0f, 200.0f}) {
        SCOPED_TRACE(p);
        const TooltipSpot s = place(TooltipPlacement::Pointer, o, 100, p, w, h, bw, bh);
        if (p > h / 2)
            EXPECT_FLOAT_EQ(s.top + bh, p - o);
        else
            EXPECT_FLOAT_EQ(s.top, p + o);
    }
}

}  // namespace
}  // namespace kiv_base::plot
