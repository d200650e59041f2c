// The bar mark: band arithmetic and the rectangles of grouped, stacked, reversed and capped bands,
// the decoders of its base and corner radii; on the widget stage grouped, stacked, negative and
// horizontal bars with labels, the staggered grow-in part of the way, dimming under the pointer,
// the band-scale warning and a grow-in of more bars than a drawing can animate.

#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"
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
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;
using bar::Percentage;
using bar::RowText;

scale::AxisMap bar_test_band(size_t count, float length, float inner, std::optional<float> max, float group,
                             bool reverse) {
    scale::BandMap m;
    m.count = count;
    m.start = 0;
    m.width = length;
    m.padding_inner = inner;
    m.max_band_width = max;
    m.group_padding = group;
    m.reverse = reverse;
    return scale::AxisMap{m};
}

const scale::AxisMap BAR_TEST_VALUES =
    scale::AxisMap::linear(scale::LinearScale{scale::Domain{-10, 10}, false}, {-10, 10}, 200, 0, std::nullopt);

bar::BarPlace bar_test_place(uint64_t id, size_t slot, std::vector<std::pair<double, double>> spans) {
    bar::BarPlace p;
    p.id = id;
    p.slot = slot;
    std::vector<double> bases;
    for (const auto& s : spans) bases.push_back(s.first);
    p.spans = share(std::move(spans));
    p.bases = share(std::move(bases));
    return p;
}

std::string bar_test_rect(const bar::BarRect& r) {
    return fmt::format("row {} pos {:.2f} size {:.2f} center {:.2f} {:.0f}..{:.0f} from {:.0f}", r.row, r.pos, r.size,
                       r.center, r.low, r.high, r.base);
}

Lines bar_test_rects(const std::optional<bar::Geometry>& g) {
    Lines out;
    if (g)
        for (const auto& r : g->rects) out.push_back(bar_test_rect(r));
    return out;
}

TEST(PlotBarGeometry, BandsSlotsAndSpans) {
    const double nan = std::nan("");
    const struct {
        const char* what;
        scale::AxisMap band;
        bar::BarPlace place;
        size_t groups;
        Lines rects;
    } cases[] = {
        {"one mark takes the whole band",
         bar_test_band(4, 400, 0, std::nullopt, 0.1f, false),
         bar_test_place(0, 0, {{0, 5}, {0, -5}, {0, 0}, {nan, 3}}),
         1,
         {"row 0 pos 0.00 size 100.00 center 50.00 100..50 from 100",
          "row 1 pos 100.00 size 100.00 center 150.00 100..150 from 100"}},
        {"the second of two groups, one group step on",
         bar_test_band(2, 200, 0, 40.0f, 0.1f, false),
         bar_test_place(7, 1, {{0, 5}, {0, 2}}),
         2,
         {fmt::format("row 0 pos {:.2f} size {:.2f} center 50.00 100..50 from 100", 30 + 40 / 1.9, 0.9 * 40 / 1.9),
          fmt::format("row 1 pos {:.2f} size {:.2f} center 150.00 100..80 from 100", 130 + 40 / 1.9, 0.9 * 40 / 1.9)}},
        {"a capped band centred in its band",
         bar_test_band(2, 200, 0, 40.0f, 0, false),
         bar_test_place(0, 0, {{0, 5}}),
         1,
         {"row 0 pos 30.00 size 40.00 center 50.00 100..50 from 100"}},
        {"reversed: row 0 in the last band",
         bar_test_band(3, 300, 0, std::nullopt, 0, true),
         bar_test_place(0, 0, {{0, 5}, {2, 4}}),
         1,
         {"row 0 pos 200.00 size 100.00 center 250.00 100..50 from 100",
          "row 1 pos 100.00 size 100.00 center 150.00 80..60 from 80"}},
        {"rows past the band count and a slot past the groups draw nothing",
         bar_test_band(1, 100, 0, std::nullopt, 0, false),
         bar_test_place(0, 0, {{0, 5}, {0, 6}}),
         1,
         {"row 0 pos 0.00 size 100.00 center 50.00 100..50 from 100"}},
        {"a slot past the groups", bar_test_band(2, 200, 0, std::nullopt, 0, false), bar_test_place(0, 3, {{0, 5}}), 2, {}},
        {"values past what a float holds", bar_test_band(2, 200, 0, std::nullopt, 0, false),
         bar_test_place(0, 0, {{0, 1e300}, {0, 1}}), 1, {"row 1 pos 100.00 size 100.00 center 150.00 100..90 from 100"}},
    };
    for (const auto& c : cases) {
        const auto g = bar::geometry_of(c.band, BAR_TEST_VALUES, c.place, c.groups, false, Axis::Y);
        ASSERT_TRUE(g) << c.what;
        EXPECT_EQ(bar_test_rects(g), c.rects) << c.what;
    }
    // Band arithmetic with padding: step = L / max(n − pi + 2·po, 1).
    const auto bands = bar::Bands::of(4, 0, 300, 0.2f, 0.1f, std::nullopt);
    EXPECT_FLOAT_EQ(bands.step, 300.0f / 4.0f);
    EXPECT_FLOAT_EQ(bands.width, 0.8f * 75.0f);
    EXPECT_EQ(bar::Bands::of(0, 0, 300, 0, 0, std::nullopt).step, 0.0f);
    EXPECT_FALSE(bar::geometry_of(BAR_TEST_VALUES, BAR_TEST_VALUES, bar_test_place(0, 0, {}), 1, false, Axis::Y))
        << "no band map, no geometry";
}

