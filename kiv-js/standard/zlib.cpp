#include "kiv-js/standard/zlib.h"

#include "kiv-js/standard/bounds.h"
#include "kiv-js/standard/standard.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace kiv_js::standard::zlib {

namespace {

namespace js = web::js;
using bounds::RuntimeBytes;
using js::Result;
using js::Throw;
using js::V;

enum class Codec : uint8_t { Deflate, Raw, Gzip, Brotli, Zstd };

struct Entry {
    const char* name;
    Codec codec;
    bool compress;
    bool sync;
};

constexpr std::array<Entry, 20> ENTRIES{{
    {"deflate", Codec::Deflate, true, false},        {"deflateSync", Codec::Deflate, true, true},
    {"deflateRaw", Codec::Raw, true, false},         {"deflateRawSync", Codec::Raw, true, true},
    {"gzip", Codec::Gzip, true, false},              {"gzipSync", Codec::Gzip, true, true},
    {"brotliCompress", Codec::Brotli, true, false},  {"brotliCompressSync", Codec::Brotli, true, true},
    {"zstdCompress", Codec::Zstd, true, false},      {"zstdCompressSync", Codec::Zstd, true, true},
    {"inflate", Codec::Deflate, false, false},       {"inflateSync", Codec::Deflate, false, true},
    {"inflateRaw", Codec::Raw, false, false},        {"inflateRawSync", Codec::Raw, false, true},
    {"gunzip", Codec::Gzip, false, false},           {"gunzipSync", Codec::Gzip, false, true},
    {"brotliDecompress", Codec::Brotli, false, false}, {"brotliDecompressSync", Codec::Brotli, false, true},
    {"zstdDecompress", Codec::Zstd, false, false},   {"zstdDecompressSync", Codec::Zstd, false, true},
}};

constexpr size_t CHUNK = 64 * 1024;
// Zstandard frames name their own window; a larger one would make the decoder allocate outside
// the VM's heap before the output cap could stop it.
constexpr int ZSTD_WINDOW_LOG_MAX = 24;

Throw codec_error(JSContext* ctx, std::string_view message, std::string_view code) {
    V error = V::take(ctx, JS_NewError(ctx));
    if (auto m = js::string(ctx, message)) JS_DefinePropertyValueStr(ctx, error.get(), "message", m->release(), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    if (auto c = js::string(ctx, code)) js::define_property(ctx, error.get(), "code", std::move(*c), true);
    JS_Throw(ctx, error.release());
    return {};
}

Throw too_large(JSContext* ctx, uint64_t cap) {
    V error = js::range_error_value(ctx, fmt::format("Cannot create a Buffer larger than {} bytes", cap));
    if (auto c = js::string(ctx, "ERR_BUFFER_TOO_LARGE")) js::define_property(ctx, error.get(), "code", std::move(*c), true);
    JS_Throw(ctx, error.release());
    return {};
}

struct Options {
    int level = -1;
    uint64_t cap = std::numeric_limits<uint64_t>::max();
};

Result<Options> read_options(JSContext* ctx, JSValueConst value, Codec codec) {
    Options out;
    if (!JS_IsObject(value)) return out;
    auto level = js::get(ctx, value, "level");
    if (!level) return js::thrown();
    if (!level->is_undefined()) {
        int32_t n = 0;
        if (JS_ToInt32(ctx, &n, level->get()) < 0) return js::thrown();
        out.level = n;
    }
    if (codec == Codec::Brotli) {
        // Node names Brotli's quality among its params; a plain `quality` is taken too.
        auto quality = js::get(ctx, value, "quality");
        if (!quality) return js::thrown();
        if (!quality->is_undefined()) {
            int32_t n = 0;
            if (JS_ToInt32(ctx, &n, quality->get()) < 0) return js::thrown();
            out.level = n;
        }
    }
    auto cap = js::get(ctx, value, "maxOutputLength");
    if (!cap) return js::thrown();
    if (!cap->is_undefined()) {
        auto [failed, n] = js::to_number(ctx, cap->get());
        if (failed) return js::thrown();
        if (std::isnan(n) || n < 1) return tl::unexpected(js::range_error(ctx, "options.maxOutputLength must be at least 1"));
        if (n < 1.8e19) out.cap = static_cast<uint64_t>(n);
    }
    return out;
}

Result<void> deflate_into(JSContext* ctx, Codec codec, std::span<const uint8_t> input, const Options& options, RuntimeBytes& out) {
    z_stream s{};
    const int bits = codec == Codec::Raw ? -15 : codec == Codec::Gzip ? 31 : 15;
    const int level = options.level < -1 || options.level > 9 ? -2 : options.level;
    if (level == -2) return tl::unexpected(js::range_error(ctx, "zlib: the level lies between -1 and 9"));
    if (deflateInit2(&s, level, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return tl::unexpected(codec_error(ctx, "zlib: could not start", "Z_STREAM_ERROR"));
    s.next_in = const_cast<Bytef*>(input.data());
    s.avail_in = static_cast<uInt>(input.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (!out.reserve(CHUNK)) {
            deflateEnd(&s);
            return js::thrown();
        }
        s.next_out = out.end();
        s.avail_out = static_cast<uInt>(std::min<size_t>(out.room(), std::numeric_limits<uInt>::max()));
        const uInt before = s.avail_out;
        rc = deflate(&s, Z_FINISH);
        out.grow(before - s.avail_out);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            deflateEnd(&s);
            return tl::unexpected(codec_error(ctx, "zlib: compression failed", "Z_STREAM_ERROR"));
        }
    }
    deflateEnd(&s);
    return {};
}

Result<void> inflate_into(JSContext* ctx, Codec codec, std::span<const uint8_t> input, uint64_t cap, RuntimeBytes& out) {
    z_stream s{};
    const int bits = codec == Codec::Raw ? -15 : codec == Codec::Gzip ? 31 : 15;
    if (inflateInit2(&s, bits) != Z_OK) return tl::unexpected(codec_error(ctx, "zlib: could not start", "Z_STREAM_ERROR"));
    s.next_in = const_cast<Bytef*>(input.data());
    s.avail_in = static_cast<uInt>(input.size());
    for (;;) {
        // Never ask for more than the cap allows plus one byte: that byte tells a full output from
        // an overflowing one without producing the rest.
        const uint64_t left = cap - std::min<uint64_t>(cap, out.size());
        const size_t want = static_cast<size_t>(std::min<uint64_t>(CHUNK, left + 1));
        if (!out.reserve(want)) {
            inflateEnd(&s);
            return js::thrown();
        }
        s.next_out = out.end();
        s.avail_out = static_cast<uInt>(want);
        const int rc = inflate(&s, Z_NO_FLUSH);
        out.grow(want - s.avail_out);
        if (out.size() > cap) {
            inflateEnd(&s);
            return tl::unexpected(too_large(ctx, cap));
        }
        if (rc == Z_STREAM_END) break;
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR) {
            const std::string message = s.msg ? s.msg : "invalid data";
            inflateEnd(&s);
            return tl::unexpected(codec_error(ctx, message, rc == Z_MEM_ERROR ? "Z_MEM_ERROR" : "Z_DATA_ERROR"));
        }
        if (rc == Z_BUF_ERROR && s.avail_in == 0 && s.avail_out != 0) {
            inflateEnd(&s);
            return tl::unexpected(codec_error(ctx, "unexpected end of file", "Z_BUF_ERROR"));
        }
    }
    inflateEnd(&s);
    return {};
}

Result<void> brotli_into(JSContext* ctx, bool compress, std::span<const uint8_t> input, const Options& options, RuntimeBytes& out) {
    if (compress) {
        const int quality = options.level < 0 ? BROTLI_DEFAULT_QUALITY : std::min(options.level, BROTLI_MAX_QUALITY);
        size_t bound = BrotliEncoderMaxCompressedSize(input.size());
        if (bound == 0) bound = input.size() + 1024;
        if (!out.reserve(bound)) return js::thrown();
        size_t produced = out.room();
        if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(), input.data(), &produced, out.end()))
            return tl::unexpected(codec_error(ctx, "brotli: compression failed", "ERR_BROTLI_COMPRESSION_FAILED"));
        out.grow(produced);
        return {};
    }
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return tl::unexpected(js::internal_error(ctx, "out of memory"));
    size_t available_in = input.size();
    const uint8_t* next_in = input.data();
    for (;;) {
        const uint64_t left = options.cap - std::min<uint64_t>(options.cap, out.size());
        size_t want = static_cast<size_t>(std::min<uint64_t>(CHUNK, left + 1));
        if (!out.reserve(want)) {
            BrotliDecoderDestroyInstance(state);
            return js::thrown();
        }
        size_t available_out = want;
        uint8_t* next_out = out.end();
        const BrotliDecoderResult rc = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.grow(want - available_out);
        if (out.size() > options.cap) {
            BrotliDecoderDestroyInstance(state);
            return tl::unexpected(too_large(ctx, options.cap));
        }
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) break;
        if (rc == BROTLI_DECODER_RESULT_ERROR) {
            const std::string message = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
            BrotliDecoderDestroyInstance(state);
            return tl::unexpected(codec_error(ctx, "brotli: " + message, "ERR_BROTLI_DECOMPRESSION_FAILED"));
        }
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
            BrotliDecoderDestroyInstance(state);
            return tl::unexpected(codec_error(ctx, "unexpected end of file", "Z_BUF_ERROR"));
        }
    }
    BrotliDecoderDestroyInstance(state);
    return {};
}

