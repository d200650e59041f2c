#include "kiv-js/web/blob.h"
#include "kiv-js/web/fetch/fetch.h"

#include "kiv-core/url/url.h"
#include "kiv-js/state/state.h"

#include <fmt/core.h>

#include <cmath>

namespace kiv_js::web::fetch {

using js::Result;
using js::V;

Spec request_spec();

namespace {

constexpr std::string_view RESPONSE_LABEL = "Response";

bool response_null_body_status(uint32_t status) {
    return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

// A number truncated toward zero, written out in plain decimal.
std::string response_plain_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    const double whole = std::trunc(value);
    return fmt::format("{:.0f}", whole == 0 ? 0.0 : whole);
}

Result<V> response_construct(JSContext* ctx, JSValueConst new_target, JSValueConst body, JSValueConst init) {
    if (!JS_IsUndefined(init) && !JS_IsNull(init) && !JS_IsObject(init))
        return tl::unexpected(js::type_error(ctx, "ResponseInit must be an object"));
    const bool has_init = JS_IsObject(init);
    auto out = std::make_unique<ResponseData>();
    if (has_init) {
        Result<V> status = js::get(ctx, init, "status");
        if (!status) return js::thrown();
        if (!status->is_undefined()) {
            auto [failed, number] = js::to_number(ctx, status->get());
            if (failed) return js::thrown();
            const double whole = std::trunc(number);
            if (!(whole >= 200 && whole <= 599))
                return tl::unexpected(
                    js::range_error(ctx, fmt::format("Invalid status: {}", response_plain_number(number))));
            out->status = uint16_t(whole);
        }
        Result<V> status_text = js::get(ctx, init, "statusText");
        if (!status_text) return js::thrown();
        if (!status_text->is_undefined()) {
            Result<std::string> text = js::to_string(ctx, status_text->get());
            if (!text) return js::thrown();
            for (char c : *text) {
                const auto b = uint8_t(c);
                if (!(b == 0x09 || (b >= 0x20 && b <= 0x7E) || b >= 0x80))
                    return tl::unexpected(js::type_error(ctx, "invalid statusText"));
            }
            out->status_text = std::move(*text);
        }
    }
    Result<V> headers = new_headers(ctx, {}, false);
    if (!headers) return js::thrown();
    if (has_init) {
        Result<V> value = js::get(ctx, init, "headers");
        if (!value) return js::thrown();
        if (!value->is_undefined() && !fill_headers(ctx, headers->get(), value->get())) return js::thrown();
    }
    if (!JS_IsUndefined(body) && !JS_IsNull(body)) {
        if (response_null_body_status(out->status))
            return tl::unexpected(js::type_error(ctx, fmt::format("a {} response cannot have a body", out->status)));
        Result<Extracted> extracted = extract_body(ctx, body);
        if (!extracted) return js::thrown();
        if (extracted->content_type) {
            auto list = data<Headers>(ctx, headers->get(), "Headers");
            if (!list) return js::thrown();
            if (!Headers::has((*list)->list, "content-type") &&
                !Headers::append(ctx, **list, "content-type", *extracted->content_type))
                return js::thrown();
        }
        out->body_record = std::move(extracted->body);
    }
    out->headers = std::move(*headers);
    return instance(ctx, new_target, ClassIndex::Response, std::move(out));
}

JSValue response_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    Result<V> made = response_construct(ctx, new_target, argc > 0 ? argv[0] : JS_UNDEFINED,
                                        argc > 1 ? argv[1] : JS_UNDEFINED);
    if (!made) return JS_EXCEPTION;
    return made->release();
}

JSValue response_error(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    Result<V> headers = new_headers(ctx, {}, true);
    if (!headers) return JS_EXCEPTION;
    auto out = std::make_unique<ResponseData>();
    out->type = "error";
    out->status = 0;
    out->headers = std::move(*headers);
    Result<V> made = new_response(ctx, std::move(out));
    if (!made) return JS_EXCEPTION;
    return made->release();
}

JSValue response_redirect(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Result<std::string> text = js::to_string(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!text) return JS_EXCEPTION;
    std::optional<kiv_core::url::Url> base;
    if (state::State* st = state::of(ctx); st && st->base_url)
        if (auto parsed = kiv_core::url::parse(*st->base_url)) base = std::move(*parsed);
    auto parsed = kiv_core::url::parse(*text, base ? &*base : nullptr);
    if (!parsed) {
        js::type_error(ctx, fmt::format("Invalid URL: {}", *text));
        return JS_EXCEPTION;
    }
    uint32_t status = 302;
    if (argc > 1 && !JS_IsUndefined(argv[1])) {
        auto [failed, number] = js::to_number(ctx, argv[1]);
        if (failed) return JS_EXCEPTION;
        const double whole = std::isnan(number) || number < 0 ? 0 : std::min(std::trunc(number), 65535.0);
        status = uint32_t(whole);
    }
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
        js::range_error(ctx, fmt::format("Invalid redirect status: {}", status));
        return JS_EXCEPTION;
    }
    Result<V> headers = new_headers(ctx, {{"location", parsed->href()}}, true);
    if (!headers) return JS_EXCEPTION;
    auto out = std::make_unique<ResponseData>();
    out->status = uint16_t(status);
    out->headers = std::move(*headers);
    Result<V> made = new_response(ctx, std::move(out));
    if (!made) return JS_EXCEPTION;
    return made->release();
}

