#pragma once
// Translations for scripts: "kiv:rt"'s `i18n(bundle)` installs an application's translation bundle
// (tables by locale, and locale data for more languages); "kiv/i18n"'s `t` looks texts up for the
// user's languages and re-runs in computations when the bundle or the languages change,
// `setLocale` shows another locale, `availableLocales` lists the bundle's locales.

extern "C" {
#include "quickjs.h"
}

#include "kiv-core/i18n/translations.h"
#include "kiv-js/web/format/locale.h"
#include "kiv-js/web/js.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_js::i18n {

// A translation bundle as read from its JSON text.
struct Bundle {
    std::map<std::string, kiv_core::i18n::Translations::Table> translations;
    std::vector<std::pair<std::string, web::format::locale::Json>> languages;
};

// Reads a bundle; the error says what is wrong (not JSON, a text that is no string, a member given
// twice, nesting deeper than the reader takes).
tl::expected<Bundle, std::string> read_bundle(std::string_view text);

// What one VM keeps: the current tables, how many bundles were installed, and the version signal
// computations that translate depend on.
struct I18n {
    std::shared_ptr<const kiv_core::i18n::Translations> translations =
        std::make_shared<const kiv_core::i18n::Translations>();
    uint32_t bundles = 0;
    web::js::V version;
};

// "kiv:rt" `i18n(bundle)`.
JSValue js_setup(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
// "kiv/i18n" `t(key, params)`, `setLocale(tag)`, `availableLocales()`.
JSValue js_t(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_set_locale(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_available_locales(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::i18n
