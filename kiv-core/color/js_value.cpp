#include "kiv-core/color/js_value.h"

namespace kiv_core::element::value {

using PackedColor = ::kiv_core::style::Color;

Decoded<PackedColor> JsValue<PackedColor>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (auto c = PackedColor::parse(*s)) return *c;
    }
    return tl::make_unexpected(v.expected("a color"));
}

Decoded<color::Hsla> JsValue<color::Hsla>::from_js(JsIn v) {
    return JsValue<PackedColor>::from_js(v).map([](PackedColor c) { return color::Hsla::from(c); });
}

Result<JsOwned> JsValue<color::Hsla>::to_js(const color::Hsla& v, const JsHost& host) {
    auto s = host.new_string(v.to_js_text());
    if (!s) return tl::make_unexpected(std::move(s.error()));
    return host.own(*s);
}

}  // namespace kiv_core::element::value
