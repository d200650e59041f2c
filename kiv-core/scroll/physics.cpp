#include "kiv-core/scroll/physics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv_core::scroll {

float sticky_shift(float offset, float start, float end) {
    return std::min(std::max(offset - start, 0.0f), std::max(end - start, 0.0f));
}

double snap_duration(float distance, float velocity) {
    if (std::fabs(distance) < 0.5f) return 0;
    if (double(distance) * double(velocity) <= 0) return 300;
    return std::clamp(3.0 * std::fabs(distance) / std::fabs(velocity), 180.0, 600.0);
}

std::optional<Span> indicator_span(float viewport, float content, float offset) {
    if (!(viewport > 8) || !(content > viewport + 0.5f)) return std::nullopt;
    const float track = viewport - 4;
    const float range = content - viewport;
    const float overscroll = offset < 0 ? -offset : std::max(offset - range, 0.0f);
    const float length = std::min(std::max(viewport * track / content - overscroll, 32.0f), track);
    const float fraction = std::clamp(offset / range, 0.0f, 1.0f);
    return Span{fraction * (track - length) + 2, length};
}

float dragged(bool rubber_band, float offset, float min, float max, float dimension) {
    if (offset >= min && offset <= max) return offset;
    const bool below = offset < min;
    const float end = below ? min : max;
    if (!rubber_band) return end;
    const float d = std::max(dimension, 1.0f);
    const float o = below ? min - offset : offset - max;
    const float band = d * (1 - 1 / (o * 0.55f / d + 1));
    return below ? end - band : end + band;
}

double ease_out(double t) {
    const double c = std::clamp(t, 0.0, 1.0);
    return 1 - (1 - c) * (1 - c) * (1 - c);
}

namespace {

std::vector<float> targets(const Snapping& s, float viewport, float max_offset) {
    std::vector<float> out;
    if (s.interval > 0) {
        const float base = s.alignment == 1 ? (viewport - s.interval) / 2 : s.alignment == 2 ? viewport - s.interval : 0;
        const double n = std::max(std::ceil((double(max_offset) + base) / s.interval), 0.0);
        // A tiny interval over a long content would make millions of targets: past one per point,
        // the targets are every point's worth of offset anyway.
        if (!(n <= 1'000'000)) return {};
        out.reserve(size_t(n) + 1);
        for (size_t i = 0; i <= size_t(n); ++i)
            out.push_back(std::clamp(float(double(i) * s.interval - base), 0.0f, max_offset));
    } else if (!s.offsets.empty()) {
        for (float o : s.offsets) out.push_back(std::clamp(o, 0.0f, max_offset));
    } else if (s.paging) {
        const float page = std::max(viewport, 1.0f);
        const double n = std::ceil(double(max_offset) / page);
        if (!(n <= 1'000'000)) return {};
        for (size_t i = 0; i <= size_t(n); ++i) out.push_back(std::min(float(double(i) * page), max_offset));
    }
    return out;
}

std::optional<float> nearest(const std::vector<float>& list, float to) {
    std::optional<float> best;
    for (float t : list)
        if (!best || std::fabs(t - to) < std::fabs(*best - to)) best = t;
    return best;
}

}  // namespace

std::optional<float> snap_target(const Snapping& s, float start, float projected, float velocity, float viewport,
                                 float content) {
    const bool snaps = s.interval > 0 || !s.offsets.empty() || s.paging;
    if (!snaps) return std::nullopt;
    const float max_offset = std::max(content - viewport, 0.0f);
    const std::vector<float> list = targets(s, viewport, max_offset);
    const bool step = s.one_step || (s.paging && !(s.interval > 0) && s.offsets.empty());
    std::optional<float> found;
    if (step) {
        if (velocity > 0.3f) {
            for (float t : list)
                if (t > start + 0.5f) {
                    found = t;
                    break;
                }
        } else if (velocity < -0.3f) {
            for (float t : list)
                if (t < start - 0.5f) found = t;
        } else {
            found = nearest(list, start);
        }
    } else {
        if (velocity > 0.3f) {
            for (float t : list)
                if (t >= projected - 0.5f) {
                    found = t;
                    break;
                }
        } else if (velocity < -0.3f) {
            for (float t : list)
                if (t <= projected + 0.5f) found = t;
        } else {
            found = nearest(list, projected);
        }
    }
    if (found) return found;
    return velocity > 0 ? max_offset : 0.0f;
}

}  // namespace kiv_core::scroll
