// The chart marks' bounds on the widget stage: the views a mark makes for labels and dots stop at
// 10,000 (said once a mark, however often its rows change; a pie or radial line past it makes
// none), rows whose values, bases, radii or positions are not finite numbers (or lie past what a
// float holds) are left out with no such number recorded in any drawing, and points a billion
// points off a fixed domain keep every canvas within the capped margin of its plot and draw as the
// curve cut short of them does; a heat map keeps no drawing it has replaced.

#include "kiv-base/plot/marks/area.h"
#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/marks/dot.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/marks/rule.h"
#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/radial/radial_line.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/plot_support.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_base::plot {
namespace {

namespace builder = kiv_core::element::builder;
namespace cv = kiv_core::canvas;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::rows::RowText;
using kiv_core::geometry::DefiniteLength;
using Lines = std::vector<std::string>;

constexpr double BOUNDS_NAN = std::numeric_limits<double>::quiet_NaN();
constexpr double BOUNDS_INF = std::numeric_limits<double>::infinity();

// A plot of settable rows in a 280 × 160 frame at (20, 20), its props and marks given by `dress`.
struct BoundsPage {
    std::shared_ptr<std::optional<Signal<Rows>>> rows = std::make_shared<std::optional<Signal<Rows>>>();
    Rows first;
    std::function<void(PlotProps&, builder::ElNode&)> dress;
    const char* frame_class = "grid w-[280px] h-[160px] stroke-[#1d4ed8] fill-[#93c5fd]";

    WidgetStage::Build build() const {
        const BoundsPage page = *this;
        return [page](const Notes&) -> builder::ElNode {
            *page.rows = Signal<Rows>::new_(page.first);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(kiv_core::element::reactive::reactive_of<Rows>(**page.rows));
            builder::ElNode marks = builder::View().into_element();
            page.dress(props, marks);
            auto plot = ComponentElement<Plot>(std::move(props)).into_element();
            for (auto& m : marks.children) plot.children.push_back(std::move(m));
            return builder::View()
                .app_class(SharedString("w-[320px] h-[200px] p-[20px] bg-white"))
                .child(builder::View()
                           .test_id("frame")
                           .app_class(SharedString(page.frame_class))
                           .child(std::move(plot)))
                .into_element();
        };
    }
};

// `n` rows: "v" 1, 2, 3, … (and "r" the same), "name" a distinct text each.
Rows bounds_rows(size_t n) {
    std::vector<double> v(n);
    std::vector<SharedString> names;
    names.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<double>(i % 50 + 1);
        names.emplace_back("n" + std::to_string(i));
    }
    Rows rows = Rows::from_columns({{"v", v}, {"r", v}});
    rows.texts.emplace_back(SharedString("name"), std::make_shared<const std::vector<SharedString>>(std::move(names)));
    return rows;
}

RowAccessor bounds_field(const char* name) { return RowAccessor::field(SharedString(name)); }

std::optional<scale::Scale> bounds_bands() { return scale::Scale{scale::BandScale{}}; }

std::optional<scale::Scale> bounds_linear(double lo, double hi) {
    scale::LinearScale linear;
    linear.domain = scale::Domain{lo, hi};
    return scale::Scale{linear};
}

using BoundsNumbers = testing::DrawingNumbers;

std::vector<std::shared_ptr<const cv::Drawing>> bounds_drawings(WidgetStage& stage) { return testing::stage_drawings(stage); }

