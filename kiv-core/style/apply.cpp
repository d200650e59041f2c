// Writing parsed values into a style record, keeping its derived state consistent: edge fan-out,
// border and outline suppression, transform segments, shared effects, animations and the colours
// that follow the current colour.

#include "kiv-core/css/color.h"
#include "kiv-core/fatal.h"
#include "kiv-core/style/parse.h"
#include "kiv-core/style/style.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_core::style {

using T = PropertyValue::Tag;
using K = StyleKey;

namespace {

tl::unexpected<StyleError> invalid() { return tl::unexpected(StyleError::InvalidValue); }

uint16_t current_color_bits(K key) {
    namespace b = current_color_bit;
    switch (key) {
    case K::BorderTopColor: return b::BORDER_TOP;
    case K::BorderRightColor: return b::BORDER_RIGHT;
    case K::BorderBottomColor: return b::BORDER_BOTTOM;
    case K::BorderLeftColor: return b::BORDER_LEFT;
    case K::BorderColor: return b::BORDER_TOP | b::BORDER_RIGHT | b::BORDER_BOTTOM | b::BORDER_LEFT;
    case K::BorderStartColor: return b::BORDER_START;
    case K::BorderEndColor: return b::BORDER_END;
    case K::OutlineColor: return b::OUTLINE;
    case K::BackgroundColor: return b::BACKGROUND;
    case K::TextDecorationColor: return b::DECORATION;
    case K::CaretColor: return b::CARET;
    default: return 0;
    }
}

bool is_margin(K k) { return uint8_t(k) >= 24 && uint8_t(k) <= 30; }
bool is_padding(K k) { return uint8_t(k) >= 31 && uint8_t(k) <= 37; }

kiv_layout::Length& rect_side(kiv_layout::Rect<kiv_layout::Length>& r, uint8_t edge) {
    switch (edge) {
    case 0: return r.top;
    case 1: return r.right;
    case 2: return r.bottom;
    default: return r.left;
    }
}

int32_t truncate_i32(float n) {
    if (std::isnan(n)) return 0;
    if (n >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (n <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(n);
}

std::optional<Color> opt_color(const PropertyValue& v) { return v.as<std::optional<Color>>(); }

}  // namespace

bool EnvEdges::is_empty() const {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

kiv_layout::Style Style::default_layout() {
    kiv_layout::Style layout;
    layout.display = kiv_layout::Display::Flex;
    layout.position = kiv_layout::Position::Relative;
    layout.flex_direction = kiv_layout::FlexDirection::Column;
    layout.flex_shrink = 0.0f;
    layout.min_size = {LayoutLength::zero(), LayoutLength::zero()};
    return layout;
}

template <typename Edit>
void Style::edit_effects(Edit edit) {
    effects::Effects copy = view.effects ? *view.effects : effects::Effects{};
    edit(copy);
    view.effects = effects::shared(std::move(copy));
}

void Style::set_box_shadows(std::vector<effects::BoxShadow> shadows) {
    edit_effects([&](effects::Effects& e) { e.box_shadows = std::move(shadows); });
}

void Style::set_background_images(std::vector<effects::Gradient> images) {
    edit_effects([&](effects::Effects& e) { e.background_images = std::move(images); });
}

void Style::set_filters(std::vector<effects::Filter> filters, bool backdrop) {
    edit_effects([&](effects::Effects& e) { (backdrop ? e.backdrop_filters : e.filters) = std::move(filters); });
}

void Style::set_border_width(std::span<const uint8_t> edge_list, float width) {
    for (uint8_t edge : edge_list) {
        declared_border_widths[edge] = width;
        if (!border_none) {
            rect_side(layout.border, edge) = LayoutLength::points(width);
            view.borders.widths[edge] = width;
        }
    }
}

StyleResult<void> Style::set_transform(uint8_t segment, const std::vector<TransformEntry>& ops) {
    if (segment > 3) return invalid();
    size_t before = 0;
    for (uint8_t i = 0; i < segment; ++i) before += transform_counts[i];
    size_t old = transform_counts[segment];
    size_t total = view.transform.count;
    if (total - old + ops.size() > transform::Transform::MAX_OPS) return invalid();
    transform::Transform next;
    for (size_t i = 0; i < before; ++i) next.push(view.transform.ops[i]);
    for (const auto& op : ops) next.push({op.amount, op.kind});
    for (size_t i = before + old; i < total; ++i) next.push(view.transform.ops[i]);
    view.transform = next;
    transform_counts[segment] = uint8_t(ops.size());
    int shift = int(ops.size()) - int(old);
    std::vector<LiveBinding> kept;
    kept.reserve(live.size());
    for (LiveBinding b : live) {
        if (uint8_t(b.slot) == LIVE_KIND_TRANSFORM_OP) {
            size_t index = (b.slot >> 8) & 0xFF;
            if (index >= before && index < before + old) continue;  // pointed into the replaced segment
            if (index >= before + old) {
                index = size_t(int(index) + shift);
                b.slot = (b.slot & ~0xFF00u) | uint32_t(index << 8);
            }
        }
        kept.push_back(b);
    }
    live = std::move(kept);
    for (size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].live) live.push_back({LIVE_KIND_TRANSFORM_OP | uint32_t((before + i) << 8), *ops[i].live});
    }
    return {};
}

void Style::set_color(StyleKey key, Color c) {
    namespace b = current_color_bit;
    switch (key) {
    case K::OutlineColor: view.outline_color = c; break;
    case K::BorderStartColor: logical.border_start_color = c; break;
    case K::BorderEndColor: logical.border_end_color = c; break;
    case K::BackgroundColor: view.background_color = c; break;
    case K::BorderColor: view.borders.colors = {c, c, c, c}; break;
    case K::BorderTopColor: view.borders.colors[0] = c; break;
    case K::BorderRightColor: view.borders.colors[1] = c; break;
    case K::BorderBottomColor: view.borders.colors[2] = c; break;
    case K::BorderLeftColor: view.borders.colors[3] = c; break;
    case K::TextDecorationColor: text.decoration_color = c; break;
    case K::CaretColor: text.caret_color = c; break;
    default: return;
    }
    current_color_flags &= uint16_t(~current_color_bits(key));
}

void Style::apply_current_color(Color c) {
    namespace b = current_color_bit;
    // Applying a pending value removes its entry first; the list itself must come out unchanged.
    auto saved = pending;
    for (const auto& [key, source] : saved) {
        std::string substituted = css::with_current_color(source, c);
        auto parsed = parse_value(key, StyleValue::str(substituted));
        if (parsed) (void)apply_value(key, *parsed);
    }
    pending = std::move(saved);
    if (filter_current_color != 0 && view.effects) {
        edit_effects([&](effects::Effects& e) {
            for (size_t i = 0; i < e.filters.size() && i < 64; ++i) {
                if ((filter_current_color >> i & 1) && e.filters[i].kind == effects::FilterKind::DropShadow) {
                    e.filters[i].color = c;
                }
            }
        });
    }
    if (shadow_current_color != 0 && view.effects) {
        edit_effects([&](effects::Effects& e) {
            for (size_t i = 0; i < e.box_shadows.size() && i < 64; ++i) {
                if (shadow_current_color >> i & 1) e.box_shadows[i].color = c;
            }
        });
    }
    if (text_shadow_current_color) text.shadow_color = c;
    uint16_t f = current_color_flags;
    if (f & b::BORDER_TOP) view.borders.colors[0] = c;
    if (f & b::BORDER_RIGHT) view.borders.colors[1] = c;
    if (f & b::BORDER_BOTTOM) view.borders.colors[2] = c;
    if (f & b::BORDER_LEFT) view.borders.colors[3] = c;
    if (f & b::BORDER_START) logical.border_start_color = c;
    if (f & b::BORDER_END) logical.border_end_color = c;
    if (f & b::OUTLINE) view.outline_color = c;
    if (f & b::BACKGROUND) view.background_color = c;
    if (f & b::DECORATION) text.decoration_color = c;
    if (f & b::CARET) text.caret_color = c;
}

StyleResult<void> Style::apply_value(StyleKey key, const PropertyValue& value) {
    std::erase_if(pending, [&](const auto& entry) { return entry.first == key; });
    if (value.tag == T::Null) {
        auto reset = parse_inner(key, StyleValue::null());
        if (!reset) fatal("every property takes null");
        return apply_value(key, *reset);
    }
    if (value.tag == T::WithCurrentColor) {
        const auto& with = value.as<WithCurrentColorValue>();
        auto done = apply_value(key, *with.inner);
        if (!done) return done;
        pending.emplace_back(key, with.text);
        return {};
    }
    if (uint16_t bits = current_color_bits(key)) {
        if (value.tag == T::CurrentColor) {
            current_color_flags |= bits;
            return {};
        }
        current_color_flags &= uint16_t(~bits);
    } else if (value.tag == T::CurrentColor) {
        if (key != K::Color) return invalid();
        text.color.reset();
        return {};
    }
    return apply_rule(key, value);
}

StyleResult<void> Style::apply_rule(StyleKey key, const PropertyValue& v) {
    auto expect = [&](T tag) { return v.tag == tag; };
    auto fail = invalid();
    using L = LayoutLength;
    switch (key) {
    case K::Display:
        if (!expect(T::Display)) return fail;
        layout.display = kiv_layout::Display(v.as<uint8_t>());
        return {};
    case K::BoxSizing:
        if (!expect(T::BoxSizing)) return fail;
        layout.box_sizing = kiv_layout::BoxSizing(v.as<uint8_t>());
        return {};
    case K::Position: {
        if (!expect(T::Position)) return fail;
        const auto& p = v.as<PositionValue>();
        layout.position = kiv_layout::Position(p.position);
        fixed = p.fixed;
        sticky = p.sticky;
        return {};
    }
    case K::FlexDirection:
        if (!expect(T::FlexDirection)) return fail;
        layout.flex_direction = kiv_layout::FlexDirection(v.as<uint8_t>());
        return {};
    case K::FlexWrap:
        if (!expect(T::FlexWrap)) return fail;
        layout.flex_wrap = kiv_layout::FlexWrap(v.as<uint8_t>());
        return {};
    case K::Flex: {
        if (!expect(T::Flex)) return fail;
        const auto& f = v.as<FlexValue>();
        layout.flex_basis = f.basis;
        layout.flex_grow = f.grow;
        layout.flex_shrink = f.shrink;
        return {};
    }
    case K::FlexGrow:
    case K::FlexShrink:
        if (!expect(T::Number)) return fail;
        (key == K::FlexGrow ? layout.flex_grow : layout.flex_shrink) = v.as<float>();
        return {};
    case K::ZIndex:
        if (!expect(T::Number)) return fail;
        z_index = truncate_i32(v.as<float>());
        return {};
    case K::Opacity:
        if (!expect(T::Number)) return fail;
        view.opacity = std::isnan(v.as<float>()) ? 1.0f : std::clamp(v.as<float>(), 0.0f, 1.0f);
        return {};
    case K::Width:
    case K::Height:
    case K::FlexBasis: {
        if (!expect(T::Size)) return fail;
        L l = v.as<L>();
        if (key == K::Width) layout.size.width = l;
        else if (key == K::Height) layout.size.height = l;
        else layout.flex_basis = l;
        return {};
    }
    case K::MinWidth: case K::MinHeight: case K::MaxWidth: case K::MaxHeight:
    case K::Top: case K::Right: case K::Bottom: case K::Left: {
        if (!expect(T::LengthOrAuto)) return fail;
        L l = v.as<L>();
        switch (key) {
        case K::MinWidth: layout.min_size.width = l; break;
        case K::MinHeight: layout.min_size.height = l; break;
        case K::MaxWidth: layout.max_size_mut().width = l; break;
        case K::MaxHeight: layout.max_size_mut().height = l; break;
        case K::Top: layout.inset_mut().top = l; break;
        case K::Right: layout.inset_mut().right = l; break;
        case K::Bottom: layout.inset_mut().bottom = l; break;
        default: layout.inset_mut().left = l; break;
        }
        return {};
    }
    case K::AspectRatio:
        if (!expect(T::OptionalNumber)) return fail;
        layout.aspect_ratio_mut() = v.as<std::optional<float>>();
        return {};
    case K::Gap: case K::RowGap: case K::ColumnGap: {
        if (!expect(T::Length)) return fail;
        L l = v.as<L>();
        if (key != K::ColumnGap) layout.gap.height = l;
        if (key != K::RowGap) layout.gap.width = l;
        return {};
    }
    case K::JustifyContent:
    case K::AlignContent: {
        if (!expect(T::ContentAlignment)) return fail;
        uint8_t code = v.as<std::array<uint8_t, 2>>()[1];
        std::optional<kiv_layout::ContentAlignment> a;
        if (code != 0) a = kiv_layout::ContentAlignment(code);
        (key == K::JustifyContent ? layout.justify_content : layout.align_content) = a;
        return {};
    }
    case K::AlignItems: case K::JustifyItems: case K::AlignSelf: case K::JustifySelf: {
        if (!expect(T::ItemAlignment)) return fail;
        const auto& b = v.as<std::array<uint8_t, 2>>();
        std::optional<kiv_layout::ItemAlignment> a;
        if (b[0] != 0xFF) a = kiv_layout::ItemAlignment(b[1]);
        bool items = key == K::AlignItems || key == K::JustifyItems;
        if (items && !a) a = kiv_layout::ItemAlignment::Stretch;
        switch (key) {
        case K::AlignItems: layout.align_items = a; break;
        case K::JustifyItems: layout.justify_items = a; break;
        case K::AlignSelf: layout.align_self = a; break;
        default: layout.justify_self = a; break;
        }
        return {};
    }
    case K::MarginStart: case K::MarginEnd: case K::Start: case K::End: {
        if (!expect(T::OptionalLengthOrAuto)) return fail;
        const auto& l = v.as<std::optional<L>>();
        (key == K::MarginStart ? logical.margin_start
         : key == K::MarginEnd ? logical.margin_end
         : key == K::Start     ? logical.start
                               : logical.end) = l;
        return {};
    }
    case K::PaddingStart: case K::PaddingEnd:
        if (!expect(T::OptionalLength)) return fail;
        (key == K::PaddingStart ? logical.padding_start : logical.padding_end) = v.as<std::optional<L>>();
        return {};
    case K::Direction:
        if (!expect(T::Choice)) return fail;
        direction = v.as<std::optional<bool>>();
        return {};
    case K::GridTemplateColumns: case K::GridTemplateRows:
        if (!expect(T::GridTemplate)) return fail;
        (key == K::GridTemplateColumns ? layout.grid_template_columns_mut() : layout.grid_template_rows_mut()) =
            *v.as<Shared<GridTemplateValue>>();
        return {};
    case K::GridAutoColumns: case K::GridAutoRows:
        if (!expect(T::GridTracks)) return fail;
        (key == K::GridAutoColumns ? layout.grid_auto_columns_mut() : layout.grid_auto_rows_mut()) =
            *v.as<Shared<std::vector<kiv_layout::TrackSize>>>();
        return {};
    case K::GridAutoFlow:
        if (!expect(T::GridAutoFlow)) return fail;
        layout.grid_auto_flow_mut() = kiv_layout::GridAutoFlow(v.as<uint8_t>());
        return {};
    case K::GridColumn: case K::GridRow: {
        if (!expect(T::GridLines)) return fail;
        const auto& g = v.as<GridLinesValue>();
        auto& line = key == K::GridColumn ? layout.grid_column_mut() : layout.grid_row_mut();
        line.start = g.start;
        line.end = g.end;
        return {};
    }
    case K::GridColumnStart: case K::GridColumnEnd: case K::GridRowStart: case K::GridRowEnd: {
        if (!expect(T::GridPlacement)) return fail;
        const auto& p = v.as<kiv_layout::GridPlacement>();
        if (key == K::GridColumnStart) layout.grid_column_mut().start = p;
        else if (key == K::GridColumnEnd) layout.grid_column_mut().end = p;
        else if (key == K::GridRowStart) layout.grid_row_mut().start = p;
        else layout.grid_row_mut().end = p;
        return {};
    }
    case K::BorderWidth: case K::BorderTopWidth: case K::BorderRightWidth: case K::BorderBottomWidth:
    case K::BorderLeftWidth: {
        if (!expect(T::Points)) return fail;
        static constexpr uint8_t ALL[] = {0, 1, 2, 3};
        if (key == K::BorderWidth) {
            set_border_width(ALL, v.as<float>());
        } else {
            set_border_width({ALL + (uint8_t(key) - uint8_t(K::BorderTopWidth)), 1}, v.as<float>());
        }
        return {};
    }
    case K::BorderStartWidth: case K::BorderEndWidth: {
        if (!expect(T::OptionalPoints)) return fail;
        auto w = v.as<std::optional<float>>();
        (key == K::BorderStartWidth ? declared_border_start_width : declared_border_end_width) = w;
        if (!border_none) (key == K::BorderStartWidth ? logical.border_start_width : logical.border_end_width) = w;
        return {};
    }
    case K::BorderStyle: {
        if (!expect(T::LineStyle)) return fail;
        const auto& s = v.as<LineStyleValue>();
        view.borders.style = s.style;
        if (s.none == border_none) return {};
        border_none = s.none;
        for (uint8_t edge = 0; edge < 4; ++edge) {
            float w = s.none ? 0.0f : declared_border_widths[edge];
            rect_side(layout.border, edge) = L::points(w);
            view.borders.widths[edge] = w;
        }
        logical.border_start_width = s.none ? std::nullopt : declared_border_start_width;
        logical.border_end_width = s.none ? std::nullopt : declared_border_end_width;
        return {};
    }
    case K::OutlineWidth:
        if (!expect(T::Points)) return fail;
        declared_outline_width = v.as<float>();
        if (!outline_none) view.outline_width = declared_outline_width;
        return {};
    case K::OutlineStyle: {
        if (!expect(T::LineStyle)) return fail;
        const auto& s = v.as<LineStyleValue>();
        view.outline_style = s.style;
        outline_none = s.none;
        view.outline_width = s.none ? 0.0f : declared_outline_width;
        return {};
    }
    case K::OutlineOffset:
        if (!expect(T::Points)) return fail;
        view.outline_offset = v.as<float>();
        return {};
    case K::BoxShadow: {
        if (!expect(T::BoxShadows)) return fail;
        const auto& layers = *v.as<Shared<std::vector<css::ShadowLayer>>>();
        shadow_current_color = 0;
        std::vector<effects::BoxShadow> shadows;
        shadows.reserve(layers.size());
        for (size_t i = 0; i < layers.size(); ++i) {
            if (i < 64 && !layers[i].second) shadow_current_color |= uint64_t(1) << i;
            shadows.push_back(layers[i].first);
        }
        set_box_shadows(std::move(shadows));
        return {};
    }
    case K::Filter: case K::BackdropFilter: {
        if (!expect(T::Filters)) return fail;
        const auto& items = *v.as<Shared<std::vector<css::FilterItem>>>();
        std::vector<effects::Filter> list;
        list.reserve(items.size());
        if (key == K::Filter) filter_current_color = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (key == K::Filter && i < 64 && !items[i].second) filter_current_color |= uint64_t(1) << i;
            list.push_back(items[i].first);
        }
        set_filters(std::move(list), key == K::BackdropFilter);
        return {};
    }
    case K::BackgroundImage: case K::MaskImage: {
        if (!expect(T::Images)) return fail;
        std::vector<effects::Gradient> images = *v.as<Shared<std::vector<effects::Gradient>>>();
        if (key == K::BackgroundImage) {
            set_background_images(std::move(images));
        } else {
            edit_effects([&](effects::Effects& e) { e.mask_images = std::move(images); });
        }
        return {};
    }
    case K::GlassEffect:
        if (!expect(T::GlassEffect)) return fail;
        view.glass_effect = effects::GlassEffect(v.as<uint8_t>());
        return {};
    case K::MixBlendMode:
        if (!expect(T::BlendMode)) return fail;
        view.mix_blend_mode = effects::BlendMode(v.as<uint8_t>());
        return {};
    case K::Cursor:
        if (!expect(T::Cursor)) return fail;
        view.cursor = effects::Cursor(v.as<uint8_t>());
        return {};
    case K::Visibility: case K::Overflow: case K::BackfaceVisibility: case K::BorderCurve: {
        if (!expect(T::Keyword)) return fail;
        uint8_t b = v.as<uint8_t>();
        (key == K::Visibility ? view.visibility
         : key == K::Overflow ? view.overflow
         : key == K::BackfaceVisibility ? view.backface_visibility
                                        : view.border_curve) = b;
        return {};
    }
    case K::TransitionProperty: case K::TransitionDuration: case K::TransitionDelay:
    case K::TransitionTimingFunction: {
        bool ok = (key == K::TransitionProperty && expect(T::TransitionProperties)) ||
                  ((key == K::TransitionDuration || key == K::TransitionDelay) && expect(T::Duration)) ||
                  (key == K::TransitionTimingFunction && expect(T::TimingFunction));
        if (!ok) return fail;
        if (!view.transition) view.transition = effects::Transition{};
        if (key == K::TransitionProperty) view.transition->properties = v.as<uint8_t>();
        else if (key == K::TransitionDuration) view.transition->duration = v.as<float>();
        else if (key == K::TransitionDelay) view.transition->delay = v.as<float>();
        else view.transition->timing = v.as<std::array<float, 4>>();
        return {};
    }
    case K::AnimationDuration: case K::AnimationDelay: {
        if (!expect(T::Duration)) return fail;
        float ms = v.as<float>();
        if (key == K::AnimationDuration) {
            animation_duration = ms;
            if (view.animation) view.animation->duration = ms;
        } else {
            animation_delay = ms;
            if (view.animation) view.animation->delay = ms;
        }
        return {};
    }
    case K::AnimationTimingFunction:
        if (!expect(T::TimingFunction)) return fail;
        animation_timing = v.as<std::array<float, 4>>();
        if (view.animation) view.animation->timing = *animation_timing;
        return {};
    case K::AnimationIterationCount:
        if (!expect(T::IterationCount)) return fail;
        animation_iteration_count = {true, v.as<std::optional<uint32_t>>()};
        if (view.animation) view.animation->iterations = animation_iteration_count.value;
        return {};
    case K::AnimationFrameRate:
        if (!expect(T::OptionalNumber)) return fail;
        animation_frame_rate = {true, v.as<std::optional<float>>()};
        if (view.animation) view.animation->frame_rate = animation_frame_rate.value;
        return {};
    case K::AnimationName: {
        if (!expect(T::AnimationName)) return fail;
        uint8_t name = v.as<uint8_t>();
        if (name == 0xFF) {
            view.animation.reset();
        } else if (view.animation) {
            view.animation->name = effects::BuiltInAnimation(name);
        } else {
            effects::KeyframeAnimation a;
            a.name = effects::BuiltInAnimation(name);
            a.duration = animation_duration.value_or(1000.0f);
            a.delay = animation_delay.value_or(0.0f);
            a.iterations = animation_iteration_count.declared ? animation_iteration_count.value : std::nullopt;
            a.frame_rate = animation_frame_rate.declared ? animation_frame_rate.value : std::nullopt;
            a.timing = animation_timing.value_or(std::array<float, 4>{0, 0, 1, 1});
            view.animation = a;
        }
        return {};
    }
    case K::TextDecorationStyle: {
        if (!expect(T::DecorationStyle)) return fail;
        uint8_t b = v.as<uint8_t>();
        text.decoration_style = b == 0xFF ? std::nullopt : std::optional<uint8_t>(b);
        return {};
    }
    case K::TextDecorationThickness: case K::TextUnderlineOffset: case K::FontSize: case K::StrokeWidth:
    case K::BorderTopStartRadius: case K::BorderTopEndRadius: case K::BorderBottomEndRadius:
    case K::BorderBottomStartRadius: case K::BorderTopLeftRadius: case K::BorderTopRightRadius:
    case K::BorderBottomRightRadius: case K::BorderBottomLeftRadius: {
        if (!expect(T::OptionalPoints)) return fail;
        auto p = v.as<std::optional<float>>();
        switch (key) {
        case K::TextDecorationThickness: text.decoration_thickness = p; break;
        case K::TextUnderlineOffset: text.underline_offset = p; break;
        case K::FontSize: text.font_size = p; break;
        case K::StrokeWidth: paint.stroke_width = p; break;
        case K::BorderTopStartRadius: logical.border_top_start_radius = p; break;
        case K::BorderTopEndRadius: logical.border_top_end_radius = p; break;
        case K::BorderBottomEndRadius: logical.border_bottom_end_radius = p; break;
        case K::BorderBottomStartRadius: logical.border_bottom_start_radius = p; break;
        case K::BorderTopLeftRadius: view.corner_radii[0] = p; break;
        case K::BorderTopRightRadius: view.corner_radii[1] = p; break;
        case K::BorderBottomRightRadius: view.corner_radii[2] = p; break;
        default: view.corner_radii[3] = p; break;
        }
        return {};
    }
    case K::BorderRadius:
        if (!expect(T::Points)) return fail;
        view.border_radius = v.as<float>();
        return {};
    case K::BackgroundColor:
        if (!expect(T::Color)) return fail;
        view.background_color = opt_color(v).value_or(Color::transparent());
        return {};
    case K::BorderColor: {
        if (!expect(T::Color)) return fail;
        Color c = opt_color(v).value_or(Color::black());
        view.borders.colors = {c, c, c, c};
        return {};
    }
    case K::BorderTopColor: case K::BorderRightColor: case K::BorderBottomColor: case K::BorderLeftColor:
        if (!expect(T::Color)) return fail;
        view.borders.colors[uint8_t(key) - uint8_t(K::BorderTopColor)] = opt_color(v).value_or(Color::black());
        return {};
    case K::OutlineColor:
        if (!expect(T::Color)) return fail;
        view.outline_color = opt_color(v).value_or(Color::black());
        return {};
    case K::BorderStartColor: case K::BorderEndColor: case K::GlassTintColor: case K::TintColor: case K::Color:
    case K::TextDecorationColor: case K::PlaceholderColor: case K::SelectionColor: case K::CaretColor: {
        if (!expect(T::Color)) return fail;
        auto c = opt_color(v);
        switch (key) {
        case K::BorderStartColor: logical.border_start_color = c; break;
        case K::BorderEndColor: logical.border_end_color = c; break;
        case K::GlassTintColor: view.glass_tint_color = c; break;
        case K::TintColor: view.tint_color = c; break;
        case K::Color: text.color = c; break;
        case K::TextDecorationColor: text.decoration_color = c; break;
        case K::PlaceholderColor: text.placeholder_color = c; break;
        case K::SelectionColor: text.selection_color = c; break;
        default: text.caret_color = c; break;
        }
        return {};
    }
    case K::ObjectFit:
        if (!expect(T::ObjectFit)) return fail;
        object_fit = v.as<uint8_t>();
        return {};
    case K::ObjectPosition:
        if (!expect(T::ObjectPosition)) return fail;
        view.object_position = v.as<ObjectPosition>();
        return {};
    case K::TransformOrigin:
        if (!expect(T::TransformOrigin)) return fail;
        view.transform_origin = v.as<TransformOrigin>();
        return {};
    case K::Translate: case K::Rotate: case K::Scale: case K::Transform:
        if (!expect(T::Transform)) return fail;
        return set_transform(uint8_t(uint8_t(key) - uint8_t(K::Translate)), v.as<std::vector<TransformEntry>>());
    case K::FontWeight:
        if (!expect(T::FontWeight)) return fail;
        text.font_weight = v.as<std::optional<uint16_t>>();
        return {};
    case K::LineHeight: {
        if (!expect(T::LineHeight)) return fail;
        const auto& l = v.as<LineHeight>();
        text.line_height.reset();
        text.line_height_multiple.reset();
        text.line_height_percent.reset();
        if (l.kind == LineHeight::Points) text.line_height = l.value;
        else if (l.kind == LineHeight::Multiple) text.line_height_multiple = l.value;
        else if (l.kind == LineHeight::Percent) text.line_height_percent = l.value;
        return {};
    }
    case K::FontFamily:
        if (!expect(T::FontFamily)) return fail;
        text.font_family = v.as<std::optional<FontFamily>>();
        return {};
    case K::FontStyle: case K::WritingDirection: case K::UserSelect: {
        if (!expect(T::Choice)) return fail;
        auto c = v.as<std::optional<bool>>();
        (key == K::FontStyle ? text.font_style : key == K::WritingDirection ? text.writing_direction : user_select) = c;
        return {};
    }
    case K::LetterSpacing: {
        if (!expect(T::LetterSpacing)) return fail;
        const auto& l = v.as<LetterSpacingValue>();
        text.letter_spacing = l.points;
        text.letter_spacing_em = l.em;
        return {};
    }
    case K::TextDecorationLine:
        if (!expect(T::TextDecorationLine)) return fail;
        text.decoration_line = v.as<std::optional<std::array<uint8_t, 2>>>();
        return {};
    case K::TextAlignVertical:
        if (!expect(T::AlignVertical)) return fail;
        text.align_vertical = v.as<std::optional<float>>();
        return {};
    case K::FontVariant:
        if (!expect(T::FontVariant)) return fail;
        text.font_variant = v.as<std::optional<uint8_t>>();
        return {};
    case K::TextShadow: {
        if (!expect(T::TextShadow)) return fail;
        const auto& s = v.as<std::optional<TextShadow>>();
        if (s) {
            text.shadow_color = s->color;
            text.shadow_offset = std::pair{s->offset_x, s->offset_y};
            text.shadow_blur = s->blur;
            text_shadow_current_color = !s->color_given;
        } else {
            text.shadow_color.reset();
            text.shadow_offset.reset();
            text.shadow_blur.reset();
            text_shadow_current_color = false;
        }
        return {};
    }
    case K::TextTransform: {
        if (!expect(T::TextTransform)) return fail;
        uint8_t b = v.as<uint8_t>();
        text.text_transform = b == 0xFF ? std::nullopt : std::optional<TextTransform>(TextTransform(b));
        return {};
    }
    case K::TextAlign: {
        if (!expect(T::TextAlign)) return fail;
        const auto& a = v.as<TextAlignValue>();
        text.text_align_physical = a.physical;
        text.text_align = a.align;
        return {};
    }
    case K::Fill: case K::Stroke:
        if (!expect(T::SvgPaint)) return fail;
        (key == K::Fill ? paint.fill : paint.stroke) = v.as<SvgPaint>();
        return {};
    case K::StrokeDasharray:
        if (!expect(T::DashArray)) return fail;
        paint.dash_array = v.as<std::optional<Shared<std::vector<float>>>>();
        return {};
    case K::NumberOfLines:
        if (!expect(T::LineCount)) return fail;
        number_of_lines = v.as<std::optional<uint32_t>>();
        return {};
    case K::TextOverflow:
        if (!expect(T::TextOverflow)) return fail;
        text_overflow = v.as<uint8_t>();
        return {};
    case K::PointerEvents:
        if (!expect(T::PointerEvents)) return fail;
        pointer_events = v.as<uint8_t>();
        return {};
    case K::VerticalAlign:
        if (!expect(T::VerticalAlign)) return fail;
        vertical_align = VerticalAlign(v.as<uint8_t>());
        return {};
    default: break;
    }
    if (is_margin(key) || is_padding(key)) {
        bool margin = is_margin(key);
        if (!(v.tag == (margin ? T::LengthOrAuto : T::Length) || v.tag == T::EnvLength)) return fail;
        L length = L::zero();
        uint8_t env = 0xFF;
        if (v.tag == T::EnvLength) {
            const auto& e = v.as<EnvLengthValue>();
            length = L::points(e.points);
            env = uint8_t(e.var);
        } else {
            length = v.as<L>();
        }
        for (uint8_t edge : edges(key)) {
            rect_side(margin ? layout.margin : layout.padding, edge) = length;
            env_edges.bytes[(margin ? 4 : 0) + edge] = env;
        }
        return {};
    }
    return fail;
}

