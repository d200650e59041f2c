#include "kiv-js/web/blob.h"

#include "kiv-core/encoding/codec.h"
#include "kiv-core/time/time.h"
#include "kiv-js/standard/bounds.h"
#include "kiv-js/web/streams/mod.h"

#include <fmt/format.h>

#include <sys/random.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

namespace kiv_js::web::blob {

namespace {

using js::Result;
using js::V;

constexpr std::string_view BLOB_LABEL = "Blob";
constexpr std::string_view FILE_LABEL = "File";

JSValueConst blob_arg(int argc, JSValueConst* argv, int index) { return index < argc ? argv[index] : JS_UNDEFINED; }

js::Throw blob_too_large(JSContext* ctx, uint64_t wanted) {
    const uint64_t limit = max_blob_bytes(ctx);
    V error = js::range_error_value(ctx, fmt::format("Blob: the size {} is over the VM's {}-byte limit", wanted, limit));
    if (auto code = js::string(ctx, "ERR_OUT_OF_RANGE")) js::define_property(ctx, error.get(), "code", std::move(*code), true);
    JS_Throw(ctx, error.release());
    return js::Throw{};
}

// --- Options and parts ---

struct BlobOptions {
    std::string type;
    bool native_endings = false;
    std::optional<double> last_modified;
};

Result<BlobOptions> read_blob_options(JSContext* ctx, JSValueConst bag) {
    BlobOptions out;
    if (JS_IsUndefined(bag) || JS_IsNull(bag)) return out;
    if (!JS_IsObject(bag)) return tl::unexpected(js::type_error(ctx, "options must be an object"));
    Result<V> endings = js::get(ctx, bag, "endings");
    if (!endings) return js::thrown();
    if (!endings->is_undefined()) {
        Result<std::string> text = js::to_string(ctx, endings->get());
        if (!text) return js::thrown();
        if (*text == "native")
            out.native_endings = true;
        else if (*text != "transparent")
            return tl::unexpected(js::type_error(ctx, fmt::format("invalid endings `{}`", *text)));
    }
    Result<V> modified = js::get(ctx, bag, "lastModified");
    if (!modified) return js::thrown();
    if (!modified->is_undefined()) {
        auto [failed, number] = js::to_number(ctx, modified->get());
        if (failed) return js::thrown();
        out.last_modified = std::trunc(number);
    }
    Result<V> type = js::get(ctx, bag, "type");
    if (!type) return js::thrown();
    if (!type->is_undefined()) {
        Result<std::string> text = js::to_string(ctx, type->get());
        if (!text) return js::thrown();
        out.type = normalize_type(*text);
    }
    return out;
}

// Text with every CR LF pair and every lone CR turned into LF.
void append_native_lines(std::vector<uint8_t>& out, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(uint8_t(c));
        }
    }
}

// The bytes of a parts sequence, each part copied once; the total is checked against the blob
// limit before anything is appended.
Result<std::vector<uint8_t>> read_blob_parts(JSContext* ctx, JSValueConst parts, bool native_endings) {
    std::vector<uint8_t> out;
    if (JS_IsUndefined(parts)) return out;
    if (!JS_IsObject(parts)) return tl::unexpected(js::type_error(ctx, "blobParts must be a sequence"));
    const uint64_t limit = max_blob_bytes(ctx);
    auto room_for = [&](size_t more) -> bool {
        if (uint64_t(out.size()) + more <= limit) return true;
        blob_too_large(ctx, uint64_t(out.size()) + more);
        return false;
    };
    Result<void> walked = js::for_each(ctx, parts, [&](JSContext* c, V element) -> Result<void> {
        Result<std::optional<Blob>> blob = blob_of(c, element.get());
        if (!blob) return js::thrown();
        if (*blob) {
            const std::span<const uint8_t> bytes = (*blob)->bytes();
            if (!room_for(bytes.size())) return js::thrown();
            out.insert(out.end(), bytes.begin(), bytes.end());
            return {};
        }
        if (std::optional<std::span<uint8_t>> bytes = js::bytes_of(c, element.get())) {
            if (!room_for(bytes->size())) return js::thrown();
            out.insert(out.end(), bytes->begin(), bytes->end());
            return {};
        }
        Result<std::string> text = js::to_string(c, element.get());
        if (!text) return js::thrown();
        // Native endings never lengthen the text, so its own size is the bound.
        if (!room_for(text->size())) return js::thrown();
        if (native_endings)
            append_native_lines(out, *text);
        else
            out.insert(out.end(), text->begin(), text->end());
        return {};
    });
    if (!walked) return js::thrown();
    return out;
}

// --- Blob ---