// Drops every content-type pair and appends ("content-type", "application/json").
Result<void> response_json_type(JSContext* ctx, JSValueConst headers) {
    auto list = data<Headers>(ctx, headers, "Headers");
    if (!list) return js::thrown();
    HeaderList& pairs = (*list)->list;
    std::erase_if(pairs, [](const auto& pair) { return pair.first == "content-type"; });
    ++(*list)->version;
    (*list)->text_bytes = 0;
    for (const auto& [name, value] : pairs) (*list)->text_bytes += name.size() + value.size();
    return Headers::append(ctx, **list, "content-type", "application/json");
}

JSValue response_json(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JSValueConst init = argc > 1 ? argv[1] : JS_UNDEFINED;
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    Result<V> json = js::get(ctx, global.get(), "JSON");
    if (!json) return JS_EXCEPTION;
    JSValueConst args[1] = {argc > 0 ? argv[0] : JS_UNDEFINED};
    Result<V> text = js::invoke(ctx, json->get(), "stringify", args);
    if (!text) return JS_EXCEPTION;
    if (text->is_undefined()) {
        js::type_error(ctx, "the value cannot be serialized to JSON");
        return JS_EXCEPTION;
    }
    Result<V> made = response_construct(ctx, JS_UNDEFINED, text->get(), init);
    if (!made) return JS_EXCEPTION;
    V headers;
    {
        auto record = data<ResponseData>(ctx, made->get(), RESPONSE_LABEL);
        if (!record) return JS_EXCEPTION;
        headers = (*record)->headers.copy();
    }
    bool keep = false;
    if (JS_IsObject(init)) {
        Result<V> given = js::get(ctx, init, "headers");
        if (!given) return JS_EXCEPTION;
        if (!given->is_undefined()) {
            Result<V> scratch = new_headers(ctx, {}, false);
            if (!scratch) return JS_EXCEPTION;
            if (!fill_headers(ctx, scratch->get(), given->get())) return JS_EXCEPTION;
            auto list = data<Headers>(ctx, scratch->get(), "Headers");
            if (!list) return JS_EXCEPTION;
            keep = Headers::has((*list)->list, "content-type");
        }
    }
    if (!keep && !response_json_type(ctx, headers.get())) return JS_EXCEPTION;
    return made->release();
}