// --- read side ---

CornerRadii ViewStyle::radii() const {
    CornerRadii out;
    for (size_t i = 0; i < 4; ++i) {
        float r = corner_radii[i].value_or(border_radius);
        out.radii[i] = r > 0.0f ? r : 0.0f;
    }
    out.curve = border_curve;
    return out;
}

void ViewStyle::clear_background_images() {
    if (!effects || effects->background_images.empty()) return;
    effects::Effects copy = *effects;
    copy.background_images.clear();
    effects = effects::shared(std::move(copy));
}

bool ViewStyle::operator==(const ViewStyle& o) const {
    // The plain fields first, those a restyle changes most (colours, opacity) at their head: most
    // comparisons are of records that differ, and they then stop before the nested records.
    if (!(background_color == o.background_color && opacity == o.opacity && border_radius == o.border_radius &&
          visibility == o.visibility && overflow == o.overflow && outline_width == o.outline_width &&
          outline_color == o.outline_color && outline_offset == o.outline_offset && outline_style == o.outline_style &&
          border_curve == o.border_curve && backface_visibility == o.backface_visibility &&
          glass_effect == o.glass_effect && mix_blend_mode == o.mix_blend_mode && cursor == o.cursor &&
          backdrop_amount == o.backdrop_amount && backdrop_flag == o.backdrop_flag &&
          list_in_parent_viewport == o.list_in_parent_viewport && tint_color == o.tint_color &&
          glass_tint_color == o.glass_tint_color && corner_radii == o.corner_radii))
        return false;
    bool same_effects = effects == o.effects || (effects && o.effects && *effects == *o.effects);
    return same_effects && borders == o.borders && object_position == o.object_position &&
           transform_origin == o.transform_origin && transition == o.transition && animation == o.animation &&
           transform == o.transform && backdrop == o.backdrop;
}

