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

bool template_name(std::string_view uri) {
    // Bytes in the location itself carry no name.
    if (uri.substr(0, 5) == "data:") return false;
    uri = uri.substr(0, std::min(uri.find('?'), uri.find('#')));
    if (const auto slash = uri.find_last_of('/'); slash != std::string_view::npos) uri.remove_prefix(slash + 1);
    if (const auto dot = uri.find_last_of('.'); dot != std::string_view::npos && dot > 0) uri = uri.substr(0, dot);
    // A pixel-ratio variant ("@2x", "@1.5x") names the same picture.
    if (const auto at = uri.find_last_of('@'); at != std::string_view::npos && uri.size() > at + 2 && uri.back() == 'x') {
        const auto ratio = uri.substr(at + 1, uri.size() - at - 2);
        if (ratio.find_first_not_of("0123456789.") == std::string_view::npos) uri = uri.substr(0, at);
    }
    constexpr std::string_view SUFFIX = "Template";
    return uri.size() >= SUFFIX.size() && uri.substr(uri.size() - SUFFIX.size()) == SUFFIX;
}

std::optional<Load> load_icon(const loader::Context& context, kiv_host::loop::RunLoop* loop,
                              const kiv_core::ops::ImageSource& source, float points, float scale, IconDone done) {
    const loader::Want want{points, points, scale, uint8_t(kiv_core::ops::ResizeMode::Contain)};
    return fetch_in(context, loop, source.at_pixel_ratio(scale), want, true, Look{}, 2, nullptr,
                    [done = std::move(done), points, scale,
                     template_image = template_name(source.uri.view())](PictureResult result) {
                        if (!result) {
                            done(tl::unexpected(std::move(result.error())));
                            return;
                        }
                        auto icon = icon_pixels(result->first, points, scale);
                        icon.template_image = template_image;
                        done(std::move(icon));
                    });
}

}  // namespace kiv_platform_macos::image
