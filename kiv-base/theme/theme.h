#pragma once
// The design tokens every widget of the library is drawn from: 31 colours with a light and a dark
// value, a corner radius and two optional font families. A theme document ("cssVars" with the groups
// "theme", "light" and "dark" of CSS values, var() references allowed) is read leniently into a token
// set: only text that is not JSON is refused, every other problem is a warning and skips just the
// token concerned. Widgets read the `Theme` built from the tokens their runtime holds, cached per
// thread by the identity of the token handle.

#include "kiv-core/color/color.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/style/adaptive_color.h"

#include <tl/expected.hpp>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::element::tokens {
class Tokens;
}

namespace kiv_base::theme {

using kiv_core::element::SharedString;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::tokens::Tokens;

// A theme text that cannot be read at all (it is not JSON).
struct ThemeError {
    std::string message;
};
// "ThemeError(<message>)".
std::string debug_text(const ThemeError& error);

// The colour tokens, in the order of the colour fields of Theme.
inline constexpr size_t COLOR_COUNT = 31;
extern const std::array<std::string_view, COLOR_COUNT> COLOR_TOKENS;

// What widgets read: every colour resolved (the given tokens, else the default theme's, else zero).
struct Theme {
    std::optional<SharedString> font_sans;
    std::optional<SharedString> font_mono;
    // All tokens the theme was made from, also those no field below names.
    std::shared_ptr<const Tokens> tokens;
    AdaptiveColor background, foreground, card, card_foreground, popover, popover_foreground, primary,
        primary_foreground, secondary, secondary_foreground, muted, muted_foreground, accent,
        accent_foreground, destructive, border, input, ring, chart_1, chart_2, chart_3, chart_4, chart_5,
        sidebar, sidebar_foreground, sidebar_primary, sidebar_primary_foreground, sidebar_accent,
        sidebar_accent_foreground, sidebar_border, sidebar_ring;
    // Corner radius in pixels.
    float radius = 0.0f;

    struct Read;

    static std::shared_ptr<const Theme> of(std::shared_ptr<const Tokens> tokens);
    // The default theme, shared.
    static std::shared_ptr<const Theme> standard();
    // The default tokens with the document applied over them, and the warnings; so a document only
    // names the tokens it changes.
    static tl::expected<Read, std::string> from_json_lenient(std::string_view text);
    // The theme's token set (a copy: the held one is shared read-only).
    static Tokens into_tokens(const Theme& theme);

    // The colour field of COLOR_TOKENS[index].
    const AdaptiveColor& color(size_t index) const;
};

struct Theme::Read {
    std::shared_ptr<const Theme> theme;
    std::vector<std::string> warnings;
};

// The default theme's tokens, built once on first use; the program stops with "the default theme
// parses" if they cannot be.
const std::shared_ptr<const Tokens>& default_tokens();

// The theme of a token handle: this thread keeps the last theme it built and returns it again for the
// very same handle (an equal copy of the tokens builds a new one).
std::shared_ptr<const Theme> current(const std::shared_ptr<const Tokens>& tokens);
// The same for the runtime's current tokens; a reactive function calling it runs again when the core
// installs new tokens.
std::shared_ptr<const Theme> current();

// Applies a theme document to a token set in place, resolving var() references the document leaves
// open against the set as it was. The warnings, or the error when the text is not JSON.
tl::expected<std::vector<std::string>, ThemeError> apply(Tokens& tokens, std::string_view text);
// The reader itself: writes only into `target`, reads references the document does not define from
// `base`.
tl::expected<std::vector<std::string>, ThemeError> apply_onto(Tokens& target, const Tokens& base,
                                                              std::string_view text);

// How deep var() references may lead from one token to another before the token is given up.
inline constexpr size_t MAX_VAR_DEPTH = 64;

// Token name to CSS value text, for one appearance.
using Vars = std::map<std::string, std::string, std::less<>>;

// What the chains of references below each name of one appearance come to (theme.cpp).
struct VarChains;

// The state of resolving colours for one appearance during one reading: the names on the current
// path of references, and the colours (or no colour) already found, so a name is resolved once
// however often it is referred to. A name whose references lead to no cycle is worked out once,
// with how deep its chain goes, whatever depth it is met at, so that reading a long chain costs
// its length and not its length times the depth limit.
struct Resolving {
    struct Known {
        std::optional<kiv_core::color::Hsla> color;
        size_t height;  // the longest chain of var() below the name
    };
    std::set<std::string, std::less<>> visiting;
    std::map<std::string, Known, std::less<>> known;
    // The token being read, which a chain too deep is reported for.
    std::string root;
    // Built on first use from the vars being resolved.
    std::shared_ptr<VarChains> chains;
};

// One token name as a colour of one appearance: its value with var() references replaced, read as a
// CSS colour; a name the vars lack comes from base. No colour when the text is none; an error
// message for a cycle, a broken var() or references nested deeper than MAX_VAR_DEPTH (reported for
// the token being read, as kept colours count their own depth).
tl::expected<std::optional<kiv_core::color::Hsla>, std::string> resolve_color(std::string_view name,
                                                                              const Vars& vars,
                                                                              const Tokens& base, bool dark,
                                                                              Resolving& resolving);

// The tokens hook of the library's UI set: without text the default theme's tokens, with text those
// of from_json_lenient and its warnings, or its error.
tl::expected<std::pair<Tokens, std::vector<std::string>>, std::string> read_tokens(
    std::optional<std::string_view> text);

}  // namespace kiv_base::theme
