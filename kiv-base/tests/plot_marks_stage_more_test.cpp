// More of the chart marks on the widget stage: a line of ten million native rows mounted and drawn
// with its recording and memory bounded; host pointer moves over an area (its hover dot on the
// highlighted row's top) and over rules (the others dimmed); host resizes of the line, the area,
// dots, rules, a heat map and a pie drawing what a plot made at the new size draws; the enter
// animation of dots and cells part of the way; dots on the plot's edge drawn whole; the mounted
// tree of a small chart; pose changes of dots, a pie and a heat map interrupted part of the way,
// whose next frame starts from the picture on screen. And from script bundles importing
// "kiv/base/plot": a line through a million rows the script made, and dots with a hover dot.

#include "kiv-base/plot/appear.h"
#include "kiv-base/plot/marks/area.h"
#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/marks/dot.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/marks/rule.h"
#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/plot_support.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/testing/sanitized.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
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
using kiv_core::geometry::Percentage;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;

// A plot of settable rows, 280 × 160 at (36, 36) in the window, or filling the window less 20
// points a side (and following it on a resize); its props and marks come from `dress`. Pointer
// moves are noted as "hoverChange".
struct MarksPage {
    std::shared_ptr<std::optional<Signal<Rows>>> rows = std::make_shared<std::optional<Signal<Rows>>>();
    Rows first;
    std::function<void(PlotProps&, std::vector<builder::ElNode>&)> dress;
    bool fill = false;

    WidgetStage::Build build() const {
        const MarksPage page = *this;
        return [page](const Notes& notes) -> builder::ElNode {
            *page.rows = Signal<Rows>::new_(page.first);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(kiv_core::element::reactive::reactive_of<Rows>(**page.rows));
            std::vector<builder::ElNode> marks;
            page.dress(props, marks);
            auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
                notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
            });
            auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
            for (auto& m : marks) plot.children.push_back(std::move(m));
            if (page.fill)
                return builder::View()
                    .app_class(SharedString("flex w-full h-full p-[20px] bg-white"))
                    .child(builder::View().test_id("frame").app_class(SharedString("grid flex-1")).child(std::move(plot)))
                    .into_element();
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

// A mark in a layer whose classes its canvas takes its paint from.
builder::ElNode marks_styled(const char* classes, builder::ElNode mark) {
    return builder::View()
        .app_class(SharedString(fmt::format("absolute inset-0 {}", classes)))
        .child(std::move(mark))
        .into_element();
}

RowAccessor marks_field(const char* name) { return RowAccessor::field(SharedString(name)); }

std::optional<scale::Scale> marks_linear(double lo, double hi) {
    return scale::Scale{scale::LinearScale{scale::Domain{lo, hi}, false}};
}

std::optional<scale::Scale> marks_bands(float padding_inner) {
    scale::BandScale bands;
    bands.padding_inner = padding_inner;
    return scale::Scale{bands};
}

PlotMotion marks_motion(std::optional<float> appear_ms, std::optional<float> update_ms) {
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    if (appear_ms) {
        t.duration = *appear_ms;
        m.appear = t;
    }
    if (update_ms) {
        t.duration = *update_ms;
        m.update = t;
    }
    return m;
}

scale::Hsla marks_color(const char* text) { return *scale::Hsla::from_str(text); }

float marks_scale(const kiv_host::canvas::Image& image, float window_width) {
    return static_cast<float>(image.width()) / window_width;
}

// The window pixel (in points) as a 24-bit colour; white outside the window.
uint32_t marks_rgb(const kiv_host::canvas::Image& image, float k, float x, float y) {
    const int px = static_cast<int>(std::floor(x * k)), py = static_cast<int>(std::floor(y * k));
    if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) return 0xffffffu;
    return image.pixel(px, py) & 0xffffffu;
}

bool marks_white(uint32_t rgb) { return rgb == 0xffffffu; }

// The path operations of every drawing the application stage shows: stroked, filled and recorded
// one at a time.
size_t marks_path_ops(kiv_platform_macos::testing::AppStage& stage) {
    size_t n = 0;
    for (const auto& d : kiv_base::plot::testing::stage_drawings(stage))
        for (const auto& op : d->ops) {
            if (std::holds_alternative<cv::op::Path>(op)) ++n;
            if (const auto* f = std::get_if<cv::op::Fill>(&op); f && f->path && f->path->ops) n += f->path->ops->size();
            if (const auto* s = std::get_if<cv::op::Stroke>(&op); s && s->path && s->path->ops) n += s->path->ops->size();
        }
    return n;
}

// A figure of this process's memory from /proc/self/status ("VmRSS", "VmHWM"), in KiB.
size_t marks_memory_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return static_cast<size_t>(std::stoull(line.substr(key.size())));
    return 0;
}

// --- a line of ten million rows ---

// `n` rows of a sine making three turns over the rows, between 1 and 9.
Rows marks_sine(size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 5.0 + 4.0 * std::sin(2.0 * std::numbers::pi * 3.0 * static_cast<double>(i) / static_cast<double>(n - 1));
    return Rows::from_columns({{"v", std::move(v)}});
}

MarksPage marks_sine_page(size_t n) {
    MarksPage page;
    page.first = marks_sine(n);
    page.dress = [](PlotProps& props, std::vector<builder::ElNode>& marks) {
        props.y_scale = Prop<std::optional<scale::Scale>>(marks_linear(0, 10));
        line::LineProps l = line::LineProps::initial();
        l.y = Prop<std::optional<RowAccessor>>(marks_field("v"));
        l.curve = Prop<line::Curve>(line::Curve::Linear);
        marks.push_back(marks_styled("stroke-[#1d4ed8] stroke-2", ComponentElement<line::Line>(std::move(l)).into_element()));
    };
    return page;
}

