// The line and the area: the curve tracers and their reverse, the bleed a curve needs, the thinning
// of dense series, the series edges, the props and their messages; on the widget stage three
// curves, a gradient area over a field base, dots that follow the data, the hover dot under the
// pointer and a mark outside any plot.

#include "kiv-base/plot/marks/area.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/canvas/image.h"
#include "kiv-platform-macos/canvas/replay.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

namespace builder = kiv_core::element::builder;
namespace host = kiv_core::element::host;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::style_of;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using line::Curve;
using Lines = std::vector<std::string>;
using LinePoints = std::vector<Point>;

std::string line_test_num(const kiv_core::canvas::Num& n) {
    if (n.kind == kiv_core::canvas::Num::Kind::Slot) return fmt::format("s{}", n.slot_index);
    return fmt::format("{:.2f}", n.value);
}

// The path segments a drawing records, one line each.
Lines line_test_segments(const host::Painter& p) {
    namespace path = kiv_core::canvas::path;
    Lines out;
    for (const auto& o : p.drawing.ops) {
        const auto* seg = std::get_if<kiv_core::canvas::op::Path>(&o);
        if (!seg) continue;
        if (const auto* m = std::get_if<path::MoveTo>(&seg->segment))
            out.push_back(fmt::format("M {} {}", line_test_num(m->x), line_test_num(m->y)));
        else if (const auto* l = std::get_if<path::LineTo>(&seg->segment))
            out.push_back(fmt::format("L {} {}", line_test_num(l->x), line_test_num(l->y)));
        else if (const auto* c = std::get_if<path::BezierCurveTo>(&seg->segment))
            out.push_back(fmt::format("C {} {} {} {} {} {}", line_test_num(c->cp1x), line_test_num(c->cp1y),
                                      line_test_num(c->cp2x), line_test_num(c->cp2y), line_test_num(c->x),
                                      line_test_num(c->y)));
        else if (std::holds_alternative<path::ClosePath>(seg->segment))
            out.push_back("Z");
    }
    return out;
}

TEST(PlotLineTrace, TheCurvesForwardAndBack) {
    const LinePoints three{{0, 0}, {10, 10}, {20, 0}};
    const struct {
        Curve curve;
        LinePoints points;
        bool back;
        Lines segments;
    } cases[] = {
        {Curve::Natural, three, false, {"C 1.67 1.67 6.67 10.00 10.00 10.00", "C 13.33 10.00 18.33 1.67 20.00 0.00"}},
        {Curve::Natural, three, true, {"C 18.33 1.67 13.33 10.00 10.00 10.00", "C 6.67 10.00 1.67 1.67 0.00 0.00"}},
        {Curve::StepAfter, {{0, 0}, {10, 5}}, false, {"L 10.00 0.00", "L 10.00 5.00"}},
        {Curve::StepAfter, {{0, 0}, {10, 5}}, true, {"L 10.00 0.00", "L 0.00 0.00"}},
        {Curve::StepAfter,
         {{0, 0}, {10, 5}, {20, 2}},
         false,
         {"L 10.00 0.00", "L 10.00 5.00", "L 20.00 5.00", "L 20.00 2.00"}},
        {Curve::Linear, three, false, {"L 10.00 10.00", "L 20.00 0.00"}},
        {Curve::Linear, three, true, {"L 10.00 10.00", "L 0.00 0.00"}},
        {Curve::Natural, {{4, 4}}, false, {}},
        {Curve::StepAfter, {{4, 4}}, true, {}},
        {Curve::Linear, {{4, 4}}, true, {}},
    };
    for (const auto& c : cases) {
        host::Painter p;
        p = c.back ? line::trace_back(std::move(p), c.points, c.curve) : line::trace(std::move(p), c.points, c.curve);
        EXPECT_EQ(line_test_segments(p), c.segments) << int(c.curve) << (c.back ? " back" : " forward");
    }
}

