#include "kiv-base/plot/axis/axis_ticks.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace kiv_base::plot::axis {

namespace {

// The outcome of one nice step search: the tick indices i1 … i2 and the increment, negative for
// the inverted form (ticks at index / −inc).
struct NiceSearch {
    double i1 = 0.0;
    double i2 = -1.0;
    double inc = 0.0;
    bool found = false;  // false when the domain or count admits no search
};

NiceSearch nice_search(double lo, double hi, double n) {
    NiceSearch s;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double raw = (hi - lo) / std::max(n, 0.0);
        if (!(raw > 0.0) || !std::isfinite(raw)) return s;
        const double power = std::floor(std::log10(raw));
        const double error = raw / std::pow(10.0, power);
        double factor = 1.0;
        if (error >= 7.0710678118654755)
            factor = 10.0;
        else if (error >= 3.1622776601683795)
            factor = 5.0;
        else if (error >= 1.4142135623730951)
            factor = 2.0;
        double i1 = 0.0, i2 = 0.0, inc = 0.0;
        if (power < 0.0) {
            const double inv = std::pow(10.0, -power) / factor;
            if (!std::isfinite(inv)) return s;
            i1 = std::floor(lo * inv + 0.5);
            i2 = std::floor(hi * inv + 0.5);
            if (i1 / inv < lo) i1 += 1.0;
            if (i2 / inv > hi) i2 -= 1.0;
            inc = -inv;
        } else {
            inc = std::pow(10.0, power) * factor;
            if (!std::isfinite(inc)) return s;
            i1 = std::floor(lo / inc + 0.5);
            i2 = std::floor(hi / inc + 0.5);
            if (inc * i1 < lo) i1 += 1.0;
            if (inc * i2 > hi) i2 -= 1.0;
        }
        s = NiceSearch{i1, i2, inc, true};
        if (i2 < i1 && 0.5 <= n && n < 2.0) {
            n *= 2.0;
            continue;
        }
        break;
    }
    return s;
}

size_t nice_precision(double lo, double hi, double n) {
    if (n > 0.0 && lo != hi) {
        const NiceSearch s = nice_search(lo, hi, n);
        if (!s.found || s.inc >= 0.0) return 0;
        const double digits = std::ceil(std::log10(-s.inc));
        return static_cast<size_t>(std::clamp(digits, 0.0, static_cast<double>(MAX_PRECISION)));
    }
    return value_precision(lo);
}

// The kept entries of a list longer than `MAX_TICKS`: an even spread over its positions.
template <class T>
std::vector<T> thinned(std::vector<T> list, bool& capped) {
    if (list.size() <= MAX_TICKS) return list;
    capped = true;
    std::vector<T> out;
    out.reserve(MAX_TICKS);
    for (size_t i : spread(list.size(), MAX_TICKS)) out.push_back(list[i]);
    return out;
}

// A non-negative finite value in fixed notation with `decimals` decimals, written with the
// shortest digits that read back as the same double; when those need more decimals, the value
// rounded to `decimals`.
std::string axis_ticks_shortest_fixed(double value, size_t decimals) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const std::string_view text(buffer, static_cast<size_t>(end - buffer));
    const size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    // The decimal point stands after `point` of the digits (before them when it is not positive).
    const long point = static_cast<long>(exponent) + 1;
    const long count = static_cast<long>(digits.size());
    std::string whole, fraction;
    if (point <= 0) {
        whole = "0";
        fraction = std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= count) {
        whole = digits + std::string(static_cast<size_t>(point - count), '0');
    } else {
        whole = digits.substr(0, static_cast<size_t>(point));
        fraction = digits.substr(static_cast<size_t>(point));
    }
    if (fraction.size() > decimals) return fmt::format("{:.{}f}", value, decimals);
    if (decimals == 0) return whole;
    fraction.append(decimals - fraction.size(), '0');
    return whole + "." + fraction;
}

}  // namespace