Result<void> zstd_into(JSContext* ctx, bool compress, std::span<const uint8_t> input, const Options& options, RuntimeBytes& out) {
    if (compress) {
        const size_t bound = ZSTD_compressBound(input.size());
        if (!out.reserve(bound)) return js::thrown();
        const int level = options.level < 0 ? ZSTD_CLEVEL_DEFAULT : std::min(options.level, ZSTD_maxCLevel());
        const size_t produced = ZSTD_compress(out.end(), out.room(), input.data(), input.size(), level);
        if (ZSTD_isError(produced)) return tl::unexpected(codec_error(ctx, std::string("zstd: ") + ZSTD_getErrorName(produced), "ERR_ZSTD_COMPRESSION_FAILED"));
        out.grow(produced);
        return {};
    }
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    if (!dctx) return tl::unexpected(js::internal_error(ctx, "out of memory"));
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG_MAX);
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    size_t last = 1;
    for (;;) {
        const uint64_t left = options.cap - std::min<uint64_t>(options.cap, out.size());
        const size_t want = static_cast<size_t>(std::min<uint64_t>(CHUNK, left + 1));
        if (!out.reserve(want)) {
            ZSTD_freeDCtx(dctx);
            return js::thrown();
        }
        ZSTD_outBuffer o{out.end(), want, 0};
        last = ZSTD_decompressStream(dctx, &o, &in);
        out.grow(o.pos);
        if (ZSTD_isError(last)) {
            const std::string message = ZSTD_getErrorName(last);
            ZSTD_freeDCtx(dctx);
            return tl::unexpected(codec_error(ctx, "zstd: " + message, "ERR_ZSTD_DECOMPRESSION_FAILED"));
        }
        if (out.size() > options.cap) {
            ZSTD_freeDCtx(dctx);
            return tl::unexpected(too_large(ctx, options.cap));
        }
        if (last == 0 && in.pos == in.size) break;
        if (in.pos == in.size && o.pos < o.size) {
            ZSTD_freeDCtx(dctx);
            return tl::unexpected(codec_error(ctx, "unexpected end of file", "Z_BUF_ERROR"));
        }
    }
    ZSTD_freeDCtx(dctx);
    return {};
}

