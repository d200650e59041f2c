#include "kiv-core/css/color.h"

#include "kiv-core/color/color.h"
#include "kiv-core/css/named_colors.h"
#include "kiv-core/css/number.h"
#include "kiv-core/css/tokens.h"
#include "kiv-core/text/white_space.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::css_named {

std::optional<style::Color> lookup(std::string_view name) {
    auto it = std::lower_bound(NAMED.begin(), NAMED.end(), name,
                               [](const NamedColor& entry, std::string_view n) { return entry.name < n; });
    if (it == NAMED.end() || it->name != name) return std::nullopt;
    return it->color;
}

}  // namespace kiv_core::css_named

namespace kiv_core::css {

using style::Color;
using text::trim;
namespace kc = kiv_core::color;

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Color> hex(std::string_view digits) {
    uint8_t v[8];
    if (digits.size() > 8) return std::nullopt;
    for (size_t i = 0; i < digits.size(); ++i) {
        int d = hex_value(digits[i]);
        if (d < 0) return std::nullopt;
        v[i] = static_cast<uint8_t>(d);
    }
    switch (digits.size()) {
    case 3: return Color::rgba(v[0] * 17, v[1] * 17, v[2] * 17, 255);
    case 4: return Color::rgba(v[0] * 17, v[1] * 17, v[2] * 17, v[3] * 17);
    case 6: return Color::rgba(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5], 255);
    case 8: return Color::rgba(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5], v[6] * 16 + v[7]);
    default: return std::nullopt;
    }
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size()) {
            size_t n = text::white_space_at(text.substr(i));
            if (n == 0) break;
            i += n;
        }
        if (i >= text.size()) break;
        size_t start = i;
        while (i < text.size() && text::white_space_at(text.substr(i)) == 0) ++i;
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

// A percentage (x% → x/100) or a bare number (→ n / `bare_divisor`).
std::optional<float> percent_or(std::string_view text, float bare_divisor, float percent_scale = 1.0f) {
    text = trim(text);
    if (!text.empty() && text.back() == '%') {
        auto n = parse_finite_f32(trim(text.substr(0, text.size() - 1)));
        if (!n) return std::nullopt;
        return *n / 100.0f * percent_scale;
    }
    auto n = parse_finite_f32(text);
    if (!n) return std::nullopt;
    return *n / bare_divisor;
}

float wrap_degrees(float h) {
    h = std::fmod(h, 360.0f);
    if (h < 0.0f) h += 360.0f;
    return h;
}

std::optional<float> hue_degrees(std::string_view text) {
    if (auto a = angle(text)) return a;
    return number(text);
}

// The readers below count how many color-mix() levels enclose the text they read.
std::optional<Color> color_at(std::string_view input, int mix_depth);
std::optional<Color> color_mix_at(std::string_view arguments, int mix_depth);
std::optional<std::pair<Color, std::optional<float>>> mix_color_at(std::string_view operand, int mix_depth);

}  // namespace

std::optional<Color> color(std::string_view input) { return color_at(input, 0); }
std::optional<Color> color_mix(std::string_view arguments) { return color_mix_at(arguments, 1); }
std::optional<std::pair<Color, std::optional<float>>> mix_color(std::string_view operand) {
    return mix_color_at(operand, 1);
}

namespace {

std::optional<Color> color_at(std::string_view input, int mix_depth) {
    std::string_view text = trim(input);
    if (!text.empty() && text[0] == '#') return hex(text.substr(1));
    size_t open = text.find('(');
    if (open != std::string_view::npos) {
        if (text.back() != ')') return std::nullopt;
        std::string name = ascii_lower(trim(text.substr(0, open)));
        std::string_view args = text.substr(open + 1, text.size() - open - 2);
        if (name == "rgb" || name == "rgba") return rgb(args);
        if (name == "hsl" || name == "hsla") return hsl(args);
        if (name == "oklab") return oklab(args, false);
        if (name == "oklch") return oklab(args, true);
        if (name == "color-mix") {
            if (mix_depth >= MAX_COLOR_MIX_NESTING) return std::nullopt;
            return color_mix_at(args, mix_depth + 1);
        }
        return std::nullopt;
    }
    std::string lower = ascii_lower(text);
    if (lower == "transparent") return Color::transparent();
    return css_named::lookup(lower);
}

}  // namespace

