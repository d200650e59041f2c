// The plot frame on the widget stage where what it does shows only through host events, the log or
// the mounted tree: the arrow keys over a reversed x axis, the warnings its parts give once, and the
// axis ticks gliding with a domain tween.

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

// Over a reversed x axis row 0 stands at the right: "left" moves to the row drawn further left,
// a higher row, while Home, End and the accessibility actions keep their row order.
TEST(PlotFrameStage, TheArrowsStepTheOtherWayOverAReversedXAxis) {
    namespace key = kiv_host::window::key;
    scale::BandScale band;
    band.reverse = true;
    const std::pair<const char*, scale::Scale> scales[] = {
        {"point", scale::Scale{scale::PointScale{true}}},
        {"band", scale::Scale{band}},
        {"linear", scale::Scale{scale::LinearScale{scale::Domain{0, 4}, true}}},
    };
    for (const auto& [name, x] : scales) {
        SCOPED_TRACE(name);
        WidgetStage stage(
            [x](const Notes& notes) {
                return plot_frame_page(notes, Rows::from_columns({{"v", {3, 7, 2, 9, 5}}}), x);
            },
            {.width = 280, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(stage.tab());
        // The step each key gives; none where nothing changes and nothing is reported.
        const struct {
            uint16_t code;
            const char* note;
        } steps[] = {
            {key::RIGHT, "hoverChange 4"},  // nothing highlighted: "right" takes the rightmost, row 4
            {key::RIGHT, "hoverChange 3"},
            {key::LEFT, "hoverChange 4"},
            {key::LEFT, nullptr},  // row 4 is drawn leftmost: no wrap
            {key::HOME, "hoverChange 0"},
            {key::RIGHT, nullptr},  // row 0 is drawn rightmost
            {key::LEFT, "hoverChange 1"},
            {key::LEFT, "hoverChange 2"},
            {key::END, "hoverChange 4"},
            {key::UP, nullptr},  // no mark steps on its own: up and down are not bound
            {key::DOWN, nullptr},
            {key::ESCAPE, "hoverChange none"},
            {key::ESCAPE, nullptr},
        };
        for (const auto& s : steps) {
            stage.clear_notes();
            ASSERT_TRUE(stage.key(s.code));
            EXPECT_EQ(stage.notes(), s.note ? std::vector<std::string>{s.note} : std::vector<std::string>{})
                << s.code << " " << (s.note ? s.note : "none");
        }
        // The actions step the rows in their order whatever the axis's direction.
        std::optional<kiv_base::testing::WidgetView> plot;
        for (const auto& v : stage.views())
            if (v.access.label && v.access.label->view() == "plot") plot = v;
        ASSERT_TRUE(plot) << stage.listing();
        stage.clear_notes();
        ASSERT_TRUE(stage.accessibility_action(plot->id, "increment"));
        ASSERT_TRUE(stage.accessibility_action(plot->id, "increment"));
        ASSERT_TRUE(stage.accessibility_action(plot->id, "decrement"));
        EXPECT_EQ(stage.notes(),
                  (std::vector<std::string>{"hoverChange 0", "hoverChange 1", "hoverChange 0"}));
    }
}

// A secondary y scale beside bands along y says so once in the plot's life, however often a
// resize builds its map again; the map is built all the same, so its axis shows its domain.
TEST(PlotFrameStage, ASecondaryScaleBesideBandsAlongYWarnsOnce) {
    kiv_core::log::Capture capture;
    auto size = std::make_shared<std::optional<Signal<float>>>();
    WidgetStage stage(
        [size](const Notes&) {
            *size = Signal<float>::new_(200.0f);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", {1, 2, 3}}}));
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.y2_scale =
                Prop<std::optional<scale::LinearScale>>(scale::LinearScale{scale::Domain{0, 100}, false});
            axis::PlotAxisProps right = axis::PlotAxisProps::initial();
            right.placement = Prop<axis::AxisPlacement>(axis::AxisPlacement::Right);
            right.scale = Prop<ValueScale>(ValueScale::Y2);
            right.tick_values = Prop<axis::TickList>(axis::TickList(std::vector<double>{0, 50, 100}));
            std::vector<builder::ElNode> parts;
            parts.push_back(ComponentElement<axis::PlotAxis>(std::move(right)).into_element());
            return plot_frame_sized(**size, std::move(props), std::move(parts));
        },
        {.width = 300, .height = 300});
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const float to : {180.0f, 160.0f, 220.0f}) ASSERT_TRUE(stage.change([&] { (*size)->set(to); }));
    const auto messages = capture.messages("kiv_base::plot");
    EXPECT_EQ(plot_frame_count(messages, "`y2Scale` places values along y: the y axis has bands"), 1u)
        << fmt::format("{}", fmt::join(messages, "\n"));
    EXPECT_EQ(plot_frame_texts(stage), (std::vector<std::string>{"0", "50", "100"})) << stage.listing();
}

// Two axes asked for more ticks than they show (4,294,967,295 on a linear axis, one per row of
// 100,000 on a point axis) say so once each, also after resizes that build their ticks again.
TEST(PlotFrameStage, AxesCappedAtAThousandTicksSaySoOnceEach) {
    kiv_core::log::Capture capture;
    auto size = std::make_shared<std::optional<Signal<float>>>();
    std::vector<double> values(100'000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 89);
    WidgetStage stage(
        [size, values](const Notes&) {
            *size = Signal<float>::new_(200.0f);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", values}}));
            props.y_scale = Prop<std::optional<scale::Scale>>(
                scale::Scale{scale::LinearScale{scale::Domain{0, 100}, false}});
            axis::PlotAxisProps left = axis::PlotAxisProps::initial();
            left.placement = Prop<axis::AxisPlacement>(axis::AxisPlacement::Left);
            left.ticks = Prop<axis::OptionalTicks>(axis::OptionalTicks(4'294'967'295u));
            axis::PlotAxisProps bottom = axis::PlotAxisProps::initial();
            std::vector<builder::ElNode> parts;
            parts.push_back(ComponentElement<axis::PlotAxis>(std::move(left)).into_element());
            parts.push_back(ComponentElement<axis::PlotAxis>(std::move(bottom)).into_element());
            return plot_frame_sized(**size, std::move(props), std::move(parts));
        },
        {.width = 300, .height = 300});
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const float to : {150.0f, 210.0f}) ASSERT_TRUE(stage.change([&] { (*size)->set(to); }));
    const auto messages = capture.messages("kiv_base::plot");
    EXPECT_EQ(plot_frame_count(messages, "`PlotAxis` shows at most 1000 ticks; the rest are left out"), 2u)
        << fmt::format("{}", fmt::join(messages, "\n"));
    // About a thousand nice ticks on the linear axis, both ends included; a thousand rows below.
    const auto texts = plot_frame_texts(stage);
    EXPECT_LE(texts.size(), 2 * axis::MAX_TICKS + 1);
    ASSERT_GE(texts.size(), 2 * axis::MAX_TICKS) << stage.listing();
    // The left axis from "0.0" to "100.0" in tenths, then the rows' axis from the first row to the
    // last, the rows between thinned.
    const auto left_end = std::find(texts.begin(), texts.end(), "100.0");
    ASSERT_NE(left_end, texts.end());
    EXPECT_EQ(texts.front(), "0.0");
    EXPECT_GE(left_end - texts.begin(), static_cast<std::ptrdiff_t>(axis::MAX_TICKS) - 1);
    ASSERT_NE(left_end + 1, texts.end());
    EXPECT_EQ(*(left_end + 1), "0");
    EXPECT_EQ(texts.back(), "99,999");
}

// An axis, a grid or a label outside any plot says where it belongs and shows nothing.
TEST(PlotFrameStage, PartsOutsideAPlotSaySoAndShowNothing) {
    kiv_core::log::Capture capture;
    WidgetStage stage(
        [](const Notes&) {
            label::PlotLabelProps texts = label::PlotLabelProps::initial();
            label::PlotText note;
            note.text = SharedString("stray");
            note.x = 0;
            note.y = 0;
            texts.texts = Prop<label::PlotTexts>(label::PlotTexts{note});
            axis::PlotAxisProps bottom = axis::PlotAxisProps::initial();
            bottom.tick_values = Prop<axis::TickList>(axis::TickList(std::vector<double>{0, 1}));
            return builder::View()
                .app_class(SharedString("grid w-[200px] h-[100px]"))
                .child(ComponentElement<axis::PlotAxis>(std::move(bottom)).into_element())
                .child(ComponentElement<grid::Grid>(grid::GridProps::initial()).into_element())
                .child(ComponentElement<label::PlotLabel>(std::move(texts)).into_element())
                .into_element();
        },
        {.width = 200, .height = 100});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto messages = capture.messages("kiv_base::plot");
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"`Grid` draws only inside a `Plot`",
                                                  "`PlotAxis` draws only inside a `Plot`",
                                                  "`PlotLabel` draws only inside a `Plot`"}));
    EXPECT_TRUE(plot_frame_texts(stage).empty()) << stage.listing();
}

