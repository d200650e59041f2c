#pragma once
// Builder styles read from script values: a script hands a style object, which the value host reads
// into a style patch; null and undefined are no style.

#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/value.h"

namespace kiv_core::element::builder {

// The style of one part of a text (a span's look), decoded the same way as a style.
struct TextPartStyle {
    Style style;
    bool operator==(const TextPartStyle&) const = default;
};

// An empty style for null and undefined; otherwise the host's style patch (its error unchanged)
// with an empty refinement.
value::Decoded<Style> style_from_js(JsIn value);

}  // namespace kiv_core::element::builder

namespace kiv_core::element::value {
template <>
struct JsValue<builder::Style> {
    static Decoded<builder::Style> from_js(JsIn v) { return builder::style_from_js(v); }
};
template <>
struct JsValue<builder::TextPartStyle> {
    static Decoded<builder::TextPartStyle> from_js(JsIn v) {
        auto style = builder::style_from_js(v);
        if (!style) return tl::make_unexpected(std::move(style.error()));
        return builder::TextPartStyle{std::move(*style)};
    }
};
}  // namespace kiv_core::element::value
