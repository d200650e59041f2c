// Global hot keys: registering through the host's hot keys, presses reaching the surface that
// registered, and a key another program holds reported as a failure.

#include "surface_support.h"

#include "kiv-core/desktop/command.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/qt/qt_hot_keys.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-platform-macos/app/shell.h"
#include "kiv-platform-macos/global_shortcut/global_shortcut.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace kiv_platform_macos::testing {
namespace {

using chrome::Key;
using chrome::Shortcut;
using global_shortcut::GlobalShortcuts;

Shortcut letter_shortcut(char32_t c, bool meta = true) {
    return Shortcut{Key{Key::Kind::Char, c, 0}, false, false, false, meta};
}
Shortcut function_shortcut(uint8_t n) { return Shortcut{Key{Key::Kind::F, 0, n}}; }

// The menu events a surface received, as "id=… registered=…" lines.
std::vector<std::string> menu_events(TestSurface& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.events.size(); ++i) {
        EXPECT_EQ(s.events[i], std::make_pair(1u, kiv_core::ops::EventKind::Menu));
        std::string line;
        if (auto* f = s.payloads[i].get_if<kiv_core::ops::payload::Fields>())
            for (const auto& field : f->fields) {
                if (!line.empty()) line += ' ';
                auto n = field.value.as_number();
                auto b = field.value.as_bool();
                line += fmt::format("{}={}", field.name.view(),
                                    n ? fmt::format("{}", *n) : (*b ? "true" : "false"));
            }
        out.push_back(line);
    }
    s.events.clear();
    s.payloads.clear();
    return out;
}

// A desktop's hot keys for the shortcut logic: registrations, keys another program holds, presses.
class DesktopHotKeys final : public kiv_host::system::HotKeys {
public:
    tl::expected<void, std::string> register_key(uint32_t id, kiv_host::system::HotKey key) override {
        if (key.key_code > 0x7f) return tl::make_unexpected(fmt::format("no key has the code {}", key.key_code));
        if (std::find(m_occupied.begin(), m_occupied.end(), key) != m_occupied.end())
            return tl::make_unexpected(std::string("another program holds this hot key"));
        for (const auto& [other, held] : m_keys)
            if (other != id && held == key) return tl::make_unexpected(std::string("this hot key is already registered"));
        m_keys[id] = key;
        return {};
    }
    void unregister(uint32_t id) override { m_keys.erase(id); }
    void set_press_listener(std::function<void(uint32_t)> listener) override { m_listener = std::move(listener); }
    void occupy(kiv_host::system::HotKey key) { m_occupied.push_back(key); }
    bool press(kiv_host::system::HotKey key) {
        for (const auto& [id, held] : m_keys) {
            if (held != key) continue;
            if (m_listener) m_listener(id);
            return true;
        }
        return false;
    }

private:
    std::map<uint32_t, kiv_host::system::HotKey> m_keys;
    std::vector<kiv_host::system::HotKey> m_occupied;
    std::function<void(uint32_t)> m_listener;
};

struct GlobalShortcutTest : ::testing::Test {
    DesktopHotKeys keys;
    GlobalShortcuts shortcuts{keys};
    std::shared_ptr<TestSurface> a = TestSurface::make(100, 100, false);
    std::shared_ptr<TestSurface> b = TestSurface::make(100, 100, false);
    kiv_host::system::HotKey command(uint16_t code) { return {code, kiv_host::menu::MOD_COMMAND}; }
};

TEST_F(GlobalShortcutTest, ARegisteredShortcutReportsAndFiresOnItsSurface) {
    shortcuts.register_shortcut(1, a, 7, letter_shortcut('k'));
    EXPECT_EQ(menu_events(*a), std::vector<std::string>{"id=7 registered=true"});
    EXPECT_TRUE(keys.press(command(40)));
    EXPECT_EQ(menu_events(*a), std::vector<std::string>{"id=7"});
    EXPECT_TRUE(menu_events(*b).empty());
}

TEST_F(GlobalShortcutTest, KeysThatCannotBeRegisteredReportFailure) {
    keys.occupy(command(40));
    struct Refusal {
        std::string name;
        Shortcut shortcut;
    };
    std::vector<Refusal> refusals = {
        {"held by another program", letter_shortcut('k')},
        {"function key 0", function_shortcut(0)},
        {"function key 21", function_shortcut(21)},
        {"a character no key types", letter_shortcut(U'\u00e9')},
    };
    uint32_t id = 1;
    for (const auto& r : refusals) {
        shortcuts.register_shortcut(1, a, id, r.shortcut);
        EXPECT_EQ(menu_events(*a), std::vector<std::string>{fmt::format("id={} registered=false", id)})
            << r.name;
        ++id;
    }
    EXPECT_TRUE(shortcuts.registered().empty());
    // A later registration still works, and its press is its own.
    shortcuts.register_shortcut(1, a, 9, function_shortcut(20));
    EXPECT_TRUE(keys.press({0x5A, 0}));
    EXPECT_EQ(menu_events(*a), (std::vector<std::string>{"id=9 registered=true", "id=9"}));
}

