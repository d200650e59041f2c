#pragma once
// The float forms of a colour: `Rgba` where colours are computed, `Hsla` for the builder and
// component API (adaptive colours, pickers, chart scales). Both convert to the packed
// `kiv_core::style::Color` that style records store. All colour maths is in single precision with
// fixed constants so that the bytes that come out are the same on every machine.

#include <tl/expected.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv_core::style {
struct Color;
}

namespace kiv_core::color {

struct Hsla;

// Four floats, nominally 0..1; the range is only enforced when bytes are produced.
struct Rgba {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    static Rgba from(const Hsla& hsla);
    static Rgba from(style::Color color);

    // A copy with alpha replaced by `x` clamped to 0..1.
    Rgba alpha(float x) const;

    bool operator==(const Rgba&) const = default;
};

// Hue as a fraction of a turn (taken modulo 1 when used, so -0.25 means 0.75), saturation,
// lightness and alpha nominally 0..1.
struct Hsla {
    float h = 0.0f;
    float s = 0.0f;
    float l = 0.0f;
    float a = 0.0f;

    static Hsla from(style::Color color);
    static Hsla from(const Rgba& rgba);
    // The CSS colour grammar; on failure the error is the text that was given.
    static tl::expected<Hsla, std::string> from_str(std::string_view text);

    Rgba to_rgb() const;
    // "#RRGGBB" when opaque, else "#RRGGBBAA"; upper-case digits.
    std::string to_hex() const;
    // "#rrggbbaa", always with alpha, lower-case: the form scripts receive.
    std::string to_js_text() const;
    // Mixes in OKLab with premultiplied alpha; `t` (clamped to 0..1) is the weight of this colour.
    Hsla mix_oklab(const Hsla& other, float t) const;
    // A copy with alpha replaced by `x` clamped to 0..1.
    Hsla alpha(float x) const;

    // Exact bit patterns: -0 differs from 0 and a NaN equals the same NaN, so a reactive colour that
    // is set to itself never counts as a change.
    bool operator==(const Hsla& o) const;
};

// Byte conversions shared by every path into a packed colour: clamp to 0..1 (NaN counts as 0),
// scale to 255 and round halves away from zero.
uint8_t float_to_byte(float v);
inline float byte_to_float(uint8_t b) { return static_cast<float>(b) / 255.0f; }

// The sRGB transfer curve.
float srgb_to_linear(float c);
float linear_to_srgb(float c);

struct Lab {
    float l = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
};
struct Rgb {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

// sRGB-encoded channels (not clamped) to OKLab.
Lab rgb_to_oklab(float r, float g, float b);
// OKLab to sRGB-encoded channels, clamped to 0..1 in linear light.
Rgb oklab_to_rgb(float l, float a, float b);

// The HSL to RGB step with the hue given in twelfths of a turn; shared with the CSS hsl() reader.
Rgb hsl_to_rgb_twelfths(float twelfths, float s, float l);

// Debug text "Hsla { h: …, s: …, l: …, a: … }".
std::string debug_text(const Hsla& c);

}  // namespace kiv_core::color
