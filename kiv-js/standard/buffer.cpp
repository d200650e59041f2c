#include "kiv-js/standard/buffer.h"

#include "kiv-core/text/unicode.h"

#include "kiv-js/standard/bounds.h"
#include "kiv-js/standard/standard.h"

#include <sodium.h>

#include <string>

namespace kiv_js::standard::buffer {

namespace {

namespace js = web::js;
using js::Result;
using js::V;

enum class Encoding : uint8_t { Utf8, Hex, Base64, Base64Url, Latin1, Ascii, Utf16le };

std::optional<Encoding> encoding_of(JSContext* ctx, JSValueConst value) {
    if (JS_IsUndefined(value) || JS_IsNull(value)) return Encoding::Utf8;
    auto name = js::to_string(ctx, value);
    if (!name) return std::nullopt;
    std::string n;
    for (char c : *name) n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (n == "utf8" || n == "utf-8") return Encoding::Utf8;
    if (n == "hex") return Encoding::Hex;
    if (n == "base64") return Encoding::Base64;
    if (n == "base64url") return Encoding::Base64Url;
    if (n == "latin1" || n == "binary") return Encoding::Latin1;
    if (n == "ascii") return Encoding::Ascii;
    if (n == "utf16le" || n == "utf-16le" || n == "ucs2" || n == "ucs-2") return Encoding::Utf16le;
    js::type_error(ctx, "Unknown encoding: " + *name);
    return std::nullopt;
}

// UTF-8 text as UTF-16 code units.
std::u16string utf16_of(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = c;
        size_t len = 1;
        if (c >= 0xF0) {
            cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
            len = 4;
        } else if (c >= 0xE0) {
            cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            len = 3;
        } else if (c >= 0xC0) {
            cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
            len = 2;
        }
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string encode_text(std::string_view text, Encoding encoding) {
    std::string out;
    switch (encoding) {
    case Encoding::Utf8:
        return std::string(text);
    case Encoding::Hex:
        // Node stops at the first pair that is not hex.
        for (size_t i = 0; i + 1 < text.size(); i += 2) {
            const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
            if (hi < 0 || lo < 0) break;
            out.push_back(static_cast<char>(hi * 16 + lo));
        }
        return out;
    case Encoding::Base64:
    case Encoding::Base64Url: {
        // Lenient like Node: either alphabet, padding optional, other characters skipped.
        std::string clean;
        for (char c : text) {
            if (c == '-') c = '+';
            if (c == '_') c = '/';
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/') clean.push_back(c);
            if (c == '=') break;
        }
        while (clean.size() % 4 != 0) clean.push_back('=');
        if (clean.size() % 4 == 0 && clean.size() >= 4 && clean[clean.size() - 3] == '=') clean.resize(clean.size() - 4);
        out.resize(clean.size() / 4 * 3 + 3);
        size_t produced = 0;
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), clean.data(), clean.size(), nullptr,
                              &produced, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
            produced = 0;
        out.resize(produced);
        return out;
    }
    case Encoding::Latin1:
    case Encoding::Ascii:
        for (char16_t u : utf16_of(text)) out.push_back(static_cast<char>(u & 0xFF));
        return out;
    case Encoding::Utf16le:
        for (char16_t u : utf16_of(text)) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        }
        return out;
    }
    return out;
}

std::string decode_bytes(std::span<const uint8_t> bytes, Encoding encoding) {
    std::string out;
    switch (encoding) {
    case Encoding::Utf8:
        return js::from_wtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    case Encoding::Hex:
        for (uint8_t b : bytes) {
            out.push_back("0123456789abcdef"[b >> 4]);
            out.push_back("0123456789abcdef"[b & 15]);
        }
        return out;
    case Encoding::Base64:
    case Encoding::Base64Url: {
        const int variant = encoding == Encoding::Base64 ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_URLSAFE_NO_PADDING;
        out.resize(sodium_base64_encoded_len(bytes.size(), variant));
        sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
        out.resize(std::strlen(out.c_str()));
        return out;
    }
    case Encoding::Latin1:
        for (uint8_t b : bytes) kiv_core::text::append_utf8(out, b);
        return out;
    case Encoding::Ascii:
        for (uint8_t b : bytes) kiv_core::text::append_utf8(out, b & 0x7F);
        return out;
    case Encoding::Utf16le: {
        std::u16string units;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        for (size_t i = 0; i < units.size(); ++i) {
            char32_t cp = units[i];
            if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            } else if (cp >= 0xD800 && cp < 0xE000) {
                cp = 0xFFFD;
            }
            kiv_core::text::append_utf8(out, cp);
        }
        return out;
    }
    }
    return out;
}

