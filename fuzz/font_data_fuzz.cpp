// Font files as applications hand them in: WOFF 1.0, WOFF 2.0 and plain fonts, and the family
// name read from the naming table.
#include "kiv-core/text/text_engine.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (auto plain = kiv_core::text::font_data(bytes)) (void)kiv_core::text::font_family(*plain);
    (void)kiv_core::text::font_family(bytes);
    return 0;
}
