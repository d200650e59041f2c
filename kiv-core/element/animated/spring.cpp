#include "kiv-core/element/animated/spring.h"

#include <cmath>

namespace kiv_core::element::animated {

float Spring::progress(double t_ms) const {
    const double k = stiffness, c = damping, m = mass;
    auto usable = [](double x) { return std::isfinite(x) && x > 0.0; };
    if (!usable(k) || !usable(c) || !usable(m)) return 1.0f;
    if (t_ms <= 0.0) return 0.0f;
    const double zeta = c / (2.0 * std::sqrt(k * m));
    const double w0 = std::sqrt(k / m);
    const double s = t_ms / 1000.0;
    if (std::fabs(zeta - 1.0) < 0.001) return static_cast<float>(1.0 - (1.0 + w0 * s) * std::exp(-w0 * s));
    if (zeta < 1.0) {
        const double wd = w0 * std::sqrt(1.0 - zeta * zeta);
        return static_cast<float>(1.0 - std::exp(-zeta * w0 * s) *
                                            (std::cos(wd * s) + (zeta * w0 / wd) * std::sin(wd * s)));
    }
    const double r = w0 * std::sqrt(zeta * zeta - 1.0);
    const double a = zeta * w0;
    return static_cast<float>(1.0 - ((a + r) * std::exp(-(a - r) * s) - (a - r) * std::exp(-(a + r) * s)) /
                                        (2.0 * r));
}

}  // namespace kiv_core::element::animated
