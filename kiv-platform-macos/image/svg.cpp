#include "kiv-platform-macos/image/svg.h"

#include "kiv-core/svg/svg.h"
#include "kiv-platform-macos/image/decode.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kiv_platform_macos::image::svg {

using kiv_host::canvas::Image;

bool sniff(std::span<const uint8_t> bytes) { return kiv_core::svg::sniff(bytes); }

tl::expected<Raster, std::string> rasterize(std::span<const uint8_t> bytes, uint32_t longest) {
    namespace core = kiv_core::svg;
    // Checked and cleaned first: the renderer sees no document type, no outside reference and nothing
    // over the limits.
    auto document = core::prepare(bytes);
    if (!document) return tl::unexpected(document.error().message());
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document->text.data()),
                                                   gsize(document->text.size()), &error);
    if (!handle) {
        std::string message = error && error->message ? error->message : "unreadable document";
        if (error) g_error_free(error);
        return tl::unexpected(core::Error::invalid(message).message());
    }
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        RsvgRectangle ink{}, logical{};
        if (rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, &logical, nullptr)) {
            w = logical.width;
            h = logical.height;
        }
    }
    const float fw = float(w), fh = float(h);
    auto size = core::raster_size(fw, fh, longest > 0 ? float(longest) : std::max(fw, fh));
    if (size) {
        // Layers are counted before any pixel memory exists.
        if (auto layers = core::layer_pixels(*document, size->first, size->second); !layers)
            size = tl::unexpected(layers.error());
    }
    if (!size) {
        g_object_unref(handle);
        return tl::unexpected(size.error().message());
    }
    const auto [pw, ph] = *size;
    auto image = std::make_shared<Image>(int(pw), int(ph));
    cairo_t* cr = cairo_create(image->surface());
    RsvgRectangle viewport{0, 0, double(pw), double(ph)};
    const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    g_object_unref(handle);
    if (!ok) {
        std::string message = error && error->message ? error->message : "cannot render the document";
        if (error) g_error_free(error);
        return tl::unexpected(core::Error::invalid(message).message());
    }
    image->mark_dirty();
    return Raster{image, fw, fh};
}

}  // namespace kiv_platform_macos::image::svg
