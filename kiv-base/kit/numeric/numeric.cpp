#include "kiv-base/kit/numeric/numeric.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kiv-core/css/number.h"
#include "kiv-core/text/white_space.h"

namespace kiv_base::numeric {

namespace {

double clamp_to(const Range& range, double value) {
    if (value < range.min) return range.min;
    if (value > range.max) return range.max;
    return value;
}

// Where every operation starts: NaN counts as min, anything else is clamped.
double start_of(const Range& range, double value) {
    return std::isnan(value) ? range.min : clamp_to(range, value);
}

uint32_t grid_decimals(const Range& range) { return std::max(decimals(range.step), decimals(range.min)); }

// Fixed notation with exactly `places` decimals, correctly rounded from the float's exact value
// (an exact halfway case goes to the even digit). Non-finite values print as the shortest form does.
std::string fixed(double value, size_t places) {
    if (!std::isfinite(value)) return kiv_core::css::format_f64(value);
    // A finite double has at most 309 integer digits; a sign and a point come on top.
    std::string out(places + 320, '\0');
    auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed,
                                   static_cast<int>(places));
    out.resize(ec == std::errc() ? static_cast<size_t>(end - out.data()) : 0);
    return out;
}

bool all_ascii_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The ASCII character a full-width or typographic number character stands for, given the three
// UTF-8 bytes that start at `at`; 0 when they are none of those.
char ascii_of(std::string_view text, size_t at) {
    if (at + 3 > text.size()) return 0;
    const auto b0 = static_cast<unsigned char>(text[at]);
    const auto b1 = static_cast<unsigned char>(text[at + 1]);
    const auto b2 = static_cast<unsigned char>(text[at + 2]);
    if (b0 == 0xEF && b1 == 0xBC) {  // U+FF00 to U+FF3F
        if (b2 >= 0x90 && b2 <= 0x99) return static_cast<char>('0' + (b2 - 0x90));
        switch (b2) {
        case 0x8B: return '+';
        case 0x8C: return ',';
        case 0x8D: return '-';
        case 0x8E: return '.';
        default: return 0;
        }
    }
    if (b0 == 0xE2 && b1 == 0x88 && b2 == 0x92) return '-';  // U+2212 MINUS SIGN
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x82) return '.';  // U+3002 IDEOGRAPHIC FULL STOP
    return 0;
}

size_t fraction_digits_of(double value) { return fraction_digits(kiv_core::css::format_f64(value)); }

}  // namespace

uint32_t decimals(double x) {
    if (!std::isfinite(x)) return 0;
    double a = std::fabs(x);
    for (uint32_t k = 0; k < 10; ++k) {
        if (std::fabs(a - std::round(a)) <= std::max(a, 1.0) * 1e-9) return k;
        a *= 10.0;
    }
    return 10;
}

double Range::snap(double value) const {
    const double c = start_of(*this, value);
    if (step == 0.0) return c;
    const double lower = min + step * std::floor((c - min) / step);
    const double upper = std::min(lower + step, max);
    // A tie goes up, and the short last cell snaps to max when nearer, so max is always reachable.
    const double pick = (c - lower) < (upper - c) ? lower : upper;
    // Rounding to the grid's own precision removes the noise the multiplication above leaves.
    const double scale = std::pow(10.0, grid_decimals(*this));
    const double rounded = std::round(pick * scale) / scale;
    return std::isnan(rounded) ? min : clamp_to(*this, rounded);
}

double Range::step_by(double value, double count) const {
    const double c = start_of(*this, value);
    if (step > 0.0) {
        const double target = snap(c + count * step);
        const double on_grid = snap(c);
        // From off the grid, reaching the grid in the requested direction is the step.
        const bool off_grid = std::fabs(on_grid - c) > step * 1e-9;
        if (off_grid && ((count > 0 && on_grid > c) || (count < 0 && on_grid < c))) return on_grid;
        return target;
    }
    const double moved = c + count * (max - min) * 0.01;
    return std::isnan(moved) ? min : clamp_to(*this, moved);
}

double Range::page(double value, double direction) const {
    const double c = start_of(*this, value);
    double fraction = 0.0;
    if (max > min) {
        fraction = logarithmic ? std::log(c / min) / std::log(max / min) : (c - min) / (max - min);
        if (fraction < 0.0) fraction = 0.0;
        if (fraction > 1.0) fraction = 1.0;
    }
    double u = direction * 0.1 + fraction;
    if (std::isnan(u)) u = 0.0;
    u = std::clamp(u, 0.0, 1.0);
    double target = logarithmic ? min * std::pow(max / min, u) : min + (max - min) * u;
    if (std::isnan(target)) target = min;
    const double paged = snap(clamp_to(*this, target));
    if (paged != snap(c)) return paged;
    // The grid is coarser than a tenth of the range: the page fell back onto the same grid value.
    return step_by(c, direction);
}

std::string Range::format(double value) const {
    std::string out = fixed(value, grid_decimals(*this));
    if (out.find('.') != std::string::npos) {
        out.erase(out.find_last_not_of('0') + 1);
        if (out.back() == '.') out.pop_back();
    }
    if (out == "-0") return "0";
    return out;
}

std::string normalize_number_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (char ascii = ascii_of(text, i)) {
            out += ascii;
            i += 3;
        } else {
            out += text[i++];
        }
    }
    if (out.find('.') != std::string::npos) return out;
    // A single comma is a decimal comma; several are thousands grouping and stay as typed.
    if (std::count(out.begin(), out.end(), ',') == 1) out[out.find(',')] = '.';
    return out;
}

bool is_number_text(std::string_view text) {
    const size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (fraction.find('.') != std::string_view::npos) return false;
    if (!whole.empty() && (whole.front() == '-' || whole.front() == '+')) whole.remove_prefix(1);
    return all_ascii_digits(whole) && all_ascii_digits(fraction);
}

size_t fraction_digits(std::string_view text) {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) return 0;
    const size_t next = text.find('.', dot + 1);
    return (next == std::string_view::npos ? text.size() : next) - dot - 1;
}

std::optional<std::string> step_text(std::string_view text, bool up, std::optional<double> lower,
                                     std::optional<double> upper, double step) {
    const std::string_view typed = kiv_core::text::trim(text);
    std::optional<double> current;
    if (is_number_text(typed)) {
        if (auto parsed = kiv_core::css::parse_f64(typed); parsed && std::isfinite(*parsed))
            current = *parsed;
    }
    double target = current.value_or(0.0) + (up ? step : -step);
    size_t digits = std::max(fraction_digits(typed), fraction_digits_of(step));
    if (lower && target < *lower) {
        target = *lower;
        digits = std::max(digits, fraction_digits_of(*lower));
    }
    if (upper && target > *upper) {
        target = *upper;
        digits = std::max(digits, fraction_digits_of(*upper));
    }
    // Already at the bound the step moves toward.
    if (current && (up ? target <= *current : target >= *current)) return std::nullopt;
    if (!std::isfinite(target) || digits > MAX_STEP_DECIMALS) return std::nullopt;
    std::string out = fixed(target, digits);
    // A stepped value never shows as negative zero.
    if (out.front() == '-' && out.find_first_not_of("0.", 1) == std::string::npos) out.erase(0, 1);
    return out;
}

}  // namespace kiv_base::numeric
