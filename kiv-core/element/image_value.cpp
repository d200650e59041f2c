#include "kiv-core/element/image_value.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/task/executor.h"

namespace kiv_core::element::value {

namespace {

// Stores `field` under `name`. On success the object holds the value; on failure the value is
// released here and the object is left to its owner, who drops it with the error.
Result<void> put_field(const JsOwned& object, std::string_view name, JsOwned field) {
    auto set = object.host().set_field(object.raw(), name, field.raw());
    if (!set) return tl::make_unexpected(std::move(set.error()));
    (void)std::move(field).into_raw();
    return {};
}

Result<JsOwned> width_height(double width, double height, const JsHost& host) {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    JsOwned owned = host.own(*object);
    if (auto set = put_field(owned, "width", host.own(host.new_number(width))); !set)
        return tl::make_unexpected(std::move(set.error()));
    if (auto set = put_field(owned, "height", host.own(host.new_number(height))); !set)
        return tl::make_unexpected(std::move(set.error()));
    return owned;
}

}  // namespace

Result<JsOwned> JsValue<task::ImageSize>::to_js(const task::ImageSize& size, const JsHost& host) {
    return width_height(size.width, size.height, host);
}

Result<JsOwned> JsValue<ambient::ClipboardImage>::to_js(const ambient::ClipboardImage& image, const JsHost& host) {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    JsOwned owned = host.own(*object);
    auto url = host.new_string(image.url);
    if (!url) return tl::make_unexpected(std::move(url.error()));
    if (auto set = put_field(owned, "url", host.own(*url)); !set) return tl::make_unexpected(std::move(set.error()));
    auto size = JsValue<geometry::Size<geometry::DevicePixels>>::to_js(image.size, host);
    if (!size) return tl::make_unexpected(std::move(size.error()));
    if (auto set = put_field(owned, "size", std::move(*size)); !set)
        return tl::make_unexpected(std::move(set.error()));
    return owned;
}

}  // namespace kiv_core::element::value
