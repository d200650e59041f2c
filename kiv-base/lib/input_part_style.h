#pragma once
// The style of a picker's text input (the command palette's and the emoji picker's search field,
// the combobox's input), read from a script value like a style: null and undefined are no style.
// It is a text part's style as the builder reads one.

#include "kiv-core/element/builder/style_js.h"

namespace kiv_base {

using InputPartStyle = kiv_core::element::builder::TextPartStyle;

}  // namespace kiv_base
