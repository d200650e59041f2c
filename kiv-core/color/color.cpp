#include "kiv-core/color/color.h"

#include "kiv-core/css/number.h"
#include "kiv-core/style/color.h"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace kiv_core::color {

uint8_t float_to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v > 1.0f) v = 1.0f;
    float scaled = std::round(v * 255.0f);
    return static_cast<uint8_t>(std::min(scaled, 255.0f));
}

float srgb_to_linear(float c) {
    if (c <= 0.04045f) return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float c) {
    if (c <= 0.0031308f) return 12.92f * c;
    return 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

Lab rgb_to_oklab(float r, float g, float b) {
    float lr = srgb_to_linear(r), lg = srgb_to_linear(g), lb = srgb_to_linear(b);
    float l = 0.41222146f * lr + 0.53633255f * lg + 0.051445995f * lb;
    float m = 0.21190350f * lr + 0.68069954f * lg + 0.10739696f * lb;
    float s = 0.08830246f * lr + 0.28171884f * lg + 0.62997870f * lb;
    float l_ = std::cbrt(l), m_ = std::cbrt(m), s_ = std::cbrt(s);
    return Lab{
        0.21045426f * l_ + 0.79361778f * m_ - 0.0040720468f * s_,
        1.9779985f * l_ - 2.4285922f * m_ + 0.45059372f * s_,
        0.025904037f * l_ + 0.78277177f * m_ - 0.80867577f * s_,
    };
}

Rgb oklab_to_rgb(float L, float a, float b) {
    float l_ = L + 0.39633778f * a + 0.21580376f * b;
    float m_ = L - 0.10556135f * a - 0.06385417f * b;
    float s_ = L - 0.08948418f * a - 1.2914856f * b;
    float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    float r = 4.0767417f * l - 3.3077116f * m + 0.23096994f * s;
    float g = -1.268438f * l + 2.6097574f * m - 0.34131938f * s;
    float bl = -0.0041960863f * l - 0.7034186f * m + 1.7076147f * s;
    auto out = [](float c) { return linear_to_srgb(std::clamp(c, 0.0f, 1.0f)); };
    return Rgb{out(r), out(g), out(bl)};
}

Rgb hsl_to_rgb_twelfths(float H, float s, float l) {
    float A = s * std::min(l, 1.0f - l);
    auto f = [&](float n) {
        float k = std::fmod(n + H, 12.0f);
        return l - A * std::clamp(std::min(k - 3.0f, 9.0f - k), -1.0f, 1.0f);
    };
    return Rgb{std::clamp(f(0.0f), 0.0f, 1.0f), std::clamp(f(8.0f), 0.0f, 1.0f), std::clamp(f(4.0f), 0.0f, 1.0f)};
}

Rgba Hsla::to_rgb() const {
    float turn = std::fmod(h, 1.0f);
    if (turn < 0.0f) turn += 1.0f;
    Rgb c = hsl_to_rgb_twelfths(turn * 360.0f / 30.0f, s, l);
    return Rgba{c.r, c.g, c.b, a};
}

Rgba Rgba::from(const Hsla& hsla) { return hsla.to_rgb(); }

Rgba Rgba::from(style::Color c) {
    return Rgba{byte_to_float(c.r()), byte_to_float(c.g()), byte_to_float(c.b()), byte_to_float(c.a())};
}

Rgba Rgba::alpha(float x) const { return Rgba{r, g, b, std::clamp(x, 0.0f, 1.0f)}; }

Hsla Hsla::from(const Rgba& c) {
    float max = std::max({c.r, c.g, c.b});
    float min = std::min({c.r, c.g, c.b});
    float d = max - min;
    float L = (max + min) / 2.0f;
    float S = 0.0f;
    if (L != 0.0f && L != 1.0f) S = L < 0.5f ? d / (2.0f * L) : d / (2.0f - 2.0f * L);
    float H = 0.0f;
    if (d != 0.0f) {
        if (max == c.r) {
            float x = (c.g - c.b) / d;
            if (x < 0.0f) x += 6.0f;
            H = x / 6.0f;
        } else if (max == c.g) {
            H = ((c.b - c.r) / d + 2.0f) / 6.0f;
        } else {
            H = ((c.r - c.g) / d + 4.0f) / 6.0f;
        }
    }
    return Hsla{H, S, L, c.a};
}

Hsla Hsla::from(style::Color c) { return from(Rgba::from(c)); }

tl::expected<Hsla, std::string> Hsla::from_str(std::string_view text) {
    auto parsed = style::Color::parse(text);
    if (!parsed) return tl::unexpected(std::string(text));
    return from(*parsed);
}

std::string Hsla::to_hex() const {
    style::Color c = style::Color::from(*this);
    if (c.a() == 255) return fmt::format("#{:02X}{:02X}{:02X}", c.r(), c.g(), c.b());
    return fmt::format("#{:08X}", c.value);
}

std::string Hsla::to_js_text() const { return style::Color::from(*this).to_hex_lower(); }

Hsla Hsla::mix_oklab(const Hsla& other, float t) const {
    t = std::clamp(t, 0.0f, 1.0f);
    float wa = t * a;
    float wb = (1.0f - t) * other.a;
    float A = wa + wb;
    if (A == 0.0f) return Hsla{0.0f, 0.0f, 0.0f, 0.0f};
    Rgba p = to_rgb(), q = other.to_rgb();
    Lab x = rgb_to_oklab(p.r, p.g, p.b), y = rgb_to_oklab(q.r, q.g, q.b);
    float fa = wa / A, fb = wb / A;
    Rgb mixed = oklab_to_rgb(x.l * fa + y.l * fb, x.a * fa + y.a * fb, x.b * fa + y.b * fb);
    Hsla out = from(Rgba{mixed.r, mixed.g, mixed.b, A});
    out.a = A;
    return out;
}

Hsla Hsla::alpha(float x) const { return Hsla{h, s, l, std::clamp(x, 0.0f, 1.0f)}; }

bool Hsla::operator==(const Hsla& o) const {
    return std::bit_cast<uint32_t>(h) == std::bit_cast<uint32_t>(o.h) &&
           std::bit_cast<uint32_t>(s) == std::bit_cast<uint32_t>(o.s) &&
           std::bit_cast<uint32_t>(l) == std::bit_cast<uint32_t>(o.l) &&
           std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(o.a);
}

std::string debug_text(const Hsla& c) {
    auto num = [](float v) {
        std::string s = css::format_f32(v);
        if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
        return s;
    };
    return fmt::format("Hsla {{ h: {}, s: {}, l: {}, a: {} }}", num(c.h), num(c.s), num(c.l), num(c.a));
}

}  // namespace kiv_core::color

namespace kiv_core::style {

using color::float_to_byte;

Color Color::from(const color::Rgba& c) {
    return rgba(float_to_byte(c.r), float_to_byte(c.g), float_to_byte(c.b), float_to_byte(c.a));
}

Color Color::from(const color::Hsla& hsla) { return from(hsla.to_rgb()); }

Color Color::with_alpha(float x) const {
    float factor = std::clamp(x, 0.0f, 1.0f);
    if (!(factor >= 0.0f)) factor = 0.0f;
    auto alpha = static_cast<uint8_t>(std::round(factor * static_cast<float>(a())));
    return Color((value & 0xFFFFFF00u) | alpha);
}

std::string Color::to_hex_lower() const { return fmt::format("#{:08x}", value); }

}  // namespace kiv_core::style
