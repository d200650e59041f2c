#pragma once
// Script-facing spring settings and the normalised spring curve transitions evaluate.

#include <optional>

namespace kiv_core::element::animated {

struct Spring {
    float stiffness = 170.0f;
    float damping = 26.0f;
    float mass = 1.0f;
    std::optional<float> velocity;
    std::optional<float> frame_rate;

    // The position of a unit step response from rest after `t_ms` milliseconds: 0 at the start,
    // settling towards 1; 1 for settings that are not finite and positive.
    float progress(double t_ms) const;
    bool operator==(const Spring&) const = default;
};

}  // namespace kiv_core::element::animated
