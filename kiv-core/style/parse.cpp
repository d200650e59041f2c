#include "kiv-core/style/parse.h"

#include "kiv-core/css/color.h"
#include "kiv-core/css/gradient.h"
#include "kiv-core/css/number.h"
#include "kiv-core/css/shadow.h"
#include "kiv-core/css/tokens.h"
#include "kiv-core/effects/keywords.h"
#include "kiv-core/text/white_space.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kiv_core::style {

using text::trim;
using T = PropertyValue::Tag;
using K = StyleKey;

namespace {

tl::unexpected<StyleError> invalid_value() { return tl::unexpected(StyleError::InvalidValue); }

// A percentage as a fraction. Non-finite fractions ("1e40%", "inf%") never reach layout.
std::optional<float> percentage(std::string_view text) {
    if (text.empty() || text.back() != '%') return std::nullopt;
    auto n = css::parse_f32(trim(text.substr(0, text.size() - 1)));
    if (!n) return std::nullopt;
    float f = *n / 100.0f;
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

bool ends_with(std::string_view t, std::string_view s) { return t.size() >= s.size() && t.substr(t.size() - s.size()) == s; }

// Points of a number given for a layout length: must be finite.
StyleResult<LayoutLength> points(float n) {
    if (!std::isfinite(n)) return invalid_value();
    return LayoutLength::points(n);
}

float at_least_zero(float n) { return n > 0.0f ? n : 0.0f; }

int16_t saturate_i16(float n) {
    if (n >= 32767.0f) return 32767;
    if (n <= -32768.0f) return -32768;
    return static_cast<int16_t>(n);
}

uint32_t saturate_u32(float n) {
    if (!(n > 0.0f)) return 0;
    if (n >= 4294967295.0f) return 4294967295u;
    return static_cast<uint32_t>(n);
}

bool is_margin_key(K k) { return uint8_t(k) >= 24 && uint8_t(k) <= 30; }
bool is_padding_key(K k) { return uint8_t(k) >= 31 && uint8_t(k) <= 37; }

bool bare_current_color_key(K k) {
    switch (k) {
    case K::OutlineColor: case K::BorderStartColor: case K::BorderEndColor: case K::BackgroundColor:
    case K::BorderColor: case K::BorderTopColor: case K::BorderRightColor: case K::BorderBottomColor:
    case K::BorderLeftColor: case K::Color: case K::TextDecorationColor: case K::CaretColor:
        return true;
    default: return false;
    }
}

bool inner_current_color_key(K k) {
    switch (k) {
    case K::BoxShadow: case K::BackgroundImage: case K::Filter: case K::BackdropFilter: case K::MaskImage:
    case K::TextShadow:
        return true;
    default: return bare_current_color_key(k) && k != K::Color;
    }
}

bool is_color_key(K k) {
    switch (k) {
    case K::GlassTintColor: case K::TintColor: case K::PlaceholderColor: case K::SelectionColor: return true;
    default: return bare_current_color_key(k);
    }
}

// The "width" row: numbers are points; the keywords and percentages of sizes.
StyleResult<LayoutLength> dimension(const StyleValue& v) {
    switch (v.kind) {
    case StyleValue::Kind::Null: return LayoutLength::automatic();
    case StyleValue::Kind::Number: return points(v.number);
    case StyleValue::Kind::Str: break;
    }
    std::string_view t = v.text;
    if (t == "auto") return LayoutLength::automatic();
    if (t == "min-content") return LayoutLength::min_content();
    if (t == "max-content") return LayoutLength::max_content();
    if (t == "fit-content") return LayoutLength::fit_content();
    if (auto p = percentage(t)) return LayoutLength::percent(*p);
    return invalid_value();
}

// "auto" or a percentage (the Len-style readers); `allow_auto` false for paddings and gaps.
StyleResult<LayoutLength> length_text(std::string_view t, bool allow_auto) {
    if (allow_auto && t == "auto") return LayoutLength::automatic();
    if (auto p = percentage(t)) return LayoutLength::percent(*p);
    return invalid_value();
}

StyleResult<PropertyValue> edge_length(K key, const StyleValue& v) {
    bool margin = is_margin_key(key);
    T tag = margin ? T::LengthOrAuto : T::Length;
    if (v.kind == StyleValue::Kind::Null) return PropertyValue(tag, LayoutLength::zero());
    if (v.kind == StyleValue::Kind::Number) {
        auto p = points(v.number);
        if (!p) return invalid_value();
        return PropertyValue(tag, *p);
    }
    EnvLength env = env_length(v.text);
    switch (env.kind) {
    case EnvLength::Kind::Invalid: return invalid_value();
    case EnvLength::Kind::Plain:
    case EnvLength::Kind::Variable: {
        if (!margin && env.points < 0.0f) return invalid_value();
        if (!std::isfinite(env.points)) return invalid_value();
        if (env.kind == EnvLength::Kind::Plain) return PropertyValue(tag, LayoutLength::points(env.points));
        return PropertyValue(T::EnvLength, EnvLengthValue{env.points, env.var});
    }
    case EnvLength::Kind::None: break;
    }
    auto len = length_text(v.text, margin);
    if (!len) return invalid_value();
    return PropertyValue(tag, *len);
}

StyleResult<PropertyValue> keyword(K key, const StyleValue& v, T tag, uint8_t reset) {
    if (v.kind == StyleValue::Kind::Null) return PropertyValue(tag, reset);
    if (v.kind != StyleValue::Kind::Str) return invalid_value();
    auto b = style_keyword(key, v.text);
    if (!b) return invalid_value();
    return PropertyValue(tag, *b);
}

StyleResult<PropertyValue> choice(const StyleValue& v, std::string_view no, std::string_view yes,
                                  std::string_view absent) {
    if (v.kind == StyleValue::Kind::Null) return PropertyValue(T::Choice, std::optional<bool>());
    if (v.kind != StyleValue::Kind::Str) return invalid_value();
    if (v.text == no) return PropertyValue(T::Choice, std::optional<bool>(false));
    if (v.text == yes) return PropertyValue(T::Choice, std::optional<bool>(true));
    if (!absent.empty() && v.text == absent) return PropertyValue(T::Choice, std::optional<bool>());
    return invalid_value();
}

StyleResult<PropertyValue> duration(const StyleValue& v) {
    if (v.kind == StyleValue::Kind::Null) return PropertyValue(T::Duration, 0.0f);
    if (v.kind == StyleValue::Kind::Number) return PropertyValue(T::Duration, at_least_zero(v.number));
    std::string_view t = trim(v.text);
    std::optional<float> ms;
    if (ends_with(t, "ms")) {
        ms = css::parse_finite_f32(t.substr(0, t.size() - 2));
    } else if (ends_with(t, "s")) {
        auto s = css::parse_finite_f32(t.substr(0, t.size() - 1));
        if (s) ms = *s * 1000.0f;
    } else {
        ms = css::parse_finite_f32(t);
    }
    if (!ms || !std::isfinite(*ms)) return invalid_value();
    return PropertyValue(T::Duration, at_least_zero(*ms));
}

StyleResult<PropertyValue> grid_line_number(float n, bool pair) {
    if (std::isnan(n)) return invalid_value();
    int16_t line = saturate_i16(n);
    if (line == 0) return invalid_value();
    auto p = kiv_layout::GridPlacement::line(line);
    if (pair) return PropertyValue(T::GridLines, GridLinesValue{p, kiv_layout::GridPlacement::automatic()});
    return PropertyValue(T::GridPlacement, p);
}

StyleResult<PropertyValue> transform_value(const StyleValue& v, std::optional<transform::TransformKind> bare,
                                           std::optional<std::vector<transform::TransformOp>> (*reader)(std::string_view)) {
    std::vector<TransformEntry> ops;
    if (v.kind == StyleValue::Kind::Null) return PropertyValue(T::Transform, ops);
    if (v.kind == StyleValue::Kind::Number) {
        if (!bare) return invalid_value();
        ops.push_back({*bare, v.number, std::nullopt});
        return PropertyValue(T::Transform, ops);
    }
    auto parsed = reader(v.text);
    if (!parsed) return invalid_value();
    for (const auto& op : *parsed) ops.push_back({op.kind, op.value, std::nullopt});
    return PropertyValue(T::Transform, ops);
}

StyleResult<PropertyValue> flex_value(const StyleValue& v) {
    if (v.kind == StyleValue::Kind::Null) return PropertyValue(T::Flex, FlexValue{LayoutLength::automatic(), 0, 0});
    if (v.kind == StyleValue::Kind::Number) {
        if (!(v.number >= 0.0f) || !std::isfinite(v.number)) return invalid_value();
        return PropertyValue(T::Flex, FlexValue{LayoutLength::zero(), v.number, 1});
    }
    auto f = css::flex(v.text);
    if (!f) return invalid_value();
    FlexValue out{LayoutLength::zero(), f->grow, f->shrink};
    if (f->basis) {
        if (auto dl = css::length_or_percent(*f->basis)) {
            out.basis = dl->kind == geometry::DefiniteLength::Kind::Fraction ? LayoutLength::percent(dl->value)
                                                                              : LayoutLength::points(dl->resolve(0));
        } else {
            auto d = dimension(StyleValue::str(*f->basis));
            if (!d) return invalid_value();
            out.basis = *d;
        }
    }
    return PropertyValue(T::Flex, out);
}

StyleResult<PropertyValue> css_length_points(const StyleValue& v, float reset, bool non_negative) {
    if (v.kind == StyleValue::Kind::Null) return PropertyValue(T::Points, reset);
    float n;
    if (v.kind == StyleValue::Kind::Number) {
        n = v.number;
    } else {
        auto len = css::length(v.text);
        if (!len) return invalid_value();
        n = *len;
    }
    return PropertyValue(T::Points, non_negative ? at_least_zero(n) : n);
}

StyleResult<PropertyValue> color_value(K key, const StyleValue& v) {
    if (v.kind == StyleValue::Kind::Null) return PropertyValue(T::Color, std::optional<Color>());
    if (v.kind != StyleValue::Kind::Str) return invalid_value();
    (void)key;
    auto c = css::color(v.text);
    if (!c) return invalid_value();
    return PropertyValue(T::Color, std::optional<Color>(*c));
}

template <typename List, typename Reader>
StyleResult<PropertyValue> shared_list(const StyleValue& v, T tag, Reader reader) {
    if (v.kind == StyleValue::Kind::Null) return PropertyValue(tag, make_shared_value(List{}));
    if (v.kind != StyleValue::Kind::Str) return invalid_value();
    auto parsed = reader(v.text);
    if (!parsed) return invalid_value();
    return PropertyValue(tag, make_shared_value(List(std::move(*parsed))));
}

StyleResult<PropertyValue> line_style(const StyleValue& v) {
    if (v.kind == StyleValue::Kind::Null) return PropertyValue(T::LineStyle, LineStyleValue{false, 0});
    if (v.kind != StyleValue::Kind::Str) return invalid_value();
    std::string_view t = v.text;
    if (t == "solid") return PropertyValue(T::LineStyle, LineStyleValue{false, 0});
    if (t == "dashed") return PropertyValue(T::LineStyle, LineStyleValue{false, 1});
    if (t == "dotted") return PropertyValue(T::LineStyle, LineStyleValue{false, 2});
    if (t == "none" || t == "hidden") return PropertyValue(T::LineStyle, LineStyleValue{true, 0});
    return invalid_value();
}

}  // namespace

std::optional<EnvVar> parse_env_var(std::string_view name) {
    if (name == "safe-area-inset-top") return EnvVar::SafeAreaInsetTop;
    if (name == "safe-area-inset-right") return EnvVar::SafeAreaInsetRight;
    if (name == "safe-area-inset-bottom") return EnvVar::SafeAreaInsetBottom;
    if (name == "safe-area-inset-left") return EnvVar::SafeAreaInsetLeft;
    if (name == "keyboard-inset-height") return EnvVar::KeyboardInsetHeight;
    return std::nullopt;
}

namespace {

EnvLength env_term(std::string_view t) {
    t = trim(t);
    if (t.size() > 4 && t.starts_with("env(") && t.back() == ')') {
        std::string_view inside = t.substr(4, t.size() - 5);
        size_t comma = inside.find(',');
        if (comma != std::string_view::npos) {
            if (auto var = parse_env_var(trim(inside.substr(0, comma)))) {
                return EnvLength{EnvLength::Kind::Variable, 0.0f, *var};
            }
            auto fallback = css::length(trim(inside.substr(comma + 1)));
            if (!fallback) return EnvLength{EnvLength::Kind::Invalid};
            return EnvLength{EnvLength::Kind::Plain, *fallback};
        }
        if (auto var = parse_env_var(trim(inside))) return EnvLength{EnvLength::Kind::Variable, 0.0f, *var};
        return EnvLength{EnvLength::Kind::Invalid};
    }
    auto len = css::length(t);
    if (!len) return EnvLength{EnvLength::Kind::Invalid};
    return EnvLength{EnvLength::Kind::Plain, *len};
}

}  // namespace

EnvLength env_length(std::string_view s) {
    if (s.find("env(") == std::string_view::npos) return EnvLength{EnvLength::Kind::None};
    std::string_view t = trim(s);
    if (t.size() > 5 && t.starts_with("calc(") && t.back() == ')') {
        std::string_view inside = t.substr(5, t.size() - 6);
        if (inside.empty()) return EnvLength{EnvLength::Kind::Invalid};
        int depth = 0;
        std::optional<size_t> plus;
        for (size_t i = 0; i < inside.size(); ++i) {
            char c = inside[i];
            if (c == '(') ++depth;
            else if (c == ')') --depth;
            else if (c == '+' && depth == 0) {
                if (plus || i == 0) return EnvLength{EnvLength::Kind::Invalid};
                bool before = text::white_space_before_end(inside.substr(0, i)) > 0;
                bool after = text::white_space_at(inside.substr(i + 1)) > 0;
                if (!before || !after) return EnvLength{EnvLength::Kind::Invalid};
                plus = i;
            }
        }
        if (!plus) return EnvLength{EnvLength::Kind::Invalid};
        EnvLength a = env_term(inside.substr(0, *plus));
        EnvLength b = env_term(inside.substr(*plus + 1));
        if (a.kind == EnvLength::Kind::Invalid || b.kind == EnvLength::Kind::Invalid) {
            return EnvLength{EnvLength::Kind::Invalid};
        }
        if (a.kind == EnvLength::Kind::Variable && b.kind == EnvLength::Kind::Variable) {
            return EnvLength{EnvLength::Kind::Invalid};
        }
        EnvLength sum{EnvLength::Kind::Plain, a.points + b.points};
        if (a.kind == EnvLength::Kind::Variable) sum.kind = EnvLength::Kind::Variable, sum.var = a.var;
        if (b.kind == EnvLength::Kind::Variable) sum.kind = EnvLength::Kind::Variable, sum.var = b.var;
        return sum;
    }
    return env_term(t);
}

float env_points(const StyleValue& v) {
    if (v.kind != StyleValue::Kind::Str) return 0.0f;
    EnvLength e = env_length(v.text);
    if (e.kind == EnvLength::Kind::Plain || e.kind == EnvLength::Kind::Variable) return e.points;
    return 0.0f;
}

StyleResult<Len> Len::parse(const StyleValue& v) {
    if (v.kind == StyleValue::Kind::Number) return Len{Kind::Points, v.number};
    if (v.kind == StyleValue::Kind::Null) return Len{Kind::Auto, 0.0f};
    if (v.text == "auto") return Len{Kind::Auto, 0.0f};
    if (auto p = percentage(v.text)) return Len{Kind::Percent, *p};
    return invalid_value();
}

StyleResult<std::optional<uint16_t>> font_weight(const StyleValue& v) {
    auto clamp = [](uint32_t w) { return uint16_t(std::clamp<uint32_t>(w, 100, 900)); };
    if (v.kind == StyleValue::Kind::Null) return StyleResult<std::optional<uint16_t>>(tl::in_place);
    if (v.kind == StyleValue::Kind::Number) {
        return std::optional<uint16_t>(clamp(std::min<uint32_t>(saturate_u32(v.number), 65535)));
    }
    std::string_view t = v.text;
    if (t == "normal") return std::optional<uint16_t>(400);
    if (t == "bold") return std::optional<uint16_t>(700);
    std::string_view digits = t.starts_with("+") ? t.substr(1) : t;
    if (digits.empty() || digits.size() > 5) return invalid_value();
    uint32_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return invalid_value();
        n = n * 10 + uint32_t(c - '0');
    }
    if (n > 65535) return invalid_value();
    return std::optional<uint16_t>(clamp(n));
}

