#include "kiv-platform-macos/image/icon.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::image {

float menu_icon_scale(const kiv_host::window::Screens& screens) {
    double scale = 1;
    for (const auto& s : screens.screens()) scale = std::max(scale, s.scale);
    return float(scale);
}

kiv_host::menu::TrayIcon icon_pixels(const Picture& picture, float points, float scale) {
    kiv_host::menu::TrayIcon icon;
    if (picture.frame_count() == 0 || !picture.first()) return icon;
    const auto& image = *picture.first();
    const double side = std::max(1.0, std::round(double(points) * std::max(scale, 1.0f)));
    const double w = std::max(image.width(), 1), h = std::max(image.height(), 1);
    const double k = side / std::max(w, h);
    icon.width = uint32_t(std::max(1.0, std::round(w * k)));
    icon.height = uint32_t(std::max(1.0, std::round(h * k)));
    kiv_host::canvas::Image out(int(icon.width), int(icon.height));
    image.flush();
    cairo_t* cr = cairo_create(out.surface());
    cairo_scale(cr, icon.width / w, icon.height / h);
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    out.flush();
    icon.pixels.reserve(size_t(icon.width) * icon.height);
    for (int y = 0; y < int(icon.height); ++y) {
        const uint32_t* row = out.row(y);
        icon.pixels.insert(icon.pixels.end(), row, row + icon.width);
    }
    return icon;
}

std::optional<Load> load_icon(const loader::Context& context, kiv_host::loop::RunLoop* loop,
                              const kiv_core::ops::ImageSource& source, float points, float scale, IconDone done) {
    const loader::Want want{points, points, scale, uint8_t(kiv_core::ops::ResizeMode::Contain)};
    return fetch_in(context, loop, source.at_pixel_ratio(scale), want, true, Look{}, 2, nullptr,
                    [done = std::move(done), points, scale](PictureResult result) {
                        if (!result)
                            done(tl::unexpected(std::move(result.error())));
                        else
                            done(icon_pixels(result->first, points, scale));
                    });
}

}  // namespace kiv_platform_macos::image
