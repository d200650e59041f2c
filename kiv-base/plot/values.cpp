#include "kiv-base/plot/values.h"

namespace kiv_core::element::value {

using kiv_base::plot::PlotAccessibilityValue;
using kiv_base::plot::ValueScale;

Decoded<ValueScale> JsValue<ValueScale>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "y") return ValueScale::Y;
        if (*s == "y2") return ValueScale::Y2;
    }
    return tl::make_unexpected(v.expected(R"(one of "y" | "y2")"));
}

Decoded<PlotAccessibilityValue> JsValue<PlotAccessibilityValue>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    PlotAccessibilityValue out;
    for (auto [name, slot] : {std::pair{"min", &out.min}, {"max", &out.max}, {"now", &out.now}}) {
        auto number = object_field<double>(v, name, false);
        if (!number) return tl::make_unexpected(std::move(number.error()));
        *slot = *number;
    }
    auto text = object_field<SharedString>(v, "text", false);
    if (!text) return tl::make_unexpected(std::move(text.error()));
    out.text = std::move(*text);
    return out;
}

}  // namespace kiv_core::element::value
