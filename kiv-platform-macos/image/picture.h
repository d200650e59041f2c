#pragma once
// A decoded, layer-ready image: its frames in display order, when each shows, how long one round lasts
// and the size the source declares. Copies share the arrays.

#include "kiv-host/canvas/image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kiv_platform_macos::image {

// The natural size of an image: pixels of a bitmap, or an SVG document's own size.
struct Natural {
    enum class Kind : uint8_t { Unknown, Pixels, Svg };
    Kind kind = Kind::Unknown;
    uint32_t width = 0, height = 0;       // pixels
    float svg_width = 0, svg_height = 0;  // document size
    static Natural pixels(uint32_t w, uint32_t h) { return {Kind::Pixels, w, h, 0, 0}; }
    static Natural svg(float w, float h) { return {Kind::Svg, 0, 0, w, h}; }
    bool operator==(const Natural&) const = default;
};

struct Picture {
    std::shared_ptr<const std::vector<kiv_host::canvas::ImageRef>> frames;
    // Key times of the frames (0..1) and a final 1.0.
    std::shared_ptr<const std::vector<double>> times;
    double duration = 0;  // seconds
    Natural natural;

    const kiv_host::canvas::ImageRef& first() const { return frames->front(); }
    size_t frame_count() const { return frames ? frames->size() : 0; }

    // The bytes a picture is charged against the image memory budget: every frame's rows rounded up to
    // whole memory pages, twice over; saturating.
    static uint64_t cost(const Picture& picture);
};

// The memory page size, read once (16384 when the system does not say).
uint64_t page_size();

}  // namespace kiv_platform_macos::image
