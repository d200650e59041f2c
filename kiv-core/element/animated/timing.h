#pragma once
// Script-facing timing settings of an animated value, and the JSON input the easing decoder reads.

#include "kiv-core/animation/ops.h"
#include "kiv-core/js/host/input.h"

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include <optional>
#include <string_view>

namespace kiv_core::element::js {
struct JsIn;
}
namespace kiv_core::element::value {
class PropError;
}

namespace kiv_core::element::animated {

// A JSON value as the easing and host-value decoders read it.
using JsonInput = ::kiv_core::js::host::JsonInput;

struct Timing {
    float duration = 300;  // ms
    animation::ops::Easing easing = animation::ops::easing::EaseInOut{};
    float delay = 0;  // ms
    std::optional<float> frame_rate;

    // From a script object { duration, easing, delay, frameRate }: missing or ill-typed keys take
    // their defaults; a value that is not an object is an error.
    static tl::expected<Timing, value::PropError> from_js(const js::JsIn& value);
    // Numeric equality: the easing of the same kind with the same parameters, frame rates both
    // absent or both present and equal.
    bool operator==(const Timing&) const = default;
};

}  // namespace kiv_core::element::animated
