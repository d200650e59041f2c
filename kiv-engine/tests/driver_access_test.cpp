// The application's capability rules reach the core when the driver starts: property screening,
// media answers, the window's ambient rules and, unless given apart, the window checks.

#include "driver_fixture.h"

#include "kiv-core/access/access.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/element/window_access.h"

#include <gtest/gtest.h>

#include <memory>

namespace kiv_engine {
namespace {

using testing::DriverFixture;

std::shared_ptr<const kiv_core::access::Access> cdn_only() {
    kiv_core::access::Capabilities caps;
    caps.network.hosts.push_back(kiv_core::access::HostPattern{"cdn.example"});
    return std::make_shared<const kiv_core::access::Access>(caps, std::nullopt);
}

TEST(DriverAccess, TheCoreRunsWithTheApplicationsRules) {
    DriverFixture f;
    auto config = f.native_config();
    auto rules = cdn_only();
    config.capabilities = rules;
    ASSERT_TRUE(f.start(std::move(config)));
    kiv_core::core::Core& core = f.driver->core();

    EXPECT_EQ(core.media.access, rules);
    EXPECT_FALSE(core.prop_world.unrestricted());
    EXPECT_TRUE(core.media_source("https://elsewhere.example/a.png").refused());
    {
        auto entered = core.comps().runtime.enter();
        EXPECT_EQ(kiv_core::element::ambient::window_access(), rules);
    }
    // No windows are granted by these rules, and no separate window checks were given.
    ASSERT_TRUE(core.windows.access);
    EXPECT_TRUE(core.windows.access->check_window(kiv_core::desktop::window::WindowKind::Normal, {}, 0));
}

TEST(DriverAccess, WithoutRulesTheCoreRunsUnrestricted) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.native_config()));
    kiv_core::core::Core& core = f.driver->core();
    EXPECT_TRUE(core.media.access->is_unrestricted());
    EXPECT_TRUE(core.prop_world.unrestricted());
    EXPECT_FALSE(core.windows.access);
}

}  // namespace
}  // namespace kiv_engine
