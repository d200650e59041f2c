#include "kiv-host/system/system_info.h"

#include <gtest/gtest.h>

namespace kiv_host::system {
namespace {

TEST(LocaleFacts, ComeFromTheLocaleData) {
    struct Case {
        const char* id;
        const char* tag;
        uint8_t first_weekday;
        MeasurementSystem measurement;
        char hour_letter;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "en-US", 1, MeasurementSystem::Us, 'h'},
        {"de_DE.UTF-8@euro", "de-DE", 2, MeasurementSystem::Metric, 'H'},
        {"en_GB", "en-GB", 2, MeasurementSystem::Uk, 'H'},
        {"ar-EG", "ar-EG", 7, MeasurementSystem::Metric, 'h'},
        // The POSIX locale names no language: the defaults of the framework stand.
        {"C", "en-US", 1, MeasurementSystem::Us, 'h'},
        {"", "en-US", 1, MeasurementSystem::Us, 'h'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        LocaleFacts facts = locale_facts(c.id, {}, "Europe/Berlin");
        EXPECT_EQ(facts.locale, c.tag);
        EXPECT_EQ(facts.languages, std::vector<std::string>{c.tag});
        EXPECT_EQ(facts.time_zone, "Europe/Berlin");
        EXPECT_EQ(facts.first_weekday, c.first_weekday);
        EXPECT_EQ(facts.measurement, c.measurement);
        ASSERT_FALSE(facts.hour_pattern.empty());
        EXPECT_NE(facts.hour_pattern.find(c.hour_letter), std::string::npos) << facts.hour_pattern;
    }
    EXPECT_EQ(locale_facts("fr_FR", {"fr-FR", "en"}, "").time_zone, "UTC");
    EXPECT_EQ(locale_facts("fr_FR", {"fr-FR", "en"}, "").languages,
              (std::vector<std::string>{"fr-FR", "en"}));
}

TEST(LocaleFacts, LanguagesOfALanguageList) {
    EXPECT_EQ(languages_of("de_DE:en:fr_CA.UTF-8"), (std::vector<std::string>{"de-DE", "en", "fr-CA"}));
    EXPECT_EQ(languages_of("C:de::de"), (std::vector<std::string>{"de"}));
    EXPECT_TRUE(languages_of("").empty());
}

TEST(OsVersionOf, PrefersTheDistributionsVersion) {
    EXPECT_EQ(os_version_of("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "6.1.0-13-amd64"),
              (OsVersion{12, 0}));
    EXPECT_EQ(os_version_of("VERSION_ID=22.04\n", "6.1.0"), (OsVersion{22, 4}));
    EXPECT_EQ(os_version_of("NAME=Arch\n", "6.7.2-arch1-1"), (OsVersion{6, 7}));
    EXPECT_EQ(os_version_of("", "garbage"), (OsVersion{0, 0}));
}

TEST(IsOpenableUrl, OnlyAbsoluteUrlsWithoutSpaces) {
    struct Case {
        const char* url;
        bool ok;
    };
    const Case cases[] = {
        {"https://example.org/a?b=c", true},
        {"mailto:someone@example.org", true},
        {"x-custom+app.v2:thing", true},
        // Would be read as an option by the program that opens it.
        {"--help", false},
        {"-x:y", false},
        {"1http://example.org", false},
        {"relative/path", false},
        {":nothing", false},
        {"https://exa mple.org", false},
        {"https://example.org/\nsecond", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.ok) << c.url;
    EXPECT_FALSE(open_with_desktop_handler("--version"));
}

}  // namespace
}  // namespace kiv_host::system
