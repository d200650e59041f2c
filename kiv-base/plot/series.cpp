#include "kiv-base/plot/series.h"

#include <cmath>

namespace kiv_base::plot::series {

std::optional<Point> nearest_point(std::span<const Point> points, float at) {
    std::optional<Point> best;
    float best_distance = 0.0f;
    for (const Point& p : points) {
        const float d = std::abs(p.x - at);
        if (std::isnan(d)) {
            if (!best) {
                best = p;
                best_distance = d;
            }
            continue;
        }
        if (!best || std::isnan(best_distance) || d < best_distance) {
            best = p;
            best_distance = d;
        }
    }
    return best;
}

std::optional<Point> Mark::near(float x) const {
    if (!points.handle().live()) return std::nullopt;
    const Shared<Point> list = points.get_untracked();
    if (!list || list->empty()) return std::nullopt;
    return nearest_point(*list, x);
}

std::optional<scale::Domain> axis_extent(std::span<const Mark> marks, Axis axis) {
    scale::Extent fold;
    for (const Mark& m : marks) {
        if (!m.extent.handle().live() || !m.axis.handle().live()) continue;
        if (m.axis.get() != axis) continue;
        const auto e = m.extent.get();
        if (!e) continue;
        fold.add(e->first);
        fold.add(e->second);
    }
    return fold.result();
}

}  // namespace kiv_base::plot::series