// Ten million native rows: the line mounts and draws the sine a line through a thousand of its
// points draws, its recording keeps at most four points a device pixel column, and the process
// grows by a bounded number of bytes a row at its peak (42 when this was written).
TEST(PlotMarksMoreStage, ATenMillionPointLineMountsDrawsAndStaysBounded) {
    const size_t rows = 10'000'000;
    // The peak starts again from what the process holds now (earlier tests in the same process
    // may have held more).
    std::ofstream("/proc/self/clear_refs") << "5";
    const size_t before = marks_memory_kib("VmRSS");
    WidgetStage stage(marks_sine_page(rows).build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const size_t peak = marks_memory_kib("VmHWM");
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    const float k = marks_scale(*shot, 320);
    const size_t ops = marks_path_ops(stage.app());
    EXPECT_LE(ops, static_cast<size_t>(4 * 280 * k) + 64) << "the recording keeps four points a device column";
    EXPECT_GT(ops, static_cast<size_t>(280 * k)) << "and at least one";
    const double grown = static_cast<double>(peak > before ? peak - before : 0) * 1024.0;
    std::printf("10,000,000-point line: %zu path operations recorded; the process grew by %.0f MB at its peak "
                "(%.1f bytes a row)\n",
                ops, grown / 1e6, grown / static_cast<double>(rows));
    // The column is 8 bytes a row (held twice while the test makes it); the plot's x values and
    // positions and the line's points come on top. A sanitized build holds freed memory back and
    // shadows the rest, so there the figure is only printed.
#if !KIV_TEST_SANITIZED
    EXPECT_LT(grown / static_cast<double>(rows), 64.0) << "bytes a row at the peak";
#endif

    WidgetStage few(marks_sine_page(1000).build(), {.width = 320, .height = 200});
    ASSERT_TRUE(few.started());
    const auto thin = few.screenshot();
    ASSERT_TRUE(thin);
    auto same = kiv_host::testing::compare_images(*shot, *thin, "plot_marks_ten_million",
                                                  {.channel = 64, .pixel_share = 0.002});
    EXPECT_TRUE(same) << same.message;
}

// --- hover over an area and over rules ---

Rows marks_area_rows() {
    return Rows::from_columns({{"high", {4, 7, 6, 9, 7, 10, 6}}, {"low", {1, 3, 2, 4, 3, 5, 2}}});
}

MarksPage marks_area_page() {
    MarksPage page;
    page.first = marks_area_rows();
    page.dress = [](PlotProps& props, std::vector<builder::ElNode>& marks) {
        props.y_scale = Prop<std::optional<scale::Scale>>(marks_linear(0, 10));
        area::AreaProps a = area::AreaProps::initial();
        a.y1 = Prop<std::optional<RowAccessor>>(marks_field("high"));
        a.y0 = Prop<std::optional<area::AreaY0>>(area::AreaY0{marks_field("low")});
        a.curve = Prop<line::Curve>(line::Curve::Linear);
        a.hover_dot_class =
            Prop<std::optional<SharedString>>(SharedString("w-[12px] h-[12px] rounded-full bg-[#ef4444] border-2 border-white"));
        marks.push_back(marks_styled("fill-[#bae6fd] stroke-[#0369a1] stroke-2",
                                     ComponentElement<area::Area>(std::move(a)).into_element()));
    };
    return page;
}

// Where the area's hover dot shows: the middle of the window's pixels in its fill (#ef4444), in
// points; none when no pixel has it.
std::optional<std::pair<float, float>> marks_hover_dot(WidgetStage& stage) {
    const auto shot = stage.screenshot();
    if (!shot) return std::nullopt;
    int x0 = shot->width(), y0 = shot->height(), x1 = -1, y1 = -1;
    for (int y = 0; y < shot->height(); ++y)
        for (int x = 0; x < shot->width(); ++x)
            if ((shot->pixel(x, y) & 0xffffffu) == 0xef4444u)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return std::nullopt;
    const float k = marks_scale(*shot, 320);
    return std::pair{(static_cast<float>(x0 + x1) + 1) / 2 / k, (static_cast<float>(y0 + y1) + 1) / 2 / k};
}

// Seven rows over 280 points stand 46⅔ apart; on the y domain 0 … 10 over 160 points a value v
// stands at 160 − 16·v. The pointer highlights the nearest row, and the area's hover dot stands on
// that row's top edge; off the plot the dot goes and the picture is the one at rest.
TEST(PlotMarksMoreStage, ThePointerOverAnAreaPutsItsHoverDotOnTheTopEdge) {
    WidgetStage stage(marks_area_page().build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto rest = stage.screenshot();
    ASSERT_TRUE(rest);
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const double fx = frame->frame.x, fy = frame->frame.y;
    const struct {
        float x;
        uint32_t row;
        double high;
    } moves[] = {{138, 3, 9}, {230, 5, 10}, {30, 1, 7}};
    for (const auto& m : moves) {
        stage.clear_notes();
        ASSERT_TRUE(stage.hover(static_cast<float>(fx) + m.x, static_cast<float>(fy) + 100));
        EXPECT_EQ(stage.notes(), (Lines{fmt::format("hoverChange {}", m.row)})) << m.x;
        const auto dot = marks_hover_dot(stage);
        ASSERT_TRUE(dot) << "row " << m.row;
        EXPECT_NEAR(dot->first, fx + 280.0 / 6 * m.row, 1.0) << "row " << m.row;
        EXPECT_NEAR(dot->second, fy + 160 - 16 * m.high, 1.0) << "row " << m.row;
        if (m.row == 3) {
            auto picture = stage.matches("plot_area_hover_row3");
            EXPECT_TRUE(picture) << picture.message;
        }
    }
    stage.clear_notes();
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange none"}));
    EXPECT_FALSE(marks_hover_dot(stage)) << "the hover dot has gone";
    const auto left = stage.screenshot();
    ASSERT_TRUE(left);
    auto back = kiv_host::testing::compare_images(*left, *rest, "plot_area_hover_left");
    EXPECT_TRUE(back) << "the hover dot gone, the picture at rest. " << back.message;
}

MarksPage marks_rule_page() {
    MarksPage page;
    page.first = Rows::from_columns({{"hi", {8, 6, 9, 6, 7}}, {"lo", {2, 3, 1, 1, 3}}});
    page.dress = [](PlotProps& props, std::vector<builder::ElNode>& marks) {
        props.x_scale = Prop<std::optional<scale::Scale>>(marks_bands(0.3f));
        props.y_scale = Prop<std::optional<scale::Scale>>(marks_linear(0, 10));
        rule::RuleProps r = rule::RuleProps::initial();
        r.value = Prop<std::optional<RowAccessor>>(marks_field("hi"));
        r.base = Prop<bar::BarBase>(bar::BarBase{marks_field("lo")});
        r.inactive_opacity = Prop<std::optional<Percentage>>(Percentage(0.25f));
        marks.push_back(marks_styled("stroke-[#dc2626] stroke-[8px]", ComponentElement<rule::Rule>(std::move(r)).into_element()));
    };
    return page;
}

// Five bands over 280 points with an inner padding of 0.3 stand 280 / 4.7 apart, 0.7 of that wide:
// rule i stands at the middle of band i. The pointer over band 2 keeps rule 2 in its colour and
// dims the others to a quarter (over white: #f6c9c9); over band 4 the dimming follows; off the
// plot every rule is back in its colour.
TEST(PlotMarksMoreStage, ThePointerOverRulesDimsTheOthers) {
    WidgetStage stage(marks_rule_page().build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float fx = static_cast<float>(frame->frame.x), fy = static_cast<float>(frame->frame.y);
    const float step = 280.0f / 4.7f;
    // Every rule spans the values 3 … 6: 4.5 stands 88 points down the plot.
    const auto colours = [&] {
        const auto shot = stage.screenshot();
        const float k = marks_scale(*shot, 320);
        std::vector<std::string> out;
        for (int i = 0; i < 5; ++i)
            out.push_back(fmt::format("#{:06x}", marks_rgb(*shot, k, fx + step * (static_cast<float>(i) + 0.35f), fy + 88)));
        return out;
    };
    EXPECT_EQ(colours(), (Lines(5, "#dc2626")));
    ASSERT_TRUE(stage.hover(fx + step * 2.35f, fy + 150));
    (void)stage.app().advance(Duration::from_millis(500));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 2"}));
    const auto dimmed = colours();
    EXPECT_EQ(dimmed[2], "#dc2626") << ::testing::PrintToString(dimmed);
    for (const int i : {0, 1, 3, 4}) {
        const uint32_t c = static_cast<uint32_t>(std::stoul(dimmed[static_cast<size_t>(i)].substr(1), nullptr, 16));
        EXPECT_NEAR(static_cast<int>(c >> 16), 0xf6, 2) << i << " " << dimmed[static_cast<size_t>(i)];
        EXPECT_NEAR(static_cast<int>((c >> 8) & 0xff), 0xc9, 2) << i << " " << dimmed[static_cast<size_t>(i)];
    }
    auto picture = stage.matches("plot_rules_hover_band2");
    EXPECT_TRUE(picture) << picture.message;
    ASSERT_TRUE(stage.hover(fx + step * 4.35f, fy + 150));
    (void)stage.app().advance(Duration::from_millis(500));
    const auto moved = colours();
    EXPECT_EQ(moved[4], "#dc2626") << ::testing::PrintToString(moved);
    EXPECT_NE(moved[2], "#dc2626") << ::testing::PrintToString(moved);
    ASSERT_TRUE(stage.leave());
    (void)stage.app().advance(Duration::from_millis(500));
    EXPECT_EQ(colours(), (Lines(5, "#dc2626")));
}

// With the plot's `enter` timing of a second the dimming fades in: half way the rules away from
// the hovered band stand between their colour and a quarter of it (green 0x26 … 0xc9, about 0x77
// at half); under reduced motion they are dimmed in the first frame.
TEST(PlotMarksMoreStage, RulesDimWithTheEnterTimingOrAtOnceUnderReducedMotion) {
    for (const bool reduced : {false, true}) {
        MarksPage page = marks_rule_page();
        const auto dress = page.dress;
        page.dress = [dress](PlotProps& props, std::vector<builder::ElNode>& marks) {
            dress(props, marks);
            PlotMotion m;
            kiv_core::element::animated::Timing t;
            t.easing = kiv_core::animation::ops::easing::Linear{};
            t.duration = 1000;
            m.enter = t;
            props.motion = Prop<std::optional<PlotMotion>>(m);
        };
        WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 1});
        ASSERT_TRUE(stage.started()) << stage.listing();
        if (reduced) {
            ASSERT_TRUE(stage.app().set_reduce_motion(true));
        }
        const auto frame = stage.view("frame");
        ASSERT_TRUE(frame);
        const float fx = static_cast<float>(frame->frame.x), fy = static_cast<float>(frame->frame.y);
        const float step = 280.0f / 4.7f;
        (void)stage.hover(fx + step * 2.35f, fy + 150);
        if (!reduced) (void)stage.app().advance(Duration::from_millis(500));
        const auto shot = stage.screenshot();
        ASSERT_TRUE(shot);
        const float k = marks_scale(*shot, 320);
        EXPECT_EQ(marks_rgb(*shot, k, fx + step * 2.35f, fy + 88), 0xdc2626u) << reduced;
        const int green = static_cast<int>((marks_rgb(*shot, k, fx + step * 0.35f, fy + 88) >> 8) & 0xff);
        EXPECT_NEAR(green, reduced ? 0xc9 : 0x77, reduced ? 2 : 0x10) << reduced;
    }
}

// --- resizes ---

Rows marks_week_rows() {
    return Rows::from_columns({{"v", {3, 7, 2, 9, 5, 6, 4, 8, 1, 5, 7, 3}}, {"r", {4, 9, 2, 12, 6, 8, 3, 10, 2, 6, 9, 4}}});
}

void marks_heat_map(PlotProps& props, std::vector<builder::ElNode>& marks) {
    props.x_scale = Prop<std::optional<scale::Scale>>(marks_bands(0));
    props.y_scale = Prop<std::optional<scale::Scale>>(marks_bands(0));
    props.color_scale = Prop<std::optional<scale::ColorScale>>(
        scale::ColorScale{scale::SequentialScale{std::nullopt, {marks_color("#fde68a"), marks_color("#7c2d12")}, std::nullopt}});
    cell::CellProps c = cell::CellProps::initial();
    c.x = Prop<std::optional<RowText>>(RowText::native([](size_t i) { return SharedString(fmt::format("c{}", i % 4)); }));
    c.y = Prop<std::optional<RowText>>(RowText::native([](size_t i) { return SharedString(fmt::format("l{}", i / 4)); }));
    c.value = Prop<std::optional<RowAccessor>>(marks_field("v"));
    c.corner_radii = Prop<bar::BarCornerRadii>(bar::BarCornerRadii{3, 3, 3, 3});
    marks.push_back(marks_styled("stroke-[#ffffff]", ComponentElement<cell::Cell>(std::move(c)).into_element()));
}

// Each mark other than bars, in a plot filling the window: resized by the host, it draws what the
// same plot made at the new size draws, shrinking and growing.
TEST(PlotMarksMoreStage, AHostResizeDrawsEachMarkAsAPlotMadeAtThatSize) {
    using Dress = std::function<void(PlotProps&, std::vector<builder::ElNode>&)>;
    const struct {
        const char* name;
        Dress dress;
    } cases[] = {
        {"line",
         [](PlotProps&, std::vector<builder::ElNode>& marks) {
             line::LineProps l = line::LineProps::initial();
             l.y = Prop<std::optional<RowAccessor>>(marks_field("v"));
             marks.push_back(marks_styled("stroke-[#1d4ed8] stroke-2", ComponentElement<line::Line>(std::move(l)).into_element()));
         }},
        {"area",
         [](PlotProps& props, std::vector<builder::ElNode>& marks) {
             props.y_scale = Prop<std::optional<scale::Scale>>(marks_linear(0, 10));
             area::AreaProps a = area::AreaProps::initial();
             a.y1 = Prop<std::optional<RowAccessor>>(marks_field("v"));
             a.y0 = Prop<std::optional<area::AreaY0>>(area::AreaY0{1.0});
             marks.push_back(marks_styled("fill-[#bae6fd] stroke-[#0369a1] stroke-2",
                                          ComponentElement<area::Area>(std::move(a)).into_element()));
         }},
        {"dots",
         [](PlotProps&, std::vector<builder::ElNode>& marks) {
             dot::DotProps d = dot::DotProps::initial();
             d.value = Prop<std::optional<RowAccessor>>(marks_field("v"));
             d.r = Prop<dot::DotRadius>(dot::DotRadius{marks_field("r")});
             d.r_scale = Prop<std::optional<dot::RadiusScale>>(dot::RadiusScale{std::nullopt, {3, 14}});
             marks.push_back(marks_styled("fill-[#38bdf8] stroke-[#0369a1]", ComponentElement<dot::Dot>(std::move(d)).into_element()));
         }},
        {"rules",
         [](PlotProps& props, std::vector<builder::ElNode>& marks) {
             props.x_scale = Prop<std::optional<scale::Scale>>(marks_bands(0.3f));
             rule::RuleProps r = rule::RuleProps::initial();
             r.value = Prop<std::optional<RowAccessor>>(marks_field("v"));
             r.base = Prop<bar::BarBase>(bar::BarBase{marks_field("r")});
             marks.push_back(marks_styled("stroke-[#dc2626] stroke-[5px]", ComponentElement<rule::Rule>(std::move(r)).into_element()));
         }},
        {"cells", marks_heat_map},
        {"pie",
         [](PlotProps& props, std::vector<builder::ElNode>& marks) {
             scale::OrdinalScale o;
             for (int i = 0; i < 12; ++i) o.domain.push_back(SharedString(fmt::format("s{}", i)));
             for (const char* c : {"#2563eb", "#f97316", "#16a34a", "#db2777"}) o.range.push_back(marks_color(c));
             props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{o});
             pie::PieProps p = pie::PieProps::initial();
             p.value = Prop<std::optional<RowAccessor>>(marks_field("v"));
             p.inner_radius = Prop<DefiniteLength>(DefiniteLength::fraction(0.5f));
             p.pad_angle = Prop<float>(0.03f);
             p.corner_radius = Prop<Points>(Points(3));
             p.color = Prop<std::optional<RowText>>(RowText::native([](size_t i) { return SharedString(fmt::format("s{}", i)); }));
             marks.push_back(ComponentElement<pie::Pie>(std::move(p)).into_element());
         }},
    };
    for (const auto& c : cases) {
        MarksPage page;
        page.first = marks_week_rows();
        page.dress = c.dress;
        page.fill = true;
        WidgetStage stage(page.build(), {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started()) << c.name << "\n" << stage.listing();
        for (const auto& [w, h] : {std::pair{420.0f, 260.0f}, {240.0f, 150.0f}}) {
            ASSERT_TRUE(stage.app().resize(w, h)) << c.name;
            MarksPage again = page;
            again.rows = std::make_shared<std::optional<Signal<Rows>>>();
            WidgetStage fresh(again.build(), {.width = w, .height = h});
            ASSERT_TRUE(fresh.started()) << c.name;
            const auto resized = stage.screenshot(), made = fresh.screenshot();
            ASSERT_TRUE(resized && made) << c.name;
            auto same = kiv_host::testing::compare_images(*resized, *made,
                                                          fmt::format("plot_resize_{}_{}", c.name, w));
            EXPECT_TRUE(same) << c.name << " at " << w << " x " << h << ": " << same.message;
        }
    }
}

// --- the enter animation part of the way ---

// A horizontal run of ink through (x, y) in points: where it starts and ends, in points.
std::pair<float, float> marks_run_x(const kiv_host::canvas::Image& image, float k, float x, float y, float reach) {
    float lo = x, hi = x;
    while (lo > x - reach && !marks_white(marks_rgb(image, k, lo - 0.5f / k, y))) lo -= 0.5f / k;
    while (hi < x + reach && !marks_white(marks_rgb(image, k, hi + 0.5f / k, y))) hi += 0.5f / k;
    return {lo, hi};
}

std::pair<float, float> marks_run_y(const kiv_host::canvas::Image& image, float k, float x, float y, float reach) {
    float lo = y, hi = y;
    while (lo > y - reach && !marks_white(marks_rgb(image, k, x, lo - 0.5f / k))) lo -= 0.5f / k;
    while (hi < y + reach && !marks_white(marks_rgb(image, k, x, hi + 0.5f / k))) hi += 0.5f / k;
    return {lo, hi};
}

// What `stage` shows now against a plot built by `still` without motion, as the picture `name`.
void marks_expect_drawn_as(WidgetStage& stage, WidgetStage::Build still, const char* name) {
    WidgetStage made(std::move(still), {.width = 320, .height = 200});
    ASSERT_TRUE(made.started());
    const auto shown = stage.screenshot(), expected = made.screenshot();
    ASSERT_TRUE(shown && expected);
    auto same = kiv_host::testing::compare_images(*shown, *expected, name);
    EXPECT_TRUE(same) << same.message;
}

// Six dots of radius 12 at the value 5 on six rows, growing in over a second with a stagger of
// 0.5: half way each dot has the radius of its own share of the stagger (the first full, the last
// just starting), each grows about its own centre, and once the second is over the dots stand as
// a plot without motion draws them.
TEST(PlotMarksMoreStage, DotsGrowInStaggeredAboutTheirCentres) {
    const auto page = [](bool moving) {
        MarksPage p;
        p.first = Rows::from_columns({{"v", {5, 5, 5, 5, 5, 5}}});
        p.dress = [moving](PlotProps& props, std::vector<builder::ElNode>& marks) {
            props.y_scale = Prop<std::optional<scale::Scale>>(marks_linear(0, 10));
            props.x_scale = Prop<std::optional<scale::Scale>>(marks_linear(-0.5, 5.5));
            if (moving) {
                props.motion = Prop<std::optional<PlotMotion>>(marks_motion(1000, std::nullopt));
                props.appear_generation = Prop<std::optional<appear::AppearKey>>(appear::AppearKey{1.0});
            }
            dot::DotProps d = dot::DotProps::initial();
            d.value = Prop<std::optional<RowAccessor>>(marks_field("v"));
            d.r = Prop<dot::DotRadius>(dot::DotRadius{12.0f});
            d.stagger = Prop<Percentage>(Percentage(0.5f));
            marks.push_back(marks_styled("fill-[#0ea5e9]", ComponentElement<dot::Dot>(std::move(d)).into_element()));
        };
        return p;
    };
    WidgetStage stage(page(true).build(), {.width = 320, .height = 200, .max_frames = 1});
    (void)stage.started();
    (void)stage.app().advance(Duration::from_millis(500));
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float fx = static_cast<float>(frame->frame.x), fy = static_cast<float>(frame->frame.y);
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    const float k = marks_scale(*shot, 320);
    std::vector<float> radii;
    for (int i = 0; i < 6; ++i) {
        // x = −0.5 … 5.5 over 280 points: row i at 280 · (i + 0.5) / 6.
        const float cx = fx + 280.0f * (static_cast<float>(i) + 0.5f) / 6.0f, cy = fy + 80;
        if (marks_white(marks_rgb(*shot, k, cx, cy))) {
            radii.push_back(0);
            continue;
        }
        const auto [l, r] = marks_run_x(*shot, k, cx, cy, 20);
        const auto [t, b] = marks_run_y(*shot, k, cx, cy, 20);
        EXPECT_NEAR((l + r) / 2, cx, 0.75f) << "dot " << i << " grows about its centre";
        EXPECT_NEAR((t + b) / 2, cy, 0.75f) << "dot " << i << " grows about its centre";
        radii.push_back((r - l) / 2);
    }
    // Half a second in (and the frame the stage steps after it): row i's window of the second is
    // 0.1·i … 0.1·i + 0.5, so its radius is 12 times its share of that window.
    const std::string seen = ::testing::PrintToString(radii);
    for (uint32_t i = 0; i < 6; ++i) {
        const appear::StaggerWindow w = appear::stagger_window(i, 6, 0.5f);
        const auto grown = [&](float t) { return 12.0f * std::clamp((t - w.start) / (w.end - w.start), 0.0f, 1.0f); };
        EXPECT_GE(radii[i], grown(0.5f) - 0.75f) << "row " << i << ": " << seen;
        EXPECT_LE(radii[i], grown(0.52f) + 0.75f) << "row " << i << ": " << seen;
    }
    EXPECT_LT(radii[4], 4.0f) << "the last rows have hardly started: " << seen;
    auto mid = stage.matches("plot_dots_enter_mid");
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    marks_expect_drawn_as(stage, page(false).build(), "plot_dots_enter_done");
}

// A 4 × 3 heat map growing in over a second without a stagger: half way every cell has grown by
// the same share in width and height about its own centre (a cell is 70 × 53⅓ points), and at
// the end it is the heat map a plot without motion draws.
TEST(PlotMarksMoreStage, CellsGrowInAboutTheirCentres) {
    const auto page = [](bool moving) {
        MarksPage p;
        p.first = marks_week_rows();
        p.dress = [moving](PlotProps& props, std::vector<builder::ElNode>& marks) {
            marks_heat_map(props, marks);
            if (moving) {
                props.motion = Prop<std::optional<PlotMotion>>(marks_motion(1000, std::nullopt));
                props.appear_generation = Prop<std::optional<appear::AppearKey>>(appear::AppearKey{1.0});
            }
        };
        return p;
    };
    WidgetStage stage(page(true).build(), {.width = 320, .height = 200, .max_frames = 1});
    (void)stage.started();
    (void)stage.app().advance(Duration::from_millis(500));
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float fx = static_cast<float>(frame->frame.x), fy = static_cast<float>(frame->frame.y);
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    const float k = marks_scale(*shot, 320);
    std::vector<float> shares;
    for (int i = 0; i < 12; ++i) {
        const float cx = fx + 35 + 70.0f * static_cast<float>(i % 4), cy = fy + 160.0f / 6 + 160.0f / 3 * static_cast<float>(i / 4);
        ASSERT_FALSE(marks_white(marks_rgb(*shot, k, cx, cy))) << "cell " << i;
        const auto [l, r] = marks_run_x(*shot, k, cx, cy, 40);
        const auto [t, b] = marks_run_y(*shot, k, cx, cy, 30);
        EXPECT_NEAR((l + r) / 2, cx, 0.75f) << "cell " << i;
        EXPECT_NEAR((t + b) / 2, cy, 0.75f) << "cell " << i;
        const float wide = (r - l) / 70.0f, high = (b - t) / (160.0f / 3);
        EXPECT_NEAR(wide, high, 0.03f) << "cell " << i << " grows alike in width and height";
        shares.push_back(wide);
    }
    const std::string seen = ::testing::PrintToString(shares);
    for (const float s : shares) {
        EXPECT_NEAR(s, shares.front(), 0.03f) << seen;
        EXPECT_GT(s, 0.35f) << seen;
        EXPECT_LT(s, 0.75f) << seen;
    }
    auto mid = stage.matches("plot_cells_enter_mid");
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    marks_expect_drawn_as(stage, page(false).build(), "plot_cells_enter_done");
}

// --- dots on the plot's edge ---

// Two dots of radius 20 on the plot's corners, (0, 10) top left and (1, 0) bottom right: each is
// drawn whole, its canvas reaching the radius beyond the plot (and the shared 8 points more).
TEST(PlotMarksMoreStage, DotsOnThePlotsEdgeAreDrawnWhole) {
    MarksPage page;
    page.first = Rows::from_columns({{"v", {10, 0}}});
    page.dress = [](PlotProps& props, std::vector<builder::ElNode>& marks) {
        props.y_scale = Prop<std::optional<scale::Scale>>(marks_linear(0, 10));
        dot::DotProps d = dot::DotProps::initial();
        d.value = Prop<std::optional<RowAccessor>>(marks_field("v"));
        d.r = Prop<dot::DotRadius>(dot::DotRadius{20.0f});
        marks.push_back(marks_styled("fill-[#0ea5e9]", ComponentElement<dot::Dot>(std::move(d)).into_element()));
    };
    WidgetStage stage(page.build(), {.width = 360, .height = 240});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    const float k = marks_scale(*shot, 360);
    const struct {
        float x, y;
    } inside[] = {{36 - 17, 36}, {36, 36 - 17}, {36 + 17, 36}, {316 + 17, 196}, {316, 196 + 17}, {316 - 17, 196}};
    for (const auto& at : inside)
        EXPECT_EQ(fmt::format("#{:06x}", marks_rgb(*shot, k, at.x, at.y)), "#0ea5e9") << at.x << ", " << at.y;
}

// --- the mounted tree of a small chart ---

// A labelled 2 × 2 heat map: its cells are 140 × 80 points. Under the plot's own views the cell
// mark's layer holds its canvas, overhanging the plot by 8 points, and its labels' layer: for each
// cell in row order, a zero-size box at the cell's middle holding its label centred on it.
TEST(PlotMarksMoreStage, TheMountedTreeOfASmallChart) {
    MarksPage page;
    page.first = Rows::from_columns({{"v", {1, 2, 3, 4}}});
    page.dress = [](PlotProps& props, std::vector<builder::ElNode>& marks) {
        props.x_scale = Prop<std::optional<scale::Scale>>(marks_bands(0));
        props.y_scale = Prop<std::optional<scale::Scale>>(marks_bands(0));
        props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{
            scale::SequentialScale{std::nullopt, {marks_color("#fde68a"), marks_color("#7c2d12")}, std::nullopt}});
        cell::CellProps c = cell::CellProps::initial();
        c.x = Prop<std::optional<RowText>>(RowText::native([](size_t i) { return SharedString(i % 2 ? "b" : "a"); }));
        c.y = Prop<std::optional<RowText>>(RowText::native([](size_t i) { return SharedString(i / 2 ? "y" : "x"); }));
        c.value = Prop<std::optional<RowAccessor>>(marks_field("v"));
        c.label = Prop<std::optional<RowText>>(RowText::field(SharedString("v")));
        c.label_class = Prop<std::optional<SharedString>>(SharedString("text-[10px] text-[#0f172a]"));
        marks.push_back(marks_styled("stroke-[#ffffff]", ComponentElement<cell::Cell>(std::move(c)).into_element()));
    };
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(stage.listing(),
              "#1 0,0 320x200\n"
              "  #3 0,0 320x200\n"
              "    #7 16,16 320x200\n"
              "      #9 [frame] 36,36 280x160\n"
              "        #11 36,36 280x160 image\n"
              "          #13 36,36 280x160\n"
              "            #15 36,36 280x160\n"
              "              #17 36,36 280x160\n"
              "                #19 28,28 296x176\n"
              "                #21 36,36 280x160\n"
              "                  #23 106,76 0x0\n"
              "                    #25 103,70 7x12 \"1\"\n"
              "                  #29 246,76 0x0\n"
              "                    #31 243,70 7x12 \"2\"\n"
              "                  #35 106,156 0x0\n"
              "                    #37 103,150 7x12 \"3\"\n"
              "                  #41 246,156 0x0\n"
              "                    #43 243,150 7x12 \"4\"\n"
              "  #5 0,200 320x0\n");
}

