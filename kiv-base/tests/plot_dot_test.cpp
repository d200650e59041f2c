// The dot mark: radius decoders, spots through the square-root radius scale, placement ordered
// largest first, pick and locate; on the widget stage sqrt-sized dots, the pointer picking a dot
// with the hover dot on it, and a pose change under the plot's `update` timing, part of the way
// and landed, including one of 30,000 dots (more animated values than a drawing reads). And the
// fading of the dots away from the hovered one: every dot of more than a drawing animates, the
// others' drawing kept from move to move, with the enter and exit timings or at once under
// reduced motion, the hovered dot whole over its neighbours and moving with a pose change.

#include "kiv-base/plot/marks/dot.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"
#include "kiv-host/canvas/image.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::plot {
namespace {

namespace builder = kiv_core::element::builder;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::rows::RowText;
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

// A dot of radius 3 at (100, 50) with the hit radius 8: a pointer at most 11 points from its centre
// hits it, along either axis or slantwise, from either side.
TEST(PlotDotPlacement, PickReachesTheHitRadiusBeyondTheRimAndNoFurther) {
    const std::vector<dot::Placed> one{{0, 100, 50, 3}};
    const struct {
        Point at;
        bool hit;
    } cases[] = {
        {{111, 50}, true},    {{89, 50}, true},       {{100, 61}, true},   {{100, 39}, true},
        {{112, 50}, false},   {{100, 38.5f}, false},  {{106, 58}, true},   {{108, 58}, false},
        {{110, 50}, true},    {{94, 44}, true},       {{92, 42}, false},   {{100, 50}, true},
    };
    const dot::PickIndex index = dot::PickIndex::of(one);
    for (const auto& c : cases) {
        EXPECT_EQ(dot::pick(one, c.at, 8).has_value(), c.hit) << c.at.x << "," << c.at.y;
        EXPECT_EQ(dot::pick(one, index, c.at, 8).has_value(), c.hit) << "through the index: " << c.at.x << "," << c.at.y;
    }
}

// Crowded dots of many sizes, some at one spot or one x, out of x order (largest first) or in it:
// picked through the index, every point, on the dots or between, far out or not a number, finds
// the dot the whole list gives, ties included.
TEST(PlotDotPlacement, PickThroughTheIndexAnswersAsTheList) {
    uint32_t seed = 0x9e3779b9u;
    const auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        return seed;
    };
    const auto unit = [&] { return float(next() % 100000) / 100000.0f; };
    struct Case {
        const char* name;
        std::vector<dot::Placed> dots;
        float hit;
    };
    std::vector<Case> cases;
    {
        std::vector<dot::Placed> mixed;
        for (uint64_t row = 0; row < 3000; ++row) {
            const float x = next() % 5 == 0 ? 100.0f : unit() * 400, y = next() % 7 == 0 ? 50.0f : unit() * 100;
            mixed.push_back({row, x, y, next() % 4 == 0 ? 0.0f : 0.5f + unit() * 12});
        }
        // A few at the very same spot and size, which only the order tells apart.
        for (uint64_t row = 3000; row < 3006; ++row) mixed.push_back({row, 200, 40, 3});
        std::stable_sort(mixed.begin(), mixed.end(), [](const dot::Placed& a, const dot::Placed& b) { return a.r > b.r; });
        cases.push_back({"crowded, of many sizes", mixed, 8});
        cases.push_back({"crowded, a hit radius of none", mixed, 0});
    }
    {
        std::vector<dot::Placed> line;
        for (uint64_t row = 0; row < 5000; ++row) line.push_back({row, float(row) * 0.08f, float(row % 10) * 9, 2});
        cases.push_back({"in x order, as on a linear axis", line, 8});
        cases.push_back({"in x order, a wide hit radius", line, 30});
    }
    cases.push_back({"far from the origin", {{0, 3.0e6f, 10, 4}, {1, 3.0e6f + 9, 12, 4}, {2, -2.5e6f, 0, 1}}, 8});
    {
        // Positions no axis gives, among ordinary ones: not a number of either sign, and infinite.
        std::vector<dot::Placed> odd;
        const float odd_x[] = {NAN, std::copysign(NAN, -1.0f), INFINITY, -INFINITY, -0.0f};
        for (uint64_t row = 0; row < 2000; ++row)
            odd.push_back({row, row % 3 == 0 ? odd_x[next() % 5] : unit() * 400, unit() * 100, 0.5f + unit() * 6});
        cases.push_back({"with dots at no number and infinite x", odd, 8});
    }
    for (const Case& k : cases) {
        const dot::PickIndex index = dot::PickIndex::of(k.dots);
        std::vector<Point> at{{NAN, 10}, {10, NAN}, {-1e9f, 0}, {1e9f, 50}, {200, 40}, {100, 50}, {3.0e6f + 4, 11}, {-2.5e6f, 0}};
        for (int i = 0; i < 4000; ++i) at.push_back({unit() * 440 - 20, unit() * 140 - 20});
        size_t found = 0;
        for (const Point p : at) {
            const auto whole = dot::pick(k.dots, p, k.hit);
            EXPECT_EQ(dot::pick(k.dots, index, p, k.hit), whole) << k.name << " at " << p.x << ", " << p.y;
            found += whole.has_value();
        }
        EXPECT_GT(found, 0u) << k.name;
    }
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


// --- dimming ---

// Dots of radius 6 in #dc2626 on white, faded to 0.4 away from the hovered row: on the x domain
// 0 … 10 over 280 points a row at x stands at 36 + 28·x, on the values 0 … 10 over 160 points a
// value v at 196 − 16·v.
struct DotDimPage {
    Rows rows;
    std::optional<PlotMotion> motion;
    const char* classes = "fill-[#dc2626]";
    // Each row's fill where the rows have colours of their own (through the plot's colour scale).
    std::vector<std::string> row_colors = {};
    // The inactive opacity the dots fade to away from the hovered row; none without dimming.
    std::optional<float> inactive = 0.4f;
    // The rows as the plot reads them, settable once the page is built.
    std::shared_ptr<std::optional<Signal<Rows>>> live = std::make_shared<std::optional<Signal<Rows>>>();

