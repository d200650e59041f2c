#pragma once
// Picture decoding: raw RGBA pixels, SVG documents, and PNG (with APNG animation), JPEG (turned upright
// by its EXIF orientation), GIF and WebP files, decoded at the size a request wants, never larger than
// the source. Runs on the loader's workers; keeps nothing between calls.

#include "kiv-core/image/data.h"
#include "kiv-platform-macos/image/picture.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv_platform_macos::image {

// Encoded bytes, or straight (not premultiplied) RGBA pixels in rows of 4 × width bytes: the bytes
// the loader read, decoded where they lie.
using ImageData = kiv_core::image::ImageData;

// What a decode is for: the longest side in pixels (0: the natural size) and whether only the first
// frame is wanted.
struct Target {
    uint32_t longest = 0;
    bool still = false;
};

struct Decoded {
    Picture picture;
    Natural natural;
    uint64_t cost = 0;
};

// Animations keep at most this many frames.
constexpr uint32_t MAX_FRAMES = 600;
// Sources beyond these sizes are refused before any pixel is decoded, whatever size is asked for: a few
// bytes of a compressed file could otherwise demand gigabytes.
constexpr uint32_t MAX_SIDE = 16384;
constexpr uint64_t MAX_PIXELS = 256ull * 1024 * 1024;

tl::expected<Decoded, std::string> decode(const ImageData& data, const Target& target);

// An image of premultiplied RGBA pixels (rows of 4 × width bytes); null when it cannot be made.
std::shared_ptr<kiv_host::canvas::Image> rgba_image(std::span<const uint8_t> pixels, uint32_t width, uint32_t height);

// The size an encoded image declares, turned by its orientation; (0, 0) when it does not say.
struct SourceSize {
    uint32_t width = 0, height = 0;
    bool operator==(const SourceSize&) const = default;
};
SourceSize source_size(std::span<const uint8_t> bytes);

// The error for a source over the size limits, or none.
std::optional<std::string> too_large(uint64_t width, uint64_t height);

}  // namespace kiv_platform_macos::image
