#pragma once
// SVG documents: recognising one, its natural size and rasterising it at a longest side. Documents are
// checked, converted and drawn in helper processes, one per calling thread, each with 1 GiB of data
// and 2,000 ms for one document: a document that crashes or stalls the renderer fails as an image,
// never takes the application with it.

#include "kiv-host/canvas/image.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace kiv_platform_macos::image::svg {

// Whether the bytes are an SVG document (or a gzip-compressed one).
bool sniff(std::span<const uint8_t> bytes);

struct Raster {
    std::shared_ptr<kiv_host::canvas::Image> image;  // premultiplied
    float width = 0, height = 0;                     // the document's own size
};

// Renders the document with its longer side `longest` pixels (0: the document's own size).
tl::expected<Raster, std::string> rasterize(std::span<const uint8_t> bytes, uint32_t longest);

// The document's natural size in user units, without drawing it.
tl::expected<std::pair<float, float>, std::string> size(std::span<const uint8_t> bytes);

}  // namespace kiv_platform_macos::image::svg
