#include "kiv-core/desktop/names.h"

namespace kiv_core::element::value {

Decoded<kiv_core::desktop::window::SizeToContent> JsValue<kiv_core::desktop::window::SizeToContent>::from_js(
    JsIn v) {
    using kiv_core::desktop::window::SizeToContent;
    if (auto b = v.as_bool()) return *b ? SizeToContent::Both : SizeToContent::Off;
    if (auto s = v.as_string()) {
        if (*s == "width") return SizeToContent::Width;
        if (*s == "height") return SizeToContent::Height;
    }
    return tl::make_unexpected(v.expected("a boolean, \"width\" or \"height\""));
}

}  // namespace kiv_core::element::value
