#include "kiv-base/plot/axis/scale.h"

#include "kiv-core/color/js_value.h"
#include "kiv-core/style/color.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_base::plot::scale {

bool BandScale::operator==(const BandScale& o) const {
    return same_values(domain, o.domain) && padding_inner == o.padding_inner &&
           padding_outer == o.padding_outer && max_band_width == o.max_band_width &&
           band_count == o.band_count && group_padding == o.group_padding && reverse == o.reverse;
}

bool Scale::reverse() const {
    return std::visit([](const auto& s) { return s.reverse; }, kind);
}

// --- colours ---

std::optional<Hsla> OrdinalScale::color(std::vector<SharedString>& extra, std::string_view name) const {
    if (name.empty() || range.empty()) return std::nullopt;
    const size_t r = range.size();
    // Distinct domain entries in order; a repeat is skipped and does not count.
    size_t distinct = 0;
    for (size_t i = 0; i < domain.size(); ++i) {
        bool repeat = false;
        for (size_t j = 0; j < i && !repeat; ++j) repeat = domain[j] == domain[i];
        if (repeat) continue;
        if (domain[i] == name) return range[distinct % r];
        ++distinct;
    }
    if (unknown) return unknown;
    size_t place = extra.size();
    for (size_t j = 0; j < extra.size(); ++j) {
        if (extra[j] == name) {
            place = j;
            break;
        }
    }
    if (place == extra.size()) extra.emplace_back(name);
    return range[(distinct + place) % r];
}

namespace {

// A difference that cannot scale a position: zero, infinite or NaN.
bool plot_scale_degenerate(double d) { return d == 0.0 || !std::isfinite(d); }

std::optional<Hsla> plot_scale_interpolate(const std::vector<Hsla>& range, double t) {
    if (range.empty()) return std::nullopt;
    if (range.size() == 1) return range[0];
    const size_t r = range.size();
    t = std::clamp(t, 0.0, 1.0);
    const float l = static_cast<float>(t) * static_cast<float>(r - 1);
    const size_t i = std::min(static_cast<size_t>(std::floor(l)), r - 2);
    const float f = l - static_cast<float>(i);
    if (f <= 0.0f) return range[i];
    if (f >= 1.0f) return range[i + 1];
    return range[i + 1].mix_oklab(range[i], f);
}

}  // namespace

std::optional<Hsla> ColorScale::shade(Domain domain, double x) const {
    const auto [c, e] = domain;
    if (const auto* s = std::get_if<SequentialScale>(&kind)) {
        if (!std::isfinite(x)) return s->unknown;
        const double t = plot_scale_degenerate(e - c) ? 0.5 : (x - c) / (e - c);
        return plot_scale_interpolate(s->range, t);
    }
    if (const auto* d = std::get_if<DivergingScale>(&kind)) {
        if (!std::isfinite(x)) return d->unknown;
        const double p = d->pivot;
        double t = 0.5;
        if (x < p) {
            const double s = plot_scale_degenerate(c - p) ? 0.0 : (x - p) / (c - p);
            t = (1.0 - s) * 0.5;
        } else {
            t = plot_scale_degenerate(e - p) ? 0.5 : (x - p) / (e - p) * 0.5 + 0.5;
        }
        return plot_scale_interpolate(d->range, t);
    }
    return std::nullopt;
}

std::optional<Domain> shade_domain(const std::optional<ColorScale>& scale, std::optional<Domain> extent) {
    if (!scale) return std::nullopt;
    if (const auto* s = std::get_if<SequentialScale>(&scale->kind)) return s->domain ? s->domain : extent;
    if (const auto* d = std::get_if<DivergingScale>(&scale->kind)) {
        if (d->domain) return d->domain;
        if (!extent) return std::nullopt;
        const double p = d->pivot;
        const double m = std::max(std::abs(extent->first - p), std::abs(extent->second - p));
        return Domain{p - m, p + m};
    }
    return std::nullopt;
}

// --- axis maps ---

