#include "kiv-core/classes/utilities/parts.h"

#include "kiv-core/fatal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kiv_core::classes::utilities {
namespace {

float unit_clamp(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

uint16_t group_of(const Part& part) {
    switch (part.kind) {
        case PartKind::Animation:
        case PartKind::BuiltinAnimation: return group::ANIMATION;
        case PartKind::TranslateX:
        case PartKind::TranslateY:
        case PartKind::Rotate:
        case PartKind::RotateX:
        case PartKind::RotateY:
        case PartKind::RotateZ:
        case PartKind::SkewX:
        case PartKind::SkewY:
        case PartKind::ScaleX:
        case PartKind::ScaleY:
        case PartKind::Perspective:
        case PartKind::TransformNone:
        case PartKind::TranslateNone:
        case PartKind::ScaleNone:
        case PartKind::RotateNone: return group::TRANSFORM;
        case PartKind::ShadowLayers:
        case PartKind::InsetShadowLayers:
        case PartKind::ShadowColor:
        case PartKind::InsetShadowColor:
        case PartKind::ShadowAlpha:
        case PartKind::InsetShadowAlpha:
        case PartKind::RingWidth:
        case PartKind::RingOffsetWidth:
        case PartKind::InsetRingWidth:
        case PartKind::RingColor:
        case PartKind::RingOffsetColor:
        case PartKind::InsetRingColor:
        case PartKind::RingInset: return group::SHADOW;
        case PartKind::GradientAngle:
        case PartKind::ArbitraryGradientAngle:
        case PartKind::NoGradient:
        case PartKind::FromColor:
        case PartKind::ViaColor:
        case PartKind::ToColor:
        case PartKind::FromPosition:
        case PartKind::ViaPosition:
        case PartKind::ToPosition: return group::GRADIENT;
        case PartKind::FilterEntry: return std::get<FilterSlot>(part.payload).backdrop ? group::BACKDROP : group::FILTER;
        case PartKind::FilterNone: return std::get<Backdrop>(part.payload).backdrop ? group::BACKDROP : group::FILTER;
        case PartKind::DropShadowLayers:
        case PartKind::DropShadowColor:
        case PartKind::DropShadowAlpha: return group::FILTER;
        case PartKind::NumericVariant: return group::NUMERIC;
        case PartKind::TransitionProperty:
        case PartKind::TransitionDuration:
        case PartKind::TransitionDelay:
        case PartKind::TransitionEase:
        case PartKind::TransitionNone: return group::TRANSITION;
        case PartKind::TextShadowLayers:
        case PartKind::TextShadowColor:
        case PartKind::TextShadowAlpha: return group::TEXT_SHADOW;
    }
    return 0;
}

// Transform slots: 1 translate, 2 rotate, 4 scale, 8 the 3D/skew transform list.
uint8_t transform_slot_of(PartKind kind) {
    switch (kind) {
        case PartKind::TranslateX:
        case PartKind::TranslateY:
        case PartKind::TranslateNone: return 1;
        case PartKind::Rotate:
        case PartKind::RotateNone: return 2;
        case PartKind::ScaleX:
        case PartKind::ScaleY:
        case PartKind::ScaleNone: return 4;
        case PartKind::RotateX:
        case PartKind::RotateY:
        case PartKind::RotateZ:
        case PartKind::SkewX:
        case PartKind::SkewY:
        case PartKind::TransformNone: return 8;
        default: return 0;
    }
}

float f(const Part& p) { return std::get<float>(p.payload); }
Color c(const Part& p) { return std::get<Color>(p.payload); }

Color recolored(Color color, std::optional<float> alpha) { return color.with_alpha(unit_clamp(alpha.value_or(1.0f))); }

}  // namespace

Color scaled_current(Color current, float alpha) { return current.with_alpha(unit_clamp(alpha)); }

void Parts::add_viewport(float vw, style::StyleKey key, float vh) {
    m_viewport.push_back({vw, key, vh});
    m_groups |= group::VIEWPORT;
}

void Parts::push(const Part& part) {
    m_groups |= group_of(part);
    if (uint8_t slot = transform_slot_of(part.kind)) m_transform_slots |= slot;
    uint16_t g = group_of(part);
    if (g == group::TRANSFORM) m_transforms_changed = true;
    if (g == group::SHADOW) m_shadows_changed = true;
    switch (part.kind) {
        case PartKind::Animation:
            m_animation = std::get<effects::KeyframeAnimation>(part.payload);
            m_animation_set = true;
            break;
        case PartKind::TranslateX: m_translate_x = std::get<TranslateLength>(part.payload); break;
        case PartKind::TranslateY: m_translate_y = std::get<TranslateLength>(part.payload); break;
        case PartKind::Rotate: m_rotate = f(part); break;
        case PartKind::RotateX: m_rotate_x = f(part); break;
        case PartKind::RotateY: m_rotate_y = f(part); break;
        case PartKind::RotateZ: m_rotate_z = f(part); break;
        case PartKind::SkewX: m_skew_x = f(part); break;
        case PartKind::SkewY: m_skew_y = f(part); break;
        case PartKind::ScaleX: m_scale_x = f(part); break;
        case PartKind::ScaleY: m_scale_y = f(part); break;
        case PartKind::Perspective: m_perspective = std::get<std::optional<float>>(part.payload); break;
        case PartKind::TransformNone:
            m_rotate_x.reset();
            m_rotate_y.reset();
            m_rotate_z.reset();
            m_skew_x.reset();
            m_skew_y.reset();
            break;
        case PartKind::TranslateNone:
            m_translate_x.reset();
            m_translate_y.reset();
            break;
        case PartKind::ScaleNone:
            m_scale_x.reset();
            m_scale_y.reset();
            break;
        case PartKind::RotateNone: m_rotate.reset(); break;
        case PartKind::ShadowLayers: m_shadow = std::get<Shared<effects::BoxShadow>>(part.payload); break;
        case PartKind::InsetShadowLayers: m_inset_shadow = std::get<Shared<effects::BoxShadow>>(part.payload); break;
        case PartKind::ShadowColor: m_shadow_color = c(part); break;
        case PartKind::InsetShadowColor: m_inset_shadow_color = c(part); break;
        case PartKind::ShadowAlpha: m_shadow_alpha = f(part); break;
        case PartKind::InsetShadowAlpha: m_inset_shadow_alpha = f(part); break;
        case PartKind::RingWidth: m_ring_width = f(part); break;
        case PartKind::RingOffsetWidth: m_ring_offset_width = f(part); break;
        case PartKind::InsetRingWidth: m_inset_ring_width = f(part); break;
        case PartKind::RingColor: m_ring_color = c(part); break;
        case PartKind::RingOffsetColor: m_ring_offset_color = c(part); break;
        case PartKind::InsetRingColor: m_inset_ring_color = c(part); break;
        case PartKind::RingInset: m_ring_inset = true; break;
        case PartKind::GradientAngle:
            m_geometry = std::get<effects::GradientKind>(part.payload);
            m_gradient = GradientState::Keyword;
            break;
        case PartKind::ArbitraryGradientAngle:
            m_geometry = std::get<effects::GradientKind>(part.payload);
            m_gradient = GradientState::Arbitrary;
            break;
        case PartKind::NoGradient: m_gradient = GradientState::None; break;
        case PartKind::FromColor: m_from = std::get<StopColor>(part.payload); break;
        case PartKind::ViaColor: m_via = std::get<StopColor>(part.payload); break;
        case PartKind::ToColor: m_to = std::get<StopColor>(part.payload); break;
        case PartKind::FromPosition: m_from_position = f(part); break;
        case PartKind::ViaPosition: m_via_position = f(part); break;
        case PartKind::ToPosition: m_to_position = f(part); break;
        case PartKind::FilterEntry: {
            const FilterSlot& entry = std::get<FilterSlot>(part.payload);
            if (entry.slot > 8) fatal(fmt::format("Filter slot {} is out of bounds (0 to 8).", entry.slot));
            (entry.backdrop ? m_backdrop : m_filters)[entry.slot] = entry.filter;
            (entry.backdrop ? m_backdrop_changed : m_filters_changed) = true;
            break;
        }
        case PartKind::FilterNone:
            if (std::get<Backdrop>(part.payload).backdrop) {
                m_backdrop.fill(std::nullopt);
                m_backdrop_changed = true;
            } else {
                m_filters.fill(std::nullopt);
                m_drop_shadow.reset();
                m_filters_changed = true;
            }
            break;
        case PartKind::DropShadowLayers:
            m_drop_shadow = std::get<Shared<effects::Filter>>(part.payload);
            m_filters_changed = true;
            break;
        case PartKind::DropShadowColor:
            m_drop_shadow_color = c(part);
            m_filters_changed = true;
            break;
        case PartKind::DropShadowAlpha:
            m_drop_shadow_alpha = f(part);
            m_filters_changed = true;
            break;
        case PartKind::NumericVariant: {
            NumericBits bits = std::get<NumericBits>(part.payload);
            m_numeric = m_numeric ? uint8_t(bits.set | (*m_numeric & ~bits.clear)) : bits.set;
            break;
        }
        case PartKind::TransitionProperty:
            m_transition_mask = std::get<Byte>(part.payload).value;
            m_transition_none = false;
            break;
        case PartKind::TransitionDuration: m_duration = f(part); break;
        case PartKind::TransitionDelay: m_delay = f(part); break;
        case PartKind::TransitionEase: m_ease = std::get<Ease>(part.payload); break;
        case PartKind::TransitionNone:
            m_transition_none = true;
            m_transition_mask.reset();
            break;
        case PartKind::BuiltinAnimation: {
            uint8_t kind = std::get<Byte>(part.payload).value;
            m_animation_set = true;
            switch (kind) {
                case 0: m_animation = builtin_animation(0, 1000, 0, {0, 0, 1, 1}); break;
                case 1: m_animation = builtin_animation(1, 1000, 0, {0, 0, 0.2f, 1}); break;
                case 2: m_animation = builtin_animation(2, 2000, 0, {0.4f, 0, 0.6f, 1}); break;
                case 3: m_animation = builtin_animation(3, 1000, 0, {0.8f, 0, 1, 1}); break;
                default: m_animation.reset(); break;
            }
            break;
        }
        case PartKind::TextShadowLayers: m_text_shadow = std::get<Shared<TextShadow>>(part.payload); break;
        case PartKind::TextShadowColor: m_text_shadow_color = c(part); break;
        case PartKind::TextShadowAlpha: m_text_shadow_alpha = f(part); break;
    }
}

void Parts::finish(style::Style& style, ClassProps& props, const Theme& theme, uint16_t mask, float viewport_width,
                   float viewport_height) const {
    if (mask & group::VIEWPORT) {
        for (const Viewport& v : m_viewport) {
            float size = v.vw * viewport_width + v.vh * viewport_height;
            if (auto pv = parse_number_value(v.key, size)) apply_value(style, v.key, *pv);
        }
    }
    if ((mask & group::TRANSFORM) && m_transforms_changed) {
        set_perspective(style, m_perspective);
        if (m_transform_slots & 1) {
            std::vector<TransformOp> ops;
            if (m_translate_x) {
                ops.push_back({m_translate_x->percent ? TransformKind::TranslateXPercent : TransformKind::TranslateXPx,
                               m_translate_x->amount});
            }
            if (m_translate_y) {
                ops.push_back({m_translate_y->percent ? TransformKind::TranslateYPercent : TransformKind::TranslateYPx,
                               m_translate_y->amount});
            }
            set_transform(style, 0, ops);
        }
        if (m_transform_slots & 2) {
            std::vector<TransformOp> ops;
            if (m_rotate) ops.push_back({TransformKind::Rotate, *m_rotate});
            set_transform(style, 1, ops);
        }
        if (m_transform_slots & 4) {
            std::vector<TransformOp> ops;
            if (m_scale_x && m_scale_y && *m_scale_x == *m_scale_y) {
                ops.push_back({TransformKind::Scale, *m_scale_x});
            } else {
                if (m_scale_x) ops.push_back({TransformKind::ScaleX, *m_scale_x});
                if (m_scale_y) ops.push_back({TransformKind::ScaleY, *m_scale_y});
            }
            set_transform(style, 2, ops);
        }
        if (m_transform_slots & 8) {
            std::vector<TransformOp> ops;
            if (m_rotate_x) ops.push_back({TransformKind::RotateX, *m_rotate_x});
            if (m_rotate_y) ops.push_back({TransformKind::RotateY, *m_rotate_y});
            if (m_rotate_z) ops.push_back({TransformKind::Rotate, *m_rotate_z});
            if (m_skew_x) ops.push_back({TransformKind::SkewX, *m_skew_x});
            if (m_skew_y) ops.push_back({TransformKind::SkewY, *m_skew_y});
            set_transform(style, 3, ops);
        }
    }
    if ((mask & group::SHADOW) && m_shadows_changed) {
        std::vector<effects::BoxShadow> layers;
        auto add_recolored = [&](const std::optional<Shared<effects::BoxShadow>>& list, std::optional<Color> color,
                                 std::optional<float> alpha) {
            if (!list) return;
            for (effects::BoxShadow layer : **list) {
                if (color) set_shadow_color(layer, recolored(*color, alpha));
                layers.push_back(layer);
            }
        };
        add_recolored(m_inset_shadow, m_inset_shadow_color, m_inset_shadow_alpha);
        if (m_inset_ring_width) {
            layers.push_back(ring_layer(*m_inset_ring_width, m_inset_ring_color.value_or(m_current), true));
        }
        if (m_ring_width) {
            float offset = m_ring_offset_width.value_or(0.0f);
            if (offset > 0) layers.push_back(ring_layer(offset, m_ring_offset_color.value_or(Color::white()), m_ring_inset));
            layers.push_back(ring_layer(offset + *m_ring_width, m_ring_color.value_or(m_current), m_ring_inset));
        }
        add_recolored(m_shadow, m_shadow_color, m_shadow_alpha);
        set_box_shadows(style, std::move(layers));
    }
    if ((mask & group::GRADIENT) && m_gradient != GradientState::Unset) {
        if (m_gradient == GradientState::None) {
            clear_background_images(style);
        } else {
            std::vector<GradientStop> stops;
            stops.push_back({m_from_position.value_or(0.0f), m_from ? m_from->color : Color::transparent()});
            if (m_via) stops.push_back({m_via_position.value_or(0.5f), m_via->color});
            stops.push_back({m_to_position.value_or(1.0f), m_to ? m_to->color : Color::transparent()});
            bool plain = (m_from && !m_from->from_current) || (m_via && !m_via->from_current) ||
                         (m_to && !m_to->from_current);
            uint8_t mode = plain || m_gradient == GradientState::Keyword ? 2 : 0;
            set_background_gradient(style, stops, m_geometry ? *m_geometry : linear_angle(3.1415927f), mode);
        }
    }
    if ((mask & group::FILTER) && m_filters_changed) {
        std::vector<effects::Filter> list;
        for (const auto& slot : m_filters) {
            if (slot) list.push_back(*slot);
        }
        if (m_drop_shadow) {
            for (effects::Filter shadow : **m_drop_shadow) {
                if (m_drop_shadow_color) set_drop_shadow_color(shadow, recolored(*m_drop_shadow_color, m_drop_shadow_alpha));
                list.push_back(shadow);
            }
        }
        set_filters(style, std::move(list), false);
    }
    if ((mask & group::BACKDROP) && m_backdrop_changed) {
        std::vector<effects::Filter> list;
        for (const auto& slot : m_backdrop) {
            if (slot) list.push_back(*slot);
        }
        set_filters(style, std::move(list), true);
    }
    if ((mask & group::NUMERIC) && m_numeric) set_font_variant(style, *m_numeric);
    if (mask & group::TRANSITION) {
        if (m_transition_none) {
            set_transition(style, std::nullopt);
        } else if (m_transition_mask || m_duration || m_ease) {
            Transition t;
            t.properties = m_transition_mask.value_or(31);
            t.duration = m_duration ? *m_duration : (m_transition_mask ? theme.default_duration : 0.0f);
            t.delay = m_delay.value_or(0.0f);
            t.timing = m_ease.value_or(theme.default_ease);
            set_transition(style, t);
        }
    }
    if ((mask & group::ANIMATION) && m_animation_set) set_animation(style, m_animation);
    if ((mask & group::TEXT_SHADOW) && m_text_shadow) {
        const auto& layers = **m_text_shadow;
        if (layers.empty()) {
            set_text_shadow(style, std::nullopt, std::nullopt, std::nullopt);
            props.text_shadow = std::vector<TextShadow>{};
        } else {
            // The layer with the largest blur stands for the whole shadow; later wins ties.
            const TextShadow* chosen = &layers.front();
            for (const TextShadow& layer : layers) {
                if (text_shadow_blur(layer) >= text_shadow_blur(*chosen)) chosen = &layer;
            }
            std::optional<Color> override_color;
            if (m_text_shadow_color) override_color = recolored(*m_text_shadow_color, m_text_shadow_alpha);
            set_text_shadow(style, override_color.value_or(text_shadow_color(*chosen)),
                            std::pair{text_shadow_x(*chosen), text_shadow_y(*chosen)}, text_shadow_blur(*chosen));
            std::vector<TextShadow> all = layers;
            if (override_color) {
                for (TextShadow& layer : all) set_text_shadow_color(layer, *override_color);
            }
            props.text_shadow = std::move(all);
        }
    }
}

void apply(const Decl& d, bool dark, bool important, style::Style& style, ClassProps& props, Parts& parts) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, decl::Value>) {
                apply_value(style, x.key, x.value);
            } else if constexpr (std::is_same_v<T, decl::Style>) {
                apply_style_decl(style, x.decl);
            } else if constexpr (std::is_same_v<T, decl::PartDecl>) {
                parts.push(x.part);
            } else if constexpr (std::is_same_v<T, decl::ExtraDecl>) {
                std::visit(
                    [&](const auto& e) {
                        using E = std::decay_t<decltype(e)>;
                        if constexpr (std::is_same_v<E, extra::Wrap>) {
                            props.wrap = e.nowrap;
                        } else if constexpr (std::is_same_v<E, extra::Caret>) {
                            props.caret_color = e.color;
                        } else {
                            if (!props.space) props.space = Space{};
                            if constexpr (std::is_same_v<E, extra::Space>) {
                                (e.axis == 0 ? props.space->x : props.space->y) = e.value;
                                (e.axis == 0 ? props.space->x_important : props.space->y_important) = important;
                            } else {
                                (e.axis == 0 ? props.space->x_reverse : props.space->y_reverse) = true;
                            }
                        }
                    },
                    x.extra);
            } else if constexpr (std::is_same_v<T, decl::Viewport>) {
                parts.add_viewport(x.vw, x.key, x.vh);
            } else if constexpr (std::is_same_v<T, decl::Adaptive>) {
                apply_value(style, x.key, dark ? x.dark : x.light);
            } else if constexpr (std::is_same_v<T, decl::AdaptivePart>) {
                if (x.parts) parts.push(dark ? x.parts->second : x.parts->first);
            } else if constexpr (std::is_same_v<T, decl::CurrentColor>) {
                set_color(style, x.key, scaled_current(parts.current_color(), x.alpha));
            } else if constexpr (std::is_same_v<T, decl::CurrentColorPart>) {
                Color color = scaled_current(parts.current_color(), x.alpha);
                static constexpr PartKind SLOTS[] = {
                    PartKind::ShadowColor, PartKind::InsetShadowColor, PartKind::TextShadowColor,
                    PartKind::DropShadowColor, PartKind::RingColor, PartKind::InsetRingColor,
                    PartKind::RingOffsetColor, PartKind::FromColor, PartKind::ViaColor, PartKind::ToColor};
                if (x.slot == 10) {
                    props.caret_color = color;
                } else if (x.slot >= 7 && x.slot <= 9) {
                    parts.push(Part{SLOTS[x.slot], StopColor{color, true}});
                } else if (x.slot < 7) {
                    parts.push(Part::color(SLOTS[x.slot], color));
                }
            } else if constexpr (std::is_same_v<T, decl::Em>) {
                if (auto pv = parse_number_value(x.key, x.factor * parts.font_size())) apply_value(style, x.key, *pv);
            }
            // Default and CurrentDefault were applied by the caller before every rule.
        },
        d);
}

}  // namespace kiv_core::classes::utilities

