#pragma once
// What a linear table over `range` (clamped on both sides) answers at `v`, worked out plainly from
// its own numbers `outputs` (one per point of the range), for tests to hold the graph's answer to.
#include <algorithm>
#include <cstddef>
#include <span>

namespace kiv_core::animation::testing {

inline float plain_table(std::span<const float> range, const float* outputs, float v) {
    if (v < range.front()) return outputs[0];
    if (v > range.back()) return outputs[range.size() - 1];
    size_t i = size_t(std::lower_bound(range.begin() + 1, range.end(), v) - range.begin()) - 1;
    i = std::min(i, range.size() - 2);
    const float span = range[i + 1] - range[i];
    const float t = span == 0 ? 0.0f : (v - range[i]) / span;
    return outputs[i] + t * (outputs[i + 1] - outputs[i]);
}

}  // namespace kiv_core::animation::testing
