#include "kiv-core/css/shadow.h"

#include "kiv-core/css/color.h"
#include "kiv-core/css/number.h"
#include "kiv-core/css/tokens.h"
#include "kiv-core/text/white_space.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::css {

using effects::BoxShadow;
using effects::Filter;
using effects::FilterKind;
using geometry::DefiniteLength;
using style::Color;
using text::trim;

std::optional<ShadowLayer> shadow_layer(std::string_view text) {
    BoxShadow s;
    std::vector<float> lengths;
    std::optional<Color> written;
    for (std::string_view w : words(text)) {
        if (w == "inset") {
            s.inset = true;
        } else if (auto len = length(w)) {
            lengths.push_back(*len);
        } else if (auto c = color(w); c && !written) {
            written = *c;
        } else {
            return std::nullopt;
        }
    }
    if (lengths.size() < 2 || lengths.size() > 4) return std::nullopt;
    s.x = lengths[0];
    s.y = lengths[1];
    if (lengths.size() >= 3) s.blur = std::max(lengths[2], 0.0f);
    if (lengths.size() == 4) s.spread = lengths[3];
    s.color = written.value_or(Color::black());
    return ShadowLayer{s, written.has_value()};
}

std::optional<std::vector<ShadowLayer>> shadow_layers(std::string_view input) {
    std::string_view t = trim(input);
    std::vector<ShadowLayer> out;
    if (t.empty() || t == "none") return out;
    for (std::string_view part : split_top(t, ',')) {
        auto layer = shadow_layer(part);
        if (!layer) return std::nullopt;
        out.push_back(*layer);
    }
    return out;
}

std::optional<std::vector<BoxShadow>> box_shadows(std::string_view text) {
    auto layers = shadow_layers(text);
    if (!layers) return std::nullopt;
    std::vector<BoxShadow> out;
    out.reserve(layers->size());
    for (auto& [s, given] : *layers) out.push_back(s);
    return out;
}

std::optional<std::vector<style::TextShadow>> text_shadows(std::string_view text) {
    auto layers = shadow_layers(text);
    if (!layers) return std::nullopt;
    std::vector<style::TextShadow> out;
    out.reserve(layers->size());
    for (auto& [s, given] : *layers) {
        if (s.inset || s.spread != 0.0f) return std::nullopt;
        out.push_back(style::TextShadow{s.color, s.x, s.y, s.blur, given});
    }
    return out;
}

std::optional<FilterItem> filter(std::string_view text) {
    size_t open = text.find('(');
    if (open == std::string_view::npos || text.empty() || text.back() != ')') return std::nullopt;
    std::string_view name = text.substr(0, open);
    std::string_view arg = trim(text.substr(open + 1, text.size() - open - 2));
    struct Amount {
        const char* name;
        FilterKind kind;
        bool clamp;
    };
    static constexpr Amount AMOUNTS[] = {
        {"brightness", FilterKind::Brightness, false}, {"contrast", FilterKind::Contrast, false},
        {"grayscale", FilterKind::Grayscale, true},    {"invert", FilterKind::Invert, true},
        {"opacity", FilterKind::Opacity, true},        {"saturate", FilterKind::Saturate, false},
        {"sepia", FilterKind::Sepia, true},
    };
    Filter f;
    if (name == "blur") {
        f.kind = FilterKind::Blur;
        if (!arg.empty()) {
            auto len = length(arg);
            if (!len) return std::nullopt;
            f.amount = *len;
        }
        return FilterItem{f, true};
    }
    if (name == "hue-rotate") {
        f.kind = FilterKind::HueRotate;
        if (!arg.empty()) {
            auto a = angle(arg);
            if (!a) return std::nullopt;
            f.amount = *a * 0.017453292f;
        }
        return FilterItem{f, true};
    }
    if (name == "drop-shadow") {
        auto layer = shadow_layer(arg);
        if (!layer) return std::nullopt;
        f.kind = FilterKind::DropShadow;
        f.x = layer->first.x;
        f.y = layer->first.y;
        f.blur = layer->first.blur;
        f.color = layer->first.color;
        return FilterItem{f, layer->second};
    }
    for (const Amount& a : AMOUNTS) {
        if (name != a.name) continue;
        f.kind = a.kind;
        f.amount = 1.0f;
        if (!arg.empty()) {
            auto v = amount(arg);
            if (!v) return std::nullopt;
            f.amount = a.clamp ? std::clamp(*v, 0.0f, 1.0f) : *v;
        }
        return FilterItem{f, true};
    }
    return std::nullopt;
}

std::optional<std::vector<FilterItem>> filter_list(std::string_view input) {
    std::string_view t = trim(input);
    std::vector<FilterItem> out;
    if (t.empty() || t == "none") return out;
    for (std::string_view w : words(t)) {
        auto f = filter(w);
        if (!f) return std::nullopt;
        out.push_back(*f);
    }
    return out;
}

std::optional<std::vector<Filter>> filters(std::string_view text) {
    auto list = filter_list(text);
    if (!list) return std::nullopt;
    std::vector<Filter> out;
    out.reserve(list->size());
    for (auto& [f, given] : *list) out.push_back(f);
    return out;
}

