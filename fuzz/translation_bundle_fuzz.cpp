// Translation bundles as an application's build embeds them: the input is read as a bundle; when it
// reads, its language data is validated and resolved for a few tags and its tables answer lookups
// with parameters along the fallback chain. Nothing may crash, and invalid data is refused.
#include "kiv-js/i18n/i18n.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto bundle = kiv_js::i18n::read_bundle(text);
    if (!bundle) return 0;
    kiv_js::web::format::locale::Languages languages;
    languages.add(bundle->languages);
    for (const auto& [name, value] : bundle->languages) {
        (void)languages.resolve({name, name + "-CA", name + "-Hant"}, "en-US");
    }
    const auto tables = kiv_core::i18n::Translations::from_map(std::move(bundle->translations));
    const std::pair<std::string_view, std::string_view> args[] = {{"name", "Ada"}, {"count", "3"}};
    for (const std::string& locale : tables.locales()) {
        (void)tables.translate(locale + "-x-y", "greeting", args);
        (void)tables.translate(locale, "", args);
    }
    return 0;
}
