#pragma once
// The component library's UI set, "kiv/base": every widget family registers its components,
// modules and script classes into it, in a fixed order, and the set names the values a script may
// import from "kiv/base" that the script runtime supplies.

#include "kiv-core/element/component/registry.h"

#include <string_view>

namespace kiv_base {

inline constexpr std::string_view SPECIFIER = "kiv/base";

// Builds the whole set; each call builds a new one.
kiv_core::element::component::Registry registry();

}  // namespace kiv_base
