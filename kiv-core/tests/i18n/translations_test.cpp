#include "kiv-core/i18n/translations.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kiv_core::i18n {
namespace {

Translations table() {
    return Translations::from_map({
        {"en", {{"title", "Feeds"}, {"greeting", "Hello %{name}, %{name}! 100%"}}},
        {"zh-Hant", {{"title", "訂閱"}}},
        {"fr", {{"title", "Flux"}}},
    });
}

TEST(Translations, LocalesAreSortedByBytes) {
    EXPECT_EQ(table().locales(), (std::vector<std::string>{"en", "fr", "zh-Hant"}));
}

TEST(Translations, TheFallbackChainEndsAtEnglish) {
    Translations t = table();
    EXPECT_EQ(t.translate("de-AT", "title"), "Feeds");
    EXPECT_EQ(t.translate("zh-Hant-TW", "title"), "訂閱");
    EXPECT_EQ(t.translate("fr-CA", "title"), "Flux");
}

TEST(Translations, AMissingKeyNamesTheRequestedLocaleAndKey) {
    Translations t = table();
    EXPECT_EQ(t.translate("en", "missing"), "en.missing");
    EXPECT_EQ(t.translate("fr", "greeting2"), "fr.greeting2");
}

TEST(Translations, ArgumentsFillTheirPlaceholdersAndOthersStay) {
    Translations t = table();
    std::pair<std::string_view, std::string_view> args[] = {{"name", "Ada"}};
    EXPECT_EQ(t.translate("en", "greeting", args), "Hello Ada, Ada! 100%");
    std::pair<std::string_view, std::string_view> other[] = {{"who", "x"}};
    EXPECT_EQ(t.translate("en", "greeting", other), "Hello %{name}, %{name}! 100%");
}

TEST(Translations, ChoosingALocaleCutsTrailingSubtags) {
    Translations t = table();
    std::vector<std::string> preferred = {"fr-CA", "de"};
    EXPECT_EQ(t.choose(preferred), "fr");
    std::vector<std::string> none = {"de", "it-IT"};
    EXPECT_EQ(t.choose(none), std::nullopt);
    // The environment's preferred languages.
    const std::vector<std::string_view> languages = {"fr_CA", "de"};
    EXPECT_EQ(t.choose(*platform::Languages::parse(languages)), "fr");
    const std::vector<std::string_view> other = {"it"};
    EXPECT_EQ(t.choose(*platform::Languages::parse(other)), std::nullopt);
}

TEST(Translations, ASubstitutedValueIsNotScannedAgain) {
    Translations t = table();
    std::pair<std::string_view, std::string_view> args[] = {{"name", "%{name}"}};
    EXPECT_EQ(t.translate("en", "greeting", args), "Hello %{name}, %{name}! 100%");
}

}  // namespace
}  // namespace kiv_core::i18n
