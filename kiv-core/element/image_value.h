#pragma once
// How image sizes and clipboard images cross into scripts: plain objects of numbers and a data URL.
// A host failure part-way through releases the object built so far and passes the host's error on.

#include "kiv-core/element/value.h"
#include "kiv-core/geometry/js_value.h"

namespace kiv_core::element::task {
struct ImageSize;
}
namespace kiv_core::element::ambient {
struct ClipboardImage;
}

namespace kiv_core::element::value {

// { width, height }
template <>
struct JsValue<task::ImageSize> {
    static Result<JsOwned> to_js(const task::ImageSize& size, const JsHost& host);
};

// { url, size }; an absent image (through `std::optional`) is null.
template <>
struct JsValue<ambient::ClipboardImage> {
    static Result<JsOwned> to_js(const ambient::ClipboardImage& image, const JsHost& host);
};

}  // namespace kiv_core::element::value
