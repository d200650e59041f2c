#include "kiv-js/web/fetch/body.h"

#include "kiv-js/web/blob.h"
#include "kiv-js/web/fetch/fetch.h"
#include "kiv-js/web/headers.h"
#include "kiv-js/web/streams/readable.h"
#include "kiv-js/web/url.h"

#include "kiv-js/standard/bounds.h"

#include "kiv-core/text/unicode.h"
#include "kiv-core/url/url.h"

#include <algorithm>

namespace kiv_js::web::fetch {

using js::Result;
using js::V;

namespace {

constexpr std::string_view BODY_LABEL = "Body";
constexpr std::string_view CONSUMED = "Body has already been consumed";

namespace readable = streams::readable;

bool body_stream_disturbed(JSContext* ctx, JSValueConst stream) {
    auto* record = streams::peek<readable::Stream>(ctx, stream);
    return record && record->disturbed;
}

bool body_stream_locked(JSContext* ctx, JSValueConst stream) {
    auto* record = streams::peek<readable::Stream>(ctx, stream);
    return record && !JS_IsUndefined(record->reader.get());
}

bool body_is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The text trimmed of Unicode white space at both ends (the text is valid UTF-8).
std::string_view body_trim_unicode(std::string_view text) {
    auto first_space = [](std::string_view t) -> size_t {
        // The length of the white-space character at the start, or 0.
        if (t.empty()) return 0;
        const auto b = uint8_t(t[0]);
        if (b < 0x80) return body_is_space(b) ? 1 : 0;
        if (t.size() >= 2 && b == 0xC2) return body_is_space(char32_t(uint8_t(t[1]) & 0x3F) | 0x80) ? 2 : 0;
        if (t.size() >= 3 && (b == 0xE1 || b == 0xE2 || b == 0xE3)) {
            char32_t c = (char32_t(b & 0x0F) << 12) | (char32_t(uint8_t(t[1]) & 0x3F) << 6) | (uint8_t(t[2]) & 0x3F);
            return body_is_space(c) ? 3 : 0;
        }
        return 0;
    };
    auto last_space = [](std::string_view t) -> size_t {
        if (t.empty()) return 0;
        const auto b = uint8_t(t.back());
        if (b < 0x80) return body_is_space(b) ? 1 : 0;
        if (t.size() >= 2 && uint8_t(t[t.size() - 2]) == 0xC2) return body_is_space(b) ? 2 : 0;
        if (t.size() >= 3) {
            const auto lead = uint8_t(t[t.size() - 3]);
            if (lead == 0xE1 || lead == 0xE2 || lead == 0xE3) {
                char32_t c = (char32_t(lead & 0x0F) << 12) | (char32_t(uint8_t(t[t.size() - 2]) & 0x3F) << 6) |
                             (b & 0x3F);
                return body_is_space(c) ? 3 : 0;
            }
        }
        return 0;
    };
    while (size_t n = first_space(text)) text.remove_prefix(n);
    while (size_t n = last_space(text)) text.remove_suffix(n);
    return text;
}

std::string body_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The combined "content-type" value of a request's or response's headers, or empty.
Result<std::string> body_mime(JSContext* ctx, JSValueConst object) {
    V headers;
    if (is<RequestData>(ctx, object)) {
        auto request = data<RequestData>(ctx, object, "Request");
        if (!request) return js::thrown();
        headers = (*request)->headers.copy();
    } else {
        auto response = data<ResponseData>(ctx, object, "Response");
        if (!response) return js::thrown();
        headers = (*response)->headers.copy();
    }
    auto list = data<Headers>(ctx, headers.get(), "Headers");
    if (!list) return js::thrown();
    return Headers::get((*list)->list, "content-type").value_or(std::string());
}

// A reaction gets the consumed Uint8Array, which nothing else holds, and the bytes it views.
using BodyReaction =
    std::function<Result<V>(JSContext* ctx, JSValueConst array, std::span<const uint8_t> bytes)>;

// The shared shape of the six reading methods: consume, then one reaction on the bytes. A body
// that cannot be read rejects the method's promise itself, in the turn of the call.
V body_read(JSContext* ctx, JSValueConst this_value, BodyReaction reaction) {
    return js::promise_of(ctx, [&]() -> Result<V> {
        Result<V> consumed = consume(ctx, this_value);
        if (!consumed) return js::thrown();
        Result<V> step = js::closure(
            ctx, {},
            [reaction = std::move(reaction)](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
                std::optional<std::span<uint8_t>> bytes = js::bytes_of(c, args[0]);
                return reaction(c, args[0],
                                bytes ? std::span<const uint8_t>(*bytes) : std::span<const uint8_t>());
            },
            "", 1);
        if (!step) return js::thrown();
        return js::then(ctx, consumed->get(), step->get(), JS_UNDEFINED);
    });
}

// The body's text as a script string, when the heap can take it: a string of n UTF-8 bytes takes n
// bytes when they are ASCII and at most 2n otherwise.
Result<std::string> body_text_within(JSContext* ctx, std::span<const uint8_t> bytes) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b < 0x80; });
    const uint64_t can_take = standard::bounds::heap_can_take(ctx);
    const uint64_t bound = ascii ? can_take : can_take / 2;
    if (bytes.size() > bound) {
        JS_Throw(ctx, readable::body_too_large(ctx, bound).release());
        return js::thrown();
    }
    return utf8(bytes);
}