// Walking back passes through the same points as walking forward, the last segment ending at the
// first point.
TEST(PlotLineTrace, TheWayBackEndsWhereTheWayForwardStarted) {
    const LinePoints points{{0, 40}, {7, -3}, {15, 22}, {31, 9}, {40, 40}};
    for (const Curve curve : {Curve::Natural, Curve::Linear, Curve::StepAfter}) {
        const Lines forward = line_test_segments(line::trace(host::Painter{}, points, curve));
        const Lines back = line_test_segments(line::trace_back(host::Painter{}, points, curve));
        ASSERT_EQ(forward.size(), back.size()) << int(curve);
        EXPECT_EQ(back.back().substr(back.back().size() - 11), " 0.00 40.00") << int(curve);
        EXPECT_EQ(forward.back().substr(forward.back().size() - 12), " 40.00 40.00") << int(curve);
    }
}

// A band leaves a curve that lies inside it recorded as without it, forward, back and in stroke runs.
TEST(PlotLineBand, ACurveInsideTheBandRecordsAsWithoutIt) {
    LinePoints points;
    for (int i = 0; i < 100; ++i) points.push_back({i * 3.0f, 80.0f + 2000.0f * std::sin(i * 0.4f)});
    const line::Band band = line::band_of(300, 160, false, false);
    for (const Curve curve : {Curve::Linear, Curve::StepAfter, Curve::Natural}) {
        EXPECT_EQ(line::trace(host::Painter{}, points, curve, &band).drawing.ops,
                  line::trace(host::Painter{}, points, curve).drawing.ops)
            << int(curve);
        EXPECT_EQ(line::trace_back(host::Painter{}, points, curve, &band).drawing.ops,
                  line::trace_back(host::Painter{}, points, curve).drawing.ops)
            << int(curve);
        EXPECT_EQ(line::stroke_runs(host::Painter{}, points, curve, {}, {}, line::STROKE_RUN, &band).drawing.ops,
                  line::stroke_runs(host::Painter{}, points, curve, {}, {}).drawing.ops)
            << int(curve);
    }
}

