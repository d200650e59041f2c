#pragma once
// Drawing with text glyphs, for hosts that lay out in character cells (the idiom scripts call
// "terminal"): there a widget cannot draw a border, a circle or a filled track, so it draws marks
// such as "[✓]" and "(●)", rules of "─" that fill their width, block quotes with a "▎" bar, and the
// bars of progress indicators and sliders. Every builder here returns an ordinary element tree; the
// colours come from the current theme, so a theme or appearance change recolours them.
//
// The glyph strings are plain functions of cell counts. The elements that fill their width learn
// it from their own layout and keep the cell count in a signal written only on a real change, so
// their text is rebuilt only when another glyph fits, not on every layout.
//
// The namespace is `terminal`, after that idiom: callers read `terminal::rule_line()` as the rule
// of the cell idiom.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/style/adaptive_color.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kiv_base::terminal {

using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::reactive::IntoReactive;
using kiv_core::element::reactive::Reactive;
using kiv_core::element::reactive::reactive_of;
using kiv_core::element::style::AdaptiveColor;

// --- glyphs ---

inline constexpr std::string_view LIGHT_LINE = "\u2500";  // ─
inline constexpr std::string_view HEAVY_LINE = "\u2501";  // ━
inline constexpr std::string_view QUOTE_GLYPH = "\u258E";  // ▎
// The pressable arrow that opens a trigger's popup.
inline constexpr std::string_view ARROW_GLYPH = "\u25BE";  // ▾
// The style group every mark slot joins, so a trigger's classes can style its marks together.
inline constexpr std::string_view MARK_SLOT_GROUP = "kiv-mark-slot";

// --- tones and marks ---

// The colour (and weight) of one run of glyphs: 0 the foreground, 1 the foreground in bold, 2 the
// muted foreground, 3 and above the accent blue that is the same in both appearances.
using Tone = uint8_t;

struct Run {
    std::string_view text;
    Tone tone = 0;
    bool operator==(const Run&) const = default;
};

// A control's mark: three runs drawn left to right, such as "(", "●", ")".
using Mark = std::array<Run, 3>;

inline constexpr Mark RADIO_OFF = {Run{"(", 2}, Run{" ", 2}, Run{")", 2}};
inline constexpr Mark RADIO_ON = {Run{"(", 0}, Run{"\u25CF", 3}, Run{")", 0}};
inline constexpr Mark BOX_OFF = {Run{"[", 2}, Run{" ", 2}, Run{"]", 2}};
inline constexpr Mark BOX_ON = {Run{"[", 0}, Run{"\u2713", 3}, Run{"]", 0}};
inline constexpr Mark BOX_MIXED = {Run{"[", 0}, Run{"\u2013", 3}, Run{"]", 0}};

const Mark& radio_mark(bool selected);
// Check boxes and switches; indeterminate wins over on.
const Mark& box_mark(bool on, bool indeterminate = false);

// The colour of a tone under the current theme (a reactive read of the theme).
AdaptiveColor tone_color(Tone tone);
// The fixed accent of tones 3 and above: hsl(217°, 91%, 60%), opaque.
AdaptiveColor accent_color();

// --- cells ---

// How many cells of width `cell` fit in `width`: floor(width / cell + 0.01), so a width a rounding
// short of a whole cell still counts it; 0 for a cell width that is not positive.
size_t cells_in(float width, float cell);
// How many text lines of height `line` fit in `height`, by the same rule.
size_t rows_in(float height, float line);
// The width of one cell: the host's cell width when it lays out in cells, else the width of "0" in
// the default font.
float cell_width();
// The height of one text line: the height of "0" in the default font.
float line_height();

// --- glyph strings ---

