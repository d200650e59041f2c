#include "kiv-core/element/style/refinement.h"

#include "kiv-core/classes/condition.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/parse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

namespace kiv_core::element::style {

bool decl::Shadows::operator==(const Shadows& o) const {
    if (layers == o.layers) return true;
    if (!layers || !o.layers) return false;
    return *layers == *o.layers;
}

bool decl::TextShadows::operator==(const TextShadows& o) const {
    if (shadows == o.shadows) return true;
    if (!shadows || !o.shadows) return false;
    return *shadows == *o.shadows;
}

std::vector<Entry>& Entries::vec() {
    if (!m_list) {
        // Most elements declare one or two entries; every node keeps its list, so room for eight
        // (960 bytes) per node added up to a tenth of a large list's memory.
        m_list = std::make_shared<std::vector<Entry>>();
        m_list->reserve(2);
    } else if (m_list.use_count() > 1) {
        m_list = std::make_shared<std::vector<Entry>>(*m_list);
    }
    return *m_list;
}

std::vector<Entry>& Entries::fresh(size_t room) {
    m_list = std::make_shared<std::vector<Entry>>();
    m_list->reserve(room);
    return *m_list;
}

bool Entries::operator==(const Entries& o) const {
    if (m_list == o.m_list) return true;
    auto a = items();
    auto b = o.items();
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

void StyleRefinement::push(Declaration declaration) { push_as(Variant{}, std::move(declaration)); }

void StyleRefinement::push_as(Variant variant, Declaration declaration) {
    entries.vec().emplace_back(variant, std::move(declaration));
}

void StyleRefinement::value(StyleKey key, PropertyValue value) { push(decl::Value{key, std::move(value)}); }

void StyleRefinement::checked(StyleKey key, std::optional<PropertyValue> value) {
    if (value) push(decl::Value{key, std::move(*value)});
}

void StyleRefinement::number(StyleKey key, float number) {
    auto v = ::kiv_core::style::parse_inner(key, ::kiv_core::style::StyleValue::num(number));
    if (v) push(decl::Value{key, std::move(*v)});
}

void StyleRefinement::css(StyleKey key, std::string_view text) {
    auto v = ::kiv_core::style::parse_value(key, ::kiv_core::style::StyleValue::str(text));
    if (!v) {
        log::warn("kiv_core::element::style", "invalid value for style `{}`: {}",
                  ::kiv_core::style::style_key_name(key), text);
        return;
    }
    push(decl::Value{key, std::move(*v)});
}

void StyleRefinement::color(std::span<const StyleKey> keys, const AdaptiveColor& color) {
    for (StyleKey key : keys) push(decl::Color{key, color});
}

void StyleRefinement::env(StyleKey key, uint8_t variable) {
    using ::kiv_core::style::EnvLengthValue;
    using ::kiv_core::style::EnvVar;
    // Only the five variables exist; anything else is a caller's slip that would name no inset.
    if (variable > static_cast<uint8_t>(EnvVar::KeyboardInsetHeight)) return;
    push(decl::Value{key, PropertyValue(PropertyValue::Tag::EnvLength,
                                        EnvLengthValue{0.0f, static_cast<EnvVar>(variable)})});
}

void StyleRefinement::env_plus(StyleKey key, std::string_view variable, bool rem, float amount) {
    using ::kiv_core::style::EnvLengthValue;
    using ::kiv_core::style::EnvVar;
    static constexpr std::string_view NAMES[] = {"safe-area-inset-top", "safe-area-inset-right",
                                                 "safe-area-inset-bottom", "safe-area-inset-left",
                                                 "keyboard-inset-height"};
    for (size_t i = 0; i < std::size(NAMES); ++i) {
        if (NAMES[i] != variable) continue;
        const float points = rem ? amount * 16.0f : amount;
        push(decl::Value{key, PropertyValue(PropertyValue::Tag::EnvLength,
                                            EnvLengthValue{points, static_cast<EnvVar>(i)})});
        return;
    }
}

uint8_t StyleRefinement::name(std::string_view group) {
    if (group.empty()) return 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == group) return static_cast<uint8_t>(i + 1);
    names.push_back(group);
    if (names.size() > 255) fatal("fewer than 255 group names");
    return static_cast<uint8_t>(names.size());
}

void StyleRefinement::bind(Binder binder) { binders.push_back(std::move(binder)); }

StyleRefinement StyleRefinement::static_part() const {
    StyleRefinement out;
    out.names = names;
    out.entries = entries;
    return out;
}

StyleRefinement StyleRefinement::resolved() const {
    if (binders.empty()) return static_part();
    StyleRefinement out;
    out.names = names;
    auto& list = out.entries.fresh(entries.size() + binders.size());
    for (const Entry& e : entries.items()) list.push_back(e);
    for (const Binder& b : binders) (*b)(out);
    return out;
}

void StyleRefinement::extend_as(Variant outer, StyleRefinement other) {
    if (!other.entries.is_empty()) {
        // Interning may stop the program; the entries are combined first so that a half-merged
        // list is never left behind by anything but that stop.
        // The other list is ours to take unless it is shared, in which case `vec` copies it.
        std::vector<Entry>& taken = other.entries.vec();
        std::vector<Entry> combined;
        combined.reserve(taken.size());
        for (Entry& e : taken) {
            const Variant& inner = e.first;
            uint8_t g = 0;
            if (inner.group != 0 && inner.group <= other.names.size()) g = name(other.names[inner.group - 1]);
            Variant v;
            if (outer.group_states != 0) {
                v.group = outer.group;
                v.group_states = outer.group_states;
                if (g == outer.group && inner.group_states != 0) v.group_states |= inner.group_states;
            } else {
                v.group = g;
                v.group_states = inner.group_states;
            }
            v.states = inner.states | outer.states;
            v.dark = inner.dark || outer.dark;
            combined.emplace_back(v, std::move(e.second));
        }
        auto& list = entries.vec();
        for (Entry& e : combined) list.push_back(std::move(e));
    }
    for (const Binder& inner : other.binders) {
        bind(
            std::make_shared<const std::function<void(StyleRefinement&)>>([inner, outer](StyleRefinement& r) {
                StyleRefinement fresh;
                (*inner)(fresh);
                r.extend_as(outer, std::move(fresh));
            }));
    }
}

namespace {

using ::kiv_core::classes::hash_float;
using ::kiv_core::classes::hash_mix;

size_t bits(float v) { return std::bit_cast<uint32_t>(v); }
size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Colours compare bit for bit, so they hash by their bits; other numbers compare by value, so
// they hash by value (0 and -0 alike).
size_t color_hash(const AdaptiveColor& c) {
    size_t h = 0;
    for (float v : {c.light.h, c.light.s, c.light.l, c.light.a, c.dark.h, c.dark.s, c.dark.l, c.dark.a})
        h = hash_mix(h, bits(v));
    return h;
}

size_t shadow_hash(const effects::BoxShadow& s) {
    size_t h = hash_float(s.x);
    h = hash_mix(h, hash_float(s.y));
    h = hash_mix(h, hash_float(s.blur));
    h = hash_mix(h, hash_float(s.spread));
    h = hash_mix(h, s.color.value);
    return hash_mix(h, s.inset);
}

size_t length_hash(const ::kiv_core::style::LayoutLength& l) {
    const bool sized = l.kind == kiv_layout::LengthKind::Points || l.kind == kiv_layout::LengthKind::Percent;
    // Lengths compare NaN equal to NaN whatever its bits, so every NaN hashes alike.
    const size_t v = !sized ? 0 : l.value != l.value ? 0x7fc : hash_float(l.value);
    return hash_mix(size_t(l.kind), v);
}

// The parts of a value the style module's value hash reads, mixed the cheap way of this subsystem:
// refinements are hashed for the elements of every row of a long list, where a keyed hash per value
// cost more than the rest of the look-up. Equal values have equal parts, so equal hashes.
size_t value_parts_hash(const PropertyValue& value) {
    using Tag = PropertyValue::Tag;
    const size_t h = size_t(value.tag) + 1;
    switch (value.tag) {
    case Tag::Number:
    case Tag::Points:
    case Tag::Duration: return hash_mix(h, hash_float(value.as<float>()));
    case Tag::OptionalPoints: {
        const auto& v = value.as<std::optional<float>>();
        return hash_mix(h, v ? hash_float(*v) : 0x6b);
    }
    case Tag::Choice: {
        const auto& v = value.as<std::optional<bool>>();
        return hash_mix(h, v ? size_t(*v) + 1 : 0);
    }
    case Tag::Keyword: return hash_mix(h, value.as<uint8_t>());
    case Tag::Color: {
        const auto& v = value.as<std::optional<::kiv_core::style::Color>>();
        return hash_mix(h, v ? size_t(v->value) + 1 : 0);
    }
    case Tag::WithCurrentColor:
        return hash_mix(h, text_hash(value.as<::kiv_core::style::WithCurrentColorValue>().text));
    case Tag::FontWeight: {
        const auto& v = value.as<std::optional<uint16_t>>();
        return hash_mix(h, v ? size_t(*v) + 1 : 0);
    }
    default: return h;
    }
}

// The style module's value hash leaves lengths out, and lengths are what builder styles mostly
// differ in; without them refinements that differ only in a width would all share one bucket.
size_t value_hash(const PropertyValue& value) {
    size_t h = value_parts_hash(value);
    if (const auto* l = std::get_if<::kiv_core::style::LayoutLength>(&value.payload)) {
        h = hash_mix(h, length_hash(*l));
    } else if (const auto* o = std::get_if<std::optional<::kiv_core::style::LayoutLength>>(&value.payload)) {
        h = hash_mix(h, *o ? length_hash(**o) : 0x5f);
    }
    return h;
}

struct DeclarationHash {
    size_t operator()(const decl::Value& d) const { return hash_mix(size_t(d.key), value_hash(d.value)); }
    size_t operator()(const decl::Default& d) const { return hash_mix(size_t(d.key), value_hash(d.value)); }
    size_t operator()(const decl::Color& d) const { return hash_mix(size_t(d.key), color_hash(d.color)); }
    size_t operator()(const decl::TextSize& d) const { return text_hash(d.name); }
    size_t operator()(const decl::Shadow& d) const { return text_hash(d.name); }
    size_t operator()(const decl::InsetShadow& d) const { return text_hash(d.name); }
    size_t operator()(const decl::TextShadow& d) const { return text_hash(d.name); }
    size_t operator()(const decl::Shadows& d) const {
        if (!d.layers) return 0;
        size_t h = d.layers->size();
        for (const effects::BoxShadow& s : *d.layers) h = hash_mix(h, shadow_hash(s));
        return h;
    }
    size_t operator()(const decl::PartColor& d) const {
        return hash_mix(size_t(d.part), color_hash(d.color));
    }
    size_t operator()(const decl::RingWidth& d) const { return hash_float(d.width); }
    size_t operator()(const decl::RingOffsetWidth& d) const { return hash_float(d.width); }
    size_t operator()(const decl::RingInset&) const { return 0; }
    size_t operator()(const decl::InsetRingWidth& d) const { return hash_float(d.width); }
    size_t operator()(const decl::TextShadows& d) const {
        if (!d.shadows) return 0;
        size_t h = d.shadows->size();
        for (const auto& s : *d.shadows) {
            h = hash_mix(h, s.color.value);
            h = hash_mix(h, hash_float(s.offset_x));
            h = hash_mix(h, hash_float(s.offset_y));
            h = hash_mix(h, hash_float(s.blur));
        }
        return h;
    }
    size_t operator()(const decl::Transform& d) const { return hash_mix(d.op, hash_float(d.amount)); }
    size_t operator()(const decl::TransformNone&) const { return 0; }
    size_t operator()(const decl::TranslateNone&) const { return 0; }
    size_t operator()(const decl::ScaleNone&) const { return 0; }
    size_t operator()(const decl::RotateNone&) const { return 0; }
    size_t operator()(const decl::Origin& d) const {
        return hash_mix(hash_mix(d.x_kind, hash_float(d.x)), hash_mix(d.y_kind, hash_float(d.y)));
    }
    size_t operator()(const decl::Gradient& d) const {
        return hash_mix(size_t(d.kind) << 16 | size_t(d.sides[0]) << 8 | d.sides[1], hash_float(d.angle));
    }
    size_t operator()(const decl::BackgroundNone&) const { return 0; }
    size_t operator()(const decl::StopPosition& d) const { return hash_mix(d.stop, hash_float(d.position)); }
    size_t operator()(const decl::Filter& d) const {
        return hash_mix(size_t(d.function) << 8 | d.backdrop, hash_float(d.amount));
    }
    size_t operator()(const decl::FilterNone& d) const { return d.which; }
    size_t operator()(const decl::FontVariant& d) const { return size_t(d.set) << 8 | d.clear; }
    size_t operator()(const decl::DecorationLine& d) const { return d.lines; }
    size_t operator()(const decl::Transition& d) const { return d.properties; }
    size_t operator()(const decl::TransitionNone&) const { return 0; }
    size_t operator()(const decl::Duration& d) const { return hash_float(d.ms); }
    size_t operator()(const decl::Delay& d) const { return hash_float(d.ms); }
    size_t operator()(const decl::Easing& d) const {
        size_t h = 0;
        for (float v : d.points) h = hash_mix(h, hash_float(v));
        return h;
    }
    size_t operator()(const decl::EasingName& d) const { return text_hash(d.name); }
    size_t operator()(const decl::Animate& d) const { return d.preset ? *d.preset : 0x100; }
    size_t operator()(const decl::AnimationRecord& d) const {
        const auto& a = d.animation;
        size_t h = hash_mix(size_t(a.name), hash_float(a.duration));
        return hash_mix(h, hash_float(a.delay));
    }
    size_t operator()(const decl::GridTracks& d) const { return hash_mix(size_t(d.key), d.count); }
    size_t operator()(const decl::GridSpan& d) const { return hash_mix(size_t(d.key), d.count); }
    size_t operator()(const decl::Group& d) const { return text_hash(d.name); }
};

}  // namespace

size_t StyleRefinement::hash() const {
    size_t h = entries.size();
    for (const Entry& e : entries.items()) {
        const Variant& v = e.first;
        h = hash_mix(h,
                     size_t(v.states) << 32 | size_t(v.group_states) << 16 | size_t(v.group) << 1 | v.dark);
        h = hash_mix(h, e.second.index());
        h = hash_mix(h, std::visit(DeclarationHash{}, e.second));
    }
    h = hash_mix(h, names.size());
    for (std::string_view n : names) h = hash_mix(h, text_hash(n));
    return h;
}

bool StyleRefinement::operator==(const StyleRefinement& o) const {
    if (!(entries == o.entries)) return false;
    if (names != o.names) return false;
    if (binders.size() != o.binders.size()) return false;
    for (size_t i = 0; i < binders.size(); ++i)
        if (binders[i] != o.binders[i]) return false;
    return true;
}

void in_group(StyleRefinement& into, std::string_view group, uint16_t states) {
    in_group(into, group, states,
             [](StyleRefinement& r) { r.number(::kiv_core::style::StyleKey::Opacity, 1.0f); });
}

void in_group(StyleRefinement& into, std::string_view group, uint16_t states,
              const std::function<void(StyleRefinement&)>& fill) {
    StyleRefinement fresh;
    fill(fresh);
    Variant outer;
    outer.group = into.name(group);
    outer.group_states = states;
    into.extend_as(outer, std::move(fresh));
}

}  // namespace kiv_core::element::style