    WidgetStage::Build build() const {
        const Rows data = rows;
        const auto moving = motion;
        const std::string paint = fmt::format("absolute inset-0 {}", classes);
        const auto out = live;
        const auto fills = std::make_shared<const std::vector<std::string>>(row_colors);
        const auto dim = inactive;
        return [data, moving, paint, out, fills, dim](const Notes& notes) -> builder::ElNode {
            *out = Signal<Rows>::new_(data);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(kiv_core::element::reactive::reactive_of<Rows>(**out));
            props.x = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("x")));
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{0, 10}, false}});
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{0, 10}, false}});
            props.motion = Prop<std::optional<PlotMotion>>(moving);
            if (!fills->empty()) {
                scale::OrdinalScale ordinal;
                for (const std::string& f : *fills)
                    if (std::find(ordinal.domain.begin(), ordinal.domain.end(), SharedString(f)) == ordinal.domain.end()) {
                        ordinal.domain.push_back(SharedString(f));
                        ordinal.range.push_back(kiv_core::color::Hsla::from_str(f).value());
                    }
                props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{ordinal});
            }
            auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
                notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
            });
            dot::DotProps d = dot::DotProps::initial();
            d.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
            d.r = Prop<dot::DotRadius>(dot::DotRadius{RowAccessor::field(SharedString("r"))});
            if (dim)
                d.inactive_opacity = Prop<std::optional<kiv_core::geometry::Percentage>>(kiv_core::geometry::Percentage(*dim));
            if (!fills->empty())
                d.color = Prop<std::optional<RowText>>(
                    RowText::native([fills](size_t i) { return SharedString(i < fills->size() ? (*fills)[i] : ""); }));
            auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
            plot.children.push_back(builder::View()
                                        .app_class(SharedString(paint))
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

// The window pixel at (x, y) in points, as a 24-bit colour.
uint32_t dot_rgb(WidgetStage& stage, float x, float y) {
    const auto shot = stage.screenshot();
    if (!shot) return 0;
    const float k = static_cast<float>(shot->width()) / 320.0f;
    return shot->pixel(static_cast<int>(std::floor(x * k)), static_cast<int>(std::floor(y * k))) & 0xffffffu;
}

// #dc2626 at the opacity over white, each channel rounded.
uint32_t dot_over_white(float opacity) {
    uint32_t out = 0;
    for (const uint32_t c : {0xdcu, 0x26u, 0x26u})
        out = out << 8 | static_cast<uint32_t>(std::lround(255.0f - (255.0f - static_cast<float>(c)) * opacity));
    return out;
}

bool dot_near(uint32_t a, uint32_t b, int by) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > by) return false;
    return true;
}

