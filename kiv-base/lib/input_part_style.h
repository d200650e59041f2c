#pragma once
// The style of a picker's text input (the command palette's and the emoji picker's search field,
// the combobox's input), read from a script value like a style: null and undefined are no style.

#include "kiv-core/element/builder/style_js.h"

namespace kiv_base {

struct InputPartStyle {
    kiv_core::element::builder::Style style;
    bool operator==(const InputPartStyle&) const = default;
};

}  // namespace kiv_base

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::InputPartStyle> {
    static Decoded<kiv_base::InputPartStyle> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