std::optional<float> AxisMap::tick(double value) const {
    if (!std::isfinite(value)) return std::nullopt;
    if (const auto* p = std::get_if<PointMap>(&kind)) {
        if (p->count == 0) return std::nullopt;
        if (p->count == 1) return (p->start + p->end) / 2.0f;
        const float v = static_cast<float>(value);
        return p->start + (p->end - p->start) * v / static_cast<float>(p->count - 1);
    }
    if (const auto* l = std::get_if<Linear>(&kind)) {
        const float t = l->span == 0.0 ? 0.5f : static_cast<float>((value - l->lo) / l->span);
        return l->start + (l->end - l->start) * t;
    }
    const auto& b = std::get<BandMap>(kind);
    if (b.count == 0) return std::nullopt;
    const float n = static_cast<float>(b.count);
    const float pi = b.padding_inner;
    const float step = b.width / std::max(1.0f, n - pi + 2.0f * b.padding_outer);
    const float bandwidth = (1.0f - pi) * step;
    float first = b.start + (b.width - (n - pi) * step) * 0.5f;
    if (b.reverse) first += (n - 1.0f) * step;
    const float drawn = b.max_band_width ? std::min(bandwidth, *b.max_band_width) : bandwidth;
    const float direction = b.reverse ? -step : step;
    return first + (bandwidth - drawn) * 0.5f + drawn * 0.5f + direction * static_cast<float>(value);
}

Shared<float> AxisMap::ticks(const Shared<double>& values, size_t count) const {
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> out;
    if (values && std::holds_alternative<Linear>(kind)) {
        out.reserve(values->size());
        for (double v : *values) out.push_back(tick(v).value_or(none));
    } else {
        out.reserve(count);
        for (size_t i = 0; i < count; ++i) out.push_back(tick(static_cast<double>(i)).value_or(none));
    }
    return share(std::move(out));
}

bool AxisMap::backward() const {
    if (const auto* p = std::get_if<PointMap>(&kind)) return p->end < p->start;
    if (const auto* l = std::get_if<Linear>(&kind)) return l->end < l->start;
    return std::get<BandMap>(kind).reverse;
}

AxisMap AxisMap::point(const PointScale& scale, size_t rows, float a, float b) {
    if (scale.reverse) std::swap(a, b);
    return AxisMap{PointMap{rows, a, b}};
}

AxisMap AxisMap::linear(const LinearScale& scale, Domain fallback, float a, float b,
                        std::optional<double> step) {
    const auto [d0, d1] = scale.domain.value_or(fallback);
    const double lo = std::min(d0, d1);
    if (scale.reverse) std::swap(a, b);
    return AxisMap{Linear{step, lo, std::max(d0, d1) - lo, a, b}};
}

AxisMap AxisMap::band(const BandScale& scale, size_t count, float length) { return band(scale, count, 0.0f, length); }

AxisMap AxisMap::band(const BandScale& scale, size_t count, float start, float length) {
    if (scale.band_count) count = std::max<size_t>(count, *scale.band_count);
    return AxisMap{BandMap{scale.max_band_width, count, start + std::min(0.0f, length), std::abs(length),
                           scale.padding_inner, scale.padding_outer, scale.group_padding, scale.reverse}};
}

std::optional<Domain> extent(std::span<const double> values) {
    Extent fold;
    fold.add(values);
    return fold.result();
}

Shared<SharedString> categories(const std::vector<SharedString>& names) {
    std::vector<SharedString> out;
    out.reserve(names.size());
    // Small lists are scanned; long ones are checked against a set of the names kept so far.
    if (names.size() <= 32) {
        for (const SharedString& name : names)
            if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        return share(std::move(out));
    }
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < names.size(); ++i) order[i] = i;
    // First occurrence of each text: sort positions by (text, position) and keep the first of a run.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return names[x].view() < names[y].view(); });
    std::vector<bool> keep(names.size(), false);
    for (size_t k = 0; k < order.size(); ++k)
        if (k == 0 || names[order[k]].view() != names[order[k - 1]].view()) keep[order[k]] = true;
    for (size_t i = 0; i < names.size(); ++i)
        if (keep[i]) out.push_back(names[i]);
    return share(std::move(out));
}

// --- tick alignment ---

namespace {

// Tick indices past this magnitude are not held exactly; their candidates are skipped.
constexpr double PLOT_ALIGN_INDEX_LIMIT = 4.0e15;

}  // namespace

