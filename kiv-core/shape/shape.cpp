#include "kiv-core/shape/shape.h"

#include <cmath>
#include <numbers>

namespace kiv_core::shape {

CornerParams params(double r, double s, double q) {
    using std::numbers::pi;
    // Smoothing needs room beyond the radius; a short side limits it.
    double e = std::fmax(std::fmin(s, q / r - 1.0), 0.0);
    double arc = (1.0 - e) * pi / 2.0;
    double p = std::fmin(r * (1.0 + e), q);
    double arc_section = std::sqrt(2.0) * r * std::sin(arc / 2.0);
    double c = r * std::tan((pi / 2.0 - arc) / 4.0) * std::cos(e * pi / 4.0);
    double d = c * std::tan(e * pi / 4.0);
    double b = std::fmax((p - arc_section - c - d) / 3.0, 0.0);
    return CornerParams{p, 2.0 * b, b, c, d, arc};
}

}  // namespace kiv_core::shape