TEST(PlotBarProps, DecodersAndMessages) {
    kiv_core::element::component::TsTypes types;
    const auto rows = bar::BarProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (Lines{"value", "base", "stack", "scale", "cornerRadii", "stagger", "inactiveOpacity", "label", "labelClass",
                     "labelStyle", "backgroundClass", "backgroundStyle", "color"}));
    ScriptValues js;
    const struct {
        const char* json;
        const char* message;
    } radii[] = {
        {R"("4")", "expected a number or `{ topLeft?, topRight?, \u2026 }`, got \"4\""},
        {"-1", "expected a radius of 0 or more, got -1"},
        {R"({"topLeft":-1})", "`topLeft`: expected a radius of 0 or more, got -1"},
        {R"({"bottomLeft":"2"})", "`bottomLeft`: expected a radius of 0 or more, got \"2\""},
        {"[]", "expected a number or `{ topLeft?, topRight?, \u2026 }`, got []"},
    };
    for (const auto& r : radii) EXPECT_EQ(js.refusal(rows[4], r.json), r.message) << r.json;
    EXPECT_EQ(js.decoded<bar::BarCornerRadii>(rows[4], "4"), (bar::BarCornerRadii{4, 4, 4, 4}));
    EXPECT_EQ(js.decoded<bar::BarCornerRadii>(rows[4], R"({"topLeft":4,"topRight":null})"),
              (bar::BarCornerRadii{4, 0, 0, 0}));
    EXPECT_EQ(js.decoded<bar::BarCornerRadii>(rows[4], "-0"), (bar::BarCornerRadii{}));
    // A finite radius past the floats is the largest float, never infinity.
    constexpr float BIGGEST = std::numeric_limits<float>::max();
    EXPECT_EQ(js.decoded<bar::BarCornerRadii>(rows[4], "5.5e98"), (bar::BarCornerRadii{BIGGEST, BIGGEST, BIGGEST, BIGGEST}));
    EXPECT_EQ(js.decoded<bar::BarCornerRadii>(rows[4], R"({"bottomLeft":1e39})"), (bar::BarCornerRadii{0, 0, 0, BIGGEST}));
    EXPECT_EQ(js.refusal(rows[1], "true"), "expected a number, a field name or a function of a row, got true");
    EXPECT_EQ(js.decoded<bar::BarBase>(rows[1], "2"), (bar::BarBase{2.0}));
    EXPECT_EQ(js.decoded<bar::BarBase>(rows[1], R"("floor")"),
              (bar::BarBase{kiv_core::element::rows::RowAccessor::field(SharedString("floor"))}));
    EXPECT_EQ(js.refusal(rows[3], R"("y3")"), R"(expected one of "y" | "y2", got "y3")");
}

// --- on the stage ---

builder::ElNode bar_test_with(builder::ElNode element, std::vector<builder::ElNode> children) {
    for (auto& c : children) element.children.push_back(std::move(c));
    return element;
}