Result<V> run(JSContext* ctx, const Entry& entry, JSValueConst data, JSValueConst options_value) {
    std::string holder;
    auto input = bounds::input_bytes(ctx, data, holder, entry.name);
    if (!input) return js::thrown();
    auto options = read_options(ctx, options_value, entry.codec);
    if (!options) return js::thrown();
    RuntimeBytes out(ctx);
    Result<void> done;
    switch (entry.codec) {
    case Codec::Deflate:
    case Codec::Raw:
    case Codec::Gzip:
        done = entry.compress ? deflate_into(ctx, entry.codec, *input, *options, out)
                              : inflate_into(ctx, entry.codec, *input, options->cap, out);
        break;
    case Codec::Brotli:
        done = brotli_into(ctx, entry.compress, *input, *options, out);
        break;
    case Codec::Zstd:
        done = zstd_into(ctx, entry.compress, *input, *options, out);
        break;
    }
    if (!done) return js::thrown();
    return out.take_array();
}

JSValue callback_job(JSContext* ctx, int argc, JSValueConst* argv) {
    // (callback, error, result)
    JSValueConst args[2] = {argc > 1 ? argv[1] : JS_NULL, argc > 2 ? argv[2] : JS_UNDEFINED};
    JSValue out = JS_Call(ctx, argv[0], JS_UNDEFINED, JS_IsNull(args[0]) ? 2 : 1, args);
    if (JS_IsException(out)) return JS_EXCEPTION;
    JS_FreeValue(ctx, out);
    return JS_UNDEFINED;
}

