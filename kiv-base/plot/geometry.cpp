#include "kiv-base/plot/geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv_base::plot::geometry {

Insets inset_pair(std::span<const Insets> requests) {
    Insets out;
    for (const Insets& r : requests) {
        if (r.top > out.top) out.top = r.top;
        if (r.bottom > out.bottom) out.bottom = r.bottom;
        if (r.left > out.left) out.left = r.left;
        if (r.right > out.right) out.right = r.right;
    }
    return out;
}

Room room_of(std::span<const InsetRequest> requests) {
    std::vector<Insets> outside, inside;
    for (const InsetRequest& r : requests) (r.kind == InsetKind::Outside ? outside : inside).push_back(r.insets);
    Room out;
    out.area = inset_pair(outside);
    const Insets in = inset_pair(inside);
    out.range = Insets{out.area.top + in.top, out.area.bottom + in.bottom, out.area.left + in.left,
                       out.area.right + in.right};
    return out;
}

std::optional<Axis> category_axis(const std::optional<scale::Scale>& x_scale,
                                  const std::optional<scale::Scale>& y_scale) {
    if (x_scale && x_scale->is_band()) return Axis::X;
    if (y_scale && y_scale->is_band()) return Axis::Y;
    return std::nullopt;
}

Axis row_axis(std::optional<Axis> category) { return category == Axis::Y ? Axis::Y : Axis::X; }

Shared<SharedString> categories_of(const std::optional<scale::Scale>& scale,
                                   const Shared<SharedString>& from_cells) {
    if (!scale || !scale->is_band()) return nullptr;
    const auto& band = std::get<scale::BandScale>(scale->kind);
    return band.domain ? band.domain : from_cells;
}

namespace {

size_t geometry_band_count(const Shared<SharedString>& categories, size_t rows) {
    return categories ? categories->size() : rows;
}

}  // namespace

AxisMap x_map(const XInputs& in) {
    std::optional<scale::Scale> chosen = *in.x_scale;
    if (!chosen) {
        const bool band_y = *in.y_scale && (*in.y_scale)->is_band();
        chosen = band_y ? scale::Scale{scale::LinearScale{}} : scale::Scale{scale::PointScale{}};
    }
    const float a = in.insets.left, b = in.width - in.insets.right;
    if (const auto* p = std::get_if<scale::PointScale>(&chosen->kind)) return AxisMap::point(*p, in.rows, a, b);
    if (const auto* band = std::get_if<scale::BandScale>(&chosen->kind))
        return AxisMap::band(*band, geometry_band_count(in.categories, in.rows), a, b - a);
    const auto& l = std::get<scale::LinearScale>(chosen->kind);
    Domain domain{0, 0};
    if (l.domain)
        domain = *l.domain;
    else if (auto values = in.x_values_extent ? in.x_values_extent() : std::nullopt)
        domain = *values;
    else if (auto series = in.series_extent ? in.series_extent() : std::nullopt)
        domain = *series;
    else if (in.rows > 0)
        domain = {0, static_cast<double>(in.rows - 1)};
    return AxisMap::linear(l, domain, a, b, std::nullopt);
}

AxisMap y_map(const YInputs& in) {
    const scale::Scale chosen = in.y_scale->value_or(scale::Scale{scale::LinearScale{}});
    const float top = in.area.top, bottom = in.height - in.area.bottom;
    if (const auto* p = std::get_if<scale::PointScale>(&chosen.kind))
        return AxisMap::point(*p, in.rows, top, bottom);
    if (const auto* b = std::get_if<scale::BandScale>(&chosen.kind))
        return AxisMap::band(*b, geometry_band_count(in.categories, in.rows), top, bottom - top);
    const auto& l = std::get<scale::LinearScale>(chosen.kind);
    const float a = in.height - in.insets.bottom, b = in.insets.top;
    if (l.domain) return AxisMap::linear(l, *l.domain, a, b, std::nullopt);
    if (in.aligned) return AxisMap::linear(l, {in.aligned->lo, in.aligned->hi}, a, b, in.aligned->step);
    return AxisMap::linear(l, in.series_extent ? in.series_extent().value_or(Domain{0, 0}) : Domain{0, 0}, a,
                           b, std::nullopt);
}

AxisMap y2_map(const Y2Inputs& in) {
    const scale::LinearScale l = in.y2_scale->value_or(scale::LinearScale{});
    const float a = in.height - in.insets.bottom, b = in.insets.top;
    if (l.domain) return AxisMap::linear(l, *l.domain, a, b, std::nullopt);
    if (in.aligned) return AxisMap::linear(l, {in.aligned->lo, in.aligned->hi}, a, b, in.aligned->step);
    return AxisMap::linear(l, in.series_extent ? in.series_extent().value_or(Domain{0, 0}) : Domain{0, 0}, a,
                           b, std::nullopt);
}

size_t aligned_count(float height, Insets insets) {
    const float q = std::floor((height - insets.top - insets.bottom) / 32.0f);
    const float n = q > 0.0f ? q : 0.0f;  // a negative or NaN quotient counts as 0
    return static_cast<size_t>(std::clamp(n, 2.0f, 10.0f));
}

bool may_align(bool align_ticks, const std::optional<scale::Scale>& y_scale,
               const std::optional<scale::LinearScale>& y2_scale) {
    if (!align_ticks) return false;
    if (y_scale) {
        const auto* l = std::get_if<scale::LinearScale>(&y_scale->kind);
        if (!l || l->domain) return false;
    }
    return !(y2_scale && y2_scale->domain);
}

RowOrder order_of(std::span<const float> positions) {
    bool ascending = true, descending = true;
    for (size_t i = 0; i < positions.size(); ++i) {
        const float p = positions[i];
        if (!std::isfinite(p)) return RowOrder::Unordered;
        if (i > 0) {
            if (p < positions[i - 1]) ascending = false;
            if (p > positions[i - 1]) descending = false;
        }
        if (!ascending && !descending) return RowOrder::Unordered;
    }
    return ascending ? RowOrder::Ascending : RowOrder::Descending;
}

std::optional<size_t> nearest_row(std::span<const float> positions, float at, RowOrder order) {
    std::optional<size_t> best;
    float best_distance = 0.0f;
    const auto consider = [&](size_t i) {
        const float p = positions[i];
        if (!std::isfinite(p)) return;
        const float d = std::abs(p - at);
        if (!best || d < best_distance || (d == best_distance && i < *best)) {
            best = i;
            best_distance = d;
        }
    };
    if (order == RowOrder::Unordered || std::isnan(at)) {
        for (size_t i = 0; i < positions.size(); ++i) consider(i);
        return best;
    }
    const auto first = positions.begin(), end = positions.end();
    const auto it = order == RowOrder::Ascending ? std::lower_bound(first, end, at)
                                                 : std::lower_bound(first, end, at, std::greater<float>());
    // The candidates: the lowest index of the run of equal positions at the bisection point and
    // of the run just before it.
    const auto run_start = [&](size_t j) {
        while (j > 0 && positions[j - 1] == positions[j]) --j;
        return j;
    };
    const size_t k = static_cast<size_t>(it - first);
    if (k < positions.size()) consider(run_start(k));
    if (k > 0) consider(run_start(k - 1));
    return best;
}

}  // namespace kiv_base::plot::geometry
