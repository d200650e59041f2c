#include "kiv-js/web/encoding.h"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace kiv_js::web::encoding {

namespace {

namespace codec = kiv_core::encoding;
using js::Result;
using js::V;

constexpr std::string_view ENCODER_LABEL = "TextEncoder";
constexpr std::string_view DECODER_LABEL = "TextDecoder";

JSValueConst encoding_arg(int argc, JSValueConst* argv, int index) { return index < argc ? argv[index] : JS_UNDEFINED; }

Result<V> uint8_array_of(JSContext* ctx, std::span<const uint8_t> bytes) {
    Result<V> buffer = js::array_buffer(ctx, bytes);
    if (!buffer) return js::thrown();
    return js::new_view(ctx, js::ViewKind::Uint8, buffer->get(), 0, bytes.size());
}

// --- TextEncoder ---

JSValue encoder_constructor(JSContext* ctx, JSValueConst new_target, int, JSValueConst*) {
    Result<V> made = instance(ctx, new_target, ClassIndex::TextEncoder, std::make_unique<Encoder>());
    return made ? made->release() : JS_EXCEPTION;
}

JSValue encoder_encoding(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto encoder = data<Encoder>(ctx, this_value, ENCODER_LABEL);
    if (!encoder) return JS_EXCEPTION;
    return JS_NewString(ctx, "utf-8");
}

JSValue encoder_encode(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    {
        auto encoder = data<Encoder>(ctx, this_value, ENCODER_LABEL);
        if (!encoder) return JS_EXCEPTION;
    }
    JSValueConst input = encoding_arg(argc, argv, 0);
    std::string text;
    if (!JS_IsUndefined(input)) {
        Result<std::string> converted = js::to_string(ctx, input);
        if (!converted) return JS_EXCEPTION;
        text = std::move(*converted);
    }
    Result<V> out = uint8_array_of(ctx, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return out ? out->release() : JS_EXCEPTION;
}

JSValue encoder_encode_into(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    {
        auto encoder = data<Encoder>(ctx, this_value, ENCODER_LABEL);
        if (!encoder) return JS_EXCEPTION;
    }
    Result<std::string> source = js::to_string(ctx, encoding_arg(argc, argv, 0));
    if (!source) return JS_EXCEPTION;
    JSValueConst destination = encoding_arg(argc, argv, 1);
    if (js::view_kind(ctx, destination) != js::ViewKind::Uint8)
        return js::type_error(ctx, "encodeInto needs a Uint8Array"), JS_EXCEPTION;
    // A detached destination has no bytes and takes nothing.
    std::span<uint8_t> room = js::bytes_of(ctx, destination).value_or(std::span<uint8_t>());
    const codec::EncodeIntoResult result = codec::encode_into(*source, room);
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return JS_EXCEPTION;
    // `define` is true when it failed.
    if (!js::define_property(ctx, object.get(), "read", V::take(ctx, JS_NewFloat64(ctx, double(result.read))), true) ||
        !js::define_property(ctx, object.get(), "written", V::take(ctx, JS_NewFloat64(ctx, double(result.written))), true))
        return JS_EXCEPTION;
    return object.release();
}

// --- TextDecoder ---

JSValue decoder_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    Result<codec::Decoder> state = decoder_options(ctx, encoding_arg(argc, argv, 0), encoding_arg(argc, argv, 1));
    if (!state) return JS_EXCEPTION;
    Result<V> made = instance(ctx, new_target, ClassIndex::TextDecoder, std::make_unique<Decoder>(*state));
    return made ? made->release() : JS_EXCEPTION;
}

JSValue decoder_encoding(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto decoder = data<Decoder>(ctx, this_value, DECODER_LABEL);
    if (!decoder) return JS_EXCEPTION;
    const std::string_view name = codec::encoding_name((*decoder)->state.encoding());
    return JS_NewStringLen(ctx, name.data(), name.size());
}

JSValue decoder_fatal(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto decoder = data<Decoder>(ctx, this_value, DECODER_LABEL);
    if (!decoder) return JS_EXCEPTION;
    return JS_NewBool(ctx, (*decoder)->state.fatal());
}

JSValue decoder_ignore_bom(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto decoder = data<Decoder>(ctx, this_value, DECODER_LABEL);
    if (!decoder) return JS_EXCEPTION;
    return JS_NewBool(ctx, (*decoder)->state.ignore_bom());
}

JSValue decoder_decode(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    bool stream = false;
    if (argc >= 2 && JS_IsObject(argv[1])) {
        Result<V> flag = js::get(ctx, argv[1], "stream");
        if (!flag) return JS_EXCEPTION;
        stream = JS_ToBool(ctx, flag->get()) == 1;
    }
    JSValueConst input = encoding_arg(argc, argv, 0);
    std::vector<uint8_t> bytes;
    if (!JS_IsUndefined(input)) {
        // A view's own range is copied; the engine's memory is not held while decoding.
        std::optional<std::span<uint8_t>> source = js::bytes_of(ctx, input);
        if (!source) return js::type_error(ctx, "The provided value is not an ArrayBuffer or ArrayBufferView"), JS_EXCEPTION;
        bytes.assign(source->begin(), source->end());
    }
    std::string text;
    {
        auto decoder = data<Decoder>(ctx, this_value, DECODER_LABEL);
        if (!decoder) return JS_EXCEPTION;
        auto decoded = (*decoder)->decode(bytes, stream);
        if (!decoded) {
            decoder->release();
            return js::type_error(ctx, "The encoded data was not valid"), JS_EXCEPTION;
        }
        text = std::move(*decoded);
    }
    Result<V> out = js::string(ctx, text);
    return out ? out->release() : JS_EXCEPTION;
}

// --- Class descriptions ---

const std::array<Method, 2> ENCODER_METHODS{{
    {"encode", encoder_encode, 0},
    {"encodeInto", encoder_encode_into, 2},
}};
const std::array<Accessor, 1> ENCODER_ACCESSORS{{{"encoding", encoder_encoding}}};
const std::array<Method, 1> DECODER_METHODS{{{"decode", decoder_decode, 0}}};
const std::array<Accessor, 3> DECODER_ACCESSORS{{
    {"encoding", decoder_encoding},
    {"fatal", decoder_fatal},
    {"ignoreBOM", decoder_ignore_bom},
}};

}  // namespace

