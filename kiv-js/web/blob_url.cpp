// Blob URLs: names a script gives its blobs so that images and fetch can reach their bytes. The
// store lives in the context's web state; an image view gets the blob's bytes handed over as an
// in-memory image, so the image loader never has to resolve a blob URL itself.

#include "kiv-js/web/blob.h"

#include "kiv-core/ops/prop.h"

#include <fmt/format.h>

namespace kiv_js::web::blob {

namespace {

using js::Result;
using js::V;

constexpr std::string_view BLOB_URL_PREFIX = "blob:kiv://app/";

BlobUrls* blob_url_store(JSContext* ctx, bool make) {
    Web* state = web(ctx);
    if (!state) return nullptr;
    if (!state->blob_urls && make) state->blob_urls = std::make_shared<BlobUrls>();
    return state->blob_urls.get();
}

std::string_view blob_url_without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

// The bytes that stand for a blob in an image source: the container itself when the blob is all of
// it, else the blob's range.
kiv_core::image::ImageData blob_image_bytes(const Blob& blob) {
    if (blob.whole()) return blob.container;
    // The byte container has no range view: a slice's range is copied once, and the entry keeps the
    // image it made, so later uses share that copy.
    const std::span<const uint8_t> bytes = blob.bytes();
    return kiv_core::image::ImageData::from(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// An image source made for a prop that has no bytes yet, when its URL names a blob.
void blob_url_resolve_source(JSContext* ctx, std::optional<kiv_core::ops::ImageSource>& source) {
    if (!source || source->data) return;
    std::optional<kiv_core::ops::ImageSource> image = resolve_image_url(ctx, source->uri.view());
    if (!image) return;
    source->uri = image->uri;
    source->data = std::move(image->data);
}

}  // namespace

JSValue create_object_url(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JSValueConst value = argc > 0 ? argv[0] : JS_UNDEFINED;
    Result<std::optional<Blob>> blob = blob_of(ctx, value);
    if (!blob) return JS_EXCEPTION;
    if (!*blob) return js::type_error(ctx, "createObjectURL needs a Blob"), JS_EXCEPTION;
    BlobUrls* store = blob_url_store(ctx, true);
    if (!store) return JS_EXCEPTION;
    if (store->entries.size() >= MAX_BLOB_URLS) {
        V error = js::range_error_value(ctx, fmt::format("at most {} blob URLs may be registered at a time", MAX_BLOB_URLS));
        if (auto code = js::string(ctx, "ERR_KIV_QUOTA_EXCEEDED")) js::define_property(ctx, error.get(), "code", std::move(*code), true);
        return JS_Throw(ctx, error.release());
    }
    std::string url = std::string(BLOB_URL_PREFIX) + random_hex();
    // 128 random bits do not repeat in practice; a repeat would still never replace a live entry.
    while (store->entries.contains(url)) url = std::string(BLOB_URL_PREFIX) + random_hex();
    store->entries.emplace(url, BlobUrl{url, std::move(**blob), std::nullopt});
    Result<V> text = js::string(ctx, url);
    return text ? text->release() : JS_EXCEPTION;
}

JSValue revoke_object_url(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Result<std::string> url = js::to_string(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!url) return JS_EXCEPTION;
    if (BlobUrls* store = blob_url_store(ctx, false)) store->entries.erase(*url);
    return JS_UNDEFINED;
}

BlobUrl* find_blob_url(JSContext* ctx, std::string_view url) {
    BlobUrls* store = blob_url_store(ctx, false);
    if (!store) return nullptr;
    auto found = store->entries.find(std::string(blob_url_without_fragment(url)));
    return found == store->entries.end() ? nullptr : &found->second;
}

std::optional<Blob> resolve_blob_url(JSContext* ctx, std::string_view url) {
    BlobUrl* entry = find_blob_url(ctx, url);
    if (!entry) return std::nullopt;
    return entry->blob;
}

std::optional<kiv_core::ops::ImageSource> resolve_image_url(JSContext* ctx, std::string_view url) {
    if (!url.starts_with("blob:")) return std::nullopt;
    BlobUrl* entry = find_blob_url(ctx, url);
    if (!entry) return std::nullopt;
    if (!entry->image) {
        // The content key names the bytes with the blob's type, so a blob of SVG text and a PNG with
        // equal bytes keep apart.
        entry->image = kiv_core::ops::ImageSource::of(kiv_core::element::SharedString(entry->url))
                           .with_bytes(entry->blob.type, blob_image_bytes(entry->blob));
    }
    return *entry->image;
}

void resolve_image_source(JSContext* ctx, kiv_core::ops::Prop& prop) {
    if (auto* src = prop.get_if<kiv_core::ops::prop::Src>()) {
        blob_url_resolve_source(ctx, src->value);
        return;
    }
    if (auto* image = prop.get_if<kiv_core::ops::prop::Image>())
        if (auto* placeholder = image->value.get_if<kiv_core::ops::image_prop::Placeholder>())
            blob_url_resolve_source(ctx, placeholder->value);
}

}  // namespace kiv_js::web::blob
