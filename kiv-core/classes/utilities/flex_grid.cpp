// Flex items and grid placement.

#include "kiv-core/classes/utilities/handlers.h"

namespace kiv_core::classes::utilities::handlers {

Decl number_decl(style::StyleKey key, float number) {
    auto pv = parse_inner(key, number);
    return value(key, pv ? std::move(*pv) : initial_value(key));
}

namespace {

Decl placement_decl(style::StyleKey key, const Placement& p) {
    // A single line value: the end is the same named line, or auto.
    Placement end = p.kind == kiv_layout::GridPlacementKind::NamedLine ? p : Placement{};
    return value(key, placement_pair_value(p, end));
}

}  // namespace

Answer basis(const Theme& t, std::string_view v, bool) {
    static const style::StyleKey KEY = key_of("flexBasis");
    if (const float* px = find_name(t.containers, v)) {
        auto pv = classes::length_value(KEY, Length::px(*px));
        return one(value(KEY, pv ? std::move(*pv) : initial_value(KEY)));
    }
    auto length = length_value(v, false, true, t.spacing, t.rem);
    if (!length) return std::nullopt;
    auto pv = classes::length_value(KEY, *length);
    return one(value(KEY, pv ? std::move(*pv) : initial_value(KEY)));
}

Answer flex(const Theme& t, std::string_view v, bool) {
    static const style::StyleKey GROW = key_of("flexGrow"), SHRINK = key_of("flexShrink"), BASIS = key_of("flexBasis");
    float grow, shrink;
    Length basis = Length::px(0);
    if (auto n = whole_num(v)) {
        grow = *n;
        shrink = 1;
        auto zero = parse_inner(BASIS, 0.0f);
        return Decls{number_decl(GROW, grow), number_decl(SHRINK, shrink),
                     value(BASIS, zero ? std::move(*zero) : initial_value(BASIS))};
    }
    auto content = arbitrary(v);
    if (!content) return std::nullopt;
    auto shorthand = css_flex(*content);
    if (!shorthand) return std::nullopt;
    grow = shorthand->grow;
    shrink = shorthand->shrink;
    if (shorthand->basis) {
        if (*shorthand->basis == "auto") {
            basis = Length::automatic();
        } else {
            auto read = length_value("[" + *shorthand->basis + "]", false, true, t.spacing, t.rem);
            if (!read) return std::nullopt;
            basis = *read;
        }
    }
    auto pv = classes::length_value(BASIS, basis);
    return Decls{number_decl(GROW, grow), number_decl(SHRINK, shrink),
                 value(BASIS, pv ? std::move(*pv) : initial_value(BASIS))};
}

Answer factor(const Theme&, std::string_view v, bool, style::StyleKey key) {
    std::optional<float> n = whole_num(v);
    if (!n) {
        if (auto content = arbitrary(v)) n = plain_number(*content);
    }
    if (!n) return std::nullopt;
    return one(number_decl(key, *n));
}

Answer grid_template(const Theme&, std::string_view v, bool negative, style::StyleKey key) {
    auto pv = grid_template_value(v, negative);
    if (!pv) return std::nullopt;
    return one(value(key, std::move(*pv)));
}

Answer span(const Theme&, std::string_view v, bool negative, style::StyleKey key) {
    auto n = count(v, negative);
    if (!n) return std::nullopt;
    Placement s{kiv_layout::GridPlacementKind::Span, int32_t(*n), {}};
    return one(value(key, placement_pair_value(s, s)));
}

Answer line(const Theme&, std::string_view v, bool negative, style::StyleKey key) {
    auto p = line_index(v, negative);
    if (!p) return std::nullopt;
    return one(value(key, placement_value(*p)));
}

Answer placement(const Theme&, std::string_view v, bool negative, style::StyleKey key) {
    auto content = arbitrary(v);
    if (!content) {
        auto p = line_index(v, negative);
        if (!p) return std::nullopt;
        return one(placement_decl(key, *p));
    }
    if (negative) {
        auto p = line_index(v, negative);
        if (!p) return Decls{};
        return one(placement_decl(key, *p));
    }
    auto pv = parse_value(key, strip_any_hint(*content));
    if (!pv) return Decls{};
    return one(value(key, std::move(*pv)));
}

Answer implicit_tracks(const Theme&, std::string_view v, bool negative, style::StyleKey key) {
    return auto_tracks(key, v, negative);
}

}  // namespace kiv_core::classes::utilities::handlers