// encode(text, encoding) → Uint8Array of the text's bytes, from the runtime's allocator.
JSValue native_encode(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    js::Args args{argc, argv};
    auto text = js::to_string(ctx, args[0]);
    if (!text) return JS_EXCEPTION;
    auto encoding = encoding_of(ctx, args[1]);
    if (!encoding) return JS_EXCEPTION;
    const std::string bytes = encode_text(*text, *encoding);
    bounds::RuntimeBytes out(ctx);
    if (!out.append(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) return JS_EXCEPTION;
    auto array = out.take_array();
    return array ? array->release() : JS_EXCEPTION;
}

// decode(bytes, encoding, start, end) → text.
JSValue native_decode(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    js::Args args{argc, argv};
    auto bytes = js::bytes_of(ctx, args[0]);
    if (!bytes) return js::type_error(ctx, "not a buffer"), JS_EXCEPTION;
    auto encoding = encoding_of(ctx, args[1]);
    if (!encoding) return JS_EXCEPTION;
    auto [f1, start] = js::to_index(ctx, args[2]);
    auto [f2, end] = js::to_index(ctx, args[3]);
    if (f1 || f2) return JS_EXCEPTION;
    end = std::min<uint64_t>(end, bytes->size());
    start = std::min<uint64_t>(start, end);
    const std::string text = decode_bytes(bytes->subspan(start, end - start), *encoding);
    return JS_NewStringLen(ctx, text.data(), text.size());
}

// The class itself, written in script over the two natives above.
constexpr std::string_view BUFFER_SOURCE = R"((encode, decode) => {
  'use strict';
  const isString = (v) => typeof v === 'string';
  class Buffer extends Uint8Array {
    static alloc(size, fill, encoding) {
      if (typeof size !== 'number') throw new TypeError('The "size" argument must be of type number');
      if (size < 0 || size !== size) throw new RangeError('The value of "size" is out of range');
      const b = new Buffer(size);
      if (fill !== undefined && fill !== 0 && size > 0) b.fill(fill, 0, size, encoding);
      return b;
    }
    static allocUnsafe(size) { return Buffer.alloc(size); }
    static allocUnsafeSlow(size) { return Buffer.alloc(size); }
    static from(value, encodingOrOffset, length) {
      if (isString(value)) { const bytes = encode(value, encodingOrOffset); return new Buffer(bytes.buffer, 0, bytes.length); }
      if (value instanceof ArrayBuffer) {
        const offset = encodingOrOffset === undefined ? 0 : Number(encodingOrOffset);
        const count = length === undefined ? value.byteLength - offset : Number(length);
        return new Buffer(value, offset, count);
      }
      if (ArrayBuffer.isView(value)) {
        const copy = new Buffer(value.byteLength);
        copy.set(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
        return copy;
      }
      if (value && typeof value === 'object') {
        if (value.type === 'Buffer' && Array.isArray(value.data)) return Buffer.from(value.data);
        if (typeof value.length === 'number') {
          const b = new Buffer(value.length);
          for (let i = 0; i < value.length; i++) b[i] = value[i] & 255;
          return b;
        }
      }
      throw new TypeError('The first argument must be of type string or an instance of Buffer, ArrayBuffer, or Array or an Array-like Object.');
    }
    static isBuffer(value) { return value instanceof Buffer; }
    static isEncoding(encoding) { try { encode('', encoding); return true; } catch { return false; } }
    static byteLength(value, encoding) {
      if (isString(value)) return encode(value, encoding).length;
      if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return value.byteLength;
      throw new TypeError('The "string" argument must be of type string or an instance of Buffer or ArrayBuffer.');
    }
    static concat(list, totalLength) {
      if (!Array.isArray(list)) throw new TypeError('The "list" argument must be an instance of Array.');
      const total = totalLength === undefined ? list.reduce((n, b) => n + b.length, 0) : totalLength;
      const out = Buffer.alloc(total);
      let at = 0;
      for (const b of list) {
        if (at >= total) break;
        const part = b.length > total - at ? b.subarray(0, total - at) : b;
        out.set(part, at);
        at += part.length;
      }
      return out;
    }
    static compare(a, b) { return a.compare(b); }
    toString(encoding, start, end) {
      return decode(this, encoding, start === undefined ? 0 : start, end === undefined ? this.length : end);
    }
    write(text, offset, length, encoding) {
      if (isString(offset)) { encoding = offset; offset = 0; length = undefined; }
      else if (isString(length)) { encoding = length; length = undefined; }
      offset = offset === undefined ? 0 : offset;
      const bytes = encode(text, encoding);
      const count = Math.min(bytes.length, this.length - offset, length === undefined ? Infinity : length);
      this.set(bytes.subarray(0, count), offset);
      return count;
    }
    fill(value, offset, end, encoding) {
      if (isString(offset)) { encoding = offset; offset = 0; end = this.length; }
      offset = offset === undefined ? 0 : offset;
      end = end === undefined ? this.length : end;
      if (isString(value)) {
        const bytes = encode(value, encoding);
        if (bytes.length === 0) return Uint8Array.prototype.fill.call(this, 0, offset, end);
        for (let i = offset, j = 0; i < end; i++, j = (j + 1) % bytes.length) this[i] = bytes[j];
        return this;
      }
      return Uint8Array.prototype.fill.call(this, typeof value === 'number' ? value & 255 : 0, offset, end);
    }
    equals(other) { return this.compare(other) === 0; }
    compare(other) {
      const n = Math.min(this.length, other.length);
      for (let i = 0; i < n; i++) if (this[i] !== other[i]) return this[i] < other[i] ? -1 : 1;
      return this.length === other.length ? 0 : this.length < other.length ? -1 : 1;
    }
    slice(start, end) { return this.subarray(start, end); }
    toJSON() { return { type: 'Buffer', data: Array.from(this) }; }
  }
  return Buffer;
})";