// Where the two windows' pictures differ by more than `by` in a channel, the first such pixel;
// empty when they are alike.
std::string dot_unlike(WidgetStage& a, WidgetStage& b, int by) {
    const auto one = a.screenshot(), two = b.screenshot();
    if (!one || !two) return "no picture";
    if (one->width() != two->width() || one->height() != two->height()) return "sizes differ";
    for (int y = 0; y < one->height(); ++y)
        for (int x = 0; x < one->width(); ++x)
            if (const uint32_t p = one->pixel(x, y) & 0xffffffu, q = two->pixel(x, y) & 0xffffffu; !dot_near(p, q, by))
                return fmt::format("{:06x} for {:06x} at pixel {},{}", p, q, x, y);
    return {};
}

// More dots than a drawing has animated values for: row 0 alone at (92, 116), row 1 alone at
// (176, 116), the last row alone at (260, 68) and every other row stacked at (260, 164). The
// pointer on row 0 keeps it in its colour and fades every other dot alike, the last one too; off
// the plot every dot is back in its colour.
TEST(PlotDotStage, ThePointerFadesEveryOtherDotOfMoreThanADrawingAnimates) {
    const size_t n = 66'000;
    std::vector<double> x(n, 8.0), v(n, 2.0), r(n, 6.0);
    x[0] = 2, v[0] = 5, x[1] = 5, v[1] = 5, v[n - 1] = 8;
    DotDimPage page{Rows::from_columns({{"x", std::move(x)}, {"v", std::move(v)}, {"r", std::move(r)}}), std::nullopt};
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const auto& [px, py] : {std::pair{92.0f, 116.0f}, {176.0f, 116.0f}, {260.0f, 68.0f}})
        EXPECT_EQ(dot_rgb(stage, px, py), 0xdc2626u) << px << "," << py << " at rest";
    ASSERT_TRUE(stage.hover(93, 117));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 0"}));
    const uint32_t faded = dot_over_white(0.4f);
    EXPECT_EQ(dot_rgb(stage, 92, 116), 0xdc2626u) << "the hovered dot";
    EXPECT_TRUE(dot_near(dot_rgb(stage, 176, 116), faded, 2)) << fmt::format("{:06x}", dot_rgb(stage, 176, 116));
    EXPECT_TRUE(dot_near(dot_rgb(stage, 260, 68), faded, 2))
        << fmt::format("{:06x}", dot_rgb(stage, 260, 68)) << ": the last dot drawn fades like the others";
    ASSERT_TRUE(stage.leave());
    for (const auto& [px, py] : {std::pair{92.0f, 116.0f}, {176.0f, 116.0f}, {260.0f, 68.0f}})
        EXPECT_EQ(dot_rgb(stage, px, py), 0xdc2626u) << px << "," << py << " after the pointer left";
}

