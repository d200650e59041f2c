#pragma once
// One laid-out line: glyph runs in visual order, each of one font, one direction and one attribute set,
// with glyph positions relative to the line's origin (on the baseline, at the left end of the line).

#include "kiv-host/text/attributed_string.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kiv_host::text {

struct Run {
    AttributesRef attributes;
    FaceRef face;  // the face the glyphs come from (the font's own or a fallback)
    double font_size = 0;
    uint32_t start = 0;  // UTF-16 range of the text the run shows
    uint32_t end = 0;
    bool rtl = false;
    bool token = false;  // part of a truncation token, standing in for [start, end)
    double x = 0;        // left edge from the line origin
    double width = 0;    // sum of the advances
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    std::vector<uint32_t> glyphs;
    std::vector<double> xs;  // glyph origins from the line origin
    std::vector<double> ys;  // upwards
    std::vector<double> advances;
    std::vector<uint32_t> indices;  // UTF-16 offset each glyph stands for
};

class Line {
public:
    // Lays out runs (already in visual order) from x = 0, for the text [start, start + length); `stops`
    // marks the offsets a caret may stand at, from `start` to the end inclusive. The line's trailing
    // whitespace hangs at its left end in a right-to-left paragraph, else at its right end.
    Line(std::vector<Run> runs, uint32_t start, uint32_t length, std::vector<bool> stops,
         double trailing_whitespace, bool whitespace_hangs_left = false);

    const std::vector<Run>& runs() const { return m_runs; }
    uint32_t start() const { return m_start; }
    uint32_t length() const { return m_length; }
    // Typographic bounds: the sum of all advances and the largest ascent, descent and leading.
    double width() const { return m_width; }
    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }
    double leading() const { return m_leading; }
    double trailing_whitespace_width() const { return m_trailing_whitespace; }
    bool whitespace_hangs_left() const { return m_whitespace_hangs_left; }

    // The caret's x for an offset (the leading edge of the character there; the trailing edge of the
    // line's last character for the end).
    double offset_for_index(uint32_t index) const;
    // The offset whose caret is closest to x.
    uint32_t index_for_position(double x) const;
    // How far to move the line so that it sits flush (0 left, 0.5 centre, 1 right) in `width`, leaving
    // its trailing whitespace out.
    double pen_offset_for_flush(double flush, double width) const;

private:
    std::vector<Run> m_runs;
    uint32_t m_start = 0;
    uint32_t m_length = 0;
    double m_width = 0;
    double m_ascent = 0;
    double m_descent = 0;
    double m_leading = 0;
    double m_trailing_whitespace = 0;
    bool m_whitespace_hangs_left = false;
    std::vector<double> m_carets;  // per offset in [start, end]
    std::vector<bool> m_stops;
};

using LineRef = std::shared_ptr<const Line>;

}  // namespace kiv_host::text