TEST_F(GlobalShortcutTest, UnregisteringRemovesOnlyTheCallingSurfacesHotKey) {
    shortcuts.register_shortcut(1, a, 3, letter_shortcut('j'));
    shortcuts.register_shortcut(2, b, 3, letter_shortcut('l'));
    menu_events(*a);
    menu_events(*b);
    shortcuts.unregister(1, 3);
    EXPECT_FALSE(keys.press(command(38)));
    EXPECT_TRUE(keys.press(command(37)));
    EXPECT_EQ(menu_events(*b), std::vector<std::string>{"id=3"});
    shortcuts.register_shortcut(2, b, 4, letter_shortcut('n'));
    shortcuts.release(2);
    EXPECT_TRUE(shortcuts.registered().empty());
    EXPECT_FALSE(keys.press(command(37)));
}

TEST_F(GlobalShortcutTest, APressForASurfaceThatIsGoneIsDropped) {
    shortcuts.register_shortcut(2, b, 5, letter_shortcut('m'));
    b.reset();
    EXPECT_TRUE(keys.press(command(46)));  // taken by the registration, reported to no one
}

// On a real X server another client's grab of the key makes the registration fail; the process goes on.
TEST(GlobalShortcutXTest, AKeyGrabbedByAnotherClientIsAReportedFailure) {
    if (!kiv_host::qt::testing::application())
        GTEST_SKIP() << "no X server: " << kiv_host::qt::testing::problem();
    auto hot_keys = kiv_host::qt::make_hot_keys();
    if (!hot_keys) GTEST_SKIP() << "Qt does not run on X11";
    const char* display = std::getenv("DISPLAY");
    xcb_connection_t* other = xcb_connect(display, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // Every key with any modifiers: whatever the registration asks for is already taken.
    auto grab = xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_ANY, XCB_GRAB_ANY, XCB_GRAB_MODE_ASYNC,
                                     XCB_GRAB_MODE_ASYNC);
    ASSERT_EQ(xcb_request_check(other, grab), nullptr);
    auto s = TestSurface::make(100, 100, false);
    {
        GlobalShortcuts shortcuts(*hot_keys);
        shortcuts.register_shortcut(1, s, 11, letter_shortcut('k'));
        EXPECT_EQ(menu_events(*s), std::vector<std::string>{"id=11 registered=false"});
        EXPECT_TRUE(shortcuts.registered().empty());
    }
    // The other client lets go, and the server has taken that in once the check returns (a bare
    // disconnect is taken in whenever the server next reads that connection, which may come after
    // the registration below).
    ASSERT_EQ(xcb_request_check(other, xcb_ungrab_key_checked(other, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY)),
              nullptr);
    xcb_disconnect(other);
    // With the other client's grab gone the key is free again.
    GlobalShortcuts shortcuts(*hot_keys);
    shortcuts.register_shortcut(1, s, 12, letter_shortcut('k'));
    EXPECT_EQ(menu_events(*s), std::vector<std::string>{"id=12 registered=true"});
}

TEST(GlobalShortcutSurfaceTest, TheSurfaceRegistersTheEnginesShortcutsAndReleasesThemWhenItStops) {
    namespace dc = kiv_core::desktop::command;
    HeadlessServices headless;
    DesktopHotKeys keys;
    auto services = headless.services();
    services.hot_keys = &keys;
    auto surface = surface::Surface::create(headless.host);
    auto shell = app::Shell::make(services, *surface, surface->id());
    surface->set_shell(shell);
    auto send = [&](kiv_core::desktop::DesktopCommand c) {
        surface->command(kiv_core::ops::command::Desktop{std::make_shared<const kiv_core::desktop::DesktopCommand>(c)},
                         1);
    };
    const kiv_host::system::HotKey command_k{40, kiv_host::menu::MOD_COMMAND};
    send({dc::RegisterGlobalShortcut{7, letter_shortcut('k')}});
    EXPECT_TRUE(keys.press(command_k));
    send({dc::UnregisterGlobalShortcut{7}});
    EXPECT_FALSE(keys.press(command_k));
    send({dc::RegisterGlobalShortcut{7, letter_shortcut('k')}});
    surface->stop();
    EXPECT_FALSE(keys.press(command_k)) << "a stopped surface keeps no hot keys";
}

}  // namespace
}  // namespace kiv_platform_macos::testing
