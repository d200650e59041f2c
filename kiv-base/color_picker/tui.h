#pragma once
// The colour picker's parts drawn in character cells, for hosts that lay out in cells: the area as
// a grid of cells each painted with its own saturation and brightness (the current colour's cell
// shows "◆"), the slider as one row of cells sampled along the track (the current value's cell
// shows "│"), and a swatch filled with its colour. They keep the behaviour of the graphic parts:
// presses, drags, keys and accessibility actions change the picker's colour the same way.

#include "kiv-base/color_picker/color_picker.h"

#include <cstddef>
#include <functional>

namespace kiv_base::color_picker::tui {

// The grid's bounds: at most this many columns and rows, whatever the area's size.
inline constexpr size_t AREA_COLUMNS_MOST = 240;
inline constexpr size_t AREA_ROWS_MOST = 64;
// At most this many cells along a slider, whatever its width: each cell samples the track (an
// OKLCH sample is a gamut search), so a very wide track would cost that much on every change.
inline constexpr size_t SLIDER_CELLS_MOST = 240;

inline constexpr std::string_view AREA_THUMB = "\u25C6";    // ◆
inline constexpr std::string_view SLIDER_THUMB = "\u2502";  // │

// The character-cell area: the picker, the disabled rule and the label of the colour area.
ElNode area(Picker picker, std::function<bool()> is_disabled, Prop<std::optional<SharedString>> label);
// The character-cell slider: the slider's controller, its focus signal and its label.
ElNode slider(SliderCtl ctl, Signal<bool> focused, Prop<std::optional<SharedString>> label);
// The mark of the slider's current cell, of one cell's size.
ElNode thumb_mark(float width, float height);
// A swatch's fill: covers the swatch with its display colour.
ElNode swatch_fill(std::function<Hsla()> color);
// One cell of the area: its size, its background colour and its glyph, both bound.
ElNode color_cell(float width, float height, std::function<Hsla()> color, std::function<SharedString()> glyph);

// How many cells of `cell` points fit in `length` (a hundredth of a cell short still counts),
// at most `most`.
size_t cells_fitting(float length, float cell, size_t most);

}  // namespace kiv_base::color_picker::tui