builder::ElNode bar_test_styled(const std::string& classes, builder::ElNode mark) {
    return builder::View()
        .app_class(SharedString(fmt::format("absolute inset-0 {}", classes)))
        .child(std::move(mark))
        .into_element();
}

bar::BarProps bar_test_bar(const char* field) {
    bar::BarProps p = bar::BarProps::initial();
    p.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString(field)));
    return p;
}

PlotMotion bar_test_motion(float appear_ms) {
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = appear_ms;
    m.appear = t;
    return m;
}

enum class BarTestChart { Grouped, Horizontal, NoBands };

struct BarStagePage {
    BarTestChart chart = BarTestChart::Grouped;
    std::optional<PlotMotion> motion;
    float stagger = 0;
    // The frame's width, settable once the page is built (280 points to start with).
    std::shared_ptr<std::optional<Signal<float>>> width = std::make_shared<std::optional<Signal<float>>>();
    // A fixed value domain, settable once the page is built; none: the domain the rows span.
    std::optional<scale::Domain> value_domain;
    std::shared_ptr<std::optional<Signal<std::optional<scale::Scale>>>> value_scale =
        std::make_shared<std::optional<Signal<std::optional<scale::Scale>>>>();

    WidgetStage::Build build() const {
        const BarTestChart chart_kind = chart;
        const std::optional<PlotMotion> moving = motion;
        const float spread = stagger;
        const auto frame_width = width;
        const auto domain = value_domain;
        const auto values = value_scale;
        return [chart_kind, moving, spread, frame_width, domain, values](const Notes&) -> builder::ElNode {
            *frame_width = Signal<float>::new_(280.0f);
            const Signal<float> w = **frame_width;
            PlotProps props = PlotProps::initial();
            if (domain) {
                *values = Signal<std::optional<scale::Scale>>::new_(scale::Scale{scale::LinearScale{*domain, false}});
                props.y_scale = Prop<std::optional<scale::Scale>>(
                    kiv_core::element::reactive::reactive_of<std::optional<scale::Scale>>(**values));
            }
            props.data = Prop<Rows>(Rows::from_columns(
                {{"a", {4, 7, -3, 5}}, {"b", {2, 5, 4, -2}}, {"c", {3, 1, 2, 3}}}));
            scale::BandScale bands;
            bands.padding_inner = 0.2f;
            bands.group_padding = 0.1f;
            if (chart_kind == BarTestChart::Grouped) props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
            if (chart_kind == BarTestChart::Horizontal) props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
            props.motion = Prop<std::optional<PlotMotion>>(moving);
            if (moving) props.appear_generation = Prop<std::optional<appear::AppearKey>>(appear::AppearKey{1.0});
            props.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("a")));
            std::vector<builder::ElNode> marks;
            auto plain = bar_test_bar("a");
            plain.label = Prop<std::optional<RowText>>(RowText::field(SharedString("a")));
            plain.label_class = Prop<std::optional<SharedString>>(SharedString("text-[10px] text-[#0f172a] px-[2px]"));
            plain.corner_radii = Prop<bar::BarCornerRadii>(bar::BarCornerRadii{4, 4, 0, 0});
            plain.stagger = Prop<Percentage>(Percentage(spread));
            marks.push_back(bar_test_styled("fill-[#2563eb]", ComponentElement<bar::Bar>(std::move(plain)).into_element()));
            auto lower = bar_test_bar("b");
            lower.stack = Prop<std::optional<SharedString>>(SharedString("s"));
            lower.stagger = Prop<Percentage>(Percentage(spread));
            marks.push_back(bar_test_styled("fill-[#f59e0b]", ComponentElement<bar::Bar>(std::move(lower)).into_element()));
            auto upper = bar_test_bar("c");
            upper.stack = Prop<std::optional<SharedString>>(SharedString("s"));
            upper.stagger = Prop<Percentage>(Percentage(spread));
            upper.label = Prop<std::optional<RowText>>(RowText::field(SharedString("c")));
            upper.label_class = Prop<std::optional<SharedString>>(SharedString("text-[10px] text-[#7c2d12] px-[2px]"));
            upper.background_class = Prop<std::optional<SharedString>>(SharedString("bg-linear-to-b from-[#22c55e] to-[#14532d]"));
            marks.push_back(bar_test_styled("", ComponentElement<bar::Bar>(std::move(upper)).into_element()));
            auto plot = bar_test_with(ComponentElement<Plot>(std::move(props)).into_element(), std::move(marks));
            return builder::View()
                .app_class(SharedString("w-[320px] h-[200px] p-[20px] bg-white"))
                .child(builder::View()
                           .test_id("frame")
                           .app_class(SharedString("grid h-[160px]"))
                           .style_with([w](kiv_core::element::style::StyleRefinement& r) {
                               kiv_core::element::style::setters::length(
                                   r, kiv_core::style::StyleKey::Width,
                                   kiv_core::geometry::Length(kiv_core::geometry::Points(w.get())));
                           })
                           .child(std::move(plot)))
                .into_element();
        };
    }
};

