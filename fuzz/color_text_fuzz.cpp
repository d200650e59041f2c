// Colour text as a user types it into the colour picker's field: CSS, bare hex digits or hsb().
// What reads as a colour yields finite numbers in range, and applying it gives a model of finite
// fractions whose every written form reads back as a colour.
#include "kiv-base/color_picker/model.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool finite_fraction(double x) { return std::isfinite(x) && x >= 0 && x <= 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kiv_base::color_picker;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse(text);
    if (!parsed) return 0;
    if (const auto* hsb = std::get_if<HsbColor>(&parsed->value)) {
        if (!(hsb->hue >= 0 && hsb->hue < 360)) __builtin_trap();
        if (!(hsb->saturation >= 0 && hsb->saturation <= 100)) __builtin_trap();
        if (!(hsb->brightness >= 0 && hsb->brightness <= 100)) __builtin_trap();
        if (!finite_fraction(hsb->alpha)) __builtin_trap();
    }
    const Model m = parsed->apply(Model{});
    for (double c : m.rgb)
        if (!finite_fraction(c)) __builtin_trap();
    if (!finite_fraction(m.alpha)) __builtin_trap();
    for (int f = 0; f <= 4; ++f)
        if (!parse(m.format(ColorFormat(f)))) __builtin_trap();
    return 0;
}