// `cells` light line glyphs: the text of a horizontal rule.
std::string rule(size_t cells);
// `cells` glyphs, the first `filled` heavy, the rest light.
std::string progress_bar(size_t cells, size_t filled);
// `cells` glyphs, heavy strictly between `end - segment` and `end`: as `end` runs from 0 to
// cells + segment, a heavy segment enters at the left and leaves at the right.
std::string progress_indeterminate(size_t cells, size_t segment, size_t end);
// `cells` glyphs, heavy from `lo` to `hi` inclusive (none when lo > hi).
std::string slider_track(size_t cells, size_t lo, size_t hi);
// `rows` quote bars (at least one), one per line.
std::string quote_rows(size_t rows);

// A bar text cut in three at a glyph: the leading run of the glyph, the text up to its next
// occurrence, and the rest. A light-heavy-light bar cut at the light line gives the three parts a
// progress bar or slider colours apart.
struct Runs {
    std::string lead;
    std::string middle;
    std::string tail;
    bool operator==(const Runs&) const = default;
};
Runs split_run(std::string_view text, std::string_view glyph);

// --- elements ---
// Each builder that takes a reactive value also takes it in any reactive form (a value, a closure,
// a signal, a memo or a prop).

// Which mark a control shows now; read reactively, so the mark follows the control's props.
using MarkState = std::function<const Mark&()>;
// A row of the mark's three runs, each in its tone's colour, then one space before the label.
ElNode mark_view(MarkState state);
// The label beside a mark: in cells, a box that takes the room left and may shrink below its
// content's width; otherwise the children unchanged.
ElNode beside_mark(bool terminal, ElNode children);
// A text before the content, which takes the rest of the row (a region is wrapped so it can).
ElNode after_lead(Reactive<SharedString> lead, ElNode content);
template <IntoReactive<SharedString> L>
    requires(!std::is_same_v<std::decay_t<L>, Reactive<SharedString>>)
ElNode after_lead(L&& lead, ElNode content) {
    return after_lead(reactive_of<SharedString>(std::forward<L>(lead)), std::move(content));
}

// The text of a rule for a cell count.
using RuleFn = std::function<std::string(size_t)>;
// A horizontal rule one line high whose glyphs fill its width, in the colour given (else the
// inherited text colour).
ElNode line_colored(RuleFn glyphs, std::optional<Reactive<AdaptiveColor>> color = std::nullopt);
// A light rule in the theme's border colour.
ElNode rule_line();

// The three coloured runs of a one-line bar for a cell count, and the colour of each run.
using RunsFn = std::function<Runs(size_t)>;
using ColorFn = std::function<AdaptiveColor()>;
ElNode filled_line(RunsFn runs, std::array<ColorFn, 3> colors);

// The vertical bar of a block quote: as many bars as text lines fit in its height, at least one.
ElNode quote_bar();
// The content with a quote bar beside it, as tall as the content.
ElNode quoted(ElNode content);

// Makes `element` a mark slot three cells wide and one line high showing `glyph`, muted, or in the
// accent blue while `active` holds. Not focusable.
ElNode mark_slot(ElNode element, SharedString glyph, Reactive<bool> active);
template <IntoReactive<bool> A>
    requires(!std::is_same_v<std::decay_t<A>, Reactive<bool>>)
ElNode mark_slot(ElNode element, SharedString glyph, A&& active) {
    return mark_slot(std::move(element), std::move(glyph), reactive_of<bool>(std::forward<A>(active)));
}
// The marks at the right edge of a trigger (its parent): `region` (a clear mark, say), then the
// arrow mark, hidden from assistive technology, whose press runs `on_press`.
ElNode trigger_marks(ElNode region, Reactive<bool> active, std::function<void()> on_press);
template <IntoReactive<bool> A>
    requires(!std::is_same_v<std::decay_t<A>, Reactive<bool>>)
ElNode trigger_marks(ElNode region, A&& active, std::function<void()> on_press) {
    return trigger_marks(std::move(region), reactive_of<bool>(std::forward<A>(active)), std::move(on_press));
}

}  // namespace kiv_base::terminal