// The page is 320 × 200 at (16, 16): the windows below are 16 points larger each way. The value
// axis leaves room for the bars' labels: the "-3" below the negative vertical bar and the "7" right
// of the longest horizontal bar stay inside the frame.
TEST(PlotBarStage, GroupedStackedAndNegativeBarsWithLabels) {
    BarStagePage page;
    WidgetStage stage(page.build(), {.width = 336, .height = 216});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto picture = stage.matches("plot_bars_grouped");
    EXPECT_TRUE(picture) << picture.message;
}

// Narrowed to 200 points the plot lays its bands out again: the bars, their labels and the stacked
// bars' background all follow, drawn at the new width.
TEST(PlotBarStage, AResizeDrawsTheBarsAtTheNewWidth) {
    BarStagePage page;
    WidgetStage stage(page.build(), {.width = 336, .height = 216});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.change([&] { (*page.width)->set(200.0f); }));
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->frame.width, 200);
    auto picture = stage.matches("plot_bars_resized");
    EXPECT_TRUE(picture) << picture.message;
    ASSERT_TRUE(stage.change([&] { (*page.width)->set(280.0f); }));
    auto back = stage.matches("plot_bars_grouped");
    EXPECT_TRUE(back) << "back at its first width, the first picture. " << back.message;
}

// A week of bars with their values on them, one below zero at the bottom of the value axis, with a
// category axis below and a value axis on the left, all with default props: the bars' labels show
// whole inside the plot's frame and stand on no other label. The negative bar's "-4.5" keeps clear of
// the axis below it, and its category "Wed" stays under the axis.
TEST(PlotBarStage, LabelsOfNegativeBarsKeepClearOfTheCategoryAxis) {
    WidgetStage stage(
        [](const Notes&) -> builder::ElNode {
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"a", {3.5, 5.5, -4.5, 2.5}}}));
            scale::BandScale bands;
            bands.padding_inner = 0.2f;
            bands.domain = share(std::vector<SharedString>{SharedString("Mon"), SharedString("Tue"),
                                                           SharedString("Wed"), SharedString("Thu")});
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
            auto bar = bar_test_bar("a");
            bar.label = Prop<std::optional<RowText>>(RowText::field(SharedString("a")));
            std::vector<builder::ElNode> marks;
            marks.push_back(bar_test_styled("fill-[#2563eb]", ComponentElement<bar::Bar>(std::move(bar)).into_element()));
            axis::PlotAxisProps left = axis::PlotAxisProps::initial();
            left.placement = Prop<axis::AxisPlacement>(axis::AxisPlacement::Left);
            marks.push_back(ComponentElement<axis::PlotAxis>(std::move(left)).into_element());
            marks.push_back(ComponentElement<axis::PlotAxis>(axis::PlotAxisProps::initial()).into_element());
            auto plot = bar_test_with(ComponentElement<Plot>(std::move(props)).into_element(), std::move(marks));
            return builder::View()
                .app_class(SharedString("w-[300px] h-[240px] p-[40px] bg-white"))
                .child(builder::View().test_id("frame").app_class(SharedString("grid w-[220px] h-[160px]")).child(std::move(plot)))
                .into_element();
        },
        {.width = 300, .height = 240});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    std::vector<WidgetView> labels;
    for (const auto& v : stage.views())
        if (!v.text.empty() && !v.hidden) labels.push_back(v);
    auto find = [&](const std::string& text) -> std::optional<kiv_host::geometry::Rect> {
        for (const auto& v : labels)
            if (v.text == text) return v.frame;
        return std::nullopt;
    };
    const auto minus = find("-4.5"), wed = find("Wed");
    ASSERT_TRUE(minus && wed) << stage.listing();
    // The value label ends above the category label begins.
    EXPECT_LE(minus->y + minus->height, wed->y) << stage.listing();
    // The value label stays inside the plot, above its bottom edge, where the category axis is.
    EXPECT_LE(minus->y + minus->height, frame->frame.y + frame->frame.height + 0.5) << stage.listing();
    // The bars' labels (the values with a decimal point: the axis ticks are whole numbers) show
    // whole inside the frame and stand on no other label.
    const auto& f = frame->frame;
    size_t marks = 0;
    for (const auto& a : labels) {
        if (a.text.find('.') == std::string::npos) continue;
        EXPECT_GE(a.frame.y, f.y - 0.5) << a.text << "\n" << stage.listing();
        ++marks;
        EXPECT_LE(a.frame.y + a.frame.height, f.y + f.height + 0.5) << a.text << "\n" << stage.listing();
        for (const auto& b : labels) {
            if (&a == &b) continue;
            const bool apart = a.frame.x + a.frame.width <= b.frame.x + 0.5 || b.frame.x + b.frame.width <= a.frame.x + 0.5 ||
                               a.frame.y + a.frame.height <= b.frame.y + 0.5 || b.frame.y + b.frame.height <= a.frame.y + 0.5;
            EXPECT_TRUE(apart) << a.text << " over " << b.text << "\n" << stage.listing();
        }
    }
    EXPECT_EQ(marks, 4u) << stage.listing();
    auto picture = stage.matches("plot_bars_negative_labels_clear_of_the_axis");
    EXPECT_TRUE(picture) << picture.message;
}

