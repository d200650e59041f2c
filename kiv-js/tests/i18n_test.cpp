// Translations for scripts: the bundle reader, `t` with placeholders and the fallback chain, the
// version signal computations follow, `availableLocales`, `setLocale`, and language data a bundle
// adds reaching `Intl` formats.

#include "kiv-core/log/log.h"
#include "kiv-js/i18n/i18n.h"
#include "kiv-js/tests/web_host.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_js::i18n {
namespace {

TEST(I18nBundle, ReadsTablesAndLanguagesAndRefusesWhatIsNoBundle) {
    auto ok = read_bundle(R"({"translations": {"en": {"a": "A"}, "zh-CN": {"a": "甲"}}, "languages": {"fr": {}},
                             "other": [1, 2]})");
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(ok->translations.size(), 2u);
    EXPECT_EQ(ok->translations.at("zh-CN").at("a"), "甲");
    ASSERT_EQ(ok->languages.size(), 1u);
    EXPECT_EQ(ok->languages[0].first, "fr");
    EXPECT_TRUE(read_bundle("{}").has_value());

    struct Row {
        std::string text;
        const char* error;
    };
    const Row rows[] = {
        {"not json", nullptr},
        {"[]", "the bundle must be a JSON object"},
        {R"({"translations": {"en": {"a": "A", "a": "B"}}})", "the member \"a\" is given twice"},
        {R"({"translations": {}, "translations": {}})", "the member \"translations\" is given twice"},
        {R"({"translations": {"en": {"a": {"b": "c"}}}})", "`translations.en.a` must be a string"},
        {R"({"translations": {"en": {"a": 5}}})", "`translations.en.a` must be a string"},
        {R"({"translations": []})", "`translations` must be an object"},
        {R"({"languages": 1})", "`languages` must be an object"},
        {std::string(10'000, '[') + std::string(10'000, ']'), "the bundle nests deeper than 64 levels"},
    };
    for (const Row& row : rows) {
        auto read = read_bundle(row.text);
        ASSERT_FALSE(read.has_value()) << row.text.substr(0, 40);
        if (row.error) {
            EXPECT_EQ(read.error(), row.error);
        }
    }
}

struct I18nRun : testing::WebHost {
    I18nRun() {
        EXPECT_EQ(bundle(R"(
            import { i18n } from "kiv:rt";
            import { t, setLocale, availableLocales } from "kiv/i18n";
            import { effect, signal } from "kiv";
            Object.assign(globalThis, { i18n, t, setLocale, availableLocales, effect, signal });
        )"),
                  "");
    }
};

constexpr const char* BUNDLE = R"(JSON.stringify({ translations: {
    en: { greeting: 'Hello %{name}', bye: 'Bye' },
    zh: { greeting: '你好 %{name}' },
    de: { greeting: 'Hallo %{name}' } } }))";

TEST(I18nScripts, TranslatesWithPlaceholdersAndFallsBackAlongTheChain) {
    I18nRun f;
    EXPECT_EQ(f.run(std::string("i18n(") + BUNDLE + ")"), "");
    testing::expect_rows(f, {
        {"t('greeting', { name: 'Ada' })", "Hello Ada"},
        {"t('greeting')", "Hello %{name}"},
        {"t('greeting', { name: 'Ada', locale: 'zh-Hant-TW' })", "你好 Ada"},
        {"t('bye', { locale: 'zh-Hant-TW' })", "Bye"},
        {"t('missing', { locale: 'zh-Hant-TW' })", "zh-Hant-TW.missing"},
        {"t('greeting', { get name() { throw new Error('no'); }, locale: 'de' })", "Hallo %{name}"},
        {"t('greeting', 5)", "Hello %{name}"},
        {"availableLocales().join()", "de,en,zh"},
        {"setLocale('english')", "throws: RangeError: setLocale: expected a BCP 47 language tag (\"zh-CN\") or null"},
        {"String(setLocale(null)) + String(setLocale()) + String(setLocale('zh_cn'))", "undefinedundefinedundefined"},
    });
}

