#include "kiv-core/effects/effects.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_core::effects {
namespace {

constexpr float EPSILON = 1.1920929e-7f;
constexpr float SQRT2 = 1.4142135f;

uint8_t clamp_byte(float v) {
    float r = std::round(v);
    if (!(r > 0.0f)) return 0;
    return static_cast<uint8_t>(std::min(r, 255.0f));
}

}  // namespace

bool GradientKind::operator==(const GradientKind& o) const {
    if (tag != o.tag) return false;
    switch (tag) {
    case GradientKindTag::Angle: return angle == o.angle;
    case GradientKindTag::Corner: return right == o.right && bottom == o.bottom;
    case GradientKindTag::Radial: return size == o.size && circle == o.circle && cx == o.cx && cy == o.cy;
    case GradientKindTag::Conic: return angle == o.angle && cx == o.cx && cy == o.cy;
    }
    return false;
}

std::optional<float> GradientKind::linear_angle(float width, float height) const {
    if (tag == GradientKindTag::Angle) return angle;
    if (tag != GradientKindTag::Corner) return std::nullopt;
    float h = std::isnan(height) ? EPSILON : std::max(height, EPSILON);
    float w = std::isnan(width) ? EPSILON : std::max(width, EPSILON);
    float t = std::atan(h / w) * 57.29578f;
    float deg = right ? (bottom ? 90.0f + t : 90.0f - t) : (bottom ? 270.0f - t : 270.0f + t);
    return deg * 0.017453292f;
}

float Gradient::line_length(float width, float height) const {
    switch (kind.tag) {
    case GradientKindTag::Radial: {
        float cx = kind.cx * width, cy = kind.cy * height;
        float near_x = std::abs(std::min(cx, width - cx)), far_x = std::abs(std::max(cx, width - cx));
        float near_y = std::abs(std::min(cy, height - cy)), far_y = std::abs(std::max(cy, height - cy));
        if (kind.circle) {
            switch (kind.size) {
            case RadialSize::ClosestSide: return std::min(near_x, near_y);
            case RadialSize::ClosestCorner: return std::hypot(near_x, near_y);
            case RadialSize::FarthestSide: return std::max(far_x, far_y);
            case RadialSize::FarthestCorner: return std::hypot(far_x, far_y);
            }
        }
        switch (kind.size) {
        case RadialSize::ClosestSide: return near_x;
        case RadialSize::ClosestCorner: return near_x * SQRT2;
        case RadialSize::FarthestSide: return far_x;
        case RadialSize::FarthestCorner: return far_x * SQRT2;
        }
        return 0.0f;
    }
    case GradientKindTag::Conic: return 0.0f;
    default: {
        float a = *kind.linear_angle(width, height);
        return std::abs(width * std::sin(a)) + std::abs(height * std::cos(a));
    }
    }
}

void Gradient::resolve_stops(float width, float height, std::vector<ResolvedStop>& out) const {
    out.clear();
    if (stops.empty()) return;
    out.reserve(stops.size());
    bool needs_length = std::any_of(stops.begin(), stops.end(), [](const GradientStop& s) {
        return s.position && s.position->kind != geometry::DefiniteLength::Kind::Fraction;
    });
    float L = needs_length ? line_length(width, height) : 0.0f;
    const float undefined = std::numeric_limits<float>::quiet_NaN();
    for (const GradientStop& s : stops) {
        float p = undefined;
        if (s.position) {
            if (s.position->kind == geometry::DefiniteLength::Kind::Fraction) {
                p = s.position->value;
            } else {
                float points = s.position->resolve(0.0f);
                p = L > 0.0f ? points / L : (points > 0.0f ? 1.0f : 0.0f);
            }
        }
        out.emplace_back(s.color, geometry::Percentage(p));
    }
    if (std::isnan(out.front().second.value)) out.front().second.value = 0.0f;
    if (std::isnan(out.back().second.value)) out.back().second.value = 1.0f;
    float running = 0.0f;
    for (auto& [color, pos] : out) {
        if (std::isnan(pos.value)) continue;
        running = std::max(running, pos.value);
        pos.value = running;
    }
    size_t i = 0;
    while (i < out.size()) {
        if (!std::isnan(out[i].second.value)) {
            ++i;
            continue;
        }
        size_t run_start = i;
        while (i < out.size() && std::isnan(out[i].second.value)) ++i;
        float p0 = out[run_start - 1].second.value, p1 = out[i].second.value;
        size_t k = i - run_start;
        for (size_t j = 1; j <= k; ++j) {
            out[run_start + j - 1].second.value = p0 + (p1 - p0) * float(j) / float(k + 1);
        }
    }
}

