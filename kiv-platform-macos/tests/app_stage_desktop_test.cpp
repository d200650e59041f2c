// What the desktop tells a running application and what it answers, on the application stage: a
// changed accessibility setting and the application's own Hide reach the engine's environment, and
// without a display a hot key is refused rather than claimed.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/app.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/core/core.h"
#include "kiv-core/desktop/command.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-platform-macos/global_shortcut/global_shortcut.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;

struct DesktopPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::DesktopPage";
    static builder::ElNode view(Props&, uint32_t) { return builder::View().child(builder::Text("Desktop")); }
};

StageOptions desktop_stage() {
    StageOptions options;
    options.width = 320;
    options.height = 200;
    options.name = "Feeds";
    return options;
}

// The environment the engine applied last, read on the engine thread.
kiv_core::platform::Environment engine_environment(AppStage& stage) {
    kiv_core::platform::Environment env;
    stage.on_engine([&](kiv_core::core::Core& core) {
        if (core.surroundings.environment) env = *core.surroundings.environment;
    });
    return env;
}

TEST(AppStageDesktop, SettingsAndTheApplicationsHideReachTheEngine) {
    AppStage stage(component::Root::of<DesktopPage>([] { return component::NoProps{}; }), desktop_stage());
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_FALSE(engine_environment(stage).screen_reader);

    stage.services().system.set_screen_reader(true);
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(engine_environment(stage).screen_reader);
    ASSERT_TRUE(stage.set_reduce_motion(true));
    EXPECT_TRUE(engine_environment(stage).reduce_motion);

    // Hide, from the application's menu: every window goes, the application counts as in the background.
    ASSERT_TRUE(stage.services().menus.choose_action(kiv_host::menu::StandardAction::Hide));
    ASSERT_TRUE(stage.settle());
    EXPECT_FALSE(stage.window().is_visible());
    EXPECT_EQ(engine_environment(stage).lifecycle, kiv_core::platform::Lifecycle::Background);
    // Asked for again (a second launch, the desktop's activation), it comes back.
    stage.app().reopen();
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.window().is_visible());
    EXPECT_NE(engine_environment(stage).lifecycle, kiv_core::platform::Lifecycle::Background);
}

TEST(AppStageDesktop, WithoutADisplayAHotKeyIsRefusedAndTheRefusalReachesTheEngine) {
    AppStage stage(component::Root::of<DesktopPage>([] { return component::NoProps{}; }), desktop_stage());
    ASSERT_TRUE(stage.started());
    namespace dc = kiv_core::desktop::command;
    stage.clear_events();
    // What the engine sends when a component registers a global shortcut.
    kiv_core::desktop::Shortcut shortcut{kiv_core::desktop::Key{kiv_core::desktop::Key::Kind::Char, U'k', 0}, false,
                                         false, false, true};
    stage.surface().command(kiv_core::ops::command::Desktop{std::make_shared<const kiv_core::desktop::DesktopCommand>(
                                dc::RegisterGlobalShortcut{7, shortcut})},
                            1);
    ASSERT_TRUE(stage.settle());
    ASSERT_NE(stage.shell().shortcuts(), nullptr);
    EXPECT_TRUE(stage.shell().shortcuts()->registered().empty()) << "nothing was grabbed";
    // The refusal went to the engine as the menu report on the root.
    const auto events = stage.events();
    EXPECT_NE(std::find_if(events.begin(), events.end(),
                           [](const SeenEvent& e) { return e.node == 1 && e.kind == kiv_core::ops::EventKind::Menu; }),
              events.end());
}

}  // namespace
}  // namespace kiv_platform_macos::testing
