// The number field's text utilities on typed text, and the range arithmetic of value controls on the
// first bytes read as numbers: what a field is given is whatever the user typed or pasted.
#include "kiv-base/kit/numeric/numeric.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace kiv_base::numeric;

namespace {

double number_at(const uint8_t* data, size_t size, size_t index) {
    double x = 0.0;
    if ((index + 1) * sizeof x <= size) std::memcpy(&x, data + index * sizeof x, sizeof x);
    return x;
}

// A range built the way a slider builds one from its props, so that it keeps the range's rules.
Range range_of(double min, double max, double step, bool logarithmic) {
    Range r;
    r.min = std::isfinite(min) ? min : 0.0;
    r.max = std::isfinite(max) && max >= r.min ? max : r.min;
    r.step = std::isfinite(step) && step > 0.0 ? step : 0.0;
    r.logarithmic = logarithmic && r.min > 0.0 && r.min < r.max;
    return r;
}

void expect_inside(const Range& r, double v) {
    if (!(v >= r.min && v <= r.max)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string normal = normalize_number_text(text);
    if (normal.size() > text.size()) std::abort();
    if (normalize_number_text(normal) != normal) std::abort();  // normalizing twice changes nothing
    for (const std::string_view typed : {text, std::string_view(normal)}) {
        for (const bool up : {true, false}) {
            const double step = number_at(data, size, 0);
            for (const auto& stepped :
                 {step_text(typed, up, std::nullopt, std::nullopt, 1.0),
                  step_text(typed, up, -10.0, 10.0, 0.25),
                  step_text(typed, up, number_at(data, size, 1), number_at(data, size, 2), step)}) {
                if (stepped && (!is_number_text(*stepped) || stepped->front() == '+')) std::abort();
            }
        }
    }

    const Range r = range_of(number_at(data, size, 0), number_at(data, size, 1), number_at(data, size, 2),
                             size > 0 && (data[0] & 1));
    const double value = number_at(data, size, 3);
    for (const double count : {1.0, -1.0, number_at(data, size, 4)}) {
        expect_inside(r, r.step_by(value, count));
        expect_inside(r, r.page(value, count > 0 ? 1.0 : -1.0));
    }
    expect_inside(r, r.snap(value));
    (void)r.format(value);
    if (decimals(value) > 10) std::abort();
    return 0;
}
