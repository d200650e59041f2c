#include "kiv-core/ops/choices.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace kiv_core::element::value {

namespace {

// The choice whose name (in value order) equals the string exactly, or the "one of …" error.
template <class T>
Decoded<T> choose(JsIn v, std::span<const std::string_view> names) {
    if (auto s = v.as_string()) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == *s) return static_cast<T>(i);
        }
    }
    std::string phrase = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) phrase += " | ";
        phrase += '"';
        phrase += names[i];
        phrase += '"';
    }
    return tl::make_unexpected(v.expected(phrase));
}

template <class T, size_t N>
std::array<std::string_view, N> keyword_names() {
    std::array<std::string_view, N> names;
    for (size_t i = 0; i < N; ++i) names[i] = ops::keyword_name(static_cast<T>(i));
    return names;
}

}  // namespace

Decoded<ops::AccessibilityRole> JsValue<ops::AccessibilityRole>::from_js(JsIn v) {
    static const auto names = keyword_names<ops::AccessibilityRole, 45>();
    return choose<ops::AccessibilityRole>(v, names);
}

Decoded<ops::SnapAlignment> JsValue<ops::SnapAlignment>::from_js(JsIn v) {
    static const auto names = keyword_names<ops::SnapAlignment, 3>();
    return choose<ops::SnapAlignment>(v, names);
}

Decoded<ops::Placement> JsValue<ops::Placement>::from_js(JsIn v) {
    static const auto names = keyword_names<ops::Placement, 4>();
    return choose<ops::Placement>(v, names);
}

Decoded<ops::Align> JsValue<ops::Align>::from_js(JsIn v) {
    static const auto names = keyword_names<ops::Align, 3>();
    return choose<ops::Align>(v, names);
}

Decoded<ops::HapticImpact> JsValue<ops::HapticImpact>::from_js(JsIn v) {
    static constexpr std::string_view names[] = {"light", "medium", "heavy", "soft", "rigid"};
    return choose<ops::HapticImpact>(v, names);
}

Decoded<ops::HapticNotification> JsValue<ops::HapticNotification>::from_js(JsIn v) {
    static constexpr std::string_view names[] = {"success", "warning", "error"};
    return choose<ops::HapticNotification>(v, names);
}

}  // namespace kiv_core::element::value
