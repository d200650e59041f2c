#include "kiv-js/web/blob.h"
#include "kiv-js/web/event.h"
#include "kiv-js/web/fetch/fetch.h"
#include "kiv-js/web/streams/readable.h"

#include "kiv-core/url/url.h"
#include "kiv-js/state/state.h"

#include <fmt/core.h>

#include <array>

namespace kiv_js::web::fetch {

using js::Result;
using js::V;

namespace {

constexpr std::string_view REQUEST_LABEL = "Request";

std::string request_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Text parsed as a URL against the host's base URL; none when it does not parse.
std::optional<kiv_core::url::Url> request_parse_url(JSContext* ctx, std::string_view text) {
    std::optional<kiv_core::url::Url> base;
    if (state::State* st = state::of(ctx); st && st->base_url)
        if (auto parsed = kiv_core::url::parse(*st->base_url)) base = std::move(*parsed);
    auto parsed = kiv_core::url::parse(text, base ? &*base : nullptr);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// One optional enumerated member of `init`: none when absent.
Result<std::optional<std::string>> request_init_enum(JSContext* ctx, JSValueConst init, const char* key,
                                                     std::span<const std::string_view> allowed) {
    if (!JS_IsObject(init)) return std::nullopt;
    Result<V> value = js::get(ctx, init, key);
    if (!value) return js::thrown();
    if (value->is_undefined()) return std::nullopt;
    Result<std::string> text = js::to_string(ctx, value->get());
    if (!text) return js::thrown();
    if (std::find(allowed.begin(), allowed.end(), *text) == allowed.end())
        return tl::unexpected(js::type_error(ctx, fmt::format("invalid {} `{}`", key, *text)));
    return std::optional<std::string>(std::move(*text));
}

constexpr std::array<std::string_view, 3> REDIRECTS{"follow", "error", "manual"};
constexpr std::array<std::string_view, 3> CREDENTIALS{"omit", "same-origin", "include"};
constexpr std::array<std::string_view, 6> CACHES{"default",  "no-store",    "reload",
                                                 "no-cache", "force-cache", "only-if-cached"};
constexpr std::array<std::string_view, 4> MODES{"same-origin", "no-cors", "cors", "navigate"};
constexpr std::array<std::string_view, 9> REFERRER_POLICIES{"",
                                                            "no-referrer",
                                                            "no-referrer-when-downgrade",
                                                            "same-origin",
                                                            "origin",
                                                            "strict-origin",
                                                            "origin-when-cross-origin",
                                                            "strict-origin-when-cross-origin",
                                                            "unsafe-url"};
constexpr std::array<std::string_view, 3> PRIORITIES{"high", "low", "auto"};

// A new signal that follows the source: the global `AbortSignal.any([source])`.
Result<V> request_follow_signal(JSContext* ctx, JSValueConst source) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    Result<V> constructor = js::get(ctx, global.get(), "AbortSignal");
    if (!constructor) return js::thrown();
    std::vector<V> items;
    items.push_back(V::dup(ctx, source));
    Result<V> list = js::new_array(ctx, std::move(items));
    if (!list) return js::thrown();
    JSValueConst args[1] = {list->get()};
    return js::invoke(ctx, constructor->get(), "any", args);
}

JSValue request_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    if (argc < 1) {
        js::type_error(ctx, "Request needs an input");
        return JS_EXCEPTION;
    }
    Result<V> made = construct_request(ctx, new_target, argv[0], argc > 1 ? argv[1] : JS_UNDEFINED);
    if (!made) return JS_EXCEPTION;
    return made->release();
}

JSValue request_clone(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!data<RequestData>(ctx, this_value, REQUEST_LABEL)) return JS_EXCEPTION;
    Result<Body> body = clone_body(ctx, this_value);
    if (!body) return JS_EXCEPTION;
    auto copy = std::make_unique<RequestData>();
    V headers;
    V signal;
    {
        auto record = data<RequestData>(ctx, this_value, REQUEST_LABEL);
        if (!record) return JS_EXCEPTION;
        const RequestData& from = **record;
        copy->method = from.method;
        copy->url = from.url;
        copy->redirect = from.redirect;
        copy->credentials = from.credentials;
        copy->cache = from.cache;
        copy->mode = from.mode;
        copy->referrer = from.referrer;
        copy->referrer_policy = from.referrer_policy;
        copy->integrity = from.integrity;
        copy->keepalive = from.keepalive;
        copy->priority = from.priority;
        headers = from.headers.copy();
        signal = from.signal.copy();
    }
    HeaderList pairs;
    {
        auto list = data<Headers>(ctx, headers.get(), "Headers");
        if (!list) return JS_EXCEPTION;
        pairs = (*list)->list;
    }
    Result<V> new_headers_object = new_headers(ctx, std::move(pairs), false);
    if (!new_headers_object) return JS_EXCEPTION;
    Result<V> followed = request_follow_signal(ctx, signal.get());
    if (!followed) return JS_EXCEPTION;
    copy->headers = std::move(*new_headers_object);
    copy->signal = std::move(*followed);
    copy->body_record = std::move(*body);
    Result<V> out = instance(ctx, JS_UNDEFINED, ClassIndex::Request, std::move(copy));
    if (!out) return JS_EXCEPTION;
    return out->release();
}

