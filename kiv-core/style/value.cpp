#include "kiv-core/style/value.h"

#include "kiv-core/css/number.h"
#include "kiv-core/log/quote.h"
#include "kiv-core/text/siphash.h"

#include <cmath>
#include <cstring>

namespace kiv_core::style {

std::string debug_text(const StyleValue& v) {
    switch (v.kind) {
    case StyleValue::Kind::Number: {
        std::string n = css::format_f32(v.number);
        if (std::isfinite(v.number) && n.find('.') == std::string::npos) n += ".0";
        return "Number(" + n + ")";
    }
    case StyleValue::Kind::Str: return "Str(" + debug_quote(v.text) + ")";
    case StyleValue::Kind::Null: break;
    }
    return "Null";
}

std::string_view debug_text(StyleError e) {
    return e == StyleError::UnknownProperty ? "UnknownProperty" : "InvalidValue";
}

bool WithCurrentColorValue::operator==(const WithCurrentColorValue& o) const {
    if (text != o.text) return false;
    if (inner == o.inner) return true;
    if (!inner || !o.inner) return false;
    return *inner == *o.inner;
}

namespace {

void write_float(text::SipHasher13& h, float f) {
    f += 0.0f;  // -0 hashes as +0, as they compare equal
    uint32_t bits;
    if (std::isnan(f)) {
        bits = 0x7FC00000u;
    } else {
        std::memcpy(&bits, &f, 4);
    }
    h.write_u32(bits);
}

}  // namespace

uint64_t PropertyValue::hash() const {
    text::SipHasher13 h;
    h.write_u8(uint8_t(tag));
    switch (tag) {
    case Tag::Number:
    case Tag::Points:
    case Tag::Duration: write_float(h, as<float>()); break;
    case Tag::OptionalPoints: {
        const auto& v = as<std::optional<float>>();
        h.write_bool(v.has_value());
        if (v) write_float(h, *v);
        break;
    }
    case Tag::Choice: {
        const auto& v = as<std::optional<bool>>();
        h.write_bool(v.has_value());
        if (v) h.write_bool(*v);
        break;
    }
    case Tag::Keyword: h.write_u8(as<uint8_t>()); break;
    case Tag::Color: {
        const auto& v = as<std::optional<Color>>();
        h.write_bool(v.has_value());
        if (v) h.write_u32(v->value);
        break;
    }
    case Tag::WithCurrentColor: h.write_str(as<WithCurrentColorValue>().text); break;
    case Tag::FontWeight: {
        const auto& v = as<std::optional<uint16_t>>();
        h.write_bool(v.has_value());
        if (v) h.write_u16(*v);
        break;
    }
    default: {
        // Lengths of every kind.
        auto write_length = [&](const LayoutLength& l) {
            h.write_u8(uint8_t(l.kind));
            write_float(h, l.value);
        };
        if (const auto* l = std::get_if<LayoutLength>(&payload)) {
            write_length(*l);
        } else if (const auto* o = std::get_if<std::optional<LayoutLength>>(&payload)) {
            h.write_bool(o->has_value());
            if (*o) write_length(**o);
        }
        break;
    }
    }
    return h.finish();
}

PropertyValue::PropertyValue(const PropertyValue& other) = default;
PropertyValue::PropertyValue(PropertyValue&& other) noexcept = default;
PropertyValue& PropertyValue::operator=(const PropertyValue& other) = default;
PropertyValue& PropertyValue::operator=(PropertyValue&& other) noexcept = default;
PropertyValue::~PropertyValue() = default;

// Out of line: comparing the payloads instantiates every alternative's comparison, which each
// file including this header would otherwise pay for.
bool PropertyValue::operator==(const PropertyValue& o) const { return tag == o.tag && payload == o.payload; }

StyleDecl StyleDecl::value_of(StyleKey key, PropertyValue v) { return {Tag::Value, key, std::move(v), 0, {}, 0, 0}; }

StyleDecl StyleDecl::default_of(StyleKey key, PropertyValue v) { return {Tag::Default, key, std::move(v), 0, {}, 0, 0}; }

StyleDecl StyleDecl::current_color(StyleKey key) { return {Tag::CurrentColor, key, {}, 0, {}, 0, 0}; }

StyleDecl StyleDecl::transform(uint8_t segment, std::vector<TransformEntry> ops) {
    return {Tag::Transform, StyleKey::Transform, {}, segment, std::move(ops), 0, 0};
}

StyleDecl StyleDecl::transform_op(TransformEntry op) { return {Tag::TransformOp, StyleKey::Transform, {}, 0, {op}, 0, 0}; }

StyleDecl StyleDecl::bind(uint32_t live_id, uint32_t slot) {
    return {Tag::Bind, StyleKey::Display, {}, 0, {}, live_id, slot};
}

bool StyleDecl::operator==(const StyleDecl& o) const {
    if (tag != o.tag) return false;
    switch (tag) {
    case Tag::Value:
    case Tag::Default: return key == o.key && value == o.value;
    case Tag::Transform: return segment == o.segment && ops == o.ops;
    case Tag::TransformOp: return ops == o.ops;
    case Tag::Bind: {
        uint8_t kind = uint8_t(slot);
        if (kind != uint8_t(o.slot) || live_id != o.live_id) return false;
        if (kind == 4) return uint8_t(slot >> 8) == uint8_t(o.slot >> 8);
        if (kind == 5 || kind == 8) return (slot >> 16) == (o.slot >> 16);
        return true;
    }
    case Tag::CurrentColor: return key == o.key;
    }
    return false;
}

std::span<const uint8_t> edges(StyleKey key) {
    static constexpr uint8_t ALL[] = {0, 1, 2, 3};
    static constexpr uint8_t HORIZONTAL[] = {1, 3};
    static constexpr uint8_t VERTICAL[] = {0, 2};
    static constexpr uint8_t SIDES[] = {0, 1, 2, 3};
    switch (key) {
    case StyleKey::Margin:
    case StyleKey::Padding: return ALL;
    case StyleKey::MarginHorizontal:
    case StyleKey::PaddingHorizontal: return HORIZONTAL;
    case StyleKey::MarginVertical:
    case StyleKey::PaddingVertical: return VERTICAL;
    case StyleKey::MarginTop:
    case StyleKey::PaddingTop: return {SIDES + 0, 1};
    case StyleKey::MarginRight:
    case StyleKey::PaddingRight: return {SIDES + 1, 1};
    case StyleKey::MarginBottom:
    case StyleKey::PaddingBottom: return {SIDES + 2, 1};
    default: return {SIDES + 3, 1};
    }
}

}  // namespace kiv_core::style