std::span<const Spec> classes() {
    static const std::array<Spec, 2> specs{{
        {ClassIndex::TextEncoder, std::nullopt, "TextEncoder", ENCODER_METHODS, ENCODER_ACCESSORS, {}, {},
         encoder_constructor, 0, true},
        {ClassIndex::TextDecoder, std::nullopt, "TextDecoder", DECODER_METHODS, DECODER_ACCESSORS, {}, {},
         decoder_constructor, 0, true},
    }};
    return specs;
}

Result<codec::Decoder> decoder_options(JSContext* ctx, JSValueConst label, JSValueConst options) {
    codec::Encoding encoding = codec::Encoding::Utf8;
    if (!JS_IsUndefined(label)) {
        Result<std::string> text = js::to_string(ctx, label);
        if (!text) return js::thrown();
        std::optional<codec::Encoding> found = codec::encoding_for_label(*text);
        if (!found) return tl::unexpected(js::range_error(ctx, fmt::format("The encoding \"{}\" is not supported", *text)));
        encoding = *found;
    }
    bool fatal = false;
    bool ignore_bom = false;
    if (JS_IsObject(options)) {
        Result<V> fatal_value = js::get(ctx, options, "fatal");
        if (!fatal_value) return js::thrown();
        Result<V> ignore_value = js::get(ctx, options, "ignoreBOM");
        if (!ignore_value) return js::thrown();
        fatal = JS_ToBool(ctx, fatal_value->get()) == 1;
        ignore_bom = JS_ToBool(ctx, ignore_value->get()) == 1;
    } else if (!JS_IsUndefined(options) && !JS_IsNull(options)) {
        return tl::unexpected(js::type_error(ctx, "TextDecoder options must be an object"));
    }
    return codec::Decoder(encoding, fatal, ignore_bom);
}

}  // namespace kiv_js::web::encoding
