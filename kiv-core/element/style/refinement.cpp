#include "kiv-core/element/style/refinement.h"

#include "kiv-core/css/shadow.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/parse.h"

#include <algorithm>
#include <cmath>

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
        m_list = std::make_shared<std::vector<Entry>>();
        m_list->reserve(8);
    } else if (m_list.use_count() > 1) {
        m_list = std::make_shared<std::vector<Entry>>(*m_list);
    }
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
        log::warn("kiv_core::element::style", "invalid value for style `{}`: {}", ::kiv_core::style::style_key_name(key),
                  text);
        return;
    }
    push(decl::Value{key, std::move(*v)});
}

void StyleRefinement::color(std::span<const StyleKey> keys, const AdaptiveColor& color) {
    for (StyleKey key : keys) push(decl::Color{key, color});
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
    auto& list = out.entries.vec();
    list.reserve(entries.size() + binders.size());
    for (const Entry& e : entries.items()) list.push_back(e);
    for (const Binder& b : binders) (*b)(out);
    return out;
}

void StyleRefinement::extend_as(Variant outer, StyleRefinement other) {
    if (!other.entries.is_empty()) {
        // Interning may stop the program; the entries are combined first so that a half-merged
        // list is never left behind by anything but that stop.
        std::vector<Entry> combined;
        combined.reserve(other.entries.size());
        for (const Entry& e : other.entries.items()) {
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
            combined.emplace_back(v, e.second);
        }
        auto& list = entries.vec();
        for (Entry& e : combined) list.push_back(std::move(e));
    }
    for (Binder& inner : other.binders) {
        bind(std::make_shared<const std::function<void(StyleRefinement&)>>([inner, outer](StyleRefinement& r) {
            StyleRefinement fresh;
            (*inner)(fresh);
            r.extend_as(outer, std::move(fresh));
        }));
    }
}

bool StyleRefinement::operator==(const StyleRefinement& o) const {
    if (!(entries == o.entries)) return false;
    if (names != o.names) return false;
    if (binders.size() != o.binders.size()) return false;
    for (size_t i = 0; i < binders.size(); ++i)
        if (binders[i] != o.binders[i]) return false;
    return true;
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
