#pragma once
// Utility classes → declarations: the entry point, the keyword vocabulary and the prefix table.

#include "kiv-core/classes/utilities/decl.h"

#include <optional>
#include <string_view>

namespace kiv_core::classes {
struct Theme;
}

namespace kiv_core::classes::utilities {

// The declarations of one utility (a class without its variants and important marker); absent
// when the text is not a utility of this system. A present list may be empty.
std::optional<Decls> parse(const Theme& theme, std::string_view utility);

// The value-less utilities (flex, hidden, items-center, truncate, …), matched on the whole text.
std::optional<Decls> keyword(std::string_view utility);

}  // namespace kiv_core::classes::utilities
