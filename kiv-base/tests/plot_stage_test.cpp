// A plot on the widget stage: axes on the bottom and the left with outside labels, a grid at the
// value ticks and a line chart mark; the picture, the label texts at
// their ticks, the pointer's nearest row with the cross line and "hoverChange", and leaving.

#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/axis/grid.h"
#include "kiv-base/plot/marks/label.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

namespace builder = kiv_core::element::builder;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;

builder::ElNode plot_stage_with(builder::ElNode element, std::vector<builder::ElNode> children) {
    for (auto& c : children) element.children.push_back(std::move(c));
    return element;
}

// The chart's own line through `values`, one per plot row, on the value axis `scale`, stroked 2
// points wide in `colour`.
builder::ElNode plot_stage_line(kiv_core::element::reactive::Reactive<std::vector<double>> values, ValueScale scale,
                                const char* colour) {
    line::LineProps line = line::LineProps::initial();
    line.data = Prop<std::optional<Rows>>(kiv_core::element::reactive::reactive_of<std::optional<Rows>>(
        [values]() -> std::optional<Rows> { return Rows::from_columns({{"v", values.get()}}); }));
    line.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
    line.curve = Prop<line::Curve>(line::Curve::Linear);
    line.scale = Prop<ValueScale>(scale);
    return builder::View()
        .app_class(SharedString(fmt::format("absolute inset-0 stroke-[{}] stroke-2", colour)))
        .child(ComponentElement<line::Line>(std::move(line)).into_element())
        .into_element();
}

// The values of the stage's line, changeable on the engine thread.
struct PlotStagePage {
    std::shared_ptr<std::optional<Signal<std::vector<double>>>> values =
        std::make_shared<std::optional<Signal<std::vector<double>>>>();

    WidgetStage::Build build() const {
        auto out = values;
        return [out](const Notes& notes) -> builder::ElNode {
            *out = Signal<std::vector<double>>::new_({3, 7, 2, 9, 5});
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", {3, 7, 2, 9, 5}}}));
            props.cross_line_class = Prop<std::optional<SharedString>>(SharedString("w-[1px] bg-[#ef4444]"));
            props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("visits"));
            auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
                notes.add(e.index ? fmt::format("hoverChange {}", *e.index)
                                  : std::string("hoverChange none"));
            });

            axis::PlotAxisProps bottom = axis::PlotAxisProps::initial();
            bottom.label_class =
                Prop<std::optional<SharedString>>(SharedString("text-xs text-[#334155] pt-1"));
            bottom.line_class = Prop<std::optional<SharedString>>(SharedString("h-[1px] bg-[#334155]"));
            bottom.tick_class =
                Prop<std::optional<SharedString>>(SharedString("w-[1px] h-[4px] bg-[#334155]"));
            axis::PlotAxisProps left = axis::PlotAxisProps::initial();
            left.placement = Prop<axis::AxisPlacement>(axis::AxisPlacement::Left);
            left.ticks = Prop<axis::OptionalTicks>(axis::OptionalTicks(5));
            left.label_class = Prop<std::optional<SharedString>>(SharedString("text-xs text-[#334155] pr-1"));


            label::PlotLabelProps notes_props = label::PlotLabelProps::initial();
            label::PlotText peak;
            peak.text = SharedString("peak");
            peak.x = 3;
            peak.y = 9;
            peak.align = label::PlotTextAlign::Center;
            peak.class_ = SharedString("text-xs text-[#b91c1c]");
            notes_props.texts = Prop<label::PlotTexts>(label::PlotTexts{peak});

            auto plot = plot_stage_with(
                ComponentElement<Plot>(std::move(props)).on_event(listener).into_element(),
                {builder::View()
                     .app_class(SharedString("absolute inset-0 text-[#cbd5e1]"))
                     .child(ComponentElement<grid::Grid>(grid::GridProps::initial()).into_element())
                     .into_element(),
                 ComponentElement<axis::PlotAxis>(std::move(bottom)).into_element(),
                 ComponentElement<axis::PlotAxis>(std::move(left)).into_element(),
                 plot_stage_line(kiv_core::element::reactive::reactive_of<std::vector<double>>(**out), ValueScale::Y,
                                 "#2563eb"),
                 ComponentElement<label::PlotLabel>(std::move(notes_props)).into_element()});
            return builder::View()
                .app_class(SharedString("flex-col w-[300px] h-[200px] pl-[36px] pt-[8px]"))
                .child(builder::View()
                           .test_id("frame")
                           .app_class(SharedString("grid w-[240px] h-[160px]"))
                           .child(std::move(plot)))
                .into_element();
        };
    }
};

