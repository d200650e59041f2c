#pragma once
// The colour every part of a colour picker edits: one colour held at once in RGB, HSL, HSB and
// OKLCH, in double precision. RGB is the colour; the other triples are derived from it, except
// that the triple of the space just edited is kept as it was set, and the hues and saturations a
// grey or black cannot express are carried over from the model before. An OKLCH triple outside the
// sRGB gamut keeps the chroma that was asked for while RGB holds the colour with the chroma
// reduced until it fits.
//
// Also here: the colour's text forms (hex, rgb(), hsl(), hsb(), oklch()), the rounding of the
// numbers they show, and the reading of typed text back into a model.

#include "kiv-core/color/color.h"
#include "kiv-core/element/value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv_base::color_picker {

using Triple = std::array<double, 3>;

// A space whose triple a part edits; the triples' units are those of `Model` except RGB, which
// crosses `with_triple` and `with_channel` in 0..255.
enum class ColorSpace : uint8_t { Rgb = 0, Hsl = 1, Hsb = 2, Oklch = 3 };

enum class ColorChannel : uint8_t {
    Red = 0,
    Green = 1,
    Blue = 2,
    Hue = 3,
    Saturation = 4,
    Lightness = 5,
    Brightness = 6,
    Chroma = 7,
    // Opacity in percent; it belongs to every space and lies outside the triples.
    Alpha = 8,
};

// The names warnings write: "Rgb", "Hue".
std::string_view debug_name(ColorSpace space);
std::string_view debug_name(ColorChannel channel);

// How a channel of a space runs: from 0 to `max` in steps of `step`, shown with `decimals`.
struct Spec {
    double min = 0;
    double max = 0;
    double step = 1;
    int decimals = 0;
    bool operator==(const Spec&) const = default;
};

// The channel of `space` that `channel` stands for: one the space has, or alpha, stay; any other
// becomes the space's first channel (red, hue, hue, lightness).
ColorChannel resolve_channel(ColorSpace space, ColorChannel channel);
// The description of a resolved pair.
Spec spec_of(ColorSpace space, ColorChannel channel);
// Where a channel sits in its space's triple; none for alpha (and for a channel of another space).
std::optional<size_t> position_of(ColorSpace space, ColorChannel channel);

enum class ColorFormat : uint8_t { Hex = 0, Rgb = 1, Hsl = 2, Hsb = 3, Oklch = 4 };

struct Model {
    // Fractions 0..1.
    Triple rgb{0, 0, 0};
    double alpha = 1;
    // Hue in degrees, saturation and lightness in percent.
    Triple hsl{0, 0, 0};
    // Hue in degrees, saturation and brightness in percent.
    Triple hsb{0, 0, 0};
    // Lightness in percent (OKLab L × 100), absolute chroma, hue in degrees.
    Triple oklch{0, 0, 0};

    // The whole model of a colour; with `previous`, what a grey or black cannot express is taken
    // from it. Every change of the colour ends here.
    static Model derive(const Triple& rgb, const Model* previous, double alpha);
    static Model from_hsla(const kiv_core::color::Hsla& color, const Model* previous);
    kiv_core::color::Hsla to_hsla() const;
    // The colour packed to 8 bits per channel the way scripts compare colours.
    kiv_core::style::Color packed() const;

    // The colour of a triple of `space`, stored as given in that space's triple.
    Model with_triple(ColorSpace space, const Triple& triple) const;
    // One channel set to `value` (clamped to the channel's range first); a value that is not a
    // number changes nothing.
    Model with_channel(ColorSpace space, ColorChannel channel, double value) const;
    // The channel's value as the model holds it, in the channel's units.
    double channel_value(ColorSpace space, ColorChannel channel) const;
    // The colour at `fraction` of a slider track of a resolved pair; opaque except on alpha.
    kiv_core::color::Hsla track(ColorSpace space, ColorChannel channel, double fraction) const;
    // The pure colour of the HSB hue, opaque.
    kiv_core::color::Hsla hue_color() const;

    std::string format(ColorFormat format) const;

    bool operator==(const Model&) const = default;
};

// The RGB fractions of a triple of `space`, clamped to 0..1 (OKLCH reduced into the gamut first).
Triple rgb_of(ColorSpace space, const Triple& triple);

// The number rounded to `decimals` (halves away from zero), without trailing zeros or a trailing
// point; negative zero is "0".
std::string number(double value, int decimals);

// An HSB colour read from "hsb(…)" text: hue 0 ≤ h < 360, saturation and brightness 0..100, alpha
// 0..1.
struct HsbColor {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
    double alpha = 1;
    bool operator==(const HsbColor&) const = default;
};

struct ParsedColor {
    // A CSS colour (8 bits per channel) or an HSB colour.
    std::variant<kiv_core::color::Hsla, HsbColor> value;

    // The model of the parsed colour, carrying over from `current` what a grey cannot express.
    Model apply(const Model& current) const;
    bool operator==(const ParsedColor&) const = default;
};

// Reads colour text: CSS colour syntax, then bare hex digits, then "hsb(h s b / a)"; none when the
// text is no colour. Linear in the length of the text.
std::optional<ParsedColor> parse(std::string_view text);

// A decimal number by the C locale's rules: an optional sign (one leading "+" allowed), digits with
// an optional fraction and exponent, the whole text; none for anything else, and for infinity or
// not-a-number when `finite` is set.
std::optional<double> read_number(std::string_view text, bool finite);

}  // namespace kiv_base::color_picker

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::color_picker::ColorSpace> {
    static Decoded<kiv_base::color_picker::ColorSpace> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::color_picker::ColorChannel> {
    static Decoded<kiv_base::color_picker::ColorChannel> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::color_picker::ColorFormat> {
    static Decoded<kiv_base::color_picker::ColorFormat> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
