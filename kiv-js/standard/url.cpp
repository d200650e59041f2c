#include "kiv-js/standard/url.h"

#include "kiv-js/standard/standard.h"

#include "kiv-core/url/url.h"

#include <fmt/format.h>
#include <unicode/uidna.h>

#include <array>
#include <filesystem>

namespace kiv_js::standard::url {

namespace {

namespace js = web::js;
using js::Result;
using js::Throw;
using js::V;

constexpr std::array<const char*, 8> NAMES{"URL",           "URLSearchParams", "domainToASCII", "domainToUnicode",
                                           "fileURLToPath", "pathToFileURL",   "format",        "urlToHttpOptions"};

Throw node_error(JSContext* ctx, std::string_view message, std::string_view code, bool type = true) {
    V error = type ? js::type_error_value(ctx, message) : js::range_error_value(ctx, message);
    if (auto c = js::string(ctx, code)) js::define_property(ctx, error.get(), "code", std::move(*c), true);
    JS_Throw(ctx, error.release());
    return {};
}

Result<std::string> string_arg(JSContext* ctx, JSValueConst value, std::string_view name) {
    if (!JS_IsString(value))
        return tl::unexpected(node_error(ctx, fmt::format("The \"{}\" argument must be of type string", name), "ERR_INVALID_ARG_TYPE"));
    return js::to_string(ctx, value);
}

Result<kiv_core::url::Url> parse_arg(JSContext* ctx, JSValueConst value) {
    auto text = js::to_string(ctx, value);
    if (!text) return js::thrown();
    auto parsed = kiv_core::url::parse(*text);
    if (!parsed) return tl::unexpected(node_error(ctx, "Invalid URL", "ERR_INVALID_URL"));
    return std::move(*parsed);
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

JSValue domain_to_ascii_fn(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto text = string_arg(ctx, argc > 0 ? argv[0] : JS_UNDEFINED, "domain");
    if (!text) return JS_EXCEPTION;
    const std::string out = domain_to_ascii(*text);
    return JS_NewStringLen(ctx, out.data(), out.size());
}

JSValue domain_to_unicode_fn(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto text = string_arg(ctx, argc > 0 ? argv[0] : JS_UNDEFINED, "domain");
    if (!text) return JS_EXCEPTION;
    const std::string out = domain_to_unicode(*text);
    return JS_NewStringLen(ctx, out.data(), out.size());
}

JSValue file_url_to_path_fn(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto url = parse_arg(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!url) return JS_EXCEPTION;
    if (url->scheme != "file") return node_error(ctx, "The URL must be of scheme file", "ERR_INVALID_URL_SCHEME"), JS_EXCEPTION;
    if (url->host && !url->host->empty())
        return node_error(ctx, "File URL host must be \"localhost\" or empty on linux", "ERR_INVALID_FILE_URL_HOST"), JS_EXCEPTION;
    const std::string pathname = url->pathname();
    for (size_t i = 0; i + 2 < pathname.size(); ++i)
        if (pathname[i] == '%' && pathname[i + 1] == '2' && (pathname[i + 2] == 'f' || pathname[i + 2] == 'F'))
            return node_error(ctx, "File URL path must not include encoded / characters", "ERR_INVALID_FILE_URL_PATH"),
                   JS_EXCEPTION;
    const std::string path = percent_decode(pathname);
    return JS_NewStringLen(ctx, path.data(), path.size());
}

JSValue format_fn(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto url = parse_arg(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!url) return JS_EXCEPTION;
    bool auth = true, fragment = true, search = true, unicode = false;
    if (argc > 1 && JS_IsObject(argv[1])) {
        for (auto [name, flag] : std::array<std::pair<const char*, bool*>, 4>{
                 {{"auth", &auth}, {"fragment", &fragment}, {"search", &search}, {"unicode", &unicode}}}) {
            auto v = js::get(ctx, argv[1], name);
            if (!v) return JS_EXCEPTION;
            if (!v->is_undefined()) *flag = JS_ToBool(ctx, v->get()) == 1;
        }
    } else if (argc > 1 && !JS_IsUndefined(argv[1])) {
        return node_error(ctx, "The \"options\" argument must be of type object", "ERR_INVALID_ARG_TYPE"), JS_EXCEPTION;
    }
    if (!auth) {
        url->username.clear();
        url->password.clear();
    }
    if (!fragment) url->fragment.reset();
    if (!search) url->query.reset();
    std::string out = url->href();
    if (unicode && url->host && url->host_kind == kiv_core::url::HostKind::Domain) {
        const auto offsets = url->offsets();
        out = out.substr(0, offsets.host) + domain_to_unicode(*url->host) + out.substr(offsets.host + url->host->size());
    }
    return JS_NewStringLen(ctx, out.data(), out.size());
}

JSValue url_to_http_options_fn(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto url = parse_arg(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!url) return JS_EXCEPTION;
    V object = V::take(ctx, JS_NewObject(ctx));
    auto put = [&](const char* name, const std::string& text) {
        if (auto s = js::string(ctx, text)) JS_SetPropertyStr(ctx, object.get(), name, s->release());
    };
    std::string hostname = url->host.value_or("");
    if (hostname.size() >= 2 && hostname.front() == '[') hostname = hostname.substr(1, hostname.size() - 2);
    put("protocol", url->scheme + ":");
    put("hostname", hostname);
    put("hash", url->hash());
    put("search", url->search());
    put("pathname", url->pathname());
    put("path", url->pathname() + url->search());
    put("href", url->href());
    if (url->port) JS_SetPropertyStr(ctx, object.get(), "port", JS_NewInt32(ctx, *url->port));
    if (!url->username.empty() || !url->password.empty())
        put("auth", percent_decode(url->username) + ":" + percent_decode(url->password));
    return object.release();
}

int init_url_module(JSContext* ctx, JSModuleDef* m) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return -1;
    V url_ctor;
    for (const char* name : {"URL", "URLSearchParams"}) {
        V value = V::take(ctx, JS_GetPropertyStr(ctx, global.get(), name));
        if (value.is_exception()) return -1;
        if (std::string_view(name) == "URL") url_ctor = value.copy();
        if (JS_SetPropertyStr(ctx, object.get(), name, value.release()) < 0) return -1;
    }
    if (!JS_IsConstructor(ctx, url_ctor.get())) {
        js::type_error(ctx, "the global URL is not a constructor");
        return -1;
    }
    const std::array<std::pair<const char*, JSCFunction*>, 5> natives{{
        {"domainToASCII", domain_to_ascii_fn},
        {"domainToUnicode", domain_to_unicode_fn},
        {"fileURLToPath", file_url_to_path_fn},
        {"format", format_fn},
        {"urlToHttpOptions", url_to_http_options_fn},
    }};
    for (const auto& [name, fn] : natives) {
        JSValue f = JS_NewCFunction2(ctx, fn, name, 1, JS_CFUNC_generic, 0);
        if (JS_IsException(f) || JS_SetPropertyStr(ctx, object.get(), name, f) < 0) return -1;
    }
    std::vector<V> held;
    held.push_back(std::move(url_ctor));
    auto path_to_file = js::closure(
        ctx, std::move(held),
        [](JSContext* c, std::span<V> ctor, js::Args args) -> Result<V> {
            auto path = string_arg(c, args[0], "path");
            if (!path) return js::thrown();
            auto href = js::string(c, path_to_file_url(*path));
            if (!href) return js::thrown();
            JSValueConst arg = href->get();
            return js::construct(c, ctor[0].get(), std::span<const JSValueConst>(&arg, 1));
        },
        "pathToFileURL", 1);
    if (!path_to_file || JS_SetPropertyStr(ctx, object.get(), "pathToFileURL", path_to_file->release()) < 0) return -1;
    for (const char* name : NAMES) {
        V value = V::take(ctx, JS_GetPropertyStr(ctx, object.get(), name));
        if (value.is_exception() || JS_SetModuleExport(ctx, m, name, value.release()) < 0) return -1;
    }
    return JS_SetModuleExport(ctx, m, "default", object.release());
}

const UIDNA* idna() {
    static const UIDNA* made = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &status);
    }();
    return made;
}

}  // namespace

