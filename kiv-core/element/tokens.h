#pragma once
// The named colours, numbers and font families of an application's look. A set is built once (by a
// theme reader, by laying one set over another, or by code writing its theme) and then shared
// read-only behind an atomically counted handle; a theme change builds a new set instead of editing
// the shared one.

#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/style/refinement.h"

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::element::tokens {

using style::AdaptiveColor;

// Token names come from the application's own theme, never from hostile input, so the framework's
// fast text hash serves; heterogeneous lookup spares a string per probe.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return static_cast<size_t>(value::text_hash(name)); }
};
template <typename V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

// One looked-up token: a colour, a number or a font family, in that order of precedence.
using Token = std::variant<AdaptiveColor, float, SharedString>;

class Tokens {
public:
    // The first of colour, number, font carrying the name.
    std::optional<Token> get(std::string_view name) const;
    std::optional<AdaptiveColor> color(std::string_view name) const;
    std::optional<float> number(std::string_view name) const;
    // Borrowed from the set; null when absent.
    const SharedString* font(std::string_view name) const;

    // Each replaces an existing entry of the same name.
    void set_color(std::string_view name, const AdaptiveColor& color);
    void set_number(std::string_view name, float number);
    void set_font(std::string_view name, std::string_view family);

    // A new set holding `base`'s entries with this set's entries written over them, map by map.
    Tokens over(const Tokens& base) const;

    // The entries of one map, in no defined order.
    const NameMap<AdaptiveColor>& colors() const { return m_colors; }
    const NameMap<float>& numbers() const { return m_numbers; }
    const NameMap<SharedString>& fonts() const { return m_fonts; }

private:
    NameMap<AdaptiveColor> m_colors;
    NameMap<float> m_numbers;
    NameMap<SharedString> m_fonts;
};

// Turns a theme text into a token set laid over a base set. The text format is the parse function's;
// without one there is no theme support.
struct ThemeTokens {
    struct Parsed {
        Tokens tokens;
        std::vector<std::string> warnings;
    };
    using Parse = std::function<tl::expected<Parsed, std::string>(std::string_view text)>;

    Parse parse;
    std::shared_ptr<const Tokens> base;

    // Accepts a theme with warnings (they are dropped); nothing when the text is rejected.
    std::optional<Tokens> of(std::string_view text) const;
    // Refuses a theme with warnings: the error is the parse's own or the warnings joined with "; ".
    std::optional<tl::expected<Tokens, std::string>> checked(std::string_view text) const;

private:
    Tokens laid_over_base(Tokens parsed) const;
};

}  // namespace kiv_core::element::tokens