std::vector<std::string> plot_stage_texts(const WidgetStage& stage) {
    std::vector<std::string> out;
    for (const auto& v : stage.views())
        if (!v.text.empty()) out.push_back(v.text);
    return out;
}

std::optional<kiv_base::testing::WidgetView> plot_stage_text_view(const WidgetStage& stage,
                                                                  std::string_view text) {
    for (const auto& v : stage.views())
        if (v.text == text) return v;
    return std::nullopt;
}

TEST(PlotStage, AxesGridAndALineShowAtTheirTicks) {
    PlotStagePage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 220});
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The bottom point axis labels the five rows 0 … 4; the left one the line's domain 2 … 9.
    const auto texts = plot_stage_texts(stage);
    for (const char* t : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t << "\n" << stage.listing();
    // Row 2 stands at the middle of the 240-point frame (16 + 36 + 120 = 172 in the window).
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    auto picture = stage.matches("plot_axes_grid_line");
    EXPECT_TRUE(picture) << picture.message;
}

TEST(PlotStage, ThePointerHighlightsTheNearestRowWithTheCrossLine) {
    PlotStagePage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 220});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float y0 = static_cast<float>(frame->frame.y);
    // The rows stand over the bottom axis's labels "1", "2", ... (the first, "0", keeps inside the
    // plot's left edge and so is not centred on its row): the point just right of halfway between
    // rows 1 and 2 is nearer row 2, the one just left of it nearer row 1.
    const auto centre = [&](const std::string& text) -> std::optional<float> {
        std::optional<kiv_base::testing::WidgetView> lowest;
        for (const auto& v : stage.views())
            if (v.text == text && !v.hidden && (!lowest || v.frame.y > lowest->frame.y)) lowest = v;
        if (!lowest) return std::nullopt;
        return static_cast<float>(lowest->frame.x + lowest->frame.width / 2);
    };
    const auto row1 = centre("1"), row2 = centre("2");
    ASSERT_TRUE(row1 && row2) << stage.listing();
    const float halfway = (*row1 + *row2) / 2;
    ASSERT_TRUE(stage.hover(halfway + 10, y0 + 50));
    ASSERT_TRUE(stage.hover(halfway - 1, y0 + 50));
    ASSERT_TRUE(stage.hover(halfway + 1, y0 + 50));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"hoverChange 2", "hoverChange 1", "hoverChange 2"}));
    auto picture = stage.matches("plot_cross_line");
    EXPECT_TRUE(picture) << picture.message;
    stage.clear_notes();
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"hoverChange none"}));
}

TEST(PlotStage, KeysStepTheRowsOfAFocusedPlot) {
    PlotStagePage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 220});
    ASSERT_TRUE(stage.started()) << stage.listing();
    namespace key = kiv_host::window::key;
    // Not focused: the arrows do nothing.
    ASSERT_TRUE(stage.key(key::RIGHT));
    EXPECT_TRUE(stage.notes().empty());
    ASSERT_TRUE(stage.tab());
    const struct {
        uint16_t code;
        const char* note;
    } steps[] = {
        {key::RIGHT, "hoverChange 0"}, {key::RIGHT, "hoverChange 1"}, {key::END, "hoverChange 4"},
        {key::LEFT, "hoverChange 3"},  {key::HOME, "hoverChange 0"},  {key::ESCAPE, "hoverChange none"},
        {key::LEFT, "hoverChange 4"},
    };
    for (const auto& s : steps) {
        stage.clear_notes();
        ASSERT_TRUE(stage.key(s.code));
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{s.note})) << s.note;
    }
    // At the last row "right" stays: nothing changes, nothing is reported; Escape again is unbound.
    stage.clear_notes();
    ASSERT_TRUE(stage.key(key::RIGHT));
    EXPECT_TRUE(stage.notes().empty());
}

