#pragma once
// SVG documents: recognising one and rasterising it at a longest side. Rendering goes through librsvg
// until the project's own SVG renderer takes its place.

#include "kiv-host/canvas/image.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kiv_platform_macos::image::svg {

// Whether the bytes are an SVG document (or a gzip-compressed one).
bool sniff(std::span<const uint8_t> bytes);

struct Raster {
    std::shared_ptr<kiv_host::canvas::Image> image;  // premultiplied
    float width = 0, height = 0;                     // the document's own size
};

// Renders the document with its longer side `longest` pixels (0: the document's own size).
tl::expected<Raster, std::string> rasterize(std::span<const uint8_t> bytes, uint32_t longest);

}  // namespace kiv_platform_macos::image::svg
