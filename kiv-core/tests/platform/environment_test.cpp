// The environment's defaults and the application's overrides of it.

#include "kiv-core/platform/environment.h"

#include "kiv-core/tests/platform/language_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kiv_core::platform {
namespace {

Locale locale(std::string_view tag) { return *Locale::parse(tag); }

using testing::tags;

Environment with_languages(std::vector<std::string_view> list) {
    Environment e;
    e.locale_settings.languages = *Languages::parse(list);
    return e;
}

TEST(Environment, Defaults) {
    const Environment e;
    EXPECT_EQ(e.locale.as_str(), "en-US");
    EXPECT_EQ(e.locale_settings.temperature_unit, 1);
    EXPECT_EQ(e.locale_settings.measurement_system, 1);
    EXPECT_EQ(e.locale_settings.hour_cycle, HourCycle::H12);
    EXPECT_EQ(e.locale_settings.first_day_of_week, 7);
    EXPECT_EQ(tags(e.locale_settings.languages), std::vector<std::string>{"en-US"});
    EXPECT_EQ(e.locale_settings.time_zone.as_str(), "UTC");
    EXPECT_EQ(e.keyboard_duration, 250);
    EXPECT_EQ(e.font_scale, 1);
    EXPECT_EQ(e.lifecycle, Lifecycle::Active);
    EXPECT_EQ(e.os, OsKind::Ios);
}

TEST(HostEnvironment, TheLocaleOverrideComesFirst) {
    Environment e = with_languages({"en-US", "fr-FR", "de-DE"});
    HostEnvironment{std::nullopt, locale("fr-FR")}.apply(e);
    EXPECT_EQ(e.locale.as_str(), "fr-FR");
    EXPECT_EQ(tags(e.locale_settings.languages), (std::vector<std::string>{"fr-FR", "en-US", "de-DE"}));

    Environment full = with_languages({"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh"});
    HostEnvironment{std::nullopt, locale("fr-FR")}.apply(full);
    EXPECT_EQ(tags(full.locale_settings.languages),
              (std::vector<std::string>{"fr-FR", "aa", "bb", "cc", "dd", "ee", "ff", "gg"}));
}

TEST(HostEnvironment, OnlyAPositiveFiniteFontScaleReplacesTheSystems) {
    struct Case {
        float scale;
        float want;
    };
    const Case cases[] = {{0, 1.25f}, {-2, 1.25f}, {NAN, 1.25f}, {INFINITY, 1.25f}, {1.5f, 1.5f}};
    for (const Case& c : cases) {
        Environment e;
        e.font_scale = 1.25f;
        HostEnvironment{c.scale, std::nullopt}.apply(e);
        EXPECT_EQ(e.font_scale, c.want) << c.scale;
    }
    Environment untouched = with_languages({"de", "en"});
    const Environment before = untouched;
    HostEnvironment{}.apply(untouched);
    EXPECT_EQ(untouched, before);
}

}  // namespace
}  // namespace kiv_core::platform
