// The editor state's row content and gutter: styled spans of a row cut at the boundaries of syntax
// tokens, decorations and diagnostics; line numbers, fold markers and severities; the decorations'
// gutter and overview-ruler marks; and the boxes of empty diagnostics.

#include <algorithm>
#include <span>

#include "kiv-base/editor/state.h"

namespace kiv_base::editor::state {

namespace {

using data::EditorDiagnosticSeverity;
using data::EditorDiagnosticTag;

struct RowsDiagnosticRange {
    uint64_t start = 0;
    uint64_t end = 0;
    rows::SpanTags tags;
};

rows::SpanTags rows_tags_of(const data::EditorDiagnostic& d) {
    rows::SpanTags t;
    for (const auto tag : d.tags) {
        if (tag == EditorDiagnosticTag::Unnecessary) t.unnecessary = true;
        if (tag == EditorDiagnosticTag::Deprecated) t.deprecated = true;
    }
    if (!(d.severity == EditorDiagnosticSeverity::Hint && !d.tags.empty())) t.severity = d.severity;
    return t;
}

void rows_merge_tags(rows::SpanTags& into, const rows::SpanTags& from) {
    into.unnecessary = into.unnecessary || from.unnecessary;
    into.deprecated = into.deprecated || from.deprecated;
    if (from.severity && (!into.severity || uint8_t(*from.severity) < uint8_t(*into.severity))) {
        into.severity = from.severity;
    }
}

// The tokens of line L (starting at byte s) that reach into bytes a..b. The line's tokens are
// ordered and do not overlap: only those reaching into a..b are read, so a stretch of a long line
// costs its own tokens, not the line's.
std::span<const syntax::TokenSpan> rows_near_tokens(const State& st, uint64_t L, uint64_t s, uint64_t a, uint64_t b) {
    if (!st.highlighting || !st.highlighter || L >= st.highlighter->lines().size()) return {};
    const auto& known = st.highlighter->lines()[L];
    if (!known) return {};
    const highlight::Tokens& tokens = known->tokens;
    const auto lo = std::partition_point(tokens.begin(), tokens.end(), [&](const syntax::TokenSpan& t) { return s + t.end <= a; });
    const auto hi = std::partition_point(lo, tokens.end(), [&](const syntax::TokenSpan& t) { return s + t.start < b; });
    if (lo == hi) return {};
    return std::span<const syntax::TokenSpan>(&*lo, size_t(hi - lo));
}

}  // namespace

syntax::TokenSpans State::row_tokens(uint64_t r, uint64_t from, uint64_t to) const {
    if (!highlighting || !highlighter || r >= display.row_count()) return {};
    const display::Row row = display.row(r);
    const uint64_t a = std::clamp(from, row.start, std::max(row.start, row.end));
    const uint64_t b = std::clamp(to, a, std::max(a, row.end));
    const auto near = rows_near_tokens(*this, row.line, buffer.line_start(row.line), a, b);
    return syntax::TokenSpans(near.begin(), near.end());
}

rows::RowContent State::row_content(uint64_t r) const {
    if (r >= display.row_count()) return {};
    const display::Row row = display.row(r);
    return row_content(r, row.start, row.end);
}

rows::RowContent State::row_content(uint64_t r, uint64_t from, uint64_t to) const {
    rows::RowContent out;
    if (r >= display.row_count()) return out;
    const display::Row row = display.row(r);
    const uint64_t L = row.line;
    const bool whole = from <= row.start && to >= row.end;
    const uint64_t a = std::clamp(from, row.start, std::max(row.start, row.end));
    const uint64_t b = std::clamp(to, a, std::max(a, row.end));
    const uint64_t s = buffer.line_start(L);
    const display::RowText rt = whole ? display.row_text(buffer, r) : display.row_text(buffer, r, a, b);

    std::vector<uint64_t> cuts{a, b};
    const std::span<const syntax::TokenSpan> near_tokens = rows_near_tokens(*this, L, s, a, b);
    for (const auto& t : near_tokens) {
        cuts.push_back(s + t.start);
        cuts.push_back(s + t.end);
    }
    size_t token_at = 0;
    std::vector<std::pair<uint64_t, const diagnostics::DecorationMark*>> decos;  // (index, mark)
    app_highlight::near(decoration_marks, decoration_bound, a, b, [&](size_t, const diagnostics::DecorationMark& m) {
        if (!(m.start < b && m.end > a) || m.payload >= decorations.size()) return;
        const auto& d = decorations[size_t(m.payload)];
        if (!d.class_name && !d.style && !d.token) return;
        decos.emplace_back(m.payload, &m);
        cuts.push_back(m.start);
        cuts.push_back(m.end);
    });
    std::vector<RowsDiagnosticRange> diags;
    app_highlight::near(diagnostic_marks, diagnostic_bound, a, b, [&](size_t, const diagnostics::DiagnosticMark& m) {
        const auto [ms, me] = marked_range(m.start, m.end);
        if (!(ms < b && me > a)) return;
        diags.push_back({ms, me, rows_tags_of(m.payload)});
        cuts.push_back(ms);
        cuts.push_back(me);
    });
    std::erase_if(cuts, [&](uint64_t c) { return c < a || c > b; });
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const uint64_t p = cuts[k];
        const uint64_t q = cuts[k + 1];
        rows::Span piece;
        const auto [ds, de] = rt.display_range(p, q);
        piece.text = rt.text.substr(size_t(ds), size_t(de - ds));
        for (auto it = decos.rbegin(); it != decos.rend(); ++it) {
            const auto& d = decorations[size_t(it->first)];
            if (it->second->start <= p && it->second->end >= q && d.token) {
                piece.token = syntax::Token(syntax::Token::Value(uint8_t(*d.token)));
                break;
            }
        }
        if (!piece.token) {
            // Pieces come in text order: the token that may cover this one is the first not ending
            // before its end.
            while (token_at < near_tokens.size() && s + near_tokens[token_at].end < q) ++token_at;
            if (token_at < near_tokens.size()) {
                const auto& t = near_tokens[token_at];
                if (s + t.start <= p && s + t.end >= q) piece.token = t.token;
            }
        }
        for (const auto& [index, mark] : decos) {
            if (mark->start <= p && mark->end >= q) piece.decorations.push_back(index);
        }
        rows::SpanTags tags;
        for (const auto& d : diags) {
            if (d.start <= p && d.end >= q) rows_merge_tags(tags, d.tags);
        }
        piece.unnecessary = tags.unnecessary;
        piece.deprecated = tags.deprecated;
        piece.severity = tags.severity;
        if (!out.spans.empty()) {
            rows::Span& last = out.spans.back();
            if (last.token == piece.token && last.decorations == piece.decorations &&
                last.unnecessary == piece.unnecessary && last.deprecated == piece.deprecated &&
                last.severity == piece.severity) {
                last.text += piece.text;
                continue;
            }
        }
        out.spans.push_back(std::move(piece));
    }
    const bool next_starts = r + 1 >= display.row_count() || display.row(r + 1).starts_line;
    out.folded = row.starts_line && display.fold_starts(L) && next_starts;
    if (decoration_marks.empty()) return out;
    const uint64_t line_end = buffer.line_end(L);
    app_highlight::near(decoration_marks, decoration_bound, s, line_end, [&](size_t, const diagnostics::DecorationMark& m) {
        if (m.payload >= decorations.size()) return;
        const auto& d = decorations[size_t(m.payload)];
        if (!d.line_class && !d.line_style) return;
        if (buffer.line_of(m.start) <= L && L <= buffer.line_of(m.end)) out.line_decorations.push_back(m.payload);
    });
    return out;
}

