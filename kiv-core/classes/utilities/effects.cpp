// Corner radii, borders, outlines, rings, box and text shadows, drop shadows and filters.

#include "kiv-core/classes/utilities/handlers.h"

namespace kiv_core::classes::utilities::handlers {
namespace {

std::optional<float> pixel_length(const Theme& t, std::string_view v) {
    if (!v.starts_with('[')) return std::nullopt;
    auto length = length_value(v, false, false, t.spacing, t.rem);
    if (!length || length->kind != Length::Kind::Px) return std::nullopt;
    return length->value;
}

}  // namespace

Answer rounded(const Theme& t, std::string_view v, bool, Keys keys) { return radius(t, v, keys); }

Answer border_side(const Theme& t, std::string_view v, bool, Keys width_keys, Keys color_keys) {
    return border(t, v, width_keys, color_keys);
}

Answer outline_offset(const Theme& t, std::string_view v, bool negative) {
    static const style::StyleKey KEY = key_of("outlineOffset");
    std::optional<float> amount = whole_num(v);
    if (!amount) amount = pixel_length(t, v);
    if (!amount) return std::nullopt;
    auto pv = parse_inner(KEY, negative ? -*amount : *amount);
    return one(value(KEY, pv ? std::move(*pv) : initial_value(KEY)));
}

Answer outline(const Theme& t, std::string_view v, bool) {
    if (auto n = whole_num(v)) return outline_width(*n);
    if (auto forms = color_forms(t, v, key_of("outlineColor"))) return forms;
    if (auto px = pixel_length(t, v)) return outline_width(*px);
    return std::nullopt;
}

Answer ring(const Theme& t, std::string_view v, bool, int which) {
    // 0 the ring, 1 its offset, 2 the inset ring.
    static constexpr PartKind WIDTHS[] = {PartKind::RingWidth, PartKind::RingOffsetWidth, PartKind::InsetRingWidth};
    static constexpr PartKind COLORS[] = {PartKind::RingColor, PartKind::RingOffsetColor, PartKind::InsetRingColor};
    static constexpr uint8_t SLOTS[] = {4, 6, 5};
    if (auto n = whole_num(v)) return one_part(Part::of(WIDTHS[which], *n));
    if (auto content = arbitrary(v)) {
        if (auto width = arbitrary_length(*content, t.rem)) return one_part(Part::of(WIDTHS[which], *width));
    }
    if (auto alpha = current(v)) return one(decl::CurrentColorPart{*alpha, SLOTS[which]});
    if (auto c = color(t, v)) return one_part(Part::color(COLORS[which], *c));
    return std::nullopt;
}

Answer shadow(const Theme& t, std::string_view v, bool, bool inset) {
    PartKind layers = inset ? PartKind::InsetShadowLayers : PartKind::ShadowLayers;
    PartKind alpha = inset ? PartKind::InsetShadowAlpha : PartKind::ShadowAlpha;
    PartKind colour = inset ? PartKind::InsetShadowColor : PartKind::ShadowColor;
    if (auto read = shadow_layers(inset ? t.inset_shadows : t.shadows, v, inset)) {
        Decls out{part(Part{layers, Shared<effects::BoxShadow>(std::move(read->layers))})};
        if (read->alpha) out.push_back(part(Part::of(alpha, *read->alpha)));
        return out;
    }
    if (auto a = current(v)) return one(decl::CurrentColorPart{*a, uint8_t(inset ? 1 : 0)});
    if (auto c = color(t, v)) return one_part(Part::color(colour, *c));
    return std::nullopt;
}

Answer text_shadow(const Theme& t, std::string_view v, bool) {
    std::string_view name = v;
    std::optional<float> alpha;
    bool named = true;
    if (size_t slash = v.find('/'); slash != std::string_view::npos) {
        alpha = alpha_modifier(v.substr(slash + 1));
        name = v.substr(0, slash);
        named = alpha.has_value();
    }
    if (named) {
        if (const TextShadowList* layers = find_name(t.text_shadows, name)) {
            TextShadowList copy = *layers;
            if (alpha) {
                for (TextShadow& layer : copy) set_text_shadow_color(layer, with_alpha_byte(text_shadow_color(layer), *alpha));
            }
            Decls out{part(Part{PartKind::TextShadowLayers, Shared<TextShadow>(std::move(copy))})};
            if (alpha) out.push_back(part(Part::of(PartKind::TextShadowAlpha, *alpha)));
            return out;
        }
    }
    if (auto a = current(v)) return one(decl::CurrentColorPart{*a, 2});
    if (auto c = color(t, v)) return one_part(Part::color(PartKind::TextShadowColor, *c));
    return std::nullopt;
}

Answer drop_shadow(const Theme& t, std::string_view v, bool) {
    if (v == "none" && !t.drop_shadows.contains("none")) {
        return one_part(Part{PartKind::DropShadowLayers, Shared<effects::Filter>{}});
    }
    if (auto read = shadow_layers(t.drop_shadows, v, false)) {
        std::vector<effects::Filter> filters;
        for (const auto& layer : read->layers) filters.push_back(drop_shadow_of(layer));
        Decls out{part(Part{PartKind::DropShadowLayers, Shared<effects::Filter>(std::move(filters))})};
        if (read->alpha) out.push_back(part(Part::of(PartKind::DropShadowAlpha, *read->alpha)));
        return out;
    }
    if (auto a = current(v)) return one(decl::CurrentColorPart{*a, 3});
    if (auto c = color(t, v)) return one_part(Part::color(PartKind::DropShadowColor, *c));
    return std::nullopt;
}

Answer blur_filter(const Theme& t, std::string_view v, bool, bool backdrop) { return blur(t, v, backdrop); }

Answer amount_filter(const Theme&, std::string_view v, bool, int kind, int slot, bool backdrop) {
    auto amount = percent_factor(v);
    if (!amount) return std::nullopt;
    return one_part(Part{PartKind::FilterEntry, FilterSlot{filter_of(uint8_t(kind), *amount), backdrop, uint8_t(slot)}});
}

Answer hue_rotate(const Theme&, std::string_view v, bool negative, bool backdrop) {
    auto deg = degrees(v);
    if (!deg) return std::nullopt;
    float radians = (negative ? -*deg : *deg) * DEGREES_TO_RADIANS;
    return one_part(Part{PartKind::FilterEntry, FilterSlot{filter_of(4, radians), backdrop, 4}});
}

}  // namespace kiv_core::classes::utilities::handlers
