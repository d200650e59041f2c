#pragma once
// The touch props of the gesture responder: each names one responder kind, and a node keeps one
// handler per kind.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_js::touch {

inline constexpr uint8_t RESPONDER_KINDS = 20;

// The responder kind of a touch prop name; none for any other name.
std::optional<uint8_t> touch_prop(std::string_view name);
// The prop name of a responder kind.
std::string_view touch_prop_name(uint8_t kind);

}  // namespace kiv_js::touch