// Each mark with more than 10,000 rows: at most 10,000 labels or dots, no dots on a radial line and
// no labels on a pie (whose slices still draw), said once even when the rows change again.
TEST(PlotBoundsStage, LabelsAndDotsStopAtTenThousandAMark) {
    const struct {
        const char* name;
        std::function<void(PlotProps&, builder::ElNode&)> dress;
        const char* target;
        std::string said;
        size_t most_views;
        size_t most_texts;
    } cases[] = {
        {"bar labels",
         [](PlotProps& props, builder::ElNode& marks) {
             props.x_scale = Prop<std::optional<scale::Scale>>(bounds_bands());
             bar::BarProps b = bar::BarProps::initial();
             b.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             b.label = Prop<std::optional<RowText>>(RowText::field(SharedString("name")));
             marks.children.push_back(ComponentElement<bar::Bar>(std::move(b)).into_element());
         },
         "kiv_base::plot::bar", "a bar mark labels its first 10000 bars only", 2 * 10000 + 64, 10000},
        {"line dots",
         [](PlotProps& props, builder::ElNode& marks) {
             props.y = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             line::LineProps l = line::LineProps::initial();
             l.dot = Prop<bool>(true);
             l.dot_class = Prop<std::optional<SharedString>>(SharedString("w-[4px] h-[4px] bg-[#1d4ed8]"));
             marks.children.push_back(ComponentElement<line::Line>(std::move(l)).into_element());
         },
         "kiv_base::plot", "a line shows dots on its first 10000 points only", 2 * 10000 + 64, 0},
        {"radial dots",
         [](PlotProps& props, builder::ElNode& marks) {
             props.y = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             radial_line::RadialLineProps r = radial_line::RadialLineProps::initial();
             r.dot = Prop<bool>(true);
             r.dot_class = Prop<std::optional<SharedString>>(SharedString("w-[4px] h-[4px] bg-[#1d4ed8]"));
             marks.children.push_back(ComponentElement<radial_line::RadialLine>(std::move(r)).into_element());
         },
         "kiv_base::plot", "`RadialLine` draws dots on at most 10000 points; this one has 10001", 64, 0},
        {"pie labels (slices stay, one canvas each)",
         [](PlotProps&, builder::ElNode& marks) {
             pie::PieProps p = pie::PieProps::initial();
             p.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             p.label = Prop<std::optional<RowText>>(RowText::field(SharedString("name")));
             marks.children.push_back(ComponentElement<pie::Pie>(std::move(p)).into_element());
         },
         "kiv_base::plot", "`Pie` labels at most 10000 slices; this one has 10001", 10001 + 64, 0},
    };
    for (const auto& c : cases) {
        kiv_core::log::Capture log;
        BoundsPage page;
        page.first = bounds_rows(10001);
        page.dress = c.dress;
        // Ten thousand marks take seconds to start in a debug build: more on a busy machine.
        WidgetStage stage(page.build(), {.width = 320, .height = 200, .wait = std::chrono::seconds(60)});
        ASSERT_TRUE(stage.started()) << c.name;
        const auto bounded = [&](const char* when) {
            const auto views = stage.views();
            const auto texts = std::count_if(views.begin(), views.end(), [](const auto& v) { return !v.text.empty(); });
            EXPECT_LE(views.size(), c.most_views) << c.name << when;
            EXPECT_LE(static_cast<size_t>(texts), c.most_texts) << c.name << when;
        };
        bounded("");
        ASSERT_TRUE(stage.change([&] { (*page.rows)->set(bounds_rows(10001)); })) << c.name;
        bounded(", the rows changed");
        const Lines said = log.messages(c.target);
        EXPECT_EQ(std::count(said.begin(), said.end(), c.said), 1) << c.name << ": " << ::testing::PrintToString(said);
    }
}