namespace {

enum class Edge : uint8_t { Left, Right, Top, Bottom, Center, Value };

struct Token {
    Edge edge = Edge::Value;
    DefiniteLength value;
};

std::optional<Token> position_token(std::string_view w) {
    if (w == "left") return Token{Edge::Left, {}};
    if (w == "right") return Token{Edge::Right, {}};
    if (w == "top") return Token{Edge::Top, {}};
    if (w == "bottom") return Token{Edge::Bottom, {}};
    if (w == "center") return Token{Edge::Center, {}};
    if (!w.empty() && w.back() == '%') {
        auto n = parse_finite_f32(trim(w.substr(0, w.size() - 1)));
        if (!n) return std::nullopt;
        return Token{Edge::Value, DefiniteLength::fraction(*n / 100.0f)};
    }
    auto len = length(w);
    if (!len) return std::nullopt;
    return Token{Edge::Value, DefiniteLength::points(*len)};
}

std::optional<DefiniteLength> horizontal(const Token& t) {
    switch (t.edge) {
    case Edge::Left: return DefiniteLength::fraction(0.0f);
    case Edge::Right: return DefiniteLength::fraction(1.0f);
    case Edge::Center: return DefiniteLength::fraction(0.5f);
    case Edge::Value: return t.value;
    default: return std::nullopt;
    }
}

std::optional<DefiniteLength> vertical(const Token& t) {
    switch (t.edge) {
    case Edge::Top: return DefiniteLength::fraction(0.0f);
    case Edge::Bottom: return DefiniteLength::fraction(1.0f);
    case Edge::Center: return DefiniteLength::fraction(0.5f);
    case Edge::Value: return t.value;
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<style::ObjectPosition> object_position(std::string_view text) {
    auto w = text::split_white_space(text);
    std::vector<Token> tokens;
    for (auto word : w) {
        auto t = position_token(word);
        if (!t) return std::nullopt;
        tokens.push_back(*t);
    }
    style::ObjectPosition out;
    const auto half = DefiniteLength::fraction(0.5f);
    if (tokens.size() == 1) {
        const Token& t = tokens[0];
        switch (t.edge) {
        case Edge::Top: out.x = half, out.y = DefiniteLength::fraction(0.0f); break;
        case Edge::Bottom: out.x = half, out.y = DefiniteLength::fraction(1.0f); break;
        case Edge::Left: out.x = DefiniteLength::fraction(0.0f), out.y = half; break;
        case Edge::Right: out.x = DefiniteLength::fraction(1.0f), out.y = half; break;
        case Edge::Center: out.x = half, out.y = half; break;
        case Edge::Value: out.x = t.value, out.y = half; break;
        }
        return out;
    }
    if (tokens.size() == 2) {
        Token a = tokens[0], b = tokens[1];
        bool has_value = a.edge == Edge::Value || b.edge == Edge::Value;
        if (!has_value && (a.edge == Edge::Top || a.edge == Edge::Bottom || b.edge == Edge::Left ||
                           b.edge == Edge::Right)) {
            std::swap(a, b);
        }
        auto x = horizontal(a);
        auto y = vertical(b);
        if (!x || !y) return std::nullopt;
        out.x = *x;
        out.y = *y;
        return out;
    }
    if (tokens.size() == 4) {
        bool x_set = false, y_set = false;
        for (size_t i = 0; i < 4; i += 2) {
            const Token& edge = tokens[i];
            const Token& offset = tokens[i + 1];
            if (offset.edge != Edge::Value) return std::nullopt;
            if (edge.edge == Edge::Left || edge.edge == Edge::Right) {
                if (x_set) return std::nullopt;
                x_set = true;
                out.x = offset.value;
                out.x_from_end = edge.edge == Edge::Right;
            } else if (edge.edge == Edge::Top || edge.edge == Edge::Bottom) {
                if (y_set) return std::nullopt;
                y_set = true;
                out.y = offset.value;
                out.y_from_end = edge.edge == Edge::Bottom;
            } else {
                return std::nullopt;
            }
        }
        return out;
    }
    return std::nullopt;
}

std::optional<Flex> flex(std::string_view text) {
    auto w = words(text);
    auto non_negative = [](std::string_view s) -> std::optional<float> {
        auto n = parse_finite_f32(s);
        if (!n || *n < 0.0f) return std::nullopt;
        return n;
    };
    auto basis_like = [](std::string_view s) { return !parse_finite_f32(s) && !s.starts_with("-"); };
    if (w.size() == 1) {
        if (w[0] == "initial") return Flex{0, 1, "auto"};
        if (w[0] == "none") return Flex{0, 0, "auto"};
        if (w[0] == "auto") return Flex{1, 1, "auto"};
        if (auto n = non_negative(w[0])) return Flex{*n, 1, std::nullopt};
        if (basis_like(w[0])) return Flex{1, 1, std::string(w[0])};
        return std::nullopt;
    }
    if (w.size() == 2) {
        auto a = non_negative(w[0]), b = non_negative(w[1]);
        if (a && b) return Flex{*a, *b, std::nullopt};
        if (a && basis_like(w[1])) return Flex{*a, 1, std::string(w[1])};
        if (basis_like(w[0]) && b) return Flex{*b, 1, std::string(w[0])};
        return std::nullopt;
    }
    if (w.size() == 3) {
        auto a = non_negative(w[0]), b = non_negative(w[1]);
        if (a && b) {
            if (auto c = non_negative(w[2]); c && *c == 0.0f) return Flex{*a, *b, std::nullopt};
            if (basis_like(w[2])) return Flex{*a, *b, std::string(w[2])};
            return std::nullopt;
        }
        auto g = non_negative(w[1]), s = non_negative(w[2]);
        if (basis_like(w[0]) && g && s) return Flex{*g, *s, std::string(w[0])};
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kiv_core::css