CornerRadii CornerRadii::fit(float width, float height) const {
    const auto& r = radii;
    float sums[4] = {r[0] + r[1], r[3] + r[2], r[0] + r[3], r[1] + r[2]};
    float lengths[4] = {width, width, height, height};
    float f = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 4; ++i) {
        float factor = sums[i] <= lengths[i] ? 1.0f : lengths[i] / sums[i];
        if (!std::isnan(factor)) f = std::min(f, factor);
    }
    f = std::max(f, 0.0f);
    if (f >= 1.0f) return *this;
    CornerRadii out = *this;
    for (float& x : out.radii) x *= f;
    return out;
}

bool Borders::is_visible() const {
    for (size_t i = 0; i < 4; ++i) {
        if (widths[i] > 0.0f && colors[i].a() != 0) return true;
    }
    return false;
}

std::optional<std::pair<float, Color>> Borders::uniform() const {
    for (size_t i = 1; i < 4; ++i) {
        if (!(widths[i] == widths[0]) || colors[i] != colors[0]) return std::nullopt;
    }
    return std::pair{widths[0], colors[0]};
}

std::optional<TextShadow> TextStyle::shadow() const {
    if (shadow_color && shadow_color->a() == 0) return std::nullopt;
    if (!shadow_color && !shadow_offset && !shadow_blur) return std::nullopt;
    TextShadow s;
    s.color = shadow_color.value_or(Color(0x00000055));
    auto offset = shadow_offset.value_or(std::pair<float, float>{0.0f, 0.0f});
    s.offset_x = offset.first;
    s.offset_y = offset.second;
    float blur = shadow_blur.value_or(0.0f);
    s.blur = blur > 0.0f ? blur : 0.0f;
    return s;
}

