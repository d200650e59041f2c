#include "kiv-core/canvas/font.h"

#include "kiv-core/text/attributed.h"

#include <charconv>
#include <vector>

namespace kiv_core::canvas {

namespace {
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

std::optional<float> number(std::string_view s) {
    float v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}
}  // namespace

std::optional<CanvasFont> CanvasFont::parse(std::string_view text) {
    CanvasFont font;
    const auto w = words(text);
    size_t i = 0;
    bool sized = false;
    for (; i < w.size() && !sized; ++i) {
        std::string_view word = w[i];
        if (word == "normal" || word == "italic" || word == "oblique") continue;
        if (word == "bold") {
            font.weight = 700;
            continue;
        }
        if (auto n = number(word); n && *n >= 1 && *n <= 1000) {
            font.weight = uint16_t(*n);
            continue;
        }
        if (word.size() > 2 && (word.ends_with("px") || word.ends_with("pt"))) {
            std::string_view digits = word.substr(0, word.find('/') == std::string_view::npos ? word.size() - 2 : word.find('/'));
            if (digits.ends_with("px") || digits.ends_with("pt")) digits.remove_suffix(2);
            auto n = number(digits);
            if (!n || *n <= 0) return std::nullopt;
            font.size = *n;
            sized = true;
            continue;
        }
        return std::nullopt;
    }
    if (!sized) return std::nullopt;
    std::string family;
    for (; i < w.size(); ++i) {
        if (!family.empty()) family += ' ';
        family += w[i];
    }
    if (!family.empty()) font.family = family;
    return font;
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
