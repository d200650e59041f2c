// TextEncoderStream and TextDecoderStream: transform streams over the text codecs, carrying a
// split surrogate pair or an incomplete byte sequence from one chunk to the next.

#include "kiv-js/web/streams/text.h"

#include "kiv-js/web/encoding.h"
#include "kiv-js/web/streams/transform.h"

#include <array>
#include <memory>
#include <optional>

namespace kiv_js::web::streams::text {

namespace {

namespace codec = kiv_core::encoding;

constexpr std::string_view TEXT_LABEL = "text stream";

// The native data of both classes.
class TextStream final : public Object {
public:
    V transform;
    std::shared_ptr<codec::Decoder> decoder;
    void trace(const std::function<void(JSValueConst)>& mark) const override { mark(transform.get()); }
};

Result<void> text_enqueue_bytes(JSContext* ctx, JSValueConst controller, std::string_view bytes) {
    Result<V> buffer =
        js::array_buffer(ctx, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!buffer) return js::thrown();
    Result<V> view = js::new_view(ctx, js::ViewKind::Uint8, buffer->get(), 0, bytes.size());
    if (!view) return js::thrown();
    return transform::enqueue(ctx, controller, view->get());
}

bool text_is_lead(const unsigned char* b) { return b[0] == 0xED && b[1] >= 0xA0 && b[1] <= 0xAF && b[2] >= 0x80 && b[2] <= 0xBF; }
bool text_is_trail(const unsigned char* b) { return b[0] == 0xED && b[1] >= 0xB0 && b[1] <= 0xBF && b[2] >= 0x80 && b[2] <= 0xBF; }
uint16_t text_unit(const unsigned char* b) { return uint16_t(((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F)); }

void text_append_code_point(std::string& out, uint32_t cp) {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
}

// The UTF-8 of a chunk, given the lead surrogate the previous chunk ended with.
std::string text_encode_chunk(std::string_view engine_bytes, std::optional<uint16_t>& pending) {
    const auto* b = reinterpret_cast<const unsigned char*>(engine_bytes.data());
    size_t start = 0, end = engine_bytes.size();
    std::string out;
    if (pending) {
        const uint16_t lead = *pending;
        pending.reset();
        if (end >= 3 && text_is_trail(b)) {
            const uint16_t trail = text_unit(b);
            text_append_code_point(out, 0x10000 + (uint32_t(lead - 0xD800) << 10) + (trail - 0xDC00));
            start = 3;
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    if (end - start >= 3 && text_is_lead(b + end - 3)) {
        pending = text_unit(b + end - 3);
        end -= 3;
    }
    const std::string_view rest = engine_bytes.substr(start, end - start);
    // The engine's bytes are UTF-8 but for lone surrogates, which all start with 0xED.
    if (rest.find('\xED') == std::string_view::npos)
        out += rest;
    else
        out += js::from_wtf8(rest);
    return out;
}

JSValue text_encoder_stream_constructor(JSContext* ctx, JSValueConst new_target, int, JSValueConst*) {
    auto pending = std::make_shared<std::optional<uint16_t>>();
    Result<V> transform_fn = js::closure(
        ctx, {},
        [pending](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
            size_t length = 0;
            const char* raw = JS_ToCStringLen2(c, &length, args[0], 0);
            if (!raw) return js::thrown();
            std::string engine_bytes(raw, length);
            JS_FreeCString(c, raw);
            const std::string out = text_encode_chunk(engine_bytes, *pending);
            if (!out.empty() && !text_enqueue_bytes(c, args[1], out)) return js::thrown();
            return V();
        },
        "transform", 2);
    if (!transform_fn) return JS_EXCEPTION;
    Result<V> flush_fn = js::closure(
        ctx, {},
        [pending](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
            if (!*pending) return V();
            pending->reset();
            if (!text_enqueue_bytes(c, args[0], "\xEF\xBF\xBD")) return js::thrown();
            return V();
        },
        "flush", 1);
    if (!flush_fn) return JS_EXCEPTION;
    transform::Algorithms algorithms{Algo{std::move(*transform_fn), V()}, Algo{std::move(*flush_fn), V()}, Algo{}};
    Result<transform::Made> made = transform::new_transform(ctx, JS_UNDEFINED, std::move(algorithms), 1, V(), 0, V());
    if (!made) return JS_EXCEPTION;
    made->start.resolve(ctx, JS_UNDEFINED);
    auto record = std::make_unique<TextStream>();
    record->transform = std::move(made->stream);
    return finish(instance(ctx, new_target, ClassIndex::TextEncoderStream, std::move(record)));
}

Result<void> text_decode_into(JSContext* ctx, codec::Decoder& decoder, std::span<const uint8_t> bytes, bool stream,
                              JSValueConst controller) {
    tl::expected<std::string, codec::InvalidBytes> text = decoder.decode(bytes, stream);
    if (!text) return tl::unexpected(js::type_error(ctx, "The encoded data was not valid"));
    if (text->empty()) return {};
    Result<V> value = js::string(ctx, *text);
    if (!value) return js::thrown();
    return transform::enqueue(ctx, controller, value->get());
}

JSValue text_decoder_stream_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    Result<codec::Decoder> configured = encoding::decoder_options(ctx, arg(argc, argv, 0), arg(argc, argv, 1));
    if (!configured) return JS_EXCEPTION;
    auto decoder = std::make_shared<codec::Decoder>(*configured);
    Result<V> transform_fn = js::closure(
        ctx, {},
        [decoder](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
            std::optional<std::span<uint8_t>> bytes = js::bytes_of(c, args[0]);
            if (!bytes)
                return tl::unexpected(js::type_error(c, "The provided value is not an ArrayBuffer or ArrayBufferView"));
            const std::vector<uint8_t> copy(bytes->begin(), bytes->end());
            if (!text_decode_into(c, *decoder, copy, true, args[1])) return js::thrown();
            return V();
        },
        "transform", 2);
    if (!transform_fn) return JS_EXCEPTION;
    Result<V> flush_fn = js::closure(
        ctx, {},
        [decoder](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
            if (!text_decode_into(c, *decoder, {}, false, args[0])) return js::thrown();
            return V();
        },
        "flush", 1);
    if (!flush_fn) return JS_EXCEPTION;
    transform::Algorithms algorithms{Algo{std::move(*transform_fn), V()}, Algo{std::move(*flush_fn), V()}, Algo{}};
    Result<transform::Made> made = transform::new_transform(ctx, JS_UNDEFINED, std::move(algorithms), 1, V(), 0, V());
    if (!made) return JS_EXCEPTION;
    made->start.resolve(ctx, JS_UNDEFINED);
    auto record = std::make_unique<TextStream>();
    record->transform = std::move(made->stream);
    record->decoder = decoder;
    return finish(instance(ctx, new_target, ClassIndex::TextDecoderStream, std::move(record)));
}

TextStream* text_record(JSContext* ctx, JSValueConst value) {
    Slot* slot = detail::borrow_slot(ctx, value, TEXT_LABEL);
    if (!slot) return nullptr;
    slot->borrow = 0;
    const auto& held = *slot->data;
    if (typeid(held) != typeid(TextStream)) {
        detail::illegal_invocation(ctx, TEXT_LABEL);
        return nullptr;
    }
    return static_cast<TextStream*>(slot->data.get());
}

JSValue text_encoding(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    TextStream* record = text_record(ctx, this_value);
    if (!record) return JS_EXCEPTION;
    const std::string_view name = record->decoder ? codec::encoding_name(record->decoder->encoding()) : "utf-8";
    return JS_NewStringLen(ctx, name.data(), name.size());
}

JSValue text_fatal(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    TextStream* record = text_record(ctx, this_value);
    if (!record) return JS_EXCEPTION;
    return JS_NewBool(ctx, record->decoder && record->decoder->fatal());
}

JSValue text_ignore_bom(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    TextStream* record = text_record(ctx, this_value);
    if (!record) return JS_EXCEPTION;
    return JS_NewBool(ctx, record->decoder && record->decoder->ignore_bom());
}

JSValue text_side(JSContext* ctx, JSValueConst this_value, const char* name) {
    TextStream* record = text_record(ctx, this_value);
    if (!record) return JS_EXCEPTION;
    V inner = record->transform.copy();
    return finish(js::get(ctx, inner.get(), name));
}

JSValue text_readable(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return text_side(ctx, this_value, "readable");
}

JSValue text_writable(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return text_side(ctx, this_value, "writable");
}

const std::array<Accessor, 3> TEXT_ENCODER_ACCESSORS{{
    {"encoding", text_encoding},
    {"readable", text_readable},
    {"writable", text_writable},
}};
const std::array<Accessor, 5> TEXT_DECODER_ACCESSORS{{
    {"encoding", text_encoding},
    {"fatal", text_fatal},
    {"ignoreBOM", text_ignore_bom},
    {"readable", text_readable},
    {"writable", text_writable},
}};

}  // namespace

std::span<const Spec> classes() {
    static const std::array<Spec, 2> specs{{
        {ClassIndex::TextEncoderStream, std::nullopt, "TextEncoderStream", {}, TEXT_ENCODER_ACCESSORS, {}, {},
         text_encoder_stream_constructor, 0, true},
        {ClassIndex::TextDecoderStream, std::nullopt, "TextDecoderStream", {}, TEXT_DECODER_ACCESSORS, {}, {},
         text_decoder_stream_constructor, 0, true},
    }};
    return specs;
}

}  // namespace kiv_js::web::streams::text
