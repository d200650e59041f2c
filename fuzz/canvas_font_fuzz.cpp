// The CSS font shorthand of canvas fonts, and the compositing keywords.
#include "kiv-core/canvas/composite.h"
#include "kiv-core/canvas/font.h"
#include "kiv-core/text/attributed.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kiv_core::canvas;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto font = CanvasFont::parse(text)) (void)font->text_style();
    (void)parse_composite(text);
    return 0;
}