StyleResult<LineHeight> line_height(const StyleValue& v) {
    if (v.kind == StyleValue::Kind::Null) return LineHeight{};
    if (v.kind == StyleValue::Kind::Number) return LineHeight{LineHeight::Points, v.number};
    std::string_view s = v.text;
    if (s == "normal") return LineHeight{};
    if (ends_with(s, "px") || ends_with(s, "pt") || (s.size() > 2 && ends_with(s, "rem"))) {
        auto len = css::length(s);
        if (!len) return invalid_value();
        return LineHeight{LineHeight::Points, *len};
    }
    if (ends_with(s, "%")) {
        auto n = css::number(s.substr(0, s.size() - 1));
        if (!n || *n < 0.0f) return invalid_value();
        return LineHeight{LineHeight::Percent, *n / 100.0f};
    }
    if (ends_with(s, "em")) {
        auto n = css::number(s.substr(0, s.size() - 2));
        if (!n || *n < 0.0f) return invalid_value();
        return LineHeight{LineHeight::Percent, *n};
    }
    auto n = css::number(s);
    if (!n || *n < 0.0f) return invalid_value();
    return LineHeight{LineHeight::Multiple, *n};
}

StyleResult<std::optional<float>> aspect_ratio(std::string_view text) {
    std::string_view t = trim(text);
    if (t == "auto") return std::optional<float>();
    float ratio;
    if (size_t slash = t.find('/'); slash != std::string_view::npos) {
        auto a = css::parse_finite_f32(trim(t.substr(0, slash)));
        auto b = css::parse_finite_f32(trim(t.substr(slash + 1)));
        if (!a || !b) return invalid_value();
        ratio = *a / *b;
    } else {
        auto a = css::parse_finite_f32(t);
        if (!a) return invalid_value();
        ratio = *a;
    }
    if (!(ratio > 0.0f) || !std::isfinite(ratio)) return invalid_value();
    return std::optional<float>(ratio);
}

