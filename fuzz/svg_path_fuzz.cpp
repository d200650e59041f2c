// SVG path data read into path operations and flattened into a hit-test outline.
#include "kiv-core/canvas/hit/outline.h"
#include "kiv-core/canvas/svg_path.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kiv_core::canvas;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ops = parse_svg_path(text);
    auto outline = hit::trace(ops, Affine2{}, [](const Num& n) { return n.value; });
    (void)outline.contains({0, 0}, true);
    (void)outline.stroke_contains({0, 0}, LineCap::Round, 1);
    return 0;
}
