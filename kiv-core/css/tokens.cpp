#include "kiv-core/css/tokens.h"

#include "kiv-core/css/number.h"
#include "kiv-core/text/white_space.h"

#include <cmath>

namespace kiv_core::css {

using text::trim;

std::vector<std::string_view> split_top(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (c == separator && depth == 0) {
            parts.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(trim(text.substr(start)));
    return parts;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    int depth = 0;
    size_t i = 0, start = 0;
    bool in_word = false;
    while (i < text.size()) {
        size_t ws = depth == 0 ? text::white_space_at(text.substr(i)) : 0;
        if (ws > 0) {
            if (in_word) out.push_back(text.substr(start, i - start));
            in_word = false;
            i += ws;
            continue;
        }
        char c = text[i];
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (!in_word) {
            in_word = true;
            start = i;
        }
        ++i;
    }
    if (in_word) out.push_back(text.substr(start));
    return out;
}

std::optional<float> number(std::string_view text) { return parse_finite_f32(trim(text)); }

std::optional<float> amount(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.back() == '%') {
        auto n = parse_finite_f32(trim(text.substr(0, text.size() - 1)));
        if (!n) return std::nullopt;
        return *n / 100.0f;
    }
    return parse_finite_f32(text);
}

namespace {

std::optional<float> with_unit(std::string_view text, std::string_view unit) {
    if (text.size() < unit.size() || text.substr(text.size() - unit.size()) != unit) return std::nullopt;
    return parse_finite_f32(trim(text.substr(0, text.size() - unit.size())));
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<float> finite(float v) {
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<float> angle(std::string_view text) {
    text = trim(text);
    if (text.size() >= 3) {
        if (ends_with(text, "deg")) {
            auto n = with_unit(text, "deg");
            return n ? finite(*n) : std::nullopt;
        }
        if (ends_with(text, "grad")) {
            auto n = with_unit(text, "grad");
            return n ? finite(*n * 0.9f) : std::nullopt;
        }
        if (ends_with(text, "rad")) {
            auto n = with_unit(text, "rad");
            return n ? finite(*n * 57.29578f) : std::nullopt;
        }
        if (ends_with(text, "turn")) {
            auto n = with_unit(text, "turn");
            return n ? finite(*n * 360.0f) : std::nullopt;
        }
    }
    auto bare = parse_finite_f32(text);
    if (bare && *bare == 0.0f) return 0.0f;
    return std::nullopt;
}

std::optional<float> length(std::string_view text) {
    text = trim(text);
    if (ends_with(text, "px")) {
        auto n = with_unit(text, "px");
        return n ? finite(*n) : std::nullopt;
    }
    if (ends_with(text, "pt")) {
        auto n = with_unit(text, "pt");
        return n ? finite(*n * 4.0f / 3.0f) : std::nullopt;
    }
    if (text.size() > 3 && ends_with(text, "rem")) {
        auto n = with_unit(text, "rem");
        return n ? finite(*n * 16.0f) : std::nullopt;
    }
    return parse_finite_f32(text);
}

std::optional<geometry::DefiniteLength> length_or_percent(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.back() == '%') {
        auto n = parse_finite_f32(trim(text.substr(0, text.size() - 1)));
        if (!n) return std::nullopt;
        auto fraction = *n / 100.0f;
        if (!std::isfinite(fraction)) return std::nullopt;
        return geometry::DefiniteLength::fraction(fraction);
    }
    auto pts = length(text);
    if (!pts) return std::nullopt;
    return geometry::DefiniteLength::points(*pts);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace kiv_core::css
