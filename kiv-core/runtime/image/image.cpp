#include "kiv-core/runtime/image/image.h"

#include "kiv-core/access/access.h"
#include "kiv-core/access/media.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/services.h"
#include "kiv-core/element/thrown.h"
#include "kiv-core/platform/clipboard/clipboard.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv_core::runtime::image {

namespace {

namespace module = element::module;
namespace task = element::task;
using element::Json;
using element::Thrown;
using element::js::JsHost;
using element::js::JsIn;
using element::js::JsKind;
using element::system::JsError;
using element::value::Decoded;
using element::value::PropError;
using module::CallResult;

constexpr std::string_view TERMINAL = "a terminal decodes no images";

// A declared size part: a number above 0 and at most 2^31 - 1, rounded half away from zero.
std::optional<int32_t> size_part(const JsHost& host, element::js::JsRaw value) {
    auto n = host.number(value);
    if (!n || !(*n > 0) || *n > 2147483647.0) return std::nullopt;
    return int32_t(std::round(*n));
}

// The local-media grants of a runtime, made once per runtime on the first check that needs them.
struct Files {
    std::optional<access::MediaFiles> media;
};

bool unrestricted(const access::Access& rules) {
    return rules.granted() == access::Capabilities::all() &&
           (!rules.ceiling() || *rules.ceiling() == access::Capabilities::all());
}

CallResult size_object(int64_t width, int64_t height) {
    return CallResult(element::call::to_js_box(Json{{"width", width}, {"height", height}}));
}

// Rounds a 32-bit quotient half away from zero.
int64_t scaled(int32_t pixels, float scale) { return int64_t(std::round(float(pixels) / scale)); }

task::BoxFuture<CallResult> settled(CallResult result) {
    return task::poll_fn<CallResult>([result = std::make_shared<CallResult>(std::move(result))](task::Context&) {
        return std::optional<CallResult>(std::move(*result));
    });
}

// Measures `url` through the engine: the size, or the script error for the function.
task::BoxFuture<CallResult> measure(std::string function, std::string url, std::optional<std::pair<int32_t, int32_t>> declared,
                                    float scale, bool answer_size) {
    using Measured = tl::expected<task::ImageSize, std::string>;
    return task::poll_fn<CallResult>(
        [function = std::move(function), url = std::move(url), declared, scale, answer_size,
         answer = std::optional<task::Answer<Measured>>()](task::Context& cx) mutable -> std::optional<CallResult> {
            if (!answer) {
                auto request = answer_size ? element::services::image_size(url) : element::services::prefetch(url);
                answer = std::move(request.handle);
                element::ambient::act(std::move(request.action));
            }
            auto ready = answer->poll(cx);
            if (!ready) return std::nullopt;
            if (!*ready) return CallResult(tl::unexpected(Thrown(failed(function, std::move(ready->error())))));
            if (!answer_size) return CallResult(element::call::to_js_nothing());
            if (declared) return size_object(declared->first, declared->second);
            return size_object(scaled((*ready)->width, scale), scaled((*ready)->height, scale));
        });
}

tl::expected<module::Starter, Thrown> start(const JsHost& host, std::string_view function, bool answer_size) {
    auto source = ImageUrl::from_js(JsIn{host, host.arg(0)});
    if (!source)
        return tl::unexpected(element::class_::bad_arg(std::move(source.error()), fmt::format("Image.{}", function), "src"));
    element::system::System system = host.system();
    return module::Starter([source = std::move(*source), system = std::move(system), function = std::string(function),
                            answer_size]() mutable -> task::BoxFuture<CallResult> {
        if (source.blob) {
            if (!answer_size) return settled(CallResult(element::call::to_js_nothing()));
            auto size = blob_size(source.url, source.blob->bytes());
            if (!size) return settled(tl::unexpected(Thrown(std::move(size.error()))));
            return settled(size_object(size->first, size->second));
        }
        auto [url, scale] = source.pick(element::ambient::pixel_ratio());
        if (auto allowed = granted(system, url); !allowed) return settled(tl::unexpected(Thrown(std::move(allowed.error()))));
        return measure(function, std::move(url), source.size, scale, answer_size);
    });
}

tl::expected<module::Starter, Thrown> get_size(const JsHost& host) { return start(host, "getSize", true); }
tl::expected<module::Starter, Thrown> prefetch(const JsHost& host) { return start(host, "prefetch", false); }

constexpr module::ArgDecl SRC[] = {{"src"}};

}  // namespace

