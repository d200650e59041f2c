#include "kiv-base/slider/value.h"

#include "kiv-core/element/js.h"

namespace kiv_core::element::value {

using kiv_base::slider::SliderScale;
using kiv_base::slider::SliderValue;

Decoded<SliderValue> JsValue<SliderValue>::from_js(JsIn v) {
    if (auto number = v.as_number()) return SliderValue::single(*number);
    if (v.kind() == JsKind::Array) {
        auto numbers = JsValue<std::vector<double>>::from_js(v);
        if (!numbers) return tl::make_unexpected(std::move(numbers.error()));
        if (numbers->size() == 2) return SliderValue::range((*numbers)[0], (*numbers)[1]);
    }
    return tl::make_unexpected(v.expected("a number or `[start, end]`"));
}

Result<JsOwned> JsValue<SliderValue>::to_js(const SliderValue& v, const JsHost& host) {
    if (!v.is_range()) return host.own(host.new_number(v.start));
    auto array = host.new_array({host.new_number(v.start), host.new_number(v.end)});
    if (!array) return tl::make_unexpected(std::move(array.error()));
    return host.own(*array);
}

Decoded<SliderScale> JsValue<SliderScale>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "linear") return SliderScale::Linear;
        if (*s == "logarithmic") return SliderScale::Logarithmic;
    }
    return tl::make_unexpected(v.expected(R"(one of "linear" | "logarithmic")"));
}

}  // namespace kiv_core::element::value