JSValue body_method(JSContext* ctx, JSValueConst this_value, BodyReaction reaction) {
    return body_read(ctx, this_value, std::move(reaction)).release();
}

Result<V> body_form_data_of(JSContext* ctx, std::span<const uint8_t> bytes, const std::string& mime) {
    std::string_view essence = std::string_view(mime).substr(0, std::min(mime.size(), mime.find(';')));
    const std::string lowered = body_ascii_lower(body_trim_unicode(essence));
    if (lowered == "application/x-www-form-urlencoded") {
        std::string text = kiv_core::text::to_valid_utf8(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        std::string_view rest = text;
        if (!rest.empty() && rest.front() == '?') rest.remove_prefix(1);
        std::vector<std::pair<std::string, blob::FormValue>> entries;
        for (auto& [name, value] : kiv_core::url::parse_form(rest))
            entries.emplace_back(std::move(name), blob::FormValue{std::move(value)});
        return blob::new_form_data(ctx, std::move(entries));
    }
    if (lowered == "multipart/form-data") {
        std::optional<std::string> boundary = blob::header_param(mime, "boundary");
        if (!boundary) return tl::unexpected(js::type_error(ctx, "the multipart body has no boundary"));
        auto parsed = blob::parse_multipart(ctx, bytes, *boundary);
        if (!parsed) return js::thrown();
        if (!*parsed) return tl::unexpected(js::type_error(ctx, "the multipart body is malformed"));
        return blob::new_form_data(ctx, std::move(**parsed));
    }
    return tl::unexpected(js::type_error(ctx, "the body is not form data"));
}

}  // namespace

Body Body::bytes(std::vector<uint8_t> bytes) {
    Body body;
    body.source = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return body;
}

std::string utf8(std::span<const uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return kiv_core::text::to_valid_utf8(text);
}

Result<V> uint8_array(JSContext* ctx, std::span<const uint8_t> bytes) {
    Result<V> buffer = js::array_buffer(ctx, bytes);
    if (!buffer) return js::thrown();
    return js::new_view(ctx, js::ViewKind::Uint8, buffer->get(), 0, bytes.size());
}

