// Padding and margin, gaps, child spacing, insets, stacking order, sizes and aspect ratio.

#include "kiv-core/classes/utilities/handlers.h"

namespace kiv_core::classes::utilities::handlers {
namespace {

bool fraction_or_full(std::string_view v) {
    return v == "full" || (v.find('/') != std::string_view::npos && !v.starts_with('['));
}

// The length declaration form: one Value of the key from the length grammar.
Answer length_decl(const Theme& t, std::string_view v, bool negative, bool allow_auto, style::StyleKey key) {
    if (auto ch = arbitrary_ch(v)) return one(decl::Em{negative ? -*ch : *ch, key});
    auto length = length_value(v, negative, allow_auto, t.spacing, t.rem);
    if (!length) return std::nullopt;
    auto pv = classes::length_value(key, *length);
    return one(value(key, pv ? std::move(*pv) : initial_value(key)));
}

}  // namespace

Answer spacing(const Theme& t, std::string_view v, bool negative, style::StyleKey key, bool allow_auto) {
    auto d = utilities::spacing(key, v, negative, allow_auto, t.spacing, t.rem);
    if (!d) return std::nullopt;
    return one(std::move(*d));
}

Answer gap(const Theme& t, std::string_view v, bool, style::StyleKey key) {
    if (fraction_or_full(v)) return std::nullopt;
    return length_decl(t, v, false, false, key);
}

Answer space(const Theme& t, std::string_view v, bool negative, int axis) {
    if (fraction_or_full(v)) return std::nullopt;
    auto length = length_value(v, negative, false, t.spacing, t.rem);
    if (!length) return std::nullopt;
    style::StyleKey key = key_of(axis == 0 ? "marginRight" : "marginBottom");
    auto pv = classes::length_value(key, *length);
    if (!pv) return std::nullopt;
    return one(decl::ExtraDecl{extra::Space{std::move(*pv), uint8_t(axis)}});
}

Answer inset(const Theme& t, std::string_view v, bool negative, Keys keys) {
    auto length = length_value(v, negative, true, t.spacing, t.rem);
    if (!length) return std::nullopt;
    Decls out;
    for (style::StyleKey key : keys) {
        auto pv = classes::length_value(key, *length);
        out.push_back(value(key, pv ? std::move(*pv) : initial_value(key)));
    }
    return out;
}

Answer z_index(const Theme&, std::string_view v, bool negative) {
    static const style::StyleKey KEY = key_of("zIndex");
    double number;
    if (v == "auto" && !negative) {
        number = 0;
    } else if (auto content = arbitrary(v)) {
        std::string_view text = trim(strip_any_hint(*content));
        bool minus = false;
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            minus = text.front() == '-';
            text.remove_prefix(1);
        }
        if (text.empty()) return std::nullopt;
        long long n = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
            if (n > 2147483648LL) return std::nullopt;
        }
        if (minus) n = -n;
        if (n > 2147483647LL || n < -2147483648LL) return std::nullopt;
        number = double(n);
    } else if (auto n = whole_num(v)) {
        number = *n;
    } else {
        return std::nullopt;
    }
    if (negative) number = -number;
    auto pv = parse_inner(KEY, float(number));
    return one(value(KEY, pv ? std::move(*pv) : initial_value(KEY)));
}

Answer size(const Theme& t, std::string_view v, bool, style::StyleKey key, bool is_width) {
    return utilities::size(t, v, key, is_width);
}

Answer size_both(const Theme& t, std::string_view v, bool) {
    static const style::StyleKey WIDTH = key_of("width"), HEIGHT = key_of("height");
    if (v == "screen") return std::nullopt;
    auto w = utilities::size(t, v, WIDTH, true);
    if (!w) return std::nullopt;
    auto h = utilities::size(t, v, HEIGHT, false);
    if (!h) return std::nullopt;
    for (Decl& d : *h) w->push_back(std::move(d));
    return w;
}

Answer aspect(const Theme& t, std::string_view v, bool) {
    static const style::StyleKey KEY = key_of("aspectRatio");
    std::optional<float> ratio;
    if (const float* r = find_name(t.aspect, v)) {
        ratio = *r;
    } else if (auto content = arbitrary(v)) {
        std::string compact;
        for (char c : *content) {
            if (c != ' ') compact.push_back(c);
        }
        ratio = fraction(compact);
        if (!ratio) ratio = plain_number(*content);
    } else {
        ratio = fraction(v);
    }
    if (!ratio) return std::nullopt;
    auto pv = parse_inner(KEY, *ratio);
    return one(value(KEY, pv ? std::move(*pv) : initial_value(KEY)));
}

}  // namespace kiv_core::classes::utilities::handlers