// A plot whose y domain tweens over a second, linearly: its line through `values`, a grid, a
// left axis with magenta tick marks at 4 and 8 and a bottom axis, all labelled.
builder::ElNode plot_frame_tweening(Signal<std::vector<double>> values) {
    PlotProps props = PlotProps::initial();
    props.data = Prop<Rows>(Rows::from_columns({{"v", {3, 7, 2, 9, 5}}}));
    PlotMotion motion;
    kiv_core::element::animated::Timing linear;
    linear.easing = kiv_core::animation::ops::easing::Linear{};
    linear.duration = 1000;
    motion.update = linear;
    props.motion = Prop<std::optional<PlotMotion>>(motion);
    line::LineProps line = line::LineProps::initial();
    line.data = Prop<std::optional<Rows>>(
        kiv_core::element::reactive::reactive_of<std::optional<Rows>>([values]() -> std::optional<Rows> {
            return Rows::from_columns({{"v", values.get()}});
        }));
    line.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
    line.curve = Prop<line::Curve>(line::Curve::Linear);
    axis::PlotAxisProps left = axis::PlotAxisProps::initial();
    left.placement = Prop<axis::AxisPlacement>(axis::AxisPlacement::Left);
    left.tick_values = Prop<axis::TickList>(axis::TickList(std::vector<double>{4, 8}));
    left.label_class = Prop<std::optional<SharedString>>(SharedString("text-xs text-[#334155] pr-2"));
    left.tick_class = Prop<std::optional<SharedString>>(SharedString("w-[6px] h-[1px] bg-[#ff00ff]"));
    axis::PlotAxisProps bottom = axis::PlotAxisProps::initial();
    bottom.label_class = Prop<std::optional<SharedString>>(SharedString("text-xs text-[#334155] pt-1"));
    bottom.line_class = Prop<std::optional<SharedString>>(SharedString("h-[1px] bg-[#334155]"));
    std::vector<builder::ElNode> parts;
    parts.push_back(builder::View()
                        .app_class(SharedString("absolute inset-0 text-[#cbd5e1]"))
                        .child(ComponentElement<grid::Grid>(grid::GridProps::initial()).into_element())
                        .into_element());
    parts.push_back(ComponentElement<axis::PlotAxis>(std::move(left)).into_element());
    parts.push_back(ComponentElement<axis::PlotAxis>(std::move(bottom)).into_element());
    parts.push_back(builder::View()
                        .app_class(SharedString("absolute inset-0 stroke-[#2563eb] stroke-2"))
                        .child(ComponentElement<line::Line>(std::move(line)).into_element())
                        .into_element());
    auto plot = ComponentElement<Plot>(std::move(props)).into_element();
    for (auto& c : parts) plot.children.push_back(std::move(c));
    return plot_frame_framed("flex-col w-[300px] h-[200px] pl-[40px] pt-[10px]", std::move(plot));
}

