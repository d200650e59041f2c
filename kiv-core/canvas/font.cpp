#include "kiv-core/canvas/font.h"

#include "kiv-core/style/value.h"
#include "kiv-core/text/attributed.h"

#include <charconv>
#include <utility>

namespace kiv_core::canvas {

namespace {

// The length of the white-space character at the start of `s` (ASCII or one of Unicode's spaces
// in UTF-8), or 0.
size_t space_at(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    auto is = [&](std::string_view seq) { return s.starts_with(seq) ? seq.size() : 0; };
    if (size_t n = is("\xC2\x85") + is("\xC2\xA0") + is("\xE1\x9A\x80") + is("\xE2\x80\xA8") + is("\xE2\x80\xA9") +
                   is("\xE2\x80\xAF") + is("\xE2\x81\x9F") + is("\xE3\x80\x80"))
        return n;
    // U+2000 to U+200A.
    if (s.size() >= 3 && b == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80) {
        const auto c = static_cast<unsigned char>(s[2]);
        if (c >= 0x80 && c <= 0x8A) return 3;
    }
    return 0;
}

size_t space_before_end(std::string_view s) {
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (space_at(s.substr(s.size() - n)) == n) return n;
    return 0;
}

std::string_view trim(std::string_view s) {
    while (size_t n = space_at(s)) s.remove_prefix(n);
    while (size_t n = space_before_end(s)) s.remove_suffix(n);
    return s;
}

std::optional<float> number(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    float v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// The size in pixels a token names ("12px", "1.5rem/2"), if it is one.
std::optional<float> size_of(std::string_view token) {
    token = token.substr(0, token.find('/'));
    if (token.size() < 2) return std::nullopt;
    static constexpr std::pair<std::string_view, float> UNITS[] = {
        {"px", 1.0f}, {"rem", 16.0f}, {"em", 16.0f}, {"pt", 4.0f / 3.0f}};
    for (const auto& [unit, factor] : UNITS) {
        if (!token.ends_with(unit)) continue;
        auto n = number(token.substr(0, token.size() - unit.size()));
        if (n && *n > 0) return factor * *n;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<uint16_t> weight_of(std::string_view token) {
    if (token == "+" || token == "-") return std::nullopt;
    if (token.starts_with('+')) token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    uint32_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint32_t(c - '0');
        if (v > 0xFFFF) return std::nullopt;
    }
    if (v < 1 || v > 1000) return std::nullopt;
    return uint16_t(v);
}

}  // namespace

std::optional<CanvasFont> CanvasFont::parse(std::string_view text) {
    CanvasFont font;
    std::string_view rest = trim(text);
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && space_at(rest.substr(end)) == 0) ++end;
        const std::string_view token = rest.substr(0, end);
        rest.remove_prefix(end);
        while (size_t n = space_at(rest)) rest.remove_prefix(n);
        if (auto size = size_of(token)) {
            font.size = *size;
            std::string_view family = trim(rest.substr(0, rest.find(',')));
            while (!family.empty() && (family.front() == '"' || family.front() == '\'')) family.remove_prefix(1);
            while (!family.empty() && (family.back() == '"' || family.back() == '\'')) family.remove_suffix(1);
            if (family.empty()) return std::nullopt;
            if (family != "system-ui" && family != "sans-serif" && family != "-apple-system" && family != "ui-sans-serif")
                font.family = std::string(family);
            return font;
        }
        if (token == "italic" || token == "oblique") {
            font.style = 1;
        } else if (token == "normal" || token == "expanded" || token == "condensed") {
        } else if (auto variant = style::parse_font_variant(token)) {
            font.variant |= *variant;
        } else if (token == "bold" || token == "bolder") {
            font.weight = 700;
        } else if (token == "lighter") {
            font.weight = 300;
        } else if (auto weight = weight_of(token)) {
            font.weight = *weight;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

text::ResolvedTextStyle CanvasFont::text_style() const {
    text::ResolvedTextStyle s;
    if (family && !family->empty()) s.family = style::FontFamily::intern(*family);
    s.font_size = size;
    s.font_weight = weight;
    s.italic = style != 0;
    s.variant = variant;
    return s;
}

}  // namespace kiv_core::canvas
