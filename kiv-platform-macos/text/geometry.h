#pragma once
// Geometry of laid-out lines for hit testing and highlights: the box of every line, and which
// character lies under a point of a drawn text.

#include "kiv-platform-macos/text/engine.h"

#include <optional>
#include <utility>
#include <vector>

namespace kiv_platform_macos::text {

struct LineBox {
    kiv_host::text::LineRef line;
    int64_t start = 0;
    int64_t end = 0;
    int64_t end_before_break = 0;
    double x = 0;
    double top = 0;
    double bottom = 0;
    double leading = 0;
    double width = 0;

    // The spans (left, right) of this line that cover [s, e). A range that goes on past the line reaches
    // the visual end of the line's text; spans of mixed-direction lines stay apart where they are apart.
    std::vector<std::pair<double, double>> spans(int64_t s, int64_t e) const;
};

std::vector<LineBox> line_boxes(const LaidLines& laid);

// The character under a point of a drawn text whose layout sits at `origin` in the view: the nearest
// line within 4 points, and on it the character whose extent holds the point; none past a line's end.
std::optional<uint32_t> char_at(const kiv_core::text::TextLayout& layout,
                                kiv_core::geometry::Point<float> origin, double x, double y);

}  // namespace kiv_platform_macos::text
