#pragma once
// What an axis or a grid ticks and the tick values it gets: "nice" steps of 1, 2 or 5 times a
// power of ten over a continuous domain, a fixed step imposed by tick alignment, explicit values,
// or indices spread evenly over the positions of a point or band axis; with the number of decimals
// default labels show, the default number text and the pairing of values with label texts.
//
// Every list is bounded: a requested count above `MAX_TICKS` is lowered to it, and index or
// explicit lists longer than it are thinned to `MAX_TICKS` entries by the same even spread, so no
// request builds more than a few thousand values whatever count or domain it names.

#include "kiv-base/plot/axis/scale.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::plot::axis {

// The most ticks one axis or grid asks for.
inline constexpr size_t MAX_TICKS = 1000;

// The most decimals a precision names: 10^22 is the largest power of ten a double holds exactly.
inline constexpr size_t MAX_PRECISION = 22;

// The tick values and the decimals default labels show.
struct TickValues {
    Shared<double> values;  // increasing, or explicit values in the order given
    size_t precision = 0;
    // Whether the count, the index list or the explicit list was cut to `MAX_TICKS` (for the
    // axis's one-time warning; not part of the value's equality).
    bool capped = false;

    bool operator==(const TickValues& o) const {
        return precision == o.precision && same_values(values, o.values);
    }
};

struct ScaleTicks {
    // A continuous domain from `lo` to `hi`, optionally with a fixed step.
    struct Linear {
        std::optional<double> step;
        double lo = 0.0;
        double hi = 0.0;
        bool operator==(const Linear&) const = default;
    };
    // `count` positions; indices at or above `limit` get no tick.
    struct Indices {
        size_t count = 0;
        size_t limit = 0;
        bool operator==(const Indices&) const = default;
    };
    std::variant<Linear, Indices> form;

    // What a map ticks; `owned` is the number of bands that own a category or row (band maps only).
    static ScaleTicks of(const scale::AxisMap& map, size_t owned);

    TickValues ticks(std::optional<uint32_t> requested, std::optional<std::span<const double>> values) const;
    bool operator==(const ScaleTicks&) const = default;
};

// The tick count an axis (and the grid lines across it) asks for when none is given: a tick about
// every 32 points of the map's length along a vertical axis, as aligned value axes get, and every
// 48 along a horizontal one, whose labels stand side by side; 2 to 10. So labels centred on their
// ticks keep apart in a small plot. None for a map with a fixed step or one that is not linear.
std::optional<uint32_t> length_count(const scale::AxisMap& map, bool vertical);

// The nice values from lo to hi for about n ticks (empty when there are none).
std::vector<double> linear_ticks(double lo, double hi, double n);

// c indices spread evenly over 0 … count − 1, the first and the last included (1 < c < count).
std::vector<size_t> spread(size_t count, size_t c);

// The decimals of a fixed step and of a single value.
size_t step_precision(double step);
size_t value_precision(double value);

// The default label text of a tick value with `precision` decimals: "," between groups of three
// digits, "." before the decimals, U+2212 for a sign, no sign on a value that shows as zero.
// Below 2^53 in magnitude the value is rounded half away from zero at the decimals in doubles and
// the result written with its exact binary digits; from 2^53 on (a whole value) it is written with
// the shortest digits that read back as the same double, zeros after them.
SharedString default_text(size_t precision, double value);

// One measurement of a label: its index in the label list and a number (a height, or a fraction
// of the axis range).
using LabelMeasure = std::pair<size_t, float>;

// The room (above, below) a vertical axis of length `length` needs so that labels of the given
// heights, centred at the given fractions, stay inside it; none more than a third of the length.
std::pair<float, float> label_insets(std::span<const LabelMeasure> heights,
                                     std::span<const LabelMeasure> positions, float length);

// A tick label: its text and the tick value.
struct Label {
    SharedString text;
    double value = 0.0;
    bool operator==(const Label& o) const {
        return text == o.text && (value == o.value || (value != value && o.value != o.value));
    }
};

// The i-th value with the i-th text, up to the shorter list.
Shared<Label> paired(std::span<const double> values, std::vector<SharedString> texts);

}  // namespace kiv_base::plot::axis