std::vector<double> linear_ticks(double lo, double hi, double n) {
    std::vector<double> out;
    if (!(n > 0.0) || !std::isfinite(lo) || !std::isfinite(hi)) return out;
    if (lo == hi) {
        out.push_back(lo);
        return out;
    }
    const NiceSearch s = nice_search(lo, hi, n);
    if (!s.found || s.i2 < s.i1) return out;
    // The count is bounded by about 1.5 n + 1; a larger one only comes of indices past exact
    // integers, where the list would repeat values.
    const double count = s.i2 - s.i1 + 1.0;
    if (!(count <= 2.0 * n + 2.0)) return out;
    out.reserve(static_cast<size_t>(count));
    for (double j = 0.0; j < count; j += 1.0) {
        const double v = s.inc < 0.0 ? (s.i1 + j) / -s.inc : (s.i1 + j) * s.inc;
        // Past 2^53 an index is rounded: neighbouring ones can give one value, and the first and
        // last ones a value just outside the domain (the search's step inward is lost in the
        // rounding). Each value is kept once, and only inside the domain.
        if (v > hi) break;
        if (v >= lo && (out.empty() || v > out.back())) out.push_back(v);
    }
    return out;
}

std::vector<size_t> spread(size_t count, size_t c) {
    std::vector<size_t> out;
    out.reserve(c);
    for (size_t i = 0; i < c; ++i)
        out.push_back(static_cast<size_t>(std::round(static_cast<double>(i) * static_cast<double>(count - 1) /
                                                     static_cast<double>(c - 1))));
    return out;
}

size_t step_precision(double step) {
    double scaled = step;
    for (size_t d = 0; d <= 5; ++d) {
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(std::abs(scaled), 1.0)) return d;
        scaled = step * std::pow(10.0, static_cast<double>(d + 1));
    }
    return 6;
}

size_t value_precision(double value) {
    for (size_t d = 0; d <= 5; ++d) {
        const double p = std::pow(10.0, static_cast<double>(d));
        if (std::abs(std::round(value * p) / p - value) < 1e-9) return d;
    }
    return 6;
}

std::optional<uint32_t> length_count(const scale::AxisMap& map, bool vertical) {
    const auto* l = std::get_if<scale::Linear>(&map.kind);
    if (!l || l->step) return std::nullopt;
    const float q = std::floor(std::abs(l->end - l->start) / (vertical ? 32.0f : 48.0f));
    return static_cast<uint32_t>(std::clamp(q > 0.0f ? q : 0.0f, 2.0f, 10.0f));  // NaN counts as 0
}

ScaleTicks ScaleTicks::of(const scale::AxisMap& map, size_t owned) {
    if (const auto* l = std::get_if<scale::Linear>(&map.kind))
        return {Linear{l->step, l->lo, l->lo + l->span}};
    if (const auto* p = std::get_if<scale::PointMap>(&map.kind)) return {Indices{p->count, p->count}};
    return {Indices{std::get<scale::BandMap>(map.kind).count, owned}};
}

TickValues ScaleTicks::ticks(std::optional<uint32_t> requested,
                             std::optional<std::span<const double>> values) const {
    TickValues out;
    if (requested && *requested > MAX_TICKS) {
        requested = static_cast<uint32_t>(MAX_TICKS);
        out.capped = true;
    }
    if (const auto* ix = std::get_if<Indices>(&form)) {
        std::vector<double> list;
        if (values) {
            for (double v : *values)
                if (ix->count > 0 && v >= 0.0 && v <= static_cast<double>(ix->count - 1)) list.push_back(v);
            list = thinned(std::move(list), out.capped);
        } else {
            std::vector<size_t> indices;
            size_t c = requested ? *requested : ix->count;
            if (c > MAX_TICKS) {
                c = MAX_TICKS;
                out.capped = true;
            }
            if (ix->count == 0 || c == 0) {
            } else if (c == 1) {
                indices.push_back(0);
            } else if (c >= ix->count) {
                indices.reserve(ix->count);
                for (size_t i = 0; i < ix->count; ++i) indices.push_back(i);
            } else {
                indices = spread(ix->count, c);
            }
            list.reserve(indices.size());
            for (size_t i : indices)
                if (i < ix->limit) list.push_back(static_cast<double>(i));
        }
        out.values = share(std::move(list));
        return out;
    }
    const auto& lin = std::get<Linear>(form);
    if (lin.step && !requested && !values) {
        const double step = *lin.step;
        double k = std::round((lin.hi - lin.lo) / step);
        if (!(k >= 0.0)) k = 0.0;
        // A step too small for a short list is not meaningful; such a form ticks like one without
        // a step.
        if (k <= static_cast<double>(MAX_TICKS) && std::isfinite(lin.lo)) {
            std::vector<double> list;
            list.reserve(static_cast<size_t>(k) + 1);
            for (size_t i = 0; i <= static_cast<size_t>(k); ++i)
                list.push_back(lin.lo + static_cast<double>(i) * step);
            out.values = share(std::move(list));
            out.precision = step_precision(step);
            return out;
        }
        out.capped = true;
    }
    const double n = requested ? static_cast<double>(*requested) : 10.0;
    if (values) {
        const double eps = (lin.hi - lin.lo) * 1e-9;
        std::vector<double> list;
        for (double v : *values)
            if (lin.lo - eps <= v && v <= lin.hi + eps) list.push_back(v);
        out.values = share(thinned(std::move(list), out.capped));
    } else {
        out.values = share(linear_ticks(lin.lo, lin.hi, n));
    }
    out.precision = nice_precision(lin.lo, lin.hi, n);
    return out;
}