// A value axis on the left whose labels are wide ("−2,000"), in a plot at the page's left edge
// with default props: the plot leaves room beside its plotting area for them, so they show whole
// inside the plot's own bounds, and the bars and the category axis move over with the area.
TEST(PlotBarStage, ALeftAxisGetsTheRoomItsWidestLabelNeeds) {
    WidgetStage stage(
        [](const Notes&) -> builder::ElNode {
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"a", {1200, -2000, 800, 2000}}}));
            scale::BandScale bands;
            bands.padding_inner = 0.2f;
            bands.domain = share(std::vector<SharedString>{SharedString("Mon"), SharedString("Tue"),
                                                           SharedString("Wed"), SharedString("Thu")});
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
            std::vector<builder::ElNode> marks;
            marks.push_back(bar_test_styled("fill-[#2563eb]", ComponentElement<bar::Bar>(bar_test_bar("a")).into_element()));
            axis::PlotAxisProps left = axis::PlotAxisProps::initial();
            left.placement = Prop<axis::AxisPlacement>(axis::AxisPlacement::Left);
            marks.push_back(ComponentElement<axis::PlotAxis>(std::move(left)).into_element());
            marks.push_back(ComponentElement<axis::PlotAxis>(axis::PlotAxisProps::initial()).into_element());
            auto plot = bar_test_with(ComponentElement<Plot>(std::move(props)).into_element(), std::move(marks));
            return builder::View()
                .app_class(SharedString("w-[260px] h-[200px] pb-[24px] bg-white"))
                .child(builder::View().test_id("frame").app_class(SharedString("grid w-[260px] h-[176px]")).child(std::move(plot)))
                .into_element();
        },
        {.width = 276, .height = 216});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    size_t values = 0;
    for (const auto& v : stage.views()) {
        if (v.text.empty() || v.hidden || v.frame.y >= frame->frame.y + frame->frame.height) continue;
        // A value label: whole inside the plot, right of its left edge.
        ++values;
        EXPECT_GE(v.frame.x, frame->frame.x - 0.5) << v.text << "\n" << stage.listing();
    }
    EXPECT_GE(values, 3u) << stage.listing();
    auto picture = stage.matches("plot_bars_left_axis_wide_labels");
    EXPECT_TRUE(picture) << picture.message;
}