JSValue blob_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    Result<BlobOptions> options = read_blob_options(ctx, blob_arg(argc, argv, 1));
    if (!options) return JS_EXCEPTION;
    Result<std::vector<uint8_t>> bytes = read_blob_parts(ctx, blob_arg(argc, argv, 0), options->native_endings);
    if (!bytes) return JS_EXCEPTION;
    auto record = std::make_unique<BlobData>(Blob::make(std::move(*bytes), std::move(options->type)));
    Result<V> made = instance(ctx, new_target, ClassIndex::Blob, std::move(record));
    return made ? made->release() : JS_EXCEPTION;
}

JSValue blob_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto blob = role<Blob>(ctx, this_value, BLOB_LABEL);
    if (!blob) return JS_EXCEPTION;
    return JS_NewInt64(ctx, int64_t((*blob)->size()));
}

JSValue blob_type(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    std::string type;
    {
        auto blob = role<Blob>(ctx, this_value, BLOB_LABEL);
        if (!blob) return JS_EXCEPTION;
        type = (*blob)->type;
    }
    return JS_NewStringLen(ctx, type.data(), type.size());
}

// A relative position clamped into 0..size: negative counts from the end, NaN is 0.
size_t clamp_slice_position(double position, size_t size) {
    if (std::isnan(position)) return 0;
    position = std::trunc(position);
    const double whole = double(size);
    if (position < 0) return size_t(std::max(whole + position, 0.0));
    return size_t(std::min(position, whole));
}

JSValue blob_slice(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    std::optional<double> start;
    std::optional<double> end;
    if (!JS_IsUndefined(blob_arg(argc, argv, 0))) {
        auto [failed, n] = js::to_number(ctx, argv[0]);
        if (failed) return JS_EXCEPTION;
        start = n;
    }
    if (!JS_IsUndefined(blob_arg(argc, argv, 1))) {
        auto [failed, n] = js::to_number(ctx, argv[1]);
        if (failed) return JS_EXCEPTION;
        end = n;
    }
    std::string type;
    if (!JS_IsUndefined(blob_arg(argc, argv, 2))) {
        Result<std::string> text = js::to_string(ctx, argv[2]);
        if (!text) return JS_EXCEPTION;
        type = normalize_type(*text);
    }
    Blob sliced;
    {
        auto blob = role<Blob>(ctx, this_value, BLOB_LABEL);
        if (!blob) return JS_EXCEPTION;
        const Blob& source = **blob;
        const size_t size = source.size();
        const size_t from = start ? clamp_slice_position(*start, size) : 0;
        const size_t to = end ? clamp_slice_position(*end, size) : size;
        sliced.container = source.container;
        sliced.start = source.start + from;
        sliced.end = source.start + std::max(from, to);
        sliced.type = std::move(type);
    }
    Result<V> made = new_blob(ctx, std::move(sliced));
    return made ? made->release() : JS_EXCEPTION;
}

// The three readers answer with a settled promise; a receiver that is no blob rejects it.
enum class BlobRead : uint8_t { Bytes, Buffer, Text };

template <BlobRead KIND>
JSValue blob_read(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    V promise = js::promise_of(ctx, [&]() -> Result<V> {
        Blob blob;
        {
            auto borrowed = role<Blob>(ctx, this_value, BLOB_LABEL);
            if (!borrowed) return js::thrown();
            blob = **borrowed;
        }
        const std::span<const uint8_t> bytes = blob.bytes();
        if constexpr (KIND == BlobRead::Text) {
            kiv_core::encoding::Decoder decoder(kiv_core::encoding::Encoding::Utf8, false, true);
            auto text = decoder.decode(bytes, false);
            return js::string(ctx, text ? *text : std::string());
        } else {
            Result<V> buffer = js::array_buffer(ctx, bytes);
            if (!buffer || KIND == BlobRead::Buffer) return buffer;
            return js::new_view(ctx, js::ViewKind::Uint8, buffer->get(), 0, bytes.size());
        }
    });
    return promise.release();
}

// A byte stream over a copy of the blob's bytes: the first pull hands them over as one chunk.
JSValue blob_stream(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    std::vector<uint8_t> copy;
    {
        auto borrowed = role<Blob>(ctx, this_value, BLOB_LABEL);
        if (!borrowed) return JS_EXCEPTION;
        const std::span<const uint8_t> bytes = (*borrowed)->bytes();
        copy.assign(bytes.begin(), bytes.end());
    }
    Result<V> stream = streams::bytes_stream(ctx, std::move(copy));
    return stream ? stream->release() : JS_EXCEPTION;
}

// --- File ---

JSValue file_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    if (argc < 2) return js::type_error(ctx, "File needs bits and a name"), JS_EXCEPTION;
    Result<BlobOptions> options = read_blob_options(ctx, blob_arg(argc, argv, 2));
    if (!options) return JS_EXCEPTION;
    Result<std::vector<uint8_t>> bytes = read_blob_parts(ctx, argv[0], options->native_endings);
    if (!bytes) return JS_EXCEPTION;
    Result<std::string> name = js::to_string(ctx, argv[1]);
    if (!name) return JS_EXCEPTION;
    const double modified = options->last_modified ? *options->last_modified : whole_ms_now();
    auto record = std::make_unique<FileData>(Blob::make(std::move(*bytes), std::move(options->type)),
                                             std::move(*name), modified);
    Result<V> made = instance(ctx, new_target, ClassIndex::File, std::move(record));
    return made ? made->release() : JS_EXCEPTION;
}