// A band x axis over four categories with a line on each value axis, their ticks aligned; axes on
// all four sides, the top one with its labels inside.
builder::ElNode plot_stage_bands(std::shared_ptr<std::optional<Signal<std::vector<double>>>> second) {
    *second = Signal<std::vector<double>>::new_({120, 180, 90, 240});
    PlotProps props = PlotProps::initial();
    props.data = Prop<Rows>(Rows::from_columns({{"v", {1, 2, 3, 4}}}));
    scale::BandScale bands;
    bands.domain = scale::categories({"north", "east", "south", "west"});
    bands.padding_inner = 0.2f;
    props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
    const auto label = [](axis::AxisPlacement placement, ValueScale scale, axis::AxisLabelPlacement where) {
        axis::PlotAxisProps a = axis::PlotAxisProps::initial();
        a.placement = Prop<axis::AxisPlacement>(placement);
        a.scale = Prop<ValueScale>(scale);
        a.label_placement = Prop<axis::AxisLabelPlacement>(where);
        a.label_class = Prop<std::optional<SharedString>>(SharedString("text-xs text-[#334155] px-1"));
        return ComponentElement<axis::PlotAxis>(std::move(a)).into_element();
    };
    auto plot =
        plot_stage_with(ComponentElement<Plot>(std::move(props)).into_element(),
                        {builder::View()
                             .app_class(SharedString("absolute inset-0 text-[#cbd5e1]"))
                             .child(ComponentElement<grid::Grid>(grid::GridProps::initial()).into_element())
                             .into_element(),
                         label(axis::AxisPlacement::Bottom, ValueScale::Y, axis::AxisLabelPlacement::Outside),
                         label(axis::AxisPlacement::Top, ValueScale::Y, axis::AxisLabelPlacement::Inside),
                         label(axis::AxisPlacement::Left, ValueScale::Y, axis::AxisLabelPlacement::Outside),
                         label(axis::AxisPlacement::Right, ValueScale::Y2, axis::AxisLabelPlacement::Outside),
                         plot_stage_line(std::vector<double>{3, 7, 2, 9}, ValueScale::Y, "#2563eb"),
                         plot_stage_line(kiv_core::element::reactive::reactive_of<std::vector<double>>(**second),
                                         ValueScale::Y2, "#16a34a")});
    return builder::View()
        .app_class(SharedString("flex-col w-[320px] h-[200px] pl-[36px] pt-[12px]"))
        .child(builder::View()
                   .test_id("frame")
                   .app_class(SharedString("grid w-[240px] h-[160px]"))
                   .child(std::move(plot)))
        .into_element();
}