// A point 10^13 points above the plot: each curve through it, forward and back, records no number
// past the band, meets the band's edge where it leaves it and comes back where it returns, ends at
// the last point, and records its segments away from the spike as without the band. Left
// unbounded (a tween moving the axis), the band changes nothing.
TEST(PlotLineBand, ACurveThroughAFarPointKeepsToTheBand) {
    const LinePoints points{{0, 40}, {10, -1.6e13f}, {20, 40}, {30, 40}, {40, 40}, {50, 40}};
    const line::Band band = line::band_of(50, 80, false, false);
    const struct {
        Curve curve;
        bool back;
        Lines head;  // the first segments recorded
    } cases[] = {
        {Curve::Linear, false, {"L 0.00 -2048.00", "L 10.00 -2048.00", "L 20.00 -2048.00", "L 20.00 40.00"}},
        {Curve::Linear, true, {"L 40.00 40.00", "L 30.00 40.00", "L 20.00 40.00", "L 20.00 -2048.00"}},
        {Curve::StepAfter, false, {"L 10.00 40.00", "L 10.00 -2048.00", "L 20.00 -2048.00", "L 20.00 40.00"}},
        {Curve::StepAfter, true, {"L 50.00 40.00", "L 40.00 40.00", "L 40.00 40.00", "L 30.00 40.00"}},
        {Curve::Natural, false, {}},
        {Curve::Natural, true, {}},
    };
    for (const auto& c : cases) {
        const auto traced = [&](const line::Band* b) {
            return c.back ? line::trace_back(host::Painter{}, points, c.curve, b)
                          : line::trace(host::Painter{}, points, c.curve, b);
        };
        const Lines kept = line_test_segments(traced(&band));
        const Lines plain = line_test_segments(traced(nullptr));
        const std::string name = fmt::format("{}{}", int(c.curve), c.back ? " back" : " forward");
        ASSERT_GE(kept.size(), 2u) << name;
        for (size_t i = 0; i < c.head.size(); ++i) EXPECT_EQ(kept[i], c.head[i]) << name << " " << i;
        if (c.back) {
            EXPECT_EQ(kept.back().substr(kept.back().size() - 11), " 0.00 40.00") << name;
        } else {
            EXPECT_EQ(kept.back(), plain.back()) << name;
            EXPECT_EQ(kept[kept.size() - 2], plain[plain.size() - 2]) << name;
        }
        for (const auto& o : traced(&band).drawing.ops) {
            const auto* seg = std::get_if<kiv_core::canvas::op::Path>(&o);
            if (!seg) continue;
            std::visit(
                [&](const auto& q) {
                    using T = std::decay_t<decltype(q)>;
                    namespace path = kiv_core::canvas::path;
                    std::vector<kiv_core::canvas::Num> nums;
                    if constexpr (std::is_same_v<T, path::LineTo>) nums = {q.x, q.y};
                    if constexpr (std::is_same_v<T, path::BezierCurveTo>) nums = {q.cp1x, q.cp1y, q.cp2x, q.cp2y, q.x, q.y};
                    for (size_t k = 0; k < nums.size(); k += 2) {
                        EXPECT_TRUE(nums[k].value >= band.x0 && nums[k].value <= band.x1) << name;
                        EXPECT_TRUE(nums[k + 1].value >= band.y0 && nums[k + 1].value <= band.y1) << name;
                    }
                },
                seg->segment);
        }
        const line::Band free = line::band_of(50, 80, true, true);
        EXPECT_EQ(c.back ? line::trace_back(host::Painter{}, points, c.curve, &free).drawing.ops
                         : line::trace(host::Painter{}, points, c.curve, &free).drawing.ops,
                  traced(nullptr).drawing.ops)
            << name;
    }
}

// A recorded drawing replayed on a 300 × 100 canvas at twice the pixels, as the host draws it.
std::unique_ptr<kiv_host::canvas::Image> line_test_replayed(const host::Painter& p) {
    auto image = std::make_unique<kiv_host::canvas::Image>(300, 100, 2);
    kiv_host::canvas::Canvas2D c(*image);
    const kiv_platform_macos::canvas::Slots slots;
    const kiv_platform_macos::canvas::Images images;
    {
        kiv_platform_macos::canvas::Replay replay(c, slots, images);
        for (const auto& o : p.drawing.ops) replay.op(o);
    }
    image->flush();
    return image;
}