SharedString default_text(size_t precision, double value) {
    if (!std::isfinite(value)) return SharedString();
    const int d = static_cast<int>(std::min(precision, MAX_PRECISION));
    const double p = std::pow(10.0, d);
    const double magnitude = std::abs(value);
    // Below 2^53: rounded at the decimals in doubles, then written with its exact binary digits.
    // From 2^53 on a value is whole, so rounding changes nothing, and its binary digits beyond the
    // shortest ones that read back as the same double are noise (1e23 is 99999999999999991611392
    // in binary): it keeps only those.
    const std::string written = magnitude < 9007199254740992.0
                                    ? fmt::format("{:.{}f}", std::round(magnitude * p) / p, d)
                                    : axis_ticks_shortest_fixed(magnitude, static_cast<size_t>(d));
    const size_t point = written.find('.');
    const std::string_view whole = std::string_view(written).substr(0, point);
    const bool nonzero = written.find_first_of("123456789") != std::string::npos;
    std::string text;
    text.reserve(written.size() + whole.size() / 3 + 3);
    if (value < 0.0 && nonzero) text += "\u2212";
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) text += ',';
        text += whole[i];
    }
    if (point != std::string::npos) text.append(written, point, std::string::npos);
    return SharedString(text);
}

std::pair<float, float> label_insets(std::span<const LabelMeasure> heights,
                                     std::span<const LabelMeasure> positions, float length) {
    struct Pair {
        float t, h;
    };
    std::vector<Pair> pairs;
    pairs.reserve(heights.size());
    for (const auto& [i, h] : heights) {
        for (const auto& [j, t] : positions)
            if (j == i) {
                pairs.push_back({std::clamp(t, 0.0f, 1.0f), h / 2.0f});
                break;
            }
    }
    const float cap = length / 3.0f;
    if (pairs.empty()) return {std::min(cap, 0.0f), std::min(cap, 0.0f)};
    // A maximum that a NaN term never wins.
    const auto larger = [](float best, float v) { return v > best ? v : best; };
    float a = 0.0f, b = 0.0f;
    for (int round = 0; round < 4; ++round) {
        float most = 0.0f;
        for (const Pair& p : pairs)
            if (p.t < 1.0f) most = larger(most, (p.h - (length - b) * p.t) / (1.0f - p.t));
        a = std::min(cap, most);
        most = 0.0f;
        for (const Pair& p : pairs)
            if (p.t > 0.0f) most = larger(most, (p.h - (length - a) * (1.0f - p.t)) / p.t);
        b = std::min(cap, most);
    }
    return {a, b};
}

Shared<Label> paired(std::span<const double> values, std::vector<SharedString> texts) {
    const size_t n = std::min(values.size(), texts.size());
    std::vector<Label> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(Label{std::move(texts[i]), values[i]});
    return share(std::move(out));
}

}  // namespace kiv_base::plot::axis
