// The class system's contact with style keys, property values and the style record.

#include "kiv-core/classes/style_types.h"

#include "kiv-core/css/gradient.h"
#include "kiv-core/fatal.h"
#include "kiv-core/grid/grid.h"
#include "kiv-core/style/parse.h"
#include "kiv-core/style/style.h"

#include <fmt/format.h>

namespace kiv_core::classes {
namespace {

using style::PropertyValue;
using style::StyleValue;
using Tag = PropertyValue::Tag;

std::optional<PropertyValue> ok(style::StyleResult<PropertyValue> r) {
    if (!r) return std::nullopt;
    return std::move(*r);
}

bool negative_length(const kiv_layout::Length& l) {
    return (l.kind == kiv_layout::LengthKind::Points || l.kind == kiv_layout::LengthKind::Percent) && l.value < 0;
}

}  // namespace

style::StyleKey key_of(std::string_view name) {
    if (auto key = style::parse_style_key(name)) return *key;
    fatal(fmt::format("The class tables name {}, which is no style key.", name));
}

std::string_view key_name(style::StyleKey key) { return style::style_key_name(key); }

std::optional<PropertyValue> parse_value(style::StyleKey key, std::string_view text) {
    return ok(style::parse_value(key, StyleValue::str(text)));
}
std::optional<PropertyValue> parse_number_value(style::StyleKey key, float number) {
    return ok(style::parse_value(key, StyleValue::num(number)));
}
std::optional<PropertyValue> parse_inner(style::StyleKey key, float number) {
    return ok(style::parse_inner(key, StyleValue::num(number)));
}
std::optional<PropertyValue> parse_inner(style::StyleKey key, std::string_view text) {
    return ok(style::parse_inner(key, StyleValue::str(text)));
}

std::optional<PropertyValue> length_value(style::StyleKey key, Length length) {
    std::optional<geometry::DefiniteLength> definite;
    if (length.kind == Length::Kind::Px) definite = geometry::DefiniteLength::points(length.value);
    if (length.kind == Length::Kind::Percent) definite = geometry::DefiniteLength::fraction(length.value);
    return ok(style::length_value(key, definite));
}

PropertyValue null_value(style::StyleKey key) {
    return style::parse_value(key, StyleValue::null()).value_or(PropertyValue{});
}

PropertyValue initial_value(style::StyleKey key) { return null_value(key); }

PropertyValue color_value(Color color) { return PropertyValue(Tag::Color, std::optional<Color>(color)); }

PropertyValue paint_value(int kind, Color color) {
    return PropertyValue(Tag::SvgPaint, style::SvgPaint{int32_t(kind), color});
}

PropertyValue grid_equal_tracks(uint16_t n) {
    return PropertyValue(Tag::GridTemplate, style::make_shared_value(grid::equal_tracks(n)));
}

std::optional<PropertyValue> grid_template(std::string_view text) {
    auto t = grid::template_value(text);
    if (!t) return std::nullopt;
    return PropertyValue(Tag::GridTemplate, style::make_shared_value(std::move(*t)));
}

PropertyValue placement_value(const Placement& placement) { return PropertyValue(Tag::GridPlacement, placement); }

PropertyValue placement_pair_value(const Placement& start, const Placement& end) {
    return PropertyValue(Tag::GridLines, style::GridLinesValue{start, end});
}

std::optional<PropertyValue> cursor_value(std::string_view text) {
    if (!effects::parse_cursor(text)) return std::nullopt;
    return parse_value(style::StyleKey::Cursor, text);
}
std::optional<PropertyValue> blend_mode_value(std::string_view text) {
    if (!effects::parse_blend_mode(text)) return std::nullopt;
    return parse_value(style::StyleKey::MixBlendMode, text);
}
std::optional<PropertyValue> object_position_value(std::string_view text) {
    return parse_value(style::StyleKey::ObjectPosition, text);
}

PropertyValue line_height_multiple(float multiple) {
    return PropertyValue(Tag::LineHeight, style::LineHeight{style::LineHeight::Multiple, multiple});
}

PropertyValue em_spacing_value(float em) {
    return PropertyValue(Tag::LetterSpacing, style::LetterSpacingValue{std::nullopt, em});
}

std::optional<Color> plain_color(const PropertyValue& value) {
    if (value.tag != Tag::Color) return std::nullopt;
    if (const auto* c = std::get_if<std::optional<Color>>(&value.payload)) return *c;
    return std::nullopt;
}

bool is_negative(const PropertyValue& value) {
    if (const auto* f = std::get_if<float>(&value.payload)) return *f < 0;
    if (const auto* f = std::get_if<std::optional<float>>(&value.payload)) return *f && **f < 0;
    if (const auto* l = std::get_if<style::LayoutLength>(&value.payload)) return negative_length(*l);
    if (const auto* l = std::get_if<std::optional<style::LayoutLength>>(&value.payload)) {
        return *l && negative_length(**l);
    }
    if (const auto* h = std::get_if<style::LineHeight>(&value.payload)) return h->kind != 0 && h->value < 0;
    return false;
}

bool reads_current_color(const PropertyValue& value) {
    return value.tag == Tag::CurrentColor || value.tag == Tag::WithCurrentColor;
}

StyleDeclForm style_decl_form(const style::StyleDecl& decl) {
    if (decl.tag == style::StyleDecl::Tag::Default) return StyleDeclForm::Default;
    if (decl.tag == style::StyleDecl::Tag::CurrentColor) return StyleDeclForm::CurrentDefault;
    return StyleDeclForm::Value;
}

style::StyleKey style_decl_key(const style::StyleDecl& decl) { return decl.key; }

const PropertyValue* style_decl_value(const style::StyleDecl& decl) {
    return decl.tag == style::StyleDecl::Tag::CurrentColor ? nullptr : &decl.value;
}

const PropertyValue* plain_decl_value(const style::StyleDecl& decl, style::StyleKey key) {
    return decl.tag == style::StyleDecl::Tag::Value && decl.key == key ? &decl.value : nullptr;
}

bool style_decl_reads_current_color(const style::StyleDecl& decl) {
    return decl.tag == style::StyleDecl::Tag::CurrentColor ||
           (decl.tag == style::StyleDecl::Tag::Value && reads_current_color(decl.value));
}

style::StyleDecl style_decl_of(style::StyleKey key, PropertyValue value) {
    return style::StyleDecl::value_of(key, std::move(value));
}

size_t hash_property(const PropertyValue& value) { return size_t(value.hash()); }

size_t hash_style_decl(const style::StyleDecl& decl) {
    return size_t(decl.tag) * 31 + size_t(decl.key) * 131 + size_t(decl.value.hash());
}

void apply_value(style::Style& style, style::StyleKey key, const PropertyValue& value) {
    (void)style.apply_value(key, value);
}

void apply_style_decl(style::Style& style, const style::StyleDecl& decl) {
    switch (decl.tag) {
        case style::StyleDecl::Tag::Value:
        case style::StyleDecl::Tag::Default: (void)style.apply_value(decl.key, decl.value); break;
        case style::StyleDecl::Tag::Transform: (void)style.set_transform(decl.segment, decl.ops); break;
        default: break;
    }
}

void set_color(style::Style& style, style::StyleKey key, Color color) { style.set_color(key, color); }

bool css_is_env_length(std::string_view text) {
    auto kind = style::env_length(text).kind;
    return kind == style::EnvLength::Kind::Plain || kind == style::EnvLength::Kind::Variable;
}

}  // namespace kiv_core::classes