TEST(PlotStage, BandsOnFourSidesWithAlignedValueAxes) {
    auto second = std::make_shared<std::optional<Signal<std::vector<double>>>>();
    WidgetStage stage([second](const Notes&) { return plot_stage_bands(second); },
                      {.width = 340, .height = 220});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto texts = plot_stage_texts(stage);
    const auto count = [&](const char* t) { return std::count(texts.begin(), texts.end(), std::string(t)); };
    // Each category shows twice: below the plot and inside along its top.
    for (const char* name : {"north", "east", "south", "west"})
        EXPECT_EQ(count(name), 2) << name << stage.listing();
    // Aligned: y over 2 … 9 and y2 over 90 … 240 share their four intervals, 2 … 10 by 2 against
    // 50 … 250 by 50 (neither holds zero).
    for (const char* t : {"2", "4", "6", "8", "10", "50", "100", "150", "200", "250"})
        EXPECT_EQ(count(t), 1) << t << "\n" << stage.listing();
    // Bands: the value axes' labels take room beside the plotting area, as wide as the widest on
    // each side, and "north" stands in the first band of what is left: slots of a 3.8th of it,
    // 80 % of one drawn.
    const auto widest = [&](std::initializer_list<const char*> names) {
        double w = 0;
        for (const char* name : names)
            if (const auto v = plot_stage_text_view(stage, name)) w = std::max(w, double(v->frame.width));
        return w;
    };
    const double left = widest({"2", "4", "6", "8", "10"}), right = widest({"50", "100", "150", "200", "250"});
    EXPECT_GT(left, 0);
    EXPECT_GT(right, left);
    const auto north = plot_stage_text_view(stage, "north");
    const auto frame = stage.view("frame");
    ASSERT_TRUE(north && frame);
    // Centred on its band as far as the plotting area's left end allows: a point or so inward of
    // it, as the band is narrower than the name.
    EXPECT_GE(north->frame.x, frame->frame.x + left - 0.5) << stage.listing();
    EXPECT_NEAR(north->frame.x + north->frame.width / 2, frame->frame.x + left + (240.0 - left - right) / 3.8 * 0.4,
                1.6);
    auto picture = stage.matches("plot_bands_aligned");
    EXPECT_TRUE(picture) << picture.message;

    // A new domain on the secondary axis: its labels follow, the y labels stay.
    ASSERT_TRUE(stage.change([second] { (**second).set({100, 900, 300, 500}); }));
    const auto after = plot_stage_texts(stage);
    EXPECT_NE(std::find(after.begin(), after.end(), "1,000"), after.end()) << stage.listing();
    EXPECT_EQ(std::find(after.begin(), after.end(), "250"), after.end());
}

// On a band x axis the cross line's anchor is one band wide, so a styled line of full width
// covers the highlighted band: four bands over 240 points with an inner padding of 0.2 stand
// 240 / 3.8 apart and are 0.8 of that wide; the second spans 63.2 … 113.7.
TEST(PlotStage, TheCrossLineCoversTheHighlightedBand) {
    WidgetStage stage(
        [](const Notes&) {
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", {1, 2, 3, 4}}}));
            scale::BandScale bands;
            bands.padding_inner = 0.2f;
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
            props.cross_line_class = Prop<std::optional<SharedString>>(SharedString("w-full bg-[#ef4444]"));
            return builder::View()
                .app_class(SharedString("flex-col w-[280px] h-[200px] p-[20px]"))
                .child(builder::View()
                           .test_id("frame")
                           .app_class(SharedString("grid w-[240px] h-[160px]"))
                           .child(plot_stage_with(
                               ComponentElement<Plot>(std::move(props)).into_element(),
                               {ComponentElement<grid::Grid>(grid::GridProps::initial()).into_element()})))
                .into_element();
        },
        {.width = 280, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(stage.hover(static_cast<float>(frame->frame.x) + 90, static_cast<float>(frame->frame.y) + 80));
    const auto image = stage.screenshot();
    const double scale = image->scale();
    const auto red = [&](double x) {
        const uint32_t p = image->pixel(int((frame->frame.x + x) * scale), int((frame->frame.y + 80) * scale));
        return (p & 0xffffffu) == 0xef4444u;
    };
    for (const double x : {64.0, 88.0, 112.0}) EXPECT_TRUE(red(x)) << x;
    for (const double x : {62.0, 115.0}) EXPECT_FALSE(red(x)) << x;
}

// An accessibility action as the platform sends it to a node.
bool plot_stage_act(WidgetStage& stage, uint32_t node, const char* action) {
    return stage.accessibility_action(node, action);
}

TEST(PlotStage, AnImageWithActionsThatStepTheRows) {
    PlotStagePage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 220});
    ASSERT_TRUE(stage.started()) << stage.listing();
    std::optional<kiv_base::testing::WidgetView> plot;
    for (const auto& v : stage.views())
        if (v.access.label && v.access.label->view() == "visits") plot = v;
    ASSERT_TRUE(plot) << stage.listing();
    EXPECT_EQ(kiv_base::testing::role_name(plot->access.role), "image");
    ASSERT_EQ(plot->access.actions.size(), 2u);
    EXPECT_EQ(plot->access.actions[0].name.view(), "increment");
    EXPECT_EQ(plot->access.actions[1].name.view(), "decrement");
    ASSERT_TRUE(plot_stage_act(stage, plot->id, "increment"));
    ASSERT_TRUE(plot_stage_act(stage, plot->id, "increment"));
    ASSERT_TRUE(plot_stage_act(stage, plot->id, "decrement"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"hoverChange 0", "hoverChange 1", "hoverChange 0"}));
    (void)plot_stage_act(stage, plot->id, "zoom");  // other names are ignored
    EXPECT_EQ(stage.notes().size(), 3u);
}