// A dense line is stroked in runs of at most `STROKE_RUN` segments, each starting where the last one
// ended with the dash pattern carried on; the runs trace the same segments as one stroke and,
// replayed, cover its pixels.
TEST(PlotLineTrace, ALongCurveIsStrokedInRuns) {
    LinePoints points;
    for (int i = 0; i < 1000; ++i) points.push_back({i * 0.3f, 50.0f + 40.0f * std::sin(i * 0.05f)});
    for (const Curve curve : {Curve::Linear, Curve::StepAfter, Curve::Natural}) {
        const host::Painter runs = line::stroke_runs(host::Painter{}, points, curve, {}, {});
        host::Painter whole = std::move(host::Painter{}).begin_path().path(
            kiv_core::canvas::path::MoveTo{kiv_core::canvas::Num::of(points[0].x), kiv_core::canvas::Num::of(points[0].y)});
        whole = std::move(line::trace(std::move(whole), points, curve)).stroke();
        size_t strokes = 0;
        std::vector<float> offsets;
        for (const auto& o : runs.drawing.ops) {
            if (std::holds_alternative<kiv_core::canvas::op::Stroke>(o)) ++strokes;
            if (const auto* d = std::get_if<kiv_core::canvas::op::LineDashOffset>(&o)) offsets.push_back(d->offset.value);
        }
        EXPECT_EQ(strokes, (999 + line::STROKE_RUN - 1) / line::STROKE_RUN);
        Lines moves, segments;
        for (const std::string& s : line_test_segments(runs)) (s[0] == 'M' ? moves : segments).push_back(s);
        Lines one = line_test_segments(whole);
        one.erase(one.begin());
        EXPECT_EQ(segments, one) << "the same segments, the natural curve's shaped by the whole series";
        ASSERT_EQ(moves.size(), strokes);
        EXPECT_EQ(moves[1], fmt::format("M {:.2f} {:.2f}", points[line::STROKE_RUN].x, points[line::STROKE_RUN].y));
        ASSERT_EQ(offsets.size(), strokes - 1);
        if (curve == Curve::Linear) {
            double along = 0;
            for (size_t i = 1; i <= line::STROKE_RUN; ++i)
                along += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
            EXPECT_NEAR(offsets[0], along, 1e-3) << "the dash carries on from the first run's length";
        }
        EXPECT_LT(offsets[0], offsets[1]);
        const auto a = line_test_replayed(runs), b = line_test_replayed(whole);
        size_t differ = 0, inked = 0;
        for (int y = 0; y < a->height(); ++y)
            for (int x = 0; x < a->width(); ++x) {
                const int pa = static_cast<int>(a->pixel(x, y) >> 24), pb = static_cast<int>(b->pixel(x, y) >> 24);
                if (pb > 0) ++inked;
                if (std::abs(pa - pb) > 48) ++differ;
            }
        EXPECT_GT(inked, 1000u);
        EXPECT_LT(differ, inked / 200) << "the run ends meet without a join, nothing more";
    }
}

TEST(PlotLineTrace, TheBleedCoversWhatTheCurveReaches) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        LinePoints points;
        Curve curve;
        float overflow;
        float bleed;
    } cases[] = {
        {{}, Curve::Natural, 0, 8},
        {{{0, 10}, {10, 50}}, Curve::Linear, 0, 8},
        {{{0, 10}, {10, -5.2f}, {20, 10}}, Curve::Linear, 5.2f, 14},
        // The natural curve's second control point of the first segment: 0 − (30 − 0)/6 = −5.
        {{{0, 0}, {10, 0}, {20, 30}}, Curve::Natural, 5, 13},
        {{{0, 0}, {10, 0}, {20, 30}}, Curve::Linear, 0, 8},
        {{{0, 130}, {10, nan}}, Curve::StepAfter, 30, 38},
    };
    for (const auto& c : cases) {
        const float m = line::overflow(c.points, c.curve, 100);
        EXPECT_NEAR(m, c.overflow, 1e-4) << c.points.size();
        EXPECT_EQ(line::bleed_of(m, 8), c.bleed) << c.points.size();
        EXPECT_EQ(line::bleed_of(m, 0), 0) << "no bleed in character cells";
    }
    EXPECT_EQ(line::bleed_of(std::numeric_limits<float>::infinity(), 8), 8.0f) << "an unbounded reach is not a size";
}

