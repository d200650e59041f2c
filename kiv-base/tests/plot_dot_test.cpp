// The dot mark: radius decoders, spots through the square-root radius scale, placement ordered
// largest first, pick and locate; on the widget stage sqrt-sized dots, the pointer picking a dot
// with the hover dot on it, and a pose change under the plot's `update` timing, part of the way
// and landed, including one of 30,000 dots (more animated values than a drawing reads).

#include "kiv-base/plot/dot.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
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
using kiv_core::element::component::ComponentElement;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;

TEST(PlotDotSpots, RadiiThroughTheSquareRootScale) {
    const double nan = std::nan("");
    const auto values = share(std::vector<double>{1, 2, 3, 4});
    const auto radii = share(std::vector<double>{0, 25, 100, nan});
    const dot::DotRadius field{kiv_core::element::rows::RowAccessor::field(SharedString("size"))};
    const auto sqrt = dot::RadiusScale{std::nullopt, {2, 12}};
    const auto spots = dot::spots_of(values, nullptr, field, radii, sqrt);
    ASSERT_TRUE(spots);
    ASSERT_EQ((*spots)->size(), 4u);
    EXPECT_FLOAT_EQ((**spots)[0].r, 2.0f);
    EXPECT_FLOAT_EQ((**spots)[1].r, 7.0f) << "√25 / √100 = 0.5 of the range";
    EXPECT_FLOAT_EQ((**spots)[2].r, 12.0f);
    EXPECT_TRUE(std::isnan((**spots)[3].r));
    EXPECT_TRUE(std::isnan((**spots)[0].x)) << "no x values";
    const auto plain = dot::spots_of(values, nullptr, field, share(std::vector<double>{3, -1, 1e300, 0}), std::nullopt);
    EXPECT_EQ((**plain)[0].r, 3.0f);
    EXPECT_TRUE(std::isnan((**plain)[1].r)) << "a negative radius";
    EXPECT_TRUE(std::isnan((**plain)[2].r)) << "past a float";
    EXPECT_EQ((**plain)[3].r, 0.0f);
    EXPECT_FALSE(dot::spots_of(values, nullptr, field, nullptr, std::nullopt)) << "radii still coming";
    EXPECT_FALSE(dot::spots_of(nullptr, nullptr, dot::DotRadius{3.0f}, nullptr, std::nullopt));
    const auto clamped = dot::spots_of(share(std::vector<double>{1}), nullptr, field, share(std::vector<double>{400}),
                                       dot::RadiusScale{std::pair{0.0, 100.0}, {2, 12}});
    EXPECT_FLOAT_EQ((**clamped)[0].r, 12.0f) << "past the domain: the range's end";
    const auto flat = dot::spots_of(share(std::vector<double>{1}), nullptr, field, share(std::vector<double>{5}),
                                    dot::RadiusScale{std::pair{5.0, 5.0}, {2, 12}});
    EXPECT_FLOAT_EQ((**flat)[0].r, 7.0f) << "an empty domain: the middle of the range";
}

