// The driver and the core's layout side: lazy rows switch the core's culling on and off, and the
// layout reports of a commit reach the components' layout listeners.

#include "kiv-engine/testing/driver_fixture.h"

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <algorithm>

namespace kiv_engine::testing {
namespace {

namespace message = driver::message;
using kiv_core::ops::EventKind;

TEST(DriverLayout, LazyRowsAreTheCoresCullingSwitch) {
    struct Case {
        const char* name;
        bool configured;
        std::optional<bool> message;
        bool culling;
    };
    const Case cases[] = {
        {"off by configuration", false, std::nullopt, false},
        {"on by configuration", true, std::nullopt, true},
        {"switched on later", false, true, true},
        {"switched off later", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverFixture f;
        auto config = f.config();
        config.lazy_rows = c.configured;
        ASSERT_TRUE(f.start(std::move(config)));
        if (c.message) {
            ASSERT_TRUE(f.driver->handle(message::LazyRows{*c.message}, f.inbox.receiver));
        }
        EXPECT_EQ(f.driver->core().cycle.culling_enabled, c.culling);
    }
}

TEST(DriverLayout, LayoutReportsReachTheNativeListeners) {
    DriverFixture f;
    auto config = f.native_config();
    auto install = config.install;
    config.install = [install](kiv_core::core::Core& core, driver::CoreSide& side) {
        install(core, side);
        auto mount = side.mount_root;
        side.mount_root = [mount, &core](const kiv_core::element::component::Root& root) {
            mount(root);
            (void)core.apply(kiv_core::ops::op::Listen{2, EventKind::Layout, true});
        };
    };
    ASSERT_TRUE(f.start(std::move(config)));
    f.pass();
    EXPECT_NE(std::find(f.native_events.begin(), f.native_events.end(), "Layout on 2"), f.native_events.end())
        << fmt::format("{}", fmt::join(f.native_events, ", "));
}

}  // namespace
}  // namespace kiv_engine::testing