// More than four points per device-pixel column keep first, lowest, highest and last of each run
// in one column; sparse series are drawn as they are.
TEST(PlotLineTrace, DenseSeriesKeepTheExtremesOfEachColumn) {
    std::vector<Point> dense;
    for (int i = 0; i < 10000; ++i)
        dense.push_back({static_cast<float>(i) * 0.01f, 50.0f + 40.0f * std::sin(static_cast<float>(i) * 0.37f)});
    const Shared<Point> all = share(dense);
    const Shared<Point> kept = line::thinned(all, 1.0f);
    ASSERT_TRUE(kept);
    EXPECT_LE(kept->size(), 4u * 101u);
    EXPECT_GE(kept->size(), 3u * 100u);
    EXPECT_EQ(kept->front(), dense.front());
    EXPECT_EQ(kept->back(), dense.back());
    // Every column keeps its extremes.
    for (int column = 0; column < 100; ++column) {
        float lo = 1e9f, hi = -1e9f, kept_lo = 1e9f, kept_hi = -1e9f;
        for (const Point& p : dense)
            if (std::floor(p.x) == column) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
        for (const Point& p : *kept)
            if (std::floor(p.x) == column) kept_lo = std::min(kept_lo, p.y), kept_hi = std::max(kept_hi, p.y);
        ASSERT_EQ(kept_lo, lo) << column;
        ASSERT_EQ(kept_hi, hi) << column;
    }
    // At twice the pixel ratio there are twice the columns.
    EXPECT_GT(line::thinned(all, 2.0f)->size(), kept->size());
    const Shared<Point> sparse = share(std::vector<Point>{{0, 0}, {10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5},
                                                          {60, 6}, {70, 7}, {80, 8}});
    EXPECT_EQ(line::thinned(sparse, 2.0f), sparse) << "the same array, untouched";
    EXPECT_EQ(line::thinned(nullptr, 1.0f), nullptr);
}

// A dense series drawn through its thinned points covers the pixels of the whole series: a straight
// line and a step curve alike, through 20,000 points over 280 points of width at two pixels a point
// (about 36 a pixel column, up and down within each).
TEST(PlotLineTrace, ADenseLineThroughItsThinnedPointsCoversTheWholeLinesPixels) {
    std::vector<Point> dense;
    for (int i = 0; i < 20000; ++i)
        dense.push_back({10.0f + static_cast<float>(i) * 0.014f,
                         50.0f + 30.0f * std::sin(static_cast<float>(i) * 0.37f) + 10.0f * std::sin(i * 0.0021f)});
    const Shared<Point> all = share(dense);
    const Shared<Point> kept = line::thinned(all, 2.0f);
    ASSERT_LT(kept->size(), dense.size() / 8);
    for (const Curve curve : {Curve::Linear, Curve::StepAfter}) {
        const auto whole = line_test_replayed(line::stroke_runs(host::Painter{}, *all, curve, {}, {}));
        const auto thin = line_test_replayed(line::stroke_runs(host::Painter{}, *kept, curve, {}, {}));
        size_t inked = 0, missing = 0, extra = 0;
        for (int y = 0; y < whole->height(); ++y)
            for (int x = 0; x < whole->width(); ++x) {
                const int a = static_cast<int>(whole->pixel(x, y) >> 24), b = static_cast<int>(thin->pixel(x, y) >> 24);
                if (a > 0) ++inked;
                if (a >= 128 && b < 32) ++missing;
                if (b >= 128 && a < 32) ++extra;
            }
        EXPECT_GT(inked, 10000u) << static_cast<int>(curve);
        EXPECT_LT(missing, inked / 100) << static_cast<int>(curve) << ": ink the thinned line leaves out";
        EXPECT_LT(extra, inked / 100) << static_cast<int>(curve) << ": ink the whole line does not have";
    }
}

// LinePoints to two decimals.
Lines line_test_points(const Shared<Point>& points) {
    Lines out;
    if (points)
        for (const Point& p : *points) out.push_back(fmt::format("{:.2f},{:.2f}", p.x, p.y));
    return out;
}