std::optional<Channels> channels(std::string_view arguments) {
    std::string_view list = arguments;
    std::optional<std::string_view> slash_alpha;
    if (size_t slash = arguments.find('/'); slash != std::string_view::npos) {
        slash_alpha = trim(arguments.substr(slash + 1));
        list = arguments.substr(0, slash);
    }
    std::vector<std::string_view> pieces;
    if (list.find(',') != std::string_view::npos) {
        size_t start = 0;
        while (true) {
            size_t comma = list.find(',', start);
            pieces.push_back(trim(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    } else {
        pieces = split_whitespace(list);
    }
    std::optional<std::string_view> alpha_text;
    if (pieces.size() == 4) {
        if (slash_alpha) return std::nullopt;
        alpha_text = pieces[3];
    } else if (pieces.size() == 3) {
        alpha_text = slash_alpha;
    } else {
        return std::nullopt;
    }
    float alpha = 1.0f;
    if (alpha_text) {
        auto a = amount(*alpha_text);
        if (!a) return std::nullopt;
        alpha = std::clamp(*a, 0.0f, 1.0f);
    }
    return Channels{pieces[0], pieces[1], pieces[2], alpha};
}

std::optional<Color> rgb(std::string_view arguments) {
    auto ch = channels(arguments);
    if (!ch) return std::nullopt;
    auto r = percent_or(ch->first, 255.0f);
    auto g = percent_or(ch->second, 255.0f);
    auto b = percent_or(ch->third, 255.0f);
    if (!r || !g || !b) return std::nullopt;
    return Color::from(kc::Rgba{*r, *g, *b, ch->alpha});
}

std::optional<Color> hsl(std::string_view arguments) {
    auto ch = channels(arguments);
    if (!ch) return std::nullopt;
    auto h = hue_degrees(ch->first);
    if (!h) return std::nullopt;
    auto fraction = [](std::string_view t) -> std::optional<float> {
        t = trim(t);
        if (!t.empty() && t.back() == '%') t = trim(t.substr(0, t.size() - 1));
        auto n = parse_finite_f32(t);
        if (!n) return std::nullopt;
        return std::clamp(*n / 100.0f, 0.0f, 1.0f);
    };
    auto s = fraction(ch->second);
    auto l = fraction(ch->third);
    if (!s || !l) return std::nullopt;
    kc::Rgb c = kc::hsl_to_rgb_twelfths(wrap_degrees(*h) / 30.0f, *s, *l);
    return Color::from(kc::Rgba{c.r, c.g, c.b, ch->alpha});
}

std::optional<Color> oklab(std::string_view arguments, bool polar) {
    auto ch = channels(arguments);
    if (!ch) return std::nullopt;
    auto L = percent_or(ch->first, 1.0f);
    auto second = percent_or(ch->second, 1.0f, 0.4f);
    if (!L || !second) return std::nullopt;
    float a, b;
    if (polar) {
        float hue = hue_degrees(ch->third).value_or(0.0f);  // "none" and the like: hue 0
        float rad = hue * DEG_TO_RAD;
        a = *second * std::cos(rad);
        b = *second * std::sin(rad);
    } else {
        auto third = percent_or(ch->third, 1.0f, 0.4f);
        if (!third) return std::nullopt;
        a = *second;
        b = *third;
    }
    kc::Rgb c = kc::oklab_to_rgb(*L, a, b);
    return Color::from(kc::Rgba{c.r, c.g, c.b, ch->alpha});
}

bool is_polar(MixSpace space) { return space == MixSpace::Oklch || space == MixSpace::Hsl; }

std::optional<MixMethod> mix_method(std::string_view text) {
    std::string lower = ascii_lower(text);
    auto w = split_whitespace(lower);
    if ((w.size() != 2 && w.size() != 4) || w[0] != "in") return std::nullopt;
    MixMethod m;
    if (w[1] == "srgb") {
        m.space = MixSpace::Srgb;
    } else if (w[1] == "srgb-linear" || w[1] == "xyz" || w[1] == "xyz-d50" || w[1] == "xyz-d65") {
        m.space = MixSpace::SrgbLinear;
    } else if (w[1] == "oklab") {
        m.space = MixSpace::Oklab;
    } else if (w[1] == "oklch") {
        m.space = MixSpace::Oklch;
    } else if (w[1] == "hsl") {
        m.space = MixSpace::Hsl;
    } else {
        return std::nullopt;
    }
    if (w.size() == 4) {
        if (!is_polar(m.space) || w[3] != "hue") return std::nullopt;
        if (w[2] == "shorter") m.hue = 0;
        else if (w[2] == "longer") m.hue = 1;
        else if (w[2] == "increasing") m.hue = 2;
        else if (w[2] == "decreasing") m.hue = 3;
        else return std::nullopt;
    }
    return m;
}

namespace {

std::optional<std::pair<Color, std::optional<float>>> mix_color_at(std::string_view operand, int mix_depth) {
    auto w = words(operand);
    auto percent = [](std::string_view t) -> std::optional<float> {
        if (t.empty() || t.back() != '%') return std::nullopt;
        auto n = parse_finite_f32(trim(t.substr(0, t.size() - 1)));
        if (!n || *n < 0.0f || *n > 100.0f) return std::nullopt;
        return *n / 100.0f;
    };
    if (w.size() == 1) {
        auto c = color_at(w[0], mix_depth);
        if (!c) return std::nullopt;
        return std::pair<Color, std::optional<float>>{*c, std::nullopt};
    }
    if (w.size() == 2) {
        std::string_view colour_word = w[0], percent_word = w[1];
        if (!w[0].empty() && w[0].back() == '%') std::swap(colour_word, percent_word);
        auto p = percent(percent_word);
        if (!p) return std::nullopt;
        auto c = color_at(colour_word, mix_depth);
        if (!c) return std::nullopt;
        return std::pair<Color, std::optional<float>>{*c, *p};
    }
    return std::nullopt;
}

}  // namespace

MixPoint to_mix_space(Color c, MixSpace space) {
    kc::Rgba f = kc::Rgba::from(c);
    MixPoint p;
    p.alpha = f.a;
    switch (space) {
    case MixSpace::Srgb:
        p.c[0] = f.r, p.c[1] = f.g, p.c[2] = f.b;
        break;
    case MixSpace::SrgbLinear:
        p.c[0] = kc::srgb_to_linear(f.r), p.c[1] = kc::srgb_to_linear(f.g), p.c[2] = kc::srgb_to_linear(f.b);
        break;
    case MixSpace::Oklab: {
        kc::Lab lab = kc::rgb_to_oklab(f.r, f.g, f.b);
        p.c[0] = lab.l, p.c[1] = lab.a, p.c[2] = lab.b;
        break;
    }
    case MixSpace::Oklch: {
        kc::Lab lab = kc::rgb_to_oklab(f.r, f.g, f.b);
        float chroma = std::hypot(lab.a, lab.b);
        p.c[0] = lab.l;
        p.c[1] = chroma;
        p.c[2] = wrap_degrees(std::atan2(lab.b, lab.a) * 57.29578f);
        p.hue_missing = chroma < 0.0001f;
        break;
    }
    case MixSpace::Hsl: {
        kc::Hsla h = kc::Hsla::from(f);
        p.c[0] = h.h * 360.0f, p.c[1] = h.s, p.c[2] = h.l;
        p.hue_missing = h.s < 0.0001f;
        break;
    }
    }
    return p;
}

MixPoint mix_coords(Color c1, Color c2, MixSpace space, uint8_t hue_method, float x) {
    MixPoint p1 = to_mix_space(c1, space), p2 = to_mix_space(c2, space);
    float v = 1.0f - x;
    float A = x * p1.alpha + v * p2.alpha;
    int hue_index = space == MixSpace::Oklch ? 2 : space == MixSpace::Hsl ? 0 : -1;
    MixPoint out;
    out.alpha = A;
    for (int i = 0; i < 3; ++i) {
        if (i == hue_index) continue;
        out.c[i] = A > 0.0f ? (x * p1.c[i] * p1.alpha + v * p2.c[i] * p2.alpha) / A : x * p1.c[i] + v * p2.c[i];
    }
    if (hue_index >= 0) {
        float t1 = p1.c[hue_index], t2 = p2.c[hue_index];
        if (p1.hue_missing && !p2.hue_missing) t1 = t2;
        if (p2.hue_missing && !p1.hue_missing) t2 = t1;
        float d = t2 - t1;
        switch (hue_method) {
        case 1:  // longer
            if (d > 0.0f && d < 180.0f) t1 += 360.0f;
            else if (d > -180.0f && d <= 0.0f) t2 += 360.0f;
            break;
        case 2:  // increasing
            if (t2 < t1) t2 += 360.0f;
            break;
        case 3:  // decreasing
            if (t1 < t2) t1 += 360.0f;
            break;
        default:  // shorter, and no method named
            if (d > 180.0f) t1 += 360.0f;
            else if (d < -180.0f) t2 += 360.0f;
            break;
        }
        out.c[hue_index] = wrap_degrees(x * t1 + v * t2);
    }
    return out;
}

Color from_mix_space(const MixPoint& p, MixSpace space, float alpha) {
    kc::Rgba out{0, 0, 0, alpha};
    switch (space) {
    case MixSpace::Srgb:
        out.r = p.c[0], out.g = p.c[1], out.b = p.c[2];
        break;
    case MixSpace::SrgbLinear:
        out.r = kc::linear_to_srgb(std::clamp(p.c[0], 0.0f, 1.0f));
        out.g = kc::linear_to_srgb(std::clamp(p.c[1], 0.0f, 1.0f));
        out.b = kc::linear_to_srgb(std::clamp(p.c[2], 0.0f, 1.0f));
        break;
    case MixSpace::Oklab: {
        kc::Rgb c = kc::oklab_to_rgb(p.c[0], p.c[1], p.c[2]);
        out.r = c.r, out.g = c.g, out.b = c.b;
        break;
    }
    case MixSpace::Oklch: {
        float rad = p.c[2] * DEG_TO_RAD;
        kc::Rgb c = kc::oklab_to_rgb(p.c[0], p.c[1] * std::cos(rad), p.c[1] * std::sin(rad));
        out.r = c.r, out.g = c.g, out.b = c.b;
        break;
    }
    case MixSpace::Hsl: {
        kc::Rgb c = kc::hsl_to_rgb_twelfths(wrap_degrees(p.c[0]) / 30.0f, p.c[1], p.c[2]);
        out.r = c.r, out.g = c.g, out.b = c.b;
        break;
    }
    }
    return Color::from(out);
}

namespace {

std::optional<Color> color_mix_at(std::string_view arguments, int mix_depth) {
    auto parts = split_top(arguments, ',');
    if (parts.size() != 3) return std::nullopt;
    auto method = mix_method(parts[0]);
    if (!method) return std::nullopt;
    auto a = mix_color_at(parts[1], mix_depth);
    if (!a) return std::nullopt;
    auto b = mix_color_at(parts[2], mix_depth);
    if (!b) return std::nullopt;
    auto p1 = a->second, p2 = b->second;
    float w1 = p1 ? *p1 : p2 ? 1.0f - *p2 : 0.5f;
    float w2 = p2 ? *p2 : p1 ? 1.0f - *p1 : 0.5f;
    float sum = w1 + w2;
    if (!(sum > 0.0f)) return std::nullopt;
    float x = w1 / sum;
    MixPoint p = mix_coords(a->first, b->first, method->space, method->hue, x);
    return from_mix_space(p, method->space, p.alpha * std::min(sum, 1.0f));
}

}  // namespace

bool is_legacy_color(std::string_view text) {
    std::string lower = ascii_lower(trim(text));
    for (std::string_view prefix : {"oklch(", "oklab(", "lab(", "lch(", "color(", "color-mix("}) {
        if (lower.starts_with(prefix)) return false;
    }
    return true;
}

bool is_current_color(std::string_view text) { return equals_ignore_ascii_case(trim(text), "currentcolor"); }

std::vector<std::pair<size_t, size_t>> current_color_spans(std::string_view text) {
    constexpr std::string_view WORD = "currentcolor";
    auto is_word_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    std::vector<std::pair<size_t, size_t>> spans;
    size_t i = 0;
    while (i + WORD.size() <= text.size()) {
        if (equals_ignore_ascii_case(text.substr(i, WORD.size()), WORD)) {
            size_t end = i + WORD.size();
            bool before_ok = i == 0 || !is_word_byte(text[i - 1]);
            bool after_ok = end == text.size() || !is_word_byte(text[end]);
            if (before_ok && after_ok) {
                spans.emplace_back(i, end);
                i = end;
                continue;
            }
        }
        ++i;
    }
    return spans;
}

std::string with_current_color(std::string_view text, Color c) {
    std::string replacement = c.to_hex_lower();
    std::string out;
    size_t last = 0;
    for (auto [start, end] : current_color_spans(text)) {
        out.append(text.substr(last, start - last));
        out += replacement;
        last = end;
    }
    out.append(text.substr(last));
    return out;
}

}  // namespace kiv_core::css

namespace kiv_core::style {

std::optional<Color> Color::parse(std::string_view text) { return css::color(text); }

}  // namespace kiv_core::style
