#include "kiv-core/style/patch.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/style/parse.h"

#include <algorithm>
#include <span>

namespace kiv_core::style {

using K = StyleKey;
using Tag = StyleDecl::Tag;

namespace {

std::span<const K> longhands(K key) {
    static constexpr K FLEX[] = {K::FlexGrow, K::FlexShrink, K::FlexBasis};
    static constexpr K MARGIN[] = {K::MarginHorizontal, K::MarginVertical, K::MarginTop,
                                   K::MarginRight,      K::MarginBottom,   K::MarginLeft};
    static constexpr K MARGIN_H[] = {K::MarginLeft, K::MarginRight};
    static constexpr K MARGIN_V[] = {K::MarginTop, K::MarginBottom};
    static constexpr K PADDING[] = {K::PaddingHorizontal, K::PaddingVertical, K::PaddingTop,
                                    K::PaddingRight,      K::PaddingBottom,   K::PaddingLeft};
    static constexpr K PADDING_H[] = {K::PaddingLeft, K::PaddingRight};
    static constexpr K PADDING_V[] = {K::PaddingTop, K::PaddingBottom};
    static constexpr K GAP[] = {K::RowGap, K::ColumnGap};
    static constexpr K BORDER_WIDTH[] = {K::BorderTopWidth, K::BorderRightWidth, K::BorderBottomWidth,
                                         K::BorderLeftWidth};
    static constexpr K GRID_COLUMN[] = {K::GridColumnStart, K::GridColumnEnd};
    static constexpr K GRID_ROW[] = {K::GridRowStart, K::GridRowEnd};
    static constexpr K BORDER_COLOR[] = {K::BorderTopColor, K::BorderRightColor, K::BorderBottomColor,
                                         K::BorderLeftColor};
    switch (key) {
    case K::Flex: return FLEX;
    case K::Margin: return MARGIN;
    case K::MarginHorizontal: return MARGIN_H;
    case K::MarginVertical: return MARGIN_V;
    case K::Padding: return PADDING;
    case K::PaddingHorizontal: return PADDING_H;
    case K::PaddingVertical: return PADDING_V;
    case K::Gap: return GAP;
    case K::BorderWidth: return BORDER_WIDTH;
    case K::GridColumn: return GRID_COLUMN;
    case K::GridRow: return GRID_ROW;
    case K::BorderColor: return BORDER_COLOR;
    default: return {};
    }
}

bool contains(std::span<const K> keys, K key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

std::optional<K> implied_color(K width_key) {
    switch (width_key) {
    case K::BorderWidth: return K::BorderColor;
    case K::BorderTopWidth: return K::BorderTopColor;
    case K::BorderRightWidth: return K::BorderRightColor;
    case K::BorderBottomWidth: return K::BorderBottomColor;
    case K::BorderLeftWidth: return K::BorderLeftColor;
    case K::OutlineWidth: return K::OutlineColor;
    case K::BorderStartWidth: return K::BorderStartColor;
    case K::BorderEndWidth: return K::BorderEndColor;
    default: return std::nullopt;
    }
}

}  // namespace

uint32_t live_slot(StyleKey key) {
    namespace kind = animation::ops::prop_kind;
    uint32_t drawn = kind::OTHER;
    switch (key) {
    case StyleKey::Opacity: drawn = kind::OPACITY; break;
    case StyleKey::BackgroundColor: drawn = kind::BACKGROUND; break;
    case StyleKey::BorderColor: drawn = kind::BORDER; break;
    case StyleKey::Color: drawn = kind::TEXT; break;
    default: break;
    }
    return drawn | ((uint32_t(key) & 0xFF) << 8);
}

StyleResult<void> apply_decl(const StyleDecl& decl, Style& style) {
    switch (decl.tag) {
    case Tag::Value: return style.apply_value(decl.key, decl.value);
    case Tag::Transform: return style.set_transform(decl.segment, decl.ops);
    case Tag::TransformOp: {
        if (style.view.transform.count >= transform::Transform::MAX_OPS || decl.ops.empty()) {
            return tl::unexpected(StyleError::InvalidValue);
        }
        const TransformEntry& op = decl.ops[0];
        uint32_t index = style.view.transform.count;
        style.view.transform.push({op.amount, op.kind});
        style.transform_counts[4]++;
        if (op.live) style.live.push_back({LIVE_KIND_TRANSFORM_OP | (index << 8), *op.live});
        return {};
    }
    case Tag::Bind: style.live.push_back({decl.slot, decl.live_id}); return {};
    case Tag::Default:
    case Tag::CurrentColor: return {};
    }
    return {};
}

void DeclList::push_back(StyleDecl decl) {
    if (m_many.empty() && !m_one) {
        m_one.emplace(std::move(decl));
        return;
    }
    if (m_many.empty()) {
        m_many.reserve(2);
        m_many.push_back(std::move(*m_one));
        m_one.reset();
    }
    m_many.push_back(std::move(decl));
}

void DeclList::insert(size_t at, StyleDecl decl) {
    if (m_many.empty() && !m_one) {
        m_one.emplace(std::move(decl));
        return;
    }
    if (m_many.empty()) {
        m_many.reserve(2);
        m_many.push_back(std::move(*m_one));
        m_one.reset();
    }
    m_many.insert(m_many.begin() + long(std::min(at, m_many.size())), std::move(decl));
}

bool StylePatch::has_value(StyleKey key) const {
    return std::any_of(m_decls.begin(), m_decls.end(),
                       [&](const StyleDecl& d) { return d.tag == Tag::Value && d.key == key; });
}

StyleResult<void> StylePatch::push(Style& style, StyleDecl decl) {
    if (decl.tag == Tag::Default) {
        if (!has_value(decl.key)) {
            auto done = style.apply_value(decl.key, decl.value);
            if (!done) return done;
        }
    } else {
        auto done = apply_decl(decl, style);
        if (!done) return done;
    }
    m_decls.push_back(std::move(decl));
    return {};
}

void StylePatch::insert_current_color(StyleKey key) {
    bool present = std::any_of(m_decls.begin(), m_decls.end(),
                               [&](const StyleDecl& d) { return d.tag == Tag::CurrentColor && d.key == key; });
    if (present) return;
    size_t i = 0;
    while (i < m_decls.size() && m_decls[i].tag == Tag::CurrentColor && uint8_t(m_decls[i].key) < uint8_t(key)) ++i;
    m_decls.insert(i, StyleDecl::current_color(key));
}

void StylePatch::remove_current_color(StyleKey key) {
    m_decls.erase_if([&](const StyleDecl& d) { return d.tag == Tag::CurrentColor && d.key == key; });
}

StyleResult<void> StylePatch::set(Style& style, std::string_view name, const StyleValue& value) {
    auto key = parse_style_key(name);
    if (!key) return tl::unexpected(StyleError::UnknownProperty);
    bool null = value.kind == StyleValue::Kind::Null;
    if (null) {
        for (const StyleDecl& d : m_decls) {
            if (d.tag == Tag::Value && contains(longhands(d.key), *key)) return {};
        }
    }
    auto parsed = parse_value(*key, value);
    if (!parsed) return tl::unexpected(parsed.error());
    if (!style.apply_value(*key, *parsed)) return tl::unexpected(StyleError::InvalidValue);

    if (*key == K::Display && value.kind == StyleValue::Kind::Str && value.text == "flex") {
        PropertyValue row(PropertyValue::Tag::FlexDirection, uint8_t(kiv_layout::FlexDirection::Row));
        if (!has_value(K::FlexDirection)) (void)style.apply_value(K::FlexDirection, row);
        m_decls.push_back(StyleDecl::default_of(K::FlexDirection, row));
    }
    if (auto colour = implied_color(*key); colour && !null) insert_current_color(*colour);
    auto marker = [&](bool depends) {
        if (depends) insert_current_color(*key);
        else remove_current_color(*key);
    };
    if (*key == K::BoxShadow) marker(style.shadow_current_color != 0);
    if (*key == K::Filter) marker(style.filter_current_color != 0);
    if (*key == K::TextShadow) marker(style.text_shadow_current_color);

    StyleDecl decl = StyleDecl::value_of(*key, std::move(*parsed));
    auto own = longhands(*key);
    auto first_longhand = std::find_if(m_decls.begin(), m_decls.end(), [&](const StyleDecl& d) {
        return d.tag == Tag::Value && contains(own, d.key);
    });
    if (own.empty() || first_longhand == m_decls.end()) {
        m_decls.push_back(std::move(decl));
        return {};
    }
    size_t position = size_t(first_longhand - m_decls.begin());
    m_decls.erase_if([&](const StyleDecl& d) {
        return d.tag == Tag::Value && contains(own, d.key) && d.value.tag == PropertyValue::Tag::Null;
    });
    position = std::min(position, m_decls.size());
    m_decls.insert(position, std::move(decl));
    for (size_t i = position + 1; i < m_decls.size(); ++i) {
        const StyleDecl& d = m_decls[i];
        if (d.tag == Tag::Value && contains(own, d.key)) (void)style.apply_value(d.key, d.value);
    }
    return {};
}

void StylePatch::apply(Style& style) const {
    for (const StyleDecl& d : m_decls) (void)apply_decl(d, style);
}

void StylePatch::apply_defaults(Style& style, Color current) const {
    for (const StyleDecl& d : m_decls) {
        if (d.tag == Tag::Default) {
            (void)style.apply_value(d.key, d.value);
        } else if (d.tag == Tag::CurrentColor && d.key != K::BoxShadow && d.key != K::Filter &&
                   d.key != K::TextShadow) {
            style.set_color(d.key, current);
        }
    }
}

bool StylePatch::reads_current_color() const {
    for (const StyleDecl& d : m_decls) {
        if (d.tag == Tag::Value && (d.value.tag == PropertyValue::Tag::CurrentColor ||
                                    d.value.tag == PropertyValue::Tag::WithCurrentColor)) {
            return true;
        }
        if (d.tag != Tag::CurrentColor) continue;
        if (d.key == K::BoxShadow || d.key == K::Filter || d.key == K::TextShadow) return true;
        if (d.key == K::OutlineColor || d.key == K::BorderColor) {
            if (!has_value(d.key)) return true;
        } else if (!has_value(d.key) && !has_value(K::BorderColor)) {
            return true;
        }
    }
    return false;
}

}  // namespace kiv_core::style