// Every drawing the surface's canvas views show, in tree order.
void dot_drawings(const kiv_platform_macos::view::NativeView& native,
                  std::vector<std::shared_ptr<const kiv_core::canvas::Drawing>>& out) {
    using kiv_platform_macos::view::KivView;
    if (const auto* kiv = KivView::from(const_cast<kiv_platform_macos::view::NativeView*>(&native)))
        if (const auto& canvas = kiv->state().parts().canvas; canvas && canvas->drawing) out.push_back(canvas->drawing);
    for (const auto& sub : native.subviews())
        if (sub) dot_drawings(*sub, out);
}

std::vector<std::shared_ptr<const kiv_core::canvas::Drawing>> dot_drawings(WidgetStage& stage) {
    std::vector<std::shared_ptr<const kiv_core::canvas::Drawing>> out;
    if (const auto& root = stage.app().root_view()) dot_drawings(*root, out);
    return out;
}

// The centres of the circles a drawing fills, in plot points, in the order drawn.
std::vector<std::pair<float, float>> dot_centres(const kiv_core::canvas::Drawing& drawing) {
    namespace op = kiv_core::canvas::op;
    std::vector<std::pair<float, float>> out, path;
    for (const auto& o : drawing.ops) {
        if (std::holds_alternative<op::BeginPath>(o)) path.clear();
        if (std::holds_alternative<op::Fill>(o)) out.insert(out.end(), path.begin(), path.end());
        if (const auto* segment = std::get_if<op::Path>(&o))
            if (const auto* arc = std::get_if<kiv_core::canvas::path::Arc>(&segment->segment))
                path.emplace_back(std::round(arc->x.value * 100) / 100, std::round(arc->y.value * 100) / 100);
    }
    return out;
}

// The drawing among the window's whose circles are those, or none.
std::shared_ptr<const kiv_core::canvas::Drawing> dot_drawing_of(WidgetStage& stage,
                                                                const std::vector<std::pair<float, float>>& centres) {
    for (const auto& d : dot_drawings(stage))
        if (dot_centres(*d) == centres) return d;
    return nullptr;
}

// The pointer going from dot to dot keeps the drawing of all the dots as it was mounted (the
// same drawing, not one recorded again): only the lit dot's own drawing follows it, the lit dot
// and the small one drawn after it over it. Rows at (56, 80), (140, 80), (224, 32) and the small
// one at (229.6, 32) in plot points.
TEST(PlotDotStage, AMoveFromDotToDotKeepsTheDrawingOfTheOthers) {
    DotDimPage page{Rows::from_columns({{"x", {2, 5, 8, 8.2}}, {"v", {5, 5, 8, 8}}, {"r", {6, 6, 6, 3}}}),
                    std::nullopt};
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    using Centres = std::vector<std::pair<float, float>>;
    const Centres all{{56, 80}, {140, 80}, {224, 32}, {229.6f, 32}};
    ASSERT_TRUE(stage.hover(93, 117));
    const auto dots = dot_drawing_of(stage, all);
    ASSERT_TRUE(dots) << "the drawing of every dot";
    EXPECT_TRUE(dot_drawing_of(stage, Centres{{56, 80}})) << "the lit dot alone";
    ASSERT_TRUE(stage.hover(177, 117));
    ASSERT_TRUE(stage.hover(261, 69));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 0", "hoverChange 1", "hoverChange 2"}));
    EXPECT_EQ(dot_drawing_of(stage, all), dots) << "the dots were not drawn again";
    EXPECT_TRUE(dot_drawing_of(stage, Centres{{224, 32}, {229.6f, 32}})) << "the lit dot and the one over it";
    EXPECT_FALSE(dot_drawing_of(stage, Centres{{56, 80}})) << "the dot left behind is not drawn again";
    EXPECT_EQ(dot_rgb(stage, 260, 68), 0xdc2626u);
    for (const auto& [px, py] : {std::pair{92.0f, 116.0f}, {176.0f, 116.0f}})
        EXPECT_TRUE(dot_near(dot_rgb(stage, px, py), dot_over_white(0.4f), 2)) << px << "," << py;
}

