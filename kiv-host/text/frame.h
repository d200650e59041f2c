#pragma once
// Lines set into a rectangle: each line is broken by the typesetter, placed by the paragraph style
// (alignment, minimum and maximum line height) and kept while it fits in the rectangle's height.

#include "kiv-host/text/typesetter.h"

#include <cstdint>
#include <vector>

namespace kiv_host::text {

struct FrameLine {
    LineRef line;
    double x = 0;  // origin: left end of the line
    double y = 0;  // origin: the baseline, measured upwards from the bottom of the rectangle
};

// The lines of [start, start + length) that fit in a rectangle of `width` by `height`. A first line that
// does not fit gives no lines at all.
std::vector<FrameLine> create_frame(const Typesetter& typesetter, uint32_t start, uint32_t length,
                                    double width, double height);

struct FrameSize {
    double width = 0;
    double height = 0;
};
// The size [start, start + length) needs at a width limit: the widest line (without hanging spaces) by
// the sum of the line heights.
FrameSize suggest_frame_size(const Typesetter& typesetter, uint32_t start, uint32_t length, double max_width,
                             double max_height);

// The height a line takes under the paragraph style, and how far its baseline sits below its top.
struct LineHeight {
    double height = 0;
    double baseline = 0;
};
LineHeight line_height(const Line& line, const ParagraphStyle& paragraph);

}  // namespace kiv_host::text
