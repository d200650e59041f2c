// The number field's stepping on whatever is typed or pasted: the text normalised as the field
// normalises it, then stepped each way with the deltas its step prop can give (the first bytes read
// as the step and the bounds); every stepped text is a number text the field reads back, inside the
// bounds, and writing a number and reading it back gives the same number.
#include "kiv-base/kit/numeric/numeric.h"
#include "kiv-base/number_input/controller.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

using namespace kiv_base::number_input;

namespace {

double fuzz_number(const uint8_t* data, size_t size, size_t index) {
    double x = 0.0;
    if ((index + 1) * sizeof x <= size) std::memcpy(&x, data + index * sizeof x, sizeof x);
    return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view typed(reinterpret_cast<const char*>(data), size);
    const std::string normal = kiv_base::numeric::normalize_number_text(typed);
    const std::optional<double> lower = finite(fuzz_number(data, size, 1));
    std::optional<double> upper = finite(fuzz_number(data, size, 2));
    if (lower && upper && *upper < *lower) upper = lower;
    for (const Nudge n : {Nudge::Up, Nudge::Down, Nudge::PageUp, Nudge::PageDown}) {
        const double delta = nudge_delta(fuzz_number(data, size, 0), n);
        if (!(delta >= 0.0) || !std::isfinite(delta)) std::abort();
        const auto stepped = kiv_base::numeric::step_text(normal, nudges_up(n), lower, upper, delta);
        if (!stepped) continue;
        const auto read = text_number(*stepped);
        if (!read || !kiv_base::numeric::is_number_text(*stepped)) std::abort();
        // A clamped result is the bound itself, written with at least its own decimals.
        if (lower && *read < *lower && std::fabs(*read - *lower) > std::fabs(*lower) * 1e-12) std::abort();
        if (upper && *read > *upper && std::fabs(*read - *upper) > std::fabs(*upper) * 1e-12) std::abort();
    }
    if (const auto number = text_number(normal)) {
        if (text_number(number_text(*number)) != number && !(*number == 0.0)) std::abort();
    }
    return 0;
}