// Rows whose value, base, radius or position is NaN, ±∞ or past a float's range, next to rows that
// place: every mark draws the good rows, and no drawing holds a number that is not finite.
TEST(PlotBoundsStage, RowsThatAreNotFiniteAreLeftOutOfEveryDrawing) {
    // Rows 0, 2 and 5 place; each other row has one unplaceable number in one column.
    const std::vector<double> good{2, 3, 4, 5, 6, 7, 3};
    const struct {
        const char* column;
        std::vector<double> values;
    } columns[] = {
        {"v", {2, BOUNDS_NAN, 4, BOUNDS_INF, -BOUNDS_INF, 7, 1e300}},
        {"base", {0, 1, 0, BOUNDS_NAN, 1e300, 0, -BOUNDS_INF}},
        {"r", {3, 4, 3, BOUNDS_INF, BOUNDS_NAN, 3, 1e300}},
        {"x", {0, 1, 2, BOUNDS_NAN, 4, 5, BOUNDS_INF}},
    };
    std::vector<std::pair<SharedString, std::vector<double>>> table;
    for (const auto& c : columns) table.emplace_back(SharedString(c.column), c.values);
    Rows rows = Rows::from_columns(table);
    std::vector<SharedString> names;
    for (const char* n : {"a", "b", "c", "d", "e", "f", "g"}) names.emplace_back(n);
    rows.texts.emplace_back(SharedString("name"), std::make_shared<const std::vector<SharedString>>(names));

    const struct {
        const char* name;
        std::function<void(PlotProps&, builder::ElNode&)> dress;
    } marks[] = {
        {"line and area over x",
         [](PlotProps& props, builder::ElNode& m) {
             props.x = Prop<std::optional<RowAccessor>>(bounds_field("x"));
             line::LineProps l = line::LineProps::initial();
             l.y = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             l.curve = Prop<line::Curve>(line::Curve::Natural);
             m.children.push_back(ComponentElement<line::Line>(std::move(l)).into_element());
             area::AreaProps a = area::AreaProps::initial();
             a.y1 = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             a.y0 = Prop<std::optional<area::AreaY0>>(area::AreaY0{bounds_field("base")});
             m.children.push_back(ComponentElement<area::Area>(std::move(a)).into_element());
         }},
        {"bars on a base",
         [](PlotProps& props, builder::ElNode& m) {
             props.x_scale = Prop<std::optional<scale::Scale>>(bounds_bands());
             bar::BarProps b = bar::BarProps::initial();
             b.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             b.base = Prop<bar::BarBase>(bar::BarBase{bounds_field("base")});
             m.children.push_back(ComponentElement<bar::Bar>(std::move(b)).into_element());
         }},
        {"rules from a base",
         [](PlotProps& props, builder::ElNode& m) {
             props.x_scale = Prop<std::optional<scale::Scale>>(bounds_bands());
             rule::RuleProps r = rule::RuleProps::initial();
             r.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             r.base = Prop<bar::BarBase>(bar::BarBase{bounds_field("base")});
             m.children.push_back(ComponentElement<rule::Rule>(std::move(r)).into_element());
         }},
        {"dots with radii",
         [](PlotProps& props, builder::ElNode& m) {
             props.x = Prop<std::optional<RowAccessor>>(bounds_field("x"));
             dot::DotProps d = dot::DotProps::initial();
             d.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             d.r = Prop<dot::DotRadius>(dot::DotRadius{bounds_field("r")});
             m.children.push_back(ComponentElement<dot::Dot>(std::move(d)).into_element());
         }},
        {"a pie and a radial line",
         [](PlotProps& props, builder::ElNode& m) {
             props.y = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             pie::PieProps p = pie::PieProps::initial();
             p.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             p.label = Prop<std::optional<RowText>>(RowText::field(SharedString("name")));
             m.children.push_back(ComponentElement<pie::Pie>(std::move(p)).into_element());
             radial_line::RadialLineProps r = radial_line::RadialLineProps::initial();
             r.radius = Prop<std::optional<RowAccessor>>(bounds_field("r"));
             r.dot = Prop<bool>(true);
             m.children.push_back(ComponentElement<radial_line::RadialLine>(std::move(r)).into_element());
         }},
        {"a heat map of values",
         [](PlotProps& props, builder::ElNode& m) {
             props.x_scale = Prop<std::optional<scale::Scale>>(bounds_bands());
             props.y_scale = Prop<std::optional<scale::Scale>>(bounds_bands());
             props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{scale::SequentialScale{
                 std::nullopt, {*scale::Hsla::from_str("#f0f9ff"), *scale::Hsla::from_str("#0c4a6e")}, std::nullopt}});
             cell::CellProps c = cell::CellProps::initial();
             c.x = Prop<std::optional<RowText>>(RowText::field(SharedString("name")));
             c.y = Prop<std::optional<RowText>>(RowText::native([](size_t i) { return SharedString(i % 2 ? "odd" : "even"); }));
             c.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             m.children.push_back(ComponentElement<cell::Cell>(std::move(c)).into_element());
         }},
    };
    for (const auto& mark : marks) {
        BoundsPage page;
        page.first = rows;
        page.dress = mark.dress;
        WidgetStage stage(page.build(), {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started()) << mark.name << "\n" << stage.listing();
        BoundsNumbers check{.limit = 1e5f};
        for (const auto& d : bounds_drawings(stage)) check.drawing(*d);
        EXPECT_GT(check.numbers, 0u) << mark.name << ": the good rows draw";
        EXPECT_TRUE(check.bad.empty()) << mark.name << ": " << ::testing::PrintToString(check.bad);
    }
}

