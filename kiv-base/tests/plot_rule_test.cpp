// The rule mark: value pairs, band centres and the step of free positions, the stems; on the
// widget stage stems over bands from a per-row base, horizontal stems, and stems that grow in.

#include "kiv-base/plot/marks/rule.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

namespace builder = kiv_core::element::builder;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;
using rule::Percentage;

Lines rule_test_stems(const rule::Geometry& g) {
    Lines out;
    for (const auto& s : g.stems) out.push_back(fmt::format("{} at {:.1f} {:.0f}..{:.0f}", s.row, s.position, s.from, s.to));
    return out;
}

TEST(PlotRuleGeometry, StemsOverBandsAndFreePositions) {
    const double nan = std::nan("");
    const float fnan = std::nanf("");
    const scale::AxisMap y =
        scale::AxisMap::linear(scale::LinearScale{scale::Domain{0, 10}, false}, {0, 10}, 200, 0, std::nullopt);
    scale::BandMap four;
    four.count = 4;
    four.width = 300;
    {
        const auto pairs = rule::value_pairs(std::vector<double>{1, 5, 2, 3, 4, 6}, 0.0, nullptr);
        const auto [positions, step] = rule::band_centres(four, 6);
        const auto g = rule::stems_of(pairs, positions, y, 6, step, false);
        EXPECT_EQ(g.step, 75.0f);
        EXPECT_EQ(g.rows, 6u);
        EXPECT_EQ(rule_test_stems(g),
                  (Lines{"0 at 37.5 200..180", "1 at 112.5 200..100", "2 at 187.5 200..160", "3 at 262.5 200..140"}))
            << "rows 4 and 5 have no band";
    }
    {
        const std::vector<double> bases{2, nan, 4};
        const auto pairs = rule::value_pairs(std::vector<double>{5, 5, 5}, std::nullopt, &bases);
        const auto [positions, step] = rule::band_centres(four, 3);
        EXPECT_EQ(rule_test_stems(rule::stems_of(pairs, positions, y, 3, step, false)),
                  (Lines{"0 at 37.5 160..100", "2 at 187.5 120..100"}));
    }
    {
        const std::vector<float> xs{10, 10, 30, fnan, 35, 40};
        EXPECT_EQ(rule::position_step(xs), 5.0f) << "the zero and the differences next to NaN are skipped";
        const auto pairs = rule::value_pairs(std::vector<double>{1, 2, 3, 4, 5, 6}, 0.0, nullptr);
        EXPECT_EQ(rule::stems_of(pairs, xs, y, 6, 5, false).stems.size(), 5u) << "no stem at NaN";
        EXPECT_EQ(rule::position_step(std::vector<float>{3}), 0.0f);
    }
    {
        const auto pairs = rule::value_pairs(std::vector<double>{3, 3}, 3.0, nullptr);
        const auto [positions, step] = rule::band_centres(four, 2);
        EXPECT_EQ(rule::stems_of(pairs, positions, y, 2, step, false).stems.size(), 2u)
            << "a value equal to its base still has a (zero-length) stem";
    }
    {
        scale::BandMap reversed = four;
        reversed.reverse = true;
        reversed.max_band_width = 40.0f;
        const auto [positions, step] = rule::band_centres(reversed, 1);
        EXPECT_FLOAT_EQ(positions[0], 262.5f) << "row 0 in the last band, centred in its capped width";
    }
    const auto none = rule::value_pairs(std::vector<double>{std::numeric_limits<double>::infinity(), 2}, nan, nullptr);
    EXPECT_TRUE(std::isnan(none[0].first) && std::isnan(none[1].second)) << "a NaN base leaves out every row";
}

PlotMotion rule_test_motion(float appear_ms) {
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = appear_ms;
    m.appear = t;
    return m;
}

builder::ElNode rule_test_page(bool horizontal, std::optional<PlotMotion> motion) {
    PlotProps props = PlotProps::initial();
    props.data = Prop<Rows>(Rows::from_columns({{"hi", {8, 6, 9, 4, 7}}, {"lo", {2, 3, 1, -2, 4}}}));
    scale::BandScale bands;
    bands.padding_inner = 0.3f;
    if (horizontal)
        props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
    else
        props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{bands});
    props.motion = Prop<std::optional<PlotMotion>>(motion);
    if (motion) props.appear_generation = Prop<std::optional<appear::AppearKey>>(appear::AppearKey{1.0});
    rule::RuleProps stems = rule::RuleProps::initial();
    stems.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("hi")));
    stems.base = Prop<bar::BarBase>(bar::BarBase{RowAccessor::field(SharedString("lo"))});
    stems.stagger = Prop<Percentage>(Percentage(0.5f));
    rule::RuleProps zero = rule::RuleProps::initial();
    zero.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("lo")));
    auto plot = ComponentElement<Plot>(std::move(props)).into_element();
    plot.children.push_back(builder::View()
                                .app_class(SharedString("absolute inset-0 stroke-[#dc2626] stroke-[6px]"))
                                .child(ComponentElement<rule::Rule>(std::move(stems)).into_element())
                                .into_element());
    plot.children.push_back(builder::View()
                                .app_class(SharedString("absolute inset-0 stroke-[#1e293b] stroke-2"))
                                .child(ComponentElement<rule::Rule>(std::move(zero)).into_element())
                                .into_element());
    return builder::View()
        .app_class(SharedString("w-[240px] h-[160px] p-[20px] bg-white"))
        .child(builder::View().app_class(SharedString("grid w-[200px] h-[120px]")).child(std::move(plot)))
        .into_element();
}

TEST(PlotRuleStage, StemsFromARowBaseOverBandsAndAlongThem) {
    for (const bool horizontal : {false, true}) {
        WidgetStage stage([horizontal](const Notes&) { return rule_test_page(horizontal, std::nullopt); },
                          {.width = 240, .height = 160});
        ASSERT_TRUE(stage.started()) << stage.listing();
        auto picture = stage.matches(horizontal ? "plot_rules_horizontal" : "plot_rules");
        EXPECT_TRUE(picture) << picture.message;
    }
}

TEST(PlotRuleStage, StemsGrowOutOfTheirBase) {
    WidgetStage stage([](const Notes&) { return rule_test_page(false, rule_test_motion(1000)); },
                      {.width = 240, .height = 160, .max_frames = 4});
    (void)stage.started();
    (void)stage.app().advance(Duration::from_millis(500));
    auto mid = stage.matches("plot_rules_grow_mid");
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    auto done = stage.matches("plot_rules");
    EXPECT_TRUE(done) << done.message;
}

}  // namespace
}  // namespace kiv_base::plot
