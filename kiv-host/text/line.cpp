#include "kiv-host/text/line.h"

#include <algorithm>
#include <cmath>

namespace kiv_host::text {

Line::Line(std::vector<Run> runs, uint32_t start, uint32_t length, std::vector<bool> stops,
           double trailing_whitespace, bool whitespace_hangs_left)
    : m_runs(std::move(runs)),
      m_start(start),
      m_length(length),
      m_trailing_whitespace(trailing_whitespace),
      m_whitespace_hangs_left(whitespace_hangs_left),
      m_stops(std::move(stops)) {
    double pen = 0;
    for (Run& run : m_runs) {
        double shift = pen - run.x;
        for (double& x : run.xs) x += shift;
        run.x = pen;
        pen += run.width;
        m_ascent = std::max(m_ascent, run.ascent);
        m_descent = std::max(m_descent, run.descent);
        m_leading = std::max(m_leading, run.leading);
    }
    m_width = pen;
    m_stops.resize(size_t(length) + 1, true);

    // Caret offsets: every offset a glyph cluster starts at gets the cluster's leading edge, offsets inside
    // a cluster (ligatures, multi-unit characters) share its width evenly.
    constexpr double unset = -1e300;
    m_carets.assign(size_t(length) + 1, unset);
    double end_caret = 0;
    uint32_t last_logical = 0;
    bool have_last = false;
    for (const Run& run : m_runs) {
        if (run.token || run.glyphs.empty()) continue;
        size_t n = run.glyphs.size();
        size_t i = 0;
        while (i < n) {
            uint32_t cluster = run.indices[i];
            double width = 0;
            size_t j = i;
            double cluster_left = 1e300;
            while (j < n && run.indices[j] == cluster) {
                cluster_left = std::min(cluster_left, run.xs[j]);
                width += run.advances[j];
                ++j;
            }
            // The cluster ends where the next cluster in logical order begins: the next glyph's in a
            // left-to-right run, the previous glyph's in a right-to-left one (clusters are monotonic).
            uint32_t next = run.end;
            if (!run.rtl && j < n) next = run.indices[j];
            if (run.rtl && i > 0) next = run.indices[i - 1];
            next = std::clamp(next, cluster + 1, std::max(run.end, cluster + 1));
            uint32_t units = std::max<uint32_t>(1, next - cluster);
            for (uint32_t u = 0; u < units; ++u) {
                uint32_t index = cluster + u;
                if (index < m_start || index > m_start + m_length) continue;
                double frac = width * double(u) / double(units);
                m_carets[index - m_start] = run.rtl ? cluster_left + width - frac : cluster_left + frac;
            }
            if (!have_last || next > last_logical) {
                last_logical = next;
                have_last = true;
                end_caret = run.rtl ? cluster_left : cluster_left + width;
            }
            i = j;
        }
    }
    if (length > 0 && have_last) m_carets[length] = end_caret;
    // Offsets no glyph stands for (cut by truncation) take the caret before them.
    double previous = 0;
    for (double& caret : m_carets) {
        if (caret == unset) caret = previous;
        previous = caret;
    }
    if (length > 0 && !have_last) m_carets.back() = m_width;
}

double Line::offset_for_index(uint32_t index) const {
    if (m_carets.empty()) return 0;
    if (index <= m_start) return m_carets.front();
    if (index >= m_start + m_length) return m_carets.back();
    return m_carets[index - m_start];
}

uint32_t Line::index_for_position(double x) const {
    uint32_t best = m_start;
    double best_distance = INFINITY;
    for (size_t i = 0; i < m_carets.size(); ++i) {
        if (!m_stops[i]) continue;
        double d = std::fabs(m_carets[i] - x);
        if (d < best_distance) {
            best_distance = d;
            best = m_start + uint32_t(i);
        }
    }
    return best;
}

double Line::pen_offset_for_flush(double flush, double width) const {
    double visible = m_width - m_trailing_whitespace;
    double offset = (width - visible) * std::clamp(flush, 0.0, 1.0);
    return m_whitespace_hangs_left ? offset - m_trailing_whitespace : offset;
}

}  // namespace kiv_host::text