#define KIV_REQUEST_TEXT_GETTER(name, field)                                            \
    JSValue name(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {         \
        auto record = data<RequestData>(ctx, this_value, REQUEST_LABEL);                \
        if (!record) return JS_EXCEPTION;                                               \
        return JS_NewStringLen(ctx, (*record)->field.data(), (*record)->field.size());  \
    }

KIV_REQUEST_TEXT_GETTER(request_method, method)
KIV_REQUEST_TEXT_GETTER(request_url, url)
KIV_REQUEST_TEXT_GETTER(request_referrer, referrer)
KIV_REQUEST_TEXT_GETTER(request_referrer_policy, referrer_policy)
KIV_REQUEST_TEXT_GETTER(request_mode, mode)
KIV_REQUEST_TEXT_GETTER(request_credentials, credentials)
KIV_REQUEST_TEXT_GETTER(request_cache, cache)
KIV_REQUEST_TEXT_GETTER(request_redirect, redirect)
KIV_REQUEST_TEXT_GETTER(request_integrity, integrity)
#undef KIV_REQUEST_TEXT_GETTER

JSValue request_headers(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto record = data<RequestData>(ctx, this_value, REQUEST_LABEL);
    if (!record) return JS_EXCEPTION;
    return (*record)->headers.copy().release();
}

JSValue request_signal(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto record = data<RequestData>(ctx, this_value, REQUEST_LABEL);
    if (!record) return JS_EXCEPTION;
    return (*record)->signal.copy().release();
}

JSValue request_keepalive(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto record = data<RequestData>(ctx, this_value, REQUEST_LABEL);
    if (!record) return JS_EXCEPTION;
    return JS_NewBool(ctx, (*record)->keepalive);
}

JSValue request_destination(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!data<RequestData>(ctx, this_value, REQUEST_LABEL)) return JS_EXCEPTION;
    return JS_NewString(ctx, "");
}

JSValue request_false(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!data<RequestData>(ctx, this_value, REQUEST_LABEL)) return JS_EXCEPTION;
    return JS_FALSE;
}

JSValue request_duplex(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!data<RequestData>(ctx, this_value, REQUEST_LABEL)) return JS_EXCEPTION;
    return JS_NewString(ctx, "half");
}

const Method REQUEST_METHODS[] = {
    {"clone", request_clone, 0},         {"arrayBuffer", body_array_buffer, 0}, {"blob", body_blob, 0},
    {"bytes", body_bytes, 0},            {"formData", body_form_data, 0},       {"json", body_json, 0},
    {"text", body_text, 0},
};

const Accessor REQUEST_ACCESSORS[] = {
    {"method", request_method},
    {"url", request_url},
    {"headers", request_headers},
    {"destination", request_destination},
    {"referrer", request_referrer},
    {"referrerPolicy", request_referrer_policy},
    {"mode", request_mode},
    {"credentials", request_credentials},
    {"cache", request_cache},
    {"redirect", request_redirect},
    {"integrity", request_integrity},
    {"keepalive", request_keepalive},
    {"isReloadNavigation", request_false},
    {"isHistoryNavigation", request_false},
    {"signal", request_signal},
    {"duplex", request_duplex},
    {"body", body_getter},
    {"bodyUsed", body_used_getter},
};

}  // namespace