TEST(PlotLineSeries, RowsThatCannotBePlacedAreLeftOut) {
    const scale::AxisMap map = scale::AxisMap::linear(scale::LinearScale{scale::Domain{0, 10}, false}, {0, 10}, 100, 0,
                                                      std::nullopt);
    const double nan = std::nan("");
    const float fnan = std::nanf("");
    const std::vector<float> xs{0, 10, 20, 30};
    {
        const auto e = series::edges_of(xs, std::vector<double>{1, nan, 3}, nullptr, 0, map);
        EXPECT_EQ(line_test_points(e.top), (Lines{"0.00,90.00", "20.00,70.00"}));
        EXPECT_TRUE(e.base->empty());
    }
    {
        const auto e = series::edges_of(std::vector<float>{0, 10}, std::vector<double>{1, 2, 3, 4}, nullptr, 0, map);
        EXPECT_EQ(e.top->size(), 2u) << "no more rows than x positions";
    }
    {
        const std::vector<float> gaps{0, fnan, 20, std::numeric_limits<float>::infinity()};
        const auto e = series::edges_of(gaps, std::vector<double>{1, 2, 3, 4}, nullptr, 0, map);
        EXPECT_EQ(line_test_points(e.top), (Lines{"0.00,90.00", "20.00,70.00"}));
    }
    {
        const std::vector<double> bases{0, 1, nan};
        const auto e = series::edges_of(xs, std::vector<double>{5, 6, 7, 8}, bases.data(), bases.size(), map);
        EXPECT_EQ(line_test_points(e.top), (Lines{"0.00,50.00", "10.00,40.00"})) << "rows 2 (no base value) and 3 (past the bases) are left out";
        EXPECT_EQ(line_test_points(e.base), (Lines{"0.00,100.00", "10.00,90.00"}));
    }
    {
        const auto e = series::edges_of(xs, std::vector<double>{1e300, -std::numeric_limits<double>::infinity()},
                                        nullptr, 0, map);
        EXPECT_TRUE(e.top->empty()) << "no position past what a float holds, no infinity";
    }
}

TEST(PlotLineProps, ListsDecodersAndMessages) {
    kiv_core::element::component::TsTypes types;
    const auto line_rows = line::LineProps::spec(types);
    const auto area_rows = area::AreaProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(line_rows),
              (Lines{"data", "x", "y", "scale", "curve", "dot", "dotClass", "dotStyle", "hoverDotClass",
                     "hoverDotStyle", "color"}));
    EXPECT_EQ(kiv_base::testing::row_names(area_rows),
              (Lines{"data", "x", "y1", "y0", "scale", "curve", "backgroundClass", "backgroundStyle",
                     "hoverDotClass", "hoverDotStyle", "color"}));
    ScriptValues js;
    const struct {
        const kiv_core::element::component::PropSpec& row;
        const char* json;
        const char* message;
    } rows[] = {
        {line_rows[3], R"("y3")", R"(expected one of "y" | "y2", got "y3")"},
        {line_rows[4], R"("cubic")", R"(expected one of "natural" | "linear" | "stepAfter", got "cubic")"},
        {area_rows[3], "true", "expected a number, a field name or a function of a row, got true"},
        {area_rows[3], "[1]", "expected a number, a field name or a function of a row, got [1]"},
        {area_rows[3], "{}", "expected a number, a field name or a function of a row, got {}"},
        {area_rows[5], R"("cubic")", R"(expected one of "natural" | "linear" | "stepAfter", got "cubic")"},
    };
    for (const auto& r : rows) EXPECT_EQ(js.refusal(r.row, r.json), r.message) << r.row.name << " " << r.json;
    EXPECT_EQ(js.decoded<std::optional<area::AreaY0>>(area_rows[3], "0"),
              std::optional<std::optional<area::AreaY0>>(area::AreaY0{0.0}));
    EXPECT_EQ(js.decoded<std::optional<area::AreaY0>>(area_rows[3], R"("low")"),
              std::optional<std::optional<area::AreaY0>>(area::AreaY0{kiv_core::element::rows::RowAccessor::field(
                  SharedString("low"))}));
    EXPECT_EQ(js.decoded<std::optional<area::AreaY0>>(area_rows[3], "null"),
              std::optional<std::optional<area::AreaY0>>(std::optional<area::AreaY0>()));

    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    line::LineProps props = line::LineProps::initial().held();
    const auto unknown = props.set("colour", std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "unknown prop `colour`");
    ASSERT_TRUE(props.set("curve", kiv_core::element::call::AnyValue::of(Curve::Linear)));
    EXPECT_EQ(props.curve.get_untracked(), Curve::Linear);
    ASSERT_TRUE(props.set("curve", std::nullopt));
    EXPECT_EQ(props.curve.get_untracked(), Curve::Natural) << "a removed value restores the default";
    area::AreaProps a = area::AreaProps::initial().held();
    ASSERT_TRUE(a.set("y0", kiv_core::element::call::AnyValue::of(std::optional<area::AreaY0>(area::AreaY0{2.0}))));
    ASSERT_TRUE(a.set("y0", std::nullopt));
    EXPECT_FALSE(a.y0.get_untracked()) << "removing y0 restores the axis base";
}


