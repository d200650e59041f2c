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

LineHeight line_height(const LineMetrics& m, const ParagraphStyle& paragraph) {
    double natural = m.ascent + m.descent + m.leading;
    double height = natural;
    if (paragraph.min_line_height > 0) height = std::max(height, paragraph.min_line_height);
    if (paragraph.max_line_height > 0) height = std::min(height, paragraph.max_line_height);
    // Room added or taken by the line height is shared evenly above and below the glyphs.
    return {height, m.ascent + (height - natural) * 0.5};
}

LineMetrics metrics_of(const Line& line) { return {line.ascent(), line.descent(), line.leading()}; }

// A line to place: where it breaks, and whether it was cut short of its break by the end of the range
// (its width and trailing spaces are then only known by building it).
struct Next {
    BrokenLine line;
    bool cut = false;
};

// The line at `index` of `lines` cut to end at `end`; none when it starts at or past `end`.
std::optional<Next> next_of(const Typesetter& typesetter, BrokenLines& lines, size_t index, uint32_t end) {
    std::optional<BrokenLine> line = lines.at(typesetter, index);
    if (!line || line->start >= end) return std::nullopt;
    if (line->start + line->count <= end) return Next{*line, false};
    line->count = end - line->start;
    line->metrics = typesetter.line_metrics(line->start, end);
    line->visible = typesetter.visible_width(line->start, end);
    return Next{*line, true};
}

// Places lines one under another from the top while they fit in `height`; `next(index, position)`
// gives the line at that index, starting at that position, or none after the last.
template <typename NextLine>
std::vector<FrameLine> place(const Typesetter& typesetter, NextLine next, double width, double height,
                             bool build) {
    std::vector<FrameLine> lines;
    lines.reserve(8);
    const ParagraphStyle& paragraph = typesetter.string().paragraph;
    const std::u16string& text = typesetter.string().text;
    double flush = flush_of(paragraph, typesetter.paragraph_rtl());
    double top = 0;
    uint32_t pos = 0;
    for (size_t index = 0;; ++index) {
        std::optional<Next> broken = next(index, pos);
        if (!broken) break;
        const uint32_t start = broken->line.start, count = broken->line.count;
        std::optional<LineSummary> summary;
        if (!build && !broken->cut) summary = typesetter.summarize_line(start, start + count);
        LineRef line;
        if (!summary) line = typesetter.create_line(start, count);
        LineMetrics metrics = line ? metrics_of(*line) : summary->metrics;
        LineHeight lh = line_height(metrics, paragraph);
        if (top + lh.height > height + fit_slack) break;
        // Justified text fills every line but the last of a paragraph.
        bool paragraph_end =
            start + count >= typesetter.length() || is_line_separator(text[start + count - 1]);
        if (paragraph.alignment == TextAlignment::Justified && !paragraph_end)
            line = typesetter.create_justified_line(start, count, width);
        FrameLine f;
        f.start = start;
        f.length = count;
        f.metrics = metrics;
        double hanging = 0;
        double offset = 0;
        if (line) {
            // A line too wide for the box starts at its left edge; only hanging whitespace may stick out.
            if (line->whitespace_hangs_left()) hanging = line->trailing_whitespace_width();
            offset = line->pen_offset_for_flush(flush, width);
            f.width = line->width();
            if (!line->runs().empty()) f.first = line->runs().front().attributes;
        } else {
            // As the built line would place itself: left to right, its trailing spaces hanging right.
            double visible = summary->width - broken->line.trailing;
            offset = (width - visible) * std::clamp(flush, 0.0, 1.0);
            f.width = summary->width;
            f.first = std::move(summary->first);
        }
        f.line = std::move(line);
        f.x = std::max(-hanging, offset);
        f.y = height - (top + lh.baseline);
        lines.push_back(std::move(f));
        top += lh.height;
        pos = start + count;
    }
    return lines;
}

}  // namespace

std::optional<BrokenLine> BrokenLines::at(const Typesetter& typesetter, size_t index) {
    // Most texts are a few lines: room for those at once.
    if (m_lines.empty()) m_lines.reserve(8);
    while (m_lines.size() <= index && !m_done) {
        LineFit fit = typesetter.fit_line(m_next, m_width);
        if (fit.count == 0) {
            m_done = true;
            break;
        }
        m_lines.push_back({m_next, fit.count, typesetter.line_metrics(m_next, m_next + fit.count),
                           fit.visible, fit.trailing});
        m_next += fit.count;
    }
    if (index >= m_lines.size()) return std::nullopt;
    return m_lines[index];
}

LineHeight line_height(const Line& line, const ParagraphStyle& paragraph) {
    return line_height(metrics_of(line), paragraph);
}

std::vector<FrameLine> create_frame(const Typesetter& typesetter, uint32_t start, uint32_t length,
                                    double width, double height) {
    uint32_t end = std::min(typesetter.length(), start + length);
    auto next = [&](size_t index, uint32_t pos) -> std::optional<Next> {
        if (index == 0) pos = start;
        if (pos >= end) return std::nullopt;
        uint32_t count = std::min(typesetter.suggest_line_break(pos, width), end - pos);
        if (count == 0) return std::nullopt;
        return Next{BrokenLine{pos, count, {}, 0, 0}, true};
    };
    return place(typesetter, next, width, height, true);
}

std::vector<FrameLine> place_frame(const Typesetter& typesetter, BrokenLines& lines, uint32_t length,
                                   double height, bool build) {
    uint32_t end = std::min(typesetter.length(), length);
    auto next = [&](size_t index, uint32_t) { return next_of(typesetter, lines, index, end); };
    return place(typesetter, next, lines.width(), height, build);
}

LineRef build_line(const Typesetter& typesetter, const FrameLine& line) {
    return typesetter.create_line(line.start, line.length);
}

FrameSize suggest_frame_size(const Typesetter& typesetter, uint32_t start, uint32_t length, double max_width,
                             double max_height) {
    FrameSize size;
    uint32_t end = std::min(typesetter.length(), start + length);
    const ParagraphStyle& paragraph = typesetter.string().paragraph;
    for (uint32_t pos = start; pos < end;) {
        LineFit fit = typesetter.fit_line(pos, max_width);
        uint32_t count = std::min(fit.count, end - pos);
        if (count == 0) break;
        // Sizing needs only the metrics and the width of each line, not the line itself.
        LineHeight lh = line_height(typesetter.line_metrics(pos, pos + count), paragraph);
        if (size.height + lh.height > max_height + fit_slack) break;
        double visible = count == fit.count ? fit.visible : typesetter.visible_width(pos, pos + count);
        size.width = std::max(size.width, visible);
        size.height += lh.height;
        pos += count;
    }
    return size;
}

FrameSize frame_size(const Typesetter& typesetter, BrokenLines& lines, uint32_t length, double max_height) {
    FrameSize size;
    uint32_t end = std::min(typesetter.length(), length);
    const ParagraphStyle& paragraph = typesetter.string().paragraph;
    for (size_t index = 0;; ++index) {
        std::optional<Next> next = next_of(typesetter, lines, index, end);
        if (!next) break;
        LineHeight lh = line_height(next->line.metrics, paragraph);
        if (size.height + lh.height > max_height + fit_slack) break;
        size.width = std::max(size.width, next->line.visible);
        size.height += lh.height;
    }
    return size;
}

}  // namespace kiv_host::text
