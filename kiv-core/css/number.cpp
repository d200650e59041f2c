#include "kiv-core/css/number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kiv_core::css {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ascii_nocase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The shape of a validated decimal number: where its digits are and how large it roughly is, so that
// an out-of-range result can be told apart as overflow or underflow.
struct Shape {
    bool negative = false;
    std::string_view body;  // the text without its sign
    bool all_zero = true;
    long long magnitude = 0;  // decimal exponent of the leading non-zero digit, plus one
};

std::optional<Shape> validate(std::string_view text) {
    Shape shape;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        shape.negative = text[i] == '-';
        ++i;
    }
    shape.body = text.substr(i);
    size_t int_digits = 0, frac_digits = 0;
    long long leading = 0;  // position of the first non-zero digit relative to the point
    bool found = false;
    while (i < text.size() && is_digit(text[i])) {
        if (!found && text[i] != '0') {
            found = true;
            leading = 0;
        }
        if (found) ++leading;
        ++int_digits;
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        long long zeros = 0;
        while (i < text.size() && is_digit(text[i])) {
            if (!found) {
                if (text[i] != '0') {
                    found = true;
                    leading = -zeros;
                } else {
                    ++zeros;
                }
            }
            ++frac_digits;
            ++i;
        }
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exp_negative = text[i] == '-';
            ++i;
        }
        size_t start = i;
        while (i < text.size() && is_digit(text[i])) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (i == start) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;
    shape.all_zero = !found;
    shape.magnitude = leading + exponent;
    return shape;
}

template <typename F>
std::optional<F> parse_float(std::string_view text) {
    std::string_view word = text;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    if (equals_ascii_nocase(word, "inf") || equals_ascii_nocase(word, "infinity")) {
        F inf = std::numeric_limits<F>::infinity();
        return negative ? -inf : inf;
    }
    if (equals_ascii_nocase(word, "nan")) return std::numeric_limits<F>::quiet_NaN();

    auto shape = validate(text);
    if (!shape) return std::nullopt;
    F value{};
    auto [end, ec] = std::from_chars(shape->body.data(), shape->body.data() + shape->body.size(), value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        value = shape->magnitude > 0 ? std::numeric_limits<F>::infinity() : F(0);
    } else if (ec != std::errc() || end != shape->body.data() + shape->body.size()) {
        return std::nullopt;
    }
    return shape->negative ? -value : value;
}

template <typename F>
std::string format_plain(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Shortest digits first, then laid out in plain notation: the digits are what makes the value
    // round-trip, the notation is only presentation.
    char sci[64];
    auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::string_view s(sci, static_cast<size_t>(res.ptr - sci));
    std::string out;
    if (s[0] == '-') {
        out.push_back('-');
        s.remove_prefix(1);
    }
    size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (digits == "0") {
        out += "0";
        return out;
    }
    int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(point));
        out += '.';
        out += digits.substr(static_cast<size_t>(point));
    }
    return out;
}

template <typename F>
std::string format_json(F value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string out(buf, res.ptr);
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

}  // namespace

std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text); }
std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text); }

std::optional<float> parse_finite_f32(std::string_view text) {
    auto v = parse_f32(text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<long long> parse_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !is_digit(text[0])) return std::nullopt;
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (negative) {
        if (magnitude > max + 1) return std::nullopt;
        return magnitude == max + 1 ? std::numeric_limits<long long>::min()
                                    : -static_cast<long long>(magnitude);
    }
    if (magnitude > max) return std::nullopt;
    return static_cast<long long>(magnitude);
}

std::string format_f32(float value) { return format_plain(value); }
std::string format_f64(double value) { return format_plain(value); }
std::string format_json_f32(float value) { return format_json(value); }
std::string format_json_f64(double value) { return format_json(value); }

}  // namespace kiv_core::css
