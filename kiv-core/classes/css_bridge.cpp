#include "kiv-core/classes/css_bridge.h"

#include "kiv-core/css/tokens.h"

namespace kiv_core::classes {

std::optional<float> css_number(std::string_view text) { return css::number(text); }
std::optional<float> css_length(std::string_view text) { return css::length(text); }

}  // namespace kiv_core::classes
