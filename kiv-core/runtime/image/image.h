#pragma once
// The script module `Image` of "kiv": the pixel size of an image (`getSize`) and loading one ahead
// of its use (`prefetch`), for a URL, a blob URL or an imported image with scale variants and a
// declared size.

#include "kiv-core/element/js.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/value.h"
#include "kiv-core/image/data.h"
#include "kiv-core/ops/image_source.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_core::runtime::image {

// An image source as a script gives it.
struct ImageUrl {
    std::string url;
    ops::ImageScales scales;
    // The size an imported image declares, in whole points (both parts or none).
    std::optional<std::pair<int32_t, int32_t>> size;
    // The bytes of a blob URL the value host knows.
    std::optional<kiv_core::image::ImageData> blob;

    static element::value::Decoded<ImageUrl> from_js(element::js::JsIn value);
    // The URL to load at a display's pixel ratio and the scale of the variant it names (1 for none).
    std::pair<std::string, float> pick(float pixel_ratio) const;
};

// Nothing when the runtime may load `url` as media, else the access-denied error.
tl::expected<void, element::system::JsError> granted(const element::system::System& system, std::string_view url);
// The script error of an engine's failure to measure an image.
element::system::JsError failed(std::string_view function, std::string text);
// The pixel size a blob's header gives, or the error naming the blob URL.
tl::expected<std::pair<uint32_t, uint32_t>, element::system::JsError> blob_size(std::string_view url,
                                                                                 std::span<const uint8_t> bytes);

struct Image {
    static constexpr std::string_view NAME = "Image";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::image::Image";
    static constexpr std::string_view DOC = "The size of an image, and loading images ahead of their use.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[2];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::image
