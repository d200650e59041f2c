#pragma once
// The source of an image element: its address, bytes a script handed over for a blob address, the
// intrinsic size the source declares and its scale variants.

#include "kiv-core/element/shared_string.h"
#include "kiv-core/image/data.h"
#include "kiv-core/ops/values.h"

#include <optional>
#include <utility>

namespace kiv_core::element::asset {

struct ImageSrc {
    SharedString uri;
    std::optional<image::ImageData> data;
    std::optional<std::pair<float, float>> size;
    uint8_t scales = 0;

    static ImageSrc from_uri(SharedString uri) { return ImageSrc{std::move(uri), std::nullopt, std::nullopt, 0}; }
    // Addresses by content, sizes by value, bytes by identity.
    bool operator==(const ImageSrc& o) const {
        if (uri.view() != o.uri.view() || size != o.size || scales != o.scales) return false;
        if (data.has_value() != o.data.has_value()) return false;
        return !data || data->same_bytes(*o.data);
    }
    // The node property's form of the source.
    ops::ImageSource to_source() const {
        ops::ImageSource s;
        s.uri = uri;
        s.data = data;
        if (size) {
            s.size = geometry::Size<geometry::Points>{geometry::Points(size->first), geometry::Points(size->second)};
        }
        s.scales.bits = scales;
        return s;
    }
};

}  // namespace kiv_core::element::asset
