#pragma once
// One terminal row: a layer of background boxes for the runs that have a background, a layer of
// text segments on the cell grid, and the cursor box. Also the colour resolution of the emulator's
// colours, the font string and the cache of measured widths.

#include "kiv-base/term/emulator.h"

#include "kiv-core/color/color.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/style/adaptive_color.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_base::theme {
struct Theme;
}
namespace kiv_core::element::builder {
class Position;
}

namespace kiv_base::term {
struct Term;
}

namespace kiv_base::term::row {

using emulator::TerminalColor;
using emulator::TerminalRun;
using emulator::TerminalStyle;
using kiv_core::element::style::AdaptiveColor;

// The most (font, text) widths the per-thread cache keeps; the least recently used goes first.
inline constexpr size_t MAX_ADVANCES = 4096;

// A palette entry or a direct colour as the framework's colour; `Default` has none.
kiv_core::color::Hsla color(TerminalColor c);
// The text colour and background of a style, swapped for inverse (the theme's background and
// foreground standing in for default colours).
std::pair<std::optional<AdaptiveColor>, std::optional<AdaptiveColor>> colors(const TerminalStyle& style,
                                                                             const theme::Theme& theme);

// The family: the given one, else the theme's monospace font, else "monospace".
std::string font_family(const std::optional<std::string>& family, const theme::Theme& theme);
// The CSS font string: "13px monospace", or the size and the family in double quotes.
std::string font_css(std::string_view family, float size);
// The width of `text` in `font`, measured once per thread while it stays in the cache.
float advance(std::string_view font, std::string_view text);
size_t advances_cached();

// The span of one run: its text colour, weight, slant, lines and opacity.
kiv_core::element::builder::ElNode run_view(const TerminalRun& run);
// The list item for the line at the position.
kiv_core::element::builder::ElNode row(const Term& term, const kiv_core::element::builder::Position& position);

}  // namespace kiv_base::term::row