PaintStyle PaintStyle::inherit(const PaintStyle& child, const PaintStyle& parent) {
    PaintStyle out;
    out.stroke_width = child.stroke_width ? child.stroke_width : parent.stroke_width;
    out.fill = child.fill.tag != SvgPaint::Unset ? child.fill : parent.fill;
    out.stroke = child.stroke.tag != SvgPaint::Unset ? child.stroke : parent.stroke;
    out.dash_array = child.dash_array ? child.dash_array : parent.dash_array;
    return out;
}

// --- direction ---

void apply_direction(kiv_layout::Style& layout, const Logical& logical, bool rtl) {
    layout.direction = rtl ? kiv_layout::Direction::Rtl : kiv_layout::Direction::Ltr;
    if (logical.is_empty()) return;
    auto start_of = [&](auto& rect) -> auto& { return rtl ? rect.right : rect.left; };
    auto end_of = [&](auto& rect) -> auto& { return rtl ? rect.left : rect.right; };
    if (logical.margin_start) start_of(layout.margin) = *logical.margin_start;
    if (logical.margin_end) end_of(layout.margin) = *logical.margin_end;
    if (logical.padding_start) start_of(layout.padding) = *logical.padding_start;
    if (logical.padding_end) end_of(layout.padding) = *logical.padding_end;
    if (logical.start) start_of(layout.inset_mut()) = *logical.start;
    if (logical.end) end_of(layout.inset_mut()) = *logical.end;
    if (logical.border_start_width) start_of(layout.border) = LayoutLength::points(*logical.border_start_width);
    if (logical.border_end_width) end_of(layout.border) = LayoutLength::points(*logical.border_end_width);
}

