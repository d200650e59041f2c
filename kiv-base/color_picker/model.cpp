#include "kiv-base/color_picker/model.h"

#include "kiv-core/style/color.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace kiv_base::color_picker {

namespace {

using kiv_core::color::Hsla;
using kiv_core::color::Rgba;
using kiv_core::style::Color;

// Below this a derived value counts as zero (or, from 100, as full) for carrying hues over.
constexpr double TINY = 0.000001;
// Below this chroma an OKLCH hue means nothing.
constexpr double GREY_CHROMA = 0.0002;
constexpr double DEGREES = 57.29577951308232;
constexpr double RADIANS = 0.017453292519943295;
// The gamut test's allowance on each linear component, and the rounds of the chroma search.
constexpr double GAMUT_SLACK = 0.000001;
constexpr int GAMUT_ROUNDS = 20;

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// The remainder with the sign of the dividend, made non-negative.
double positive_mod(double x, double m) {
    double r = std::fmod(x, m);
    if (r < 0) r += m;
    return r;
}

double srgb_decode(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }
double srgb_encode(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }

// Linear sRGB to OKLab through LMS, with the matrices of OKLab's definition.
Triple linear_to_oklab(double r, double g, double b) {
    const double l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b;
    const double m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b;
    const double s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b;
    const double l_ = std::cbrt(l), m_ = std::cbrt(m), s_ = std::cbrt(s);
    return {0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_,
            1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_,
            0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_};
}

// OKLab to linear sRGB, with the published inverse matrices.
Triple oklab_to_linear(double L, double a, double b) {
    const double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
    const double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
    const double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
    const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

Triple oklch_to_linear(double L, double C, double h) {
    const double radians = h * RADIANS;
    return oklab_to_linear(L, C * std::cos(radians), C * std::sin(radians));
}

bool in_gamut(const Triple& linear) {
    return std::all_of(linear.begin(), linear.end(),
                       [](double x) { return x >= -GAMUT_SLACK && x <= 1 + GAMUT_SLACK; });
}

Triple hsl_to_rgb(double H, double S, double L) {
    const double s = S / 100, l = L / 100;
    const double a = s * std::min(l, 1 - l);
    auto component = [&](double n) {
        const double k = positive_mod(n + H / 30, 12);
        return clamp01(l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0})));
    };
    return {component(0), component(8), component(4)};
}

Triple hsb_to_rgb(double H, double S, double V) {
    const double s = S / 100, v = V / 100;
    auto component = [&](double n) {
        const double k = positive_mod(n + H / 60, 6);
        return clamp01(v - v * s * std::max(0.0, std::min({k, 4 - k, 1.0})));
    };
    return {component(5), component(3), component(1)};
}

Triple oklch_to_rgb(double lightness, double chroma, double hue) {
    const double L = lightness / 100;
    Triple linear = oklch_to_linear(L, chroma, hue);
    if (!in_gamut(linear)) {
        // The largest chroma of this lightness and hue that fits, to 20 halvings.
        double low = 0, high = chroma;
        for (int round = 0; round < GAMUT_ROUNDS; ++round) {
            const double mid = (low + high) / 2;
            if (in_gamut(oklch_to_linear(L, mid, hue)))
                low = mid;
            else
                high = mid;
        }
        linear = oklch_to_linear(L, low, hue);
    }
    Triple out;
    for (size_t i = 0; i < 3; ++i) out[i] = clamp01(srgb_encode(clamp01(linear[i])));
    return out;
}

double channel_max(ColorSpace space, ColorChannel channel) { return spec_of(space, channel).max; }

Hsla opaque(const Triple& rgb) {
    return Hsla::from(Rgba{float(rgb[0]), float(rgb[1]), float(rgb[2]), 1.0f});
}

}  // namespace

std::string_view debug_name(ColorSpace space) {
    switch (space) {
        case ColorSpace::Rgb: return "Rgb";
        case ColorSpace::Hsl: return "Hsl";
        case ColorSpace::Hsb: return "Hsb";
        case ColorSpace::Oklch: return "Oklch";
    }
    return "Rgb";
}

std::string_view debug_name(ColorChannel channel) {
    static constexpr std::string_view NAMES[] = {"Red",       "Green",      "Blue",   "Hue",  "Saturation",
                                                 "Lightness", "Brightness", "Chroma", "Alpha"};
    return NAMES[static_cast<size_t>(channel) % 9];
}

ColorChannel resolve_channel(ColorSpace space, ColorChannel channel) {
    if (channel == ColorChannel::Alpha || position_of(space, channel)) return channel;
    switch (space) {
        case ColorSpace::Rgb: return ColorChannel::Red;
        case ColorSpace::Hsl:
        case ColorSpace::Hsb: return ColorChannel::Hue;
        case ColorSpace::Oklch: return ColorChannel::Lightness;
    }
    return ColorChannel::Red;
}