// Every mark over no rows, one row and rows none of which places: nothing goes wrong, no drawing
// holds a number that is not finite, and the window shows the mark only where a row places (an
// arc, which draws no rows, shows in each; an area of one point has no width, so shows nothing).
TEST(PlotBoundsStage, NoRowsOneRowAndNoPlaceableRow) {
    const auto table = [](std::vector<double> v, std::vector<double> x, std::vector<SharedString> names) {
        Rows rows = Rows::from_columns({{"v", v}, {"r", v}, {"base", std::vector<double>(v.size(), 0.0)}, {"x", x}});
        rows.texts.emplace_back(SharedString("name"), std::make_shared<const std::vector<SharedString>>(std::move(names)));
        return rows;
    };
    const struct {
        const char* name;
        Rows rows;
        bool places;
    } data[] = {
        {"no rows", table({}, {}, {}), false},
        {"one row", table({5}, {1}, {SharedString("a")}), true},
        {"no row places", table({BOUNDS_NAN, BOUNDS_INF, -BOUNDS_INF}, {BOUNDS_NAN, BOUNDS_INF, 1e300},
                                {SharedString("a"), SharedString("b"), SharedString("c")}),
         false},
    };
    const struct {
        const char* name;
        std::function<void(PlotProps&, builder::ElNode&)> dress;
        bool rowless = false;
        bool lone_shows = true;
    } marks[] = {
        {"Line",
         [](PlotProps& props, builder::ElNode& m) {
             props.x = Prop<std::optional<RowAccessor>>(bounds_field("x"));
             line::LineProps l = line::LineProps::initial();
             l.y = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             l.dot = Prop<bool>(true);
             l.dot_class = Prop<std::optional<SharedString>>(SharedString("w-[6px] h-[6px] bg-[#1d4ed8]"));
             m.children.push_back(ComponentElement<line::Line>(std::move(l)).into_element());
         }},
        {"Area",
         [](PlotProps& props, builder::ElNode& m) {
             props.x = Prop<std::optional<RowAccessor>>(bounds_field("x"));
             area::AreaProps a = area::AreaProps::initial();
             a.y1 = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             m.children.push_back(ComponentElement<area::Area>(std::move(a)).into_element());
         },
         false, false},
        {"Bar",
         [](PlotProps& props, builder::ElNode& m) {
             props.x_scale = Prop<std::optional<scale::Scale>>(bounds_bands());
             bar::BarProps b = bar::BarProps::initial();
             b.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             b.label = Prop<std::optional<RowText>>(RowText::field(SharedString("name")));
             m.children.push_back(ComponentElement<bar::Bar>(std::move(b)).into_element());
         }},
        {"Rule",
         [](PlotProps& props, builder::ElNode& m) {
             props.x_scale = Prop<std::optional<scale::Scale>>(bounds_bands());
             rule::RuleProps r = rule::RuleProps::initial();
             r.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             m.children.push_back(ComponentElement<rule::Rule>(std::move(r)).into_element());
         }},
        {"Dot",
         [](PlotProps& props, builder::ElNode& m) {
             props.x = Prop<std::optional<RowAccessor>>(bounds_field("x"));
             dot::DotProps d = dot::DotProps::initial();
             d.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             d.r = Prop<dot::DotRadius>(dot::DotRadius{bounds_field("r")});
             m.children.push_back(ComponentElement<dot::Dot>(std::move(d)).into_element());
         }},
        {"Cell",
         [](PlotProps& props, builder::ElNode& m) {
             props.x_scale = Prop<std::optional<scale::Scale>>(bounds_bands());
             props.y_scale = Prop<std::optional<scale::Scale>>(bounds_bands());
             props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{scale::SequentialScale{
                 scale::Domain{0, 10}, {*scale::Hsla::from_str("#f0f9ff"), *scale::Hsla::from_str("#0c4a6e")}, std::nullopt}});
             cell::CellProps c = cell::CellProps::initial();
             c.x = Prop<std::optional<RowText>>(RowText::field(SharedString("name")));
             c.y = Prop<std::optional<RowText>>(RowText::native([](size_t) { return SharedString("one"); }));
             c.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             c.label = Prop<std::optional<RowText>>(RowText::field(SharedString("name")));
             m.children.push_back(ComponentElement<cell::Cell>(std::move(c)).into_element());
         }},
        {"Pie",
         [](PlotProps&, builder::ElNode& m) {
             pie::PieProps p = pie::PieProps::initial();
             p.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             p.label = Prop<std::optional<RowText>>(RowText::field(SharedString("name")));
             m.children.push_back(ComponentElement<pie::Pie>(std::move(p)).into_element());
         }},
        {"Arc",
         [](PlotProps&, builder::ElNode& m) {
             m.children.push_back(ComponentElement<pie::Arc>(pie::ArcProps::initial()).into_element());
         },
         true},
        {"RadialLine",
         [](PlotProps& props, builder::ElNode& m) {
             props.y = Prop<std::optional<RowAccessor>>(bounds_field("v"));
             radial_line::RadialLineProps r = radial_line::RadialLineProps::initial();
             r.dot = Prop<bool>(true);
             r.dot_class = Prop<std::optional<SharedString>>(SharedString("w-[6px] h-[6px] bg-[#1d4ed8]"));
             m.children.push_back(ComponentElement<radial_line::RadialLine>(std::move(r)).into_element());
         }},
    };
    for (const auto& d : data) {
        BoundsPage bare;
        bare.first = d.rows;
        bare.dress = [](PlotProps&, builder::ElNode&) {};
        WidgetStage plain(bare.build(), {.width = 320, .height = 200});
        ASSERT_TRUE(plain.started()) << d.name;
        const auto blank = plain.screenshot();
        ASSERT_TRUE(blank);
        for (const auto& mark : marks) {
            const std::string what = std::string(mark.name) + ", " + d.name;
            BoundsPage page;
            page.first = d.rows;
            page.dress = mark.dress;
            WidgetStage stage(page.build(), {.width = 320, .height = 200});
            ASSERT_TRUE(stage.started()) << what << "\n" << stage.listing();
            BoundsNumbers check{.limit = 1e5f};
            for (const auto& drawing : bounds_drawings(stage)) check.drawing(*drawing);
            EXPECT_TRUE(check.bad.empty()) << what << ": " << ::testing::PrintToString(check.bad);
            const auto shown = stage.screenshot();
            ASSERT_TRUE(shown);
            EXPECT_EQ(!kiv_host::testing::images_match(*shown, *blank), (d.places && (d.rows.len != 1 || mark.lone_shows)) || mark.rowless) << what;
        }
    }
}

