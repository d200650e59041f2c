#include "kiv-core/classes/utilities/decl.h"

#include "kiv-core/classes/condition.h"

#include <bit>

namespace kiv_core::classes::utilities {
namespace {

size_t h_color(Color c) { return std::hash<uint32_t>{}(rgba_of(c)); }

size_t h_shadow(const effects::BoxShadow& s) {
    size_t h = hash_float(s.x);
    h = hash_mix(h, hash_float(s.y));
    h = hash_mix(h, hash_float(s.blur));
    h = hash_mix(h, hash_float(s.spread));
    h = hash_mix(h, h_color(s.color));
    return hash_mix(h, s.inset);
}

// Payload hashes agree with payload equality; records whose fields this subsystem does not own
// (filters, gradient geometry, animations, text-shadow layers) hash by what it can see cheaply,
// which equal values always share.
struct PayloadHash {
    size_t operator()(std::monostate) const { return 0; }
    size_t operator()(float v) const { return hash_float(v); }
    size_t operator()(const TranslateLength& t) const { return hash_mix(hash_float(t.amount), t.percent); }
    size_t operator()(const std::optional<float>& v) const { return v ? hash_float(*v) : 0x77; }
    size_t operator()(Color c) const { return h_color(c); }
    size_t operator()(const StopColor& c) const { return hash_mix(h_color(c.color), c.from_current); }
    size_t operator()(const Shared<effects::BoxShadow>& l) const {
        size_t h = l->size();
        for (const auto& s : *l) h = hash_mix(h, h_shadow(s));
        return h;
    }
    size_t operator()(const Shared<effects::Filter>& l) const { return l->size(); }
    size_t operator()(const Shared<TextShadow>& l) const {
        size_t h = l->size();
        for (const auto& s : *l) h = hash_mix(h, h_color(text_shadow_color(s)));
        return h;
    }
    size_t operator()(const effects::GradientKind&) const { return 0x61; }
    size_t operator()(const FilterSlot& f) const { return hash_mix(f.slot, f.backdrop); }
    size_t operator()(Backdrop b) const { return b.backdrop; }
    size_t operator()(NumericBits b) const { return size_t(b.set) << 8 | b.clear; }
    size_t operator()(Byte b) const { return b.value; }
    size_t operator()(const Ease& e) const {
        size_t h = 0;
        for (float v : e) h = hash_mix(h, hash_float(v));
        return h;
    }
    size_t operator()(const effects::KeyframeAnimation&) const { return 0x83; }
};

size_t key_hash(style::StyleKey key) { return std::hash<uint32_t>{}(uint32_t(key)); }

struct DeclHash {
    size_t operator()(const decl::Value& d) const { return hash_mix(key_hash(d.key), hash_property(d.value)); }
    size_t operator()(const decl::Default& d) const { return hash_mix(key_hash(d.key), hash_property(d.value)); }
    size_t operator()(const decl::Style& d) const { return hash_style_decl(d.decl); }
    size_t operator()(const decl::PartDecl& d) const { return hash_value(d.part); }
    size_t operator()(const decl::ExtraDecl& d) const {
        return std::visit(
            [](const auto& e) -> size_t {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, extra::Wrap>) return e.nowrap;
                else if constexpr (std::is_same_v<T, extra::Caret>) return h_color(e.color);
                else if constexpr (std::is_same_v<T, extra::Space>) return hash_mix(hash_property(e.value), e.axis);
                else return e.axis;
            },
            d.extra);
    }
    size_t operator()(const decl::Viewport& d) const {
        return hash_mix(hash_mix(hash_float(d.vw), hash_float(d.vh)), key_hash(d.key));
    }
    size_t operator()(const decl::Adaptive& d) const {
        return hash_mix(hash_mix(hash_property(d.light), hash_property(d.dark)), key_hash(d.key));
    }
    size_t operator()(const decl::AdaptivePart& d) const {
        return d.parts ? hash_mix(hash_value(d.parts->first), hash_value(d.parts->second)) : 0;
    }
    size_t operator()(const decl::CurrentDefault& d) const { return key_hash(d.key); }
    size_t operator()(const decl::CurrentColor& d) const { return hash_mix(hash_float(d.alpha), key_hash(d.key)); }
    size_t operator()(const decl::CurrentColorPart& d) const { return hash_mix(hash_float(d.alpha), d.slot); }
    size_t operator()(const decl::Em& d) const { return hash_mix(hash_float(d.factor), key_hash(d.key)); }
};

}  // namespace

bool operator==(const Part&, const Part&) = default;

size_t hash_value(const Part& p) {
    return hash_mix(size_t(p.kind) << 8 | p.payload.index(), std::visit(PayloadHash{}, p.payload));
}

size_t hash_value(const Decl& d) { return hash_mix(d.index(), std::visit(DeclHash{}, d)); }

size_t hash_value(const Decls& decls) {
    size_t h = decls.size();
    for (const Decl& d : decls) h = hash_mix(h, hash_value(d));
    return h;
}

uint16_t decl_deps(const Decl& d) {
    constexpr uint16_t SCHEME = 0x0001, WIDTH = 0x0002, HEIGHT = 0x0004, CURRENT = 0x0200, FONT = 0x0400;
    if (std::holds_alternative<decl::Adaptive>(d) || std::holds_alternative<decl::AdaptivePart>(d)) return SCHEME;
    if (const auto* v = std::get_if<decl::Viewport>(&d)) {
        return uint16_t((v->vw != 0 ? WIDTH : 0) | (v->vh != 0 ? HEIGHT : 0));
    }
    if (std::holds_alternative<decl::CurrentDefault>(d) || std::holds_alternative<decl::CurrentColor>(d) ||
        std::holds_alternative<decl::CurrentColorPart>(d)) {
        return CURRENT;
    }
    if (const auto* v = std::get_if<decl::Value>(&d)) return reads_current_color(v->value) ? CURRENT : 0;
    if (const auto* s = std::get_if<decl::Style>(&d)) return style_decl_reads_current_color(s->decl) ? CURRENT : 0;
    if (const auto* p = std::get_if<decl::PartDecl>(&d)) {
        // A ring's colour defaults to the current colour.
        bool ring = p->part.kind == PartKind::RingWidth || p->part.kind == PartKind::InsetRingWidth;
        return ring ? CURRENT : 0;
    }
    if (std::holds_alternative<decl::Em>(d)) return FONT;
    return 0;
}

Decl value(style::StyleKey key, style::PropertyValue v) { return decl::Value{key, std::move(v)}; }

Decl part(Part p) { return decl::PartDecl{std::move(p)}; }

Decl from_style_decl(const style::StyleDecl& d) {
    switch (style_decl_form(d)) {
        case StyleDeclForm::Default: {
            const style::PropertyValue* v = style_decl_value(d);
            return decl::Default{style_decl_key(d), v ? *v : null_value(style_decl_key(d))};
        }
        case StyleDeclForm::CurrentDefault: return decl::CurrentDefault{style_decl_key(d)};
        case StyleDeclForm::Value: break;
    }
    return decl::Style{d};
}

std::optional<Color> single_plain_color(const Decls& decls, style::StyleKey key) {
    if (decls.size() != 1) return std::nullopt;
    const auto* v = std::get_if<decl::Value>(&decls.front());
    if (!v || v->key != key) return std::nullopt;
    return plain_color(v->value);
}

}  // namespace kiv_core::classes::utilities