TEST(I18nScripts, SetLocaleShowsTheLocaleToTranslationsAndFormats) {
    I18nRun f;
    EXPECT_EQ(f.run(std::string("i18n(") + BUNDLE + R"();
        globalThis.seen = [];
        effect(() => seen.push(t('greeting', { name: 'Ada' })));
        effect(() => seen.push('fixed ' + t('greeting', { locale: 'de' })));
    )"),
              "");
    EXPECT_EQ(f.run("setLocale('de')"), "");
    EXPECT_EQ(f.run("setLocale('zh_cn')"), "");
    EXPECT_EQ(f.run("setLocale('zh-CN')"), "");
    EXPECT_EQ(f.value("seen.join('|')"), "Hello Ada|fixed Hallo %{name}|Hallo Ada|你好 Ada")
        << "a call with its own locale does not follow the languages";
    EXPECT_EQ(f.run("setLocale('en-GB')"), "");
    testing::expect_rows(f, {
        {"new Intl.NumberFormat().resolvedOptions().locale", "en-GB"},
        {"new Intl.DateTimeFormat(undefined, { timeZone: 'UTC' }).format(0)", "1/1/1970"},
        {"(1234.5).toLocaleString()", "1,234.5"},
    });
}

TEST(I18nScripts, ANewBundleReRunsComputationsAndABadOneChangesNothing) {
    I18nRun f;
    EXPECT_EQ(f.run(R"(
        globalThis.seen = [];
        effect(() => seen.push(t('bye')));
    )"),
              "");
    EXPECT_EQ(f.run(std::string("i18n(") + BUNDLE + ")"), "");
    EXPECT_EQ(f.value("seen.join('|')"), "en-US.bye|Bye");

    kiv_core::log::Capture logs;
    EXPECT_EQ(f.run("i18n('not json')"), "");
    EXPECT_EQ(logs.messages("kiv_js::i18n").size(), 1u);
    EXPECT_EQ(f.value("availableLocales().join() + ' ' + seen.length"), "de,en,zh 2");
    EXPECT_EQ(f.run("i18n('{}')"), "");
    EXPECT_EQ(f.value("availableLocales().length + ' ' + seen.join('|')"), "0 en-US.bye|Bye|en-US.bye");
}

TEST(I18nScripts, LanguageDataInABundleReachesIntlFormats) {
    I18nRun f;
    EXPECT_EQ(f.run(R"(
        const english = { numbers: { decimal: '.', group: ',', minGrouping: 1, indian: false, minus: '-', percent: '%',
                                     currencyBefore: true, currencySpace: '', compactShort: [], compactLong: [] },
                          dates: { hour12: false, padHour24: true, am: 'AM', pm: 'PM', periodFirst: false, periodSpace: ' ',
                                   hourSuffix: '', numeric: [['day', '.'], ['month', '.'], ['year', '']],
                                   shortYear2digit: false, weekdayFirst: true, weekdaySep: ', ', dateTimeSep: ' ', cjk: false } };
        const german = JSON.parse(JSON.stringify(english));
        german.numbers.decimal = ','; german.numbers.group = '.';
        const broken = JSON.parse(JSON.stringify(english));
        delete broken.numbers.minus;
        i18n(JSON.stringify({ languages: { DE: german, fr: broken } }));
    )"),
              "");
    testing::expect_rows(f, {
        {"new Intl.NumberFormat('de-DE').format(1234.5)", "1.234,5"},
        {"new Intl.NumberFormat('fr-FR').resolvedOptions().locale", "en-US"},
        {"Intl.NumberFormat.supportedLocalesOf(['fr', 'de-AT', 'en']).join()", "de-AT,en"},
        {"new Intl.DateTimeFormat('de', { timeZone: 'UTC' }).format(0)", "1.1.1970"},
    });
}

}  // namespace
}  // namespace kiv_js::i18n
