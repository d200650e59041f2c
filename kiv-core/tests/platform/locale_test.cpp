// Locales, preferred languages, time zones and regional settings read from system identifiers.

#include "kiv-core/platform/locale.h"

#include "kiv-core/tests/platform/language_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::platform {
namespace {

std::string tag(std::string_view text) {
    auto l = Locale::parse(text);
    return l ? std::string(l->as_str()) : std::string("none");
}

TEST(Locales, CanonicalTags) {
    struct Case {
        const char* text;
        const char* tag;
    };
    const Case cases[] = {
        {"en_US", "en-US"},
        {"EN-us", "en-US"},
        {"zh-hant-tw", "zh-Hant-TW"},
        {"es-419", "es-419"},
        {"en-US-POSIX", "en-US"},
        {"fr_CA@calendar=gregorian", "fr-CA"},
        {"de_DE.UTF-8", "de-DE"},
        {"en-", "en"},
        {"ast", "ast"},
        {"sr_Latn_RS", "sr-Latn-RS"},
        {"en-US-u-hc-h23", "en-US"},
        // 3 + 5 + 3 + 3 = 14 bytes; a further "-AB" would make 17.
        {"abc-Defg-HI-JK-LM", "abc-Defg-HI-JK"},
        {"abc-Defg-123-HI", "abc-Defg-123-HI"},
        {"english", "none"},
        {"e", "none"},
        {"", "none"},
        {"12-US", "none"},
        {"_US", "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(tag(c.text), c.tag) << c.text;
    EXPECT_EQ(Locale().as_str(), "en-US");
    EXPECT_EQ(Locale::parse("zh-Hant-TW")->region(), "TW");
    EXPECT_EQ(Locale::parse("zh-Hant")->region(), std::nullopt);
    EXPECT_EQ(Locale::parse("es-419")->region(), "419");
    EXPECT_EQ(Locale::parse("pt-BR")->language(), "pt");
    EXPECT_EQ(Locale::parse("pt")->language(), "pt");
    // Equal values are equal byte for byte.
    EXPECT_EQ(*Locale::parse("en_us"), Locale());
}

using testing::tags;

TEST(Languages, ReadInOrderWithoutRepeats) {
    const std::vector<std::string_view> list{"en-US", "en_US", "fr", "x"};
    EXPECT_EQ(tags(*Languages::parse(list)), (std::vector<std::string>{"en-US", "fr"}));
    const std::vector<std::string_view> none{"", "??"};
    EXPECT_EQ(Languages::parse(none), std::nullopt);
    const std::vector<std::string_view> nine{"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh", "ii"};
    EXPECT_EQ(tags(*Languages::parse(nine)),
              (std::vector<std::string>{"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh"}));
    // A long list from outside is read only until eight are held.
    std::vector<std::string_view> many(100'000, "de");
    many[0] = "en";
    EXPECT_EQ(tags(*Languages::parse(many)), (std::vector<std::string>{"en", "de"}));
}

TEST(Languages, Preferring) {
    const std::vector<std::string_view> list{"en-US", "fr", "de"};
    const Languages l = *Languages::parse(list);
    EXPECT_EQ(tags(l.preferring(*Locale::parse("fr"))), (std::vector<std::string>{"fr", "en-US", "de"}));
    EXPECT_EQ(tags(l.preferring(*Locale::parse("it"))), (std::vector<std::string>{"it", "en-US", "fr", "de"}));
    const std::vector<std::string_view> eight{"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh"};
    EXPECT_EQ(tags(Languages::parse(eight)->preferring(*Locale::parse("zz"))),
              (std::vector<std::string>{"zz", "aa", "bb", "cc", "dd", "ee", "ff", "gg"}));
    EXPECT_EQ(tags(Languages()), std::vector<std::string>{"en-US"});
}

TEST(TimeZones, Names) {
    struct Case {
        const char* text;
        const char* zone;
    };
    const std::string longest(63, 'A');
    const std::string too_long(64, 'A');
    const Case cases[] = {
        {" Europe/Berlin ", "Europe/Berlin"},
        {"/var/db/timezone/zoneinfo/America/New_York", "America/New_York"},
        {"/usr/share/zoneinfo/zoneinfo/Etc/UTC", "Etc/UTC"},
        {"Etc/GMT+5", "Etc/GMT+5"},
        {"EST5EDT", "EST5EDT"},
        {"UTC", "UTC"},
        {"<+03>-3", "none"},
        {"Europe//Berlin", "none"},
        {"../etc", "none"},
        {"Europe/./Berlin", "none"},
        {"Asia/Ho Chi Minh", "none"},
        {"", "none"},
        {"zoneinfo/", "none"},
        {longest.c_str(), longest.c_str()},
        {too_long.c_str(), "none"},
    };
    for (const Case& c : cases) {
        auto z = TimeZone::parse(c.text);
        EXPECT_EQ(z ? std::string(z->as_str()) : std::string("none"), c.zone) << c.text;
    }
    EXPECT_EQ(TimeZone().as_str(), "UTC");
}

TEST(TimeZones, PosixRules) {
    struct Case {
        const char* text;
        bool rule;
    };
    const Case cases[] = {{"EST5EDT", true},     {"CET-1CEST", true}, {"<+03>-3", true}, {"ABC+1", true},
                          {"UTC", false},        {"Europe/Berlin", false}, {"AB5", false}, {"ABC", false},
                          {"", false},           {"5ABC", false}};
    for (const Case& c : cases) EXPECT_EQ(is_posix_rule(c.text), c.rule) << c.text;
}

struct Conventions {
    uint8_t temperature;
    uint8_t measurement;
    HourCycle cycle;
    uint8_t first_day;
    bool operator==(const Conventions&) const = default;
};

Conventions of(const LocaleSettings& s) {
    return {s.temperature_unit, s.measurement_system, s.hour_cycle, s.first_day_of_week};
}

TEST(RegionalSettings, FromIdentifiers) {
    using enum HourCycle;
    struct Case {
        const char* identifier;
        Conventions want;
    };
    const Case cases[] = {
        {"en_US", {1, 1, H12, 7}},
        {"en_GB", {0, 2, H23, 1}},
        {"de_DE", {0, 0, H23, 1}},
        {"fr_CA", {0, 0, H23, 7}},
        {"en_CA", {0, 0, H12, 7}},
        {"ar_EG", {0, 0, H12, 6}},
        {"dv_MV", {0, 0, H23, 5}},
        {"ku_SY", {0, 0, H23, 6}},
        {"es_419", {0, 0, H12, 1}},
        {"my_MM", {0, 2, H23, 7}},
        {"en_LR", {0, 1, H12, 1}},
        {"en", {0, 0, H12, 1}},
        {"ar", {0, 0, H12, 1}},
        {"de", {0, 0, H23, 1}},
        {"en_US@rg=gbzzzz", {0, 2, H23, 1}},
        {"en-US-u-rg-gbzzzz", {0, 2, H23, 1}},
        {"de_DE@rg=uszzzz", {1, 1, H12, 7}},
        {"en_US@hours=h23;measure=metric", {1, 0, H23, 7}},
        {"en-US-u-hc-h23-ms-metric", {1, 0, H23, 7}},
        {"en-US-u-fw-mon", {1, 1, H12, 1}},
        {"en-US-u-mu-celsius", {0, 1, H12, 7}},
        {"en-US-u-ca-gregory-hc-h11", {1, 1, H11, 7}},
        {"en-US-u-hc-ms-metric", {1, 0, H12, 7}},
        {"en-US-x-hc-h23", {1, 1, H12, 7}},
        {"de_DE@ Hours = H12 ; fw=sun;bogus", {0, 0, H12, 7}},
        {"de_DE@fw=sun;fw=sat", {0, 0, H23, 6}},
        {"en_US@mu=fahrenhe;ms=uksystem", {1, 2, H12, 7}},
        {"en_US@rg=4", {1, 1, H12, 7}},
        {"??", {0, 0, H23, 1}},
        {"  de_DE.UTF-8  ", {0, 0, H23, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(of(LocaleSettings::parse(c.identifier)), c.want) << c.identifier;

    const LocaleSettings unknown = LocaleSettings::parse("??");
    EXPECT_EQ(tags(unknown.languages), std::vector<std::string>{"en-US"});
    EXPECT_EQ(unknown.time_zone.as_str(), "UTC");
    EXPECT_EQ(tags(LocaleSettings::parse("en_US@rg=gbzzzz").languages), std::vector<std::string>{"en-US"});
    EXPECT_EQ(tags(LocaleSettings::parse("fr_CA").languages), std::vector<std::string>{"fr-CA"});
}

TEST(RegionalSettings, HourCyclesOfPatterns) {
    struct Case {
        const char* pattern;
        std::optional<HourCycle> cycle;
    };
    const Case cases[] = {{"h:mm a", HourCycle::H12}, {"HH:mm", HourCycle::H23}, {"'h' HH", HourCycle::H23},
                          {"K:mm", HourCycle::H11},   {"kk:mm", HourCycle::H24}, {"mm:ss", std::nullopt},
                          {"'HH'", std::nullopt},     {"", std::nullopt},        {"'it''s' h", HourCycle::H12}};
    for (const Case& c : cases) EXPECT_EQ(hour_cycle_of_pattern(c.pattern), c.cycle) << c.pattern;
}

}  // namespace
}  // namespace kiv_core::platform