// The middles of the runs of consecutive pixels in `hits` (sorted), in points from `origin`.
std::vector<double> plot_frame_run_middles(const std::vector<int>& hits, double scale, double origin) {
    std::vector<double> out;
    for (size_t i = 0; i < hits.size();) {
        size_t j = i;
        while (j + 1 < hits.size() && hits[j + 1] == hits[j] + 1) ++j;
        out.push_back((hits[i] + hits[j] + 1) / 2.0 / scale - origin);
        i = j + 1;
    }
    return out;
}

// The middles of the magenta runs in the window's columns around the plot's left edge, in
// points from the plot's top.
std::vector<double> plot_frame_tick_rows(WidgetStage& stage) {
    const auto frame = stage.view("frame");
    if (!frame) return {};
    const auto image = stage.screenshot();
    const double scale = image->scale();
    std::vector<int> rows;
    for (int y = 0; y < static_cast<int>((frame->frame.y + 170) * scale); ++y) {
        bool magenta = false;
        // The left axis stands where the room its labels take ends, a few dozen points in.
        for (int x = static_cast<int>((frame->frame.x - 8) * scale);
             x < (frame->frame.x + 48) * scale && !magenta; ++x) {
            const uint32_t p = image->pixel(x, y);
            const uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            magenta = r > 160 && b > 160 && g < 120;
        }
        if (magenta) rows.push_back(y);
    }
    return plot_frame_run_middles(rows, scale, frame->frame.y);
}