std::vector<StepCandidate> steps(double lo, double hi, size_t n) {
    std::vector<StepCandidate> out;
    if (n == 0) n = 1;
    const double base = std::pow(10.0, std::floor(std::log10((hi - lo) / static_cast<double>(n))));
    if (!std::isfinite(base) || base <= 0.0) return out;
    for (int i = 0; i < 4; ++i) {
        const double m = base * std::pow(10.0, i);
        for (const double step : {m, m * 2.0, m * 5.0}) {
            const double first = std::floor(lo / step + 1e-9);
            const double last = std::ceil(hi / step - 1e-9);
            if (!std::isfinite(first) || !std::isfinite(last) || std::abs(first) > PLOT_ALIGN_INDEX_LIMIT ||
                std::abs(last) > PLOT_ALIGN_INDEX_LIMIT)
                continue;
            const double k = last - first;
            if (k < 1.0 || k > static_cast<double>(n)) continue;
            const bool seen =
                std::any_of(out.begin(), out.end(), [&](const StepCandidate& c) { return c.step == step; });
            if (!seen) out.push_back({step, static_cast<int64_t>(first), static_cast<int64_t>(last)});
        }
    }
    return out;
}

namespace {

struct PlotAlignBounds {
    int64_t first = 0;
    int64_t last = 0;
};

PlotAlignBounds plot_align_widen(const StepCandidate& c, int64_t t) {
    const int64_t extra = t - (c.last - c.first);
    if (c.first == 0) return {c.first, c.last + extra};
    if (c.last == 0) return {c.first - extra, c.last};
    const int64_t below = extra / 2;
    return {c.first - below, c.last + (extra - below)};
}

bool plot_align_valid(Domain d) {
    return std::isfinite(d.first) && std::isfinite(d.second) && d.second > d.first;
}

}  // namespace

std::optional<std::pair<Aligned, Aligned>> align(Domain a, Domain b, size_t count) {
    const size_t n = std::max<size_t>(count, 1);
    if (!plot_align_valid(a) || !plot_align_valid(b)) return std::nullopt;
    const auto as = steps(a.first, a.second, n);
    const auto bs = steps(b.first, b.second, n);
    if (as.empty() || bs.empty()) return std::nullopt;
    const int64_t min_t = static_cast<int64_t>(std::min<size_t>(n, 3));
    const bool zero = a.first <= 0.0 && 0.0 <= a.second && b.first <= 0.0 && 0.0 <= b.second;

    struct Best {
        int64_t t;
        double score;
        Aligned a, b;
    };
    std::optional<Best> best;
    for (const StepCandidate& p : as) {
        for (const StepCandidate& q : bs) {
            int64_t t = 0;
            PlotAlignBounds pa, qb;
            if (zero) {
                const int64_t below = std::max(-p.first, -q.first);
                const int64_t above = std::max(p.last, q.last);
                t = below + above;
                pa = qb = {-below, above};
            } else {
                t = std::max(p.last - p.first, q.last - q.first);
                pa = plot_align_widen(p, t);
                qb = plot_align_widen(q, t);
            }
            if (t < 1 || static_cast<uint64_t>(t) > n) continue;
            const double td = static_cast<double>(t);
            const double score = (a.second - a.first) / (p.step * td) + (b.second - b.first) / (q.step * td);
            const Aligned ra{p.step * static_cast<double>(pa.first), p.step * static_cast<double>(pa.last),
                             p.step};
            const Aligned rb{q.step * static_cast<double>(qb.first), q.step * static_cast<double>(qb.last),
                             q.step};
            // Near the ends of the doubles a widened bound, or the span between two finite ones, can
            // overflow: such a pair is no answer.
            if (!std::isfinite(ra.hi - ra.lo) || !std::isfinite(rb.hi - rb.lo)) continue;
            if (!best) {
                best = Best{t, score, ra, rb};
                continue;
            }
            const bool up = t >= min_t, best_up = best->t >= min_t;
            bool take = false;
            if (up && !best_up)
                take = true;
            else if (up == best_up) {
                if (score > best->score + 1e-9)
                    take = true;
                else if (std::abs(score - best->score) <= 1e-9 && t > best->t)
                    take = true;
            }
            if (take) best = Best{t, score, ra, rb};
        }
    }
    if (!best) return std::nullopt;
    return std::pair{best->a, best->b};
}

}  // namespace kiv_base::plot::scale

// --- decoders ---