std::optional<size_t> position_of(ColorSpace space, ColorChannel channel) {
    using C = ColorChannel;
    switch (space) {
        case ColorSpace::Rgb:
            if (channel == C::Red) return 0;
            if (channel == C::Green) return 1;
            if (channel == C::Blue) return 2;
            break;
        case ColorSpace::Hsl:
            if (channel == C::Hue) return 0;
            if (channel == C::Saturation) return 1;
            if (channel == C::Lightness) return 2;
            break;
        case ColorSpace::Hsb:
            if (channel == C::Hue) return 0;
            if (channel == C::Saturation) return 1;
            if (channel == C::Brightness) return 2;
            break;
        case ColorSpace::Oklch:
            if (channel == C::Lightness) return 0;
            if (channel == C::Chroma) return 1;
            if (channel == C::Hue) return 2;
            break;
    }
    return std::nullopt;
}

Spec spec_of(ColorSpace space, ColorChannel channel) {
    using C = ColorChannel;
    if (channel == C::Alpha) return {0, 100, 1, 0};
    switch (channel) {
        case C::Red:
        case C::Green:
        case C::Blue: return {0, 255, 1, 0};
        case C::Hue: return space == ColorSpace::Oklch ? Spec{0, 360, 0.1, 1} : Spec{0, 360, 1, 0};
        case C::Lightness: return space == ColorSpace::Oklch ? Spec{0, 100, 0.1, 1} : Spec{0, 100, 1, 0};
        case C::Chroma: return {0, 0.4, 0.001, 3};
        default: return {0, 100, 1, 0};
    }
}

Model Model::derive(const Triple& rgb, const Model* previous, double alpha) {
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    // fmax and fmin pass over a component that is not a number.
    const double max = std::fmax(std::fmax(r, g), b);
    const double min = std::fmin(std::fmin(r, g), b);
    const double d = max - min;

    Model m;
    m.rgb = rgb;
    m.alpha = std::clamp(alpha, 0.0, 1.0);
    double hsb_s = max > 0 ? d / max * 100 : 0;
    const double brightness = max * 100;
    double hue = 0, hsl_s = 0, hsl_l = (max + min) / 2 * 100;
    if (d > 0) {
        if (max == r)
            hue = 60 * positive_mod((g - b) / d, 6);
        else if (max == g)
            hue = 60 * ((b - r) / d + 2);
        else
            hue = 60 * ((r - g) / d + 4);
        const double L = (max + min) / 2;
        hsl_s = d / (1 - std::abs(2 * L - 1)) * 100;
        hsl_l = L * 100;
    }

    const Triple lab = linear_to_oklab(srgb_decode(r), srgb_decode(g), srgb_decode(b));
    const double chroma = std::hypot(lab[1], lab[2]);
    double ok_hue = chroma < GREY_CHROMA ? 0 : positive_mod(std::atan2(lab[2], lab[1]) * DEGREES, 360);

    double hsb_h = hue, hsl_h = hue;
    if (previous) {
        if (brightness < TINY || hsb_s < TINY) hsb_h = previous->hsb[0];
        if (brightness < TINY) hsb_s = previous->hsb[1];
        const bool hsl_extreme = hsl_l < TINY || hsl_l > 100 - TINY;
        if (hsl_extreme || hsl_s < TINY) hsl_h = previous->hsl[0];
        if (hsl_extreme) hsl_s = previous->hsl[1];
        if (chroma < GREY_CHROMA) ok_hue = previous->oklch[2];
    }
    m.hsb = {hsb_h, hsb_s, brightness};
    m.hsl = {hsl_h, hsl_s, hsl_l};
    m.oklch = {lab[0] * 100, chroma, ok_hue};
    return m;
}

Model Model::from_hsla(const Hsla& color, const Model* previous) {
    const Rgba c = color.to_rgb();
    return derive({double(c.r), double(c.g), double(c.b)}, previous, double(color.a));
}

Hsla Model::to_hsla() const {
    return Hsla::from(Rgba{float(rgb[0]), float(rgb[1]), float(rgb[2]), float(alpha)});
}

Color Model::packed() const { return Color::from(to_hsla()); }

Triple rgb_of(ColorSpace space, const Triple& t) {
    switch (space) {
        case ColorSpace::Rgb: return {clamp01(t[0] / 255), clamp01(t[1] / 255), clamp01(t[2] / 255)};
        case ColorSpace::Hsl: return hsl_to_rgb(t[0], t[1], t[2]);
        case ColorSpace::Hsb: return hsb_to_rgb(t[0], t[1], t[2]);
        case ColorSpace::Oklch: return oklch_to_rgb(t[0], t[1], t[2]);
    }
    return {0, 0, 0};
}

