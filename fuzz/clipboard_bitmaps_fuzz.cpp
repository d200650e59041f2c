// BMP and TIFF pictures as other programs leave them on the clipboard: read into straight RGBA, made
// PNG for a paste, and any picture the clipboard takes made TIFF for a copy. Every read stays inside
// the bytes and holds exactly width × height pixels; what the TIFF writer makes reads back to the
// same pixels.
#include "kiv-platform-macos/system/clipboard_images.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

namespace clipboard_images = kiv_platform_macos::system;

namespace {

void clipboard_bitmaps_check(const std::optional<clipboard_images::RgbaPixels>& pixels) {
    if (!pixels) return;
    if (pixels->width == 0 || pixels->height == 0 ||
        pixels->rgba.size() != size_t(pixels->width) * pixels->height * 4)
        std::abort();
    const auto written = clipboard_images::write_tiff(*pixels);
    const auto back = clipboard_images::read_tiff(written);
    if (!back || back->width != pixels->width || back->height != pixels->height || back->rgba != pixels->rgba)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    clipboard_bitmaps_check(clipboard_images::read_bmp(bytes));
    clipboard_bitmaps_check(clipboard_images::read_tiff(bytes));
    (void)clipboard_images::to_png(bytes);
    (void)clipboard_images::to_tiff(bytes);
    return 0;
}
