// Placing grid items: line-based placement of definite positions and the auto-placement algorithm,
// sparse and dense (CSS Grid Layout sections 8.3 and 8.5).
#include "kiv-layout/compute/compute.h"
#include "kiv-layout/compute/grid_p.h"

#include <algorithm>
#include <map>

namespace kiv_layout::detail {

namespace {

int clamp_line(long long line) {
    return static_cast<int>(std::clamp<long long>(line, -MAX_GRID_TRACKS, MAX_GRID_TRACKS));
}

// The explicit-grid line a non-span placement names (may lie outside the explicit grid).
int resolve_line(const GridPlacement& p, const ExplicitAxis& axis, bool is_start) {
    int explicit_end = axis.count() + 1;
    if (p.kind == GridPlacementKind::Line)
        return clamp_line(p.number > 0 ? p.number : explicit_end + 1 + p.number);
    int k = p.number;
    if (k == 0) {
        // A bare name first matches the edge of a named area.
        auto it = axis.names.find(p.name + (is_start ? "-start" : "-end"));
        if (it != axis.names.end() && !it->second.empty()) return it->second.front();
        k = 1;
    }
    static const std::vector<int> none;
    auto it = axis.names.find(p.name);
    const std::vector<int>& lines = it == axis.names.end() ? none : it->second;
    long long n = static_cast<long long>(lines.size());
    // Missing lines are found among the implicit lines, which all count as having every name.
    if (k > 0) return clamp_line(k <= n ? lines[static_cast<std::size_t>(k - 1)] : explicit_end + (k - n));
    return clamp_line(-k <= n ? lines[static_cast<std::size_t>(n + k)] : 1 - (-k - n));
}

// The line `count` lines named `name` away from `from`, forwards or backwards.
int named_span_line(const std::string& name, int count, int from, bool forward, const ExplicitAxis& axis) {
    std::vector<int> found;
    if (auto it = axis.names.find(name); it != axis.names.end()) found = it->second;
    int seen = 0;
    if (forward) {
        for (int l : found)
            if (l > from && ++seen == count) return l;
        return clamp_line(static_cast<long long>(std::max(axis.count() + 1, from)) + (count - seen));
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (*it < from && ++seen == count) return *it;
    return clamp_line(static_cast<long long>(std::min(1, from)) - (count - seen));
}

// A placement in one axis, in explicit-grid lines: a definite start line, or auto with a span.
struct AxisPlacement {
    std::optional<int> start;
    int span = 1;
};

bool is_definite(const GridPlacement& p) { return !p.is_auto() && !p.is_span(); }

int span_count(const GridPlacement& p) {
    return p.kind == GridPlacementKind::Span ? std::clamp(p.number, 1, MAX_GRID_TRACKS) : 1;
}

AxisPlacement resolve_pair(const Line<GridPlacement>& p, const ExplicitAxis& axis) {
    const GridPlacement& s = p.start;
    const GridPlacement& e = p.end;
    if (is_definite(s) && is_definite(e)) {
        int a = resolve_line(s, axis, true), b = resolve_line(e, axis, false);
        if (a > b) std::swap(a, b);
        if (a == b) b = a + 1;
        return {a, b - a};
    }
    if (is_definite(s)) {
        int a = resolve_line(s, axis, true);
        if (e.kind == GridPlacementKind::NamedSpan)
            return {a, named_span_line(e.name, std::max(1, e.number), a, true, axis) - a};
        return {a, e.kind == GridPlacementKind::Span ? span_count(e) : 1};
    }
    if (is_definite(e)) {
        int b = resolve_line(e, axis, false);
        int a = b - 1;
        if (s.kind == GridPlacementKind::Span) a = b - span_count(s);
        if (s.kind == GridPlacementKind::NamedSpan)
            a = named_span_line(s.name, std::max(1, s.number), b, false, axis);
        return {a, b - a};
    }
    if (s.kind == GridPlacementKind::Span) return {std::nullopt, span_count(s)};
    if (e.kind == GridPlacementKind::Span) return {std::nullopt, span_count(e)};
    return {std::nullopt, 1};
}

// Cells taken so far, rows of the growing (primary) axis by columns of the fixed (secondary) one.
class Occupancy {
public:
    explicit Occupancy(int secondary) : m_secondary(secondary) {}
    int secondary() const { return m_secondary; }
    void widen(int secondary) {
        if (secondary <= m_secondary) return;
        m_secondary = secondary;
        for (auto& row : m_rows) row.resize(static_cast<std::size_t>(secondary), 0);
    }
    bool free(int p0, int p1, int s0, int s1) const {
        for (int p = p0; p < p1 && p < static_cast<int>(m_rows.size()); ++p)
            for (int s = s0; s < s1 && s < m_secondary; ++s)
                if (m_rows[static_cast<std::size_t>(p)][static_cast<std::size_t>(s)]) return false;
        return true;
    }
    void take(int p0, int p1, int s0, int s1) {
        widen(s1);
        while (static_cast<int>(m_rows.size()) < p1)
            m_rows.emplace_back(static_cast<std::size_t>(m_secondary), 0);
        for (int p = p0; p < p1; ++p)
            for (int s = s0; s < s1; ++s)
                m_rows[static_cast<std::size_t>(p)][static_cast<std::size_t>(s)] = 1;
    }

private:
    int m_secondary;
    std::vector<std::vector<char>> m_rows;
};

}  // namespace

Placement place_grid_items(LayoutTree& tree, NodeId node, const Style& style, const ExplicitAxis& rows,
                           const ExplicitAxis& columns, Size<OptF> inner) {
    Placement out;
    std::size_t n = tree.child_count(node);
    std::vector<std::pair<AxisPlacement, AxisPlacement>> resolved;  // row, column
    for (std::size_t i = 0; i < n; ++i) {
        NodeId child = tree.child_at(node, i);
        const Style& s = tree.style(child);
        if (s.display == Display::None || s.is_absolutely_positioned()) continue;
        GridItem item;
        item.node = child;
        item.order = static_cast<uint32_t>(i);
        item.style = &s;
        item.box =
            resolve_box(tree, child, {inner.width, inner.height},
                        inner.width ? AvailableSpace::definite(*inner.width) : AvailableSpace::max_content());
        out.items.push_back(item);
    }
    if (!std::all_of(out.items.begin(), out.items.end(),
                     [](const GridItem& i) { return i.style->order() == 0; }))
        std::stable_sort(out.items.begin(), out.items.end(), [](const GridItem& a, const GridItem& b) {
            return a.style->order() < b.style->order();
        });
    for (const GridItem& item : out.items)
        resolved.push_back(
            {resolve_pair(item.style->grid_row(), rows), resolve_pair(item.style->grid_column(), columns)});

    bool row_flow =
        style.grid_auto_flow() == GridAutoFlow::Row || style.grid_auto_flow() == GridAutoFlow::RowDense;
    bool dense =
        style.grid_auto_flow() == GridAutoFlow::RowDense || style.grid_auto_flow() == GridAutoFlow::ColumnDense;

    // Implicit tracks before the explicit grid, from definite lines below 1.
    int min_row = 1, min_col = 1;
    for (auto& [r, c] : resolved) {
        if (r.start) min_row = std::min(min_row, *r.start);
        if (c.start) min_col = std::min(min_col, *c.start);
    }
    out.row_offset = 1 - min_row;
    out.column_offset = 1 - min_col;

    // Work in primary (growing) and secondary (scanned) axes, 0-based track indices.
    int p_offset = row_flow ? out.row_offset : out.column_offset;
    int s_offset = row_flow ? out.column_offset : out.row_offset;
    const ExplicitAxis& s_axis = row_flow ? columns : rows;
    struct Work {
        std::optional<int> p, s;
        int pspan, sspan;
    };
    std::vector<Work> work;
    int secondary = s_axis.count() + s_offset;
    for (auto& [r, c] : resolved) {
        const AxisPlacement& P = row_flow ? r : c;
        const AxisPlacement& S = row_flow ? c : r;
        Work w{P.start ? std::optional<int>(*P.start - 1 + p_offset) : std::nullopt,
               S.start ? std::optional<int>(*S.start - 1 + s_offset) : std::nullopt, P.span, S.span};
        secondary = std::max(secondary, w.s ? *w.s + w.sspan : w.sspan);
        work.push_back(w);
    }
    Occupancy occ(secondary);
    std::vector<std::pair<int, int>> placed(work.size(), {-1, -1});  // primary start, secondary start

    // 1. Items with both positions definite.
    for (std::size_t i = 0; i < work.size(); ++i) {
        const Work& w = work[i];
        if (w.p && w.s) {
            occ.take(*w.p, *w.p + w.pspan, *w.s, *w.s + w.sspan);
            placed[i] = {*w.p, *w.s};
        }
    }
    // 2. Items locked to a primary track.
    std::map<int, int> row_cursor;
    for (std::size_t i = 0; i < work.size(); ++i) {
        const Work& w = work[i];
        if (!w.p || w.s) continue;
        int s = dense ? 0 : row_cursor[*w.p];
        while (!occ.free(*w.p, *w.p + w.pspan, s, s + w.sspan)) ++s;
        occ.take(*w.p, *w.p + w.pspan, s, s + w.sspan);
        placed[i] = {*w.p, s};
        row_cursor[*w.p] = s + w.sspan;
    }
    // 3. Everything else, moving the cursor through the grid.
    int cp = 0, cs = 0;
    for (std::size_t i = 0; i < work.size(); ++i) {
        const Work& w = work[i];
        if (w.p) continue;
        if (w.s) {
            if (dense)
                cp = 0;
            else if (*w.s < cs)
                ++cp;
            cs = *w.s;
            while (!occ.free(cp, cp + w.pspan, cs, cs + w.sspan)) ++cp;
        } else {
            if (dense) cp = 0, cs = 0;
            for (;;) {
                if (cs + w.sspan > occ.secondary()) {
                    ++cp;
                    cs = 0;
                    continue;
                }
                if (occ.free(cp, cp + w.pspan, cs, cs + w.sspan)) break;
                ++cs;
            }
        }
        occ.take(cp, cp + w.pspan, cs, cs + w.sspan);
        placed[i] = {cp, cs};
        if (!w.s && !dense) cs += w.sspan;
    }

    int p_count = (row_flow ? rows.count() : columns.count()) + p_offset;
    int s_count = occ.secondary();
    for (std::size_t i = 0; i < work.size(); ++i) {
        Line<int> P{placed[i].first, placed[i].first + work[i].pspan};
        Line<int> S{placed[i].second, placed[i].second + work[i].sspan};
        p_count = std::max(p_count, P.end);
        s_count = std::max(s_count, S.end);
        GridItem& item = out.items[i];
        item.row = row_flow ? P : S;
        item.column = row_flow ? S : P;
    }
    out.rows = row_flow ? p_count : s_count;
    out.columns = row_flow ? s_count : p_count;
    out.rows = std::max(out.rows, rows.count() + out.row_offset);
    out.columns = std::max(out.columns, columns.count() + out.column_offset);
    return out;
}

Line<std::optional<int>> absolute_lines(const Line<GridPlacement>& p, const ExplicitAxis& axis, int offset,
                                        int track_count) {
    Line<std::optional<int>> out;
    auto to_index = [&](int line) { return std::clamp(line - 1 + offset, 0, track_count); };
    bool sd = is_definite(p.start), ed = is_definite(p.end);
    if (sd) out.start = to_index(resolve_line(p.start, axis, true));
    if (ed) out.end = to_index(resolve_line(p.end, axis, false));
    if (sd && !ed && p.end.is_span())
        out.end = to_index(resolve_pair(p, axis).span + resolve_line(p.start, axis, true));
    if (ed && !sd && p.start.is_span()) out.start = to_index(*resolve_pair(p, axis).start);
    if (out.start && out.end && *out.start > *out.end) std::swap(out.start, out.end);
    return out;
}

}  // namespace kiv_layout::detail