Result<Extracted> extract_body(JSContext* ctx, JSValueConst value) {
    Result<std::optional<blob::Blob>> blob = blob::blob_of(ctx, value);
    if (!blob) return js::thrown();
    if (*blob) {
        std::span<const uint8_t> bytes = (*blob)->bytes();
        Extracted out{Body::bytes(std::vector<uint8_t>(bytes.begin(), bytes.end())), std::nullopt};
        if (!(*blob)->type.empty()) out.content_type = (*blob)->type;
        return out;
    }
    if (std::optional<std::span<uint8_t>> bytes = js::bytes_of(ctx, value))
        return Extracted{Body::bytes(std::vector<uint8_t>(bytes->begin(), bytes->end())), std::nullopt};
    if (blob::is_form_data(ctx, value)) {
        Result<blob::Multipart> encoded = blob::encode_multipart(ctx, value);
        if (!encoded) return js::thrown();
        return Extracted{Body::bytes(std::move(encoded->body)), std::move(encoded->content_type)};
    }
    if (is<url::Params>(ctx, value)) {
        Result<std::string> text = url::params_string(ctx, value);
        if (!text) return js::thrown();
        return Extracted{Body::bytes(std::vector<uint8_t>(text->begin(), text->end())),
                         std::string("application/x-www-form-urlencoded;charset=UTF-8")};
    }
    if (readable::is_stream(ctx, value)) {
        if (body_stream_disturbed(ctx, value) || body_stream_locked(ctx, value))
            return tl::unexpected(js::type_error(ctx, "the body stream is disturbed or locked"));
        Extracted out;
        out.body.stream = V::dup(ctx, value);
        return out;
    }
    Result<std::string> text = js::to_string(ctx, value);
    if (!text) return js::thrown();
    return Extracted{Body::bytes(std::vector<uint8_t>(text->begin(), text->end())),
                     std::string("text/plain;charset=UTF-8")};
}

Result<bool> body_used(JSContext* ctx, JSValueConst object) {
    V stream;
    {
        auto body = role<Body>(ctx, object, BODY_LABEL);
        if (!body) return js::thrown();
        if ((*body)->used) return true;
        stream = (*body)->stream.copy();
    }
    if (stream.is_undefined()) return false;
    return body_stream_disturbed(ctx, stream.get());
}

Result<V> consume(JSContext* ctx, JSValueConst object) {
    V stream;
    {
        auto body = role<Body>(ctx, object, BODY_LABEL);
        if (!body) return js::thrown();
        if ((*body)->stream.is_undefined()) {
            if ((*body)->used) {
                body->release();
                return tl::unexpected(js::type_error(ctx, CONSUMED));
            }
            Bytes source = (*body)->source;
            if (source) (*body)->used = true;
            body->release();
            Result<V> array = uint8_array(ctx, source ? std::span<const uint8_t>(*source) : std::span<const uint8_t>());
            if (!array) return js::thrown();
            return js::resolved(ctx, array->get());
        }
        stream = (*body)->stream.copy();
    }
    if (body_stream_disturbed(ctx, stream.get()) || body_stream_locked(ctx, stream.get()))
        return tl::unexpected(js::type_error(ctx, CONSUMED));
    return readable::read_all_bytes(ctx, stream.get());
}

Result<Body> clone_body(JSContext* ctx, JSValueConst object) {
    Result<bool> used = body_used(ctx, object);
    if (!used) return js::thrown();
    if (*used) return tl::unexpected(js::type_error(ctx, CONSUMED));
    V stream;
    {
        auto body = role<Body>(ctx, object, BODY_LABEL);
        if (!body) return js::thrown();
        if ((*body)->stream.is_undefined()) {
            Body clone;
            clone.source = (*body)->source;
            return clone;
        }
        stream = (*body)->stream.copy();
    }
    if (body_stream_locked(ctx, stream.get())) return tl::unexpected(js::type_error(ctx, "the body is locked"));
    Result<readable::Branches> branches = readable::tee(ctx, stream.get());
    if (!branches) return js::thrown();
    {
        auto body = role<Body>(ctx, object, BODY_LABEL);
        if (!body) return js::thrown();
        (*body)->stream = std::move(branches->first);
    }
    Body clone;
    clone.stream = std::move(branches->second);
    return clone;
}

// --- Members ---

