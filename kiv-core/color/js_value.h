#pragma once
// How colours cross into and out of scripts (and JSON values): a CSS colour text in, "#rrggbbaa"
// out. Numbers, objects and arrays are never colours. A list of colours uses the generic list
// conversion, whose element errors read "[index]: …".

#include "kiv-core/color/color.h"
#include "kiv-core/element/value.h"
#include "kiv-core/style/color.h"

namespace kiv_core::element::value {

template <>
struct JsValue<::kiv_core::style::Color> {
    // Any text the CSS colour grammar reads; else "expected a color, got …".
    static Decoded<::kiv_core::style::Color> from_js(JsIn v);
};

template <>
struct JsValue<color::Hsla> {
    static Decoded<color::Hsla> from_js(JsIn v);
    // Always "#rrggbbaa" in lower case, alpha included even when opaque.
    static Result<JsOwned> to_js(const color::Hsla& v, const JsHost& host);
};

}  // namespace kiv_core::element::value