// Where the plotting area ends above the bottom axis's labels, in points from the plot's top: the
// top of the lowest label reading `text` (any text when it is empty).
double plot_frame_area_bottom(const WidgetStage& stage, const std::string& text) {
    const auto frame = stage.view("frame");
    if (!frame) return 0;
    double lowest = 0;
    for (const auto& v : stage.views())
        if (!v.text.empty() && (text.empty() || v.text == text) && !v.hidden)
            lowest = std::max(lowest, v.frame.y - frame->frame.y);
    return lowest;
}

// While the y domain grows from [2, 9] to [2, 18] the left axis's tick marks and labels glide with
// the line: part of the way, 8 and 4 stand where one shown domain [2, 2 + w] between the two puts
// them (8 at L − L × 6 / w, 4 at L − L × 2 / w, L being the height above the bottom axis's
// labels); at the end where the new domain does.
TEST(PlotFrameStage, AxisTicksAndLabelsGlideWithTheDomainTween) {
    auto values = std::make_shared<std::optional<Signal<std::vector<double>>>>();
    WidgetStage stage(
        [values](const Notes&) {
            *values = Signal<std::vector<double>>::new_({3, 7, 2, 9, 5});
            return plot_frame_tweening(**values);
        },
        {.width = 300, .height = 220, .max_frames = 4});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto near = [](const std::vector<double>& got, std::vector<double> want) {
        if (got.size() != want.size()) return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (std::abs(got[i] - want[i]) > 1.0) return false;
        return true;
    };
    // The bottom axis's labels take their height off the plot's 160 points.
    const double L = plot_frame_area_bottom(stage, "0");
    EXPECT_GT(L, 130.0) << stage.listing();
    EXPECT_LT(L, 150.0) << stage.listing();
    const auto before = plot_frame_tick_rows(stage);
    EXPECT_TRUE(near(before, {L - L * 6 / 7.0, L - L * 2 / 7.0})) << fmt::format("{}", before);
    // The tween outlasts the few frames a settle steps: the change does not settle.
    (void)stage.change([&] { (*values)->set({3, 7, 2, 18, 5}); });
    (void)stage.app().advance(kiv_core::time::Duration::from_millis(400));
    const auto mid = plot_frame_tick_rows(stage);
    ASSERT_EQ(mid.size(), 2u) << fmt::format("{}", mid);
    const double shown = L * 6 / (L - mid[0]);
    EXPECT_GT(shown, 8.0) << fmt::format("{}", mid);
    EXPECT_LT(shown, 15.0) << fmt::format("{}", mid);
    EXPECT_TRUE(near(mid, {L - L * 6 / shown, L - L * 2 / shown})) << fmt::format("{}", mid);
    auto picture = stage.matches("plot_axes_tween_mid");
    EXPECT_TRUE(picture) << picture.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(kiv_core::time::Duration::from_millis(400));
    const auto done = plot_frame_tick_rows(stage);
    EXPECT_TRUE(near(done, {L - L * 6 / 16, L - L * 2 / 16})) << fmt::format("{}", done);
}

