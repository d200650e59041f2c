#include "kiv-core/classes/utilities/values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace kiv_core::classes::utilities {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool bracketed(std::string_view text) { return text.size() >= 2 && text.front() == '[' && text.back() == ']'; }

// The finite, non-negative number of a trimmed text.
std::optional<float> non_negative(std::string_view text) {
    auto n = css_number(text);
    if (!n || !std::isfinite(*n) || *n < 0) return std::nullopt;
    return n;
}

Decl px_decl(style::StyleKey key, float pixels) {
    auto v = classes::length_value(key, Length::px(pixels));
    return value(key, v ? std::move(*v) : null_value(key));
}

std::optional<float> read_digits(std::string_view text, bool allow_minus, long long max, long long min) {
    bool neg = false;
    if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
        neg = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > max + 1) return std::nullopt;
    }
    if (neg) v = -v;
    if (v > max || v < min) return std::nullopt;
    return float(v);
}

bool contains_current_color(std::string_view text) {
    static constexpr std::string_view WORD = "currentcolor";
    if (text.size() < WORD.size()) return false;
    for (size_t i = 0; i + WORD.size() <= text.size(); ++i) {
        bool match = true;
        for (size_t j = 0; j < WORD.size() && match; ++j) {
            match = std::tolower(static_cast<unsigned char>(text[i + j])) == WORD[j];
        }
        if (match) return true;
    }
    return false;
}

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::string> arbitrary(std::string_view text) {
    if (!bracketed(text)) return std::nullopt;
    std::string_view content = text.substr(1, text.size() - 2);
    if (content.empty()) return std::nullopt;
    std::string out;
    out.reserve(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
        char c = content[i];
        if (c == '_') {
            out.push_back(' ');
        } else if (c == '\\' && i + 1 < content.size()) {
            if (content[i + 1] == '_') {
                out.push_back('_');
            } else {
                out.push_back('\\');
                out.push_back(content[i + 1]);
            }
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string_view strip_hint(std::string_view content, std::string_view hint) {
    if (content.size() > hint.size() && content.starts_with(hint) && content[hint.size()] == ':') {
        return content.substr(hint.size() + 1);
    }
    return content;
}

std::string_view strip_any_hint(std::string_view content) {
    size_t colon = content.find(':');
    if (colon == std::string_view::npos || colon == 0) return content;
    for (size_t i = 0; i < colon; ++i) {
        char c = content[i];
        if (!((c >= 'a' && c <= 'z') || c == '-')) return content;
    }
    return content.substr(colon + 1);
}

std::optional<float> num(std::string_view text) {
    if (text.empty() || text.front() == '-') return std::nullopt;
    std::optional<double> value = css_parse_f64(text);
    // Infinity reads and prints back as itself, but is no scale value.
    if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
    if (css_format_f64(*value) != text) return std::nullopt;
    return float(*value);
}

std::optional<float> whole_num(std::string_view text) {
    auto n = num(text);
    if (!n || *n != std::trunc(*n)) return std::nullopt;
    return n;
}

std::optional<float> plain_number(std::string_view text) { return non_negative(trim(text)); }

std::optional<float> fraction(std::string_view text) {
    size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto a = whole_num(text.substr(0, slash));
    auto b = whole_num(text.substr(slash + 1));
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
}

std::optional<float> percent_factor(std::string_view text) {
    if (auto content = arbitrary(text)) return css_amount(*content);
    auto n = whole_num(text);
    if (!n) return std::nullopt;
    return *n / 100.0f;
}

std::optional<float> alpha_modifier(std::string_view text) {
    if (auto content = arbitrary(text)) return css_amount(*content);
    auto n = num(text);
    if (!n) return std::nullopt;
    return *n / 100.0f;
}

std::optional<float> degrees(std::string_view text) {
    if (auto content = arbitrary(text)) return css_angle(*content);
    return whole_num(text);
}

std::optional<float> millis(std::string_view text) {
    if (auto content = arbitrary(text)) {
        std::string_view t = trim(*content);
        if (t.ends_with("ms")) return non_negative(t.substr(0, t.size() - 2));
        if (t.ends_with("s")) {
            auto n = non_negative(t.substr(0, t.size() - 1));
            if (!n) return std::nullopt;
            return *n * 1000.0f;
        }
        return non_negative(t);
    }
    return whole_num(text);
}

std::optional<uint16_t> count(std::string_view text, bool negative) {
    if (negative) return std::nullopt;
    float n;
    if (auto content = arbitrary(text)) {
        auto read = read_digits(trim(strip_any_hint(*content)), false, 65535, 0);
        if (!read) return std::nullopt;
        n = *read;
    } else {
        auto read = whole_num(text);
        if (!read) return std::nullopt;
        n = std::min(*read, 65535.0f);
    }
    if (n == 0) return std::nullopt;
    return uint16_t(n);
}

std::optional<Placement> line_index(std::string_view text, bool negative) {
    if (text == "auto") {
        if (negative) return std::nullopt;
        return Placement{};
    }
    if (auto n = whole_num(text)) {
        float clamped = std::min(*n, 32767.0f);
        if (clamped == 0) return std::nullopt;
        return Placement{kiv_layout::GridPlacementKind::Line, int32_t(negative ? -clamped : clamped), {}};
    }
    auto content = arbitrary(text);
    if (!content) return std::nullopt;
    std::string_view inner = trim(strip_any_hint(*content));
    if (auto n = read_digits(inner, true, 32767, -32768)) {
        if (*n == 0) return std::nullopt;
        return Placement{kiv_layout::GridPlacementKind::Line, int32_t(negative ? -*n : *n), {}};
    }
    if (negative) return std::nullopt;
    return grid_placement(*content);
}

std::optional<float> stop_position(std::string_view text) {
    if (text.ends_with('%')) {
        if (auto n = whole_num(text.substr(0, text.size() - 1))) return *n / 100.0f;
    }
    if (auto content = arbitrary(text)) {
        std::string_view t = trim(*content);
        if (!t.ends_with('%')) return std::nullopt;
        auto n = non_negative(t.substr(0, t.size() - 1));
        if (!n) return std::nullopt;
        return *n / 100.0f;
    }
    return std::nullopt;
}

std::optional<float> arbitrary_length(std::string_view content, float rem) {
    std::string_view t = trim(content);
    if (auto n = css_number(t)) {
        // A bare number is no length, except 0.
        if (*n != 0) return std::nullopt;
        return 0.0f;
    }
    if (t.ends_with("rem")) {
        auto n = css_number(t.substr(0, t.size() - 3));
        if (!n) return std::nullopt;
        return *n * rem;
    }
    return css_length(t);
}

std::optional<float> arbitrary_ch(std::string_view text) {
    auto content = arbitrary(text);
    if (!content) return std::nullopt;
    std::string_view t = trim(strip_hint(*content, "length"));
    if (!t.ends_with("ch")) return std::nullopt;
    return css_number(t.substr(0, t.size() - 2));
}

std::optional<Length> length_value(std::string_view text, bool negative, bool allow_auto, float unit, float rem) {
    float s = negative ? -1.0f : 1.0f;
    if (auto n = num(text); n && std::trunc(*n * 4) == *n * 4) return Length::px(s * unit * *n);
    if (text == "px") return Length::px(s);
    if (text == "full") return Length::percent(s);
    if (text == "auto") {
        if (allow_auto && !negative) return Length::automatic();
        return std::nullopt;
    }
    if (text.find('/') != std::string_view::npos && !text.starts_with('[')) {
        auto f = fraction(text);
        if (!f) return std::nullopt;
        return Length::percent(s * *f);
    }
    if (auto content = arbitrary(text)) {
        std::string_view c = strip_hint(*content, "length");
        std::string_view t = trim(c);
        if (t.ends_with('%')) {
            auto n = css_number(t.substr(0, t.size() - 1));
            if (!n) return std::nullopt;
            return Length::percent(s * *n / 100.0f);
        }
        auto px = arbitrary_length(c, rem);
        if (!px) return std::nullopt;
        return Length::px(s * *px);
    }
    return std::nullopt;
}

std::optional<Decl> spacing(style::StyleKey key, std::string_view text, bool negative, bool allow_auto, float unit,
                            float rem) {
    if (auto content = arbitrary(text); content && content->find("env(") != std::string::npos) {
        // Sums read alike however they were spaced: "env(x)+8px" is "env(x) + 8px".
        std::string normal;
        for (size_t i = 0; i < content->size(); ++i) {
            char c = (*content)[i];
            if (c == '+') {
                while (!normal.empty() && is_space(normal.back())) normal.pop_back();
                normal += " + ";
                while (i + 1 < content->size() && is_space((*content)[i + 1])) ++i;
            } else {
                normal.push_back(c);
            }
        }
        if (!css_is_env_length(normal) || negative) return std::nullopt;
        auto v = parse_value(key, normal);
        if (!v) return std::nullopt;
        return value(key, std::move(*v));
    }
    if (text == "full") return std::nullopt;
    if (text.find('/') != std::string_view::npos && !text.starts_with('[')) return std::nullopt;
    if (auto ch = arbitrary_ch(text)) return decl::Em{negative ? -*ch : *ch, key};
    auto length = length_value(text, negative, allow_auto, unit, rem);
    if (!length) return std::nullopt;
    auto v = classes::length_value(key, *length);
    return value(key, v ? std::move(*v) : null_value(key));
}

std::optional<Decls> size(const Theme& theme, std::string_view text, style::StyleKey key, bool is_width) {
    static const style::StyleKey WIDTH = key_of("width"), HEIGHT = key_of("height"), MIN_W = key_of("minWidth"),
                                 MIN_H = key_of("minHeight"), MAX_W = key_of("maxWidth"), MAX_H = key_of("maxHeight");
    if (key == WIDTH || key == HEIGHT) {
        if (text == "fit") return one(sets(key, "fit-content"));
        if (text == "min") return one(sets(key, "min-content"));
        if (text == "max") return one(sets(key, "max-content"));
        if (text == "screen") return one(decl::Viewport{is_width ? 1.0f : 0.0f, is_width ? 0.0f : 1.0f, key});
    }
    if (text == "dvw" || text == "svw" || text == "lvw") return one(decl::Viewport{1.0f, 0.0f, key});
    if (text == "dvh" || text == "svh" || text == "lvh") return one(decl::Viewport{0.0f, 1.0f, key});
    if (text == "none" && (key == MAX_W || key == MAX_H)) return one(value(key, null_value(key)));
    if (key == WIDTH || key == MIN_W || key == MAX_W) {
        if (const float* px = find_name(theme.containers, text)) return one(px_decl(key, *px));
    }
    if (key == MAX_W && text == "prose") return one(decl::Em{65.0f, key});
    if (auto ch = arbitrary_ch(text)) return one(decl::Em{*ch, key});
    bool allow_auto = key == WIDTH || key == HEIGHT || key == MIN_W || key == MIN_H;
    auto length = length_value(text, false, allow_auto, theme.spacing, theme.rem);
    if (!length) return std::nullopt;
    auto v = classes::length_value(key, *length);
    return one(value(key, v ? std::move(*v) : null_value(key)));
}

std::optional<TranslateLength> translate(std::string_view text, bool negative, float unit, float rem) {
    float s = negative ? -1.0f : 1.0f;
    if (text == "full") return TranslateLength{s, true};
    if (text.find('/') != std::string_view::npos && !text.starts_with('[')) {
        auto f = fraction(text);
        if (!f) return std::nullopt;
        return TranslateLength{s * *f, true};
    }
    auto length = length_value(text, negative, false, unit, rem);
    if (!length) return std::nullopt;
    if (length->kind == Length::Kind::Px) return TranslateLength{length->value, false};
    if (length->kind == Length::Kind::Percent) return TranslateLength{length->value, true};
    return std::nullopt;
}

std::optional<Decls> radius(const Theme& theme, std::string_view text, std::span<const style::StyleKey> keys) {
    std::optional<float> px;
    if (text == "none") px = 0.0f;
    else if (text == "full") px = 9999.0f;
    else if (const float* r = find_name(theme.radii, text)) px = *r;
    else if (auto content = arbitrary(text)) px = arbitrary_length(*content, theme.rem);
    if (!px) return std::nullopt;
    Decls out;
    for (style::StyleKey key : keys) out.push_back(px_decl(key, *px));
    return out;
}

Decls border_widths(std::span<const style::StyleKey> keys, float width) {
    Decls out;
    for (style::StyleKey key : keys) out.push_back(px_decl(key, width));
    // A border brings a default colour equal to the current colour, which any colour class overrides.
    out.push_back(decl::CurrentDefault{key_of("borderColor")});
    return out;
}

std::optional<Decls> border(const Theme& theme, std::string_view text, std::span<const style::StyleKey> width_keys,
                            std::span<const style::StyleKey> color_keys) {
    if (auto alpha = current(text)) {
        Decls out;
        for (style::StyleKey key : color_keys) out.push_back(decl::CurrentColor{*alpha, key});
        return out;
    }
    if (auto n = whole_num(text)) return border_widths(width_keys, *n);
    if (auto content = arbitrary(text)) {
        if (auto px = arbitrary_length(strip_hint(*content, "length"), theme.rem)) return border_widths(width_keys, *px);
    }
    if (auto expression = mixes_current(text)) {
        Decls out;
        for (style::StyleKey key : color_keys) {
            auto v = parse_value(key, *expression);
            if (!v) return std::nullopt;
            out.push_back(value(key, std::move(*v)));
        }
        return out;
    }
    if (auto c = color(theme, text)) {
        Decls out;
        for (style::StyleKey key : color_keys) out.push_back(value(key, color_value(*c)));
        return out;
    }
    return std::nullopt;
}

Decls outline_width(float width) {
    static const style::StyleKey STYLE = key_of("outlineStyle");
    auto solid = parse_value(STYLE, "solid");
    return {px_decl(key_of("outlineWidth"), width), decl::Default{STYLE, solid ? *solid : null_value(STYLE)},
            decl::CurrentDefault{key_of("outlineColor")}};
}

Decls outline_style(std::string_view style_text) {
    static const style::StyleKey WIDTH = key_of("outlineWidth");
    auto three = classes::length_value(WIDTH, Length::px(3));
    return {sets(key_of("outlineStyle"), style_text), decl::Default{WIDTH, three ? *three : null_value(WIDTH)},
            decl::CurrentDefault{key_of("outlineColor")}};
}

std::optional<Decls> blur(const Theme& theme, std::string_view text, bool backdrop) {
    std::optional<float> px;
    if (text == "none") px = 0.0f;
    else if (const float* r = find_name(theme.blur, text)) px = *r;
    else if (auto content = arbitrary(text)) px = arbitrary_length(*content, theme.rem);
    if (!px) return std::nullopt;
    return one_part(Part{PartKind::FilterEntry, FilterSlot{filter_of(0, *px), backdrop, 0}});
}

std::optional<Decl> line_height(const Theme& theme, std::string_view text) {
    static const style::StyleKey KEY = key_of("lineHeight");
    if (const float* m = find_name(theme.leading, text)) return value(KEY, line_height_multiple(*m));
    if (auto content = arbitrary(text)) {
        std::string_view t = trim(*content);
        if (t.ends_with('%') || (t.ends_with("em") && !t.ends_with("rem"))) {
            auto v = parse_value(KEY, t);
            if (!v) return std::nullopt;
            return value(KEY, std::move(*v));
        }
        if (auto m = non_negative(t)) return value(KEY, line_height_multiple(*m));
    }
    auto length = length_value(text, false, false, theme.spacing, theme.rem);
    if (!length || length->kind != Length::Kind::Px) return std::nullopt;
    auto v = classes::length_value(KEY, *length);
    return value(KEY, v ? std::move(*v) : null_value(KEY));
}

std::optional<Decls> text(const Theme& theme, std::string_view text) {
    static const style::StyleKey FONT_SIZE = key_of("fontSize"), LINE_HEIGHT = key_of("lineHeight"),
                                 COLOR = key_of("color");
    std::string_view size = text;
    std::optional<std::string_view> modifier;
    for (size_t slash = text.find('/'); slash != std::string_view::npos; slash = text.find('/', slash + 1)) {
        std::string_view before = text.substr(0, slash);
        if (theme.font_sizes.contains(before) ||
            (before.starts_with('[') && before.find('#') == std::string_view::npos)) {
            size = before;
            modifier = text.substr(slash + 1);
            break;
        }
    }
    auto with_modifier = [&](Decls out) -> std::optional<Decls> {
        if (modifier) {
            auto lh = line_height(theme, *modifier);
            if (!lh) return std::nullopt;
            out.push_back(std::move(*lh));
        }
        return out;
    };
    if (const FontSize* fs = find_name(theme.font_sizes, size)) {
        Decls out{px_decl(FONT_SIZE, fs->size)};
        if (!modifier && fs->line_height) {
            out.push_back(decl::Default{LINE_HEIGHT, line_height_multiple(*fs->line_height)});
        }
        return with_modifier(std::move(out));
    }
    if (auto content = arbitrary(size)) {
        std::string_view c = *content;
        std::string_view as_length = strip_hint(c, "length");
        std::string_view as_color = strip_hint(c, "color");
        if (as_length.size() != c.size()) {
            if (auto px = arbitrary_length(as_length, theme.rem)) return one(px_decl(FONT_SIZE, *px));
        } else if (as_color.size() != c.size()) {
            if (!modifier) {
                if (auto col = css_color(as_color)) return one(value(COLOR, color_value(*col)));
            }
        } else if (auto px = arbitrary_length(c, theme.rem)) {
            return with_modifier(Decls{px_decl(FONT_SIZE, *px)});
        }
    }
    if (auto col = color(theme, text)) return one(value(COLOR, color_value(*col)));
    return std::nullopt;
}

std::optional<Color> color(const Theme& theme, std::string_view text) {
    std::optional<Color> base;
    std::optional<std::string_view> modifier;
    if (!text.starts_with('[')) {
        size_t slash = text.rfind('/');
        std::string_view name = text.substr(0, slash);
        if (slash != std::string_view::npos) modifier = text.substr(slash + 1);
        base = theme.color(name);
    } else {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view after = text.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with('/')) return std::nullopt;
            modifier = after.substr(1);
        }
        auto content = arbitrary(text.substr(0, close + 1));
        if (!content) return std::nullopt;
        base = css_color(strip_hint(*content, "color"));
    }
    if (!base) return std::nullopt;
    if (modifier) {
        auto alpha = alpha_modifier(*modifier);
        if (!alpha) return std::nullopt;
        return base->with_alpha(*alpha);
    }
    return base;
}

std::optional<float> current(std::string_view text) {
    std::string_view head = text;
    std::optional<std::string_view> modifier;
    if (text.starts_with('[')) {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        head = text.substr(0, close + 1);
        std::string_view after = text.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with('/')) return std::nullopt;
            modifier = after.substr(1);
        }
        auto content = arbitrary(head);
        if (!content || !css_is_current_color(strip_hint(*content, "color"))) return std::nullopt;
    } else {
        size_t slash = text.find('/');
        head = text.substr(0, slash);
        if (slash != std::string_view::npos) modifier = text.substr(slash + 1);
        if (head != "current") return std::nullopt;
    }
    if (!modifier) return 1.0f;
    return alpha_modifier(*modifier);
}