JSValue library_call(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) {
    const Entry& entry = ENTRIES[static_cast<size_t>(magic)];
    js::Args args{argc, argv};
    if (entry.sync) {
        auto out = run(ctx, entry, args[0], args[1]);
        return out ? out->release() : JS_EXCEPTION;
    }
    // The callback is the last argument; options sit between when there are three.
    JSValueConst callback = argc >= 2 ? argv[argc - 1] : JS_UNDEFINED;
    if (!JS_IsFunction(ctx, callback)) {
        js::type_error(ctx, fmt::format("zlib.{}: the callback is a function", entry.name));
        return JS_EXCEPTION;
    }
    auto out = run(ctx, entry, args[0], argc >= 3 ? argv[1] : JS_UNDEFINED);
    V error = out ? V::take(ctx, JS_NULL) : js::take_exception(ctx);
    V result = out ? std::move(*out) : V();
    if (js::is_uncatchable(ctx, error.get())) {
        JS_Throw(ctx, error.release());
        return JS_EXCEPTION;
    }
    JSValueConst job_args[3] = {callback, error.get(), result.get()};
    JS_EnqueueJob(ctx, callback_job, 3, job_args);
    return JS_UNDEFINED;
}

// The cap the caller may only lower: a fresh options object with `maxOutputLength` set.
Result<V> bounded(JSContext* ctx, V wrapped, bool callback_form, std::string_view name) {
    std::vector<V> held;
    held.push_back(std::move(wrapped));
    return js::closure(
        ctx, std::move(held),
        [callback_form](JSContext* c, std::span<V> fn, js::Args args) -> Result<V> {
            JSValueConst data = args[0];
            JSValueConst given = JS_UNDEFINED;
            JSValueConst callback = JS_UNDEFINED;
            if (callback_form) {
                if (args.size() >= 2) callback = args[args.size() - 1];
                if (args.size() >= 3) given = args[1];
            } else {
                given = args[1];
            }
            uint64_t cap = bounds::output_limit(c);
            V options = V::take(c, JS_NewObject(c));
            if (options.is_exception()) return js::thrown();
            if (JS_IsObject(given)) {
                auto fields = js::record(c, given);
                if (!fields) return js::thrown();
                for (auto& [key, value] : *fields)
                    if (JS_SetPropertyStr(c, options.get(), js::cstr(key).c_str(), value.release()) < 0) return js::thrown();
                auto requested = js::get(c, given, "maxOutputLength");
                if (!requested) return js::thrown();
                if (!requested->is_undefined()) {
                    if (!JS_IsNumber(requested->get()))
                        return tl::unexpected(js::type_error(c, "options.maxOutputLength must be a number"));
                    double n = 0;
                    JS_ToFloat64(c, &n, requested->get());
                    if (std::isnan(n) || n < 0)
                        return tl::unexpected(js::range_error(c, "options.maxOutputLength must be a non-negative number"));
                    if (std::trunc(n) < static_cast<double>(cap)) cap = static_cast<uint64_t>(std::trunc(n));
                }
            }
            if (JS_SetPropertyStr(c, options.get(), "maxOutputLength", JS_NewFloat64(c, static_cast<double>(cap))) < 0)
                return js::thrown();
            std::vector<JSValueConst> list{data, options.get()};
            if (callback_form) list.push_back(callback);
            return js::call(c, fn[0].get(), JS_UNDEFINED, list);
        },
        name, callback_form ? 3 : 2);
}

int init_zlib_module(JSContext* ctx, JSModuleDef* m) {
    auto object = module_object(ctx);
    if (!object) return -1;
    for (const Entry& entry : ENTRIES) {
        V value = V::take(ctx, JS_GetPropertyStr(ctx, object->get(), entry.name));
        if (value.is_exception()) return -1;
        if (JS_SetModuleExport(ctx, m, entry.name, value.release()) < 0) return -1;
    }
    return JS_SetModuleExport(ctx, m, "default", object->release());
}

// --- crypto ---

JSValue random_bytes(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto [failed, size] = js::to_index(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (failed) return JS_EXCEPTION;
    RuntimeBytes out(ctx);
    if (!out.reserve(std::max<uint64_t>(size, 1))) return JS_EXCEPTION;
    if (size > 0 && RAND_bytes(out.end(), static_cast<int>(std::min<uint64_t>(size, INT32_MAX))) != 1) {
        js::internal_error(ctx, "crypto.randomBytes: the system has no randomness to give");
        return JS_EXCEPTION;
    }
    out.grow(size);
    auto array = out.take_array();
    if (!array) return JS_EXCEPTION;
    if (argc > 1 && JS_IsFunction(ctx, argv[1])) {
        V none = V::take(ctx, JS_NULL);
        JSValueConst job_args[3] = {argv[1], none.get(), array->get()};
        JS_EnqueueJob(ctx, callback_job, 3, job_args);
        return JS_UNDEFINED;
    }
    return array->release();
}

JSValue random_uuid(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    std::array<uint8_t, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        js::internal_error(ctx, "crypto.randomUUID: the system has no randomness to give");
        return JS_EXCEPTION;
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    std::string text;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text += fmt::format("{:02x}", b[i]);
    }
    return JS_NewStringLen(ctx, text.data(), text.size());
}

