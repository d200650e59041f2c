#pragma once
// Blobs, files and form data for scripts, the multipart/form-data writer and reader, and the blob
// URLs of a script context. A blob is an immutable byte range of a shared container: slicing shares
// the bytes, and the container is the same `ImageData` the image loader takes, so a blob reaches an
// image view or the network without a copy of its bytes.

#include "kiv-js/web/mod.h"

#include "kiv-core/image/data.h"
#include "kiv-core/ops/image_source.h"

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::ops {
class Prop;
}

namespace kiv_js::web::blob {

// The classes of this module, in build order: Blob, File, FormData.
std::span<const Spec> classes();

// A blob: its media type (ASCII lower case, or empty) and its range of a shared container.
struct Blob {
    std::string type;
    kiv_core::image::ImageData container;
    size_t start = 0;
    size_t end = 0;

    // A blob owning the bytes, the type stored as given.
    static Blob make(std::vector<uint8_t> bytes, std::string type);
    std::span<const uint8_t> bytes() const { return container.bytes().subspan(start, end - start); }
    size_t size() const { return end - start; }
    // Whether the blob is its whole container (so the container itself can stand for it).
    bool whole() const { return start == 0 && end == container.size(); }
};

// The native data of a `Blob` instance.
class BlobData final : public Object {
public:
    explicit BlobData(Blob value) : blob_record(std::move(value)) {}
    Blob blob_record;
    Blob* blob() override { return &blob_record; }
    void trace(const std::function<void(JSValueConst)>&) const override {}
};

// The native data of a `File` instance: a blob with a name and a modification time.
class FileData final : public Object {
public:
    FileData(Blob value, std::string file_name, double modified)
        : blob_record(std::move(value)), name(std::move(file_name)), last_modified(modified) {}
    Blob blob_record;
    std::string name;
    // Milliseconds since the Unix epoch, a whole number (NaN and the infinities are kept).
    double last_modified = 0;
    Blob* blob() override { return &blob_record; }
    void trace(const std::function<void(JSValueConst)>&) const override {}
};

// Whether the value is a `Blob` or `File` instance.
bool is_blob(JSContext* ctx, JSValueConst value);
// A copy of the value's blob (sharing its bytes); none for a value that is no blob; failure (the
// registry's TypeError pending) when the instance is in use by a running operation.
js::Result<std::optional<Blob>> blob_of(JSContext* ctx, JSValueConst value);
// A new `Blob` object (default prototype) over the blob.
js::Result<js::V> new_blob(JSContext* ctx, Blob blob);
// A new `File` object (default prototype).
js::Result<js::V> new_file(JSContext* ctx, Blob blob, std::string name, double last_modified);
// The most bytes one blob may hold in this context: the VM's heap limit when it is set below 1 GiB,
// else 1 GiB. Blob bytes live outside the script heap, so its own limit does not see them.
uint64_t max_blob_bytes(JSContext* ctx);

// The current time in whole milliseconds since the Unix epoch (a file's default modification time).
double whole_ms_now();

// 32 lower-case hexadecimal digits from the system's random source: blob URLs and multipart
// boundaries, which one script must not be able to guess for another.
std::string random_hex();
// The type text a blob keeps: ASCII lower case, or empty when any byte lies outside 0x20..0x7E.
std::string normalize_type(std::string_view type);

// --- Form data ---

// One value of a form-data entry: text, or a `File` object.
struct FormValue {
    std::variant<std::string, js::V> value;
    bool is_text() const { return value.index() == 0; }
};

// The native data of a `FormData` instance.
class FormData final : public Object {
public:
    std::vector<std::pair<std::string, FormValue>> entries;
    // The bytes of all names and text values, kept with the entries so that the limit check is free.
    size_t text_bytes = 0;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// What one form-data list may hold: names and texts live in native memory the script heap's limit
// does not see.
inline constexpr size_t MAX_FORM_ENTRIES = 1'000'000;
inline constexpr size_t MAX_FORM_TEXT = size_t(64) << 20;

bool is_form_data(JSContext* ctx, JSValueConst value);

// A multipart body and the content type that names its boundary.
struct Multipart {
    std::vector<uint8_t> body;
    std::string content_type;
};
// Writes a `FormData` object's entries as a multipart/form-data body; failure (TypeError pending)
// for any other value or a file that cannot be read.
js::Result<Multipart> encode_multipart(JSContext* ctx, JSValueConst form_data);

// The value of a parameter of a header value ("name" of `form-data; name="x"`), or none.
std::optional<std::string> header_param(std::string_view value, std::string_view key);

// One entry read from a multipart body: text, or a file's name, type and bytes.
struct ReadFile {
    std::string name;
    std::string type;
    std::vector<uint8_t> bytes;
};
struct ReadEntry {
    std::string name;
    std::variant<std::string, ReadFile> value;
};
enum class MultipartRefusal : uint8_t { Malformed, TooManyParts };
// The most parts a body may hold: each becomes an entry of a form-data list.
inline constexpr size_t MAX_MULTIPART_PARTS = MAX_FORM_ENTRIES;
// The entries of a multipart/form-data body, without any script object.
tl::expected<std::vector<ReadEntry>, MultipartRefusal> read_multipart(std::span<const uint8_t> body,
                                                                      std::string_view boundary);
// The entries of a multipart body with their files made; none when the body is malformed (the
// too-many-parts refusal throws RangeError "the multipart body has more than {} parts"); failure with
// an exception pending when a script object cannot be made.
js::Result<std::optional<std::vector<std::pair<std::string, FormValue>>>> parse_multipart(
    JSContext* ctx, std::span<const uint8_t> body, std::string_view boundary);
// A new `FormData` object holding the entries.
js::Result<js::V> new_form_data(JSContext* ctx, std::vector<std::pair<std::string, FormValue>> entries);

// --- Blob URLs ---

// One registered URL: "blob:kiv://app/" and 32 hexadecimal digits, the blob it names, and the image
// source made on its first use as an image.
struct BlobUrl {
    std::string url;
    Blob blob;
    std::optional<kiv_core::ops::ImageSource> image;
};

// The blob URLs of one script context, kept in its web state.
struct BlobUrls {
    std::unordered_map<std::string, BlobUrl> entries;
};

// The most URLs one context may register at a time.
inline constexpr size_t MAX_BLOB_URLS = 1'000'000;

// `URL.createObjectURL` and `URL.revokeObjectURL`.
JSValue create_object_url(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue revoke_object_url(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// The entry for a URL (its fragment ignored), or none.
BlobUrl* find_blob_url(JSContext* ctx, std::string_view url);
// A copy of the blob a URL names, or none.
std::optional<Blob> resolve_blob_url(JSContext* ctx, std::string_view url);
// An image source carrying the bytes of the blob a "blob:" URL names, or none.
std::optional<kiv_core::ops::ImageSource> resolve_image_url(JSContext* ctx, std::string_view url);
// Hands the bytes of a blob URL to a decoded `src` or `placeholder` prop in place; every other
// prop, and a URL that names no blob, stays as it is.
void resolve_image_source(JSContext* ctx, kiv_core::ops::Prop& prop);

}  // namespace kiv_js::web::blob