std::optional<std::string> mixes_current(std::string_view text) {
    auto content = arbitrary(text);
    if (!content) return std::nullopt;
    std::string_view c = strip_hint(*content, "color");
    if (!contains_current_color(c)) return std::nullopt;
    if (!css_color(css_with_current_color(c, Color::black()))) return std::nullopt;
    return std::string(c);
}

bool legacy_color(std::string_view text) {
    if (!text.starts_with('[')) return false;
    size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    auto content = arbitrary(text.substr(0, close + 1));
    return content && css_is_legacy_color(strip_hint(*content, "color"));
}

std::optional<ShadowRead> shadow_layers(const NameMap<ShadowList>& scale, std::string_view text, bool force_inset) {
    std::string_view name = text;
    std::optional<float> alpha;
    if (size_t slash = text.find('/'); slash != std::string_view::npos) {
        if (auto a = alpha_modifier(text.substr(slash + 1))) {
            name = text.substr(0, slash);
            alpha = a;
        }
    }
    auto recolor = [](ShadowList layers, std::optional<float> a) {
        if (a) {
            for (auto& layer : layers) set_shadow_color(layer, with_alpha_byte(shadow_color(layer), *a));
        }
        return layers;
    };
    if (const ShadowList* layers = find_name(scale, name)) return ShadowRead{recolor(*layers, alpha), alpha};
    if (!text.starts_with('[')) return std::nullopt;
    size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::optional<float> bracket_alpha;
    std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
        if (!after.starts_with('/')) return std::nullopt;
        bracket_alpha = alpha_modifier(after.substr(1));
        if (!bracket_alpha) return std::nullopt;
    }
    auto content = arbitrary(text.substr(0, close + 1));
    if (!content) return std::nullopt;
    auto layers = css_box_shadows(*content);
    if (!layers) return std::nullopt;
    if (force_inset) {
        for (auto& layer : *layers) layer.inset = true;
    }
    return ShadowRead{recolor(std::move(*layers), bracket_alpha), bracket_alpha};
}