TEST(PlotBarStage, HorizontalBarsWithLabels) {
    BarStagePage page;
    page.chart = BarTestChart::Horizontal;
    WidgetStage stage(page.build(), {.width = 336, .height = 216});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto picture = stage.matches("plot_bars_horizontal");
    EXPECT_TRUE(picture) << picture.message;
}

// The bars grow out of their base, row after row, and the labels ride on their ends.
TEST(PlotBarStage, TheGrowInPartOfTheWay) {
    BarStagePage page;
    page.motion = bar_test_motion(1000);
    page.stagger = 0.5f;
    WidgetStage stage(page.build(), {.width = 336, .height = 216, .max_frames = 4});
    (void)stage.started();
    (void)stage.app().advance(Duration::from_millis(500));
    auto mid = stage.matches("plot_bars_grow_mid");
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    auto done = stage.matches("plot_bars_grouped");
    EXPECT_TRUE(done) << done.message;
}

// A new value domain tweens the bars, their stacks, their background and their labels over the
// plot's update timing; at the end they stand where a page made with that domain draws them.
TEST(PlotBarStage, AValueDomainChangeTweensTheBarsAndTheirLabels) {
    BarStagePage page;
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = 1000;
    m.update = t;
    page.motion = m;
    page.value_domain = scale::Domain{-4, 10};
    WidgetStage stage(page.build(), {.width = 336, .height = 216, .max_frames = 4});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto first = stage.screenshot();
    ASSERT_TRUE(first);
    (void)stage.change([&] { (*page.value_scale)->set(scale::Scale{scale::LinearScale{scale::Domain{-8, 20}, false}}); });
    (void)stage.app().advance(Duration::from_millis(400));
    auto mid = stage.matches("plot_bars_tween_mid");
    EXPECT_TRUE(mid) << mid.message;
    const auto halfway = stage.screenshot();
    ASSERT_TRUE(halfway);
    EXPECT_FALSE(kiv_host::testing::images_match(*halfway, *first)) << "on the way";
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    BarStagePage settled;
    settled.value_domain = scale::Domain{-8, 20};
    WidgetStage fresh(settled.build(), {.width = 336, .height = 216});
    ASSERT_TRUE(fresh.started());
    const auto made = fresh.screenshot();
    const auto landed = stage.screenshot();
    ASSERT_TRUE(made && landed);
    auto same = kiv_host::testing::compare_images(*landed, *made, "plot_bars_tween_done");
    EXPECT_TRUE(same) << same.message;
    EXPECT_FALSE(kiv_host::testing::images_match(*landed, *halfway)) << "past the middle of the way";
}

TEST(PlotBarStage, WithoutBandsNothingIsDrawn) {
    kiv_core::log::Capture log;
    BarStagePage page;
    page.chart = BarTestChart::NoBands;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto picture = stage.matches("plot_bars_none");
    EXPECT_TRUE(picture) << picture.message;
    const Lines warned = log.messages("kiv_base::plot::bar");
    EXPECT_EQ(warned, Lines(3, "`Bar` draws on a band scale: `xScale={ type: \"band\" }`")) << "once for each of the three bars";
}

// A grow-in of 100,000 staggered bars needs more animated values than one drawing reads: the
// bars past the limit stand at their place, the rest grows.
TEST(PlotBarStage, AGrowInOfMoreBarsThanADrawingAnimates) {
    kiv_core::log::Capture log;
    WidgetStage stage(
        [](const Notes&) -> builder::ElNode {
            std::vector<double> values(100000);
            for (size_t i = 0; i < values.size(); ++i) values[i] = 1.0 + static_cast<double>(i % 97);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", std::move(values)}}));
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.motion = Prop<std::optional<PlotMotion>>(bar_test_motion(1000));
            props.appear_generation = Prop<std::optional<appear::AppearKey>>(appear::AppearKey{1.0});
            auto bars = bar_test_bar("v");
            bars.stagger = Prop<Percentage>(Percentage(0.9f));
            auto plot = bar_test_with(ComponentElement<Plot>(std::move(props)).into_element(),
                                      {bar_test_styled("fill-[#2563eb]", ComponentElement<bar::Bar>(std::move(bars)).into_element())});
            return builder::View()
                .app_class(SharedString("w-[200px] h-[100px] bg-white"))
                .child(builder::View().app_class(SharedString("grid w-[200px] h-[100px]")).child(std::move(plot)))
                .into_element();
        },
        {.width = 200, .height = 100, .max_frames = 2});
    (void)stage.started();
    // At 15% the first rows grow, the rest of the animated third has not started, and the bars
    // past it stand at their place.
    (void)stage.app().advance(Duration::from_millis(150));
    auto mid = stage.matches("plot_bars_many_mid", {.channel = 8, .pixel_share = 0.01});
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    EXPECT_EQ(log.messages("kiv_base::plot::bar"),
              (Lines{"a drawing animates at most 65536 values: the other bars are drawn at their place"}))
        << "logged once however often the mark repaints";
}

