#pragma once
// Lines set into a rectangle: each line is broken by the typesetter, placed by the paragraph style
// (alignment, minimum and maximum line height) and kept while it fits in the rectangle's height.

#include "kiv-host/text/typesetter.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_host::text {

// One line as breaking found it, before it is built.
struct BrokenLine {
    uint32_t start = 0;
    uint32_t count = 0;
    LineMetrics metrics;
    double visible = 0;   // the line's advance without the spaces that hang at its end
    double trailing = 0;  // the advance of those spaces
};

// The lines of a typesetter's text from its start at one width, broken as far as they are asked for
// and kept: measuring a text and laying it out at the same width break it once. Used under whatever
// guards the typesetter.
class BrokenLines {
public:
    explicit BrokenLines(double width) : m_width(width) {}
    double width() const { return m_width; }
    // The line at `index`, breaking the text up to it; none past the text's last line.
    std::optional<BrokenLine> at(const Typesetter& typesetter, size_t index);

private:
    double m_width;
    std::vector<BrokenLine> m_lines;
    uint32_t m_next = 0;  // where the line after the last one kept starts
    bool m_done = false;
};

struct FrameLine {
    LineRef line;  // null when the frame was placed without building its lines: `build_line` makes it
    double x = 0;  // origin: left end of the line
    double y = 0;  // origin: the baseline, measured upwards from the bottom of the rectangle
    uint32_t start = 0;
    uint32_t length = 0;
    // What the built line reports: its typographic width and metrics, and its first run's attributes.
    double width = 0;
    LineMetrics metrics;
    AttributesRef first;
};

// The lines of [start, start + length) that fit in a rectangle of `width` by `height`. A first line that
// does not fit gives no lines at all.
std::vector<FrameLine> create_frame(const Typesetter& typesetter, uint32_t start, uint32_t length,
                                    double width, double height);
// The same from the start of the text with lines broken at `lines`' width, building only the lines
// whose width or metrics need it (justified, right-to-left or tabbed lines) when `build` is false.
std::vector<FrameLine> place_frame(const Typesetter& typesetter, BrokenLines& lines, uint32_t length,
                                   double height, bool build);
// The line a frame line placed without building stands for.
LineRef build_line(const Typesetter& typesetter, const FrameLine& line);

struct FrameSize {
    double width = 0;
    double height = 0;
};
// The size [start, start + length) needs at a width limit: the widest line (without hanging spaces) by
// the sum of the line heights.
FrameSize suggest_frame_size(const Typesetter& typesetter, uint32_t start, uint32_t length, double max_width,
                             double max_height);
// The same from the start of the text with lines broken at `lines`' width.
FrameSize frame_size(const Typesetter& typesetter, BrokenLines& lines, uint32_t length, double max_height);

// The height a line takes under the paragraph style, and how far its baseline sits below its top.
struct LineHeight {
    double height = 0;
    double baseline = 0;
};
LineHeight line_height(const Line& line, const ParagraphStyle& paragraph);

}  // namespace kiv_host::text
