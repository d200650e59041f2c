// Transforms, transition timing, cursors and object position.

#include "kiv-core/classes/utilities/handlers.h"

#include "kiv-core/css/tokens.h"

#include <array>

namespace kiv_core::classes::utilities::handlers {
namespace {

struct PositionWord {
    std::string_view value;
    std::string_view origin;  // empty: not an origin keyword
    std::string_view object;
};

// "origin" keeps the vertical word first and has no reversed forms; "object" puts the horizontal
// word first and accepts both orders.
constexpr std::array<PositionWord, 13> POSITION_WORDS{{
    {"top", "top", "top"},
    {"left", "left", "left"},
    {"right", "right", "right"},
    {"center", "center", "center"},
    {"bottom", "bottom", "bottom"},
    {"top-left", "top left", "left top"},
    {"left-top", "", "left top"},
    {"top-right", "top right", "right top"},
    {"right-top", "", "right top"},
    {"bottom-left", "bottom left", "left bottom"},
    {"left-bottom", "", "left bottom"},
    {"bottom-right", "bottom right", "right bottom"},
    {"right-bottom", "", "right bottom"},
}};

const PositionWord* position_word(std::string_view v) {
    for (const PositionWord& w : POSITION_WORDS) {
        if (w.value == v) return &w;
    }
    return nullptr;
}

}  // namespace

Answer translate_axes(const Theme& t, std::string_view v, bool negative, bool x, bool y) {
    auto length = translate(v, negative, t.spacing, t.rem);
    if (!length) return std::nullopt;
    Decls out;
    if (x) out.push_back(part(Part{PartKind::TranslateX, *length}));
    if (y) out.push_back(part(Part{PartKind::TranslateY, *length}));
    return out;
}

Answer angle_parts(const Theme&, std::string_view v, bool negative, PartKind first, PartKind second) {
    auto deg = degrees(v);
    if (!deg) return std::nullopt;
    float angle = negative ? -*deg : *deg;
    Decls out{part(Part::of(first, angle))};
    if (second != first) out.push_back(part(Part::of(second, angle)));
    return out;
}

Answer scale(const Theme&, std::string_view v, bool negative, bool x, bool y) {
    std::optional<float> factor;
    if (v.starts_with('[')) {
        factor = percent_factor(v);
    } else if (auto n = whole_num(v)) {
        factor = *n / 100.0f;
    }
    if (!factor) return std::nullopt;
    float f = negative ? -*factor : *factor;
    Decls out;
    if (x) out.push_back(part(Part::of(PartKind::ScaleX, f)));
    if (y) out.push_back(part(Part::of(PartKind::ScaleY, f)));
    return out;
}

Answer perspective(const Theme& t, std::string_view v, bool) {
    if (const float* d = find_name(t.perspective, v)) return one_part(Part{PartKind::Perspective, std::optional<float>(*d)});
    if (v == "none") return one_part(Part{PartKind::Perspective, std::optional<float>()});
    auto content = arbitrary(v);
    if (!content) return std::nullopt;
    auto d = arbitrary_length(*content, t.rem);
    if (!d) return std::nullopt;
    return one_part(Part{PartKind::Perspective, std::optional<float>(*d)});
}

Answer origin(const Theme&, std::string_view v, bool) {
    static const style::StyleKey KEY = key_of("transformOrigin");
    std::optional<std::string> text;
    if (const PositionWord* w = position_word(v); w && !w->origin.empty()) {
        text = std::string(w->origin);
    } else if (auto content = arbitrary(v)) {
        text = *content;
    } else {
        return std::nullopt;
    }
    auto pv = parse_value(KEY, *text);
    if (!pv) return std::nullopt;
    return one(value(KEY, std::move(*pv)));
}

Answer timing(const Theme&, std::string_view v, bool, PartKind kind) {
    auto ms = millis(v);
    if (!ms) return std::nullopt;
    return one_part(Part::of(kind, *ms));
}

Answer ease(const Theme& t, std::string_view v, bool) {
    if (const Ease* e = find_name(t.ease, v)) return one_part(Part{PartKind::TransitionEase, *e});
    auto content = arbitrary(v);
    if (!content) return std::nullopt;
    std::string_view c = *content;
    if (c.size() < 14 || !c.starts_with("cubic-bezier(") || !c.ends_with(')')) return std::nullopt;
    std::string_view inner = c.substr(13, c.size() - 14);
    std::vector<float> numbers;
    size_t start = 0;
    while (true) {
        size_t comma = inner.find(',', start);
        std::string_view piece = inner.substr(start, comma == std::string_view::npos ? inner.npos : comma - start);
        if (auto n = css::number(piece)) numbers.push_back(*n);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (numbers.size() != 4) return std::nullopt;
    return one_part(Part{PartKind::TransitionEase, Ease{numbers[0], numbers[1], numbers[2], numbers[3]}});
}

Answer cursor(const Theme&, std::string_view v, bool) {
    auto content = arbitrary(v);
    auto pv = cursor_value(content ? std::string_view(*content) : v);
    if (!pv) return std::nullopt;
    return one(value(key_of("cursor"), std::move(*pv)));
}

Answer object_position(const Theme&, std::string_view v, bool) {
    static const style::StyleKey KEY = key_of("objectPosition");
    if (const PositionWord* w = position_word(v)) {
        auto pv = parse_value(KEY, w->object);
        return one(value(KEY, pv ? std::move(*pv) : null_value(KEY)));
    }
    auto content = arbitrary(v);
    if (!content) return std::nullopt;
    auto pv = object_position_value(*content);
    if (!pv) return std::nullopt;
    return one(value(KEY, std::move(*pv)));
}

}  // namespace kiv_core::classes::utilities::handlers
