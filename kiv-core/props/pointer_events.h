#pragma once
// A node's pointer-events setting, in the numbering the style key pointerEvents stores.

#include <cstdint>
#include <string_view>

namespace kiv_core::props {

enum class PointerEvents : uint8_t { Auto = 0, None = 1, BoxNone = 2, BoxOnly = 3 };

// The keyword of the setting: "auto", "none", "box-none" or "box-only".
constexpr std::string_view keyword(PointerEvents p) {
    switch (p) {
    case PointerEvents::Auto: return "auto";
    case PointerEvents::None: return "none";
    case PointerEvents::BoxNone: return "box-none";
    case PointerEvents::BoxOnly: return "box-only";
    }
    return "auto";
}

}  // namespace kiv_core::props