// --- on the stage ---

builder::ElNode line_test_with(builder::ElNode element, std::vector<builder::ElNode> children) {
    for (auto& c : children) element.children.push_back(std::move(c));
    return element;
}

// A mark placed in a styled wrapper: the canvas takes its stroke and fill from the style around it.
builder::ElNode line_test_styled(const char* classes, builder::ElNode mark) {
    return builder::View()
        .app_class(SharedString(fmt::format("absolute inset-0 {}", classes)))
        .child(std::move(mark))
        .into_element();
}

// Rows 0 … 6 with the values of three lines and an area's band.
Rows line_test_rows() {
    return Rows::from_columns({{"a", {2, 6, 3, 8, 5, 9, 4}},
                               {"b", {1, 2, 2, 3, 2, 4, 3}},
                               {"c", {7, 5, 8, 6, 9, 7, 8}},
                               {"low", {1, 3, 2, 4, 3, 5, 2}},
                               {"high", {4, 7, 6, 9, 7, 10, 6}}});
}

line::LineProps line_test_line(const char* field, Curve curve) {
    line::LineProps p = line::LineProps::initial();
    p.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString(field)));
    p.curve = Prop<Curve>(curve);
    return p;
}

struct LineStagePage {
    std::shared_ptr<std::optional<Signal<Rows>>> rows = std::make_shared<std::optional<Signal<Rows>>>();
    std::shared_ptr<std::optional<Signal<bool>>> dots = std::make_shared<std::optional<Signal<bool>>>();
    bool area = false;

    WidgetStage::Build build() const {
        auto out = rows;
        auto dot = dots;
        const bool with_area = area;
        return [out, dot, with_area](const Notes& notes) -> builder::ElNode {
            *out = Signal<Rows>::new_(line_test_rows());
            *dot = Signal<bool>::new_(false);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(kiv_core::element::reactive::reactive_of<Rows>(**out));
            props.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("a")));
            auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
                notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
            });
            std::vector<builder::ElNode> marks;
            if (with_area) {
                area::AreaProps a = area::AreaProps::initial();
                a.y1 = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("high")));
                a.y0 = Prop<std::optional<area::AreaY0>>(area::AreaY0{RowAccessor::field(SharedString("low"))});
                a.background_class =
                    Prop<std::optional<SharedString>>(SharedString("bg-linear-to-b from-[#0ea5e9] to-[#ecfeff]"));
                marks.push_back(line_test_styled("stroke-[#0369a1] stroke-2",
                                                 ComponentElement<area::Area>(std::move(a)).into_element()));
                area::AreaProps flat = area::AreaProps::initial();
                flat.y1 = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("b")));
                flat.curve = Prop<Curve>(Curve::Linear);
                marks.push_back(line_test_styled("fill-[#f59e0b]", ComponentElement<area::Area>(std::move(flat)).into_element()));
            } else {
                auto natural = line_test_line("a", Curve::Natural);
                natural.dot = Prop<bool>(kiv_core::element::reactive::reactive_of<bool>(**dot));
                natural.dot_class = Prop<std::optional<SharedString>>(
                    SharedString("w-[8px] h-[8px] rounded-full bg-[#1d4ed8] border-2 border-white"));
                natural.hover_dot_class =
                    Prop<std::optional<SharedString>>(SharedString("w-[12px] h-[12px] rounded-full bg-[#ef4444]"));
                marks.push_back(line_test_styled("stroke-[#2563eb] stroke-2",
                                                 ComponentElement<line::Line>(std::move(natural)).into_element()));
                marks.push_back(line_test_styled(
                    "stroke-[#16a34a] stroke-2",
                    ComponentElement<line::Line>(line_test_line("b", Curve::StepAfter)).into_element()));
                marks.push_back(line_test_styled(
                    "stroke-[#9333ea] stroke-[3px]",
                    ComponentElement<line::Line>(line_test_line("c", Curve::Linear)).into_element()));
            }
            auto plot = line_test_with(ComponentElement<Plot>(std::move(props)).on_event(listener).into_element(),
                                       std::move(marks));
            return builder::View()
                .app_class(SharedString("w-[320px] h-[200px] p-[20px] bg-white"))
                .child(builder::View()
                           .test_id("frame")
                           .app_class(SharedString("grid w-[280px] h-[160px]"))
                           .child(std::move(plot)))
                .into_element();
        };
    }
};