// A line with dots and a dot mark a billion points and more off a fixed y domain: the canvases stay
// bounded (none past the plot by more than the capped margin), every recorded number is finite,
// and the plot still answers the pointer.
TEST(PlotBoundsStage, PointsABillionOffAFixedDomainStayBounded) {
    BoundsPage page;
    page.first = Rows::from_columns({{"v", {5, 1e9 * 10, -1e9 * 10, 5, 1e12}}, {"x", {0, 1, 2, 3, 4}}});
    page.dress = [](PlotProps& props, builder::ElNode& m) {
        props.y_scale = Prop<std::optional<scale::Scale>>(bounds_linear(0, 10));
        props.y = Prop<std::optional<RowAccessor>>(bounds_field("v"));
        line::LineProps l = line::LineProps::initial();
        l.curve = Prop<line::Curve>(line::Curve::Natural);
        l.dot = Prop<bool>(true);
        m.children.push_back(ComponentElement<line::Line>(std::move(l)).into_element());
        dot::DotProps d = dot::DotProps::initial();
        d.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
        m.children.push_back(ComponentElement<dot::Dot>(std::move(d)).into_element());
    };
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const auto& v : stage.views()) {
        EXPECT_LE(v.frame.width, 280 + 2 * (1024 + 8)) << stage.listing();
        EXPECT_LE(v.frame.height, 160 + 2 * (1024 + 8)) << stage.listing();
    }
    // The far points are placed (a billion points is a float): finite, however far.
    BoundsNumbers check{.limit = std::numeric_limits<float>::max()};
    for (const auto& d : bounds_drawings(stage)) check.drawing(*d);
    EXPECT_GT(check.numbers, 0u);
    EXPECT_TRUE(check.bad.empty()) << ::testing::PrintToString(check.bad);
    EXPECT_TRUE(stage.hover(20 + 140, 20 + 80)) << "the plot still answers the pointer";
}

