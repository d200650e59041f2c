// Tables of the chart marks' plain values: the radial grid's and the radial line's pose
// interpolations (the ends, the middle, spokes matched by row across lists of other lengths,
// angles that never wrap, domains in double precision, progress outside 0..1), and the rule's
// prop list with its script decoders and their messages.

#include "kiv-base/plot/marks/rule.h"
#include "kiv-base/plot/radial/radial_line.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::plot::radial_line {
namespace {

using Lines = std::vector<std::string>;

constexpr double TABLES_BIG = 1e15;

Polar tables_polar(Domain domain, std::vector<Spoke> spokes, RadiusPair inner = {}, RadiusPair outer = {0, 1}) {
    return Polar{domain, Spokes(share(std::move(spokes))), inner, outer};
}

void tables_expect_spokes(const Polar& got, const std::vector<Spoke>& want, const char* name) {
    ASSERT_EQ(got.spokes.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        const Spoke& g = (*got.spokes.items)[i];
        EXPECT_EQ(g.row, want[i].row) << name << ", spoke " << i;
        EXPECT_DOUBLE_EQ(g.value, want[i].value) << name << ", spoke " << i;
        EXPECT_FLOAT_EQ(g.angle, want[i].angle) << name << ", spoke " << i;
    }
}

TEST(PlotMarksTables, GridShapesInterpolateTheirDomainOnlyWhenBothHaveOne) {
    const Domain unit = std::pair{0.0, 10.0}, wide = std::pair{-10.0, 30.0};
    const Domain far = std::pair{TABLES_BIG, TABLES_BIG + 4.0}, farther = std::pair{TABLES_BIG + 2.0, TABLES_BIG + 8.0};
    const struct {
        const char* name;
        GridShape from, to;
        float t;
        Domain domain;
        RadiusPair inner, outer;
    } cases[] = {
        {"the start", {unit, {10, 0}, {0, 1}}, {wide, {0, 0.5f}, {20, 0.5f}}, 0.0f, unit, {10, 0}, {0, 1}},
        {"the end", {unit, {10, 0}, {0, 1}}, {wide, {0, 0.5f}, {20, 0.5f}}, 1.0f, wide, {0, 0.5f}, {20, 0.5f}},
        {"the middle, both members of each radius on their own", {unit, {10, 0}, {0, 1}}, {wide, {0, 0.5f}, {20, 0.5f}},
         0.5f, std::pair{-5.0, 20.0}, {5, 0.25f}, {10, 0.75f}},
        {"no domain before: the new one at once", {std::nullopt, {}, {0, 1}}, {wide, {}, {0, 1}}, 0.25f, wide, {}, {0, 1}},
        {"no domain after: none at once", {unit, {}, {0, 1}}, {std::nullopt, {}, {0, 1}}, 0.25f, std::nullopt, {}, {0, 1}},
        {"domain ends in double precision", {far, {}, {}}, {farther, {}, {}}, 0.5f,
         std::pair{TABLES_BIG + 1.0, TABLES_BIG + 6.0}, {}, {}},
        {"past the end it extrapolates", {unit, {0, 0}, {0, 1}}, {wide, {8, 0}, {0, 0.5f}}, 1.5f,
         std::pair{-15.0, 40.0}, {12, 0}, {0, 0.25f}},
        {"before the start it extrapolates", {unit, {0, 0}, {0, 1}}, {wide, {8, 0}, {0, 0.5f}}, -0.5f,
         std::pair{5.0, 0.0}, {-4, 0}, {0, 1.25f}},
    };
    for (const auto& c : cases) {
        const GridShape got = lerp(c.from, c.to, c.t);
        ASSERT_EQ(got.domain.has_value(), c.domain.has_value()) << c.name;
        if (c.domain) {
            EXPECT_DOUBLE_EQ(got.domain->first, c.domain->first) << c.name;
            EXPECT_DOUBLE_EQ(got.domain->second, c.domain->second) << c.name;
        }
        EXPECT_EQ(got.inner, c.inner) << c.name;
        EXPECT_EQ(got.outer, c.outer) << c.name;
    }
    // A shape holding NaN never equals itself, so a pose change to it always counts.
    const GridShape nan{std::pair{0.0, std::nan("")}, {}, {}};
    EXPECT_FALSE(nan == nan);
    EXPECT_EQ((GridShape{unit, {1, 0}, {0, 1}}), (GridShape{unit, {1, 0}, {0, 1}}));
}

TEST(PlotMarksTables, PolarPosesMatchTheirSpokesByRow) {
    const Domain unit = std::pair{0.0, 10.0}, wide = std::pair{0.0, 20.0};
    const struct {
        const char* name;
        Polar from, to;
        float t;
        std::vector<Spoke> spokes;
    } cases[] = {
        {"the start: partners stand where they were",
         tables_polar(unit, {{2, 0, 0.5f}, {4, 1, 1.5f}}), tables_polar(wide, {{6, 0, 1.5f}, {8, 1, 2.5f}}), 0.0f,
         {{2, 0, 0.5f}, {4, 1, 1.5f}}},
        {"the end", tables_polar(unit, {{2, 0, 0.5f}, {4, 1, 1.5f}}), tables_polar(wide, {{6, 0, 1.5f}, {8, 1, 2.5f}}),
         1.0f, {{6, 0, 1.5f}, {8, 1, 2.5f}}},
        {"the middle", tables_polar(unit, {{2, 0, 0.5f}, {4, 1, 1.5f}}),
         tables_polar(wide, {{6, 0, 1.5f}, {8, 1, 2.5f}}), 0.5f, {{4, 0, 1.0f}, {6, 1, 2.0f}}},
        {"in the new order; a new row shows at its place at once; a removed row is dropped",
         tables_polar(unit, {{1, 0, 0.0f}, {2, 1, 1.0f}, {3, 2, 2.0f}}),
         tables_polar(unit, {{9, 2, 4.0f}, {5, 3, 3.0f}, {7, 0, 2.0f}}), 0.5f,
         {{6, 2, 3.0f}, {5, 3, 3.0f}, {4, 0, 1.0f}}},
        {"a longer list: every extra spoke at its place", tables_polar(unit, {{2, 4, 1.0f}}),
         tables_polar(unit, {{4, 4, 2.0f}, {1, 5, 0.5f}, {1, 6, 0.75f}}), 0.25f,
         {{2.5, 4, 1.25f}, {1, 5, 0.5f}, {1, 6, 0.75f}}},
        {"nothing to go to", tables_polar(unit, {{2, 0, 1.0f}}), tables_polar(unit, {}), 0.5f, {}},
        {"nothing to come from", tables_polar(unit, {}), tables_polar(unit, {{2, 0, 1.0f}}), 0.5f, {{2, 0, 1.0f}}},
        {"a row twice before: the first is the partner", tables_polar(unit, {{10, 1, 1.0f}, {20, 1, 2.0f}}),
         tables_polar(unit, {{30, 1, 3.0f}}), 0.5f, {{20, 1, 2.0f}}},
        {"an angle near a full turn does not wrap towards a small one", tables_polar(unit, {{1, 0, 6.0f}}),
         tables_polar(unit, {{1, 0, 0.25f}}), 0.5f, {{1, 0, 3.125f}}},
        {"values in double precision", tables_polar(unit, {{TABLES_BIG, 0, 0}}),
         tables_polar(unit, {{TABLES_BIG + 2.0, 0, 0}}), 0.5f, {{TABLES_BIG + 1.0, 0, 0}}},
        {"past the end it extrapolates", tables_polar(unit, {{2, 0, 1.0f}}), tables_polar(unit, {{4, 0, 2.0f}}), 2.0f,
         {{6, 0, 3.0f}}},
    };
    for (const auto& c : cases) tables_expect_spokes(lerp(c.from, c.to, c.t), c.spokes, c.name);

    // The domain and the radii follow the grid's rules.
    const Polar half = lerp(tables_polar(unit, {}, {10, 0}, {0, 1}), tables_polar(wide, {}, {0, 0.5f}, {20, 0}), 0.5f);
    ASSERT_TRUE(half.domain);
    EXPECT_EQ(*half.domain, (std::pair{0.0, 15.0}));
    EXPECT_EQ(half.inner, (RadiusPair{5, 0.25f}));
    EXPECT_EQ(half.outer, (RadiusPair{10, 0.5f}));
    EXPECT_EQ(lerp(tables_polar(std::nullopt, {}), tables_polar(wide, {}), 0.5f).domain, wide);
    EXPECT_EQ(lerp(tables_polar(unit, {}), tables_polar(std::nullopt, {}), 0.5f).domain, std::nullopt);
    // Spoke lists compare by their spokes, not by their storage.
    EXPECT_EQ(tables_polar(unit, {{1, 0, 1}}), tables_polar(unit, {{1, 0, 1}}));
    EXPECT_FALSE(tables_polar(unit, {{std::nan(""), 0, 1}}) == tables_polar(unit, {{std::nan(""), 0, 1}}));
}

}  // namespace
}  // namespace kiv_base::plot::radial_line

