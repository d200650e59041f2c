// The desktop's appearance and accessibility settings, read over a private D-Bus bus from stand-ins of
// the settings portal and the accessibility bus, and what happens when neither answers.

#include "kiv-host/qt/qt_desktop_settings.h"
#include "kiv-host/qt/qt_system.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/testing/dbus_daemon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kiv_host::qt {
namespace {

using kiv_host::system::SystemChange;

// Sets GTK_THEME for one test and puts back what was there.
class GtkThemeScope {
public:
    explicit GtkThemeScope(const char* value) {
        if (const char* old = std::getenv("GTK_THEME")) m_old = old;
        if (value)
            ::setenv("GTK_THEME", value, 1);
        else
            ::unsetenv("GTK_THEME");
    }
    ~GtkThemeScope() {
        if (m_old)
            ::setenv("GTK_THEME", m_old->c_str(), 1);
        else
            ::unsetenv("GTK_THEME");
    }

private:
    std::optional<std::string> m_old;
};

class QtDesktopSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::application()) GTEST_SKIP() << "no X server: " << testing::problem();
        if (!daemon.running()) GTEST_SKIP() << daemon.problem();
    }
    kiv_host::testing::DbusDaemon daemon;
};

TEST(QtDesktopSettings, TheColourSchemeStatesDarkLightOrNothing) {
    EXPECT_EQ(dark_of_color_scheme(0), std::nullopt);
    EXPECT_EQ(dark_of_color_scheme(1), true);
    EXPECT_EQ(dark_of_color_scheme(2), false);
    EXPECT_EQ(dark_of_color_scheme(7), std::nullopt);
}

TEST_F(QtDesktopSettingsTest, ThePortalAndTheAccessibilityBusTellTheSettingsAndEachChange) {
    GtkThemeScope theme("Adwaita");
    testing::FakeDesktopServices desktop(daemon.address());
    ASSERT_TRUE(desktop.valid());
    desktop.set_color_scheme(1);
    desktop.set_animations(false);
    desktop.set_screen_reader(true);

    QtSystemInfo info(daemon.address());
    std::vector<SystemChange> changes;
    info.set_change_listener([&](SystemChange c) { changes.push_back(c); });
    ASSERT_TRUE(testing::pump_until([&] { return info.dark() && info.reduce_motion() && info.screen_reader(); }));

    struct Step {
        const char* name;
        std::function<void()> change;
        std::function<bool()> seen;
        SystemChange told;
    };
    const std::vector<Step> steps = {
        {"light preferred", [&] { desktop.set_color_scheme(2); }, [&] { return !info.dark(); }, SystemChange::Appearance},
        {"dark again", [&] { desktop.set_color_scheme(1); }, [&] { return info.dark(); }, SystemChange::Appearance},
        {"animations on", [&] { desktop.set_animations(true); }, [&] { return !info.reduce_motion(); },
         SystemChange::Accessibility},
        {"screen reader off", [&] { desktop.set_screen_reader(false); }, [&] { return !info.screen_reader(); },
         SystemChange::Accessibility},
        {"screen reader on", [&] { desktop.set_screen_reader(true); }, [&] { return info.screen_reader(); },
         SystemChange::Accessibility},
    };
    for (const auto& step : steps) {
        changes.clear();
        step.change();
        ASSERT_TRUE(testing::pump_until(step.seen)) << step.name;
        EXPECT_NE(std::find(changes.begin(), changes.end(), step.told), changes.end()) << step.name;
    }
    // No stated preference: the toolkit's theme decides again.
    {
        GtkThemeScope dark_theme("Adwaita:dark");
        desktop.set_color_scheme(2);
        ASSERT_TRUE(testing::pump_until([&] { return !info.dark(); }));
        desktop.set_color_scheme(0);
        ASSERT_TRUE(testing::pump_until([&] { return info.dark(); }));
    }
}

TEST_F(QtDesktopSettingsTest, ServicesThatStateNothingAreAnsweredAsDefaults) {
    testing::FakeDesktopServices desktop(daemon.address());
    ASSERT_TRUE(desktop.valid());
    std::vector<std::optional<bool>> darks;
    std::vector<bool> motion, reader;
    QtDesktopSettings settings(daemon.address(),
                               {.dark = [&](std::optional<bool> d) { darks.push_back(d); },
                                .reduce_motion = [&](bool on) { motion.push_back(on); },
                                .screen_reader = [&](bool on) { reader.push_back(on); }});
    EXPECT_TRUE(settings.connected());
    // The colour scheme, two motion settings and the screen reader are each answered once.
    ASSERT_TRUE(testing::pump_until([&] { return darks.size() + motion.size() + reader.size() == 4; }));
    EXPECT_EQ(darks, std::vector<std::optional<bool>>{std::nullopt});
    EXPECT_EQ(motion, (std::vector<bool>{false, false}));
    EXPECT_EQ(reader, std::vector<bool>{false});
    EXPECT_EQ(desktop.reads(), 4);
}

TEST_F(QtDesktopSettingsTest, WithoutABusTheDefaultsStay) {
    GtkThemeScope theme(nullptr);
    QtDesktopSettings settings("unix:path=/nonexistent/kiv-no-bus", {});
    EXPECT_FALSE(settings.connected());
    QtSystemInfo info("unix:path=/nonexistent/kiv-no-bus");
    EXPECT_FALSE(info.dark());
    EXPECT_FALSE(info.reduce_motion());
    EXPECT_FALSE(info.screen_reader());
}

}  // namespace
}  // namespace kiv_host::qt
