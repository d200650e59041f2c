// The UI sets an application runs with reach the core when the engine starts: merged, with their
// setups run and their theme reader kept, before the application's root renders.

#include "kiv-engine/testing/driver_fixture.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/tokens.h"

#include <gtest/gtest.h>

namespace kiv_engine::testing {
namespace {

using kiv_core::element::component::Registry;
using kiv_core::element::component::TokensResult;

TokensResult registry_theme(std::optional<std::string_view> theme) {
    kiv_core::element::tokens::Tokens tokens;
    const uint32_t rgb = theme ? 0x202040 : 0xF0F0F0;
    tokens.set_color("surface", kiv_core::element::style::AdaptiveColor::rgb(rgb, rgb));
    return std::pair(std::move(tokens), std::vector<std::string>{});
}

TEST(DriverRegistryTest, TheStartInstallsTheMergedUiSetsBeforeTheRootMounts) {
    DriverFixture f;
    int setups = 0;
    bool installed_at_mount = false;
    auto config = f.native_config();
    config.registries.push_back(Registry::ui_set("kiv/base").setup([&setups] { ++setups; }));
    config.registries.push_back(Registry::ui_set("tidings/native").with_tokens(&registry_theme));
    auto install = config.install;
    config.install = [&, install](kiv_core::core::Core& core, driver::CoreSide& side) {
        install(core, side);
        auto mount = side.mount_root;
        side.mount_root = [&, mount](const kiv_core::element::component::Root& root) {
            installed_at_mount = core.comps().registry != nullptr && setups == 1;
            mount(root);
        };
    };
    ASSERT_TRUE(f.start(std::move(config)));
    EXPECT_EQ(setups, 1);
    EXPECT_TRUE(installed_at_mount);
    kiv_core::core::Core& core = f.driver->core();
    ASSERT_TRUE(core.comps().tokens);
    EXPECT_EQ(core.comps().tokens->color("surface"), kiv_core::element::style::AdaptiveColor::rgb(0xF0F0F0, 0xF0F0F0));
    // The theme property now finds a set that reads themes.
    core.set_ui_theme("{\"name\":\"dusk\"}");
    EXPECT_EQ(core.comps().tokens->color("surface"), kiv_core::element::style::AdaptiveColor::rgb(0x202040, 0x202040));
}

}  // namespace
}  // namespace kiv_engine::testing
