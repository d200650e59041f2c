// Where the plot's tooltip box stands: the position arithmetic, the placement terms, the
// half-plot flips and the box's resulting edges, with sizes not yet laid out and hostile numbers;
// then the tooltip on the widget stage: a `tooltipContent` box beside the highlighted row, pinned
// below the top of the plotting area or beside the pointer on the side facing the middle, kept
// inside the area, re-placed at once when the offset changes, and anchored where a key step shows
// the row. Where the box stands is read from the window's pixels.

#include "kiv-base/plot/tooltip.h"

#include "kiv-base/plot/axis/grid.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>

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

namespace builder = kiv_core::element::builder;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;

// The box's colour, and its size in points.
constexpr uint32_t TIP_COLOUR = 0x7c3aed;
constexpr float TIP_WIDTH = 60.0f, TIP_HEIGHT = 24.0f;

// A 240 × 160 plot over five rows (at x = 0, 60, 120, 180, 240) with a grid, a red cross line and
// the tooltip box; its offset can be changed on the engine thread.
struct TooltipPage {
    TooltipPlacement placement = TooltipPlacement::Top;
    std::shared_ptr<std::optional<Signal<Points>>> offset = std::make_shared<std::optional<Signal<Points>>>();
    std::shared_ptr<std::optional<Signal<Rows>>> rows = std::make_shared<std::optional<Signal<Rows>>>();

    WidgetStage::Build build() const {
        return [placement = placement, out = offset, rows = rows](const Notes& notes) -> builder::ElNode {
            *out = Signal<Points>::new_(Points(8));
            *rows = Signal<Rows>::new_(Rows::from_columns({{"v", {3, 7, 2, 9, 5}}}));
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(kiv_core::element::reactive::reactive_of<Rows>(**rows));
            props.cross_line_class = Prop<std::optional<SharedString>>(SharedString("w-[1px] bg-[#ef4444]"));
            props.tooltip_placement = Prop<TooltipPlacement>(placement);
            props.tooltip_offset = Prop<Points>(kiv_core::element::reactive::reactive_of<Points>(**out));
            auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
                notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
            });
            builder::ElNode plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
            plot.children.push_back(builder::View()
                                        .app_class(SharedString("absolute inset-0 text-[#cbd5e1]"))
                                        .child(ComponentElement<grid::Grid>(grid::GridProps::initial()).into_element())
                                        .into_element());
            builder::ElNode fill;
            fill.kind = builder::kind::Named{"tooltipContent"};
            fill.children.push_back(builder::View()
                                        .test_id("tip")
                                        .app_class(SharedString("w-[60px] h-[24px] bg-[#7c3aed]"))
                                        .into_element());
            plot.children.push_back(std::move(fill));
            return builder::View()
                .app_class(SharedString("flex-col w-[280px] h-[200px] p-[20px]"))
                .child(builder::View()
                           .test_id("frame")
                           .app_class(SharedString("grid w-[240px] h-[160px]"))
                           .child(std::move(plot)))
                .into_element();
        };
    }
};

struct TipSpot {
    float left = 0.0f;
    float top = 0.0f;
};

// Whether the window shows the box exactly at `spot` (plot coordinates): its colour just inside
// each corner and not just outside its left and right edges.
::testing::AssertionResult tip_shows_at(WidgetStage& stage, TipSpot spot) {
    const auto frame = stage.view("frame");
    if (!frame) return ::testing::AssertionFailure() << "no frame\n" << stage.listing();
    const auto image = stage.screenshot();
    const double scale = image->scale();
    const auto colour = [&](float x, float y) {
        const int px = static_cast<int>((frame->frame.x + x) * scale);
        const int py = static_cast<int>((frame->frame.y + y) * scale);
        if (px < 0 || py < 0 || px >= image->width() || py >= image->height()) return 0u;
        return image->pixel(px, py) & 0xffffffu;
    };
    const float l = spot.left, t = spot.top, r = l + TIP_WIDTH, b = t + TIP_HEIGHT;
    const struct {
        float x, y;
        bool inside;
    } probes[] = {{l + 1, t + 1, true},  {r - 1, t + 1, true},  {l + 1, b - 1, true}, {r - 1, b - 1, true},
                  {l - 1, t + 12, false}, {r + 1, t + 12, false}, {l + 30, t - 1, false}, {l + 30, b + 1, false}};
    for (const auto& p : probes) {
        const bool tip = colour(p.x, p.y) == TIP_COLOUR;
        if (tip != p.inside)
            return ::testing::AssertionFailure()
                   << "at (" << p.x << ", " << p.y << ") the box is " << (tip ? "shown" : "not shown")
                   << "; expected the box at left " << l << ", top " << t;
    }
    return ::testing::AssertionSuccess();
}

bool hover_plot(WidgetStage& stage, float x, float y) {
    const auto frame = stage.view("frame");
    return frame && stage.hover(static_cast<float>(frame->frame.x) + x, static_cast<float>(frame->frame.y) + y);
}

