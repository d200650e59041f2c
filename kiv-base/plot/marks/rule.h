#pragma once
// The rule mark: one straight stem per row of its plot, at the row's place on the category axis,
// from the row's base to its value along the value axis; vertical over x bands (or no bands at
// all), horizontal over y bands.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/marks/bar.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::plot::rule {

using bar::BarBase;
using kiv_core::element::builder::ElNode;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::RowText;
using kiv_core::geometry::Percentage;

struct Stem {
    uint64_t row = 0;
    float position = 0.0f;
    float from = 0.0f;
    float to = 0.0f;
    bool operator==(const Stem&) const = default;
};

struct Geometry {
    std::vector<Stem> stems;
    uint64_t rows = 0;
    float step = 0.0f;
    bool horizontal = false;
    bool operator==(const Geometry&) const = default;
};

// (base, value) per value; (NaN, NaN) where either is missing or not finite. `bases` is read only
// without a `constant`.
std::vector<std::pair<double, double>> value_pairs(std::span<const double> values, std::optional<double> constant,
                                                   const std::vector<double>* bases);

// The centre of each of `rows` rows' bands (NaN past the band count), and the band step.
std::pair<std::vector<float>, float> band_centres(const scale::BandMap& band, size_t rows);
// The smallest non-zero finite distance between neighbouring positions; 0 when there is none.
float position_step(std::span<const float> positions);

// The stems of the pairs over the category positions and the value map.
Geometry stems_of(std::span<const std::pair<double, double>> pairs, std::span<const float> positions,
                  const scale::AxisMap& value_map, size_t rows, float step, bool horizontal);

#define KIV_PLOT_RULE_PROPS(X)                                                                 \
    X(value, value, "value", std::optional<RowAccessor>, std::nullopt, "")                     \
    X(value, base, "base", BarBase, BarBase{0.0}, "")                                          \
    X(value, scale, "scale", ValueScale, ValueScale::Y, "")                                    \
    X(value, stagger, "stagger", Percentage, Percentage(0.0f), "")                             \
    X(value, inactive_opacity, "inactiveOpacity", std::optional<Percentage>, std::nullopt, "") \
    X(value, color, "color", std::optional<RowText>, std::nullopt, "")

struct RuleProps {
    KIV_PROPS_RECORD(RuleProps, KIV_PLOT_RULE_PROPS)
};

struct Rule {
    using Props = RuleProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::rule::Rule";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::rule
