#pragma once
// The scale descriptions a plot is configured with (position scales for the x and y axes, the
// secondary y axis's linear scale, the colour scales), their decoders, the pixel maps built from
// them (`AxisMap`), the colour lookups of the ordinal, sequential and diverging colour scales, and
// the alignment of the ticks of two value axes. Pixel arithmetic is single precision, domain
// arithmetic double precision.

#include "kiv-base/plot/values.h"
#include "kiv-core/color/color.h"
#include "kiv-core/element/value.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::plot::scale {

using kiv_core::color::Hsla;

// A pair of domain ends: (lower, upper) where the order is kept, as given where it is not.
using Domain = std::pair<double, double>;

// Positions spread evenly over the pixel interval, one per row.
struct PointScale {
    bool reverse = false;
    bool operator==(const PointScale&) const = default;
};

// A continuous scale over a domain; the domain's order is kept as given.
struct LinearScale {
    std::optional<Domain> domain;
    bool reverse = false;
    bool operator==(const LinearScale&) const = default;
};

// Bands of equal width, one per category (or per row without categories).
struct BandScale {
    Shared<SharedString> domain;  // none: no categories of its own
    float padding_inner = 0.0f;   // 0 to 1
    float padding_outer = 0.0f;   // 0 or more
    std::optional<float> max_band_width;
    std::optional<uint32_t> band_count;
    float group_padding = 0.0f;  // 0 to 1
    bool reverse = false;
    bool operator==(const BandScale& o) const;
};

// The position scale of the x or the y axis.
struct Scale {
    std::variant<PointScale, LinearScale, BandScale> kind;

    bool is_band() const { return std::holds_alternative<BandScale>(kind); }
    bool is_linear() const { return std::holds_alternative<LinearScale>(kind); }
    bool reverse() const;
    bool operator==(const Scale&) const = default;
};

// Names to colours: the domain's names take the range's colours in order, repeating the range;
// names beyond the domain take `unknown` when set, else continue the sequence in the order they are
// first asked for (the caller keeps that order in `extra`).
struct OrdinalScale {
    std::vector<SharedString> domain;  // as given, repeats included
    std::vector<Hsla> range;
    std::optional<Hsla> unknown;

    std::optional<Hsla> color(std::vector<SharedString>& extra, std::string_view name) const;
    bool operator==(const OrdinalScale&) const = default;
};

// Numbers to colours, interpolated in OKLab over the range.
struct SequentialScale {
    std::optional<Domain> domain;  // stored (smaller, larger)
    std::vector<Hsla> range;
    std::optional<Hsla> unknown;
    bool operator==(const SequentialScale&) const = default;
};

// Numbers to colours with the pivot at the middle of the range, each side scaled on its own.
struct DivergingScale {
    std::optional<Domain> domain;  // stored (smaller, larger)
    std::vector<Hsla> range;
    double pivot = 0.0;
    std::optional<Hsla> unknown;
    bool operator==(const DivergingScale&) const = default;
};

struct ColorScale {
    std::variant<OrdinalScale, SequentialScale, DivergingScale> kind;

    // The colour of `value` against the domain (lower, upper); none for an ordinal scale.
    std::optional<Hsla> shade(Domain domain, double value) const;
    bool operator==(const ColorScale&) const = default;
};

// The domain values are shaded against: the scale's own, else one made from the data extent.
std::optional<Domain> shade_domain(const std::optional<ColorScale>& scale, std::optional<Domain> extent);

// A linear pixel map: `lo` at `start`, `lo` + `span` at `end`.
struct Linear {
    std::optional<double> step;  // the tick step imposed by tick alignment
    double lo = 0.0;
    double span = 0.0;  // never negative
    float start = 0.0f;
    float end = 0.0f;
    bool operator==(const Linear&) const = default;
};

struct PointMap {
    size_t count = 0;
    float start = 0.0f;
    float end = 0.0f;
    bool operator==(const PointMap&) const = default;
};

struct BandMap {
    std::optional<float> max_band_width;
    size_t count = 0;
    float start = 0.0f;
    float width = 0.0f;
    float padding_inner = 0.0f;
    float padding_outer = 0.0f;
    float group_padding = 0.0f;
    bool reverse = false;
    bool operator==(const BandMap&) const = default;
};

// A data value (a position index for point and band maps) to a pixel position along one axis.
struct AxisMap {
    std::variant<PointMap, Linear, BandMap> kind;

    // The position of `value`; none for NaN, infinities and maps without positions.
    std::optional<float> tick(double value) const;
    // The positions of the tick values on a linear map given values, else of the indices
    // 0 … count − 1; NaN where a value has no position.
    Shared<float> ticks(const Shared<double>& values, size_t count) const;
    // Whether the map runs toward smaller pixel positions.
    bool backward() const;

    bool operator==(const AxisMap&) const = default;

    // The maps built from scales over the pixel interval a to b.
    static AxisMap point(const PointScale& scale, size_t rows, float a, float b);
    static AxisMap linear(const LinearScale& scale, Domain fallback, float a, float b,
                          std::optional<double> step);
    // `count` is the number of category names, or of rows without a category list; `length` the
    // pixel length the plot gives the band axis.
    static AxisMap band(const BandScale& scale, size_t count, float length);
    // The same from `start` on.
    static AxisMap band(const BandScale& scale, size_t count, float start, float length);
};

// Folds values into (smallest, largest) of the finite ones; chained sequences fold into one.
class Extent {
public:
    void add(double value) {
        if (!std::isfinite(value)) return;
        if (!m_pair) {
            m_pair = Domain{value, value};
            return;
        }
        if (value < m_pair->first) m_pair->first = value;
        if (value > m_pair->second) m_pair->second = value;
    }
    void add(std::span<const double> values) {
        for (double v : values) add(v);
    }
    const std::optional<Domain>& result() const { return m_pair; }

private:
    std::optional<Domain> m_pair;
};

std::optional<Domain> extent(std::span<const double> values);

// The names without repeats, each at its first occurrence.
Shared<SharedString> categories(const std::vector<SharedString>& names);

// One step candidate for aligned ticks: the step with the indices of the first and the last tick.
struct StepCandidate {
    double step = 0.0;
    int64_t first = 0;
    int64_t last = 0;
    bool operator==(const StepCandidate&) const = default;
};

// The steps of 1, 2 and 5 times a power of ten that cover lo to hi with 1 to n intervals, by
// increasing step.
std::vector<StepCandidate> steps(double lo, double hi, size_t n);

// The aligned domain of one axis: `lo` and `hi` whole multiples of `step`.
struct Aligned {
    double lo = 0.0;
    double hi = 0.0;
    double step = 0.0;
    bool operator==(const Aligned&) const = default;
};

// Common interval counts for two domains (zero ticks together when both hold zero), or none.
std::optional<std::pair<Aligned, Aligned>> align(Domain a, Domain b, size_t count);

}  // namespace kiv_base::plot::scale

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::scale::Scale> {
    static Decoded<kiv_base::plot::scale::Scale> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::scale::LinearScale> {
    static Decoded<kiv_base::plot::scale::LinearScale> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::scale::OrdinalScale> {
    static Decoded<kiv_base::plot::scale::OrdinalScale> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::scale::ColorScale> {
    static Decoded<kiv_base::plot::scale::ColorScale> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