std::vector<ResolvedStop> repeat_stops(const std::vector<ResolvedStop>& stops, float period, int32_t lo, int32_t hi) {
    std::vector<ResolvedStop> out;
    out.reserve(size_t(hi - lo + 1) * stops.size());
    for (int32_t k = lo; k <= hi; ++k) {
        for (const auto& [color, pos] : stops) {
            out.emplace_back(color, geometry::Percentage(pos.value + period * float(k)));
        }
    }
    return out;
}

Color mix_premultiplied(Color c0, Color c1, float t) {
    float a0 = c0.a(), a1 = c1.a();
    float a = a0 + (a1 - a0) * t;
    if (a <= 0.0f) return Color(0);
    auto channel = [&](uint8_t x0, uint8_t x1) {
        float p0 = float(int(x0) * int(c0.a())), p1 = float(int(x1) * int(c1.a()));
        return clamp_byte((p0 + (p1 - p0) * t) / a);
    };
    return Color::rgba(channel(c0.r(), c1.r()), channel(c0.g(), c1.g()), channel(c0.b(), c1.b()), clamp_byte(a));
}

namespace {

Color color_at(const std::vector<ResolvedStop>& stops, float x) {
    size_t found = stops.size();
    for (size_t i = 0; i < stops.size(); ++i) {
        if (stops[i].second.value <= x) found = i;
    }
    if (found == stops.size()) return stops.front().first;
    if (found + 1 < stops.size() && stops[found + 1].second.value > stops[found].second.value) {
        float p0 = stops[found].second.value, p1 = stops[found + 1].second.value;
        return mix_premultiplied(stops[found].first, stops[found + 1].first, (x - p0) / (p1 - p0));
    }
    return stops[found].first;
}

}  // namespace

std::vector<ResolvedStop> cut_stops(const std::vector<ResolvedStop>& stops, float end) {
    std::vector<ResolvedStop> out;
    if (stops.empty()) return out;
    out.reserve(stops.size() + 2);
    out.emplace_back(color_at(stops, 0.0f), geometry::Percentage(0.0f));
    for (const auto& s : stops) {
        if (s.second.value > 0.0f && s.second.value < end) out.push_back(s);
    }
    out.emplace_back(color_at(stops, end), geometry::Percentage(end));
    return out;
}

std::vector<ResolvedStop> Gradient::unrolled_stops(float width, float height, float extent) const {
    std::vector<ResolvedStop> resolved;
    resolve_stops(width, height, resolved);
    extent = std::isnan(extent) ? EPSILON : std::max(extent, EPSILON);
    std::vector<ResolvedStop> result = std::move(resolved);
    if (repeating && !result.empty()) {
        float first = result.front().second.value, last = result.back().second.value;
        float period = last - first;
        if (period > 0.0001f) {
            // Counted in doubles: extreme positions must not overflow an integer before the limit test.
            double lo = std::floor((0.0 - double(last)) / double(period));
            double hi = std::ceil((double(extent) - double(first)) / double(period));
            double count = (hi - lo + 1.0) * double(result.size());
            if (std::isfinite(count) && count <= 16384.0) {
                auto emitted = repeat_stops(result, period, int32_t(lo), int32_t(hi));
                float running = -std::numeric_limits<float>::infinity();
                for (auto& s : emitted) {
                    running = std::max(running, s.second.value);
                    s.second.value = running;
                }
                result = cut_stops(emitted, extent);
            }
        }
    }
    if (extent != 1.0f) {
        for (auto& s : result) s.second.value /= extent;
    }
    return result;
}

