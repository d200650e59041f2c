#include "kiv-platform-macos/system/environment.h"

#include "kiv-platform-macos/tests/shell_fixture.h"

namespace kiv_platform_macos::system {
namespace {

using kiv_host::system::LocaleFacts;
using kiv_host::system::MeasurementSystem;

class EnvironmentTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        watch_environment(*shell);
    }
};

TEST_F(EnvironmentTest, TheDesktopsDarkSettingReachesTheEngineOnceUnlessTheAppForcesLight) {
    EXPECT_FALSE(link.environment().dark);
    const int before = link.environments_set;
    system.set_dark(true);
    EXPECT_TRUE(link.environment().dark);
    EXPECT_EQ(link.environments_set, before + 1);
    set_appearance(*shell, 1);
    EXPECT_FALSE(link.environment().dark);
    EXPECT_EQ(static_cast<kiv_host::headless::HeadlessWindow*>(main_window.get())->dark_appearance(), false);
    system.set_dark(false);
    system.set_dark(true);
    EXPECT_FALSE(link.environment().dark);
    set_appearance(*shell, 0);
    EXPECT_TRUE(link.environment().dark);
}

TEST(LocaleSettingsTest, RegionalFactsBecomeTheEnginesSettings) {
    struct Case {
        uint8_t first_weekday;
        std::string hour_pattern;
        MeasurementSystem measurement;
        uint8_t first_day, hour_cycle, measurement_system, temperature;
    };
    for (const Case& c : {Case{1, "h a", MeasurementSystem::Us, 7, 1, 1, 1}, Case{2, "HH", MeasurementSystem::Metric, 1, 2, 0, 0},
                          Case{7, "K a", MeasurementSystem::Uk, 6, 0, 2, 0}, Case{2, "kk", MeasurementSystem::Metric, 1, 3, 0, 0},
                          Case{0, "", MeasurementSystem::Metric, 7, 1, 0, 0}}) {
        LocaleFacts facts;
        facts.first_weekday = c.first_weekday;
        facts.hour_pattern = c.hour_pattern;
        facts.measurement = c.measurement;
        auto s = locale_settings(facts);
        EXPECT_EQ(s.first_day_of_week, c.first_day) << int(c.first_weekday);
        EXPECT_EQ(uint8_t(s.hour_cycle), c.hour_cycle) << c.hour_pattern;
        EXPECT_EQ(s.measurement_system, c.measurement_system);
        EXPECT_EQ(s.temperature_unit, c.temperature);
    }
}

TEST_F(EnvironmentTest, LocaleLanguagesAndDirectionFollowTheDesktop) {
    LocaleFacts facts;
    facts.locale = "ar-EG";
    facts.languages = {"ar-EG", "en-GB"};
    facts.time_zone = "Africa/Cairo";
    facts.first_weekday = 7;
    system.set_locale(facts);
    const auto& env = link.environment();
    EXPECT_EQ(env.locale.as_str(), "ar-EG");
    EXPECT_TRUE(env.layout_rtl);
    EXPECT_EQ(env.locale_settings.time_zone.as_str(), "Africa/Cairo");
    ASSERT_EQ(env.locale_settings.languages.size(), 2u);
    EXPECT_EQ(env.locale_settings.languages.as_slice()[1].as_str(), "en-GB");
    EXPECT_EQ(env.os, kiv_core::platform::OsKind::Linux);
    EXPECT_EQ(env.idiom, kiv_core::platform::Idiom::Desktop);
    EXPECT_FALSE(right_to_left("en-US"));
    EXPECT_TRUE(right_to_left("he"));
}

TEST_F(EnvironmentTest, TheApplicationsActivityBecomesItsLifecycle) {
    using kiv_core::platform::Lifecycle;
    using kiv_host::system::AppState;
    struct Case {
        AppState state;
        Lifecycle lifecycle;
    };
    for (const Case& c : {Case{AppState::Inactive, Lifecycle::Inactive}, Case{AppState::Hidden, Lifecycle::Background},
                          Case{AppState::Active, Lifecycle::Active}}) {
        system.set_app_state(c.state);
        EXPECT_EQ(link.environment().lifecycle, c.lifecycle);
    }
    // A hidden application's main window counts as not visible.
    system.set_app_state(AppState::Hidden);
    EXPECT_FALSE(link.environment().window_state->visible);
}

TEST_F(EnvironmentTest, ScreenChangesSendTheDisplayListAndThePixelRatioFollowsTheWindow) {
    auto screen = kiv_host::headless::HeadlessScreens::default_screen();
    screen.scale = 2;
    host.headless_screens().set_screens({screen});
    ASSERT_EQ(link.display_lists.size(), 1u);
    EXPECT_EQ(link.display_lists[0][0].scale_factor, 2);
    update(*shell);
    EXPECT_EQ(link.environment().pixel_ratio, 2);
}

TEST_F(EnvironmentTest, MovingTheMainWindowToAnotherScreenChangesThePixelRatio) {
    auto second = kiv_host::headless::HeadlessScreens::default_screen();
    second.number = 2;
    second.frame = {1440, 0, 1440, 900};
    second.visible_frame = {1440, 0, 1440, 900};
    second.scale = 2;
    host.headless_screens().set_screens({kiv_host::headless::HeadlessScreens::default_screen(), second});
    EXPECT_EQ(link.environment().pixel_ratio, 1);
    main_window->set_frame({1500, 100, 800, 600});
    EXPECT_EQ(link.environment().pixel_ratio, 2);
    EXPECT_EQ(link.environment().window_state->scale_factor, 2);
}

TEST_F(EnvironmentTest, TheWindowBehindFollowsTheContentsBackground) {
    auto* main = static_cast<kiv_host::headless::HeadlessWindow*>(main_window.get());
    EXPECT_EQ(main->background_rgba(), 0xFFFFFFFFu);
    follow_background(*shell, 0x204060FFu);
    EXPECT_EQ(main->background_rgba(), 0x204060FFu);
    // A see-through colour is not the window's: the shell's own shows instead.
    system.set_dark(true);
    follow_background(*shell, 0x20406080u);
    EXPECT_EQ(main->background_rgba(), 0x0A0A0AFFu);
    shell->windows().open_window(9, kiv_host::layer::Layer::create(), {});
    follow_background(*shell, 0x112233FFu);
    EXPECT_EQ(static_cast<kiv_host::headless::HeadlessWindow*>(shell->windows().window_of(9))->background_rgba(), 0x112233FFu);
    shell->paints_background = false;
    follow_background(*shell, std::nullopt);
    EXPECT_EQ(main->background_rgba(), 0u);
}

}  // namespace
}  // namespace kiv_platform_macos::system
