// Change compaction: every run of changes on one side is slid over the equal tokens around it
// (a run "b" after "a b" can as well be the first "b"), first as far up as it goes, then down,
// merging with the runs it meets. It ends beside a change of the other side when it passed one,
// else where the indentation around it reads best (lines), else at its lowest place.
#include "kiv-base/diff/model/script.h"

#include <algorithm>

namespace kiv_base::diff::model {
namespace {

// Groups: the runs of changes of one side, including the empty runs between two unchanged
// tokens, so both sides have the same number of groups and the k-th correspond.
struct CompactGroup {
    size_t start = 0, end = 0;
};

struct CompactSide {
    const std::vector<uint32_t>* ids;
    std::vector<uint8_t>& changed;
    size_t n() const { return changed.size(); }

    CompactGroup first() const {
        CompactGroup g;
        while (g.end < n() && changed[g.end]) ++g.end;
        return g;
    }
    bool next(CompactGroup& g) const {
        if (g.end >= n()) return false;
        g.start = g.end + 1;
        g.end = g.start;
        while (g.end < n() && changed[g.end]) ++g.end;
        return true;
    }
    bool previous(CompactGroup& g) const {
        if (g.start == 0) return false;
        g.end = g.start - 1;
        g.start = g.end;
        while (g.start > 0 && changed[g.start - 1]) --g.start;
        return true;
    }
    bool slide_up(CompactGroup& g) {
        if (g.start == 0 || g.start == g.end || (*ids)[g.start - 1] != (*ids)[g.end - 1]) return false;
        changed[--g.start] = 1;
        changed[--g.end] = 0;
        while (g.start > 0 && changed[g.start - 1]) --g.start;
        return true;
    }
    bool slide_down(CompactGroup& g) {
        if (g.end >= n() || g.start == g.end || (*ids)[g.start] != (*ids)[g.end]) return false;
        changed[g.start++] = 0;
        changed[g.end++] = 1;
        while (g.end < n() && changed[g.end]) ++g.end;
        return true;
    }
};

// The indent heuristic: a split between lines is scored by the indentation and blank lines around it.
constexpr int INDENT_MAX = 200;
constexpr int INDENT_MAX_BLANKS = 20;
constexpr size_t INDENT_MAX_SLIDING = 100;
constexpr int INDENT_START_OF_FILE_PENALTY = 1;
constexpr int INDENT_END_OF_FILE_PENALTY = 21;
constexpr int INDENT_TOTAL_BLANK_WEIGHT = -30;
constexpr int INDENT_POST_BLANK_WEIGHT = 6;
constexpr int INDENT_RELATIVE_INDENT_PENALTY = -4;
constexpr int INDENT_RELATIVE_INDENT_WITH_BLANK_PENALTY = 10;
constexpr int INDENT_RELATIVE_OUTDENT_PENALTY = 24;
constexpr int INDENT_RELATIVE_OUTDENT_WITH_BLANK_PENALTY = 17;
constexpr int INDENT_RELATIVE_DEDENT_PENALTY = 23;
constexpr int INDENT_RELATIVE_DEDENT_WITH_BLANK_PENALTY = 17;
constexpr int INDENT_WEIGHT = 60;

// Columns of leading white space (tabs to the next multiple of 8), or -1 for a blank line.
int indent_of(std::string_view line) {
    int column = 0;
    for (const char c : line) {
        if (c == ' ')
            ++column;
        else if (c == '\t')
            column += 8 - column % 8;
        else if (c != '\n' && c != '\r' && c != '\f' && c != '\v')
            return column;
        if (column >= INDENT_MAX) return INDENT_MAX;
    }
    return -1;
}

struct IndentSplit {
    bool end_of_file = false;
    int indent = -1, pre_blank = 0, pre_indent = -1, post_blank = 0, post_indent = -1;
};

struct IndentScore {
    int effective_indent = 0;
    int penalty = 0;
};

IndentSplit measure_split(const IndentLines& lines, size_t split) {
    IndentSplit m;
    if (split >= lines.size()) {
        m.end_of_file = true;
    } else {
        m.indent = indent_of(lines[split]);
    }
    for (size_t i = split; i-- > 0;) {
        const int indent = indent_of(lines[i]);
        if (indent != -1) {
            m.pre_indent = indent;
            break;
        }
        if (++m.pre_blank == INDENT_MAX_BLANKS) {
            m.pre_indent = 0;
            break;
        }
    }
    for (size_t i = split + 1; i < lines.size(); ++i) {
        const int indent = indent_of(lines[i]);
        if (indent != -1) {
            m.post_indent = indent;
            break;
        }
        if (++m.post_blank == INDENT_MAX_BLANKS) {
            m.post_indent = 0;
            break;
        }
    }
    return m;
}

void add_split(const IndentSplit& m, IndentScore& s) {
    if (m.pre_indent == -1 && m.pre_blank == 0) s.penalty += INDENT_START_OF_FILE_PENALTY;
    if (m.end_of_file) s.penalty += INDENT_END_OF_FILE_PENALTY;
    const int post_blank = m.indent == -1 ? 1 + m.post_blank : 0;
    const int total_blank = m.pre_blank + post_blank;
    s.penalty += INDENT_TOTAL_BLANK_WEIGHT * total_blank;
    s.penalty += INDENT_POST_BLANK_WEIGHT * post_blank;
    const int indent = m.indent != -1 ? m.indent : m.post_indent;
    const bool any_blanks = total_blank != 0;
    s.effective_indent += indent;
    if (indent == -1 || m.pre_indent == -1) return;
    if (indent > m.pre_indent) {
        s.penalty += any_blanks ? INDENT_RELATIVE_INDENT_WITH_BLANK_PENALTY : INDENT_RELATIVE_INDENT_PENALTY;
    } else if (indent < m.pre_indent) {
        if (m.post_indent != -1 && m.post_indent > indent)
            s.penalty +=
                any_blanks ? INDENT_RELATIVE_OUTDENT_WITH_BLANK_PENALTY : INDENT_RELATIVE_OUTDENT_PENALTY;
        else
            s.penalty +=
                any_blanks ? INDENT_RELATIVE_DEDENT_WITH_BLANK_PENALTY : INDENT_RELATIVE_DEDENT_PENALTY;
    }
}

int compare_scores(const IndentScore& s1, const IndentScore& s2) {
    const int indents =
        (s1.effective_indent > s2.effective_indent) - (s1.effective_indent < s2.effective_indent);
    return INDENT_WEIGHT * indents + (s1.penalty - s2.penalty);
}

}  // namespace

void compact(const std::vector<uint32_t>& ids, std::vector<uint8_t>& changed,
             std::vector<uint8_t>& other_changed, const IndentLines* lines) {
    CompactSide side{&ids, changed};
    CompactSide other{nullptr, other_changed};
    CompactGroup g = side.first(), go = other.first();
    for (;;) {
        if (g.end != g.start) {
            size_t size = 0, earliest_end = 0;
            size_t end_matching_other = SIZE_MAX;
            do {
                size = g.end - g.start;
                while (side.slide_up(g)) other.previous(go);
                earliest_end = g.end;
                if (go.end > go.start) end_matching_other = g.end;
                while (side.slide_down(g)) {
                    other.next(go);
                    if (go.end > go.start) end_matching_other = g.end;
                }
            } while (size != g.end - g.start);

            if (g.end == earliest_end) {
                // It cannot move.
            } else if (end_matching_other != SIZE_MAX) {
                while (go.end == go.start) {
                    if (!side.slide_up(g)) break;
                    other.previous(go);
                }
            } else if (lines != nullptr && lines->size() == ids.size()) {
                size_t shift = earliest_end;
                if (g.end >= size + 1 && g.end - size - 1 > shift) shift = g.end - size - 1;
                if (g.end >= INDENT_MAX_SLIDING && g.end - INDENT_MAX_SLIDING > shift)
                    shift = g.end - INDENT_MAX_SLIDING;
                size_t best_shift = SIZE_MAX;
                IndentScore best;
                for (; shift <= g.end; ++shift) {
                    IndentScore score;
                    add_split(measure_split(*lines, shift), score);
                    add_split(measure_split(*lines, shift - size), score);
                    if (best_shift == SIZE_MAX || compare_scores(score, best) <= 0) {
                        best = score;
                        best_shift = shift;
                    }
                }
                while (g.end > best_shift) {
                    if (!side.slide_up(g)) break;
                    other.previous(go);
                }
            }
        }
        if (!side.next(g)) break;
        other.next(go);
    }
}

}  // namespace kiv_base::diff::model