namespace kiv_core::classes {
namespace {

transform::TransformKind transform_kind(TransformKind kind) {
    using T = transform::TransformKind;
    switch (kind) {
        case TransformKind::TranslateXPx: return T::TranslateX;
        case TransformKind::TranslateXPercent: return T::TranslateXFraction;
        case TransformKind::TranslateYPx: return T::TranslateY;
        case TransformKind::TranslateYPercent: return T::TranslateYFraction;
        case TransformKind::Scale: return T::Scale;
        case TransformKind::ScaleX: return T::ScaleX;
        case TransformKind::ScaleY: return T::ScaleY;
        case TransformKind::Rotate: return T::Rotate;
        case TransformKind::RotateX: return T::RotateX;
        case TransformKind::RotateY: return T::RotateY;
        case TransformKind::SkewX: return T::SkewX;
        case TransformKind::SkewY: return T::SkewY;
    }
    return T::TranslateX;
}

std::vector<style::TransformEntry> segment_entries(const style::Style& style, uint8_t segment) {
    size_t start = 0;
    for (uint8_t i = 0; i < segment; ++i) start += style.transform_counts[i];
    std::vector<style::TransformEntry> out;
    for (size_t i = 0; i < style.transform_counts[segment]; ++i) {
        const auto& op = style.view.transform.ops[start + i];
        out.push_back(style::TransformEntry{op.kind, op.value, std::nullopt});
    }
    return out;
}

// The style record keeps the perspective as the leading operation of its transform list.
void write_transform_segment(style::Style& style, std::optional<float> perspective,
                             std::optional<std::vector<style::TransformEntry>> ops) {
    std::vector<style::TransformEntry> rest;
    if (ops) {
        rest = std::move(*ops);
    } else {
        rest = segment_entries(style, 3);
        if (!rest.empty() && rest.front().kind == transform::TransformKind::Perspective) rest.erase(rest.begin());
    }
    std::vector<style::TransformEntry> entries;
    if (perspective) entries.push_back({transform::TransformKind::Perspective, *perspective, std::nullopt});
    entries.insert(entries.end(), rest.begin(), rest.end());
    (void)style.set_transform(3, entries);
}

}  // namespace

void set_perspective(style::Style& style, std::optional<float> distance) {
    write_transform_segment(style, distance, std::nullopt);
}

void set_transform(style::Style& style, uint8_t slot, const std::vector<TransformOp>& ops) {
    std::vector<style::TransformEntry> entries;
    for (const TransformOp& op : ops) entries.push_back({transform_kind(op.kind), op.value, std::nullopt});
    if (slot == 3) {
        std::optional<float> perspective;
        auto current = segment_entries(style, 3);
        if (!current.empty() && current.front().kind == transform::TransformKind::Perspective) {
            perspective = current.front().amount;
        }
        write_transform_segment(style, perspective, std::move(entries));
        return;
    }
    (void)style.set_transform(slot, entries);
}

void set_box_shadows(style::Style& style, std::vector<effects::BoxShadow> layers) {
    style.set_box_shadows(std::move(layers));
}

void clear_background_images(style::Style& style) { style.set_background_images({}); }

void set_background_gradient(style::Style& style, const std::vector<GradientStop>& stops,
                             const effects::GradientKind& kind, uint8_t mode) {
    std::vector<effects::GradientStop> list;
    for (const GradientStop& s : stops) list.push_back({geometry::DefiniteLength::fraction(s.position), s.color});
    if (mode == 2) list = css::interpolate_stops(std::move(list), css::MixSpace::Oklab, css::NO_HUE_METHOD);
    style.set_background_images({effects::Gradient{std::move(list), kind, false}});
}

void set_filters(style::Style& style, std::vector<effects::Filter> filters, bool backdrop) {
    style.set_filters(std::move(filters), backdrop);
}

void set_font_variant(style::Style& style, uint8_t bits) { style.text.font_variant = bits; }

void set_transition(style::Style& style, std::optional<Transition> transition) {
    if (!transition) {
        style.view.transition.reset();
        return;
    }
    effects::Transition t;
    t.properties = transition->properties;
    t.duration = transition->duration;
    t.delay = transition->delay;
    t.timing = transition->timing;
    style.view.transition = t;
}

void set_animation(style::Style& style, const std::optional<effects::KeyframeAnimation>& animation) {
    style.view.animation = animation;
}

void set_text_shadow(style::Style& style, std::optional<Color> color, std::optional<std::pair<float, float>> offset,
                     std::optional<float> radius) {
    style.text.shadow_color = color;
    style.text.shadow_offset = offset;
    style.text.shadow_blur = radius;
}

}  // namespace kiv_core::classes