TEST(PlotTooltipStage, TheBoxStandsBesideTheHighlightInsideThePlot) {
    // (pointer in plot coordinates) → the row it highlights and the box's left and top edges, for
    // a 60 × 24 box at offset 8 in a 240 × 160 plot.
    const struct {
        const char* name;
        TooltipPlacement placement;
        float x, y;
        const char* note;
        TipSpot spot;
        const char* reference;
    } cases[] = {
        // Top: centred on the row, pinned 8 below the top, kept inside; the pointer's y counts not.
        {"top, first row", TooltipPlacement::Top, 20, 50, "hoverChange 0", {0, 8}, "plot_tooltip_top"},
        {"top, middle row", TooltipPlacement::Top, 125, 140, "hoverChange 2", {90, 8}, nullptr},
        {"top, last row", TooltipPlacement::Top, 235, 20, "hoverChange 4", {180, 8}, nullptr},
        // Pointer: on the side facing the middle, 8 away from the row's x and the pointer's y.
        {"pointer, left upper", TooltipPlacement::Pointer, 65, 30, "hoverChange 1", {68, 38},
         "plot_tooltip_pointer_left"},
        {"pointer, right lower", TooltipPlacement::Pointer, 175, 120, "hoverChange 3", {112, 88},
         "plot_tooltip_pointer_right"},
        // The middle itself is the first half, on both axes.
        {"pointer, the middle", TooltipPlacement::Pointer, 120, 80, "hoverChange 2", {128, 88}, nullptr},
        {"pointer, left lower", TooltipPlacement::Pointer, 10, 158, "hoverChange 0", {8, 126}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TooltipPage page;
        page.placement = c.placement;
        WidgetStage stage(page.build(), {.width = 280, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        // Before any highlight the box is not shown.
        EXPECT_FALSE(tip_shows_at(stage, {0, 8}));
        ASSERT_TRUE(hover_plot(stage, c.x, c.y));
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{c.note}));
        EXPECT_TRUE(tip_shows_at(stage, c.spot));
        if (c.reference) {
            auto picture = stage.matches(c.reference);
            EXPECT_TRUE(picture) << picture.message;
        }
    }
}

TEST(PlotTooltipStage, FlipsWhenThePointerCrossesTheMiddleAndFollowsTheOffsetAtOnce) {
    TooltipPage page;
    page.placement = TooltipPlacement::Pointer;
    WidgetStage stage(page.build(), {.width = 280, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(hover_plot(stage, 62, 40));
    EXPECT_TRUE(tip_shows_at(stage, {68, 48}));
    // The same row, the pointer in the lower half: the box flips above the pointer.
    ASSERT_TRUE(hover_plot(stage, 58, 120));
    EXPECT_TRUE(tip_shows_at(stage, {68, 88}));
    // Across the middle to row 3: the box flips to the left of the row.
    ASSERT_TRUE(hover_plot(stage, 178, 120));
    EXPECT_TRUE(tip_shows_at(stage, {112, 88}));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"hoverChange 1", "hoverChange 3"}));
    // A new offset re-places the box at once.
    ASSERT_TRUE(stage.change([&] { (*page.offset)->set(Points(20)); }));
    EXPECT_TRUE(tip_shows_at(stage, {100, 76}));
}

// New rows move the highlighted row's place: the box follows it at once, the index stays and no
// "hoverChange" is reported, also when the row count drops below the index.
TEST(PlotTooltipStage, NewRowsKeepTheHighlightedIndexAndMoveTheBoxToItsNewPlace) {
    TooltipPage page;
    WidgetStage stage(page.build(), {.width = 280, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(hover_plot(stage, 62, 40));
    EXPECT_TRUE(tip_shows_at(stage, {30, 8}));
    stage.clear_notes();
    // Three rows stand at 0, 120 and 240: row 1 moves to the middle.
    ASSERT_TRUE(stage.change([&] { (*page.rows)->set(Rows::from_columns({{"v", {1, 2, 3}}})); }));
    EXPECT_TRUE(tip_shows_at(stage, {90, 8}));
    // Two rows at 0 and 240: row 1 at the end, the box kept inside.
    ASSERT_TRUE(stage.change([&] { (*page.rows)->set(Rows::from_columns({{"v", {1, 2}}})); }));
    EXPECT_TRUE(tip_shows_at(stage, {180, 8}));
    // One row: row 1 has no place any more; the box stays where it was.
    ASSERT_TRUE(stage.change([&] { (*page.rows)->set(Rows::from_columns({{"v", {1}}})); }));
    EXPECT_TRUE(tip_shows_at(stage, {180, 8}));
    EXPECT_TRUE(stage.notes().empty());
}

TEST(PlotTooltipStage, AKeyStepAnchorsTheBoxAtTheRow) {
    namespace key = kiv_host::window::key;
    TooltipPage page;
    page.placement = TooltipPlacement::Pointer;
    WidgetStage stage(page.build(), {.width = 280, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.tab());
    // No series gives the row a point: the box stands at half the height, beside row 0 (80 is
    // the upper half, so below it).
    ASSERT_TRUE(stage.key(key::RIGHT));
    EXPECT_TRUE(tip_shows_at(stage, {8, 88}));
    // Row 4 lies in the right half: the box ends 8 before it.
    ASSERT_TRUE(stage.key(key::END));
    EXPECT_TRUE(tip_shows_at(stage, {172, 88}));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"hoverChange 0", "hoverChange 4"}));
    // Escape hides it.
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_FALSE(tip_shows_at(stage, {172, 88}));
    // An accessibility action steps and anchors the same way: "increment" from none is row 0.
    std::optional<uint32_t> plot;
    for (const auto& v : stage.views())
        if (kiv_base::testing::role_name(v.access.role) == "image") plot = v.id;
    ASSERT_TRUE(plot) << stage.listing();
    ASSERT_TRUE(stage.accessibility_action(*plot, "increment"));
    EXPECT_TRUE(tip_shows_at(stage, {8, 88}));
    ASSERT_TRUE(stage.accessibility_action(*plot, "increment"));
    EXPECT_TRUE(tip_shows_at(stage, {68, 88}));
}

}  // namespace
}  // namespace kiv_base::plot