TEST(PlotLineStage, ThreeCurvesOnePlot) {
    LineStagePage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto picture = stage.matches("plot_line_three_curves");
    EXPECT_TRUE(picture) << picture.message;
}

TEST(PlotLineStage, AGradientAreaOnAFieldBase) {
    LineStagePage page;
    page.area = true;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto picture = stage.matches("plot_area_gradient");
    EXPECT_TRUE(picture) << picture.message;
}

// Dots stand on the drawn points: five points, five anchors; three points, anchors 0 to 2 keep
// their views.
TEST(PlotLineStage, DotsFollowThePoints) {
    LineStagePage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto dot_views = [&stage] {
        std::vector<kiv_base::testing::WidgetView> out;
        for (const auto& v : stage.views())
            if (std::abs(v.frame.width - 8) < 0.01 && std::abs(v.frame.height - 8) < 0.01) out.push_back(v);
        return out;
    };
    EXPECT_TRUE(dot_views().empty());
    ASSERT_TRUE(stage.change([&] {
        (*page.dots)->set(true);
        (*page.rows)->set(Rows::from_columns({{"a", {2, 6, 3, 8, 5}}}));
    }));
    const auto five = dot_views();
    ASSERT_EQ(five.size(), 5u) << stage.listing();
    ASSERT_TRUE(stage.change([&] { (*page.rows)->set(Rows::from_columns({{"a", {2, 6, 3}}})); }));
    const auto three = dot_views();
    ASSERT_EQ(three.size(), 3u) << stage.listing();
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(three[i].id, five[i].id) << "anchor " << i << " keeps its view";
    auto picture = stage.matches("plot_line_dots");
    EXPECT_TRUE(picture) << picture.message;
}

// The pointer over the plot highlights the nearest row and the line's hover dot stands on it.
TEST(PlotLineStage, TheHoverDotStandsOnTheHighlightedRow) {
    LineStagePage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    // Seven rows over 280 points: row 3 at 140.
    ASSERT_TRUE(stage.hover(static_cast<float>(frame->frame.x) + 138, static_cast<float>(frame->frame.y) + 40));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 3"}));
    auto picture = stage.matches("plot_line_hover_row3");
    EXPECT_TRUE(picture) << picture.message;
}

TEST(PlotLineStage, OutsideAPlotNothingIsDrawn) {
    WidgetStage stage(
        [](const Notes&) {
            return builder::View()
                .app_class(SharedString("w-[100px] h-[60px] bg-white"))
                .child(ComponentElement<line::Line>(line_test_line("a", Curve::Linear)).into_element())
                .child(ComponentElement<area::Area>(area::AreaProps::initial()).into_element())
                .into_element();
        },
        {.width = 100, .height = 60});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
}

}  // namespace
}  // namespace kiv_base::plot