namespace kiv_base::plot::rule {
namespace {

using kiv_base::testing::ScriptValues;
using Lines = std::vector<std::string>;

TEST(PlotMarksTables, TheRulesPropsAndTheirScriptDecoders) {
    kiv_core::element::component::TsTypes types;
    const auto rows = RuleProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (Lines{"value", "base", "scale", "stagger", "inactiveOpacity", "color"}));
    ScriptValues js;
    const struct {
        size_t row;
        const char* json;
        const char* message;
    } refused[] = {
        {0, "5", "expected a field name or a function of a row, got 5"},
        {0, "true", "expected a field name or a function of a row, got true"},
        {1, "true", "expected a number, a field name or a function of a row, got true"},
        {1, "[1,2]", "expected a number, a field name or a function of a row, got [1,2]"},
        {1, R"({"field":"lo"})", R"(expected a number, a field name or a function of a row, got {"field":"lo"})"},
        {2, R"("y3")", R"(expected one of "y" | "y2", got "y3")"},
        {2, R"("Y")", R"(expected one of "y" | "y2", got "Y")"},
        {2, "2", R"(expected one of "y" | "y2", got 2)"},
        {3, R"("0.5")", R"(expected a number, got "0.5")"},
        {4, R"("half")", R"(expected a number, got "half")"},
        {5, "7", "expected a field name or a function of a row, got 7"},
    };
    for (const auto& r : refused) EXPECT_EQ(js.refusal(rows[r.row], r.json), r.message) << rows[r.row].name << " " << r.json;