Model Model::with_triple(ColorSpace space, const Triple& triple) const {
    const Triple rgb_now = rgb_of(space, triple);
    Model m = derive(rgb_now, this, alpha);
    switch (space) {
        case ColorSpace::Rgb: break;
        case ColorSpace::Hsl: m.hsl = triple; break;
        case ColorSpace::Hsb: m.hsb = triple; break;
        case ColorSpace::Oklch: m.oklch = triple; break;
    }
    return m;
}

double Model::channel_value(ColorSpace space, ColorChannel channel) const {
    if (channel == ColorChannel::Alpha) return alpha * 100;
    const auto at = position_of(space, channel);
    if (!at) return 0;
    switch (space) {
        case ColorSpace::Rgb: return rgb[*at] * 255;
        case ColorSpace::Hsl: return hsl[*at];
        case ColorSpace::Hsb: return hsb[*at];
        case ColorSpace::Oklch: return oklch[*at];
    }
    return 0;
}

Model Model::with_channel(ColorSpace space, ColorChannel channel, double value) const {
    if (std::isnan(value)) return *this;
    const double v = std::clamp(value, 0.0, channel_max(space, channel));
    if (channel == ColorChannel::Alpha) {
        Model m = *this;
        m.alpha = v / 100;
        return m;
    }
    const auto at = position_of(space, channel);
    if (!at) return *this;
    Triple t;
    switch (space) {
        case ColorSpace::Rgb: t = {rgb[0] * 255, rgb[1] * 255, rgb[2] * 255}; break;
        case ColorSpace::Hsl: t = hsl; break;
        case ColorSpace::Hsb: t = hsb; break;
        case ColorSpace::Oklch: t = oklch; break;
    }
    t[*at] = v;
    return with_triple(space, t);
}

Hsla Model::track(ColorSpace space, ColorChannel channel, double fraction) const {
    const double t = std::isnan(fraction) ? 0 : clamp01(fraction);
    if (channel == ColorChannel::Alpha) {
        const double a = std::clamp(t * 100, 0.0, 100.0) / 100;
        return Hsla::from(Rgba{float(rgb[0]), float(rgb[1]), float(rgb[2]), float(a)});
    }
    if (channel == ColorChannel::Hue && space != ColorSpace::Oklch)
        return opaque(hsb_to_rgb(t * 360, 100, 100));
    return opaque(with_channel(space, channel, t * channel_max(space, channel)).rgb);
}

Hsla Model::hue_color() const { return opaque(hsb_to_rgb(hsb[0], 100, 100)); }

std::string number(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double y = std::round(value * scale) / scale;
    std::string text = fmt::format("{:.{}f}", y, decimals);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    if (text == "-0") return "0";
    return text;
}

std::string Model::format(ColorFormat form) const {
    const Color c = Color::from(Rgba{float(rgb[0]), float(rgb[1]), float(rgb[2]), float(alpha)});
    const bool opaque_now = c.a() == 255;
    const std::string alpha_part = opaque_now ? std::string() : " / " + number(alpha, 2);
    switch (form) {
        case ColorFormat::Hex:
            if (opaque_now) return fmt::format("#{:06x}", c.value >> 8);
            return fmt::format("#{:08x}", c.value);
        case ColorFormat::Rgb:
            return fmt::format("rgb({} {} {}{})", number(rgb[0] * 255, 0), number(rgb[1] * 255, 0),
                               number(rgb[2] * 255, 0), alpha_part);
        case ColorFormat::Hsl:
            return fmt::format("hsl({} {}% {}%{})", number(hsl[0], 1), number(hsl[1], 1), number(hsl[2], 1),
                               alpha_part);
        case ColorFormat::Hsb:
            return fmt::format("hsb({} {}% {}%{})", number(hsb[0], 1), number(hsb[1], 1), number(hsb[2], 1),
                               alpha_part);
        case ColorFormat::Oklch:
            return fmt::format("oklch({}% {} {}{})", number(oklch[0], 1), number(oklch[1], 3), number(oklch[2], 1),
                               alpha_part);
    }
    return {};
}

Model ParsedColor::apply(const Model& current) const {
    if (const auto* css = std::get_if<Hsla>(&value)) return Model::from_hsla(*css, &current);
    const auto& hsb = std::get<HsbColor>(value);
    Model m = current;
    m.alpha = hsb.alpha;
    return m.with_triple(ColorSpace::Hsb, {hsb.hue, hsb.saturation, hsb.brightness});
}