// --- an interrupted pose change ---

// Six dots of radius 6 at x = 56·i moving under a ten-second update timing from the value 2 to 7;
// 40 % of the way (at 4) the values change again, to 1. The first frame after the second change
// shows the dots where they stood (not at 2, nor at 7, nor at 1), and half way through the second
// change they stand half way from 4 to 1; at the end where a plot made with the values draws them.
TEST(PlotMarksMoreStage, AnInterruptedPoseChangeGoesOnFromThePictureOnScreen) {
    const auto page = [](std::vector<double> first, bool moving) {
        MarksPage p;
        p.first = Rows::from_columns({{"v", std::move(first)}});
        p.dress = [moving](PlotProps& props, std::vector<builder::ElNode>& marks) {
            props.y_scale = Prop<std::optional<scale::Scale>>(marks_linear(0, 10));
            props.x_scale = Prop<std::optional<scale::Scale>>(marks_linear(-0.5, 5.5));
            if (moving) props.motion = Prop<std::optional<PlotMotion>>(marks_motion(std::nullopt, 10'000));
            dot::DotProps d = dot::DotProps::initial();
            d.value = Prop<std::optional<RowAccessor>>(marks_field("v"));
            d.r = Prop<dot::DotRadius>(dot::DotRadius{6.0f});
            marks.push_back(marks_styled("fill-[#0ea5e9]", ComponentElement<dot::Dot>(std::move(d)).into_element()));
        };
        return p;
    };
    MarksPage moving = page(std::vector<double>(6, 2.0), true);
    WidgetStage stage(moving.build(), {.width = 320, .height = 200, .max_frames = 1});
    ASSERT_TRUE(stage.started());
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float fx = static_cast<float>(frame->frame.x), fy = static_cast<float>(frame->frame.y);
    // Where the dots' centres stand, in values: the middle of the ink down the middle of each dot.
    const auto values = [&](const kiv_host::canvas::Image& shot) {
        const float k = marks_scale(shot, 320);
        std::vector<float> out;
        for (int i = 0; i < 6; ++i) {
            const float cx = fx + 280.0f * (static_cast<float>(i) + 0.5f) / 6.0f;
            float top = -1, bottom = -1;
            for (float y = fy - 10; y < fy + 160; y += 0.5f / k)
                if (!marks_white(marks_rgb(shot, k, cx, y))) {
                    if (top < 0) top = y;
                    bottom = y;
                }
            out.push_back(top < 0 ? -100.0f : (160.0f - ((top + bottom) / 2 - fy)) / 16.0f);
        }
        return out;
    };
    const auto near = [](const std::vector<float>& got, float want, float within) {
        for (const float v : got)
            if (std::abs(v - want) > within) return false;
        return true;
    };
    (void)stage.change([&] { (*moving.rows)->set(Rows::from_columns({{"v", std::vector<double>(6, 7.0)}})); });
    (void)stage.app().advance(Duration::from_millis(4000));
    const auto before = stage.screenshot();
    ASSERT_TRUE(before);
    const auto at = values(*before);
    EXPECT_TRUE(near(at, 4.0f, 0.15f)) << ::testing::PrintToString(at);
    (void)stage.change([&] { (*moving.rows)->set(Rows::from_columns({{"v", std::vector<double>(6, 1.0)}})); });
    const auto after = stage.screenshot();
    ASSERT_TRUE(after);
    const auto next = values(*after);
    EXPECT_TRUE(near(next, at.front(), 0.06f)) << "the first frame after the change: " << ::testing::PrintToString(next)
                                                << " against " << ::testing::PrintToString(at);
    auto caught = kiv_host::testing::compare_images(*after, *before, "plot_dots_caught_up",
                                                    {.channel = 8, .pixel_share = 0.002});
    EXPECT_TRUE(caught) << caught.message;
    (void)stage.app().advance(Duration::from_millis(5000));
    const auto half = stage.screenshot();
    ASSERT_TRUE(half);
    const auto halfway = values(*half);
    EXPECT_TRUE(near(halfway, (at.front() + 1) / 2, 0.15f)) << ::testing::PrintToString(halfway);
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(2000));
    WidgetStage made(page(std::vector<double>(6, 1.0), false).build(), {.width = 320, .height = 200});
    ASSERT_TRUE(made.started());
    const auto landed = stage.screenshot(), direct = made.screenshot();
    ASSERT_TRUE(landed && direct);
    auto same = kiv_host::testing::compare_images(*landed, *direct, "plot_dots_caught_up_done");
    EXPECT_TRUE(same) << same.message;
}

// A pie or a heat map changing under a ten-second update timing from `a` to `b`, interrupted 40 %
// of the way by a change to `c`: the first frame after the interruption is the picture on screen
// before it (which is neither the picture of `a`, of `b` nor of `c`), and the change lands on the
// picture of a plot made with `c`.
TEST(PlotMarksMoreStage, AnInterruptedPieOrHeatMapGoesOnFromThePictureOnScreen) {
    using Dress = std::function<void(PlotProps&, std::vector<builder::ElNode>&)>;
    const auto pie_marks = [](PlotProps& props, std::vector<builder::ElNode>& marks) {
        scale::OrdinalScale o;
        for (const char* n : {"a", "b", "c", "d"}) o.domain.push_back(SharedString(n));
        for (const char* c : {"#2563eb", "#f97316", "#16a34a", "#db2777"}) o.range.push_back(marks_color(c));
        props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{o});
        pie::PieProps p = pie::PieProps::initial();
        p.value = Prop<std::optional<RowAccessor>>(marks_field("v"));
        p.inner_radius = Prop<DefiniteLength>(DefiniteLength::fraction(0.4f));
        p.color = Prop<std::optional<RowText>>(RowText::native([](size_t i) { return SharedString(std::string(1, char('a' + i % 4))); }));
        marks.push_back(ComponentElement<pie::Pie>(std::move(p)).into_element());
    };
    const std::vector<double> week{3, 7, 2, 9, 5, 6, 4, 8, 1, 5, 7, 3};
    std::vector<double> reversed(week.rbegin(), week.rend());
    const struct {
        const char* name;
        Dress dress;
        std::vector<double> a, b, c;
    } cases[] = {
        {"pie", pie_marks, {4, 3, 2, 1}, {1, 1, 1, 5}, {2, 2, 2, 2}},
        {"cells", marks_heat_map, week, reversed, {7, 3, 3, 7, 2, 9, 5, 6, 4, 8, 1, 5}},
    };
    const kiv_host::testing::Tolerance close{.channel = 8, .pixel_share = 0.002};
    for (const auto& c : cases) {
        const auto page = [&c](const std::vector<double>& first, bool moving) {
            MarksPage p;
            p.first = Rows::from_columns({{"v", first}});
            const Dress dress = c.dress;
            p.dress = [dress, moving](PlotProps& props, std::vector<builder::ElNode>& marks) {
                dress(props, marks);
                if (moving) props.motion = Prop<std::optional<PlotMotion>>(marks_motion(std::nullopt, 10'000));
            };
            return p;
        };
        const auto picture_of = [&page](const std::vector<double>& values) {
            WidgetStage made(page(values, false).build(), {.width = 320, .height = 200});
            EXPECT_TRUE(made.started());
            return made.screenshot();
        };
        const auto of_a = picture_of(c.a), of_b = picture_of(c.b), of_c = picture_of(c.c);
        ASSERT_TRUE(of_a && of_b && of_c) << c.name;
        MarksPage moving = page(c.a, true);
        WidgetStage stage(moving.build(), {.width = 320, .height = 200, .max_frames = 1});
        ASSERT_TRUE(stage.started()) << c.name;
        (void)stage.change([&] { (*moving.rows)->set(Rows::from_columns({{"v", c.b}})); });
        (void)stage.app().advance(Duration::from_millis(4000));
        const auto before = stage.screenshot();
        ASSERT_TRUE(before) << c.name;
        for (const auto& other : {of_a, of_b, of_c})
            EXPECT_FALSE(kiv_host::testing::images_match(*before, *other, close)) << c.name << ": part of the way";
        (void)stage.change([&] { (*moving.rows)->set(Rows::from_columns({{"v", c.c}})); });
        const auto after = stage.screenshot();
        ASSERT_TRUE(after) << c.name;
        auto caught = kiv_host::testing::compare_images(*after, *before, fmt::format("plot_caught_up_{}", c.name), close);
        EXPECT_TRUE(caught) << c.name << ": " << caught.message;
        for (int i = 0; i < 6; ++i) (void)stage.app().advance(Duration::from_millis(2000));
        const auto landed = stage.screenshot();
        ASSERT_TRUE(landed) << c.name;
        auto same = kiv_host::testing::compare_images(*landed, *of_c, fmt::format("plot_caught_up_{}_done", c.name));
        EXPECT_TRUE(same) << c.name << ": " << same.message;
    }
}

// --- from a script bundle ---

kiv_platform_macos::testing::StageOptions marks_script_window(std::string_view source) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(source);
    kiv_platform_macos::testing::StageOptions options;
    options.width = 320;
    options.height = 200;
    options.name = "Marks";
    options.script = std::move(script);
    return options;
}

// A million rows made by the script and passed to the plot as an app passes its data: the sine of
// `marks_sine`, stroked as the native line is, where the widget stage puts its plot (36 points in).
constexpr std::string_view MARKS_MILLION_BUNDLE = R"(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { Plot, Line } from "kiv/base/plot";

const n = 1000000;
const rows = new Array(n);
for (let i = 0; i < n; i++) rows[i] = { v: 5 + 4 * Math.sin(2 * Math.PI * 3 * i / (n - 1)) };

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff", paddingLeft: 36, paddingTop: 36 });
  const frame = element("view");
  prop(frame, "style", { width: 280, height: 160, display: "grid" });
  const w = element("view");
  prop(w, "style", { position: "absolute", top: 0, left: 0, right: 0, bottom: 0, stroke: "#1d4ed8", strokeWidth: 2 });
  append(w, Line({ y: "v", curve: "linear" }));
  append(frame, Plot({ data: rows, yScale: { type: "linear", domain: [0, 10] }, children: [w] }));
  append(page, frame);
  return page;
}