// With the plot's `enter` and `exit` timings of a second the dots fade in and back linearly: half
// way in, the others stand at 1 − 0.6·0.5 = 0.7 while the hovered one keeps its colour; half way
// back, after the pointer left, they stand at 0.7 again and the dot last hovered is still whole.
// Under reduced motion the fading comes and goes in the first frame.
TEST(PlotDotStage, DotsFadeWithTheEnterAndExitTimingsOrAtOnceUnderReducedMotion) {
    for (const bool reduced : {false, true}) {
        PlotMotion m;
        kiv_core::element::animated::Timing t;
        t.easing = kiv_core::animation::ops::easing::Linear{};
        t.duration = 1000;
        m.enter = t;
        m.exit = t;
        DotDimPage page{Rows::from_columns({{"x", {2, 5, 8}}, {"v", {5, 5, 8}}, {"r", {6, 6, 6}}}), m};
        WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 1});
        ASSERT_TRUE(stage.started()) << stage.listing();
        if (reduced) {
            ASSERT_TRUE(stage.app().set_reduce_motion(true));
        }
        (void)stage.hover(93, 117);
        if (!reduced) (void)stage.app().advance(Duration::from_millis(500));
        const uint32_t in = dot_over_white(reduced ? 0.4f : 0.7f);
        EXPECT_EQ(dot_rgb(stage, 92, 116), 0xdc2626u) << reduced;
        for (const auto& [px, py] : {std::pair{176.0f, 116.0f}, {260.0f, 68.0f}})
            EXPECT_TRUE(dot_near(dot_rgb(stage, px, py), in, 3))
                << reduced << " " << px << ": " << fmt::format("{:06x}", dot_rgb(stage, px, py));
        (void)stage.app().advance(Duration::from_millis(600));
        (void)stage.leave();
        if (!reduced) (void)stage.app().advance(Duration::from_millis(500));
        const uint32_t out = reduced ? 0xdc2626u : dot_over_white(0.7f);
        EXPECT_EQ(dot_rgb(stage, 92, 116), 0xdc2626u) << reduced << ": the dot last hovered stays whole";
        EXPECT_TRUE(dot_near(dot_rgb(stage, 176, 116), out, 3))
            << reduced << ": " << fmt::format("{:06x}", dot_rgb(stage, 176, 116));
    }
}

// Three stroked dots overlapping in row order and a fourth apart: the pointer on the middle one
// keeps it whole where it stands among them, over row 0 and under row 2 (drawn after it), whose
// faded stroke crosses it; the others fade to 0.4 with their strokes.
TEST(PlotDotStage, TheHoveredDotStandsWholeAmongItsFadedNeighbours) {
    DotDimPage page{Rows::from_columns({{"x", {2, 2.6, 3.2, 7}}, {"v", {5, 5.4, 5, 3}}, {"r", {16, 16, 16, 10}}}),
                    std::nullopt, "fill-[#38bdf8] stroke-[#0369a1] stroke-[2px]"};
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.hover(109, 110));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 1"}));
    auto picture = stage.matches("plot_dots_dimmed_row1");
    EXPECT_TRUE(picture) << picture.message;
}

