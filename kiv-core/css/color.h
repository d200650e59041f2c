#pragma once
// The one CSS colour reader of kiv (hex, rgb[a](), hsl[a](), oklab(), oklch(), color-mix(), the named
// colours and "transparent"), the colour-mixing arithmetic that color-mix() and gradients share, and
// the currentColor helpers of the style layer. Nothing here reports a message: malformed text is
// simply no colour.

#include "kiv-core/style/color.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::css {

std::optional<style::Color> color(std::string_view text);

// How deep color-mix() may nest inside its own operands. Each level reads its whole argument text
// again, so a bound keeps the work linear and the stack small; a deeper text is no colour.
constexpr int MAX_COLOR_MIX_NESTING = 32;

// The function forms, given the text between the parentheses.
std::optional<style::Color> rgb(std::string_view arguments);
std::optional<style::Color> hsl(std::string_view arguments);
std::optional<style::Color> oklab(std::string_view arguments, bool polar);
std::optional<style::Color> color_mix(std::string_view arguments);

// Three channel texts and the alpha (already read and clamped to 0..1).
struct Channels {
    std::string_view first;
    std::string_view second;
    std::string_view third;
    float alpha = 1.0f;
};
std::optional<Channels> channels(std::string_view arguments);

// Spaces colours are mixed in, numbered as stored in gradients.
enum class MixSpace : uint8_t { Srgb = 0, SrgbLinear = 1, Oklab = 2, Oklch = 3, Hsl = 4 };
bool is_polar(MixSpace space);

// Hue interpolation methods; NO_HUE_METHOD when the text names none (which behaves as shorter).
enum class HueMethod : uint8_t { Shorter = 0, Longer = 1, Increasing = 2, Decreasing = 3 };
constexpr uint8_t NO_HUE_METHOD = 255;

struct MixMethod {
    MixSpace space = MixSpace::Oklab;
    uint8_t hue = NO_HUE_METHOD;
};
// "in <space> [<method> hue]", ignoring ASCII case.
std::optional<MixMethod> mix_method(std::string_view text);

// One operand of color-mix(): a colour and an optional fraction (0..1).
std::optional<std::pair<style::Color, std::optional<float>>> mix_color(std::string_view operand);

// A colour in a mix space: three coordinates, alpha, and whether the hue is missing (an achromatic
// colour in a polar space takes its partner's hue).
struct MixPoint {
    float c[3] = {0, 0, 0};
    float alpha = 0.0f;
    bool hue_missing = false;
};
MixPoint to_mix_space(style::Color color, MixSpace space);
// Premultiplied interpolation with `x` the weight of the first colour.
MixPoint mix_coords(style::Color c1, style::Color c2, MixSpace space, uint8_t hue_method, float x);
style::Color from_mix_space(const MixPoint& point, MixSpace space, float alpha);

// Whether a colour text is of the legacy (sRGB-interpolated) kind: everything but the lab/lch/color
// families and color-mix().
bool is_legacy_color(std::string_view text);
// Exactly "currentcolor", ignoring ASCII case and surrounding White_Space.
bool is_current_color(std::string_view text);
// Byte ranges [start, end) of every whole-word "currentcolor" (ASCII case ignored).
std::vector<std::pair<size_t, size_t>> current_color_spans(std::string_view text);
// The text with every whole-word currentColor replaced by the colour as "#rrggbbaa".
std::string with_current_color(std::string_view text, style::Color color);

}  // namespace kiv_core::css