mount(Page);
)";

// A million points from a script bundle: the line draws what the native line through a thousand
// points of the same sine draws, recorded with at most four points a device column.
TEST(PlotMarksMoreScript, AMillionPointLineFromAScriptBundle) {
    kiv_platform_macos::testing::AppStage stage(kiv_core::element::component::Root{}, marks_script_window(MARKS_MILLION_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    const float k = marks_scale(*shot, 320);
    const size_t ops = marks_path_ops(stage);
    EXPECT_LE(ops, static_cast<size_t>(4 * 280 * k) + 64) << "the recording keeps four points a device column";
    EXPECT_GT(ops, static_cast<size_t>(280 * k)) << "and at least one";
    WidgetStage few(marks_sine_page(1000).build(), {.width = 320, .height = 200});
    ASSERT_TRUE(few.started());
    const auto thin = few.screenshot();
    ASSERT_TRUE(thin);
    auto same = kiv_host::testing::compare_images(*shot, *thin, "plot_marks_script_million",
                                                  {.channel = 64, .pixel_share = 0.002});
    EXPECT_TRUE(same) << same.message;
}

// Dots from a script: sized through a square-root radius scale by a function of the row (answered
// through the engine's tasks), a hover dot from the mark's class, the pointer's row reported.
constexpr std::string_view MARKS_DOTS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Dot } from "kiv/base/plot";

const hovered = signal("none");
const rows = [
  { v: 3, size: 1 }, { v: 7, size: 4 }, { v: 2, size: 9 }, { v: 9, size: 16 }, { v: 5, size: 25 }, { v: 6, size: 100 },
];

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 36, paddingTop: 20 });
  const frame = element("view");
  prop(frame, "style", { width: 250, height: 150, display: "grid" });
  const w = element("view");
  prop(w, "style", { position: "absolute", top: 0, left: 0, right: 0, bottom: 0, fill: "#38bdf8", stroke: "#0369a1" });
  append(w, Dot({
    value: "v",
    r: (row) => row.size,
    rScale: { type: "sqrt", range: [3, 18] },
    hoverDotClass: "rounded-full border-2 border-[#0f172a]",
  }));
  append(frame, Plot({
    data: rows,
    yScale: { type: "linear", domain: [0, 10] },
    onHoverChange: (e) => hovered.set(e.index === null ? "none" : "row " + e.index),
    children: [w],
  }));
  append(page, frame);
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => hovered());
  append(page, text);
  return page;
}

