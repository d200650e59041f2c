#include "kiv-host/layer/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_host::layer {

double Timing::apply(double t) const {
    if (x1 == 0 && y1 == 0 && x2 == 1 && y2 == 1) return t;
    // Solve x(s) = t for the curve parameter by bisection (monotonic in x), then answer y(s).
    auto bez = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (bez(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return bez(y1, y2, s);
}

double Animation::end() const {
    if (std::isinf(repeat_count)) return std::numeric_limits<double>::infinity();
    const double passes = std::max(repeat_count, 0.0) * (autoreverses ? 2 : 1);
    return begin + duration * passes;
}

namespace {

AnimatedValue mix(const AnimatedValue& a, const AnimatedValue& b, double f) {
    if (a.index() != b.index()) return f < 1 ? a : b;
    if (auto* x = std::get_if<double>(&a)) return *x + (std::get<double>(b) - *x) * f;
    if (auto* p = std::get_if<geometry::Point>(&a)) {
        const auto& q = std::get<geometry::Point>(b);
        return geometry::Point{p->x + (q.x - p->x) * f, p->y + (q.y - p->y) * f};
    }
    if (auto* c = std::get_if<canvas::Color>(&a)) {
        const auto& d = std::get<canvas::Color>(b);
        return canvas::Color{c->r + (d.r - c->r) * f, c->g + (d.g - c->g) * f, c->b + (d.b - c->b) * f,
                             c->a + (d.a - c->a) * f};
    }
    // Transforms mix entry by entry, which is exact for translations and scales alone.
    const auto& m = std::get<geometry::Transform3D>(a);
    const auto& n = std::get<geometry::Transform3D>(b);
    geometry::Transform3D out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) out.m[i][j] = m.m[i][j] + (n.m[i][j] - m.m[i][j]) * f;
    }
    return out;
}

}  // namespace

std::optional<AnimatedValue> Animation::value_at(double time) const {
    if (values.empty() || time < begin) return std::nullopt;
    const double stop = end();
    double local;
    if (time >= stop) {
        if (!fill_forwards) return std::nullopt;
        // The value the last pass ends on.
        const double passes = std::max(repeat_count, 0.0);
        const double frac = passes - std::floor(passes);
        local = frac > 0 ? frac : 1;
        if (autoreverses) local = 1 - local;
    } else if (duration <= 0) {
        local = 1;
    } else {
        const double pass_len = duration;
        const double elapsed = time - begin;
        const double pass = std::floor(elapsed / pass_len);
        local = (elapsed - pass * pass_len) / pass_len;
        if (autoreverses && int64_t(pass) % 2 == 1) local = 1 - local;
    }
    local = timing.apply(std::clamp(local, 0.0, 1.0));
    const size_t n = values.size();
    if (n == 1) return values[0];
    std::vector<double> times = key_times;
    if (times.size() != n) {
        times.resize(n);
        for (size_t i = 0; i < n; ++i) times[i] = double(i) / double(n - 1);
    }
    if (local <= times.front()) return values.front();
    if (local >= times.back()) return values.back();
    size_t i = 1;
    while (i < n - 1 && times[i] <= local) ++i;
    if (calculation == Calculation::Discrete) return values[i - 1];
    const double span = times[i] - times[i - 1];
    const double f = span > 0 ? (local - times[i - 1]) / span : 1;
    return mix(values[i - 1], values[i], f);
}

double Fade::progress(double time) const {
    if (time <= begin) return 0;
    if (duration <= 0) return 1;
    return std::clamp((time - begin) / duration, 0.0, 1.0);
}

}  // namespace kiv_host::layer