// Square-cornered bars dimmed away from the hovered band: each keeps its own opacity.
TEST(PlotBarStage, SquareBarsDimmedAwayFromTheHoveredBand) {
    WidgetStage stage(
        [](const Notes&) -> builder::ElNode {
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", {4, 6, 3, 7, 5, 2}}}));
            scale::BandScale bands;
            bands.padding_inner = 0.1f;
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
            auto bars = bar_test_bar("v");
            bars.inactive_opacity = Prop<std::optional<Percentage>>(Percentage(0.3f));
            auto plot = bar_test_with(ComponentElement<Plot>(std::move(props)).into_element(),
                                      {bar_test_styled("fill-[#2563eb]", ComponentElement<bar::Bar>(std::move(bars)).into_element())});
            return builder::View()
                .app_class(SharedString("w-[240px] h-[120px] bg-white"))
                .child(builder::View().app_class(SharedString("grid w-[240px] h-[120px]")).child(std::move(plot)))
                .into_element();
        },
        {.width = 240, .height = 120});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto rest = stage.matches("plot_bars_square");
    EXPECT_TRUE(rest) << rest.message;
    (void)stage.hover(100, 60);
    (void)stage.app().advance(Duration::from_millis(500));
    auto dimmed = stage.matches("plot_bars_square_dimmed");
    EXPECT_TRUE(dimmed) << dimmed.message;
}

// Row colours from `color` through an ordinal colour scale: each bar takes its category's colour
// (the canvas sets no fill of its own), the rows of one category the same one.
TEST(PlotBarStage, RowColoursFromAnOrdinalColourScale) {
    WidgetStage stage(
        [](const Notes&) -> builder::ElNode {
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", {4, 6, 3, 7}}}));
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{0, 8}, false}});
            scale::OrdinalScale ordinal;
            for (const char* n : {"red", "green", "purple"}) ordinal.domain.push_back(SharedString(n));
            for (const char* c : {"#ef4444", "#22c55e", "#a855f7"})
                ordinal.range.push_back(kiv_core::color::Hsla::from_str(c).value());
            props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{ordinal});
            auto bars = bar_test_bar("v");
            bars.color = Prop<std::optional<RowText>>(RowText::native([](size_t i) {
                const char* names[] = {"green", "red", "purple", "green"};
                return SharedString(names[i % 4]);
            }));
            auto plot = bar_test_with(ComponentElement<Plot>(std::move(props)).into_element(),
                                      {bar_test_styled("", ComponentElement<bar::Bar>(std::move(bars)).into_element())});
            return builder::View()
                .app_class(SharedString("w-[240px] h-[120px] bg-white"))
                .child(builder::View().app_class(SharedString("grid w-[240px] h-[120px]")).child(std::move(plot)))
                .into_element();
        },
        {.width = 240, .height = 120});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto image = stage.screenshot();
    ASSERT_TRUE(image);
    const float k = static_cast<float>(image->width()) / 240.0f;
    // Four bands of 60 points from x = 16; every bar reaches below y = 16 + 100.
    const auto at = [&](float x) {
        const uint32_t argb = image->pixel(static_cast<int>((16 + x) * k), static_cast<int>((16 + 100) * k));
        return fmt::format("#{:06x}", argb & 0xffffff);
    };
    EXPECT_EQ(at(30), "#22c55e");
    EXPECT_EQ(at(90), "#ef4444");
    EXPECT_EQ(at(150), "#a855f7");
    EXPECT_EQ(at(210), "#22c55e");
}