StyleResult<std::array<float, 4>> timing_function(const StyleValue& v) {
    using A = std::array<float, 4>;
    if (v.kind == StyleValue::Kind::Null) return A{0.25f, 0.1f, 0.25f, 1.0f};
    if (v.kind == StyleValue::Kind::Number) return invalid_value();
    std::string_view t = trim(v.text);
    if (t == "ease") return A{0.25f, 0.1f, 0.25f, 1.0f};
    if (t == "linear") return A{0.0f, 0.0f, 1.0f, 1.0f};
    if (t == "ease-in") return A{0.42f, 0.0f, 1.0f, 1.0f};
    if (t == "ease-out") return A{0.0f, 0.0f, 0.58f, 1.0f};
    if (t == "ease-in-out") return A{0.42f, 0.0f, 0.58f, 1.0f};
    if (t.size() >= 14 && t.starts_with("cubic-bezier(") && t.back() == ')') {
        std::string_view inside = t.substr(13, t.size() - 14);
        std::vector<float> numbers;
        size_t start = 0;
        while (true) {
            size_t comma = inside.find(',', start);
            auto n = css::number(inside.substr(start, comma == std::string_view::npos ? inside.npos : comma - start));
            if (n) numbers.push_back(*n);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        if (numbers.size() != 4) return invalid_value();
        return A{numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    return invalid_value();
}

std::optional<uint8_t> transition_properties(std::string_view text) {
    struct Group {
        std::string_view name;
        uint8_t bits;
    };
    static constexpr Group GROUPS[] = {
        {"all", 0x1F}, {"none", 0}, {"filter", 0}, {"display", 0}, {"overlay", 0}, {"visibility", 0},
        {"pointer-events", 0}, {"backdrop-filter", 0}, {"content-visibility", 0},
        {"fill", 0x01}, {"color", 0x01}, {"colors", 0x01}, {"stroke", 0x01}, {"borderColor", 0x01},
        {"border-color", 0x01}, {"outline-color", 0x01}, {"backgroundColor", 0x01}, {"background-color", 0x01},
        {"text-decoration-color", 0x01}, {"--tw-gradient-from", 0x01}, {"--tw-gradient-via", 0x01},
        {"--tw-gradient-to", 0x01}, {"opacity", 0x02}, {"scale", 0x04}, {"rotate", 0x04}, {"transform", 0x04},
        {"translate", 0x04}, {"shadow", 0x08}, {"boxShadow", 0x08}, {"box-shadow", 0x08}, {"borderWidth", 0x10},
        {"border-width", 0x10}, {"borderRadius", 0x10}, {"border-radius", 0x10},
    };
    uint8_t set = 0;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string_view piece = trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        bool found = false;
        for (const auto& g : GROUPS) {
            if (g.name == piece) {
                set |= g.bits;
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return set;
}

StyleResult<std::optional<Shared<std::vector<float>>>> dasharray(const StyleValue& v) {
    using R = std::optional<Shared<std::vector<float>>>;
    if (v.kind == StyleValue::Kind::Null) return R();
    std::vector<float> list;
    if (v.kind == StyleValue::Kind::Number) {
        if (!(v.number >= 0.0f)) return invalid_value();
        list.push_back(v.number);
    } else {
        std::string_view t = trim(v.text);
        if (!css::equals_ignore_ascii_case(t, "none")) {
            for (std::string_view word : text::split_white_space(t)) {
                size_t start = 0;
                while (true) {
                    size_t comma = word.find(',', start);
                    std::string_view piece = word.substr(start, comma == std::string_view::npos ? word.npos : comma - start);
                    if (!piece.empty()) {
                        auto len = css::length(piece);
                        if (!len || *len < 0.0f) return invalid_value();
                        list.push_back(*len);
                    }
                    if (comma == std::string_view::npos) break;
                    start = comma + 1;
                }
            }
        }
    }
    if (std::all_of(list.begin(), list.end(), [](float x) { return x == 0.0f; })) list.clear();
    return R(make_shared_value(std::move(list)));
}

StyleResult<SvgPaint> svg_paint(const StyleValue& v) {
    if (v.kind == StyleValue::Kind::Null) return SvgPaint{};
    if (v.kind == StyleValue::Kind::Number) return invalid_value();
    std::string_view t = trim(v.text);
    if (css::equals_ignore_ascii_case(t, "currentColor")) return SvgPaint{SvgPaint::CurrentColor, {}};
    if (css::equals_ignore_ascii_case(t, "inherit")) return SvgPaint{};
    if (css::equals_ignore_ascii_case(t, "none")) return SvgPaint{SvgPaint::None, {}};
    auto c = css::color(t);
    if (!c) return invalid_value();
    return SvgPaint{SvgPaint::Given, *c};
}

std::optional<float> frame_rate(std::optional<float> rate) {
    if (!rate || !(*rate > 0.0f) || !std::isfinite(*rate)) return std::nullopt;
    return rate;
}

std::optional<TextShadow> choose_text_shadow(const std::vector<TextShadow>& shadows) {
    std::optional<TextShadow> best;
    auto total_order = [](float f) {
        int32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits < 0 ? int32_t(0x80000000u ^ uint32_t(~bits)) : bits;
    };
    for (const TextShadow& s : shadows) {
        if (!best || total_order(s.blur) >= total_order(best->blur)) best = s;
    }
    return best;
}

std::optional<TransformOrigin> TransformOrigin::parse(std::string_view text) {
    auto w = text::split_white_space(text);
    if (w.empty() || w.size() > 3) return std::nullopt;
    std::optional<geometry::DefiniteLength> x, y;
    std::vector<geometry::DefiniteLength> unassigned;
    // Finite numbers only, as for every other length: NaN or an overflow must not reach the platform.
    auto px_number = [](std::string_view s) -> std::optional<float> {
        if (ends_with(s, "px")) s.remove_suffix(2);
        return css::parse_finite_f32(s);
    };
    for (size_t i = 0; i < std::min<size_t>(w.size(), 2); ++i) {
        std::string_view word = w[i];
        if (word == "left") x = geometry::DefiniteLength::fraction(0);
        else if (word == "right") x = geometry::DefiniteLength::fraction(1);
        else if (word == "top") y = geometry::DefiniteLength::fraction(0);
        else if (word == "bottom") y = geometry::DefiniteLength::fraction(1);
        else if (word == "center") unassigned.push_back(geometry::DefiniteLength::fraction(0.5f));
        else if (ends_with(word, "%")) {
            auto n = css::parse_finite_f32(trim(word.substr(0, word.size() - 1)));
            if (!n) return std::nullopt;
            unassigned.push_back(geometry::DefiniteLength::fraction(*n / 100.0f));
        } else {
            auto n = px_number(word);
            if (!n) return std::nullopt;
            unassigned.push_back(geometry::DefiniteLength::points(*n));
        }
    }
    for (const auto& value : unassigned) {
        if (!x) x = value;
        else if (!y) y = value;
        else return std::nullopt;
    }
    TransformOrigin out;
    if (x) out.x = *x;
    if (y) out.y = *y;
    if (w.size() == 3) {
        auto z = px_number(w[2]);
        if (!z) return std::nullopt;
        out.z = *z;
    }
    return out;
}

std::optional<VerticalAlign> parse_vertical_align(std::string_view text) {
    auto b = style_keyword(StyleKey::VerticalAlign, text);
    if (!b) return std::nullopt;
    return VerticalAlign(*b);
}

std::optional<uint8_t> parse_font_variant(std::string_view text) {
    uint8_t set = 0;
    for (std::string_view w : text::split_white_space(text)) {
        if (w == "normal") continue;
        if (w == "small-caps") set |= font_variant::SMALL_CAPS;
        else if (w == "oldstyle-nums") set |= font_variant::OLDSTYLE_NUMS;
        else if (w == "lining-nums") set |= font_variant::LINING_NUMS;
        else if (w == "tabular-nums") set |= font_variant::TABULAR_NUMS;
        else if (w == "proportional-nums") set |= font_variant::PROPORTIONAL_NUMS;
        else return std::nullopt;
    }
    return set;
}

StyleResult<PropertyValue> parse_value(StyleKey key, const StyleValue& v) {
    if (v.kind == StyleValue::Kind::Null) return PropertyValue();
    if (v.kind == StyleValue::Kind::Str) {
        if (bare_current_color_key(key) && css::is_current_color(v.text)) return PropertyValue(T::CurrentColor);
        if (inner_current_color_key(key) && !css::current_color_spans(v.text).empty()) {
            std::string substituted = css::with_current_color(v.text, Color::black());
            auto inner = parse_inner(key, StyleValue::str(substituted));
            if (!inner) return inner;
            return PropertyValue(T::WithCurrentColor,
                                 WithCurrentColorValue{std::string(v.text),
                                                       std::make_shared<const PropertyValue>(std::move(*inner))});
        }
    }
    return parse_inner(key, v);
}

StyleResult<PropertyValue> number_value(StyleKey key, float n) { return parse_inner(key, StyleValue::num(n)); }

StyleResult<PropertyValue> length_value(StyleKey key, std::optional<geometry::DefiniteLength> length) {
    std::optional<LayoutLength> layout;
    if (length) {
        if (length->kind == geometry::DefiniteLength::Kind::Fraction) {
            if (!std::isfinite(length->value)) return invalid_value();
            layout = LayoutLength::percent(length->value);
        } else {
            float p = length->resolve(0.0f);
            if (!std::isfinite(p)) return invalid_value();
            layout = LayoutLength::points(p);
        }
    }
    uint8_t k = uint8_t(key);
    bool is_auto = !layout;
    bool is_fraction = layout && layout->kind == kiv_layout::LengthKind::Percent;
    LayoutLength value = layout.value_or(LayoutLength::automatic());
    if ((k >= 15 && k <= 18) || (k >= 20 && k <= 23) || is_margin_key(key)) return PropertyValue(T::LengthOrAuto, value);
    if (is_padding_key(key) || key == K::Gap || key == K::RowGap || key == K::ColumnGap) {
        if (is_auto) return invalid_value();
        return PropertyValue(T::Length, value);
    }
    if (key == K::FlexBasis || key == K::Width || key == K::Height) return PropertyValue(T::Size, value);
    if (key == K::MarginStart || key == K::MarginEnd || key == K::Start || key == K::End) {
        return PropertyValue(T::OptionalLengthOrAuto, std::optional<LayoutLength>(value));
    }
    if (key == K::PaddingStart || key == K::PaddingEnd) {
        if (is_auto) return invalid_value();
        return PropertyValue(T::OptionalLength, std::optional<LayoutLength>(value));
    }
    if (key == K::LineHeight) {
        if (is_auto) return invalid_value();
        if (is_fraction) return PropertyValue(T::LineHeight, LineHeight{LineHeight::Percent, value.value});
        return PropertyValue(T::LineHeight, LineHeight{LineHeight::Points, value.value});
    }
    if (is_auto || is_fraction) return invalid_value();
    return parse_inner(key, StyleValue::num(value.value));
}

StyleResult<PropertyValue> parse_inner(StyleKey key, const StyleValue& v) {
    using SK = StyleValue::Kind;
    const bool null = v.kind == SK::Null;
    const bool num = v.kind == SK::Number;
    const bool str = v.kind == SK::Str;
    switch (key) {
    case K::Display: return keyword(key, v, T::Display, 2);
    case K::BoxSizing: return keyword(key, v, T::BoxSizing, 0);
    case K::FlexDirection: return keyword(key, v, T::FlexDirection, 1);
    case K::FlexWrap: return keyword(key, v, T::FlexWrap, 0);
    case K::Position: {
        if (null) return PropertyValue(T::Position, PositionValue{false, false, 1});
        if (!str) return invalid_value();
        std::string_view t = v.text;
        if (t == "static") return PropertyValue(T::Position, PositionValue{false, false, 0});
        if (t == "relative") return PropertyValue(T::Position, PositionValue{false, false, 1});
        if (t == "absolute") return PropertyValue(T::Position, PositionValue{false, false, 2});
        if (t == "fixed") return PropertyValue(T::Position, PositionValue{true, false, 3});
        if (t == "sticky") return PropertyValue(T::Position, PositionValue{false, true, 1});
        return invalid_value();
    }
    case K::Flex: return flex_value(v);
    case K::FlexGrow:
    case K::FlexShrink:
    case K::ZIndex:
        if (null) return PropertyValue(T::Number, 0.0f);
        if (!num) return invalid_value();
        return PropertyValue(T::Number, v.number);
    case K::Opacity:
        if (null) return PropertyValue(T::Number, 1.0f);
        if (!num) return invalid_value();
        // NaN opacity would reach the platform's layers; it draws as fully opaque instead.
        return PropertyValue(T::Number, std::isnan(v.number) ? 1.0f : std::clamp(v.number, 0.0f, 1.0f));
    case K::Width:
    case K::Height:
    case K::FlexBasis: {
        auto d = dimension(v);
        if (!d) return invalid_value();
        return PropertyValue(T::Size, *d);
    }
    case K::MinWidth:
    case K::MinHeight:
    case K::MaxWidth:
    case K::MaxHeight:
    case K::Top:
    case K::Right:
    case K::Bottom:
    case K::Left: {
        bool min = key == K::MinWidth || key == K::MinHeight;
        if (null) return PropertyValue(T::LengthOrAuto, min ? LayoutLength::zero() : LayoutLength::automatic());
        if (num) {
            auto p = points(v.number);
            if (!p) return invalid_value();
            return PropertyValue(T::LengthOrAuto, *p);
        }
        auto len = length_text(v.text, true);
        if (!len) return invalid_value();
        return PropertyValue(T::LengthOrAuto, *len);
    }
    case K::Gap:
    case K::RowGap:
    case K::ColumnGap: {
        if (null) return PropertyValue(T::Length, LayoutLength::zero());
        if (num) {
            auto p = points(v.number);
            if (!p) return invalid_value();
            return PropertyValue(T::Length, *p);
        }
        auto len = length_text(v.text, false);
        if (!len) return invalid_value();
        return PropertyValue(T::Length, *len);
    }
    case K::AspectRatio: {
        if (null) return PropertyValue(T::OptionalNumber, std::optional<float>());
        if (num) return PropertyValue(T::OptionalNumber, std::optional<float>(v.number));
        auto r = aspect_ratio(v.text);
        if (!r) return invalid_value();
        return PropertyValue(T::OptionalNumber, *r);
    }
    case K::JustifyContent:
    case K::AlignContent: {
        if (null) return PropertyValue(T::ContentAlignment, std::array<uint8_t, 2>{0, 0});
        if (!str) return invalid_value();
        auto b = style_keyword(key, v.text);
        if (!b) return invalid_value();
        return PropertyValue(T::ContentAlignment, std::array<uint8_t, 2>{0, *b});
    }
    case K::AlignItems:
    case K::JustifyItems:
    case K::AlignSelf:
    case K::JustifySelf: {
        const std::array<uint8_t, 2> absent{0xFF, 0};
        if (null) return PropertyValue(T::ItemAlignment, absent);
        if (!str) return invalid_value();
        if ((key == K::AlignSelf || key == K::JustifySelf) && v.text == "auto") {
            return PropertyValue(T::ItemAlignment, absent);
        }
        auto b = style_keyword(key, v.text);
        if (!b) return invalid_value();
        return PropertyValue(T::ItemAlignment, std::array<uint8_t, 2>{0, *b});
    }
    case K::MarginStart:
    case K::MarginEnd:
    case K::Start:
    case K::End: {
        if (null) return PropertyValue(T::OptionalLengthOrAuto, std::optional<LayoutLength>());
        if (num) {
            auto p = points(v.number);
            if (!p) return invalid_value();
            return PropertyValue(T::OptionalLengthOrAuto, std::optional<LayoutLength>(*p));
        }
        auto len = Len::parse(v);
        if (!len) return invalid_value();
        LayoutLength l = len->kind == Len::Kind::Auto      ? LayoutLength::automatic()
                         : len->kind == Len::Kind::Percent ? LayoutLength::percent(len->value)
                                                           : LayoutLength::points(len->value);
        return PropertyValue(T::OptionalLengthOrAuto, std::optional<LayoutLength>(l));
    }
    case K::PaddingStart:
    case K::PaddingEnd: {
        if (null) return PropertyValue(T::OptionalLength, std::optional<LayoutLength>());
        if (num) {
            auto p = points(v.number);
            if (!p) return invalid_value();
            return PropertyValue(T::OptionalLength, std::optional<LayoutLength>(*p));
        }
        auto len = length_text(v.text, false);
        if (!len) return invalid_value();
        return PropertyValue(T::OptionalLength, std::optional<LayoutLength>(*len));
    }
    case K::Direction: return choice(v, "ltr", "rtl", "inherit");
    case K::GridTemplateColumns:
    case K::GridTemplateRows: {
        if (null) return PropertyValue(T::GridTemplate, make_shared_value(GridTemplateValue{}));
        if (!str) return invalid_value();
        auto t = grid::template_value(v.text);
        if (!t) return invalid_value();
        return PropertyValue(T::GridTemplate, make_shared_value(std::move(*t)));
    }
    case K::GridAutoColumns:
    case K::GridAutoRows: {
        using Tracks = std::vector<kiv_layout::TrackSize>;
        if (null) return PropertyValue(T::GridTracks, make_shared_value(Tracks{}));
        if (!str) return invalid_value();
        auto t = grid::auto_tracks(v.text);
        if (!t) return invalid_value();
        return PropertyValue(T::GridTracks, make_shared_value(std::move(*t)));
    }
    case K::GridAutoFlow: {
        if (null) return PropertyValue(T::GridAutoFlow, uint8_t(0));
        if (!str) return invalid_value();
        auto f = grid::auto_flow(v.text);
        if (!f) return invalid_value();
        return PropertyValue(T::GridAutoFlow, uint8_t(*f));
    }
    case K::GridColumn:
    case K::GridRow: {
        if (null) return PropertyValue(T::GridLines, GridLinesValue{});
        if (num) return grid_line_number(v.number, true);
        auto l = grid::line(v.text);
        if (!l) return invalid_value();
        return PropertyValue(T::GridLines, GridLinesValue{l->first, l->second});
    }
    case K::GridColumnStart:
    case K::GridColumnEnd:
    case K::GridRowStart:
    case K::GridRowEnd: {
        if (null) return PropertyValue(T::GridPlacement, kiv_layout::GridPlacement::automatic());
        if (num) return grid_line_number(v.number, false);
        auto p = grid::placement(v.text);
        if (!p) return invalid_value();
        return PropertyValue(T::GridPlacement, *p);
    }
    case K::BorderWidth:
    case K::BorderTopWidth:
    case K::BorderRightWidth:
    case K::BorderBottomWidth:
    case K::BorderLeftWidth:
        if (null) return PropertyValue(T::Points, 0.0f);
        if (!num) return invalid_value();
        return PropertyValue(T::Points, at_least_zero(v.number));
    case K::BorderRadius:
        if (null) return PropertyValue(T::Points, 0.0f);
        if (!num) return invalid_value();
        return PropertyValue(T::Points, v.number);
    case K::BorderTopStartRadius:
    case K::BorderTopEndRadius:
    case K::BorderBottomEndRadius:
    case K::BorderBottomStartRadius:
    case K::BorderTopLeftRadius:
    case K::BorderTopRightRadius:
    case K::BorderBottomRightRadius:
    case K::BorderBottomLeftRadius:
    case K::FontSize:
        if (null) return PropertyValue(T::OptionalPoints, std::optional<float>());
        if (!num) return invalid_value();
        return PropertyValue(T::OptionalPoints, std::optional<float>(v.number));
    case K::BorderStartWidth:
    case K::BorderEndWidth:
        if (null) return PropertyValue(T::OptionalPoints, std::optional<float>());
        if (!num) return invalid_value();
        return PropertyValue(T::OptionalPoints, std::optional<float>(at_least_zero(v.number)));
    case K::BorderStyle:
    case K::OutlineStyle: return line_style(v);
    case K::OutlineWidth: return css_length_points(v, 0.0f, true);
    case K::OutlineOffset: return css_length_points(v, 0.0f, false);
    case K::BoxShadow:
        return shared_list<std::vector<css::ShadowLayer>>(v, T::BoxShadows, css::shadow_layers);
    case K::BackgroundImage:
    case K::MaskImage:
        return shared_list<std::vector<effects::Gradient>>(v, T::Images, css::gradients);
    case K::Filter: return shared_list<std::vector<css::FilterItem>>(v, T::Filters, css::filter_list);
    case K::BackdropFilter:
        return shared_list<std::vector<css::FilterItem>>(v, T::Filters, [](std::string_view t) {
            auto list = css::filter_list(t);
            if (list) {
                for (auto& item : *list) item.second = true;
            }
            return list;
        });
    case K::GlassEffect: {
        if (null) return PropertyValue(T::GlassEffect, uint8_t(0));
        if (!str) return invalid_value();
        auto g = effects::parse_glass_effect(v.text);
        if (!g) return invalid_value();
        return PropertyValue(T::GlassEffect, uint8_t(*g));
    }
    case K::MixBlendMode: {
        if (null) return PropertyValue(T::BlendMode, uint8_t(0));
        if (!str) return invalid_value();
        auto b = effects::parse_blend_mode(v.text);
        if (!b) return invalid_value();
        return PropertyValue(T::BlendMode, uint8_t(*b));
    }
    case K::Cursor: {
        if (null) return PropertyValue(T::Cursor, uint8_t(0));
        if (!str) return invalid_value();
        auto c = effects::parse_cursor(v.text);
        if (!c) return invalid_value();
        return PropertyValue(T::Cursor, uint8_t(*c));
    }
    case K::Visibility:
    case K::Overflow:
    case K::BackfaceVisibility:
    case K::BorderCurve: return keyword(key, v, T::Keyword, 0);
    case K::ObjectFit: {
        if (null) return PropertyValue(T::ObjectFit, uint8_t(0xFF));
        return keyword(key, v, T::ObjectFit, 0xFF);
    }
    case K::ObjectPosition: {
        if (null) return PropertyValue(T::ObjectPosition, ObjectPosition{});
        if (!str) return invalid_value();
        auto p = css::object_position(v.text);
        if (!p) return invalid_value();
        return PropertyValue(T::ObjectPosition, *p);
    }
    case K::TransformOrigin: {
        if (null) return PropertyValue(T::TransformOrigin, TransformOrigin{});
        if (!str) return invalid_value();
        auto o = TransformOrigin::parse(v.text);
        if (!o) return invalid_value();
        return PropertyValue(T::TransformOrigin, *o);
    }
    case K::Translate: return transform_value(v, transform::TransformKind::TranslateX, transform::parse_translate);
    case K::Rotate: return transform_value(v, transform::TransformKind::Rotate, transform::parse_rotate);
    case K::Scale: return transform_value(v, transform::TransformKind::Scale, transform::parse_scale);
    case K::Transform: return transform_value(v, std::nullopt, transform::parse_css);
    case K::TransitionProperty: {
        if (null) return PropertyValue(T::TransitionProperties, uint8_t(0x1F));
        if (!str) return invalid_value();
        auto p = transition_properties(v.text);
        if (!p) return invalid_value();
        return PropertyValue(T::TransitionProperties, *p);
    }
    case K::TransitionDuration:
    case K::TransitionDelay:
    case K::AnimationDuration:
    case K::AnimationDelay: return duration(v);
    case K::TransitionTimingFunction:
    case K::AnimationTimingFunction: {
        auto t = timing_function(v);
        if (!t) return invalid_value();
        return PropertyValue(T::TimingFunction, *t);
    }
    case K::AnimationName: return keyword(key, v, T::AnimationName, 0xFF);
    case K::AnimationIterationCount:
        if (null) return PropertyValue(T::IterationCount, std::optional<uint32_t>());
        if (num) return PropertyValue(T::IterationCount, std::optional<uint32_t>(saturate_u32(v.number)));
        if (v.text == "infinite") return PropertyValue(T::IterationCount, std::optional<uint32_t>());
        return invalid_value();
    case K::AnimationFrameRate:
        if (null) return PropertyValue(T::OptionalNumber, std::optional<float>());
        if (!num) return invalid_value();
        return PropertyValue(T::OptionalNumber, frame_rate(v.number));
    case K::TextDecorationStyle: return keyword(key, v, T::DecorationStyle, 0xFF);
    case K::TextDecorationThickness: {
        if (null) return PropertyValue(T::OptionalPoints, std::optional<float>());
        if (num) return PropertyValue(T::OptionalPoints, std::optional<float>(at_least_zero(v.number)));
        if (v.text == "auto" || v.text == "from-font") return PropertyValue(T::OptionalPoints, std::optional<float>());
        auto len = css::length(v.text);
        if (!len) return invalid_value();
        return PropertyValue(T::OptionalPoints, std::optional<float>(at_least_zero(*len)));
    }
    case K::TextUnderlineOffset: {
        if (null) return PropertyValue(T::OptionalPoints, std::optional<float>());
        if (num) return PropertyValue(T::OptionalPoints, std::optional<float>(v.number));
        if (v.text == "auto") return PropertyValue(T::OptionalPoints, std::optional<float>());
        auto len = css::length(v.text);
        if (!len) return invalid_value();
        return PropertyValue(T::OptionalPoints, std::optional<float>(*len));
    }
    case K::FontWeight: {
        auto w = font_weight(v);
        if (!w) return invalid_value();
        return PropertyValue(T::FontWeight, *w);
    }
    case K::LineHeight: {
        auto l = line_height(v);
        if (!l) return invalid_value();
        return PropertyValue(T::LineHeight, *l);
    }
    case K::FontFamily:
        if (null) return PropertyValue(T::FontFamily, std::optional<FontFamily>());
        if (!str) return invalid_value();
        return PropertyValue(T::FontFamily, std::optional<FontFamily>(FontFamily::intern(trim(v.text))));
    case K::FontStyle: return choice(v, "normal", "italic", {});
    case K::LetterSpacing: {
        if (null) return PropertyValue(T::LetterSpacing, LetterSpacingValue{});
        if (num) return PropertyValue(T::LetterSpacing, LetterSpacingValue{v.number, std::nullopt});
        std::string_view t = v.text;
        if (ends_with(t, "em") && !ends_with(t, "rem")) {
            auto n = css::number(t.substr(0, t.size() - 2));
            if (!n) return invalid_value();
            return PropertyValue(T::LetterSpacing, LetterSpacingValue{std::nullopt, *n});
        }
        auto len = css::length(t);
        if (!len) return invalid_value();
        return PropertyValue(T::LetterSpacing, LetterSpacingValue{*len, std::nullopt});
    }
    case K::TextDecorationLine: {
        using Line = std::optional<std::array<uint8_t, 2>>;
        if (null) return PropertyValue(T::TextDecorationLine, Line());
        if (!str) return invalid_value();
        std::array<uint8_t, 2> flags{0, 0};
        for (std::string_view w : text::split_white_space(v.text)) {
            if (w == "underline") flags[0] = 1;
            else if (w == "line-through") flags[1] = 1;
            else if (w != "none") return invalid_value();
        }
        return PropertyValue(T::TextDecorationLine, Line(flags));
    }
    case K::WritingDirection: return choice(v, "ltr", "rtl", "auto");
    case K::TextAlignVertical: {
        if (null) return PropertyValue(T::AlignVertical, std::optional<float>());
        if (!str) return invalid_value();
        std::string_view t = v.text;
        if (t == "top" || t == "auto") return PropertyValue(T::AlignVertical, std::optional<float>(0.0f));
        if (t == "center") return PropertyValue(T::AlignVertical, std::optional<float>(0.5f));
        if (t == "bottom") return PropertyValue(T::AlignVertical, std::optional<float>(1.0f));
        return invalid_value();
    }
    case K::FontVariant: {
        if (null) return PropertyValue(T::FontVariant, std::optional<uint8_t>());
        if (!str) return invalid_value();
        auto set = parse_font_variant(v.text);
        if (!set) return invalid_value();
        return PropertyValue(T::FontVariant, std::optional<uint8_t>(*set));
    }
    case K::TextShadow: {
        if (null) return PropertyValue(T::TextShadow, std::optional<TextShadow>());
        if (!str) return invalid_value();
        auto list = css::text_shadows(v.text);
        if (!list) return invalid_value();
        return PropertyValue(T::TextShadow, choose_text_shadow(*list));
    }
    case K::TextTransform: {
        if (null) return PropertyValue(T::TextTransform, uint8_t(0xFF));
        return keyword(key, v, T::TextTransform, 0xFF);
    }
    case K::TextAlign: {
        if (null) return PropertyValue(T::TextAlign, TextAlignValue{false, 0xFF});
        if (!str) return invalid_value();
        std::string_view t = v.text;
        if (t == "auto") return PropertyValue(T::TextAlign, TextAlignValue{false, 0});
        if (t == "start") return PropertyValue(T::TextAlign, TextAlignValue{false, 1});
        if (t == "left") return PropertyValue(T::TextAlign, TextAlignValue{true, 1});
        if (t == "center") return PropertyValue(T::TextAlign, TextAlignValue{false, 2});
        if (t == "end") return PropertyValue(T::TextAlign, TextAlignValue{false, 3});
        if (t == "right") return PropertyValue(T::TextAlign, TextAlignValue{true, 3});
        if (t == "justify") return PropertyValue(T::TextAlign, TextAlignValue{false, 4});
        return invalid_value();
    }
    case K::Fill:
    case K::Stroke: {
        auto p = svg_paint(v);
        if (!p) return invalid_value();
        return PropertyValue(T::SvgPaint, *p);
    }
    case K::StrokeWidth: {
        if (null) return PropertyValue(T::OptionalPoints, std::optional<float>());
        float n;
        if (num) {
            n = v.number;
        } else {
            auto len = css::length(v.text);
            if (!len) return invalid_value();
            n = *len;
        }
        if (n < 0.0f) return invalid_value();
        return PropertyValue(T::OptionalPoints, std::optional<float>(n));
    }
    case K::StrokeDasharray: {
        auto d = dasharray(v);
        if (!d) return invalid_value();
        return PropertyValue(T::DashArray, *d);
    }
    case K::NumberOfLines:
        if (null) return PropertyValue(T::LineCount, std::optional<uint32_t>());
        if (!num || v.number < 0.0f) return invalid_value();
        return PropertyValue(T::LineCount, std::optional<uint32_t>(saturate_u32(v.number)));
    case K::TextOverflow: {
        if (null) return PropertyValue(T::TextOverflow, uint8_t(0xFF));
        return keyword(key, v, T::TextOverflow, 0xFF);
    }
    case K::UserSelect: return choice(v, "none", "text", "auto");
    case K::PointerEvents: {
        if (null) return PropertyValue(T::PointerEvents, uint8_t(0xFF));
        return keyword(key, v, T::PointerEvents, 0xFF);
    }
    case K::VerticalAlign: return keyword(key, v, T::VerticalAlign, 0);
    default: break;
    }
    if (is_margin_key(key) || is_padding_key(key)) return edge_length(key, v);
    if (is_color_key(key)) return color_value(key, v);
    return invalid_value();
}

}  // namespace kiv_core::style
