// The plot frame on the widget stage over many values and in its mounted tree: a grid of a million
// values, the pointer over a million rows, where labels and tick marks mount, a band axis's labels
// capped, the plot's accessibility value and the shades over a scale's domain.

#include "kiv-base/tests/plot_frame_stage_support.h"

#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/axis/grid.h"
#include "kiv-base/plot/marks/label.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/log/log.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// Every drawing the surface's canvas views show.
void plot_frame_drawings(const kiv_platform_macos::view::NativeView& native,
                         std::vector<std::shared_ptr<const kiv_core::canvas::Drawing>>& out) {
    using kiv_platform_macos::view::KivView;
    if (const auto* kiv = KivView::from(const_cast<kiv_platform_macos::view::NativeView*>(&native)))
        if (const auto& canvas = kiv->state().parts().canvas; canvas && canvas->drawing)
            out.push_back(canvas->drawing);
    for (const auto& sub : native.subviews())
        if (sub) plot_frame_drawings(*sub, out);
}

// A grid given a million values draws them as one path, two segments a line, with one stroke.
TEST(PlotFrameStage, AMillionGridValuesDrawAsOnePathWithOneStroke) {
    constexpr size_t count = 1'000'000;
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = static_cast<double>(i) / 10.0;
    WidgetStage stage(
        [values](const Notes& notes) {
            grid::GridProps lines = grid::GridProps::initial();
            lines.y = Prop<grid::GridValues>(grid::GridValues(values));
            std::vector<builder::ElNode> parts;
            parts.push_back(builder::View()
                                .app_class(SharedString("absolute inset-0 text-[#cbd5e1]"))
                                .child(ComponentElement<grid::Grid>(std::move(lines)).into_element())
                                .into_element());
            return plot_frame_page(notes, Rows::from_columns({{"v", {0, 100'000}}}), std::nullopt,
                                   std::move(parts));
        },
        {.width = 280, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    std::vector<std::shared_ptr<const kiv_core::canvas::Drawing>> drawings;
    if (const auto& root = stage.app().root_view()) plot_frame_drawings(*root, drawings);
    namespace cv = kiv_core::canvas;
    size_t strokes = 0, moves = 0, lines = 0;
    for (const auto& d : drawings)
        for (const auto& op : d->ops) {
            const auto count_segment = [&](const cv::PathOp& segment) {
                if (std::holds_alternative<cv::path::MoveTo>(segment)) ++moves;
                if (std::holds_alternative<cv::path::LineTo>(segment)) ++lines;
            };
            if (const auto* p = std::get_if<cv::op::Path>(&op)) count_segment(p->segment);
            if (const auto* stroke = std::get_if<cv::op::Stroke>(&op)) {
                ++strokes;
                if (stroke->path && stroke->path->ops)
                    for (const auto& q : *stroke->path->ops) count_segment(q);
            }
        }
    EXPECT_EQ(strokes, 1u);
    EXPECT_EQ(moves, count);
    EXPECT_EQ(lines, count);
}

// A million rows by field name: the pointer highlights the row whose x lies nearest, the lowest
// of the rows at one place and the lower side on equal distance, over an increasing and a
// decreasing x axis. Rows i stand at x = 2 × ⌊i / 10,000⌋ (reversed, 240 minus that) on a
// domain of 0 … 240 over 240 points: 10,000 rows at each of 0, 2, …, 198.
TEST(PlotFrameStage, ThePointerOverAMillionRowsByFieldNameFindsTheNearestRow) {
    constexpr size_t count = 1'000'000;
    std::vector<double> t(count);
    for (size_t i = 0; i < count; ++i) t[i] = 2.0 * static_cast<double>(i / 10'000);
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reversed" : "increasing");
        WidgetStage stage(
            [t, reverse](const Notes& notes) {
                scale::LinearScale linear{scale::Domain{0, 240}, reverse};
                return plot_frame_page(notes, Rows::from_columns({{"t", t}}), scale::Scale{linear}, {},
                                       RowAccessor::field(SharedString("t")));
            },
            {.width = 280, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        const auto frame = stage.view("frame");
        ASSERT_TRUE(frame);
        const struct {
            float x;  // along the domain
            const char* note;
        } moves[] = {
            {50.6f, "hoverChange 250000"},   // nearest 50
            {51.4f, "hoverChange 260000"},   // nearest 52
            {51.0f, "hoverChange 250000"},   // between 50 and 52: the lower rows
            {230.0f, "hoverChange 990000"},  // past the last place, 198
            {0.4f, "hoverChange 0"},
        };
        for (const auto& m : moves) {
            stage.clear_notes();
            const float local = reverse ? 240.0f - m.x : m.x;
            ASSERT_TRUE(stage.hover(static_cast<float>(frame->frame.x) + local,
                                    static_cast<float>(frame->frame.y) + 80));
            EXPECT_EQ(stage.notes(), (std::vector<std::string>{m.note})) << m.x;
        }
    }
}

// A 240 × 160 plot over five rows with a fixed y domain 0 … 10 and an axis on each side, each with
// tick marks of a size of its own and labels "<side letter><value>": bottom and left outside,
// top and right inside.
builder::ElNode plot_frame_four_sides() {
    PlotProps props = PlotProps::initial();
    props.data = Prop<Rows>(Rows::from_columns({{"v", {3, 7, 2, 9, 5}}}));
    props.y_scale =
        Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{0, 10}, false}});
    const struct {
        axis::AxisPlacement side;
        axis::AxisLabelPlacement labels;
        std::vector<double> ticks;
        const char* letter;
        const char* tick_class;
    } axes[] = {
        {axis::AxisPlacement::Bottom,
         axis::AxisLabelPlacement::Outside,
         {0, 1, 2, 4},
         "B",
         "w-[1px] h-[5px]"},
        {axis::AxisPlacement::Top, axis::AxisLabelPlacement::Inside, {1, 3}, "T", "w-[1px] h-[6px]"},
        {axis::AxisPlacement::Left, axis::AxisLabelPlacement::Outside, {0, 5, 10}, "L", "w-[7px] h-[1px]"},
        {axis::AxisPlacement::Right, axis::AxisLabelPlacement::Inside, {2, 8}, "R", "w-[8px] h-[1px]"},
    };
    auto plot = ComponentElement<Plot>(std::move(props)).into_element();
    for (const auto& a : axes) {
        axis::PlotAxisProps p = axis::PlotAxisProps::initial();
        p.placement = Prop<axis::AxisPlacement>(a.side);
        p.label_placement = Prop<axis::AxisLabelPlacement>(a.labels);
        p.tick_values = Prop<axis::TickList>(axis::TickList(a.ticks));
        p.format = Prop<std::optional<axis::TickFormat>>(
            axis::TickFormat::native([letter = std::string(a.letter)](double v, size_t) {
                return SharedString(fmt::format("{}{}", letter, v));
            }));
        p.label_class = Prop<std::optional<SharedString>>(SharedString("text-xs"));
        p.tick_class =
            Prop<std::optional<SharedString>>(SharedString(fmt::format("{} bg-[#334155]", a.tick_class)));
        plot.children.push_back(ComponentElement<axis::PlotAxis>(std::move(p)).into_element());
    }
    return plot_frame_framed("flex-col w-[320px] h-[240px] pl-[40px] pt-[40px]", std::move(plot));
}

// Where the mounted tick marks and labels of each side stand, against the side rules: the left
// axis's outside labels get room beside the plotting area, as wide as the widest of them, and the
// x axis runs over what is left; the bottom axis's outside labels get room below it, as high as
// the highest; a tick mark's box starts at its place and runs away from the plot (outside) or into
// it (inside); a label's outer box is centred on its tick as far as the plotting area's ends allow
// along a horizontal axis, and as high as the plot around its tick (outside) or from the top down to it
// (inside) along a vertical one, the label centred in it, or pushed to the end it may not cross.
TEST(PlotFrameStage, TickMarksAndLabelsMountAtTheirSidesPlaces) {
    WidgetStage stage([](const Notes&) { return plot_frame_four_sides(); }, {.width = 320, .height = 240});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto views = stage.views();
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const double ox = frame->frame.x, oy = frame->frame.y, W = 240, H = 160;
    using Rect = kiv_host::geometry::Rect;
    // Frames relative to the plot's top left corner.
    const auto local = [&](const Rect& r) { return Rect{r.x - ox, r.y - oy, r.width, r.height}; };
    // The tick marks of one size, in tree order.
    const auto ticks = [&](double w, double h) {
        std::vector<Rect> out;
        for (const auto& v : views)
            if (v.frame.width == w && v.frame.height == h) out.push_back(local(v.frame));
        return out;
    };
    // A label's text and its outer box, three levels up.
    struct Placed {
        Rect text, anchor;
    };
    const auto label = [&](const std::string& text) -> std::optional<Placed> {
        for (size_t i = 0; i < views.size(); ++i) {
            if (views[i].text != text) continue;
            int depth = views[i].depth;
            for (size_t j = i; j-- > 0;)
                if (views[j].depth < depth && --depth == views[i].depth - 3)
                    return Placed{local(views[i].frame), local(views[j].frame)};
        }
        return std::nullopt;
    };
    const auto half_of = [](double p, double extent) { return std::max(std::min(p, extent - p), 0.0); };
    // Along a horizontal axis the box keeps within the plotting area, which starts where the left
    // axis's room ends.
    const auto half_within = [](double p, double from, double to) {
        return std::max(std::min(p - from, to - p), 0.0);
    };
    // Mounted frames stand on whole points: an edge is within half a point of where the rules put
    // it, a middle within one.
    constexpr double eps = 0.51, mid = 1.01;

    // The left axis's outside labels take room beside the plotting area: as wide as the widest.
    double room = 0;
    for (const char* name : {"L0", "L5", "L10"}) {
        const auto l = label(name);
        ASSERT_TRUE(l) << stage.listing();
        room = std::max(room, l->text.width);
    }
    EXPECT_GT(room, 0);
    // And the bottom axis's outside labels room below it, as high as the highest: the bottom axis
    // stands that far above the plot's bottom edge.
    double band = 0;
    for (const char* name : {"B0", "B1", "B2", "B4"}) {
        const auto l = label(name);
        ASSERT_TRUE(l) << stage.listing();
        band = std::max(band, l->text.height);
    }
    EXPECT_GT(band, 0);
    const double Hb = H - band;
    // Bottom, outside: rows stand a quarter of what is left apart.
    const auto bottom = ticks(1, 5);
    ASSERT_EQ(bottom.size(), 4u) << stage.listing();
    const double step = (W - room) / 4, bottom_at[] = {room, room + step, room + 2 * step, W};
    for (size_t k = 0; k < 4; ++k) {
        const double p = bottom_at[k], half = half_within(p, room, W);
        SCOPED_TRACE(fmt::format("bottom {}", p));
        EXPECT_NEAR(bottom[k].x, p - 0.5, eps);
        EXPECT_NEAR(bottom[k].y, Hb, mid);
        const auto l = label(fmt::format("B{}", k == 3 ? 4 : k));
        ASSERT_TRUE(l) << stage.listing();
        EXPECT_NEAR(l->anchor.x, p - half, mid);
        EXPECT_NEAR(l->anchor.width, 2 * half, mid);
        EXPECT_NEAR(l->anchor.y, Hb, mid);
        EXPECT_NEAR(l->text.y, Hb, mid);
        // Whole inside the plot.
        EXPECT_LE(l->text.y + l->text.height, H + eps);
        const double w = l->text.width;
        const double x = w <= 2 * half ? p - w / 2 : p <= (room + W) / 2 ? p - half : p + half - w;
        EXPECT_NEAR(l->text.x, x, mid);
    }
    // Top, inside: into the plot from its top edge.
    const auto top = ticks(1, 6);
    ASSERT_EQ(top.size(), 2u) << stage.listing();
    for (size_t k = 0; k < 2; ++k) {
        const double p = room + step * double(1 + 2 * k), half = half_within(p, room, W);
        SCOPED_TRACE(fmt::format("top {}", p));
        EXPECT_NEAR(top[k].x, p - 0.5, eps);
        EXPECT_NEAR(top[k].y, 0, eps);
        const auto l = label(fmt::format("T{}", 1 + 2 * k));
        ASSERT_TRUE(l) << stage.listing();
        EXPECT_NEAR(l->anchor.x, p - half, eps);
        EXPECT_NEAR(l->anchor.width, 2 * half, eps);
        EXPECT_NEAR(l->anchor.y, 0, eps);
        EXPECT_NEAR(l->text.y, 0, eps);
        EXPECT_NEAR(l->text.x + l->text.width / 2, p, mid);
    }
    // Left, outside: the room the end labels take shortens the y range, so the places are read
    // from the tick marks; 5 stands halfway between 0 and 10.
    const auto left = ticks(7, 1);
    ASSERT_EQ(left.size(), 3u) << stage.listing();
    const double p0 = left[0].y + 0.5, p10 = left[2].y + 0.5;
    EXPECT_GT(p0, p10);
    EXPECT_NEAR(left[1].y + 0.5, (p0 + p10) / 2, mid);
    for (size_t k = 0; k < 3; ++k) {
        const double p = left[k].y + 0.5, m = std::max(H, half_of(p, H));
        SCOPED_TRACE(fmt::format("left {}", p));
        EXPECT_NEAR(left[k].x, room - 7, mid);
        const auto l = label(fmt::format("L{}", 5 * k));
        ASSERT_TRUE(l) << stage.listing();
        EXPECT_NEAR(l->anchor.x, room, mid);
        EXPECT_NEAR(l->anchor.width, 0, eps);
        EXPECT_NEAR(l->anchor.y, p - m, eps);
        EXPECT_NEAR(l->anchor.height, 2 * m, eps);
        EXPECT_NEAR(l->text.x + l->text.width, room, mid);
        // Inside the plot's own bounds.
        EXPECT_GE(l->text.x, -eps);
        EXPECT_NEAR(l->text.y + l->text.height / 2, p, mid);
    }
    // Right, inside: the same range as the left axis's (its places read from whole points, so
    // within a point); the label sits on its tick, to its left.
    const auto right = ticks(8, 1);
    ASSERT_EQ(right.size(), 2u) << stage.listing();
    for (size_t k = 0; k < 2; ++k) {
        const double value = k == 0 ? 2 : 8, p = p0 + (p10 - p0) * value / 10;
        SCOPED_TRACE(fmt::format("right {}", p));
        EXPECT_NEAR(right[k].x, W - 8, eps);
        EXPECT_NEAR(right[k].y + 0.5, p, mid);
        const auto l = label(fmt::format("R{}", value));
        ASSERT_TRUE(l) << stage.listing();
        EXPECT_NEAR(l->anchor.x, W, eps);
        EXPECT_NEAR(l->anchor.width, 0, eps);
        EXPECT_NEAR(l->anchor.y, 0, eps);
        EXPECT_NEAR(l->anchor.height, p, mid);
        EXPECT_NEAR(l->text.x + l->text.width, W, eps);
        EXPECT_NEAR(l->text.y + l->text.height, p, mid);
    }
}

// A band axis over the most bands a script can name stays within a thousand labels, and says so
// once however often a resize lays it out again.
TEST(PlotFrameStage, ABandAxisOverSaturatedBandsShowsAThousandLabelsAtMost) {
    kiv_core::log::Capture capture;
    auto size = std::make_shared<std::optional<Signal<float>>>();
    std::vector<double> values(100'000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 89);
    WidgetStage stage(
        [size, values](const Notes&) {
            *size = Signal<float>::new_(200.0f);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", values}}));
            scale::BandScale bands;
            bands.band_count = 4'294'967'295u;
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
            std::vector<builder::ElNode> parts;
            parts.push_back(ComponentElement<axis::PlotAxis>(axis::PlotAxisProps::initial()).into_element());
            return plot_frame_sized(**size, std::move(props), std::move(parts));
        },
        {.width = 300, .height = 300});
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const float to : {150.0f, 210.0f}) ASSERT_TRUE(stage.change([&] { (*size)->set(to); }));
    const auto messages = capture.messages("kiv_base::plot");
    EXPECT_EQ(plot_frame_count(messages, "`PlotAxis` shows at most 1000 ticks; the rest are left out"), 1u)
        << fmt::format("{}", fmt::join(messages, "\n"));
    const auto texts = plot_frame_texts(stage);
    EXPECT_LE(texts.size(), axis::MAX_TICKS);
    // The thousand places spread over the bands start at the first; the rest lie past the rows.
    ASSERT_FALSE(texts.empty()) << stage.listing();
    EXPECT_EQ(texts.front(), "0");
}

// The plot's node carries the accessibility value it is given, as the platform reads it.
TEST(PlotFrameStage, ThePlotsNodeCarriesItsAccessibilityValue) {
    WidgetStage stage(
        [](const Notes&) {
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", {3, 7, 2}}}));
            props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("plot"));
            props.accessibility_value = Prop<std::optional<PlotAccessibilityValue>>(
                PlotAccessibilityValue{0.0, 10.0, 3.0, std::nullopt});
            return plot_frame_framed("flex-col w-[280px] h-[200px] p-[20px]",
                                     ComponentElement<Plot>(std::move(props)).into_element());
        },
        {.width = 280, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    std::optional<kiv_base::testing::WidgetView> plot;
    for (const auto& v : stage.views())
        if (v.access.label && v.access.label->view() == "plot") plot = v;
    ASSERT_TRUE(plot) << stage.listing();
    kiv_core::ops::AccessibilityValue want;
    want.min = 0.0f;
    want.max = 10.0f;
    want.now = 3.0f;
    EXPECT_EQ(plot->access.value, want) << stage.listing();
}

// The context of the plot a probe is built in, for asking it what its marks ask.
std::optional<PlotContext>& plot_frame_probed() {
    static std::optional<PlotContext> context;
    return context;
}

struct PlotFrameProbe {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base_tests::PlotFrameProbe";
    static builder::ElNode view(Props&, uint32_t) {
        plot_frame_probed() = plot_context();
        return builder::View().into_element();
    }
};

// The shades of values under each kind of colour scale the plot may hold: against the scale's
// own domain, else the extent given (symmetric about a diverging pivot); values beyond the domain
// take its end colours, NaN the unknown colour; no shades at all where no domain can be had.
TEST(PlotFrameStage, ShadesOverTheScalesDomainOrTheExtentGiven) {
    using scale::Domain;
    using scale::Hsla;
    const auto css = [](const char* text) { return Hsla::from_str(text).value(); };
    const Hsla red = css("red"), orange = css("orange"), white = css("white"), green = css("green"),
               blue = css("blue"), gray = css("gray");
    const std::vector<Hsla> three = {red, white, blue}, five = {red, orange, white, green, blue};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using Shades = std::optional<std::vector<std::optional<Hsla>>>;
    const struct {
        const char* name;
        std::optional<scale::ColorScale> scale;
        std::vector<double> values;
        std::optional<Domain> extent;
        Shades want;
    } rows[] = {
        {"absent", std::nullopt, {1, 2}, Domain{0, 2}, std::nullopt},
        {"ordinal",
         scale::ColorScale{scale::OrdinalScale{{}, three, {}}},
         {1, 2},
         Domain{0, 2},
         std::nullopt},
        {"sequential without a domain or an extent",
         scale::ColorScale{scale::SequentialScale{std::nullopt, three, gray}},
         {1, 2},
         std::nullopt,
         std::nullopt},
        {"sequential over the extent",
         scale::ColorScale{scale::SequentialScale{std::nullopt, three, gray}},
         {0, 5, 10, -3, 20, nan},
         Domain{0, 10},
         std::vector<std::optional<Hsla>>{red, white, blue, red, blue, gray}},
        {"sequential over its own domain",
         scale::ColorScale{scale::SequentialScale{Domain{0, 100}, three, gray}},
         {0, 50, 100},
         Domain{0, 10},
         std::vector<std::optional<Hsla>>{red, white, blue}},
        {"sequential without an unknown colour",
         scale::ColorScale{scale::SequentialScale{Domain{0, 1}, three, std::nullopt}},
         {nan, 1},
         std::nullopt,
         std::vector<std::optional<Hsla>>{std::nullopt, blue}},
        {"diverging about its pivot",
         scale::ColorScale{scale::DivergingScale{std::nullopt, five, 0, gray}},
         {-5, -2.5, 0, 2.5, 5, 9, nan},
         Domain{-2, 5},
         std::vector<std::optional<Hsla>>{red, orange, white, green, blue, blue, gray}},
        {"diverging over its own domain",
         scale::ColorScale{scale::DivergingScale{Domain{-10, 40}, five, 0, gray}},
         {-10, -5, 0, 20, 40},
         Domain{-2, 5},
         std::vector<std::optional<Hsla>>{red, orange, white, green, blue}},
        {"diverging without a domain or an extent",
         scale::ColorScale{scale::DivergingScale{std::nullopt, five, 0, gray}},
         {1},
         std::nullopt,
         std::nullopt},
    };
    auto held = std::make_shared<std::optional<Signal<std::optional<scale::ColorScale>>>>();
    WidgetStage stage(
        [held](const Notes&) {
            *held = Signal<std::optional<scale::ColorScale>>::new_(std::nullopt);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", {1, 2}}}));
            const Signal<std::optional<scale::ColorScale>> now = **held;
            props.color_scale = Prop<std::optional<scale::ColorScale>>(
                kiv_core::element::reactive::Reactive<std::optional<scale::ColorScale>>(
                    std::make_shared<std::function<std::optional<scale::ColorScale>()>>(
                        [now] { return now.get(); })));
            auto plot = ComponentElement<Plot>(std::move(props)).into_element();
            plot.children.push_back(
                ComponentElement<PlotFrameProbe>(kiv_core::element::component::NoProps{}).into_element());
            return plot_frame_framed("flex-col w-[280px] h-[200px] p-[20px]", std::move(plot));
        },
        {.width = 280, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(stage.change([&] { (*held)->set(r.scale); }));
        Shades got;
        ASSERT_TRUE(stage.change([&] {
            ASSERT_TRUE(plot_frame_probed());
            if (const auto shades = plot_frame_probed()->shades_over(r.values, r.extent)) got = *shades;
        }));
        EXPECT_EQ(got, r.want);
    }
    ASSERT_TRUE(stage.change([] { plot_frame_probed().reset(); }));
}

}  // namespace
}  // namespace kiv_base::plot
