#pragma once
// The image conversions of the clipboard: BMP and TIFF read from it become PNG, and an image written
// to it is offered as TIFF as well, for programs that read only TIFF. The readers take uncompressed
// BMP (8-bit palette, 24 and 32 bits) and baseline uncompressed TIFF (8-bit grey, RGB and RGBA, either
// byte order); each checks the declared size against the picture limits before it allocates, and
// anything else is refused (the caller keeps the bytes as they were).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiv_platform_macos::system {

// Straight (not premultiplied) RGBA pixels, rows of 4 × width bytes.
struct RgbaPixels {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

std::optional<RgbaPixels> read_bmp(std::span<const uint8_t> bytes);
std::optional<RgbaPixels> read_tiff(std::span<const uint8_t> bytes);
// An uncompressed little-endian RGBA TIFF (unassociated alpha) of the pixels.
std::vector<uint8_t> write_tiff(const RgbaPixels& pixels);
std::optional<std::vector<uint8_t>> write_png(const RgbaPixels& pixels);
// The first picture of an image in any type the clipboard takes (PNG, JPEG, GIF, WebP, BMP, TIFF).
std::optional<RgbaPixels> decode_clipboard_image(std::span<const uint8_t> bytes);

// BMP or TIFF bytes as PNG; none when they cannot be read.
std::optional<std::vector<uint8_t>> to_png(std::span<const uint8_t> bytes);
// Any image the clipboard takes as TIFF; none when it cannot be read.
std::optional<std::vector<uint8_t>> to_tiff(std::span<const uint8_t> bytes);

}  // namespace kiv_platform_macos::system