std::optional<std::string_view> track_list(std::string_view text) {
    if (text.starts_with("number:") || text.starts_with("integer:")) return std::nullopt;
    return text;
}

std::optional<style::PropertyValue> grid_template_value(std::string_view text, bool negative) {
    if (negative) return std::nullopt;
    if (auto n = whole_num(text)) {
        if (*n <= 0) return std::nullopt;
        return grid_equal_tracks(uint16_t(std::min(*n, 65535.0f)));
    }
    auto content = arbitrary(text);
    if (!content || !track_list(*content)) return std::nullopt;
    return grid_template(*content);
}

std::optional<Decls> auto_tracks(style::StyleKey key, std::string_view text, bool negative) {
    if (negative) return std::nullopt;
    auto content = arbitrary(text);
    if (!content) return std::nullopt;
    // Known but empty: the class names implicit tracks, just not readable ones.
    if (!track_list(*content)) return Decls{};
    auto v = parse_value(key, *content);
    if (!v) return Decls{};
    return one(value(key, std::move(*v)));
}

Decls one(Decl d) {
    Decls out;
    out.push_back(std::move(d));
    return out;
}

Decls one_part(Part p) { return one(part(std::move(p))); }

Decl sets(style::StyleKey key, std::string_view text) {
    auto v = parse_value(key, text);
    return value(key, v ? std::move(*v) : null_value(key));
}

std::optional<Decls> color_forms(const Theme& theme, std::string_view text, style::StyleKey key) {
    if (auto alpha = current(text)) return one(decl::CurrentColor{*alpha, key});
    if (auto expression = mixes_current(text)) {
        auto v = parse_value(key, *expression);
        if (!v) return std::nullopt;
        return one(value(key, std::move(*v)));
    }
    if (auto c = color(theme, text)) return one(value(key, color_value(*c)));
    return std::nullopt;
}

}  // namespace kiv_core::classes::utilities
