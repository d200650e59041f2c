#pragma once
// The slider in character cells: the track is a row (or, vertical, a column) of line glyphs, heavy
// between the thumbs, and each thumb a "●" placed on its cell. The grid counts the cells the track
// line's layout gives room for; the track text and the thumb offsets follow the controller.

#include "kiv-base/slider/controller.h"

#include "kiv-core/element/builder/el_node.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv_base::slider {

struct SliderProps;

inline constexpr std::string_view EMPTY_H = "\u2500";  // ─
inline constexpr std::string_view FILLED_H = "\u2501";  // ━
inline constexpr std::string_view EMPTY_V = "\u2502";  // │
inline constexpr std::string_view FILLED_V = "\u2503";  // ┃
inline constexpr std::string_view THUMB_GLYPH = "\u25CF";  // ●

struct Grid {
    float cell_width = 0;
    float cell_height = 0;
    Signal<size_t> cells;

    // Under the calling owner, measured now; no cells yet.
    static Grid make();

    // The count of cells a track line of this length holds.
    size_t count(float length, bool horizontal) const;
    // The track text: heavy from the start thumb's cell (or the first) to the end thumb's, light
    // elsewhere, in the order the cells appear (reversed for right to left and for vertical).
    std::string track(const Ctl& ctl) const;
    // A thumb's offset in points from the track line's top-left corner.
    std::pair<float, float> thumb_at(const Ctl& ctl, Thumb thumb) const;
};

// The cell a fraction falls on among `cells` (halves away from zero).
size_t cell_of(double fraction, size_t cells);
// A track text in the glyphs of the axis: unchanged when horizontal; vertical, one glyph per line,
// heavy as ┃ and every other as │.
std::string axis_glyphs(std::string_view text, bool horizontal);

// The character-cell tree of a slider.
kiv_core::element::builder::ElNode grid_view(SliderProps& props, const Ctl& ctl, Memo<bool> dragging);

}  // namespace kiv_base::slider