std::optional<double> read_number(std::string_view text, bool finite) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double out = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // A number too large or too small for a double is still a number: its infinity or zero.
    if (end != text.data() + text.size()) return std::nullopt;
    if (error != std::errc() && error != std::errc::result_out_of_range) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value unset here: read the sign and the size from the text.
        const bool negative = text.front() == '-';
        const auto e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && text.find('-', e) != std::string_view::npos;
        out = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    if (finite && !std::isfinite(out)) return std::nullopt;
    return out;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<ParsedColor> parse_hsb(std::string_view text) {
    if (text.size() <= 4 || text.substr(0, 4) != "hsb(" || text.back() != ')') return std::nullopt;
    std::string_view inner = text.substr(4, text.size() - 5);
    std::optional<std::string_view> alpha_text;
    if (const auto slash = inner.find('/'); slash != std::string_view::npos) {
        alpha_text = trim(inner.substr(slash + 1));
        inner = inner.substr(0, slash);
    }
    double numbers[3] = {0, 0, 0};
    size_t count = 0;
    size_t at = 0;
    while (at < inner.size()) {
        if (is_space(inner[at]) || inner[at] == ',') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < inner.size() && !is_space(inner[end]) && inner[end] != ',') ++end;
        if (count == 3) return std::nullopt;
        std::string_view piece = inner.substr(at, end - at);
        while (!piece.empty() && piece.back() == '%') piece.remove_suffix(1);
        // A piece that reads as infinity or not-a-number would put no colour into the model.
        const auto read = read_number(piece, true);
        if (!read) return std::nullopt;
        numbers[count++] = *read;
        at = end;
    }
    if (count != 3) return std::nullopt;
    double alpha = 1;
    if (alpha_text) {
        std::string_view a = *alpha_text;
        const bool percent = !a.empty() && a.back() == '%';
        if (percent) a.remove_suffix(1);
        const auto read = read_number(a, true);
        if (!read) return std::nullopt;
        alpha = percent ? *read / 100 : *read;
    }
    double hue = positive_mod(numbers[0], 360);
    if (hue >= 360) hue = 0;  // a tiny negative remainder plus 360 rounds up to a whole turn
    return ParsedColor{HsbColor{hue, std::clamp(numbers[1], 0.0, 100.0), std::clamp(numbers[2], 0.0, 100.0),
                                std::clamp(alpha, 0.0, 1.0)}};
}

}  // namespace

std::optional<ParsedColor> parse(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (const auto css = Color::parse(trimmed)) return ParsedColor{Hsla::from(*css)};
    const size_t n = trimmed.size();
    if ((n == 3 || n == 4 || n == 6 || n == 8) && std::all_of(trimmed.begin(), trimmed.end(), is_hex)) {
        if (const auto hex = Color::parse("#" + std::string(trimmed))) return ParsedColor{Hsla::from(*hex)};
        return std::nullopt;
    }
    return parse_hsb(trimmed);
}

}  // namespace kiv_base::color_picker

namespace kiv_core::element::value {

using kiv_base::color_picker::ColorChannel;
using kiv_base::color_picker::ColorFormat;
using kiv_base::color_picker::ColorSpace;

Decoded<ColorSpace> JsValue<ColorSpace>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "rgb") return ColorSpace::Rgb;
        if (*s == "hsl") return ColorSpace::Hsl;
        if (*s == "hsb") return ColorSpace::Hsb;
        if (*s == "oklch") return ColorSpace::Oklch;
    }
    return tl::make_unexpected(v.expected(R"(one of "rgb" | "hsl" | "hsb" | "oklch")"));
}

Decoded<ColorChannel> JsValue<ColorChannel>::from_js(JsIn v) {
    static constexpr std::pair<std::string_view, ColorChannel> NAMES[] = {
        {"red", ColorChannel::Red},
        {"green", ColorChannel::Green},
        {"blue", ColorChannel::Blue},
        {"hue", ColorChannel::Hue},
        {"saturation", ColorChannel::Saturation},
        {"lightness", ColorChannel::Lightness},
        {"brightness", ColorChannel::Brightness},
        {"chroma", ColorChannel::Chroma},
        {"alpha", ColorChannel::Alpha},
    };
    if (auto s = v.as_string())
        for (const auto& [name, channel] : NAMES)
            if (*s == name) return channel;
    return tl::make_unexpected(v.expected(
        R"(one of "red" | "green" | "blue" | "hue" | "saturation" | "lightness" | "brightness" | "chroma" | "alpha")"));
}

Decoded<ColorFormat> JsValue<ColorFormat>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "hex") return ColorFormat::Hex;
        if (*s == "rgb") return ColorFormat::Rgb;
        if (*s == "hsl") return ColorFormat::Hsl;
        if (*s == "hsb") return ColorFormat::Hsb;
        if (*s == "oklch") return ColorFormat::Oklch;
    }
    return tl::make_unexpected(v.expected(R"(one of "hex" | "rgb" | "hsl" | "hsb" | "oklch")"));
}

}  // namespace kiv_core::element::value