rows::GutterRow State::gutter_row(uint64_t r) {
    rows::GutterRow out;
    if (r >= display.row_count()) return out;
    const display::Row row = display.row(r);
    if (!row.starts_line) return out;
    const uint64_t L = row.line;
    out.number = L + 1;
    const uint64_t ls = buffer.line_start(L);
    const uint64_t le = buffer.line_end(L);
    out.active = std::any_of(selections.list.begin(), selections.list.end(),
                             [&](const Selection& s) { return s.head >= ls && s.head <= le; });
    out.fold = fold_marker(r);
    if (!diagnostic_marks.empty()) {
        const auto severities = diagnostics::line_severities(diagnostic_marks, buffer, L, L + 1);
        if (!severities.empty()) out.severity = severities.front().second;
    }
    return out;
}

rows::FoldMarker State::fold_marker(uint64_t r) {
    if (r >= display.row_count()) return rows::FoldMarker::Absent;
    const display::Row row = display.row(r);
    if (!row.starts_line) return rows::FoldMarker::Absent;
    const uint64_t L = row.line;
    if (display.fold_starts(L)) return rows::FoldMarker::Collapsed;
    if (!folding) return rows::FoldMarker::Absent;
    // The text's own blocks are read from the line and the next ones, so an edit does not read
    // the whole text again for the rows in view; an application's list is looked up.
    constexpr uint64_t BLANK_REACH = 4096;
    std::optional<bool> starts;
    if (!candidates && !app_folds) starts = fold::starts_fold(buffer, options.tab_size, L, BLANK_REACH);
    if (!starts) {
        const auto& list = fold_candidates();
        const auto it = std::partition_point(list.begin(), list.end(), [&](const FoldRange& f) { return f.start_line < L; });
        starts = it != list.end() && it->start_line == L;
    }
    return *starts ? rows::FoldMarker::Expanded : rows::FoldMarker::Absent;
}