Spec request_spec() {
    return Spec{ClassIndex::Request, std::nullopt, "Request", REQUEST_METHODS, REQUEST_ACCESSORS, {}, {},
                request_constructor, 1};
}

void RequestData::trace(const std::function<void(JSValueConst)>& mark) const {
    body_record.trace(mark);
    mark(headers.get());
    mark(signal.get());
}

Result<V> construct_request(JSContext* ctx, JSValueConst new_target, JSValueConst input, JSValueConst init) {
    if (!JS_IsUndefined(init) && !JS_IsNull(init) && !JS_IsObject(init))
        return tl::unexpected(js::type_error(ctx, "RequestInit must be an object"));
    const bool has_init = JS_IsObject(init);
    auto out = std::make_unique<RequestData>();

    // The input request's values (a copy, taken under a short borrow).
    const bool from_request = is<RequestData>(ctx, input);
    V input_headers;
    V input_signal;
    bool input_has_body = false;
    if (from_request) {
        auto record = data<RequestData>(ctx, input, REQUEST_LABEL);
        if (!record) return js::thrown();
        const RequestData& from = **record;
        out->method = from.method;
        out->url = from.url;
        out->redirect = from.redirect;
        out->credentials = from.credentials;
        out->cache = from.cache;
        out->mode = from.mode;
        out->referrer = from.referrer;
        out->referrer_policy = from.referrer_policy;
        out->integrity = from.integrity;
        out->priority = from.priority;
        out->keepalive = from.keepalive;
        input_headers = from.headers.copy();
        input_signal = from.signal.copy();
        input_has_body = !from.body_record.is_null();
    } else {
        Result<std::string> text = js::to_string(ctx, input);
        if (!text) return js::thrown();
        std::optional<kiv_core::url::Url> parsed = request_parse_url(ctx, *text);
        if (!parsed) return tl::unexpected(js::type_error(ctx, fmt::format("Invalid URL: {}", *text)));
        if (!parsed->username.empty() || !parsed->password.empty())
            return tl::unexpected(js::type_error(ctx, "a request URL cannot have credentials"));
        out->url = parsed->href();
    }

    auto member = [&](const char* key) -> Result<V> {
        if (!has_init) return V();
        return js::get(ctx, init, key);
    };

    // The method.
    {
        Result<V> value = member("method");
        if (!value) return js::thrown();
        if (!value->is_undefined()) {
            Result<std::string> text = js::to_string(ctx, value->get());
            if (!text) return js::thrown();
            if (!is_token(*text)) return tl::unexpected(js::type_error(ctx, fmt::format("invalid method `{}`", *text)));
            const std::string upper = request_upper(*text);
            if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK")
                return tl::unexpected(js::type_error(ctx, fmt::format("method `{}` is forbidden", *text)));
            constexpr std::array<std::string_view, 7> NORMALISED{"DELETE", "GET", "HEAD", "OPTIONS",
                                                                 "PATCH",  "POST", "PUT"};
            const bool known = std::find(NORMALISED.begin(), NORMALISED.end(), upper) != NORMALISED.end();
            out->method = known ? upper : *text;
        }
    }
    // The enumerated members.
    struct EnumMember {
        const char* key;
        std::span<const std::string_view> allowed;
        std::string* field;
    };
    const EnumMember enums[] = {
        {"redirect", REDIRECTS, &out->redirect},
        {"credentials", CREDENTIALS, &out->credentials},
        {"cache", CACHES, &out->cache},
        {"mode", MODES, &out->mode},
        {"referrerPolicy", REFERRER_POLICIES, &out->referrer_policy},
        {"priority", PRIORITIES, &out->priority},
    };
    for (const EnumMember& e : enums) {
        Result<std::optional<std::string>> value = request_init_enum(ctx, init, e.key, e.allowed);
        if (!value) return js::thrown();
        if (!*value) continue;
        if (std::string_view(e.key) == "mode" && **value == "navigate")
            return tl::unexpected(js::type_error(ctx, "mode `navigate` is not allowed"));
        *e.field = std::move(**value);
    }
    // The referrer.
    {
        Result<V> value = member("referrer");
        if (!value) return js::thrown();
        if (!value->is_undefined()) {
            Result<std::string> text = js::to_string(ctx, value->get());
            if (!text) return js::thrown();
            if (text->empty()) {
                out->referrer.clear();
            } else {
                std::optional<kiv_core::url::Url> parsed = request_parse_url(ctx, *text);
                if (!parsed) return tl::unexpected(js::type_error(ctx, fmt::format("invalid referrer `{}`", *text)));
                out->referrer = parsed->href();
            }
        }
    }
    {
        Result<V> value = member("integrity");
        if (!value) return js::thrown();
        if (!value->is_undefined()) {
            Result<std::string> text = js::to_string(ctx, value->get());
            if (!text) return js::thrown();
            out->integrity = std::move(*text);
        }
    }
    {
        Result<V> value = member("keepalive");
        if (!value) return js::thrown();
        if (!value->is_undefined()) out->keepalive = JS_ToBool(ctx, value->get()) > 0;
    }
    // The signal.
    {
        Result<V> value = member("signal");
        if (!value) return js::thrown();
        V source;
        if (value->is_undefined()) {
            source = input_signal.copy();
        } else if (!JS_IsNull(value->get())) {
            if (!event::is_signal(ctx, value->get()))
                return tl::unexpected(js::type_error(ctx, "signal is not an AbortSignal"));
            source = value->copy();
        }
        if (source.is_undefined()) {
            Result<V> fresh = event::new_signal(ctx);
            if (!fresh) return js::thrown();
            out->signal = std::move(*fresh);
        } else {
            Result<V> followed = request_follow_signal(ctx, source.get());
            if (!followed) return js::thrown();
            out->signal = std::move(*followed);
        }
    }
    // The headers.
    {
        Result<V> headers = new_headers(ctx, {}, false);
        if (!headers) return js::thrown();
        Result<V> value = member("headers");
        if (!value) return js::thrown();
        if (!value->is_undefined()) {
            if (!fill_headers(ctx, headers->get(), value->get())) return js::thrown();
        } else if (from_request) {
            if (!fill_headers(ctx, headers->get(), input_headers.get())) return js::thrown();
        }
        out->headers = std::move(*headers);
    }
    // The body.
    Result<V> init_body = member("body");
    if (!init_body) return js::thrown();
    const bool body_given = !init_body->is_undefined() && !JS_IsNull(init_body->get());
    if ((body_given || (init_body->is_undefined() && input_has_body)) &&
        (out->method == "GET" || out->method == "HEAD"))
        return tl::unexpected(js::type_error(ctx, "Request with GET/HEAD method cannot have body"));
    if (body_given) {
        const bool form = blob::is_form_data(ctx, init_body->get());
        Result<Extracted> extracted = extract_body(ctx, init_body->get());
        if (!extracted) return js::thrown();
        if (extracted->content_type) {
            auto headers = data<Headers>(ctx, out->headers.get(), "Headers");
            if (!headers) return js::thrown();
            if (form) {
                if (!Headers::set(ctx, **headers, "content-type", *extracted->content_type)) return js::thrown();
            } else if (!Headers::has((*headers)->list, "content-type")) {
                if (!Headers::append(ctx, **headers, "content-type", *extracted->content_type)) return js::thrown();
            }
        }
        if (!extracted->body.stream.is_undefined()) {
            Result<V> duplex = member("duplex");
            if (!duplex) return js::thrown();
            Result<std::optional<std::string>> text = js::opt_string(ctx, duplex->get());
            if (!text) return js::thrown();
            if (*text != std::optional<std::string>("half"))
                return tl::unexpected(js::type_error(ctx, "a ReadableStream body needs duplex: \"half\""));
        }
        out->body_record = std::move(extracted->body);
    } else if (init_body->is_undefined() && from_request) {
        Result<bool> used = body_used(ctx, input);
        if (!used) return js::thrown();
        if (*used) return tl::unexpected(js::type_error(ctx, "the input request's body was used"));
        if (!input_has_body) return instance(ctx, new_target, ClassIndex::Request, std::move(out));
        auto record = data<RequestData>(ctx, input, REQUEST_LABEL);
        if (!record) return js::thrown();
        out->body_record = std::move((*record)->body_record);
        (*record)->body_record = Body{};
        (*record)->body_record.used = true;
    }
    return instance(ctx, new_target, ClassIndex::Request, std::move(out));
}

}  // namespace kiv_js::web::fetch
