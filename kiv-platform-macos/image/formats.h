#pragma once
// The file formats behind picture decoding. Each reader checks the declared size against the limits
// before it decodes, and stops an animation at the first frame it cannot read.

#include "kiv-host/canvas/image.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv_platform_macos::image::formats {

enum class Format : uint8_t { Unknown, Png, Jpeg, Gif, WebP };

Format sniff(std::span<const uint8_t> bytes);

struct Frame {
    std::shared_ptr<kiv_host::canvas::Image> image;
    std::optional<double> delay;  // seconds, as the file gives it
};

struct Header {
    uint32_t width = 0, height = 0;  // as stored
    uint8_t orientation = 1;         // EXIF orientation, 1..8
    uint32_t frames = 1;             // declared frame count (0 when unknown)
};

// What the format's header says; none when the header cannot be read.
std::optional<Header> probe(Format format, std::span<const uint8_t> bytes);

// Decodes up to `max_frames` frames. `longest` lets a format decode smaller where it can (a still
// PNG, JPEG or WebP): never below that longest side, so the caller's shrink has the last word.
tl::expected<std::vector<Frame>, std::string> read(Format format, std::span<const uint8_t> bytes, uint32_t max_frames,
                                                   uint32_t longest);

// The size of a `width` × `height` picture whose longer side is `longest`, in proportion; the picture's
// own size when `longest` is 0 or not smaller than that side.
struct Size {
    uint32_t width = 0, height = 0;
};
Size fit_longest(uint32_t width, uint32_t height, uint32_t longest);

// Turns pixels upright for an EXIF orientation (5..8 swap width and height).
std::shared_ptr<kiv_host::canvas::Image> orient(const kiv_host::canvas::Image& image, uint8_t orientation);
// The EXIF orientation of a JPEG file (1 when it gives none or an invalid one).
uint8_t jpeg_orientation(std::span<const uint8_t> bytes);

// Packs straight RGBA bytes into a premultiplied image.
std::shared_ptr<kiv_host::canvas::Image> from_straight_rgba(const uint8_t* pixels, uint32_t width, uint32_t height,
                                                            size_t stride);

// The per-format readers.
tl::expected<std::vector<Frame>, std::string> read_png(std::span<const uint8_t> bytes, uint32_t max_frames,
                                                       uint32_t longest);
tl::expected<std::vector<Frame>, std::string> read_jpeg(std::span<const uint8_t> bytes, uint32_t longest);
tl::expected<std::vector<Frame>, std::string> read_gif(std::span<const uint8_t> bytes, uint32_t max_frames);
tl::expected<std::vector<Frame>, std::string> read_webp(std::span<const uint8_t> bytes, uint32_t max_frames,
                                                        uint32_t longest);

std::optional<Header> probe_png(std::span<const uint8_t> bytes);
std::optional<Header> probe_jpeg(std::span<const uint8_t> bytes);
std::optional<Header> probe_gif(std::span<const uint8_t> bytes);
std::optional<Header> probe_webp(std::span<const uint8_t> bytes);

// Animation frames together may not hold more pixels than one image of the largest size allowed: the
// error for `frames` screens of width × height, or none. Checked before the screen is made, since a few
// bytes can declare many frames that each cost a whole screen.
std::optional<std::string> frames_too_large(uint64_t frames, uint32_t width, uint32_t height);

}  // namespace kiv_platform_macos::image::formats
