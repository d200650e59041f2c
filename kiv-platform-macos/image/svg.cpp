#include "kiv-platform-macos/image/svg.h"

#include "kiv-platform-macos/image/decode.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kiv_platform_macos::image::svg {

using kiv_host::canvas::Image;

bool sniff(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) return true;
    std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 4096));
    if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
    size_t start = head.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || head[start] != '<') return false;
    return head.find("<svg") != std::string_view::npos;
}

tl::expected<Raster, std::string> rasterize(std::span<const uint8_t> bytes, uint32_t longest) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), gsize(bytes.size()), &error);
    if (!handle) {
        std::string message = error && error->message ? error->message : "unreadable document";
        if (error) g_error_free(error);
        return tl::unexpected("SVG: " + message);
    }
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        RsvgRectangle ink{}, logical{};
        if (rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, &logical, nullptr)) {
            w = logical.width;
            h = logical.height;
        }
    }
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) {
        g_object_unref(handle);
        return tl::unexpected(std::string("SVG: the document has no size"));
    }
    double scale = longest > 0 ? double(longest) / std::max(w, h) : 1.0;
    const double pw = std::max(1.0, std::round(w * scale)), ph = std::max(1.0, std::round(h * scale));
    if (auto e = too_large(uint64_t(std::min(pw, 1e12)), uint64_t(std::min(ph, 1e12)))) {
        g_object_unref(handle);
        return tl::unexpected(*e);
    }
    auto image = std::make_shared<Image>(int(pw), int(ph));
    cairo_t* cr = cairo_create(image->surface());
    RsvgRectangle viewport{0, 0, pw, ph};
    const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    g_object_unref(handle);
    if (!ok) {
        std::string message = error && error->message ? error->message : "cannot render the document";
        if (error) g_error_free(error);
        return tl::unexpected("SVG: " + message);
    }
    image->mark_dirty();
    return Raster{image, float(w), float(h)};
}

}  // namespace kiv_platform_macos::image::svg
