#pragma once
// Reading a class token: splitting a class string into tokens, a token into variants and a utility,
// the important marker, and each variant into its part of the rule's condition and rank.

#include "kiv-core/classes/condition.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::classes {

// A named viewport width that width variants (sm:, md:, …) refer to.
struct Breakpoint {
    std::string name;
    float width = 0;   // pixels
    bool rem = false;  // written in rem: its key is ranked in rem units
    friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
};

// Splits at ASCII white space (space, tab, line feed, form feed, carriage return — not vertical tab);
// empty pieces are skipped.
std::vector<std::string_view> split_tokens(std::string_view text);

// Splits a token at every ':' at bracket depth zero; the last segment is the utility.
std::vector<std::string_view> split_segments(std::string_view token);

// Removes a leading, else a trailing, '!' from a utility; answers whether the rule is important.
bool strip_important(std::string_view& utility);

// The group name declared by a utility-only token ("group" → "", "group/x" → "x"), if it is one.
std::optional<std::string_view> group_marker(std::string_view utility);

// The kind of variant a keyword names, for callers that rank the same conditions (style
// refinements, the core's state styles): its key code, or 0 when the text is no keyword variant.
uint16_t keyword_variant_code(std::string_view variant);

// Applies one variant to the token's condition and rank; false when the variant is not readable,
// which makes the whole token unknown.
bool apply_variant(std::string_view variant, std::span<const Breakpoint> breakpoints, float rem,
                   Condition& condition, Rank& rank);

// Rounds to the nearest integer with halves away from zero, saturating at ±(2^63 − 1); NaN gives 0.
int64_t round_half_away(double value);

}  // namespace kiv_core::classes