// The middles of the magenta runs in the window's row 3 points below the bottom axis, which stands
// where its labels begin, in points from the plot's left edge.
std::vector<double> plot_frame_tick_columns(WidgetStage& stage) {
    const auto frame = stage.view("frame");
    if (!frame) return {};
    const double axis_at = plot_frame_area_bottom(stage, "");
    const auto image = stage.screenshot();
    const double scale = image->scale();
    const int y = static_cast<int>((frame->frame.y + axis_at + 3) * scale);
    std::vector<int> columns;
    for (int x = static_cast<int>((frame->frame.x - 4) * scale); x < (frame->frame.x + 244) * scale; ++x) {
        const uint32_t p = image->pixel(x, y);
        const uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        if (r > 160 && b > 160 && g < 120) columns.push_back(x);
    }
    return plot_frame_run_middles(columns, scale, frame->frame.x);
}

// A linear x axis over x values tweens too: while it grows from [0, 4] to
// [0, 8] the bottom axis's tick marks at 1 and 3 glide from 60 and 180 to 30 and 90, part of the way
// where one shown domain [0, w] puts them.
TEST(PlotFrameStage, BottomTicksGlideWithTheXDomainTween) {
    auto top = std::make_shared<std::optional<Signal<double>>>();
    WidgetStage stage(
        [top](const Notes&) {
            *top = Signal<double>::new_(4.0);
            const Signal<double> last = **top;
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(kiv_core::element::reactive::reactive_of<Rows>([last] {
                return Rows::from_columns({{"t", {0, 1, 2, last.get()}}});
            }));
            props.x = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("t")));
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{}});
            PlotMotion motion;
            kiv_core::element::animated::Timing linear;
            linear.easing = kiv_core::animation::ops::easing::Linear{};
            linear.duration = 1000;
            motion.update = linear;
            props.motion = Prop<std::optional<PlotMotion>>(motion);
            axis::PlotAxisProps bottom = axis::PlotAxisProps::initial();
            bottom.tick_values = Prop<axis::TickList>(axis::TickList(std::vector<double>{1, 3}));
            bottom.tick_class =
                Prop<std::optional<SharedString>>(SharedString("w-[1px] h-[6px] bg-[#ff00ff]"));
            bottom.label_class = Prop<std::optional<SharedString>>(SharedString("text-xs pt-[8px]"));
            auto plot = ComponentElement<Plot>(std::move(props)).into_element();
            plot.children.push_back(ComponentElement<axis::PlotAxis>(std::move(bottom)).into_element());
            return plot_frame_framed("flex-col w-[300px] h-[200px] pl-[20px] pt-[10px]", std::move(plot));
        },
        {.width = 300, .height = 200, .max_frames = 4});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto near = [](const std::vector<double>& got, std::vector<double> want) {
        if (got.size() != want.size()) return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (std::abs(got[i] - want[i]) > 1.0) return false;
        return true;
    };
    const auto before = plot_frame_tick_columns(stage);
    EXPECT_TRUE(near(before, {60, 180})) << fmt::format("{}", before);
    (void)stage.change([&] { (*top)->set(8.0); });
    (void)stage.app().advance(kiv_core::time::Duration::from_millis(400));
    const auto mid = plot_frame_tick_columns(stage);
    ASSERT_EQ(mid.size(), 2u) << fmt::format("{}", mid);
    // The shown span read from the farther tick, where a whole point matters least.
    const double shown = 240 * 3 / mid[1];
    EXPECT_GT(shown, 4.5) << fmt::format("{}", mid);
    EXPECT_LT(shown, 7.5) << fmt::format("{}", mid);
    EXPECT_TRUE(near(mid, {240 / shown, 240 * 3 / shown})) << fmt::format("{}", mid);
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(kiv_core::time::Duration::from_millis(400));
    const auto done = plot_frame_tick_columns(stage);
    EXPECT_TRUE(near(done, {30, 90})) << fmt::format("{}", done);
}

}  // namespace
}  // namespace kiv_base::plot