namespace kiv_core::element::value {

namespace plot_scale = kiv_base::plot::scale;
using kiv_core::color::Hsla;

namespace {

constexpr std::string_view PLOT_DOMAIN_MESSAGE = "`domain`: two finite numbers, `[min, max]`";

// A field read whose only failure is the host's own.
Decoded<JsOwned> plot_field(JsIn v, std::string_view name) {
    auto field = v.field(name);
    if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
    return std::move(*field);
}

// An optional pair of finite numbers, kept in the given order.
Decoded<std::optional<plot_scale::Domain>> plot_domain(JsIn v) {
    auto field = plot_field(v, "domain");
    if (!field) return tl::make_unexpected(std::move(field.error()));
    if (field->in().is_nullish()) return std::optional<plot_scale::Domain>();
    auto numbers = JsValue<std::vector<double>>::from_js(field->in());
    if (!numbers) return tl::make_unexpected(std::move(numbers.error()));
    if (numbers->size() != 2 || !std::isfinite((*numbers)[0]) || !std::isfinite((*numbers)[1]))
        return tl::make_unexpected(PropError(std::string(PLOT_DOMAIN_MESSAGE)));
    return std::optional<plot_scale::Domain>(plot_scale::Domain{(*numbers)[0], (*numbers)[1]});
}

// A list of CSS colours, each converted to its HSL form.
Decoded<std::vector<Hsla>> plot_colors(JsIn v) {
    auto colors = JsValue<std::vector<::kiv_core::style::Color>>::from_js(v);
    if (!colors) return tl::make_unexpected(std::move(colors.error()));
    std::vector<Hsla> out;
    out.reserve(colors->size());
    for (const auto& c : *colors) out.push_back(Hsla::from(c));
    return out;
}

Decoded<std::optional<Hsla>> plot_unknown(JsIn v) {
    auto field = plot_field(v, "unknown");
    if (!field) return tl::make_unexpected(std::move(field.error()));
    if (field->in().is_nullish()) return std::optional<Hsla>();
    auto color = JsValue<::kiv_core::style::Color>::from_js(field->in());
    if (!color) return tl::make_unexpected(std::move(color.error()));
    return std::optional<Hsla>(Hsla::from(*color));
}

Decoded<std::vector<Hsla>> plot_range(JsIn v) {
    auto field = plot_field(v, "range");
    if (!field) return tl::make_unexpected(std::move(field.error()));
    return plot_colors(field->in());
}

// A band field: absent, or a finite number not below 0.
Decoded<std::optional<double>> plot_band_number(JsIn v, std::string_view name) {
    auto field = plot_field(v, name);
    if (!field) return tl::make_unexpected(std::move(field.error()));
    if (field->in().is_nullish()) return std::optional<double>();
    auto number = field->in().as_number();
    if (!number || !std::isfinite(*number) || *number < 0.0)
        return tl::make_unexpected(field->in().expected(fmt::format("`{}`: a number of 0 or more", name)));
    return std::optional<double>(*number == 0.0 ? 0.0 : *number);
}

Decoded<plot_scale::BandScale> plot_band(JsIn v, bool reverse) {
    plot_scale::BandScale band;
    band.reverse = reverse;
    auto domain = plot_field(v, "domain");
    if (!domain) return tl::make_unexpected(std::move(domain.error()));
    if (!domain->in().is_nullish()) {
        auto names = JsValue<std::vector<SharedString>>::from_js(domain->in());
        if (!names) return tl::make_unexpected(std::move(names.error()));
        band.domain = plot_scale::categories(*names);
    }
    std::optional<double> read[5];
    constexpr std::string_view NAMES[5] = {"paddingInner", "paddingOuter", "maxBandWidth", "bandCount",
                                           "groupPadding"};
    for (size_t i = 0; i < 5; ++i) {
        auto number = plot_band_number(v, NAMES[i]);
        if (!number) return tl::make_unexpected(std::move(number.error()));
        read[i] = *number;
    }
    band.padding_inner = read[0] ? static_cast<float>(std::min(*read[0], 1.0)) : 0.0f;
    band.padding_outer = read[1] ? static_cast<float>(*read[1]) : 0.0f;
    if (read[2]) band.max_band_width = static_cast<float>(*read[2]);
    if (read[3]) {
        constexpr double top = static_cast<double>(std::numeric_limits<uint32_t>::max());
        band.band_count =
            *read[3] >= top ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(*read[3]);
    }
    band.group_padding = read[4] ? static_cast<float>(std::min(*read[4], 1.0)) : 0.0f;
    return band;
}

}  // namespace

Decoded<plot_scale::Scale> JsValue<plot_scale::Scale>::from_js(JsIn v) {
    auto type = plot_field(v, "type");
    if (!type) return tl::make_unexpected(std::move(type.error()));
    auto reverse_field = plot_field(v, "reverse");
    if (!reverse_field) return tl::make_unexpected(std::move(reverse_field.error()));
    bool reverse = false;
    if (!reverse_field->in().is_nullish()) {
        auto flag = reverse_field->in().as_bool();
        if (!flag) return tl::make_unexpected(reverse_field->in().expected("`reverse`: a boolean"));
        reverse = *flag;
    }
    const auto name = type->in().as_string();
    if (name == "point") return plot_scale::Scale{plot_scale::PointScale{reverse}};
    if (name == "linear") {
        auto domain = plot_domain(v);
        if (!domain) return tl::make_unexpected(std::move(domain.error()));
        return plot_scale::Scale{plot_scale::LinearScale{*domain, reverse}};
    }
    if (name == "band") {
        auto band = plot_band(v, reverse);
        if (!band) return tl::make_unexpected(std::move(band.error()));
        return plot_scale::Scale{std::move(*band)};
    }
    return tl::make_unexpected(
        v.expected(R"(`{ type: "point" }`, `{ type: "linear" }` or `{ type: "band" }`)"));
}

Decoded<plot_scale::LinearScale> JsValue<plot_scale::LinearScale>::from_js(JsIn v) {
    auto scale = JsValue<plot_scale::Scale>::from_js(v);
    if (!scale) return tl::make_unexpected(std::move(scale.error()));
    if (const auto* linear = std::get_if<plot_scale::LinearScale>(&scale->kind)) return *linear;
    return tl::make_unexpected(PropError(R"(a linear scale, `{ type: "linear", domain?, reverse? }`)"));
}

Decoded<plot_scale::OrdinalScale> JsValue<plot_scale::OrdinalScale>::from_js(JsIn v) {
    auto type = plot_field(v, "type");
    if (!type) return tl::make_unexpected(std::move(type.error()));
    if (type->in().as_string() != "ordinal")
        return tl::make_unexpected(v.expected(R"(`{ type: "ordinal", range }`)"));
    plot_scale::OrdinalScale out;
    auto domain = plot_field(v, "domain");
    if (!domain) return tl::make_unexpected(std::move(domain.error()));
    if (!domain->in().is_nullish()) {
        auto names = JsValue<std::vector<SharedString>>::from_js(domain->in());
        if (!names) return tl::make_unexpected(std::move(names.error()));
        out.domain = std::move(*names);
    }
    auto range = plot_range(v);
    if (!range) return tl::make_unexpected(std::move(range.error()));
    out.range = std::move(*range);
    auto unknown = plot_unknown(v);
    if (!unknown) return tl::make_unexpected(std::move(unknown.error()));
    out.unknown = *unknown;
    return out;
}

Decoded<plot_scale::ColorScale> JsValue<plot_scale::ColorScale>::from_js(JsIn v) {
    auto type = plot_field(v, "type");
    if (!type) return tl::make_unexpected(std::move(type.error()));
    const auto name = type->in().as_string();
    if (name == "ordinal") {
        auto ordinal = JsValue<plot_scale::OrdinalScale>::from_js(v);
        if (!ordinal) return tl::make_unexpected(std::move(ordinal.error()));
        return plot_scale::ColorScale{std::move(*ordinal)};
    }
    if (name != "sequential" && name != "diverging")
        return tl::make_unexpected(
            v.expected(R"(`{ type: "ordinal" }`, `{ type: "sequential" }` or `{ type: "diverging" }`)"));
    auto domain = plot_domain(v);
    if (!domain) return tl::make_unexpected(std::move(domain.error()));
    if (*domain && (*domain)->first > (*domain)->second) std::swap((*domain)->first, (*domain)->second);
    auto range = plot_range(v);
    if (!range) return tl::make_unexpected(std::move(range.error()));
    auto unknown = plot_unknown(v);
    if (!unknown) return tl::make_unexpected(std::move(unknown.error()));
    if (name == "sequential")
        return plot_scale::ColorScale{plot_scale::SequentialScale{*domain, std::move(*range), *unknown}};
    auto pivot_field = plot_field(v, "pivot");
    if (!pivot_field) return tl::make_unexpected(std::move(pivot_field.error()));
    double pivot = 0.0;
    if (!pivot_field->in().is_nullish()) {
        auto number = pivot_field->in().as_number();
        if (!number || !std::isfinite(*number))
            return tl::make_unexpected(pivot_field->in().expected("`pivot`: a finite number"));
        pivot = *number;
    }
    return plot_scale::ColorScale{plot_scale::DivergingScale{*domain, std::move(*range), pivot, *unknown}};
}

}  // namespace kiv_core::element::value