std::string domain_to_ascii(std::string_view domain) {
    if (domain.empty() || domain.find_first_of("/\\?#@:[]") != std::string_view::npos) return {};
    auto parsed = kiv_core::url::parse("http://" + std::string(domain) + "/");
    if (!parsed || parsed->host_kind != kiv_core::url::HostKind::Domain || !parsed->host) return {};
    return *parsed->host;
}

std::string domain_to_unicode(std::string_view domain) {
    const std::string ascii = domain_to_ascii(domain);
    if (ascii.empty() || !idna()) return {};
    std::string out(ascii.size() * 4 + 16, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = uidna_nameToUnicodeUTF8(idna(), ascii.data(), static_cast<int32_t>(ascii.size()), out.data(),
                                              static_cast<int32_t>(out.size()), &info, &status);
    if (U_FAILURE(status) || n < 0) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string path_to_file_url(std::string_view path) {
    std::string absolute(path);
    if (absolute.empty() || absolute.front() != '/') {
        std::error_code ec;
        std::filesystem::path cwd = std::filesystem::current_path(ec);
        absolute = (cwd / std::filesystem::path(absolute)).lexically_normal().string();
        if (!path.empty() && path.back() == '/' && absolute.back() != '/') absolute.push_back('/');
    } else {
        const bool trailing = absolute.size() > 1 && absolute.back() == '/';
        absolute = std::filesystem::path(absolute).lexically_normal().string();
        if (trailing && absolute.back() != '/') absolute.push_back('/');
    }
    // The characters the URL parser would read as structure, or drop, are encoded first.
    std::string encoded;
    for (char c : absolute) {
        switch (c) {
        case '%': encoded += "%25"; break;
        case '\\': encoded += "%5C"; break;
        case '\n': encoded += "%0A"; break;
        case '\r': encoded += "%0D"; break;
        case '\t': encoded += "%09"; break;
        case '#': encoded += "%23"; break;
        case '?': encoded += "%3F"; break;
        default: encoded.push_back(c);
        }
    }
    auto parsed = kiv_core::url::parse("file://" + encoded);
    return parsed ? parsed->href() : "file://" + encoded;
}

JSModuleDef* declare_module(JSContext* ctx) {
    std::vector<std::string> names{"default"};
    for (const char* n : NAMES) names.emplace_back(n);
    return object_module(ctx, "url", init_url_module, names);
}

}  // namespace kiv_js::standard::url