TEST(PlotDotSpots, PoseLerpGrowsAndShrinksUnmatchedDots) {
    const double gone = NAN;
    const dot::DotPose from{share(std::vector<dot::Spot>{{0, 0, 2}, {1, 1, 4}, {2, gone, 4}})};
    const dot::DotPose to{share(std::vector<dot::Spot>{{2, 4, 6}, {5, 5, NAN}, {3, 3, 8}, {4, 4, 2}})};
    const auto half = dot::lerp(from, to, 0.5f);
    ASSERT_EQ(half.spots->size(), 4u) << "over the longer list";
    EXPECT_EQ((*half.spots)[0], (dot::Spot{1, 2, 4}));
    EXPECT_EQ((*half.spots)[1], (dot::Spot{1, 1, 2})) << "shrinks away in place";
    EXPECT_EQ((*half.spots)[2], (dot::Spot{3, 3, 4})) << "grows in place";
    EXPECT_EQ((*half.spots)[3], (dot::Spot{4, 4, 1})) << "a new dot grows in";
    const struct {
        float t;
        float r;
    } cases[] = {{-1.0f, 2.0f}, {0.0f, 2.0f}, {1.0f, 6.0f}, {9.0f, 6.0f}, {NAN, 6.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ((*dot::lerp(from, to, c.t).spots)[0].r, c.r) << c.t;
    const auto none = dot::lerp(dot::DotPose{share(std::vector<dot::Spot>{{0, gone, 1}})}, dot::DotPose{}, 0.5f);
    ASSERT_EQ(none.spots->size(), 1u);
    EXPECT_TRUE(std::isnan((*none.spots)[0].y) && std::isnan((*none.spots)[0].r)) << "neither side: the empty spot";
}

TEST(PlotDotPlacement, LargestFirstPickAndLocate) {
    const scale::AxisMap x = scale::AxisMap::point({}, 4, 0, 300);
    const scale::AxisMap y =
        scale::AxisMap::linear(scale::LinearScale{scale::Domain{0, 10}, false}, {0, 10}, 100, 0, std::nullopt);
    const std::vector<dot::Spot> spots{{0, 5, 4}, {0, std::nan(""), 4}, {0, 2, 10}, {0, 8, 4}};
    const auto dots = dot::placed(spots, x, y, y);
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_EQ(dots[0].row, 2u) << "largest first";
    EXPECT_EQ(dots[1].row, 0u) << "equal radii keep row order";
    EXPECT_EQ(dots[2].row, 3u);
    EXPECT_EQ(dot::pick(dots, {2, 50}, 8), std::optional<uint32_t>(0));
    EXPECT_EQ(dot::pick(dots, {0, 70}, 8), std::nullopt) << "14 points from the rim of row 0";
    EXPECT_EQ(dot::pick(dots, {200, 82}, 8), std::optional<uint32_t>(2)) << "within the hit radius of the rim";
    EXPECT_EQ(dot::locate(dots, 3), (std::optional<Point>(Point{300, 20})));
    EXPECT_EQ(dot::locate(dots, 1), std::nullopt);
}

TEST(PlotDotProps, DecodersAndMessages) {
    kiv_core::element::component::TsTypes types;
    const auto rows = dot::DotProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (Lines{"value", "r", "rScale", "stagger", "inactiveOpacity", "color", "hitRadius", "scale", "hoverDotClass",
                     "hoverDotStyle"}));
    ScriptValues js;
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"type":"log","range":[1,2]})", R"(expected `{ type: "sqrt", range }`, got {"type":"log","range":[1,2]})"},
        {"3", R"(expected `{ type: "sqrt", range }`, got 3)"},
        {R"({"type":"sqrt","range":[1]})", "`range`: expected two radii, `[min, max]`, got [1]"},
        {R"({"type":"sqrt","range":[-1,4]})", "`range`: two radii of 0 or more, `[min, max]`"},
        {R"({"type":"sqrt","domain":[0,"a"],"range":[1,4]})", R"(`domain`: expected two finite numbers, `[min, max]`, got [0,"a"])"},
    };
    for (const auto& c : cases) EXPECT_EQ(js.refusal(rows[2], c.json), c.message) << c.json;
    EXPECT_EQ(js.decoded<std::optional<dot::RadiusScale>>(rows[2], R"({"type":"sqrt","domain":[0,9],"range":[1,4]})"),
              std::optional<std::optional<dot::RadiusScale>>(dot::RadiusScale{std::pair{0.0, 9.0}, {1, 4}}));
    EXPECT_EQ(js.refusal(rows[1], "true"), "expected a number, a field name or a function of a row, got true");
}

// --- on the stage ---

PlotMotion dot_test_motion(float update_ms) {
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = update_ms;
    m.update = t;
    return m;
}