mount(Page);
)";

kiv_host::testing::ImageMatch marks_script_matches(kiv_platform_macos::testing::AppStage& stage, const char* name) {
    const auto shot = stage.screenshot();
    if (!shot) return {false, "no screenshot"};
    return kiv_host::testing::compare_to_reference(*shot, fmt::format("kiv-base/tests/reference/{}.png", name),
                                                   {.channel = 2, .pixel_share = 0.001});
}

// Six rows stand 50 points apart from x = 36, the values 0 … 10 over 150 points from y = 20: row 3
// (value 9) stands at (186, 35).
TEST(PlotMarksMoreScript, DotsFromAScriptBundle) {
    kiv_platform_macos::testing::AppStage stage(kiv_core::element::component::Root{}, marks_script_window(MARKS_DOTS_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (int i = 0; i < 5; ++i) (void)stage.advance(Duration::from_millis(50));
    auto picture = marks_script_matches(stage, "plot_script_dots");
    EXPECT_TRUE(picture) << picture.message;
    ASSERT_TRUE(stage.mouse_move(188, 37));
    EXPECT_TRUE(stage.find_text("row 3")) << stage.listing();
    auto hovered = marks_script_matches(stage, "plot_script_dots_hover_row3");
    EXPECT_TRUE(hovered) << hovered.message;
    ASSERT_TRUE(stage.mouse_move(60, 150));
    EXPECT_TRUE(stage.find_text("none")) << "far from every dot. " << stage.listing();
}

}  // namespace
}  // namespace kiv_base::plot
