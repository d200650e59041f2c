// Tick values (nice steps, fixed steps, explicit values, spread indices, their precisions and the
// bound on every list), the default number text, label pairing, the keyboard's row steps, the bar
// layout and the plot's small enumerations.

#include "kiv-base/plot/axis/axis_side.h"
#include "kiv-base/plot/axis/axis_ticks.h"
#include "kiv-base/plot/keys.h"
#include "kiv-base/plot/marks/bar_layout.h"
#include "kiv-base/plot/marks/line_curve.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-js/web/format/locale.h"
#include "kiv-js/web/format/number.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::plot {
namespace {

using axis::ScaleTicks;
using kiv_core::element::Json;
using kiv_core::element::json_host::from_json;

constexpr double TICKS_NAN = std::numeric_limits<double>::quiet_NaN();

std::string ticks_text(const axis::TickValues& t) {
    std::string out;
    for (double v : *t.values) out += fmt::format("{} ", v);
    return fmt::format("{}| {}", out, t.precision);
}

ScaleTicks ticks_linear(double lo, double hi, std::optional<double> step = std::nullopt) {
    return {ScaleTicks::Linear{step, lo, hi}};
}

TEST(PlotTicks, NiceFixedAndExplicitLinearTicks) {
    const std::vector<double> explicit_values = {5, -1, 200, TICKS_NAN};
    const struct {
        ScaleTicks form;
        std::optional<uint32_t> requested;
        std::optional<std::span<const double>> values;
        const char* want;
    } rows[] = {
        {ticks_linear(0, 100), {}, {}, "0 10 20 30 40 50 60 70 80 90 100 | 0"},
        {ticks_linear(0, 1), 5, {}, "0 0.2 0.4 0.6 0.8 1 | 1"},
        {ticks_linear(0.1, 0.35),
         {},
         {},
         "0.1 0.12 0.14 0.16 0.18 0.2 0.22 0.24 0.26 0.28 0.3 0.32 0.34 | 2"},
        {ticks_linear(-7, 23), 3, {}, "0 10 20 | 0"},
        {ticks_linear(4.25, 4.25), {}, {}, "4.25 | 2"},
        {ticks_linear(2, 1), {}, {}, "| 0"},
        {ticks_linear(0, 100), 0, {}, "| 0"},
        {ticks_linear(0, TICKS_NAN), {}, {}, "| 0"},
        {ticks_linear(0, 1, 0.25), {}, {}, "0 0.25 0.5 0.75 1 | 2"},
        {ticks_linear(0, 1, 0.25), 4, {}, "0 0.2 0.4 0.6 0.8 1 | 1"},
        {ticks_linear(0, 0.3, 0.1), {}, {}, "0 0.1 0.2 0.30000000000000004 | 1"},
        {ticks_linear(0, 0.6, 0.30000000000000004), {}, {}, "0 0.30000000000000004 0.6000000000000001 | 1"},
        {ticks_linear(0, 100), {}, explicit_values, "5 | 0"},
        // One tick asked for and none found: the search is retried once with two.
        {ticks_linear(0.5, 1.4), 1, {}, "1 | 0"},
        // Tiny domains keep their precision past six decimals (labels must differ).
        {ticks_linear(0, 3e-6), 3, {}, "0 1e-06 2e-06 3e-06 | 6"},
        {ticks_linear(0, 3e-7), 3, {}, "0 1e-07 2e-07 3e-07 | 7"},
        // Past 22 decimals 10^d is no longer exact (the ticks, index / 10^25, show it): the
        // precision stops at 22.
        {ticks_linear(0, 3e-25), 3, {}, "0 9.999999999999999e-26 1.9999999999999998e-25 3e-25 | 22"},
    };
    for (const auto& r : rows) EXPECT_EQ(ticks_text(r.form.ticks(r.requested, r.values)), r.want) << r.want;
}

TEST(PlotTicks, IndexTicksSpreadAndLimit) {
    const std::vector<double> given = {-1, 0.5, 7};
    const struct {
        ScaleTicks::Indices form;
        std::optional<uint32_t> requested;
        std::optional<std::span<const double>> values;
        const char* want;
    } rows[] = {
        {{12, 12}, 4, {}, "0 4 7 11 | 0"}, {{12, 10}, 4, {}, "0 4 7 | 0"}, {{5, 5}, 1, {}, "0 | 0"},
        {{5, 5}, 9, {}, "0 1 2 3 4 | 0"},  {{5, 5}, 0, {}, "| 0"},         {{0, 0}, {}, {}, "| 0"},
        {{5, 3}, {}, {}, "0 1 2 | 0"},     {{5, 5}, {}, given, "0.5 | 0"}, {{5, 1}, {}, given, "0.5 | 0"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ticks_text(ScaleTicks{r.form}.ticks(r.requested, r.values)), r.want) << r.want;
    EXPECT_EQ(axis::spread(12, 4), (std::vector<size_t>{0, 4, 7, 11}));
}

TEST(PlotTicks, TicksFromAxisMaps) {
    EXPECT_EQ(ScaleTicks::of(scale::AxisMap{scale::Linear{2.0, -4, 10, 0, 100}}, 0),
              (ScaleTicks{ScaleTicks::Linear{2.0, -4, 6}}));
    EXPECT_EQ(ScaleTicks::of(scale::AxisMap{scale::PointMap{7, 0, 1}}, 99),
              (ScaleTicks{ScaleTicks::Indices{7, 7}}));
    EXPECT_EQ(ScaleTicks::of(scale::AxisMap{scale::BandMap{{}, 6, 0, 1, 0, 0, 0, false}}, 4),
              (ScaleTicks{ScaleTicks::Indices{6, 4}}));
}

// Without a count of its own an axis ticks by its length: one tick every 32 points upright, 48
// across, 2 to 10; a fixed step or a map that is not linear keeps its own rule.
TEST(PlotTicks, ACountFromTheAxisLength) {
    const struct {
        scale::AxisMap map;
        bool vertical;
        std::optional<uint32_t> count;
    } cases[] = {
        {scale::AxisMap{scale::Linear{std::nullopt, 0, 10, 300, 0}}, true, 9},
        {scale::AxisMap{scale::Linear{std::nullopt, 0, 10, 128, 0}}, true, 4},
        {scale::AxisMap{scale::Linear{std::nullopt, 0, 10, 40, 0}}, true, 2},
        {scale::AxisMap{scale::Linear{std::nullopt, 0, 10, 0, 5000}}, true, 10},
        {scale::AxisMap{scale::Linear{std::nullopt, 0, 100, 0, 400}}, false, 8},
        {scale::AxisMap{scale::Linear{std::nullopt, 0, 100, 0, 200}}, false, 4},
        {scale::AxisMap{scale::Linear{std::nullopt, 0, 10, 0, std::numeric_limits<float>::quiet_NaN()}}, true, 2},
        {scale::AxisMap{scale::Linear{2.0, 0, 10, 300, 0}}, true, std::nullopt},
        {scale::AxisMap{scale::PointMap{7, 0, 300}}, true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(axis::length_count(c.map, c.vertical), c.count);
    // A 400-point axis over 0 … 100 still shows 0, 10, …, 100; a 128-point one over -4.5 … 5.5
    // steps by 2, where ten ticks would stand 13 points apart.
    const auto wide = ScaleTicks{ScaleTicks::Linear{std::nullopt, 0, 100}}.ticks(8, std::nullopt);
    EXPECT_EQ(wide.values->size(), 11u);
    const auto short_axis = ScaleTicks{ScaleTicks::Linear{std::nullopt, -4.5, 5.5}}.ticks(4, std::nullopt);
    EXPECT_EQ(*short_axis.values, (std::vector<double>{-4, -2, 0, 2, 4}));
}

TEST(PlotTicks, HostileCountsAndListsAreBounded) {
    // The largest count a script can give, on a linear and an index form of a million positions.
    const auto huge = ticks_linear(0, 1e6).ticks(std::numeric_limits<uint32_t>::max(), {});
    EXPECT_TRUE(huge.capped);
    EXPECT_EQ(huge.values->size(), 1001u) << "a thousand intervals of 1,000";
    const auto index = ScaleTicks{ScaleTicks::Indices{1'000'000, 1'000'000}}.ticks({}, {});
    EXPECT_TRUE(index.capped);
    ASSERT_EQ(index.values->size(), axis::MAX_TICKS);
    EXPECT_EQ(index.values->front(), 0);
    EXPECT_EQ(index.values->back(), 999'999) << "the last position stays";
    std::vector<double> many(100'000);
    for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i);
    const auto listed = ticks_linear(0, 1e6).ticks({}, many);
    EXPECT_TRUE(listed.capped);
    EXPECT_EQ(listed.values->size(), axis::MAX_TICKS);
    EXPECT_EQ(listed.values->back(), 99'999);
    // A fixed step far too small for any list ticks as if it had none.
    const auto tiny = ticks_linear(0, 1, 1e-300).ticks({}, {});
    EXPECT_EQ(ticks_text(tiny), "0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1 | 1");
    EXPECT_FALSE(ticks_linear(0, 100).ticks(10, {}).capped);
    // Past exact integers neighbouring ticks would repeat: each value is kept once, increasing.
    const auto far = ticks_linear(1e17, 1e17 + 64).ticks(20, {});
    for (size_t i = 1; i < far.values->size(); ++i) EXPECT_LT((*far.values)[i - 1], (*far.values)[i]);
    // Indices past 2^53 on a tiny domain far from zero: the rounded ones never leave the domain.
    for (const auto& [lo, hi] : {std::pair{-9.739758367800673e-150, -9.739758367800456e-150},
                                std::pair{9.739758367800456e-150, 9.739758367800673e-150}, std::pair{1e17, 1e17 + 4096.0}}) {
        const auto near = ticks_linear(lo, hi).ticks(std::numeric_limits<uint32_t>::max(), {});
        EXPECT_FALSE(near.values->empty()) << lo;
        for (size_t i = 0; i < near.values->size(); ++i) {
            EXPECT_GE((*near.values)[i], lo) << lo << " " << i;
            EXPECT_LE((*near.values)[i], hi) << lo << " " << i;
            if (i > 0) {
                EXPECT_LT((*near.values)[i - 1], (*near.values)[i]) << lo << " " << i;
            }
        }
    }
    EXPECT_TRUE(ticks_linear(-1e308, 1e308).ticks({}, {}).values->empty()) << "a span past the doubles";
}

TEST(PlotTicks, PrecisionOfStepsAndValues) {
    const struct {
        double step;
        size_t decimals;
    } steps[] = {{1, 0},         {0.5, 1}, {0.1, 1}, {0.30000000000000004, 1}, {0.25, 2}, {2e-5, 5},
                 {1.0 / 3.0, 6}, {250, 0}, {1e-7, 0}};
    for (const auto& s : steps) EXPECT_EQ(axis::step_precision(s.step), s.decimals) << s.step;
    EXPECT_EQ(axis::value_precision(4.25), 2u);
    EXPECT_EQ(axis::value_precision(-3), 0u);
    EXPECT_EQ(axis::value_precision(1.0 / 3.0), 6u);
}

TEST(PlotTicks, DefaultNumberText) {
    const struct {
        size_t precision;
        double value;
        const char* text;
    } rows[] = {
        {0, 1234567, "1,234,567"},
        {0, 1234, "1,234"},
        {0, 123, "123"},
        {2, -1234.5, "\u22121,234.50"},
        {1, 0.25, "0.3"},
        {0, 999.5, "1,000"},
        {2, -0.001, "0.00"},
        {0, -0.4, "0"},
        {0, -0.5, "\u22121"},
        {3, 1234.5678, "1,234.568"},
        {0, TICKS_NAN, ""},
        {0, std::numeric_limits<double>::infinity(), ""},
        {0, 1e21, "1,000,000,000,000,000,000,000"},
        {6, 0.000001, "0.000001"},
        {0, 100000, "100,000"},
        {1, -0.0, "0.0"},
        // Below 2^53 though scaled past it: 1e17 + 32 / 100 is 1e15 + 0.375 in doubles, a tie
        // written to the even digit; 123456789012.345673 × 10^6 rounds to itself, whose double
        // is …012.345672607….
        {2, 1e15 + 0.25, "1,000,000,000,000,000.38"},
        {6, 123456789012.34567, "123,456,789,012.345673"},
        {2, 9007199254740992.0, "9,007,199,254,740,992.00"},
        {20, 1.0 / 3.0, "0.33333333333333331483"},
    };
    for (const auto& r : rows) EXPECT_EQ(axis::default_text(r.precision, r.value).view(), r.text) << r.value;
    EXPECT_EQ(axis::default_text(2, -1234.5).view().substr(0, 3), "\xE2\x88\x92") << "U+2212, not a hyphen";
}

// What a script's `Intl.NumberFormat("en-US")` writes with exactly `digits` fraction digits.
std::string ticks_intl_text(size_t digits, double value) {
    namespace number = kiv_js::web::format::number;
    const auto records = kiv_js::web::format::locale::read(kiv_js::web::format::locale::english(), "US");
    EXPECT_TRUE(records.has_value());
    number::NumberOptions options;
    options.rounding.min_fraction = static_cast<uint8_t>(digits);
    options.rounding.max_fraction = static_cast<uint8_t>(digits);
    std::string out;
    for (const auto& part : number::format(number::Value::from_f64(value), options, records->first, "en-US"))
        out += part.text;
    return out;
}

// The default text is the en-US number text but for its sign rule (U+2212, and no sign on a value
// that rounds to zero) and for ties after binary scaling: 1.005 × 100 is 100.49999999999999 in
// f64, so it rounds down where the locale formatter, rounding the decimal digits 1.005, rounds up;
// and past a double's shortest digits, where it writes the binary digits and the locale zeros.
TEST(PlotTicks, DefaultTextIsTheEnglishNumberTextButForTheSignRuleAndBinaryTies) {
    enum class Apart { No, Sign, Tie, Binary };
    const struct {
        size_t precision;
        double value;
        Apart apart;
        const char* intl;  // the locale text where it differs
    } rows[] = {
        {0, 0, Apart::No, nullptr},
        {0, 7, Apart::No, nullptr},
        {0, 999, Apart::No, nullptr},
        {0, 1000, Apart::No, nullptr},
        {0, 999.5, Apart::No, nullptr},
        {0, 1234567, Apart::No, nullptr},
        {1, 0.25, Apart::No, nullptr},
        {1, 0.15, Apart::No, nullptr},
        {2, 2.675, Apart::No, nullptr},
        {2, 8.345, Apart::No, nullptr},
        {3, 1234.5678, Apart::No, nullptr},
        {6, 0.000001, Apart::No, nullptr},
        {6, 123456.789, Apart::No, nullptr},
        {10, 3e-10, Apart::No, nullptr},
        {0, 4503599627370497.0, Apart::No, nullptr},
        {0, 9007199254740993.0, Apart::No, nullptr},
        {0, 1e21, Apart::No, nullptr},
        {0, 1e23, Apart::No, nullptr},
        {0, 1.2345678901234568e20, Apart::No, nullptr},
        {2, 1e17, Apart::No, nullptr},
        {12, 123456.5, Apart::No, nullptr},
        {22, 0.5, Apart::No, nullptr},
        {20, 1.0 / 3.0, Apart::Binary, "0.33333333333333330000"},
        {2, -1234.5, Apart::Sign, "-1,234.50"},
        {0, -0.5, Apart::Sign, "-1"},
        {0, -1e23, Apart::Sign, "-100,000,000,000,000,000,000,000"},
        {2, -0.001, Apart::Sign, "-0.00"},
        {0, -0.4, Apart::Sign, "-0"},
        {1, -0.0, Apart::Sign, "-0.0"},
        {2, 1.005, Apart::Tie, "1.01"},
        {2, 1.255, Apart::Tie, "1.26"},
        {2, -1.005, Apart::Tie, "-1.01"},
    };
    for (const auto& r : rows) {
        const std::string ours(axis::default_text(r.precision, r.value).view());
        const std::string intl = ticks_intl_text(r.precision, r.value);
        SCOPED_TRACE(fmt::format("{} at {}: {} against {}", r.value, r.precision, ours, intl));
        if (r.apart == Apart::No) {
            EXPECT_EQ(ours, intl);
            continue;
        }
        EXPECT_EQ(intl, r.intl);
        std::string signless = ours;
        if (signless.starts_with("\u2212")) signless.replace(0, 3, "-");
        if (r.apart == Apart::Sign) {
            // The same digits; the minus a true minus sign, and none on a zero.
            const bool zero = intl.find_first_of("123456789") == std::string::npos;
            EXPECT_EQ(zero ? "-" + ours : signless, intl);
            EXPECT_EQ(ours.starts_with("\u2212"), !zero);
        } else if (r.apart == Apart::Binary) {
            // The shortest digits alike; after them the double's own digits against zeros.
            const size_t shortest = intl.find_last_not_of('0') + 1;
            EXPECT_EQ(signless.substr(0, shortest), intl.substr(0, shortest));
            EXPECT_EQ(signless.size(), intl.size());
            EXPECT_NE(signless, intl);
        } else {
            // One step of the last digit apart, the default text's below.
            EXPECT_NE(signless, intl);
            EXPECT_EQ(signless.size(), intl.size());
            EXPECT_LT(signless, intl);
        }
    }
}

TEST(PlotTicks, PairedStopsAtTheShorterList) {
    const std::vector<double> values = {1, 2, 3};
    const auto labels = axis::paired(values, {"a", "b"});
    ASSERT_EQ(labels->size(), 2u);
    EXPECT_EQ((*labels)[1], (axis::Label{"b", 2}));
    EXPECT_TRUE(axis::paired({}, {"x"})->empty());
}

TEST(PlotKeys, RowSteps) {
    using keys::Step;
    const auto all = [](size_t) { return true; };
    const auto odd_gaps = [](size_t i) { return i != 1 && i != 3; };
    const auto nothing = [](size_t) { return false; };
    const struct {
        size_t count;
        std::function<bool(size_t)> usable;
        std::optional<size_t> current;
        Step step;
        std::optional<size_t> want;
    } rows[] = {
        {5, all, {}, Step::Next, 0},     {5, all, {}, Step::Prev, 4},       {5, all, 4, Step::Next, 4},
        {5, all, 4, Step::First, 0},     {5, all, 4, Step::Last, 4},        {5, odd_gaps, 0, Step::Next, 2},
        {5, odd_gaps, 2, Step::Next, 4}, {5, odd_gaps, 4, Step::Prev, 2},   {5, all, 7, Step::Prev, 4},
        {5, all, 7, Step::Next, 4},      {5, all, 0, Step::Prev, 0},        {5, odd_gaps, 1, Step::Prev, 0},
        {5, all, 2, Step::Up, 2},        {5, all, {}, Step::Down, {}},      {5, odd_gaps, 3, Step::Up, {}},
        {5, nothing, 2, Step::Next, {}}, {5, nothing, {}, Step::First, {}}, {0, all, {}, Step::Last, {}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(keys::step(r.count, r.usable, r.current, r.step), r.want)
            << static_cast<int>(r.step) << " from " << r.current.value_or(99);
}

TEST(PlotNames, PlacementsAndCurvesDecodeExactly) {
    EXPECT_EQ(from_json<axis::AxisPlacement>(Json::parse(R"("right")")).value(), axis::AxisPlacement::Right);
    EXPECT_EQ(from_json<axis::AxisLabelPlacement>(Json::parse(R"("inside")")).value(),
              axis::AxisLabelPlacement::Inside);
    EXPECT_EQ(from_json<line::Curve>(Json::parse(R"("stepAfter")")).value(), line::Curve::StepAfter);
    const struct {
        std::string got, want;
    } rows[] = {
        {from_json<axis::AxisPlacement>(Json::parse(R"("Left")")).error().message(),
         R"(expected one of "bottom" | "top" | "left" | "right", got "Left")"},
        {from_json<axis::AxisPlacement>(Json::parse(R"(" top")")).error().message(),
         R"(expected one of "bottom" | "top" | "left" | "right", got " top")"},
        {from_json<axis::AxisLabelPlacement>(Json::parse("2")).error().message(),
         R"(expected one of "outside" | "inside", got 2)"},
        {from_json<line::Curve>(Json::parse(R"("stepafter")")).error().message(),
         R"(expected one of "natural" | "linear" | "stepAfter", got "stepafter")"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(PlotNames, AccessibilityValueDecodes) {
    auto v = from_json<PlotAccessibilityValue>(Json::parse(R"({"min":0,"max":10,"now":3})"));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (PlotAccessibilityValue{0.0, 10.0, 3.0, std::nullopt}));
    EXPECT_EQ(from_json<PlotAccessibilityValue>(Json::parse(R"({"min":"0"})")).error().message(),
              R"(`min`: expected a number, got "0")");
    EXPECT_EQ(from_json<PlotAccessibilityValue>(Json::parse(R"("3 of 10")")).error().message(),
              R"(expected an object, got "3 of 10")");
    auto text = from_json<PlotAccessibilityValue>(Json::parse(R"({"text":"3 of 10","now":null})"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, SharedString("3 of 10"));
}

// --- bar layout ---

std::string bar_spans(const bar::BarPlace& p) {
    std::string out = fmt::format("slot {} |", p.slot);
    for (const auto& [a, b] : *p.spans) out += fmt::format(" [{}, {}]", a, b);
    out += " | bases";
    for (double b : *p.bases) out += fmt::format(" {}", b);
    return out;
}

bar::BarRead bar_read(uint64_t id, std::vector<double> values, std::optional<SharedString> stack,
                      std::optional<double> base, ValueScale scale = ValueScale::Y) {
    return bar::BarRead{id, share(std::move(values)), nullptr, std::move(stack), scale, base};
}

TEST(PlotBarLayout, SlotsPilesAndBases) {
    {
        const bar::BarRead bars[] = {bar_read(1, {3}, {}, 0.0), bar_read(2, {4}, {}, 1.0)};
        const auto layout = bar::lay_out(bars);
        EXPECT_EQ(layout.slots, 2u);
        EXPECT_EQ(bar_spans(layout.places[0]), "slot 0 | [0, 3] | bases 0");
        EXPECT_EQ(bar_spans(layout.places[1]), "slot 1 | [1, 4] | bases 1");
    }
    {
        const bar::BarRead bars[] = {bar_read(1, {2}, "s", 0.0), bar_read(2, {3}, "s", 0.0),
                                     bar_read(3, {-1}, "s", 0.0)};
        const auto layout = bar::lay_out(bars);
        EXPECT_EQ(layout.slots, 1u);
        EXPECT_EQ(bar_spans(layout.places[0]), "slot 0 | [0, 2] | bases 0");
        EXPECT_EQ(bar_spans(layout.places[1]), "slot 0 | [2, 5] | bases 0");
        EXPECT_EQ(bar_spans(layout.places[2]), "slot 0 | [5, 4] | bases 0");
    }
    {
        // The first bar's base decides for the pile; a NaN value leaves the running total.
        const bar::BarRead bars[] = {bar_read(1, {1, TICKS_NAN}, "s", 10.0), bar_read(2, {2, 2}, "s", 20.0)};
        const auto layout = bar::lay_out(bars);
        EXPECT_EQ(bar_spans(layout.places[0]), "slot 0 | [10, 11] [nan, nan] | bases 10 10");
        EXPECT_EQ(bar_spans(layout.places[1]), "slot 0 | [11, 13] [10, 12] | bases 10 10");
        EXPECT_EQ(layout.places[1].base, 10.0);
    }
    {
        // A longer second bar continues from the constant base, or from nothing without one.
        const bar::BarRead based[] = {bar_read(1, {1, 1, 1}, "s", 0.0),
                                      bar_read(2, {1, 1, 1, 1, 1}, "s", 0.0)};
        EXPECT_EQ(bar_spans(bar::lay_out(based).places[1]),
                  "slot 0 | [1, 2] [1, 2] [1, 2] [0, 1] [0, 1] | bases 0 0 0 0 0");
        bar::BarRead by_field = bar_read(1, {1, 1}, "s", std::nullopt);
        by_field.bases = share(std::vector<double>{5, 6});
        const bar::BarRead fielded[] = {by_field, bar_read(2, {1, 1, 1}, "s", std::nullopt)};
        EXPECT_EQ(bar_spans(bar::lay_out(fielded).places[1]),
                  "slot 0 | [6, 7] [7, 8] [nan, nan] | bases 5 6 nan");
    }
    {
        // Same stack name on the two value scales: two slots; a bar without values still takes one.
        const bar::BarRead bars[] = {bar_read(1, {1}, "s", 0.0), bar_read(2, {1}, "s", 0.0, ValueScale::Y2),
                                     bar::BarRead{3, nullptr, nullptr, {}, ValueScale::Y, 0.0}};
        const auto layout = bar::lay_out(bars);
        EXPECT_EQ(layout.slots, 3u);
        EXPECT_EQ(bar_spans(layout.places[1]), "slot 1 | [0, 1] | bases 0");
        EXPECT_EQ(bar_spans(layout.places[2]), "slot 2 | | bases");
    }
}

TEST(PlotBarLayout, ExtentAndBitEquality) {
    bar::BarPlace p{1, 0, 0.0, share(std::vector<std::pair<double, double>>{{1, 3}, {TICKS_NAN, TICKS_NAN}}),
                    share(std::vector<double>{TICKS_NAN, TICKS_NAN})};
    EXPECT_EQ(p.extent(), (scale::Domain{0, 3}));
    bar::BarPlace q = p;
    q.spans = share(std::vector<std::pair<double, double>>(*p.spans));
    EXPECT_EQ(p, q) << "equal NaNs compare equal";
    q.base = -0.0;
    EXPECT_NE(p, q) << "bit for bit: -0 is not 0";
}

}  // namespace
}  // namespace kiv_base::plot

namespace kiv_base::plot {
namespace {

TEST(PlotLabelInsets, RoomForTheEndLabelsOfAVerticalAxis) {
    using M = axis::LabelMeasure;
    const struct {
        std::vector<M> heights, positions;
        float length;
        float above, below;
    } rows[] = {
        // Labels 16 high at the top (0) and the bottom (1) of 300 points: half a label each way.
        {{{0, 16}, {1, 16}}, {{0, 0.0f}, {1, 1.0f}}, 300, 8, 8},
        // A label in the middle needs nothing.
        {{{0, 16}}, {{0, 0.5f}}, 300, 0, 0},
        // Heights without positions are left out; no pairs give nothing.
        {{{3, 16}}, {{0, 0.0f}}, 300, 0, 0},
        // No inset above a third of the length.
        {{{0, 300}, {1, 300}}, {{0, 0.0f}, {1, 1.0f}}, 90, 30, 30},
        // Fractions beyond the range are clamped into it.
        {{{0, 20}}, {{0, -0.5f}}, 300, 10, 0},
    };
    for (const auto& r : rows) {
        const auto [a, b] = axis::label_insets(r.heights, r.positions, r.length);
        EXPECT_FLOAT_EQ(a, r.above);
        EXPECT_FLOAT_EQ(b, r.below);
    }
    // A label near the top: a + t × (L − a − b) − h/2 ≥ 0 after the rounds.
    const std::vector<M> heights = {{0, 20}, {1, 20}}, positions = {{0, 0.02f}, {1, 0.98f}};
    const auto [a, b] = axis::label_insets(heights, positions, 200);
    EXPECT_GE(a + 0.02f * (200 - a - b) - 10, -1e-3f);
    EXPECT_LE(a + 0.98f * (200 - a - b) + 10, 200 - b + 1e-3f + b);
    const std::vector<M> negative = {};
    EXPECT_EQ(axis::label_insets(negative, negative, -30), (std::pair<float, float>{-10, -10}));
}

}  // namespace
}  // namespace kiv_base::plot
