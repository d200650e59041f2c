#include "kiv-base/diff/layout.h"

#include <algorithm>

namespace kiv_base::diff::layout {

void Rows::due(std::optional<uint32_t> old, std::optional<uint32_t> new_) {
    while (m_next < m_headers.size()) {
        const Header& h = m_headers[m_next];
        const bool reached = (old && *old >= h.old) || (new_ && *new_ >= h.new_);
        if (!reached) return;
        m_rows.emplace_back(SeparatorRow{h.text, uint32_t(m_next), 0, m_next == 0, false});
        ++m_next;
    }
}

void Rows::line(LineRow row) {
    due(row.old, row.new_);
    m_rows.emplace_back(row);
}

void Rows::context(uint32_t old, uint32_t new_, uint32_t count) {
    uint32_t t = 0;
    for (; t < count && m_next < m_headers.size(); ++t) line({old + t, new_ + t, std::nullopt, RowKind::Context});
    // With every header placed, long unchanged runs go straight in.
    for (; t < count; ++t) m_rows.emplace_back(LineRow{old + t, new_ + t, std::nullopt, RowKind::Context});
}

std::vector<Row> Rows::finish() {
    for (; m_next < m_headers.size(); ++m_next)
        m_rows.emplace_back(SeparatorRow{m_headers[m_next].text, uint32_t(m_next), 0, m_next == 0, false});
    return std::move(m_rows);
}

std::vector<Row> rows(const model::DiffModel& model, std::string_view old_text, std::string_view new_text,
                      const Options& options, const std::vector<Expansion>& expansions,
                      const model::Pairings* pairings, std::vector<Row> storage) {
    Rows out(options.headers, std::move(storage));
    const bool paired = pairings && pairings->covers(model.hunks.size());
    const bool fold = !options.expand_all && options.headers.empty();
    const auto hunks = uint32_t(model.hunks.size());
    if (!fold) {
        // Every line shows: at most each old line once, each added line once, and the headers.
        size_t added = 0;
        for (const model::Hunk& h : model.hunks) added += h.new_.size();
        out.reserve(model.old_lines + added + options.headers.size());
    }
    uint32_t old_at = 0, new_at = 0;
    for (uint32_t k = 0;; ++k) {
        const uint32_t old_end = k < hunks ? model.hunks[k].old.begin : uint32_t(model.old_lines);
        const uint32_t new_end = k < hunks ? model.hunks[k].new_.begin : uint32_t(model.new_lines);
        const uint32_t length =
            std::min(old_end > old_at ? old_end - old_at : 0u, new_end > new_at ? new_end - new_at : 0u);
        uint32_t top = length, bottom = 0;
        if (fold) {
            const Expansion e = k < expansions.size() ? expansions[k] : Expansion{};
            top = k == 0 ? e.down : saturating_add(e.down, options.context);
            bottom = k == hunks ? e.up : saturating_add(e.up, options.context);
        }
        if (saturating_add(saturating_add(top, bottom), 1) < length) {
            out.context(old_at, new_at, top);
            out.separator(SeparatorRow{std::nullopt, k, length - top - bottom, k == 0, k == hunks});
            out.context(old_at + length - bottom, new_at + length - bottom, bottom);
        } else {
            out.context(old_at, new_at, length);
        }
        if (k == hunks) break;
        const model::Hunk& h = model.hunks[k];
        if (options.layout == DiffLayout::Unified) {
            for (uint32_t o = h.old.begin; o < h.old.end; ++o) out.line({o, std::nullopt, k, RowKind::Removed});
            for (uint32_t n = h.new_.begin; n < h.new_.end; ++n) out.line({std::nullopt, n, k, RowKind::Added});
        } else {
            const auto split = [&](std::span<const model::Pair> pairs) {
                for (const model::Pair& p : pairs) {
                    const RowKind kind = p.old && p.new_ ? RowKind::Changed : p.old ? RowKind::Removed : RowKind::Added;
                    out.line({p.old, p.new_, k, kind});
                }
            };
            if (paired)
                split(pairings->of(k));
            else
                split(model.pairs(k, old_text, new_text));
        }
        old_at = h.old.end;
        new_at = h.new_.end;
    }
    return out.finish();
}

}  // namespace kiv_base::diff::layout

namespace kiv_base::diff::review {

namespace geometry = kiv_core::geometry;

std::vector<HunkSpan> hunk_spans(const std::vector<layout::Row>& rows, const std::vector<float>& tops) {
    std::vector<HunkSpan> spans;
    auto top_at = [&](size_t i) { return tops.empty() ? 0.0f : tops[std::min(i, tops.size() - 1)]; };
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto* line = std::get_if<layout::LineRow>(&rows[i]);
        if (!line || !line->hunk) continue;
        const float bottom = top_at(i + 1);
        if (!spans.empty() && spans.back().hunk == *line->hunk)
            spans.back().bottom = bottom;
        else
            spans.push_back({*line->hunk, top_at(i), bottom});
    }
    return spans;
}

std::vector<DiffHunkBounds> hunk_bounds(const std::vector<HunkSpan>& spans, float width) {
    std::vector<DiffHunkBounds> out;
    out.reserve(spans.size());
    for (const HunkSpan& s : spans)
        out.push_back({s.hunk,
                       {{geometry::Points(0), geometry::Points(s.top)},
                        {geometry::Points(width), geometry::Points(s.bottom - s.top)}}});
    return out;
}

}  // namespace kiv_base::diff::review
