#pragma once
// The arithmetic that value controls share, so that a slider and a number field round, step and
// print numbers the same way: a numeric range with an optional step grid and logarithmic paging, and
// the utilities for a field that holds a number as typed text. Everything here is pure; only the
// returned texts allocate.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_base::numeric {

// A range of values, optionally on a grid of `step` counted from `min` (0: continuous). Whoever
// builds one keeps min and max finite with min <= max, step finite and >= 0, and sets logarithmic
// only when 0 < min < max; the operations rely on that and clamp every result to [min, max]. A NaN
// value given to an operation counts as min.
struct Range {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    bool logarithmic = false;

    // The nearest grid value (a tie goes up; past the last full step, max when it is nearer), with
    // the float noise of the grid arithmetic rounded away.
    double snap(double value) const;
    // `count` steps from the value; a value off the grid first moves onto it when that already goes
    // the requested way. A continuous range steps by a hundredth of its extent.
    double step_by(double value, double count) const;
    // A tenth of the range up (direction 1) or down (-1), on the range's scale; when the grid is too
    // coarse for the page to move the snapped value, one step instead.
    double page(double value, double direction) const;
    // The value with the precision of the grid (and of min): trailing zeros of the fraction dropped,
    // never "-0".
    std::string format(double value) const;
};

// The decimal places a number needs, 0 to 10 (non-finite: 0), with a tolerance relative to the
// scaled value so that 0.05 needs 2 and 1/3 needs 9.
uint32_t decimals(double x);

// Full-width digits, signs and stops typed with East Asian input methods, and the minus sign, as
// ASCII; without a "." a single "," is read as a decimal comma (two or more stay as grouping).
std::string normalize_number_text(std::string_view text);

// Whether the text is a signed decimal number or a prefix of one as it is being typed: "", "-", ".",
// "-.", "5." and ".5" all pass; no exponent, spaces, grouping or non-ASCII digits.
bool is_number_text(std::string_view text);

// The byte length of the part between the first "." and the next one (or the end); 0 without ".".
size_t fraction_digits(std::string_view text);

// The most decimals a stepped text is printed with.
inline constexpr size_t MAX_STEP_DECIMALS = 65535;

// The field's text stepped up or down by `step` and limited by the optional bounds, printed with as
// many decimals as the text, the step or a bound that was reached has. No text when the field
// already sits at the bound it moves toward, when the result is not a finite number, or when it
// would need more than MAX_STEP_DECIMALS decimals. A text that is no number steps from 0.
std::optional<std::string> step_text(std::string_view text, bool up, std::optional<double> lower,
                                     std::optional<double> upper, double step);

}  // namespace kiv_base::numeric