JSValue file_name(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    std::string name;
    {
        auto file = data<FileData>(ctx, this_value, FILE_LABEL);
        if (!file) return JS_EXCEPTION;
        name = (*file)->name;
    }
    Result<V> text = js::string(ctx, name);
    return text ? text->release() : JS_EXCEPTION;
}

JSValue file_last_modified(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto file = data<FileData>(ctx, this_value, FILE_LABEL);
    if (!file) return JS_EXCEPTION;
    return JS_NewFloat64(ctx, (*file)->last_modified);
}

JSValue file_relative_path(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto file = data<FileData>(ctx, this_value, FILE_LABEL);
    if (!file) return JS_EXCEPTION;
    return JS_NewString(ctx, "");
}

// --- Class descriptions ---

const std::array<Method, 5> BLOB_METHODS{{
    {"slice", blob_slice, 0},
    {"arrayBuffer", blob_read<BlobRead::Buffer>, 0},
    {"bytes", blob_read<BlobRead::Bytes>, 0},
    {"text", blob_read<BlobRead::Text>, 0},
    {"stream", blob_stream, 0},
}};
const std::array<Accessor, 2> BLOB_ACCESSORS{{{"size", blob_size}, {"type", blob_type}}};
const std::array<Accessor, 3> FILE_ACCESSORS{{
    {"name", file_name},
    {"lastModified", file_last_modified},
    {"webkitRelativePath", file_relative_path},
}};

}  // namespace

// Defined with the form-data members.
std::span<const Spec> form_data_classes();

std::span<const Spec> classes() {
    static const std::array<Spec, 3> specs{{
        {ClassIndex::Blob, std::nullopt, "Blob", BLOB_METHODS, BLOB_ACCESSORS, {}, {}, blob_constructor, 0, true},
        {ClassIndex::File, ClassIndex::Blob, "File", {}, FILE_ACCESSORS, {}, {}, file_constructor, 2, true},
        form_data_classes().front(),
    }};
    return specs;
}

Blob Blob::make(std::vector<uint8_t> bytes, std::string type) {
    Blob out;
    out.end = bytes.size();
    out.container = kiv_core::image::ImageData::from(std::move(bytes));
    out.type = std::move(type);
    return out;
}

bool is_blob(JSContext* ctx, JSValueConst value) {
    Slot* slot = detail::peek_slot(ctx, value);
    return slot && slot->borrow != -1 && slot->data->blob() != nullptr;
}

Result<std::optional<Blob>> blob_of(JSContext* ctx, JSValueConst value) {
    Slot* slot = detail::peek_slot(ctx, value);
    if (!slot || !slot->data->blob()) return std::optional<Blob>();
    auto blob = role<Blob>(ctx, value, BLOB_LABEL);
    if (!blob) return js::thrown();
    return std::optional<Blob>(**blob);
}

Result<V> new_blob(JSContext* ctx, Blob blob) {
    return instance(ctx, JS_UNDEFINED, ClassIndex::Blob, std::make_unique<BlobData>(std::move(blob)));
}

Result<V> new_file(JSContext* ctx, Blob blob, std::string name, double last_modified) {
    return instance(ctx, JS_UNDEFINED, ClassIndex::File,
                    std::make_unique<FileData>(std::move(blob), std::move(name), last_modified));
}

double whole_ms_now() { return std::trunc(kiv_core::time::unix_ms()); }

uint64_t max_blob_bytes(JSContext* ctx) { return standard::bounds::allocation_limit(ctx); }

std::string random_hex() {
    std::array<uint8_t, 16> bytes{};
    if (getentropy(bytes.data(), bytes.size()) != 0) {
        // No random source (a sandbox without one): a process-wide counter mixed with the clock still
        // keeps names apart within the process.
        static std::atomic<uint64_t> counter{0};
        const uint64_t a = counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
        const uint64_t b = uint64_t(kiv_core::time::unix_ms() * 1000.0) ^ (a >> 7);
        std::memcpy(bytes.data(), &a, 8);
        std::memcpy(bytes.data() + 8, &b, 8);
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (uint8_t byte : bytes) {
        out.push_back(HEX[byte >> 4]);
        out.push_back(HEX[byte & 15]);
    }
    return out;
}

std::string normalize_type(std::string_view type) {
    std::string out;
    out.reserve(type.size());
    for (char c : type) {
        const auto byte = uint8_t(c);
        if (byte < 0x20 || byte > 0x7E) return {};
        out.push_back(byte >= 'A' && byte <= 'Z' ? char(byte - 'A' + 'a') : c);
    }
    return out;
}

}  // namespace kiv_js::web::blob
