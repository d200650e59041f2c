#include "x_screen.h"

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

namespace kiv_platform_macos::testing {

std::shared_ptr<kiv_host::canvas::Image> read_screen(const std::string& display,
                                                     kiv_host::geometry::Rect rect) {
    int number = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &number);
    std::shared_ptr<kiv_host::canvas::Image> image;
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return image;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number && screens.rem; ++i) xcb_screen_next(&screens);
    const int x = int(std::lround(rect.x)), y = int(std::lround(rect.y));
    const int width = int(std::lround(rect.width)), height = int(std::lround(rect.height));
    auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screens.data->root, int16_t(x),
                                int16_t(y), uint16_t(width), uint16_t(height), ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
    // 24-bit visuals come as 32 bits a pixel, blue first.
    if (reply && reply->depth >= 24 && xcb_get_image_data_length(reply) >= width * height * 4) {
        const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
        image = std::make_shared<kiv_host::canvas::Image>(width, height);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                image->set_pixel(col, row, 0xff000000u | (data[row * width + col] & 0xffffffu));
        image->mark_dirty();
    }
    std::free(reply);
    xcb_disconnect(connection);
    return image;
}

}  // namespace kiv_platform_macos::testing
