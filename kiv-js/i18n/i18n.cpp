#include "kiv-js/i18n/i18n.h"

#include "kiv-core/element/native_op.h"
#include "kiv-core/log/log.h"
#include "kiv-js/classes/classes.h"
#include "kiv-js/env/env.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"
#include "kiv-js/web/format/mod.h"

#include <fmt/format.h>

#include <set>
#include <span>

namespace kiv_js::i18n {

namespace {

using web::format::locale::Json;
using web::js::Result;
using web::js::V;

// Bundles nest a few levels (locale data is the deepest); anything far deeper is no bundle.
constexpr size_t MAX_DEPTH = 64;

// Builds the document while refusing a member given twice in one object, which a plain parse would
// quietly resolve by keeping the last.
class BundleSax {
public:
    Json root;
    std::string error;

    bool null() { return value(Json(nullptr)); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return value(Json(v)); }
    bool string(std::string& v) { return value(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(std::string& name) {
        if (!m_keys.back().insert(name).second) return fail(fmt::format("the member \"{}\" is given twice", name));
        m_key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) { return fail(e.what()); }

private:
    bool fail(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }
    Json* place(Json v) {
        if (m_open.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& top = *m_open.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        top[m_key] = std::move(v);
        return &top[m_key];
    }
    bool value(Json v) {
        place(std::move(v));
        return true;
    }
    // A container stays the last element of its parent while it is open, so its address holds.
    bool open(Json v) {
        if (m_open.size() >= MAX_DEPTH) return fail(fmt::format("the bundle nests deeper than {} levels", MAX_DEPTH));
        const bool object = v.is_object();
        m_open.push_back(place(std::move(v)));
        m_keys.emplace_back();
        if (!object) m_keys.back().clear();
        return true;
    }
    bool close() {
        m_open.pop_back();
        m_keys.pop_back();
        return true;
    }

    std::vector<Json*> m_open;
    std::vector<std::set<std::string>> m_keys;
    std::string m_key;
};

I18n& state_of(JSContext* ctx) {
    state::State* st = state::of(ctx);
    if (!st->i18n) {
        st->i18n = std::make_shared<I18n>();
        st->on_release(state::Member::Translations, [](JSContext* cx) {
            if (state::State* s = state::of(cx); s && s->i18n) s->i18n->version = V();
        });
    }
    return *st->i18n;
}

// The version signal, made with 0 on first use.
Result<JSValueConst> version_signal(JSContext* ctx) {
    I18n& i18n = state_of(ctx);
    if (!i18n.version.is_object()) {
        JSValueConst initial[1] = {JS_NewInt32(ctx, 0)};
        V made = V::take(ctx, reactive::signal(ctx, 1, initial));
        if (made.is_exception()) return web::js::thrown();
        i18n.version = std::move(made);
    }
    return i18n.version.get();
}

// The user's preferred languages, read through the environment's locale values so that a calling
// computation follows them and the locale shown.
Result<kiv_core::platform::Languages> tracked_languages(JSContext* ctx) {
    const env::Env* environment = env::of(ctx);
    if (!environment) return kiv_core::platform::Languages();
    for (env::Value value : {env::Value::Locale, env::Value::LocaleSettings}) {
        V accessor = V::take(ctx, env::accessor(ctx, value));
        if (accessor.is_exception()) return web::js::thrown();
        V read = V::take(ctx, JS_Call(ctx, accessor.get(), JS_UNDEFINED, 0, nullptr));
        if (read.is_exception()) return web::js::thrown();
    }
    return env::of(ctx)->current().locale_settings.languages;
}

// Shows the locale: it becomes the environment's locale and the first preferred language, and the
// environment's locale values change with it.
Result<void> show_locale(JSContext* ctx, const kiv_core::platform::Locale& tag) {
    const env::Env* environment = env::of(ctx);
    if (!environment) return {};
    kiv_core::platform::Environment shown = environment->current();
    shown.locale = tag;
    shown.locale_settings.languages = shown.locale_settings.languages.preferring(tag);
    if (shown == environment->current()) return {};
    if (env::set_environment(ctx, shown)) return web::js::thrown();
    return {};
}

Result<void> queue_module_action(JSContext* ctx, kiv_core::element::module::NativeOperation run) {
    namespace call = kiv_core::element::call;
    call::NativeOp op{0, call::NativeOp::Module{std::move(run)}};
    return classes::push_op(ctx, kiv_core::ops::op::NativeCall{std::make_shared<kiv_core::ops::NativeCall>(std::move(op))});
}

}  // namespace

tl::expected<Bundle, std::string> read_bundle(std::string_view text) {
    BundleSax sax;
    const bool parsed = Json::sax_parse(text, &sax);
    if (!parsed) return tl::unexpected(sax.error.empty() ? std::string("the bundle is not JSON") : sax.error);
    if (!sax.root.is_object()) return tl::unexpected(std::string("the bundle must be a JSON object"));
    Bundle out;
    if (auto translations = sax.root.find("translations"); translations != sax.root.end()) {
        if (!translations->is_object()) return tl::unexpected(std::string("`translations` must be an object"));
        for (auto locale = translations->begin(); locale != translations->end(); ++locale) {
            if (!locale->is_object())
                return tl::unexpected(fmt::format("`translations.{}` must be an object of texts", locale.key()));
            kiv_core::i18n::Translations::Table table;
            for (auto entry = locale->begin(); entry != locale->end(); ++entry) {
                if (!entry->is_string())
                    return tl::unexpected(fmt::format("`translations.{}.{}` must be a string", locale.key(), entry.key()));
                table.emplace(entry.key(), entry->get<std::string>());
            }
            out.translations.emplace(locale.key(), std::move(table));
        }
    }
    if (auto languages = sax.root.find("languages"); languages != sax.root.end()) {
        if (!languages->is_object()) return tl::unexpected(std::string("`languages` must be an object"));
        for (auto language = languages->begin(); language != languages->end(); ++language)
            out.languages.emplace_back(language.key(), language.value());
    }
    return out;
}

JSValue js_setup(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Result<std::string> text = web::js::to_string(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!text) return JS_EXCEPTION;
    tl::expected<Bundle, std::string> bundle = read_bundle(*text);
    if (!bundle) {
        kiv_core::log::warn("kiv_js::i18n", "locales: {}", bundle.error());
        return JS_UNDEFINED;
    }
    if (web::format::locale::Languages* languages = web::format::languages(ctx)) languages->add(bundle->languages);
    I18n& i18n = state_of(ctx);
    auto tables = std::make_shared<const kiv_core::i18n::Translations>(
        kiv_core::i18n::Translations::from_map(std::move(bundle->translations)));
    i18n.translations = tables;
    Result<void> queued = queue_module_action(ctx, [tables](kiv_core::element::module::ModuleCx& cx) {
        cx.set_translations(tables);
        return kiv_core::element::module::CallResult(kiv_core::element::call::to_js_nothing());
    });
    if (!queued) return JS_EXCEPTION;
    i18n.bundles += 1;
    Result<JSValueConst> version = version_signal(ctx);
    if (!version) return JS_EXCEPTION;
    reactive::set_signal(ctx, *version, JS_NewInt64(ctx, i18n.bundles));
    return reactive::finish(ctx, JS_UNDEFINED);
}

JSValue js_t(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Result<std::string> key = web::js::to_string(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!key) return JS_EXCEPTION;

    std::vector<std::pair<std::string, std::string>> params;
    std::optional<std::string> explicit_locale;
    if (argc > 1 && JS_IsObject(argv[1])) {
        JSPropertyEnum* names = nullptr;
        uint32_t count = 0;
        if (JS_GetOwnPropertyNames(ctx, &names, &count, argv[1], JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
            JS_FreeValue(ctx, JS_GetException(ctx));
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                const char* name = JS_AtomToCString(ctx, names[i].atom);
                V value = V::take(ctx, JS_GetProperty(ctx, argv[1], names[i].atom));
                std::optional<std::string> text;
                if (!value.is_exception()) {
                    if (Result<std::string> converted = web::js::to_string(ctx, value.get())) text = std::move(*converted);
                }
                if (!text) JS_FreeValue(ctx, JS_GetException(ctx));
                if (name && text) {
                    if (std::string_view(name) == "locale")
                        explicit_locale = std::move(*text);
                    else
                        params.emplace_back(name, std::move(*text));
                }
                if (name) JS_FreeCString(ctx, name);
            }
            for (uint32_t i = 0; i < count; ++i) JS_FreeAtom(ctx, names[i].atom);
            js_free(ctx, names);
        }
    }

    Result<JSValueConst> version = version_signal(ctx);
    if (!version) return JS_EXCEPTION;
    V read = V::take(ctx, JS_Call(ctx, *version, JS_UNDEFINED, 0, nullptr));
    if (read.is_exception()) return JS_EXCEPTION;
    const std::shared_ptr<const kiv_core::i18n::Translations> tables = state_of(ctx).translations;

    std::string locale;
    if (explicit_locale) {
        locale = std::move(*explicit_locale);
    } else {
        Result<kiv_core::platform::Languages> preferred = tracked_languages(ctx);
        if (!preferred) return JS_EXCEPTION;
        // The first language the tables serve, by its tag or a shorter form of it, is looked up by
        // its whole tag: a text no table holds then names the language the user asked for.
        std::optional<std::string> chosen;
        for (const kiv_core::platform::Locale& language : *preferred) {
            const std::string tag(language.as_str());
            if (tables->choose(std::span<const std::string>(&tag, 1))) {
                chosen = tag;
                break;
            }
        }
        locale = chosen ? *chosen : std::string(preferred->size() > 0 ? preferred->begin()->as_str() : "en-US");
    }
    std::vector<std::pair<std::string_view, std::string_view>> args;
    args.reserve(params.size());
    for (const auto& [name, value] : params) args.emplace_back(name, value);
    Result<V> out = web::js::string(ctx, tables->translate(locale, *key, args));
    return out ? out->release() : JS_EXCEPTION;
}

JSValue js_set_locale(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    std::optional<kiv_core::platform::Locale> tag;
    if (argc > 0 && !JS_IsUndefined(argv[0]) && !JS_IsNull(argv[0])) {
        Result<std::string> text = web::js::to_string(ctx, argv[0]);
        if (!text) JS_FreeValue(ctx, JS_GetException(ctx));
        tag = kiv_core::platform::Locale::parse(text ? *text : std::string());
        if (!tag)
            return web::js::range_error(ctx, "setLocale: expected a BCP 47 language tag (\"zh-CN\") or null"), JS_EXCEPTION;
        if (!show_locale(ctx, *tag)) return JS_EXCEPTION;
    }
    Result<void> queued = queue_module_action(ctx, [tag](kiv_core::element::module::ModuleCx& cx) {
        cx.set_locale(tag);
        return kiv_core::element::module::CallResult(kiv_core::element::call::to_js_nothing());
    });
    if (!queued) return JS_EXCEPTION;
    return reactive::finish(ctx, JS_UNDEFINED);
}

JSValue js_available_locales(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    std::vector<V> items;
    for (const std::string& locale : state_of(ctx).translations->locales()) {
        Result<V> s = web::js::string(ctx, locale);
        if (!s) return JS_EXCEPTION;
        items.push_back(std::move(*s));
    }
    Result<V> out = web::js::new_array(ctx, std::move(items));
    return out ? out->release() : JS_EXCEPTION;
}

}  // namespace kiv_js::i18n
