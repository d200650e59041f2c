// The screen-colour sampler is offered only where the desktop portal says it can pick a colour:
// asked over a private D-Bus bus with no portal on it, and with a stand-in portal that answers the
// Screenshot interface's version as the portal does.

#include "kiv-host/headless/color_sampler.h"
#include "kiv-host/qt/qt_portal_color_picking.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/testing/dbus_daemon.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kiv_host::qt {
namespace {

TEST(QtPortalColorPicking, PickColorCameWithTheScreenshotPortalsSecondVersion) {
    EXPECT_FALSE(portal_can_pick(std::nullopt));
    EXPECT_FALSE(portal_can_pick(1));
    EXPECT_TRUE(portal_can_pick(2));
    EXPECT_TRUE(portal_can_pick(4));
}

TEST(QtPortalColorPicking, TheSamplerIsOfferedOnlyWhereThePortalCanPick) {
    if (!testing::application()) GTEST_SKIP() << "no X server: " << testing::problem();
    struct Case {
        const char* name;
        bool portal;
        std::optional<uint32_t> version;  // none: the portal has no Screenshot interface
        bool offered;
    };
    const Case cases[] = {
        {"no portal on the bus", false, std::nullopt, false},
        {"a portal without screenshots", true, std::nullopt, false},
        {"a screenshot portal before PickColor", true, 1, false},
        {"a screenshot portal that picks colours", true, 2, true},
    };
    for (const Case& c : cases) {
        kiv_host::testing::DbusDaemon daemon;
        if (!daemon.running()) GTEST_SKIP() << daemon.problem();
        std::optional<testing::FakeScreenshotPortal> portal;
        if (c.portal) {
            portal.emplace(daemon.address(), c.version);
            ASSERT_TRUE(portal->valid()) << c.name;
        }
        auto inner = std::make_unique<headless::HeadlessColorSampler>();
        auto* shown = inner.get();
        auto sampler = portal_checked_sampler(std::move(inner), daemon.address());
        // Nothing to pick with until the portal has answered.
        EXPECT_FALSE(sampler->can_pick()) << c.name;
        int told = 0;
        sampler->set_can_pick_listener([&] { ++told; });
        ASSERT_TRUE(testing::pump_until([&] { return told > 0; })) << c.name;
        EXPECT_EQ(told, 1) << c.name;
        EXPECT_EQ(sampler->can_pick(), c.offered) << c.name;
        if (portal) {
            EXPECT_EQ(portal->reads(), 1) << c.name;
        }

        // A pick shows the sampler only where it is offered; elsewhere it is answered at once, empty.
        std::optional<std::optional<std::array<double, 4>>> answer;
        sampler->pick([&](std::optional<std::array<double, 4>> color) { answer = color; });
        if (c.offered) {
            EXPECT_FALSE(answer) << c.name;
            ASSERT_EQ(shown->up(), 1u) << c.name;
            ASSERT_TRUE(shown->choose(std::array<double, 4>{1, 0, 0, 1}));
            ASSERT_TRUE(answer && *answer) << c.name;
            EXPECT_EQ((**answer)[0], 1.0);
        } else {
            EXPECT_EQ(shown->up(), 0u) << c.name;
            ASSERT_TRUE(answer) << c.name;
            EXPECT_FALSE(*answer) << c.name;
        }
    }
}

TEST(QtPortalColorPicking, WithoutABusNothingIsOffered) {
    if (!testing::application()) GTEST_SKIP() << "no X server: " << testing::problem();
    auto sampler = portal_checked_sampler(std::make_unique<headless::HeadlessColorSampler>(),
                                          "unix:path=/nonexistent/kiv-no-bus");
    EXPECT_FALSE(sampler->can_pick());
    std::optional<std::optional<std::array<double, 4>>> answer;
    sampler->pick([&](std::optional<std::array<double, 4>> color) { answer = color; });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

}  // namespace
}  // namespace kiv_host::qt