namespace kiv_core::classes::utilities {

void apply_rules(const ClassList& list, const Resolve& r, style::Style& style, ClassProps& props) {
    static const style::StyleKey COLOR = key_of("color"), BACKGROUND = key_of("backgroundColor");
    std::vector<const Rule*> matching;
    matching.reserve(list.rule_count());
    list.each_rule([&](const Rule& rule) {
        if (rule.condition.matches(*r.env, *r.data)) matching.push_back(&rule);
    });
    Parts parts(r.current_color, r.font_size);
    for (const Rule* rule : matching) {
        if (rule->condition.placeholder || rule->condition.selection) continue;
        for (const Decl& d : rule->decls) {
            if (const auto* def = std::get_if<decl::Default>(&d)) apply_value(style, def->key, def->value);
            if (const auto* cd = std::get_if<decl::CurrentDefault>(&d)) set_color(style, cd->key, r.current_color);
        }
    }
    bool any_important = false;
    for (const Rule* rule : matching) {
        if (rule->condition.placeholder) {
            if (auto color = single_plain_color(rule->decls, COLOR)) props.placeholder_color = color;
            continue;
        }
        if (rule->condition.selection) {
            if (auto color = single_plain_color(rule->decls, BACKGROUND)) props.selection_color = color;
            continue;
        }
        any_important |= rule->important;
        for (const Decl& d : rule->decls) apply(d, r.env->dark, rule->important, style, props, parts);
    }
    parts.finish(style, props, *r.theme, group::ALL, r.env->width, r.env->height);
    if (r.hook) r.hook(style);
    if (!any_important) return;
    parts.restart_groups();
    for (const Rule* rule : matching) {
        if (!rule->important || rule->condition.placeholder || rule->condition.selection) continue;
        for (const Decl& d : rule->decls) apply(d, r.env->dark, true, style, props, parts);
    }
    parts.finish(style, props, *r.theme, parts.groups(), r.env->width, r.env->height);
}

}  // namespace kiv_core::classes::utilities