TEST(PlotStage, ANativeFormatGetsTheTickIndexAndExplicitTicksStayInTheDomain) {
    WidgetStage stage(
        [](const Notes&) {
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", {1, 2, 3}}}));
            props.y_scale = Prop<std::optional<scale::Scale>>(
                scale::Scale{scale::LinearScale{scale::Domain{0, 100}, false}});
            axis::PlotAxisProps left = axis::PlotAxisProps::initial();
            left.placement = Prop<axis::AxisPlacement>(axis::AxisPlacement::Left);
            left.tick_values = Prop<axis::TickList>(axis::TickList(std::vector<double>{5, -1, 200, 50}));
            left.format = Prop<std::optional<axis::TickFormat>>(axis::TickFormat::native(
                [](double v, size_t i) { return SharedString(fmt::format("#{}={}", i, v)); }));
            auto plot = plot_stage_with(ComponentElement<Plot>(std::move(props)).into_element(),
                                        {ComponentElement<axis::PlotAxis>(std::move(left)).into_element()});
            return builder::View()
                .app_class(SharedString("flex-col w-[300px] h-[140px] pl-[60px]"))
                .child(builder::View()
                           .app_class(SharedString("grid w-[200px] h-[100px]"))
                           .child(std::move(plot)))
                .into_element();
        },
        {.width = 320, .height = 160});
    ASSERT_TRUE(stage.started());
    // −1 and 200 lie outside 0 … 100 and are dropped; the format counts the kept ticks from 0.
    EXPECT_EQ(plot_stage_texts(stage), (std::vector<std::string>{"#0=5", "#1=50"})) << stage.listing();
}

TEST(PlotStage, AHugeTickRequestOverAHundredThousandRowsIsBounded) {
    std::vector<double> values(100'000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 97);
    WidgetStage stage(
        [values](const Notes&) {
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", values}}));
            axis::PlotAxisProps bottom = axis::PlotAxisProps::initial();
            bottom.ticks = Prop<axis::OptionalTicks>(axis::OptionalTicks(4'294'967'295u));
            axis::PlotAxisProps every = axis::PlotAxisProps::initial();
            every.placement = Prop<axis::AxisPlacement>(axis::AxisPlacement::Top);
            auto plot = plot_stage_with(ComponentElement<Plot>(std::move(props)).into_element(),
                                        {ComponentElement<axis::PlotAxis>(std::move(bottom)).into_element(),
                                         ComponentElement<axis::PlotAxis>(std::move(every)).into_element()});
            return builder::View()
                .app_class(SharedString("flex-col w-[300px] h-[100px] p-[8px]"))
                .child(
                    builder::View().app_class(SharedString("grid w-[240px] h-[60px]")).child(std::move(plot)))
                .into_element();
        },
        {.width = 320, .height = 120});
    ASSERT_TRUE(stage.started());
    // A point axis over 100,000 rows: both axes show at most 1,000 labels, the first and the last
    // row among them.
    const auto texts = plot_stage_texts(stage);
    EXPECT_LE(texts.size(), 2 * axis::MAX_TICKS);
    EXPECT_GE(texts.size(), 2 * axis::MAX_TICKS - 2);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("99,999")), 2);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("0")), 2);
}