struct DotStagePage {
    std::shared_ptr<std::optional<Signal<Rows>>> rows = std::make_shared<std::optional<Signal<Rows>>>();
    std::optional<PlotMotion> motion;
    size_t many = 0;

    WidgetStage::Build build() const {
        auto out = rows;
        const auto moving = motion;
        const size_t n = many;
        return [out, moving, n](const Notes& notes) -> builder::ElNode {
            Rows first = Rows::from_columns({{"v", {3, 7, 2, 9, 5, 6}}, {"size", {1, 4, 9, 16, 25, 100}}});
            if (n > 0) {
                std::vector<double> v(n), s(n);
                for (size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i % 10), s[i] = static_cast<double>(i % 7);
                first = Rows::from_columns({{"v", std::move(v)}, {"size", std::move(s)}});
            }
            *out = Signal<Rows>::new_(std::move(first));
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(kiv_core::element::reactive::reactive_of<Rows>(**out));
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{0, 10}, false}});
            props.motion = Prop<std::optional<PlotMotion>>(moving);
            auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
                notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
            });
            dot::DotProps d = dot::DotProps::initial();
            d.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
            d.r = Prop<dot::DotRadius>(dot::DotRadius{RowAccessor::field(SharedString("size"))});
            d.r_scale = Prop<std::optional<dot::RadiusScale>>(dot::RadiusScale{std::nullopt, {3, 18}});
            d.hover_dot_class = Prop<std::optional<SharedString>>(
                SharedString("rounded-full border-2 border-[#0f172a]"));
            auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
            plot.children.push_back(builder::View()
                                        .app_class(SharedString("absolute inset-0 fill-[#38bdf8] stroke-[#0369a1]"))
                                        .child(ComponentElement<dot::Dot>(std::move(d)).into_element())
                                        .into_element());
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

TEST(PlotDotStage, SquareRootDotsAndTheHoverDotUnderThePointer) {
    DotStagePage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto picture = stage.matches("plot_dots_sqrt");
    EXPECT_TRUE(picture) << picture.message;
    // Row 3 (value 9, radius 9) stands at (204, 51) in the window.
    ASSERT_TRUE(stage.hover(206, 55));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 3"}));
    auto hovered = stage.matches("plot_dots_hover_row3");
    EXPECT_TRUE(hovered) << hovered.message;
    stage.clear_notes();
    ASSERT_TRUE(stage.hover(60, 30));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange none"})) << "far from every dot";
}

TEST(PlotDotStage, APoseChangeMovesTheDotsWithTheUpdateTiming) {
    DotStagePage page;
    page.motion = dot_test_motion(1000);
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 4});
    (void)stage.started();
    (void)stage.change([&] {
        (*page.rows)->set(Rows::from_columns({{"v", {8, 1, 6, 3, 9, 2}}, {"size", {100, 25, 9, 4, 1, 1}}}));
    });
    (void)stage.app().advance(Duration::from_millis(500));
    auto mid = stage.matches("plot_dots_pose_mid");
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    auto done = stage.matches("plot_dots_pose_done");
    EXPECT_TRUE(done) << done.message;
}

// 30,000 dots moving at once need 90,000 animated numbers: the drawing animates what it can and
// draws the rest where it ends, without ending the process.
TEST(PlotDotStage, APoseChangeOfThirtyThousandDots) {
    DotStagePage page;
    page.motion = dot_test_motion(1000);
    page.many = 30000;
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 2});
    (void)stage.started();
    (void)stage.change([&] {
        std::vector<double> v(30000), s(30000);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>((i * 7) % 10), s[i] = 3;
        (*page.rows)->set(Rows::from_columns({{"v", std::move(v)}, {"size", std::move(s)}}));
    });
    (void)stage.app().advance(Duration::from_millis(500));
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    ASSERT_TRUE(stage.screenshot());
}

}  // namespace
}  // namespace kiv_base::plot
