#pragma once
// Script-facing spring settings and the normalised spring curve transitions evaluate.

#include <tl/expected.hpp>

#include <optional>

namespace kiv_core::element::js {
struct JsIn;
}
namespace kiv_core::element::value {
class PropError;
}

namespace kiv_core::element::animated {

struct Spring {
    float stiffness = 170.0f;
    float damping = 26.0f;
    float mass = 1.0f;
    std::optional<float> velocity;
    std::optional<float> frame_rate;

    // From a script object { stiffness, damping, mass, velocity, frameRate }: missing or ill-typed
    // keys take their defaults (taken as given, unclamped); a value that is not an object is an error.
    static tl::expected<Spring, value::PropError> from_js(const js::JsIn& value);

    // The position of a unit step response from rest after `t_ms` milliseconds: 0 at the start,
    // settling towards 1; 1 for settings that are not finite and positive.
    float progress(double t_ms) const;
    bool operator==(const Spring&) const = default;
};

}  // namespace kiv_core::element::animated
