#pragma once
// The text elements of one terminal row. Narrow characters draw at the font's own advance; a
// character two cells wide is measured in the row's font and drawn with letter spacing that makes it
// exactly two cells, centred in them, so every character stays on the cell grid whatever widths the
// font gives wide glyphs. Neighbouring pieces of the same kind (and, when wide, the same measured
// width) share one element. A wide character standing in one cell (its second cell written over)
// is drawn centred on that cell with the spacing that keeps what follows on the grid.

#include "kiv-base/term/emulator.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kiv_base::term::segments {

using emulator::TerminalRun;

struct Segment {
    std::vector<TerminalRun> runs;
    // Left edge within the row and letter spacing (0: none), in points.
    float x = 0;
    float spacing = 0;
    // The font size the segment is drawn at, in points; 0: the row's.
    float font_size = 0;
    bool operator==(const Segment&) const = default;
};

// Measures a text in a font (a CSS font string), in points.
using Measure = std::function<float(std::string_view font, std::string_view text)>;

std::vector<Segment> segments(const std::vector<TerminalRun>& runs, float cell_advance, std::string_view font,
                              const Measure& measure);

// The cells a text occupies, and those a run occupies (one for a narrow run).
size_t cell_count(std::string_view text);
size_t cell_count(const TerminalRun& run);

}  // namespace kiv_base::term::segments
