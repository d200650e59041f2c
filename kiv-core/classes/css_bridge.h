#pragma once
// The few CSS number readers the class parser needs, with plain types so that the parser's headers
// stay free of the style module.

#include <optional>
#include <string_view>

namespace kiv_core::classes {

// A CSS number (trimmed, finite) as a 32-bit float.
std::optional<float> css_number(std::string_view text);
// A CSS length in pixels: a bare number or px as written, pt × 4/3, rem × 16.
std::optional<float> css_length(std::string_view text);

}  // namespace kiv_core::classes
