#include "kiv-base/carousel/track.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kiv_base::carousel {

namespace {

// The total order of floats (-NaN < -inf < ... < -0 < +0 < ... < inf < NaN).
bool total_less(float a, float b) {
    const int32_t x = std::bit_cast<int32_t>(a);
    const int32_t y = std::bit_cast<int32_t>(b);
    // Flipping the magnitude bits of negatives makes the signed order the total order.
    const int32_t kx = x < 0 ? x ^ int32_t(0x7fffffff) : x;
    const int32_t ky = y < 0 ? y ^ int32_t(0x7fffffff) : y;
    return kx < ky;
}

}  // namespace

Track make_track(std::span<const std::optional<Span>> slides, std::optional<float> max_scroll,
                 std::optional<float> viewport, bool looping) {
    std::vector<Span> spans;
    spans.reserve(slides.size());
    for (const auto& s : slides) {
        if (!s) return Track{};
        spans.push_back(*s);
    }
    if (spans.empty()) return Track{};
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return total_less(a.start, b.start); });

    const Span& first = spans.front();
    const Span& last = spans.back();
    const float gap = spans.size() >= 2 ? std::max(spans[1].start - first.start - first.length, 0.0f) : 0.0f;
    float widest = 0;
    for (const Span& s : spans) widest = std::max(widest, s.length);
    const float extent = last.start + last.length - first.start;
    const float lap = extent + gap;
    const bool active = looping && spans.size() >= 2 && viewport && lap + NEAR >= *viewport + widest;

    Track track;
    track.positions.reserve(spans.size());
    for (const Span& s : spans) {
        float p = std::max(s.start - first.start, 0.0f);
        if (!active && max_scroll) p = std::min(p, *max_scroll);
        track.positions.push_back(p);
    }
    if (active) {
        track.lap = lap;
        track.runway = extent;
    }
    track.origin = first.start;
    track.viewport = viewport.value_or(0.0f);
    return track;
}

size_t canonical(const Track& track, size_t i) {
    if (i >= track.positions.size()) return i;
    const float p = track.positions[i];
    for (size_t j = 0; j < track.positions.size(); ++j)
        if (std::fabs(track.positions[j] - p) <= NEAR) return j;
    return i;
}

std::optional<Nearest> nearest(const Track& track, float offset) {
    if (track.positions.empty()) return std::nullopt;
    std::optional<Nearest> best;
    float best_distance = 0;
    const int low = track.lap ? -1 : 0;
    const int high = track.lap ? 1 : 0;
    for (int k = low; k <= high; ++k)
        for (size_t i = 0; i < track.positions.size(); ++i) {
            const float candidate = track.lap ? track.positions[i] + *track.lap * float(k + 1) : track.positions[i];
            const float distance = std::fabs(candidate - offset);
            if (!best || distance < best_distance) {
                best = Nearest{i, k, candidate};
                best_distance = distance;
            }
        }
    return best;
}

std::optional<size_t> step_index(const Track& track, size_t count, size_t from, bool forward, bool looping) {
    const size_t n = count;
    if (n == 0) return std::nullopt;
    if (track.positions.size() != n) {
        if (forward) {
            if (from + 1 < n) return from + 1;
            if (looping && n >= 2) return 0;
            return std::nullopt;
        }
        if (from > 0) return from - 1;
        if (looping && n >= 2) return n - 1;
        return std::nullopt;
    }
    const auto& positions = track.positions;
    const size_t f = std::min(from, n - 1);
    bool wraps = false;
    if (looping)
        for (const float p : positions)
            if (std::fabs(p - positions.front()) > NEAR) wraps = true;
    if (forward) {
        for (size_t j = 0; j < n; ++j)
            if (positions[j] > positions[f] + NEAR) return j;
        if (wraps) return 0;
        return std::nullopt;
    }
    for (size_t j = n; j-- > 0;)
        if (positions[j] < positions[f] - NEAR) return canonical(track, j);
    if (wraps) return canonical(track, n - 1);
    return std::nullopt;
}

std::optional<size_t> last_index(const Track& track, size_t count) {
    if (count == 0) return std::nullopt;
    if (track.positions.size() == count) return canonical(track, count - 1);
    return count - 1;
}

std::vector<float> snap_list(const Track& track) {
    const int copies = track.lap ? 3 : 1;
    const float lap = track.lap.value_or(0.0f);
    std::vector<float> out;
    out.reserve(track.positions.size() * size_t(copies));
    for (int k = 0; k < copies; ++k)
        for (const float o : track.positions) {
            const float value = o + float(k) * lap;
            if (!out.empty() && std::fabs(out.back() - value) <= NEAR) continue;
            out.push_back(value);
        }
    return out;
}

std::optional<Landing> landing(const Track& track, float offset) {
    const auto near = nearest(track, offset);
    if (!near) return std::nullopt;
    Landing out{canonical(track, near->index), near->copy, std::nullopt};
    if (std::fabs(near->offset - offset) > NEAR) out.scroll_to = near->offset;
    return out;
}

float wrap_mod(float a, float b) {
    if (b == 0) return 0;
    return std::fmod(std::fmod(a, b) + b, b);
}

}  // namespace kiv_base::carousel