// A heat map whose values change: each drawing its canvas stops showing is let go (a large chart's
// drawings are tens of megabytes), while the one it shows stays.
TEST(PlotBoundsStage, AHeatMapLetsGoOfTheDrawingsItNoLongerShows) {
    const auto values = [](size_t turn) {
        std::vector<double> v(2000);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>((i * 37 + turn * 11) % 101);
        return Rows::from_columns({{"v", std::move(v)}});
    };
    BoundsPage page;
    page.first = values(0);
    // Without a stroke or fill of its own to resolve, the surface shows the drawing as recorded.
    page.frame_class = "grid w-[280px] h-[160px]";
    page.dress = [](PlotProps& props, builder::ElNode& m) {
        props.x_scale = Prop<std::optional<scale::Scale>>(bounds_bands());
        props.y_scale = Prop<std::optional<scale::Scale>>(bounds_bands());
        props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{scale::SequentialScale{
            std::nullopt, {*scale::Hsla::from_str("#f0f9ff"), *scale::Hsla::from_str("#0c4a6e")}, std::nullopt}});
        cell::CellProps c = cell::CellProps::initial();
        c.x = Prop<std::optional<RowText>>(RowText::native([](size_t i) { return SharedString("c" + std::to_string(i % 50)); }));
        c.y = Prop<std::optional<RowText>>(RowText::native([](size_t i) { return SharedString("l" + std::to_string(i / 50)); }));
        c.value = Prop<std::optional<RowAccessor>>(bounds_field("v"));
        m.children.push_back(ComponentElement<cell::Cell>(std::move(c)).into_element());
    };
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The cell canvas's drawing: the one with the most operations.
    const auto shown = [&stage] {
        std::shared_ptr<const cv::Drawing> most;
        for (const auto& d : bounds_drawings(stage))
            if (!most || d->ops.size() > most->ops.size()) most = d;
        return most;
    };
    std::weak_ptr<const cv::Drawing> before = shown();
    ASSERT_GT(before.lock()->ops.size(), 4000u) << "a fill and an edge a cell";
    for (size_t turn = 1; turn <= 3; ++turn) {
        ASSERT_TRUE(stage.change([&] { (*page.rows)->set(values(turn)); }));
        const auto now = shown();
        ASSERT_TRUE(now);
        EXPECT_TRUE(before.expired()) << "the drawing shown before turn " << turn;
        before = now;
    }
}

