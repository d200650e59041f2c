// Fonts, letter spacing, line height and count, decoration, paints, caret and tint, opacity and
// blending, and backgrounds with their gradients.

#include "kiv-core/classes/utilities/handlers.h"

#include "kiv-core/log/log.h"

#include <algorithm>

namespace kiv_core::classes::utilities::handlers {
namespace {

std::string_view trim_quotes(std::string_view text) {
    while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
    return text;
}

Decl family_decl(std::optional<std::string_view> family) {
    static const style::StyleKey KEY = key_of("fontFamily");
    if (family) {
        if (auto pv = parse_value(KEY, *family)) return value(KEY, std::move(*pv));
    }
    return value(KEY, initial_value(KEY));
}

// A pixel amount: a whole number, or a bracketed pixel length.
std::optional<float> pixel_amount(const Theme& t, std::string_view v) {
    if (auto n = whole_num(v)) return n;
    if (!v.starts_with('[')) return std::nullopt;
    auto length = length_value(v, false, false, t.spacing, t.rem);
    if (!length || length->kind != Length::Kind::Px) return std::nullopt;
    return length->value;
}

std::optional<style::PropertyValue> paint(const Theme& t, std::string_view v) {
    if (v == "none") return paint_value(0, Color());
    if (v == "current") return paint_value(1, Color());
    if (v == "inherit") return paint_value(-1, Color());
    if (auto c = color(t, v)) return paint_value(2, *c);
    return std::nullopt;
}

}  // namespace

Answer font(const Theme& t, std::string_view v, bool) {
    static const style::StyleKey WEIGHT = key_of("fontWeight");
    if (const uint16_t* w = find_name(t.font_weights, v)) return one(number_decl(WEIGHT, *w));
    if (const auto* f = find_name(t.font_families, v)) {
        return one(family_decl(*f ? std::optional<std::string_view>(**f) : std::nullopt));
    }
    auto content = arbitrary(v);
    if (!content) return std::nullopt;
    std::string_view c = *content;
    if (c.size() >= 12 && c.starts_with("family-name:")) return one(family_decl(trim_quotes(c.substr(12))));
    if (auto n = plain_number(c)) return one(number_decl(WEIGHT, *n));
    return one(family_decl(trim_quotes(c)));
}

Answer text_size_color(const Theme& t, std::string_view v, bool) { return utilities::text(t, v); }

Answer tracking(const Theme& t, std::string_view v, bool negative) {
    static const style::StyleKey KEY = key_of("letterSpacing");
    if (const float* em = find_name(t.tracking, v)) return one(value(KEY, em_spacing_value(negative ? -*em : *em)));
    auto content = arbitrary(v);
    // A minus in front of an arbitrary spacing cannot be applied to CSS text faithfully; refusing
    // it beats silently dropping the sign.
    if (!content || negative) return std::nullopt;
    auto pv = parse_value(KEY, *content);
    if (!pv) return std::nullopt;
    return one(value(KEY, std::move(*pv)));
}

Answer leading(const Theme& t, std::string_view v, bool) {
    auto d = line_height(t, v);
    if (!d) return std::nullopt;
    return one(std::move(*d));
}

Answer line_clamp(const Theme&, std::string_view v, bool) {
    auto n = whole_num(v);
    if (!n) return std::nullopt;
    return one(number_decl(key_of("numberOfLines"), *n));
}

Answer decoration(const Theme& t, std::string_view v, bool) {
    static const style::StyleKey THICKNESS = key_of("textDecorationThickness"), COLOR = key_of("textDecorationColor");
    if (auto n = whole_num(v)) return one(number_decl(THICKNESS, *n));
    if (auto forms = color_forms(t, v, COLOR)) return forms;
    if (!v.starts_with('[')) return std::nullopt;
    auto length = length_value(v, false, false, t.spacing, t.rem);
    if (!length || length->kind != Length::Kind::Px) return std::nullopt;
    return one(number_decl(THICKNESS, length->value));
}

Answer underline_offset(const Theme& t, std::string_view v, bool negative) {
    auto amount = pixel_amount(t, v);
    if (!amount) return std::nullopt;
    return one(number_decl(key_of("textUnderlineOffset"), negative ? -*amount : *amount));
}

Answer fill(const Theme& t, std::string_view v, bool) {
    auto p = paint(t, v);
    if (!p) return std::nullopt;
    return one(value(key_of("fill"), std::move(*p)));
}

Answer stroke(const Theme& t, std::string_view v, bool) {
    static const style::StyleKey WIDTH = key_of("strokeWidth");
    if (auto n = num(v)) return one(number_decl(WIDTH, *n));
    if (auto p = paint(t, v)) return one(value(key_of("stroke"), std::move(*p)));
    auto content = arbitrary(v);
    if (!content) return std::nullopt;
    std::string_view c = strip_hint(*content, "length");
    if (c.size() == content->size()) c = strip_hint(*content, "number");
    auto px = css_length(c);
    if (!px || *px < 0) return std::nullopt;
    return one(number_decl(WIDTH, *px));
}

Answer caret(const Theme& t, std::string_view v, bool) {
    if (auto alpha = current(v)) return one(decl::CurrentColorPart{*alpha, 10});
    if (auto c = color(t, v)) return one(decl::ExtraDecl{extra::Caret{*c}});
    return std::nullopt;
}

Answer tint(const Theme& t, std::string_view v, bool) {
    auto c = color(t, v);
    if (!c) return std::nullopt;
    return one(value(key_of("tintColor"), color_value(*c)));
}

Answer opacity(const Theme&, std::string_view v, bool) {
    auto amount = alpha_modifier(v);
    if (!amount) return std::nullopt;
    return one(number_decl(key_of("opacity"), std::clamp(*amount, 0.0f, 1.0f)));
}

Answer mix_blend(const Theme&, std::string_view v, bool) {
    auto mode = blend_mode_value(v);
    if (!mode) return std::nullopt;
    return one(value(key_of("mixBlendMode"), std::move(*mode)));
}

Answer gradient_angle(const Theme&, std::string_view v, bool negative, bool conic) {
    auto deg = degrees(v);
    if (!deg) return std::nullopt;
    float radians = (negative ? -*deg : *deg) * DEGREES_TO_RADIANS;
    PartKind kind = v.starts_with('[') ? PartKind::ArbitraryGradientAngle : PartKind::GradientAngle;
    return one_part(Part{kind, conic ? conic_from(radians) : linear_angle(radians)});
}

Answer background(const Theme& t, std::string_view v, bool) {
    static const style::StyleKey IMAGE = key_of("backgroundImage"), COLOR = key_of("backgroundColor");
    if (auto content = arbitrary(v)) {
        std::string_view c = strip_hint(*content, "image");
        if (c.find("gradient(") != std::string_view::npos) {
            if (auto error = css_gradient_error(css_with_current_color(c, Color::black()))) {
                log::warn("kiv_core::classes::utilities", "invalid gradient in class `bg-{}`: {}", v, *error);
                return std::nullopt;
            }
            auto pv = parse_value(IMAGE, c);
            if (!pv) return std::nullopt;
            return one(decl::Style{style_decl_of(IMAGE, std::move(*pv))});
        }
    }
    return color_forms(t, v, COLOR);
}

Answer stop(const Theme& t, std::string_view v, bool, int which) {
    static constexpr PartKind POSITIONS[] = {PartKind::FromPosition, PartKind::ViaPosition, PartKind::ToPosition};
    static constexpr PartKind COLORS[] = {PartKind::FromColor, PartKind::ViaColor, PartKind::ToColor};
    if (auto position = stop_position(v)) return one_part(Part::of(POSITIONS[which], *position));
    if (auto alpha = current(v)) return one(decl::CurrentColorPart{*alpha, uint8_t(7 + which)});
    if (auto c = color(t, v)) return one_part(Part{COLORS[which], StopColor{*c, false}});
    return std::nullopt;
}

}  // namespace kiv_core::classes::utilities::handlers
