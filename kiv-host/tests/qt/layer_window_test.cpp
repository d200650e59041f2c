#include "kiv-host/qt/layer_window.h"

#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/qt_test_support.h"

#include <gtest/gtest.h>

namespace kiv_host::qt {
namespace {

uint32_t straight(const canvas::Image& image, int x, int y) {
    return canvas::unpremultiply_argb(image.pixel(x, y));
}

TEST(LayerWindow, ARealWindowShowsTheCompositedTree) {
    QtApplication* app = testing::application();
    if (!app) GTEST_SKIP() << "no X server: " << testing::problem();

    auto root = layer::Layer::create();
    root->set_frame({0, 0, 160, 120});
    root->set_background_color(canvas::Color::rgba(0xff0000ff));
    auto inner = layer::Layer::create();
    inner->set_frame({40, 30, 80, 60});
    inner->set_background_color(canvas::Color::rgba(0x0000ffff));
    root->add_sublayer(inner);

    LayerWindow window({160, 120}, "layer window test");
    window.set_root_layer(root);
    window.show();
    ASSERT_TRUE(testing::pump_until([&] { return window.frames_shown() > 0; }));

    std::shared_ptr<canvas::Image> shot;
    // The frame reaches the server with the paint's flush; read until it is there.
    ASSERT_TRUE(testing::pump_until([&] {
        shot = window.read_back();
        return shot && shot->width() >= 160 && shot->height() >= 120 && straight(*shot, 80, 60) == 0x0000ffff;
    }));
    EXPECT_EQ(straight(*shot, 5, 5), 0xff0000ffu);
    EXPECT_EQ(straight(*shot, 155, 115), 0xff0000ffu);
    EXPECT_EQ(straight(*shot, 41, 31), 0x0000ffffu);
    EXPECT_EQ(straight(*shot, 119, 89), 0x0000ffffu);
    EXPECT_EQ(straight(*shot, 121, 91), 0xff0000ffu);

    // A change shows after the window is told.
    inner->set_background_color(canvas::Color::rgba(0x00ff00ff));
    window.set_needs_display();
    ASSERT_TRUE(testing::pump_until([&] {
        shot = window.read_back();
        return shot && straight(*shot, 80, 60) == 0x00ff00ffu;
    }));
    EXPECT_EQ(straight(*shot, 5, 5), 0xff0000ffu);
}

}  // namespace
}  // namespace kiv_host::qt
