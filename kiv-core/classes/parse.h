#pragma once
// The class-string parser: one class string → its class list.

#include "kiv-core/classes/class_list.h"

#include <string_view>
#include <vector>

namespace kiv_core::classes {

struct Theme;

// Parses a class string with the theme (its breakpoints, scales and tokens). Never fails: tokens
// that cannot be read land in the list's `unknown`, verbatim.
ClassList parse(const Theme& theme, std::string_view classes);

// Token substitution for a utility that is no plain utility: one rule, a light and a dark rule, or
// nothing when a name cannot be resolved.
std::vector<Rule> themed(const Theme& theme, const Condition& condition, const Rank& rank, bool important,
                         std::string_view utility);

}  // namespace kiv_core::classes
