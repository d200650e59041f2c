#pragma once
// Reads the inline CSS of a conformance fixture into the engine's style record. Only what the
// fixtures use is understood; anything else fails the test loudly instead of being skipped.

#include "kiv-layout/style/style.h"

#include <string>

namespace kiv_layout::testing {

// Applies every declaration of `css` onto `style`; returns an error text for the first declaration it
// cannot read, or an empty string.
std::string apply_inline_style(Style& style, const std::string& css);

}  // namespace kiv_layout::testing
