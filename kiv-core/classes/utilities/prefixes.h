#pragma once
// The ordered prefix table that `parse` walks, and the prefixes that accept a leading minus.

#include "kiv-core/classes/utilities/decl.h"

#include <optional>
#include <span>
#include <string_view>

namespace kiv_core::classes {
struct Theme;
}

namespace kiv_core::classes::utilities {

using PrefixHandler = std::optional<Decls> (*)(const Theme& theme, std::string_view value, bool negative);

struct Prefix {
    std::string_view name;
    PrefixHandler handler;
    bool negatable;
};

// All 148 prefixes in the order they are tried: the first handler that answers wins.
std::span<const Prefix> prefixes();
// The 49 prefixes that accept a leading minus on the class.
std::span<const std::string_view> negatable();

}  // namespace kiv_core::classes::utilities