void apply_direction(kiv_layout::Style& layout, ViewStyle& view, const Logical& logical, bool rtl) {
    apply_direction(layout, logical, rtl);
    if (logical.is_empty()) return;
    size_t start_side = rtl ? 1 : 3, end_side = rtl ? 3 : 1;
    if (logical.border_start_width) view.borders.widths[start_side] = *logical.border_start_width;
    if (logical.border_end_width) view.borders.widths[end_side] = *logical.border_end_width;
    if (logical.border_start_color) view.borders.colors[start_side] = *logical.border_start_color;
    if (logical.border_end_color) view.borders.colors[end_side] = *logical.border_end_color;
    size_t top_start = rtl ? 1 : 0, top_end = rtl ? 0 : 1;
    size_t bottom_start = rtl ? 2 : 3, bottom_end = rtl ? 3 : 2;
    if (logical.border_top_start_radius) view.corner_radii[top_start] = logical.border_top_start_radius;
    if (logical.border_top_end_radius) view.corner_radii[top_end] = logical.border_top_end_radius;
    if (logical.border_bottom_start_radius) view.corner_radii[bottom_start] = logical.border_bottom_start_radius;
    if (logical.border_bottom_end_radius) view.corner_radii[bottom_end] = logical.border_bottom_end_radius;
}

kiv_layout::Style unstyled_layout() {
    kiv_layout::Style layout = Style::default_layout();
    layout.align_content = kiv_layout::ContentAlignment::FlexStart;
    return layout;
}

}  // namespace kiv_core::style