// A grid asked for 4,294,967,295 default lines over a point x axis of 100,000 rows (bands run
// along y, so its default lines are vertical) draws at most 1,000 and says so once, also when a
// resize paints it again.
TEST(PlotStage, AGridAskedForBillionsOfLinesDrawsAThousandAndSaysSoOnce) {
    kiv_core::log::Capture capture;
    auto width = std::make_shared<std::optional<Signal<float>>>();
    WidgetStage stage(
        [width](const Notes&) {
            *width = Signal<float>::new_(240.0f);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", std::vector<double>(100'000, 1.0)}}));
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            grid::GridProps lines = grid::GridProps::initial();
            lines.ticks = Prop<grid::GridTicks>(grid::GridTicks(4'294'967'295u));
            const Signal<float> w = **width;
            return builder::View()
                .app_class(SharedString("flex-col w-[280px] h-[200px] p-[20px]"))
                .child(builder::View()
                           .app_class(SharedString("grid h-[160px] text-[#cbd5e1]"))
                           .style_with([w](kiv_core::element::style::StyleRefinement& r) {
                               kiv_core::element::style::setters::length(
                                   r, kiv_core::style::StyleKey::Width,
                                   kiv_core::geometry::Length(kiv_core::geometry::Points(w.get())));
                           })
                           .child(plot_stage_with(ComponentElement<Plot>(std::move(props)).into_element(),
                                                  {ComponentElement<grid::Grid>(std::move(lines)).into_element()})))
                .into_element();
        },
        {.width = 280, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.change([&] { (*width)->set(200.0f); }));
    const auto messages = capture.messages("kiv_base::plot");
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         std::string("`Grid` draws at most 1000 default lines; the rest are left out")),
              1)
        << fmt::format("{}", fmt::join(messages, "\n"));
}

// A plot with an axis on each side, the top and the right ones with inside labels, each showing its
// line, tick marks and labels, over a grid.
builder::ElNode plot_stage_four_axes(Signal<float> width, Signal<float> height) {
    PlotProps props = PlotProps::initial();
    props.data = Prop<Rows>(Rows::from_columns({{"v", {3, 7, 2, 9, 5}}}));
    std::vector<builder::ElNode> parts;
    parts.push_back(ComponentElement<grid::Grid>(grid::GridProps::initial()).into_element());
    for (const auto& [side, inside] : {std::pair{axis::AxisPlacement::Bottom, false},
                                      {axis::AxisPlacement::Top, true},
                                      {axis::AxisPlacement::Left, false},
                                      {axis::AxisPlacement::Right, true}}) {
        axis::PlotAxisProps a = axis::PlotAxisProps::initial();
        a.placement = Prop<axis::AxisPlacement>(side);
        if (inside) a.label_placement = Prop<axis::AxisLabelPlacement>(axis::AxisLabelPlacement::Inside);
        a.label_class = Prop<std::optional<SharedString>>(SharedString("text-xs px-1"));
        a.line_class = Prop<std::optional<SharedString>>(SharedString("w-[1px] h-[1px] bg-[#334155]"));
        a.tick_class = Prop<std::optional<SharedString>>(SharedString("w-[4px] h-[4px] bg-[#334155]"));
        parts.push_back(ComponentElement<axis::PlotAxis>(std::move(a)).into_element());
    }
    return builder::View()
        .app_class(SharedString("flex-col w-[320px] h-[240px] p-[30px]"))
        .child(builder::View()
                   .app_class(SharedString("grid"))
                   .style_with([width, height](kiv_core::element::style::StyleRefinement& r) {
                       kiv_core::element::style::setters::length(
                           r, kiv_core::style::StyleKey::Width,
                           kiv_core::geometry::Length(kiv_core::geometry::Points(width.get())));
                       kiv_core::element::style::setters::length(
                           r, kiv_core::style::StyleKey::Height,
                           kiv_core::geometry::Length(kiv_core::geometry::Points(height.get())));
                   })
                   .child(plot_stage_with(ComponentElement<Plot>(std::move(props)).into_element(),
                                          std::move(parts))))
        .into_element();
}

// Every view's depth, frame, text and visibility, in tree order.
std::vector<std::string> plot_stage_places(const WidgetStage& stage) {
    std::vector<std::string> out;
    for (const auto& v : stage.views())
        out.push_back(fmt::format("{} {} {} {} {} {}{}", v.depth, v.frame.x, v.frame.y, v.frame.width,
                                  v.frame.height, v.text, v.hidden ? " hidden" : ""));
    return out;
}

// Resized in width, then in height, the plot places its axes' lines, tick marks and labels and its
// grid exactly where a plot built at the new size does: each part follows every length it uses.
TEST(PlotStage, AResizedPlotPlacesEveryAxisPartAsOneBuiltAtItsSize) {
    struct Size {
        std::shared_ptr<std::optional<Signal<float>>> width =
            std::make_shared<std::optional<Signal<float>>>();
        std::shared_ptr<std::optional<Signal<float>>> height =
            std::make_shared<std::optional<Signal<float>>>();
    };
    const auto build = [](Size size, float w, float h) -> WidgetStage::Build {
        return [size, w, h](const Notes&) {
            *size.width = Signal<float>::new_(w);
            *size.height = Signal<float>::new_(h);
            return plot_stage_four_axes(**size.width, **size.height);
        };
    };
    const kiv_base::testing::WidgetStageOptions options{.width = 320, .height = 240};
    Size resized;
    WidgetStage stage(build(resized, 240, 160), options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto before = plot_stage_places(stage);
    for (const auto& [w, h] : {std::pair{180.0f, 160.0f}, {180.0f, 110.0f}, {250.0f, 170.0f}}) {
        ASSERT_TRUE(stage.change([&] {
            (*resized.width)->set(w);
            (*resized.height)->set(h);
        }));
        WidgetStage fresh(build(Size{}, w, h), options);
        ASSERT_TRUE(fresh.started()) << fresh.listing();
        EXPECT_EQ(plot_stage_places(stage), plot_stage_places(fresh)) << w << " x " << h;
        EXPECT_NE(plot_stage_places(stage), before) << w << " x " << h;
    }
}

// An axis moved at run time from the bottom to the left makes room for its end labels' heights
// again, and moved on to the right keeps its labels: each time it places its line, tick marks and
// labels as an axis built on that side from the start.
builder::ElNode plot_stage_one_axis(kiv_core::element::reactive::Reactive<axis::AxisPlacement> side) {
    PlotProps props = PlotProps::initial();
    props.data = Prop<Rows>(Rows::from_columns({{"v", {3, 7, 2, 9, 5}}}));
    axis::PlotAxisProps a = axis::PlotAxisProps::initial();
    a.placement = Prop<axis::AxisPlacement>(std::move(side));
    a.ticks = Prop<axis::OptionalTicks>(axis::OptionalTicks(5));
    a.label_class = Prop<std::optional<SharedString>>(SharedString("text-xs px-1 py-[3px]"));
    a.line_class = Prop<std::optional<SharedString>>(SharedString("w-[1px] h-[1px] bg-[#334155]"));
    a.tick_class = Prop<std::optional<SharedString>>(SharedString("w-[4px] h-[4px] bg-[#334155]"));
    return builder::View()
        .app_class(SharedString("flex-col w-[320px] h-[240px] p-[30px]"))
        .child(builder::View()
                   .app_class(SharedString("grid w-[240px] h-[160px]"))
                   .child(plot_stage_with(ComponentElement<Plot>(std::move(props)).into_element(),
                                          {ComponentElement<axis::PlotAxis>(std::move(a)).into_element(),
                                           plot_stage_line(kiv_core::element::reactive::Reactive<std::vector<double>>(
                                                               std::vector<double>{3, 7, 2, 9, 5}),
                                                           ValueScale::Y, "#2563eb")})))
        .into_element();
}

// A left axis whose labels stand inside or outside as `where` says, beside a line.
builder::ElNode plot_stage_left_labels(kiv_core::element::reactive::Reactive<axis::AxisLabelPlacement> where) {
    PlotProps props = PlotProps::initial();
    props.data = Prop<Rows>(Rows::from_columns({{"v", {3, 7, 2, 9, 5}}}));
    axis::PlotAxisProps a = axis::PlotAxisProps::initial();
    a.placement = Prop<axis::AxisPlacement>(axis::AxisPlacement::Left);
    a.label_placement = Prop<axis::AxisLabelPlacement>(std::move(where));
    a.ticks = Prop<axis::OptionalTicks>(axis::OptionalTicks(5));
    a.label_class = Prop<std::optional<SharedString>>(SharedString("text-xs px-1 py-[3px]"));
    a.tick_class = Prop<std::optional<SharedString>>(SharedString("w-[4px] h-[4px] bg-[#334155]"));
    return builder::View()
        .app_class(SharedString("flex-col w-[320px] h-[240px] p-[30px]"))
        .child(builder::View()
                   .app_class(SharedString("grid w-[240px] h-[160px]"))
                   .child(plot_stage_with(ComponentElement<Plot>(std::move(props)).into_element(),
                                          {ComponentElement<axis::PlotAxis>(std::move(a)).into_element(),
                                           plot_stage_line(kiv_core::element::reactive::Reactive<std::vector<double>>(
                                                               std::vector<double>{3, 7, 2, 9, 5}),
                                                           ValueScale::Y, "#2563eb")})))
        .into_element();
}

// Labels moved out of a vertical axis at run time make room for the end labels' heights, and moved
// back in give it up: each time the plot stands as one built with its labels there.
TEST(PlotStage, LabelsMovedOutOfAVerticalAxisMakeRoomAsOnesBuiltOutside) {
    auto where = std::make_shared<std::optional<Signal<axis::AxisLabelPlacement>>>();
    const kiv_base::testing::WidgetStageOptions options{.width = 320, .height = 240};
    WidgetStage stage(
        [where](const Notes&) {
            *where = Signal<axis::AxisLabelPlacement>::new_(axis::AxisLabelPlacement::Inside);
            return plot_stage_left_labels(
                kiv_core::element::reactive::reactive_of<axis::AxisLabelPlacement>(**where));
        },
        options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto previous = plot_stage_places(stage);
    for (const axis::AxisLabelPlacement to : {axis::AxisLabelPlacement::Outside, axis::AxisLabelPlacement::Inside}) {
        ASSERT_TRUE(stage.change([&] { (*where)->set(to); }));
        WidgetStage fresh([to](const Notes&) { return plot_stage_left_labels(to); }, options);
        ASSERT_TRUE(fresh.started()) << fresh.listing();
        EXPECT_EQ(plot_stage_places(stage), plot_stage_places(fresh)) << int(to);
        EXPECT_NE(plot_stage_places(stage), previous) << int(to);
        previous = plot_stage_places(stage);
    }
}

TEST(PlotStage, AnAxisMovedToAnotherSidePlacesItsPartsAsOneBuiltThere) {
    auto side = std::make_shared<std::optional<Signal<axis::AxisPlacement>>>();
    const kiv_base::testing::WidgetStageOptions options{.width = 320, .height = 240};
    WidgetStage stage(
        [side](const Notes&) {
            *side = Signal<axis::AxisPlacement>::new_(axis::AxisPlacement::Bottom);
            return plot_stage_one_axis(
                kiv_core::element::reactive::reactive_of<axis::AxisPlacement>(**side));
        },
        options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto previous = plot_stage_places(stage);
    for (const axis::AxisPlacement to : {axis::AxisPlacement::Left, axis::AxisPlacement::Right}) {
        ASSERT_TRUE(stage.change([&] { (*side)->set(to); }));
        WidgetStage fresh([to](const Notes&) { return plot_stage_one_axis(to); }, options);
        ASSERT_TRUE(fresh.started()) << fresh.listing();
        EXPECT_EQ(plot_stage_places(stage), plot_stage_places(fresh)) << int(to);
        EXPECT_NE(plot_stage_places(stage), previous) << int(to);
        previous = plot_stage_places(stage);
    }
}

}  // namespace
}  // namespace kiv_base::plot
