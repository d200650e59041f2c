#pragma once
// The one number reader and printer behind every text grammar of kiv (CSS values, utility classes,
// JSON files, text forms in logs). `std::from_chars` alone is not the grammar we want: it refuses a
// leading "+", reports "1e40" as an error instead of infinity, accepts "nan(…)" and stops at the "x"
// of "0x10". Everything here reads the whole text or nothing.

#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::css {

// Degrees to radians for the angles of colours and gradients, in the float the grammar computes in.
inline constexpr float DEG_TO_RAD = 0.017453292f;

// Reads a decimal float: an optional sign, digits with an optional fraction (at least one digit in
// all), an optional exponent; or the words "inf", "infinity", "nan" in any letter case. The value is
// rounded once, to the nearest float. Too large gives ±infinity, too small ±0. No whitespace, no
// hexadecimal forms, no digit separators; the whole text must be consumed.
std::optional<float> parse_f32(std::string_view text);
std::optional<double> parse_f64(std::string_view text);

// As above, but non-finite results (including the words) count as malformed.
std::optional<float> parse_finite_f32(std::string_view text);

// Reads a decimal integer with an optional sign; out-of-range values are malformed.
std::optional<long long> parse_integer(std::string_view text);

// Shortest text that reads back as the same float, in plain decimal notation: 1 → "1", 0.1 → "0.1",
// 1e20 → "100000000000000000000", -0 → "-0", and "inf", "-inf", "NaN" for the non-finite values.
// Used by text forms in logs and messages.
std::string format_f32(float value);
std::string format_f64(double value);

// Shortest round-trip form for JSON: scientific notation where it is shorter ("1e40"), and a ".0"
// on whole numbers so that a float stays a float when read back ("1.0"); non-finite values have no
// JSON form and print as "null".
std::string format_json_f32(float value);
std::string format_json_f64(double value);

}  // namespace kiv_core::css
