// Points, sizes and bounds read from JSON text.
#include "kiv-core/geometry/json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kiv_core::geometry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto p = point_from_json(text)) (void)to_json_text(*p);
    if (auto s = size_from_json(text)) (void)to_json_text(*s);
    if (auto b = bounds_from_json(text)) (void)to_json_text(*b);
    return 0;
}