std::vector<rows::GutterMark> State::gutter_marks(uint64_t r) const {
    std::vector<rows::GutterMark> out;
    if (r >= display.row_count() || decoration_marks.empty()) return out;
    const display::Row row = display.row(r);
    const uint64_t L = row.line;
    uint64_t E = buffer.line_count();
    bool last_row_of_line = true;
    if (r + 1 < display.row_count()) {
        const display::Row next = display.row(r + 1);
        if (next.starts_line) {
            E = next.line;
        } else {
            E = L + 1;
            last_row_of_line = false;
        }
    }
    E = std::max(E, L + 1);
    const uint64_t from = buffer.line_start(L);
    const uint64_t to = buffer.line_end(std::min(E - 1, buffer.line_count() - 1));
    app_highlight::near(decoration_marks, decoration_bound, from, to, [&](size_t, const diagnostics::DecorationMark& m) {
        if (m.payload >= decorations.size()) return;
        const auto& d = decorations[size_t(m.payload)];
        if (!d.gutter) return;
        const uint64_t F = buffer.line_of(m.start);
        if (d.gutter->placement == data::EditorGutterPlacement::Before) {
            if (F < L || F >= E) return;
            if (F > L) {
                out.push_back({m.payload, rows::GutterPlace::Row});
            } else if (m.start == buffer.line_start(L)) {
                if (row.starts_line) out.push_back({m.payload, rows::GutterPlace::Top});
            } else if (last_row_of_line) {
                out.push_back({m.payload, rows::GutterPlace::Bottom});
            }
        } else {
            uint64_t T = buffer.line_of(m.end);
            if (T > F && m.end == buffer.line_start(T)) T -= 1;
            if (T >= L && F < E) out.push_back({m.payload, rows::GutterPlace::Row});
        }
    });
    return out;
}

std::vector<rows::RulerMark> State::overview_ruler_marks() const {
    std::vector<rows::RulerMark> out;
    const uint64_t lines = display.line_count();
    for (const auto& m : decoration_marks) {
        if (m.payload >= decorations.size() || !decorations[size_t(m.payload)].overview_ruler) continue;
        const uint64_t F = buffer.line_of(m.start);
        uint64_t T = F;
        if (m.end > m.start) {
            T = buffer.line_of(m.end);
            if (T > F && m.end == buffer.line_start(T)) T -= 1;
        }
        const uint64_t first = display.line_row(std::min(F, lines - 1));
        uint64_t end = T + 1 < lines ? display.line_row(T + 1) : display.row_count();
        end = std::max(end, first + 1);
        out.push_back({{first, end}, m.payload});
    }
    return out;
}

std::vector<std::pair<rows::Rect, data::EditorDiagnosticSeverity>> State::diagnostic_rects(uint64_t first,
                                                                                          uint64_t end) const {
    std::vector<std::pair<rows::Rect, data::EditorDiagnosticSeverity>> out;
    const auto [lo, hi] = byte_window(first, end);
    const Buffer snapshot = buffer.snapshot();
    const double space = display.metrics().width(" ");
    app_highlight::near(diagnostic_marks, diagnostic_bound, lo, hi, [&](size_t, const diagnostics::DiagnosticMark& m) {
        if (m.end < lo) return;
        if (m.payload.severity == EditorDiagnosticSeverity::Hint && !m.payload.tags.empty()) return;
        const auto [ms, me] = marked_range(m.start, m.end);
        if (ms < me) return;
        const auto [row, x] = display.locate(snapshot, ms);
        if (!in_window(row, first, end)) return;
        const double lh = font.line_height;
        out.push_back({{x, double(row) * lh, space, lh}, m.payload.severity});
    });
    return out;
}

}  // namespace kiv_base::editor::state
