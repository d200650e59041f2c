#pragma once
// The body that requests and responses share: where its bytes come from (a shared, immutable buffer,
// a readable stream, or nothing), how a script value becomes one, how it is read once through the
// six reading methods, and how a clone gets its own.

#include "kiv-js/web/mod.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv_js::web::fetch {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

class Body {
public:
    // The whole body when it is known as bytes; none for a null body and for stream bodies.
    Bytes source;
    // The body's ReadableStream once one exists, else undefined.
    js::V stream;
    // The body was consumed while no stream existed.
    bool used = false;

    static Body bytes(std::vector<uint8_t> bytes);
    bool is_null() const { return !source && stream.is_undefined(); }
    void trace(const std::function<void(JSValueConst)>& mark) const { mark(stream.get()); }
};

struct Extracted {
    Body body;
    std::optional<std::string> content_type;
};

// The body a script value gives, with the content type it implies; failure with the error pending.
js::Result<Extracted> extract_body(JSContext* ctx, JSValueConst value);
// Whether the body of a request or response counts as used.
js::Result<bool> body_used(JSContext* ctx, JSValueConst object);
// A promise of a Uint8Array with all of the body's bytes. A body already used (or a stream
// disturbed or locked) fails the call with TypeError "Body has already been consumed" pending,
// which a reading method answers as its own promise, rejected in the turn of the call.
js::Result<js::V> consume(JSContext* ctx, JSValueConst object);
// The body a clone of the object gets.
js::Result<Body> clone_body(JSContext* ctx, JSValueConst object);
// Bytes as UTF-8 text: a leading byte-order mark dropped, each invalid sequence as U+FFFD.
std::string utf8(std::span<const uint8_t> bytes);
// A new Uint8Array holding a copy of the bytes.
js::Result<js::V> uint8_array(JSContext* ctx, std::span<const uint8_t> bytes);

// The members requests and responses share.
JSValue body_getter(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue body_used_getter(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue body_array_buffer(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue body_blob(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue body_bytes(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue body_form_data(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue body_json(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue body_text(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::web::fetch