Decoded<ImageUrl> ImageUrl::from_js(JsIn value) {
    const JsHost& host = value.host;
    ImageUrl out;
    if (value.kind() == JsKind::String) {
        out.url = *host.string(value.raw);
        if (out.url.size() >= 5 && out.url.starts_with("blob:")) out.blob = host.image_blob(out.url);
        return out;
    }
    const auto wrong = [&] { return PropError::expected_text("a URL or an imported image", host.describe(value.raw)); };
    if (value.kind() != JsKind::Object) return tl::unexpected(wrong());
    // Every value read from the object is owned here and released when it goes.
    auto url = value.field("url");
    if (!url) return tl::unexpected(PropError(std::move(url.error())));
    auto text = url->in().kind() == JsKind::String ? url->in().as_string() : std::nullopt;
    if (!text) return tl::unexpected(wrong());
    out.url = std::move(*text);
    auto scales = value.field("scales");
    if (!scales) return tl::unexpected(PropError(std::move(scales.error())));
    if (scales->in().kind() == JsKind::Array) {
        auto length = scales->in().array_len();
        if (!length) return tl::unexpected(PropError(std::move(length.error())));
        const size_t examined = std::min<size_t>(length->value_or(0), 8);
        for (size_t i = 0; i < examined; ++i) {
            auto element = scales->in().index(i);
            if (!element) return tl::unexpected(PropError(std::move(element.error())));
            if (auto n = element->in().as_number()) {
                const float ratio = float(*n);
                for (float known : {1.0f, 1.5f, 2.0f, 3.0f, 4.0f})
                    if (ratio == known) out.scales.add(known);
            }
        }
    }
    const bool variants = !out.scales.empty() && out.url.starts_with("asset:/") &&
                          out.url.find_first_of("?#") == std::string::npos;
    if (variants) {
        auto size = value.field("size");
        if (!size) return tl::unexpected(PropError(std::move(size.error())));
        if (size->in().kind() == JsKind::Object) {
            auto width = size->in().field("width");
            if (!width) return tl::unexpected(PropError(std::move(width.error())));
            auto height = size->in().field("height");
            if (!height) return tl::unexpected(PropError(std::move(height.error())));
            auto w = size_part(host, width->raw());
            auto h = size_part(host, height->raw());
            if (w && h) out.size = std::pair(*w, *h);
        }
    }
    return out;
}

std::pair<std::string, float> ImageUrl::pick(float pixel_ratio) const {
    ops::ImageSource source = ops::ImageSource::of(element::SharedString(url));
    source.scales = scales;
    const ops::ImageVariant variant = source.variant(pixel_ratio);
    return {std::string(source.uri_for(pixel_ratio).view()), variant.used ? variant.scale : 1.0f};
}

tl::expected<void, JsError> granted(const element::system::System& system, std::string_view url) {
    const access::Access& rules = *system.access;
    const access::MediaFiles* files = nullptr;
    std::shared_ptr<Files> kept;
    if (!unrestricted(rules)) {
        kept = system.locals.get<Files>();
        if (!kept->media) {
            // Local media files are read on the desktop systems only.
            const bool desktop = system.os == 2 || system.os == 3 || system.os == 4;
            kept->media = access::MediaFiles::make(rules, system.data_dir, system.paths, desktop);
        }
        files = &*kept->media;
    }
    std::optional<std::string_view> page;
    if (system.base_url) page = *system.base_url;
    if (rules.media_url(url, page, files).granted()) return {};
    return tl::unexpected(JsError::access_denied(
        fmt::format("Image.getSize / prefetch of {} is not granted: {}", url, access::media_grant_advice(url, page)),
        access::media_capability(url, page), url));
}

JsError failed(std::string_view function, std::string text) {
    if (text == TERMINAL)
        return JsError::error(fmt::format("Image.{}: {}", function, text)).with_code("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");
    return JsError::error(std::move(text));
}

tl::expected<std::pair<uint32_t, uint32_t>, JsError> blob_size(std::string_view url, std::span<const uint8_t> bytes) {
    if (auto size = platform::clipboard::image_size(bytes)) return *size;
    return tl::unexpected(JsError::error(fmt::format(
        "Image.getSize: {} is not an image whose header gives its size (PNG, JPEG, GIF, WebP, HEIC, AVIF, TIFF, BMP)",
        url)));
}

const module::Function Image::FUNCTIONS[2] = {
    {module::Task{get_size}, "getSize", "The size of an image in points.", SRC, nullptr, {}, module::no_type, false},
    {module::Task{prefetch}, "prefetch", "Loads an image ahead of its use.", SRC, nullptr, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::image
