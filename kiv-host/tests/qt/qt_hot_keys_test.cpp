#include "kiv-host/qt/qt_hot_keys.h"

#include "kiv-host/menu/menu.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/testing/xvfb_server.h"
#include "kiv-host/x11/xcb_hot_keys.h"

#include <gtest/gtest.h>

namespace kiv_host::qt {
namespace {

using system::HotKey;

TEST(QtHotKeys, GrabsOnQtsConnectionAgainstOtherClients) {
    if (!testing::application()) GTEST_SKIP() << "no X server: " << testing::problem();
    auto keys = make_hot_keys();
    ASSERT_TRUE(keys);

    // Another program on the same display, holding Command-J.
    xcb_connection_t* other = xcb_connect(kiv_host::testing::XvfbServer::shared().display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    {
        x11::XcbHotKeys rival(other, [](uint16_t code) -> std::optional<uint32_t> {
            return code == 0x26 ? std::optional<uint32_t>('j') : std::nullopt;
        });
        ASSERT_TRUE(rival.register_key(1, HotKey{0x26, menu::MOD_COMMAND}));

        EXPECT_TRUE(keys->register_key(1, HotKey{0x28, menu::MOD_COMMAND}));
        EXPECT_EQ(keys->register_key(2, HotKey{0x26, menu::MOD_COMMAND}),
                  tl::make_unexpected(std::string("another program holds this hot key")));
        // Keys of the desktop key table find their X keys through the host's one table.
        EXPECT_TRUE(keys->register_key(3, HotKey{0x6F, menu::MOD_OPTION}));
        EXPECT_TRUE(keys->register_key(4, HotKey{0x7E, menu::MOD_CONTROL | menu::MOD_SHIFT}));
    }
    xcb_disconnect(other);
    // The rival is gone; its key is free now.
    EXPECT_TRUE(keys->register_key(2, HotKey{0x26, menu::MOD_COMMAND}));
}

}  // namespace
}  // namespace kiv_host::qt
