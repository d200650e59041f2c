#include "kiv-base/editor/language/diagnostics.h"

#include <algorithm>

namespace kiv_base::editor::diagnostics {

uint64_t carry_start(uint64_t p, const Change& c) {
    if (p < c.start) return p;
    if (c.start == c.old_end) return p + c.new_len;  // an insertion at or before the point
    if (p == c.start) return p;
    if (p < c.old_end) return c.start + c.new_len;
    return p - (c.old_end - c.start) + c.new_len;
}

uint64_t carry_end(uint64_t p, const Change& c) {
    if (p < c.start) return p;
    if (c.start == c.old_end) return p == c.start ? p : p + c.new_len;
    if (p < c.old_end) return c.start;
    return p - (c.old_end - c.start) + c.new_len;
}

ChangeWalk::ChangeWalk(const std::vector<Change>& changes) : m_given(changes) {
    bool ascending = true, descending = true;
    for (size_t k = 1; k < changes.size(); ++k) {
        ascending = ascending && changes[k].start >= changes[k - 1].start + changes[k - 1].new_len;
        descending = descending && changes[k].old_end < changes[k - 1].start;
    }
    if (!ascending && !descending) return;
    m_monotone = true;
    if (ascending) {
        m_ascending = changes;
    } else {
        // Lower changes never move the text a higher one saw: in ascending order each is shifted
        // by what the ones below it added.
        m_ascending.assign(changes.rbegin(), changes.rend());
        int64_t shift = 0;
        for (Change& c : m_ascending) {
            c.start = uint64_t(int64_t(c.start) + shift);
            c.old_end = uint64_t(int64_t(c.old_end) + shift);
            shift += int64_t(c.new_len) - int64_t(c.old_end - c.start);
        }
    }
    m_old_end.reserve(m_ascending.size());
    m_shift.reserve(m_ascending.size());
    int64_t shift = 0;
    for (const Change& c : m_ascending) {
        m_shift.push_back(shift);
        m_old_end.push_back(uint64_t(int64_t(c.old_end) - shift));
        shift += int64_t(c.new_len) - int64_t(c.old_end - c.start);
    }
    m_total = shift;
}

uint64_t ChangeWalk::carry(uint64_t p, bool end_rule) const {
    if (!m_monotone) {
        for (const Change& c : m_given) p = end_rule ? carry_end(p, c) : carry_start(p, c);
        return p;
    }
    // Every change that ended before the point only shifts it; from the first that does not, the
    // point goes through the changes until one lies wholly after it.
    const size_t k = size_t(std::lower_bound(m_old_end.begin(), m_old_end.end(), p) - m_old_end.begin());
    if (k == m_ascending.size()) return uint64_t(int64_t(p) + m_total);
    uint64_t q = uint64_t(int64_t(p) + m_shift[k]);
    for (size_t j = k; j < m_ascending.size() && q >= m_ascending[j].start; ++j)
        q = end_rule ? carry_end(q, m_ascending[j]) : carry_start(q, m_ascending[j]);
    return q;
}

std::vector<std::pair<uint64_t, data::EditorDiagnosticSeverity>> line_severities(
    const std::vector<DiagnosticMark>& marks, const Buffer& b, uint64_t first_line, uint64_t end_line) {
    std::vector<std::pair<uint64_t, data::EditorDiagnosticSeverity>> out;
    end_line = std::min(end_line, b.line_count());
    if (first_line >= end_line) return out;
    const uint64_t a = b.line_start(first_line);
    const uint64_t z = end_line == b.line_count() ? b.len() : b.line_start(end_line) - 1;
    const auto from = std::lower_bound(marks.begin(), marks.end(), a,
                                       [](const DiagnosticMark& m, uint64_t at) { return m.start < at; });
    const auto to =
        std::upper_bound(from, marks.end(), z, [](uint64_t at, const DiagnosticMark& m) { return at < m.start; });
    for (auto it = from; it != to; ++it) {
        const uint64_t line = b.line_of(it->start);
        if (!out.empty() && out.back().first == line)
            out.back().second = std::min(out.back().second, it->payload.severity);
        else
            out.emplace_back(line, it->payload.severity);
    }
    return out;
}

uint64_t RangeResolver::offset(const data::EditorPosition& p) {
    if (!m_cached || m_line != p.line) {
        if (p.line >= m_buffer.line_count()) return m_buffer.len();
        m_cached = true;
        m_line = p.line;
        m_start = m_buffer.line_start(p.line);
        m_end = m_buffer.line_end(p.line);
        m_ascii = m_buffer.is_ascii(m_start, m_end);
    }
    if (m_ascii) return m_start + std::min<uint64_t>(p.column, m_end - m_start);
    return m_buffer.offset_of(p.line, p.column);
}

std::pair<uint64_t, uint64_t> RangeResolver::range(const data::EditorRange& r) {
    const uint64_t a = offset(r.start), z = offset(r.end);
    return {std::min(a, z), std::max(a, z)};
}

namespace {

template <typename T>
void diagnostics_sort_if_needed(std::vector<Mark<T>>& marks) {
    for (size_t i = 1; i < marks.size(); ++i) {
        if (std::pair(marks[i - 1].start, marks[i - 1].end) > std::pair(marks[i].start, marks[i].end)) {
            sort(marks);
            return;
        }
    }
}

}  // namespace

std::vector<DiagnosticMark> resolve(const Buffer& b, const std::vector<data::EditorDiagnostic>& items) {
    std::vector<DiagnosticMark> out;
    out.reserve(items.size());
    RangeResolver resolver(b);
    for (const data::EditorDiagnostic& d : items) {
        const auto [s, e] = resolver.range(d.range);
        out.push_back({s, e, d});
    }
    diagnostics_sort_if_needed(out);
    return out;
}

std::vector<DecorationMark> resolve(const Buffer& b, const std::vector<data::EditorDecoration>& items) {
    std::vector<DecorationMark> out;
    out.reserve(items.size());
    RangeResolver resolver(b);
    for (size_t i = 0; i < items.size(); ++i) {
        const auto [s, e] = resolver.range(items[i].range);
        out.push_back({s, e, uint64_t(i)});
    }
    diagnostics_sort_if_needed(out);
    return out;
}

}  // namespace kiv_base::editor::diagnostics