// Square bars growing in together share one grow transform while their colours change from row to
// row and the pointer dims all but one band: each bar keeps its own colour and opacity all the way
// up, and nothing above where it has grown to.
TEST(PlotBarStage, BarsGrowingTogetherKeepTheirColoursAndOpacities) {
    WidgetStage stage(
        [](const Notes&) -> builder::ElNode {
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", {4, 6, 3, 7, 8, 5}}}));
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{0, 8}, false}});
            props.motion = Prop<std::optional<PlotMotion>>(bar_test_motion(1000));
            props.appear_generation = Prop<std::optional<appear::AppearKey>>(appear::AppearKey{1.0});
            scale::OrdinalScale ordinal;
            for (const char* n : {"red", "green"}) ordinal.domain.push_back(SharedString(n));
            for (const char* c : {"#ef4444", "#22c55e"}) ordinal.range.push_back(kiv_core::color::Hsla::from_str(c).value());
            props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{ordinal});
            auto bars = bar_test_bar("v");
            // Two neighbours alike, then a change: red red green red green green.
            bars.color = Prop<std::optional<RowText>>(RowText::native([](size_t i) {
                const char* names[] = {"red", "red", "green", "red", "green", "green"};
                return SharedString(names[i % 6]);
            }));
            bars.inactive_opacity = Prop<std::optional<Percentage>>(Percentage(0.3f));
            auto plot = bar_test_with(ComponentElement<Plot>(std::move(props)).into_element(),
                                      {bar_test_styled("", ComponentElement<bar::Bar>(std::move(bars)).into_element())});
            return builder::View()
                .app_class(SharedString("w-[240px] h-[120px] bg-white"))
                .child(builder::View().app_class(SharedString("grid w-[240px] h-[120px]")).child(std::move(plot)))
                .into_element();
        },
        {.width = 240, .height = 120, .max_frames = 4});
    (void)stage.started();
    (void)stage.app().advance(Duration::from_millis(500));
    const auto image = stage.screenshot();
    ASSERT_TRUE(image);
    const float k = static_cast<float>(image->width()) / 240.0f;
    // Six bands of 40 points from x = 16; at half way the shortest bar still reaches down to y = 16 + 100
    // and the tallest stops short of half the plot's height.
    const auto at = [&](const std::shared_ptr<kiv_host::canvas::Image>& picture, float x, float y) {
        const uint32_t argb = picture->pixel(static_cast<int>((16 + x) * k), static_cast<int>(y * k));
        return fmt::format("#{:06x}", argb & 0xffffff);
    };
    const char* colours[] = {"#ef4444", "#ef4444", "#22c55e", "#ef4444", "#22c55e", "#22c55e"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(at(image, 20.0f + 40.0f * float(i), 16 + 100), colours[i]) << "bar " << i;
        EXPECT_EQ(at(image, 20.0f + 40.0f * float(i), 40), "#ffffff") << "above bar " << i;
    }
    // The pointer over the third band while the bars grow (at 70% of the way): it keeps its colour,
    // the others on both sides fade towards the white under them.
    (void)stage.hover(16 + 100, 60);
    (void)stage.app().advance(Duration::from_millis(200));
    const auto dimmed = stage.screenshot();
    ASSERT_TRUE(dimmed);
    EXPECT_EQ(at(dimmed, 100, 16 + 100), "#22c55e");
    for (int i : {0, 1, 3, 4, 5}) {
        const uint32_t full = std::stoul(colours[i] + 1, nullptr, 16);
        const uint32_t got = dimmed->pixel(static_cast<int>((36.0f + 40.0f * float(i)) * k), static_cast<int>((16 + 100) * k));
        uint32_t lighter = 0;
        for (int shift : {0, 8, 16}) {
            EXPECT_GE((got >> shift) & 255, (full >> shift) & 255) << "bar " << i;
            lighter += ((got >> shift) & 255) - ((full >> shift) & 255);
        }
        EXPECT_GT(lighter, 60u) << "bar " << i << " is dimmed";
    }
}

}  // namespace
}  // namespace kiv_base::plot
