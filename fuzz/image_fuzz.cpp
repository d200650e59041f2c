// Picture files as servers and applications hand them in: the size their headers declare, each
// format's header reader, and the whole decode (every frame of an animation, and the first frame
// at a small size). A decoded picture never exceeds the size limits.
#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/formats.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace image = kiv_platform_macos::image;
namespace formats = kiv_platform_macos::image::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    (void)image::source_size(bytes);
    for (const auto format : {formats::Format::Png, formats::Format::Jpeg, formats::Format::Gif, formats::Format::WebP})
        (void)formats::probe(format, bytes);
    (void)formats::jpeg_orientation(bytes);
    const std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    for (const image::Target target : {image::Target{0, false}, image::Target{32, true}}) {
        auto decoded = image::decode(image::ImageData::from(copy), target);
        if (!decoded) continue;
        if (decoded->cost > image::MAX_PIXELS * 4 * image::MAX_FRAMES) std::abort();
    }
    return 0;
}
