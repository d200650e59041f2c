#pragma once
// Where the pixels of an image node, a placeholder, a window or tray icon come from: a URI, the
// bytes when they are held in memory, the size the author gave, and the pixel ratios for which an
// application asset has higher-resolution files. Also the geometry that places an image's content
// in its box.

#include <cstdint>
#include <optional>
#include <string_view>

#include "kiv-core/element/json_fwd.h"

#include "kiv-core/element/shared_string.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/image/data.h"

namespace kiv_core::style {
struct ObjectPosition;
}

namespace kiv_core::ops {

using element::SharedString;

// The pixel ratios for which an image asset has variant files: 1, 1.5, 2, 3 and 4, one bit each.
struct ImageScales {
    uint8_t bits = 0;
    // Adds a ratio; any ratio other than the five leaves the set unchanged.
    ImageScales& add(double ratio);
    // The set with the ratio added (unchanged for any other ratio).
    ImageScales with(float ratio) const;
    bool has(double ratio) const;
    bool empty() const { return bits == 0; }
    bool operator==(const ImageScales&) const = default;
};

// Whether a source loads an asset variant at a pixel ratio, and which scale it picked.
struct ImageVariant {
    bool used = false;
    float scale = 1;
    bool operator==(const ImageVariant&) const = default;
};

// Where an image comes from.
struct ImageSource {
    // An asset ("asset:/…"), a "data:" URI, a web address, or the content key of `data`.
    SharedString uri;
    std::optional<image::ImageData> data;                  // bytes held in memory, shared on clone
    std::optional<geometry::Size<geometry::Points>> size;  // the intrinsic size the author gave
    ImageScales scales;

    // A source of a URI alone.
    static ImageSource of(SharedString uri);
    // A JSON string (the URI) or an object with "url", optional "size" {width, height} and "scales";
    // none for anything else.
    static std::optional<ImageSource> from_json(const kiv_core::element::Json& value);

    // The asset variant for a display's pixel ratio: the smallest available scale that is not below
    // the ratio, else the largest; only asset URIs without query or fragment have variants, and
    // scale 1 is the plain file.
    ImageVariant variant(float ratio) const;
    // The URI to load at the ratio: "dir/name@2x.png" for a variant, else `uri` itself (shared).
    SharedString uri_for(float ratio) const;
    // A copy that loads `uri_for(ratio)`; everything else kept.
    ImageSource at_pixel_ratio(float ratio) const;
    // A copy that loads `uri_for(ratio)` and has no variants left to choose.
    ImageSource resolved(float ratio) const;
    // The source holding these bytes, named by their content key (equal bytes, equal key).
    ImageSource with_bytes(std::string_view mime_type, image::ImageData bytes) const;
    // A "data:" URI turned into bytes held in memory; a URI that does not decode becomes "data:,"
    // (nothing to show). Sources that hold bytes already, or other URIs, come back unchanged.
    ImageSource inlined() const;

    // Field by field; the bytes compare by identity (shared on clone), never by content.
    bool operator==(const ImageSource& o) const {
        bool same_data = data.has_value() == o.data.has_value() && (!data || data->same_bytes(*o.data));
        return uri == o.uri && size == o.size && scales == o.scales && same_data;
    }
};

// How content fits its box ("cover", "contain", "fill", "none", "scale-down").
enum class ResizeMode : uint8_t { Cover = 0, Contain = 1, Fill = 2, None = 3, ScaleDown = 4 };

// The content's rectangle in its box. Content without area, and "fill", take the whole box; the
// result may overflow the box (cover, none): clipping is the drawing side's business.
geometry::Bounds<geometry::Points> fit(ResizeMode mode, const style::ObjectPosition& position,
                                       float content_width, float content_height, float box_width,
                                       float box_height);

}  // namespace kiv_core::ops
