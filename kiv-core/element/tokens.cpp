#include "kiv-core/element/tokens.h"

#include <fmt/format.h>

namespace kiv_core::element::tokens {

namespace {

template <typename V>
const V* find(const NameMap<V>& map, std::string_view name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

template <typename V>
void put(NameMap<V>& map, std::string_view name, V value) {
    auto it = map.find(name);
    if (it != map.end()) {
        it->second = std::move(value);
    } else {
        map.emplace(std::string(name), std::move(value));
    }
}

template <typename V>
void write_over(NameMap<V>& into, const NameMap<V>& from) {
    for (const auto& [name, value] : from) into.insert_or_assign(name, value);
}

}  // namespace

std::optional<Token> Tokens::get(std::string_view name) const {
    if (const AdaptiveColor* c = find(m_colors, name)) return Token(std::in_place_index<0>, *c);
    if (const float* n = find(m_numbers, name)) return Token(std::in_place_index<1>, *n);
    if (const SharedString* f = find(m_fonts, name)) return Token(std::in_place_index<2>, *f);
    return std::nullopt;
}

std::optional<AdaptiveColor> Tokens::color(std::string_view name) const {
    const AdaptiveColor* c = find(m_colors, name);
    return c ? std::optional<AdaptiveColor>(*c) : std::nullopt;
}

std::optional<float> Tokens::number(std::string_view name) const {
    const float* n = find(m_numbers, name);
    return n ? std::optional<float>(*n) : std::nullopt;
}

const SharedString* Tokens::font(std::string_view name) const { return find(m_fonts, name); }

void Tokens::set_color(std::string_view name, const AdaptiveColor& color) { put(m_colors, name, color); }

void Tokens::set_number(std::string_view name, float number) { put(m_numbers, name, number); }

void Tokens::set_font(std::string_view name, std::string_view family) {
    // A fresh shared block, so the set never borrows text that may not outlive it.
    put(m_fonts, name, SharedString(family));
}

Tokens Tokens::over(const Tokens& base) const {
    Tokens result = base;
    write_over(result.m_colors, m_colors);
    write_over(result.m_numbers, m_numbers);
    write_over(result.m_fonts, m_fonts);
    return result;
}

Tokens ThemeTokens::laid_over_base(Tokens parsed) const {
    if (!base) return parsed;
    return parsed.over(*base);
}

std::optional<Tokens> ThemeTokens::of(std::string_view text) const {
    if (!parse) return std::nullopt;
    auto parsed = parse(text);
    if (!parsed) return std::nullopt;
    return laid_over_base(std::move(parsed->tokens));
}

std::optional<tl::expected<Tokens, std::string>> ThemeTokens::checked(std::string_view text) const {
    if (!parse) return std::nullopt;
    auto parsed = parse(text);
    if (!parsed) return tl::expected<Tokens, std::string>(tl::unexpect, std::move(parsed.error()));
    if (!parsed->warnings.empty()) {
        return tl::expected<Tokens, std::string>(tl::unexpect, fmt::format("{}", fmt::join(parsed->warnings, "; ")));
    }
    return tl::expected<Tokens, std::string>(laid_over_base(std::move(parsed->tokens)));
}

}  // namespace kiv_core::element::tokens