JSValue get_random_values(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JSValueConst target = argc > 0 ? argv[0] : JS_UNDEFINED;
    auto v = js::view(ctx, target);
    if (!v || v->kind == js::ViewKind::DataView || v->kind == js::ViewKind::Float32 || v->kind == js::ViewKind::Float64) {
        js::type_error(ctx, "crypto.getRandomValues: the argument is an integer TypedArray");
        return JS_EXCEPTION;
    }
    if (v->length > 65536) {
        auto e = js::dom_exception(ctx, fmt::format("crypto.getRandomValues: {} bytes is over the limit of 65536", v->length),
                                   "QuotaExceededError");
        if (e) JS_Throw(ctx, e->release());
        else if (JS_IsNull(JS_GetException(ctx))) js::range_error(ctx, "crypto.getRandomValues: over 65536 bytes");
        return JS_EXCEPTION;
    }
    auto bytes = js::bytes_of(ctx, target);
    if (bytes && !bytes->empty() && RAND_bytes(bytes->data(), static_cast<int>(bytes->size())) != 1) {
        js::internal_error(ctx, "crypto.getRandomValues: the system has no randomness to give");
        return JS_EXCEPTION;
    }
    return JS_DupValue(ctx, target);
}

int init_crypto_module(JSContext* ctx, JSModuleDef* m) {
    auto object = crypto_library(ctx);
    if (!object) return -1;
    if (!bounds::guard_random_bytes(ctx, object->get())) return -1;
    auto fields = js::record(ctx, object->get());
    if (!fields) return -1;
    for (auto& [name, value] : *fields)
        if (JS_SetModuleExport(ctx, m, name.c_str(), value.release()) < 0) return -1;
    return JS_SetModuleExport(ctx, m, "default", object->release());
}

constexpr std::array<const char*, 3> CRYPTO_NAMES{"randomBytes", "randomUUID", "getRandomValues"};

}  // namespace

Result<V> library(JSContext* ctx) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return js::thrown();
    for (size_t i = 0; i < ENTRIES.size(); ++i) {
        JSValue fn = JS_NewCFunctionMagic(ctx, library_call, ENTRIES[i].name, ENTRIES[i].sync ? 2 : 3,
                                          JS_CFUNC_generic_magic, static_cast<int>(i));
        if (JS_IsException(fn) || JS_SetPropertyStr(ctx, object.get(), ENTRIES[i].name, fn) < 0) return js::thrown();
    }
    return object;
}

Result<V> module_object(JSContext* ctx) {
    auto lib = library(ctx);
    if (!lib) return js::thrown();
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return js::thrown();
    for (const Entry& entry : ENTRIES) {
        auto fn = js::get(ctx, lib->get(), entry.name);
        if (!fn) return js::thrown();
        V value;
        if (entry.compress) {
            value = std::move(*fn);
        } else {
            auto wrapped = bounded(ctx, std::move(*fn), !entry.sync, entry.name);
            if (!wrapped) return js::thrown();
            value = std::move(*wrapped);
        }
        if (JS_SetPropertyStr(ctx, object.get(), entry.name, value.release()) < 0) return js::thrown();
    }
    return object;
}

JSModuleDef* declare_module(JSContext* ctx) {
    std::vector<std::string> names;
    for (const Entry& entry : ENTRIES) names.emplace_back(entry.name);
    names.emplace_back("default");
    return object_module(ctx, "zlib", init_zlib_module, names);
}

Result<V> crypto_library(JSContext* ctx) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return js::thrown();
    const std::array<std::pair<JSCFunction*, int>, 3> functions{{{random_bytes, 2}, {random_uuid, 0}, {get_random_values, 1}}};
    for (size_t i = 0; i < functions.size(); ++i) {
        JSValue fn = JS_NewCFunction2(ctx, functions[i].first, CRYPTO_NAMES[i], functions[i].second, JS_CFUNC_generic, 0);
        if (JS_IsException(fn) || JS_SetPropertyStr(ctx, object.get(), CRYPTO_NAMES[i], fn) < 0) return js::thrown();
    }
    return object;
}

JSModuleDef* declare_crypto_module(JSContext* ctx) {
    std::vector<std::string> names(CRYPTO_NAMES.begin(), CRYPTO_NAMES.end());
    names.emplace_back("default");
    return object_module(ctx, "crypto", init_crypto_module, names);
}

}  // namespace kiv_js::standard::zlib