bool Filter::operator==(const Filter& o) const {
    if (kind != o.kind) return false;
    if (kind == FilterKind::DropShadow) return x == o.x && y == o.y && blur == o.blur && color == o.color;
    return amount == o.amount;
}

namespace {

ColorMatrix identity() {
    ColorMatrix m{};
    m[0] = m[6] = m[12] = m[18] = 1.0f;
    return m;
}

// The matrix of one colour filter; none for blur and drop shadow.
std::optional<ColorMatrix> matrix_of(const Filter& f) {
    float a = f.amount;
    ColorMatrix m = identity();
    auto rgb3 = [&](std::array<float, 9> v) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[size_t(r * 5 + c)] = v[size_t(r * 3 + c)];
        }
    };
    switch (f.kind) {
    case FilterKind::Blur:
    case FilterKind::DropShadow: return std::nullopt;
    case FilterKind::Brightness:
        m[0] = m[6] = m[12] = a;
        break;
    case FilterKind::Contrast:
        m[0] = m[6] = m[12] = a;
        m[4] = m[9] = m[14] = (1.0f - a) * 0.5f;
        break;
    case FilterKind::Grayscale: {
        float s = 1.0f - a;
        rgb3({0.2126f + 0.7874f * s, 0.7152f - 0.7152f * s, 0.0722f - 0.0722f * s,
              0.2126f - 0.2126f * s, 0.7152f + 0.2848f * s, 0.0722f - 0.0722f * s,
              0.2126f - 0.2126f * s, 0.7152f - 0.7152f * s, 0.0722f + 0.9278f * s});
        break;
    }
    case FilterKind::Sepia: {
        float s = 1.0f - a;
        rgb3({0.393f + 0.607f * s, 0.769f - 0.769f * s, 0.189f - 0.189f * s,
              0.349f - 0.349f * s, 0.686f + 0.314f * s, 0.168f - 0.168f * s,
              0.272f - 0.272f * s, 0.534f - 0.534f * s, 0.131f + 0.869f * s});
        break;
    }
    case FilterKind::Saturate:
        rgb3({0.213f + 0.787f * a, 0.715f - 0.715f * a, 0.072f - 0.072f * a,
              0.213f - 0.213f * a, 0.715f + 0.285f * a, 0.072f - 0.072f * a,
              0.213f - 0.213f * a, 0.715f - 0.715f * a, 0.072f + 0.928f * a});
        break;
    case FilterKind::HueRotate: {
        float c = std::cos(a), s = std::sin(a);
        rgb3({0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f, 0.072f - c * 0.072f + s * 0.928f,
              0.213f - c * 0.213f + s * 0.143f, 0.715f + c * 0.285f + s * 0.140f, 0.072f - c * 0.072f - s * 0.283f,
              0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f, 0.072f + c * 0.928f + s * 0.072f});
        break;
    }
    case FilterKind::Invert:
        m[0] = m[6] = m[12] = 1.0f - 2.0f * a;
        m[4] = m[9] = m[14] = a;
        break;
    case FilterKind::Opacity:
        m[18] = a;
        break;
    }
    return m;
}

// m × r as affine maps (the fifth column is the offset).
ColorMatrix multiply(const ColorMatrix& m, const ColorMatrix& r) {
    ColorMatrix out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 5; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += m[size_t(i * 5 + k)] * r[size_t(k * 5 + j)];
            if (j == 4) sum += m[size_t(i * 5 + 4)];
            out[size_t(i * 5 + j)] = sum;
        }
    }
    return out;
}

}  // namespace

std::optional<ColorMatrix> compose_color_matrices(const std::vector<Filter>& filters) {
    std::optional<ColorMatrix> result;
    for (const Filter& f : filters) {
        auto m = matrix_of(f);
        if (!m) continue;
        result = result ? multiply(*m, *result) : *m;
    }
    return result;
}

float blur_radius(const std::vector<Filter>& filters) {
    float total = -0.0f;
    for (const Filter& f : filters) {
        if (f.kind == FilterKind::Blur) total += f.amount;
    }
    return total;
}

SharedEffects shared(Effects effects) {
    if (effects.empty()) return nullptr;
    return std::make_shared<const Effects>(std::move(effects));
}

}  // namespace kiv_core::effects