// The hovered dot moving under the plot's `update` timing of a second (row 1 from the value 5 to
// 3, 116 to 148 points down): half way it stands whole at 132 points down, drawn where the faded
// dot under it stands, and nothing is left where it was.
TEST(PlotDotStage, TheHoveredDotMovesWithAPoseChange) {
    DotDimPage page{Rows::from_columns({{"x", {2, 5, 8}}, {"v", {5, 5, 8}}, {"r", {6, 6, 6}}}), dot_test_motion(1000)};
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 4});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.hover(177, 117));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 1"}));
    (void)stage.change([&] { (*page.live)->set(Rows::from_columns({{"x", {2, 5, 8}}, {"v", {5, 3, 8}}, {"r", {6, 6, 6}}})); });
    (void)stage.app().advance(Duration::from_millis(500));
    EXPECT_EQ(dot_rgb(stage, 176, 132), 0xdc2626u) << fmt::format("{:06x}", dot_rgb(stage, 176, 132));
    EXPECT_EQ(dot_rgb(stage, 176, 116), 0xffffffu) << fmt::format("{:06x}", dot_rgb(stage, 176, 116));
    EXPECT_TRUE(dot_near(dot_rgb(stage, 92, 116), dot_over_white(0.4f), 2));
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    EXPECT_EQ(dot_rgb(stage, 176, 148), 0xdc2626u) << fmt::format("{:06x}", dot_rgb(stage, 176, 148));
}

// A red dot of radius 12 at (176, 116) with small dots of radius 2 on a ring 8 points about its
// centre, drawn after it (smaller dots stand later), every dot with a blue rim: the pointer on the
// big one keeps it whole under them, so the rim of the small dot at (184, 116) shows faded over
// it, 0.4 of the way from the red to what it shows at rest.
TEST(PlotDotStage, TheHoveredDotStandsUnderTheDotsDrawnAfterIt) {
    const size_t ring = 12;
    std::vector<double> x{5}, v{5}, r{12};
    for (size_t i = 0; i < ring; ++i) {
        const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(ring);
        x.push_back(5 + 8 * std::cos(a) / 28), v.push_back(5 - 8 * std::sin(a) / 16), r.push_back(2);
    }
    DotDimPage page{Rows::from_columns({{"x", std::move(x)}, {"v", std::move(v)}, {"r", std::move(r)}}),
                    std::nullopt, "fill-[#dc2626] stroke-[#2563eb] stroke-[1px]"};
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The small dot's rim, 2 points right of its centre.
    const uint32_t rest = dot_rgb(stage, 186, 116);
    ASSERT_FALSE(dot_near(rest, 0xdc2626, 16)) << fmt::format("{:06x}", rest);
    ASSERT_TRUE(stage.hover(176, 116));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 0"}));
    EXPECT_EQ(dot_rgb(stage, 176, 116), 0xdc2626u);
    uint32_t seen = 0;
    for (const int shift : {16, 8, 0}) {
        const float red = static_cast<float>((0xdc2626u >> shift) & 0xff);
        const float was = static_cast<float>((rest >> shift) & 0xff);
        seen = seen << 8 | static_cast<uint32_t>(std::lround(red + (was - red) * 0.4f));
    }
    EXPECT_TRUE(dot_near(dot_rgb(stage, 186, 116), seen, 3))
        << fmt::format("{:06x} for {:06x}", dot_rgb(stage, 186, 116), seen);
}