JSValue body_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    Bytes source;
    bool used = false;
    {
        auto body = role<Body>(ctx, this_value, BODY_LABEL);
        if (!body) return JS_EXCEPTION;
        if (!(*body)->stream.is_undefined()) return (*body)->stream.copy().release();
        if (!(*body)->source) return JS_NULL;
        source = (*body)->source;
        used = (*body)->used;
    }
    Result<V> stream = streams::bytes_stream(ctx, std::vector<uint8_t>(source->begin(), source->end()));
    if (!stream) return JS_EXCEPTION;
    if (used) {
        // Consumed before any stream existed: scripts get a closed, disturbed stream.
        Result<V> cancelled = readable::cancel_stream(ctx, stream->get(), JS_UNDEFINED);
        if (!cancelled) return JS_EXCEPTION;
        streams::mark_handled(ctx, cancelled->get());
    }
    auto body = role<Body>(ctx, this_value, BODY_LABEL);
    if (!body) return JS_EXCEPTION;
    if ((*body)->stream.is_undefined()) (*body)->stream = std::move(*stream);
    return (*body)->stream.copy().release();
}

JSValue body_used_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    Result<bool> used = body_used(ctx, this_value);
    if (!used) return JS_EXCEPTION;
    return JS_NewBool(ctx, *used);
}

JSValue body_array_buffer(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return body_method(ctx, this_value,
                       [](JSContext* c, JSValueConst array, std::span<const uint8_t> bytes) -> Result<V> {
                           // The consumed array is the body's own and views its whole buffer: that buffer is
                           // the answer.
                           std::optional<js::View> whole = js::view(c, array);
                           if (whole && whole->offset == 0 && whole->length == bytes.size() &&
                               !whole->buffer.is_undefined()) {
                               std::optional<std::span<uint8_t>> all = js::bytes_of(c, whole->buffer.get());
                               if (all && all->size() == bytes.size()) return std::move(whole->buffer);
                           }
                           return js::array_buffer(c, bytes);
                       });
}

JSValue body_bytes(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return body_method(ctx, this_value,
                       [](JSContext* c, JSValueConst array, std::span<const uint8_t> bytes) -> Result<V> {
                           std::optional<js::View> view = js::view(c, array);
                           if (view && view->kind == js::ViewKind::Uint8) return V::dup(c, array);
                           return uint8_array(c, bytes);
                       });
}

JSValue body_text(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return body_method(ctx, this_value,
                       [](JSContext* c, JSValueConst, std::span<const uint8_t> bytes) -> Result<V> {
                           Result<std::string> text = body_text_within(c, bytes);
                           if (!text) return js::thrown();
                           return js::string(c, *text);
                       });
}

JSValue body_json(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return body_method(ctx, this_value,
                       [](JSContext* c, JSValueConst, std::span<const uint8_t> bytes) -> Result<V> {
                           Result<std::string> text = body_text_within(c, bytes);
                           if (!text) return js::thrown();
                           V parsed = V::take(c, JS_ParseJSON(c, text->c_str(), text->size(), "<json>"));
                           if (parsed.is_exception()) return js::thrown();
                           return parsed;
                       });
}

JSValue body_blob(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    V promise = js::promise_of(ctx, [&]() -> Result<V> {
        Result<std::string> mime = body_mime(ctx, this_value);
        if (!mime) return js::thrown();
        const std::string type = body_ascii_lower(*mime);
        return body_read(ctx, this_value, [type](JSContext* c, JSValueConst, std::span<const uint8_t> bytes) {
            return blob::new_blob(c, blob::Blob::make(std::vector<uint8_t>(bytes.begin(), bytes.end()), type));
        });
    });
    return promise.release();
}

JSValue body_form_data(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    V promise = js::promise_of(ctx, [&]() -> Result<V> {
        Result<std::string> mime = body_mime(ctx, this_value);
        if (!mime) return js::thrown();
        return body_read(
            ctx, this_value,
            [mime = std::move(*mime)](JSContext* c, JSValueConst, std::span<const uint8_t> bytes) {
                return body_form_data_of(c, bytes, mime);
            });
    });
    return promise.release();
}

}  // namespace kiv_js::web::fetch
