#pragma once
// The named scales that utility classes refer to (breakpoints, palette, sizes, shadows, easing…),
// with the application's extension read leniently from JSON, and the design tokens in the form
// class strings can name them.

#include "kiv-core/classes/effect_types.h"
#include "kiv-core/classes/variants.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/style/adaptive_color.h"

#include <tl/expected.hpp>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_core::element::tokens {
class Tokens;
}

namespace kiv_core::classes {

// Hash for the subsystem's string-keyed maps: the keys are class-vocabulary names, never hostile,
// so a fast non-cryptographic hash serves; heterogeneous lookup avoids a string per probe.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept;
};
template <typename V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

template <typename V>
const V* find_name(const NameMap<V>& map, std::string_view name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

using Ease = std::array<float, 4>;

// Design tokens as class strings look them up.
struct ClassTokens {
    NameMap<element::style::AdaptiveColor> colors;
    NameMap<float> numbers;
    NameMap<element::SharedString> fonts;

    // The colour, number and font tokens of an application's token set, copied into the maps
    // (font names shared, not copied).
    static ClassTokens new_(const element::tokens::Tokens& tokens);

    static bool same_names(const ClassTokens& a, const ClassTokens& b);
    // Equal colour maps, number maps of equal size with equal values, equal font texts.
    static bool same_values(const ClassTokens& a, const ClassTokens& b);
    // The utility with its token references replaced by literal values for the scheme; absent when
    // it names no token or an unknown one.
    static std::optional<std::string> substitute(const ClassTokens& tokens, std::string_view utility, bool dark);
};

// The process-wide empty token set used wherever the theme has none.
const std::shared_ptr<const ClassTokens>& default_tokens();


struct FontSize {
    float size = 0;
    std::optional<float> line_height;
    friend bool operator==(const FontSize&, const FontSize&) = default;
};

using ShadowList = std::vector<effects::BoxShadow>;
using TextShadowList = std::vector<TextShadow>;

// The error of a theme text that is not JSON: the JSON reader's message.
struct ThemeError {
    std::string message;
    const std::string& to_string() const { return message; }
};

struct Theme {
    std::vector<Breakpoint> breakpoints;
    NameMap<Color> colors;
    NameMap<float> containers;
    NameMap<FontSize> font_sizes;
    NameMap<uint16_t> font_weights;
    NameMap<std::optional<std::string>> font_families;
    NameMap<float> tracking;
    NameMap<float> leading;
    NameMap<float> radii;
    NameMap<ShadowList> shadows;
    NameMap<ShadowList> inset_shadows;
    NameMap<ShadowList> drop_shadows;
    NameMap<TextShadowList> text_shadows;
    NameMap<float> blur;
    NameMap<float> perspective;
    NameMap<float> aspect;
    NameMap<Ease> ease;
    std::shared_ptr<const ClassTokens> tokens;
    float spacing = 4;
    float rem = 16;
    float default_duration = 150;
    Ease default_ease{0.4f, 0.0f, 0.2f, 1.0f};

    static Theme default_theme();

    struct Extended;
    // Extends the built-in theme from a JSON object, one warning per entry it cannot use.
    static tl::expected<Extended, ThemeError> from_json_lenient(std::string_view text);

    std::optional<Color> color(std::string_view name) const;
    const Breakpoint* breakpoint(std::string_view name) const;
    // The tokens in force: the theme's, or the empty default set.
    const ClassTokens& tokens_in_force() const;
};

struct Theme::Extended {
    Theme theme;
    std::vector<std::string> warnings;
};

}  // namespace kiv_core::classes