int init_buffer_module(JSContext* ctx, JSModuleDef* m) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    V buffer = V::take(ctx, JS_GetPropertyStr(ctx, global.get(), "Buffer"));
    if (buffer.is_exception()) return -1;
    V object = V::take(ctx, JS_NewObject(ctx));
    if (JS_SetPropertyStr(ctx, object.get(), "Buffer", buffer.copy().release()) < 0) return -1;
    if (JS_SetPropertyStr(ctx, object.get(), "kMaxLength", JS_NewFloat64(ctx, static_cast<double>(bounds::allocation_limit(ctx)))) < 0)
        return -1;
    if (JS_SetModuleExport(ctx, m, "Buffer", buffer.release()) < 0) return -1;
    if (JS_SetModuleExport(ctx, m, "kMaxLength", JS_NewFloat64(ctx, static_cast<double>(bounds::allocation_limit(ctx)))) < 0)
        return -1;
    return JS_SetModuleExport(ctx, m, "default", object.release());
}

}  // namespace

Result<void> setup(JSContext* ctx) {
    V maker = V::take(ctx, JS_Eval(ctx, BUFFER_SOURCE.data(), BUFFER_SOURCE.size(), "kiv:buffer", JS_EVAL_TYPE_GLOBAL));
    if (maker.is_exception()) return js::thrown();
    auto encode = js::function(ctx, "encode", native_encode, 2);
    if (!encode) return js::thrown();
    auto decode = js::function(ctx, "decode", native_decode, 4);
    if (!decode) return js::thrown();
    JSValueConst args[2] = {encode->get(), decode->get()};
    auto buffer = js::call(ctx, maker.get(), JS_UNDEFINED, args);
    if (!buffer) return js::thrown();
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    if (!js::define_property(ctx, global.get(), "Buffer", std::move(*buffer), false)) return js::thrown();
    return {};
}

JSModuleDef* declare_module(JSContext* ctx) {
    return object_module(ctx, "buffer", init_buffer_module, {"Buffer", "kMaxLength", "default"});
}

}  // namespace kiv_js::standard::buffer