    using kiv_core::element::rows::RowAccessor;
    using kiv_core::element::rows::RowText;
    EXPECT_EQ(js.decoded<std::optional<RowAccessor>>(rows[0], R"("hi")"),
              std::optional<std::optional<RowAccessor>>(RowAccessor::field(SharedString("hi"))));
    EXPECT_EQ(js.decoded<BarBase>(rows[1], "-2.5"), (BarBase{-2.5}));
    EXPECT_EQ(js.decoded<BarBase>(rows[1], R"("lo")"), (BarBase{RowAccessor::field(SharedString("lo"))}));
    EXPECT_EQ(js.decoded<ValueScale>(rows[2], R"("y2")"), ValueScale::Y2);
    EXPECT_EQ(js.decoded<Percentage>(rows[3], "0.5"), Percentage(0.5f));
    EXPECT_EQ(js.decoded<Percentage>(rows[3], "2"), Percentage(2.0f)) << "clamped where it is used, not here";
    EXPECT_EQ(js.decoded<std::optional<Percentage>>(rows[4], "0.25"),
              std::optional<std::optional<Percentage>>(Percentage(0.25f)));
    // `null` is no value for the optional props.
    for (const size_t optional : {size_t(0), size_t(4), size_t(5)})
        EXPECT_EQ(js.refusal(rows[optional], "null"), "(decoded)") << rows[optional].name;
    EXPECT_EQ(js.decoded<std::optional<RowText>>(rows[5], "null"),
              std::optional<std::optional<RowText>>(std::in_place, std::nullopt));
}

TEST(PlotMarksTables, TheRulesPropsByNameAndTheirDefaults) {
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto props = RuleProps::initial();
    EXPECT_EQ(props.value.get_untracked(), std::nullopt) << "the plot's y accessor";
    EXPECT_EQ(props.base.get_untracked(), (BarBase{0.0}));
    EXPECT_EQ(props.scale.get_untracked(), ValueScale::Y);
    EXPECT_EQ(props.stagger.get_untracked(), Percentage(0.0f));
    EXPECT_EQ(props.inactive_opacity.get_untracked(), std::nullopt);
    EXPECT_EQ(props.color.get_untracked(), std::nullopt);
    EXPECT_EQ(props.set("values", std::nullopt).error().message(), "unknown prop `values`");
    EXPECT_EQ(props.set("Scale", std::nullopt).error().message(), "unknown prop `Scale`");
    props.scale = Prop<ValueScale>(ValueScale::Y2);
    props.stagger = Prop<Percentage>(Percentage(0.5f));
    props.base = Prop<BarBase>(BarBase{3.0});
    for (const char* name : {"scale", "stagger", "base"}) ASSERT_TRUE(props.set(name, std::nullopt)) << name;
    EXPECT_EQ(props.scale.get_untracked(), ValueScale::Y) << "removing a prop restores its default";
    EXPECT_EQ(props.stagger.get_untracked(), Percentage(0.0f));
    EXPECT_EQ(props.base.get_untracked(), (BarBase{0.0}));
}

}  // namespace
}  // namespace kiv_base::plot::rule
