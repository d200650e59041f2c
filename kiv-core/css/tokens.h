#pragma once
// The lexical readers every CSS value grammar of kiv shares: splitting at top-level separators,
// splitting into words, and reading numbers, amounts, angles and lengths. Pure functions; a failure
// is simply no result.

#include "kiv-core/geometry/units.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::css {

// Splits at `separator` where the bracket depth ("(" and "[" open, ")" and "]" close) is exactly 0,
// trimming each part. Never empty: the part after the last separator is always there.
std::vector<std::string_view> split_top(std::string_view text, char separator);

// Splits at runs of White_Space that stand outside brackets: "rgb(1 2 3) 4px" is two words.
std::vector<std::string_view> words(std::string_view text);

// A finite number, after trimming.
std::optional<float> number(std::string_view text);

// A finite number, or a percentage as its fraction ("50%" is 0.5); not clamped.
std::optional<float> amount(std::string_view text);

// An angle in degrees: deg, grad, rad or turn; a bare number only when it is 0.
std::optional<float> angle(std::string_view text);

// A finite length in points: px, pt (4/3 px), rem (16 px) or a bare number.
std::optional<float> length(std::string_view text);

// A percentage as a fraction, or a length in points.
std::optional<geometry::DefiniteLength> length_or_percent(std::string_view text);

// ASCII lower-casing, for the grammars that ignore ASCII case.
std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace kiv_core::css