// The same red dot under 300 blue dots of radius 2 on the ring, more than are drawn again over a
// hovered dot, and a red dot apart at (92, 116): hovered, the window shows what the plot without
// fading shows with the blue dots and the other red one in their colours at 0.4, the hovered dot
// whole under the ring.
TEST(PlotDotStage, UnderMoreDotsThanAreDrawnAgainTheHoveredDotStandsAsTheWholeDrawingHasIt) {
    constexpr size_t ring = 300;
    std::vector<double> x{5, 2}, v{5, 5}, r{12, 12};
    for (size_t i = 0; i < ring; ++i) {
        const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(ring);
        x.push_back(5 + 8 * std::cos(a) / 28), v.push_back(5 - 8 * std::sin(a) / 16), r.push_back(2);
    }
    const Rows rows = Rows::from_columns({{"x", std::move(x)}, {"v", std::move(v)}, {"r", std::move(r)}});
    const auto fills = [](const char* red, const char* blue) {
        std::vector<std::string> out{"#dc2626", red};
        out.resize(ring + 2, blue);
        return out;
    };
    DotDimPage dimmed{rows, std::nullopt, "", fills("#dc2626", "#2563eb")};
    DotDimPage fresh{rows, std::nullopt, "", fills("#dc262666", "#2563eb66"), std::nullopt};
    WidgetStage stage(dimmed.build(), {.width = 320, .height = 200});
    WidgetStage expected(fresh.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(expected.started()) << expected.listing();
    ASSERT_TRUE(stage.hover(176, 116));
    ASSERT_TRUE(expected.hover(176, 116));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 0"}));
    ASSERT_FALSE(dot_near(dot_rgb(stage, 184, 116), 0xdc2626, 16)) << "the ring shows over the hovered dot";
    // Some twenty translucent dots stack on the ring, each rounded on its own; and the dots drawn
    // again over the lit one are cut with "source-atop", which cairo fills, while the rest go
    // through the canvas's own coverage, so along their rims the two antialias a level apart.
    const std::string unlike = dot_unlike(stage, expected, 6);
    EXPECT_TRUE(unlike.empty()) << unlike;
}

// Dots in a translucent red, #dc262680, over white: the hovered one shows as it does without
// fading, about rgb(238, 146, 146), the others at 0.4 of that translucency; as the window
// without fading shows them with the colours #dc262633.
TEST(PlotDotStage, AHoveredDotInATranslucentColourShowsAsWithoutFading) {
    const Rows rows = Rows::from_columns({{"x", {2, 5, 5.5}}, {"v", {5, 5, 5.5}}, {"r", {10, 8, 6}}});
    DotDimPage dimmed{rows, std::nullopt, "", {"#dc262680", "#dc262680", "#dc262680"}};
    DotDimPage fresh{rows, std::nullopt, "", {"#dc262633", "#dc262680", "#dc262633"}, std::nullopt};
    WidgetStage stage(dimmed.build(), {.width = 320, .height = 200});
    WidgetStage expected(fresh.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(expected.started()) << expected.listing();
    ASSERT_TRUE(stage.hover(172, 116));
    ASSERT_TRUE(expected.hover(172, 116));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 1"}));
    EXPECT_TRUE(dot_near(dot_rgb(stage, 172, 116), 0xee9292, 2)) << fmt::format("{:06x}", dot_rgb(stage, 172, 116));
    const std::string unlike = dot_unlike(stage, expected, 2);
    EXPECT_TRUE(unlike.empty()) << unlike;
}

// Two dots with 6-point rims, the later smaller one (radius 6) centred at (193.5, 116) on the rim
// of the larger (radius 16 at (176, 116)), past its fill: hovered, the larger one's rim is whole
// there under the later dot's fill at 0.4, as the dots' drawing has it.
TEST(PlotDotStage, TheHoveredDotsRimStandsUnderTheDotsDrawnAfterIt) {
    DotDimPage page{Rows::from_columns({{"x", {5, 5.625}}, {"v", {5, 5}}, {"r", {16, 6}}}), std::nullopt,
                    "fill-[#38bdf8] stroke-[#0369a1] stroke-[6px]"};
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.hover(170, 116));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 0"}));
    uint32_t seen = 0;
    for (const int shift : {16, 8, 0}) {
        const float rim = static_cast<float>((0x0369a1u >> shift) & 0xff);
        const float fill = static_cast<float>((0x38bdf8u >> shift) & 0xff);
        seen = seen << 8 | static_cast<uint32_t>(std::lround(rim + (fill - rim) * 0.4f));
    }
    EXPECT_TRUE(dot_near(dot_rgb(stage, 193.5f, 116), seen, 2))
        << fmt::format("{:06x} for {:06x}", dot_rgb(stage, 193.5f, 116), seen);
}

}  // namespace
}  // namespace kiv_base::plot
