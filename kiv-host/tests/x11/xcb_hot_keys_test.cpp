#include "kiv-host/x11/xcb_hot_keys.h"

#include "kiv-host/menu/menu.h"
#include "kiv-host/testing/xvfb_server.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace kiv_host::x11 {
namespace {

using system::HotKey;

// Enough of the key table for these tests: K and J.
std::optional<uint32_t> keysym_of(uint16_t code) {
    if (code == 0x28) return 'k';
    if (code == 0x26) return 'j';
    return std::nullopt;
}

class XcbHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server().running()) GTEST_SKIP() << server().problem();
        for (auto*& c : m_clients) {
            c = xcb_connect(server().display().c_str(), nullptr);
            ASSERT_EQ(xcb_connection_has_error(c), 0);
        }
    }
    void TearDown() override {
        for (auto* c : m_clients)
            if (c) xcb_disconnect(c);
    }

    static testing::XvfbServer& server() { return testing::XvfbServer::shared(); }
    xcb_connection_t* m_clients[2] = {nullptr, nullptr};
};

TEST_F(XcbHotKeysTest, AKeyHeldByAnotherClientIsAnErrorNotAnExit) {
    const HotKey cmd_k{0x28, menu::MOD_COMMAND};
    {
        XcbHotKeys first(m_clients[0], keysym_of);
        XcbHotKeys second(m_clients[1], keysym_of);
        ASSERT_TRUE(first.register_key(1, cmd_k));
        EXPECT_EQ(second.register_key(7, cmd_k),
                  tl::make_unexpected(std::string("another program holds this hot key")));
        // The same key with other modifiers is another hot key.
        EXPECT_TRUE(second.register_key(8, HotKey{0x28, menu::MOD_COMMAND | menu::MOD_SHIFT}));

        // Released in all its lock variants, the key can be taken by the other client, whole.
        first.unregister(1);
        ASSERT_TRUE(second.register_key(7, cmd_k));
        EXPECT_EQ(first.register_key(1, cmd_k),
                  tl::make_unexpected(std::string("another program holds this hot key")));
        EXPECT_EQ(second.register_key(9, cmd_k),
                  tl::make_unexpected(std::string("this hot key is already registered")));
        EXPECT_EQ(second.register_key(10, HotKey{0x7f, 0}),
                  tl::make_unexpected(std::string("no key has the code 127")));
    }
    // Dropping the owner releases its grabs.
    XcbHotKeys again(m_clients[0], keysym_of);
    EXPECT_TRUE(again.register_key(1, cmd_k));
}

TEST_F(XcbHotKeysTest, PressesMatchWhateverTheLockKeysAre) {
    XcbHotKeys keys(m_clients[0], keysym_of);
    std::vector<uint32_t> pressed;
    keys.set_press_listener([&](uint32_t id) { pressed.push_back(id); });
    ASSERT_TRUE(keys.register_key(3, HotKey{0x28, menu::MOD_COMMAND | menu::MOD_CONTROL}));
    auto k = keys.keycode_for(0x28);
    auto j = keys.keycode_for(0x26);
    ASSERT_TRUE(k && j);

    auto press = [&](uint8_t keycode, uint16_t state) {
        xcb_key_press_event_t event{};
        event.response_type = XCB_KEY_PRESS;
        event.detail = keycode;
        event.state = state;
        return keys.handle_event(reinterpret_cast<const xcb_generic_event_t*>(&event));
    };
    const uint16_t cmd_ctrl = XCB_MOD_MASK_4 | XCB_MOD_MASK_CONTROL;
    EXPECT_TRUE(press(*k, cmd_ctrl));
    EXPECT_TRUE(press(*k, cmd_ctrl | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_BUTTON_MASK_1));
    EXPECT_FALSE(press(*k, cmd_ctrl | XCB_MOD_MASK_SHIFT));
    EXPECT_FALSE(press(*k, XCB_MOD_MASK_4));
    EXPECT_FALSE(press(*j, cmd_ctrl));
    EXPECT_EQ(pressed, (std::vector<uint32_t>{3, 3}));
}

}  // namespace
}  // namespace kiv_host::x11
