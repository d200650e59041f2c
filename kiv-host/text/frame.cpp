#include "kiv-host/text/frame.h"

#include "kiv-host/text/unicode.h"

#include <algorithm>
#include <cmath>

namespace kiv_host::text {

namespace {

double flush_of(const ParagraphStyle& paragraph, bool rtl) {
    switch (paragraph.alignment) {
    case TextAlignment::Left:
    case TextAlignment::Justified: return 0;
    case TextAlignment::Right: return 1;
    case TextAlignment::Center: return 0.5;
    case TextAlignment::Natural: return rtl ? 1 : 0;
    }
    return 0;
}

}  // namespace

namespace {

LineHeight line_height(double ascent, double descent, double leading, const ParagraphStyle& paragraph) {
    double natural = ascent + descent + leading;
    double height = natural;
    if (paragraph.min_line_height > 0) height = std::max(height, paragraph.min_line_height);
    if (paragraph.max_line_height > 0) height = std::min(height, paragraph.max_line_height);
    // Room added or taken by the line height is shared evenly above and below the glyphs.
    return {height, ascent + (height - natural) * 0.5};
}

}  // namespace

LineHeight line_height(const Line& line, const ParagraphStyle& paragraph) {
    return line_height(line.ascent(), line.descent(), line.leading(), paragraph);
}

std::vector<FrameLine> create_frame(const Typesetter& typesetter, uint32_t start, uint32_t length,
                                    double width, double height) {
    std::vector<FrameLine> lines;
    uint32_t end = std::min(typesetter.length(), start + length);
    const ParagraphStyle& paragraph = typesetter.string().paragraph;
    double flush = flush_of(paragraph, typesetter.paragraph_rtl());
    double top = 0;
    for (uint32_t pos = start; pos < end;) {
        uint32_t count = std::min(typesetter.suggest_line_break(pos, width), end - pos);
        if (count == 0) break;
        LineRef line = typesetter.create_line(pos, count);
        LineHeight lh = line_height(*line, paragraph);
        if (top + lh.height > height + fit_slack) break;
        // Justified text fills every line but the last of a paragraph.
        bool paragraph_end = pos + count >= typesetter.length() ||
                             is_line_separator(typesetter.string().text[pos + count - 1]);
        if (paragraph.alignment == TextAlignment::Justified && !paragraph_end)
            line = typesetter.create_justified_line(pos, count, width);
        // A line too wide for the box starts at its left edge; only hanging whitespace may stick out.
        double hanging = line->whitespace_hangs_left() ? line->trailing_whitespace_width() : 0.0;
        double x = std::max(-hanging, line->pen_offset_for_flush(flush, width));
        lines.push_back({line, x, height - (top + lh.baseline)});
        top += lh.height;
        pos += count;
    }
    return lines;
}

FrameSize suggest_frame_size(const Typesetter& typesetter, uint32_t start, uint32_t length, double max_width,
                             double max_height) {
    FrameSize size;
    uint32_t end = std::min(typesetter.length(), start + length);
    const ParagraphStyle& paragraph = typesetter.string().paragraph;
    for (uint32_t pos = start; pos < end;) {
        uint32_t count = std::min(typesetter.suggest_line_break(pos, max_width), end - pos);
        if (count == 0) break;
        // Sizing needs only the metrics and the width of each line, not the line itself.
        LineMetrics m = typesetter.line_metrics(pos, pos + count);
        LineHeight lh = line_height(m.ascent, m.descent, m.leading, paragraph);
        if (size.height + lh.height > max_height + fit_slack) break;
        size.width = std::max(size.width, typesetter.visible_width(pos, pos + count));
        size.height += lh.height;
        pos += count;
    }
    return size;
}

}  // namespace kiv_host::text
