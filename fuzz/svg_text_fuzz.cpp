// SVG documents as pages and applications hand them in: sniffing (gzip included), the checks and the
// cleaning before any renderer sees a document, and the layer count of what passed. Whatever is left
// for the renderer is within the document limit and refers to nothing outside itself.
#include "kiv-core/svg/svg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace svg = kiv_core::svg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    (void)svg::sniff(bytes);
    auto document = svg::prepare(bytes);
    if (!document) return 0;
    if (document->text.size() > svg::MAX_DOCUMENT) std::abort();
    if (document->text.find("<!DOCTYPE") != std::string::npos) std::abort();
    (void)svg::layer_pixels(*document, 64, 64);
    return 0;
}