JSValue response_clone(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!data<ResponseData>(ctx, this_value, RESPONSE_LABEL)) return JS_EXCEPTION;
    Result<Body> body = clone_body(ctx, this_value);
    if (!body) return JS_EXCEPTION;
    auto copy = std::make_unique<ResponseData>();
    V headers;
    {
        auto record = data<ResponseData>(ctx, this_value, RESPONSE_LABEL);
        if (!record) return JS_EXCEPTION;
        copy->url = (*record)->url;
        copy->status_text = (*record)->status_text;
        copy->type = (*record)->type;
        copy->status = (*record)->status;
        copy->redirected = (*record)->redirected;
        headers = (*record)->headers.copy();
    }
    HeaderList pairs;
    bool immutable = false;
    {
        auto list = data<Headers>(ctx, headers.get(), "Headers");
        if (!list) return JS_EXCEPTION;
        pairs = (*list)->list;
        immutable = (*list)->immutable;
    }
    Result<V> copied = new_headers(ctx, std::move(pairs), immutable);
    if (!copied) return JS_EXCEPTION;
    copy->headers = std::move(*copied);
    copy->body_record = std::move(*body);
    Result<V> made = new_response(ctx, std::move(copy));
    if (!made) return JS_EXCEPTION;
    return made->release();
}

#define KIV_RESPONSE_GETTER(name, expression)                                   \
    JSValue name(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) { \
        auto record = data<ResponseData>(ctx, this_value, RESPONSE_LABEL);      \
        if (!record) return JS_EXCEPTION;                                       \
        const ResponseData& r = **record;                                       \
        return expression;                                                      \
    }

KIV_RESPONSE_GETTER(response_type, JS_NewStringLen(ctx, r.type.data(), r.type.size()))
KIV_RESPONSE_GETTER(response_url, JS_NewStringLen(ctx, r.url.data(), r.url.size()))
KIV_RESPONSE_GETTER(response_redirected, JS_NewBool(ctx, r.redirected))
KIV_RESPONSE_GETTER(response_status, JS_NewInt32(ctx, r.status))
KIV_RESPONSE_GETTER(response_ok, JS_NewBool(ctx, r.status >= 200 && r.status <= 299))
KIV_RESPONSE_GETTER(response_status_text, JS_NewStringLen(ctx, r.status_text.data(), r.status_text.size()))
KIV_RESPONSE_GETTER(response_headers, r.headers.copy().release())
#undef KIV_RESPONSE_GETTER

const Method RESPONSE_METHODS[] = {
    {"clone", response_clone, 0},        {"arrayBuffer", body_array_buffer, 0}, {"blob", body_blob, 0},
    {"bytes", body_bytes, 0},            {"formData", body_form_data, 0},       {"json", body_json, 0},
    {"text", body_text, 0},
};

const Accessor RESPONSE_ACCESSORS[] = {
    {"type", response_type},
    {"url", response_url},
    {"redirected", response_redirected},
    {"status", response_status},
    {"ok", response_ok},
    {"statusText", response_status_text},
    {"headers", response_headers},
    {"body", body_getter},
    {"bodyUsed", body_used_getter},
};

const StaticMethod RESPONSE_STATICS[] = {
    {"error", response_error, 0},
    {"redirect", response_redirect, 1},
    {"json", response_json, 1},
};

}  // namespace

void ResponseData::trace(const std::function<void(JSValueConst)>& mark) const {
    body_record.trace(mark);
    mark(headers.get());
}

Result<V> new_response(JSContext* ctx, std::unique_ptr<ResponseData> record) {
    return instance(ctx, JS_UNDEFINED, ClassIndex::Response, std::move(record));
}

std::span<const Spec> classes() {
    static const Spec specs[] = {
        request_spec(),
        Spec{ClassIndex::Response, std::nullopt, "Response", RESPONSE_METHODS, RESPONSE_ACCESSORS, RESPONSE_STATICS,
             {}, response_constructor, 0},
    };
    return specs;
}

Result<V> local_response(JSContext* ctx, std::string_view url, std::vector<uint8_t> body, std::string mime) {
    HeaderList pairs{{"content-type", std::move(mime)}};
    if (url.size() >= 5 && url.substr(0, 5) == "blob:") pairs.emplace_back("content-length", std::to_string(body.size()));
    Result<V> headers = new_headers(ctx, std::move(pairs), true);
    if (!headers) return js::thrown();
    auto out = std::make_unique<ResponseData>();
    out->url = std::string(url);
    out->status = 200;
    out->status_text = "OK";
    out->type = "basic";
    out->headers = std::move(*headers);
    out->body_record = Body::bytes(std::move(body));
    return new_response(ctx, std::move(out));
}

}  // namespace kiv_js::web::fetch