// A line or area through a point 10^13 points above a fixed domain draws, inside the window, as the
// same curve cut off 1,440 points above the plot does (there it is out of sight): the rasteriser
// never sees the far coordinates, and no drawing records a number past the plot's band.
TEST(PlotBoundsStage, ACurveThroughAFarPointDrawsAsTheCurveCutShortOfIt) {
    // The first segment of the spike climbs from (0, 5) to (1, 1e12), the second falls to (2, 5);
    // the cut curve turns where those segments reach 100.
    const double far = 1e12, cut = 100, rise = (cut - 5) / (far - 5);
    const struct {
        const char* name;
        line::Curve curve;
        bool area;
        std::vector<double> x, v;           // through the far point
        std::vector<double> cut_x, cut_v;   // the same, cut short
    } cases[] = {
        {"a linear line", line::Curve::Linear, false, {0, 1, 2, 3}, {5, far, 5, 5}, {0, rise, 2 - rise, 2, 3},
         {5, cut, cut, 5, 5}},
        {"a step line", line::Curve::StepAfter, false, {0, 1, 2, 3}, {5, far, 5, 5}, {0, 1, 2, 3}, {5, cut, 5, 5}},
        {"a linear area", line::Curve::Linear, true, {0, 1, 2, 3}, {5, far, 5, 5}, {0, rise, 2 - rise, 2, 3},
         {5, cut, cut, 5, 5}},
    };
    const auto shown = [](const auto& c, const std::vector<double>& x, const std::vector<double>& v,
                          std::vector<std::shared_ptr<const cv::Drawing>>* drawings) {
        BoundsPage page;
        page.first = Rows::from_columns({{"x", x}, {"v", v}});
        const line::Curve curve = c.curve;
        const bool area = c.area;
        page.dress = [curve, area](PlotProps& props, builder::ElNode& m) {
            props.y_scale = Prop<std::optional<scale::Scale>>(bounds_linear(0, 10));
            props.x_scale = Prop<std::optional<scale::Scale>>(bounds_linear(0, 3));
            props.x = Prop<std::optional<RowAccessor>>(bounds_field("x"));
            if (area) {
                area::AreaProps a = area::AreaProps::initial();
                a.y1 = Prop<std::optional<RowAccessor>>(bounds_field("v"));
                a.curve = Prop<line::Curve>(curve);
                m.children.push_back(ComponentElement<area::Area>(std::move(a)).into_element());
                return;
            }
            line::LineProps l = line::LineProps::initial();
            l.y = Prop<std::optional<RowAccessor>>(bounds_field("v"));
            l.curve = Prop<line::Curve>(curve);
            m.children.push_back(ComponentElement<line::Line>(std::move(l)).into_element());
        };
        WidgetStage stage(page.build(), {.width = 320, .height = 200});
        EXPECT_TRUE(stage.started()) << c.name << "\n" << stage.listing();
        if (drawings) *drawings = bounds_drawings(stage);
        return stage.screenshot();
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<const cv::Drawing>> drawings;
        const auto through = shown(c, c.x, c.v, &drawings);
        const auto short_of = shown(c, c.cut_x, c.cut_v, nullptr);
        ASSERT_TRUE(through && short_of) << c.name;
        ASSERT_EQ(through->width(), short_of->width()) << c.name;
        ASSERT_EQ(through->height(), short_of->height()) << c.name;
        size_t differ = 0, inked = 0;
        for (int y = 0; y < through->height(); ++y)
            for (int x = 0; x < through->width(); ++x) {
                const uint32_t a = through->pixel(x, y), b = short_of->pixel(x, y);
                if ((a & 0xffffffu) != 0xffffffu) ++inked;
                for (int shift = 0; shift < 32; shift += 8) {
                    const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
                    if (std::abs(d) > 2) {
                        ++differ;
                        break;
                    }
                }
            }
        EXPECT_GT(inked, 100u) << c.name << ": the curve shows";
        EXPECT_EQ(differ, 0u) << c.name;
        BoundsNumbers check{.limit = 1e4f};
        for (const auto& d : drawings) check.drawing(*d);
        EXPECT_GT(check.numbers, 0u) << c.name;
        EXPECT_TRUE(check.bad.empty()) << c.name << ": " << ::testing::PrintToString(check.bad);
    }
}

}  // namespace
}  // namespace kiv_base::plot
