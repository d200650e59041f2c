#include "kiv-base/editor/display/display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "kiv-base/kit/sort/sort.h"

namespace kiv_base::editor::display {

namespace {

// One character break iterator per thread, reused for every line.
struct DisplayBreaks {
    UBreakIterator* it = nullptr;
    DisplayBreaks() {
        UErrorCode status = U_ZERO_ERROR;
        it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            if (it) ubrk_close(it);
            it = nullptr;
        }
    }
    ~DisplayBreaks() {
        if (it) ubrk_close(it);
    }
};

bool display_is_space_char(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool display_is_whitespace(std::string_view cluster) {
    if (cluster.empty()) return false;
    int32_t i = 0;
    const auto n = int32_t(cluster.size());
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(cluster.data()), i, n, c);
        if (c < 0 || !display_is_space_char(char32_t(c))) return false;
    }
    return true;
}

bool display_is_tab(std::string_view cluster) { return cluster.size() == 1 && cluster[0] == '\t'; }

// The width of one cluster at x, as the wrapping walks a row's text: a tab advances to its stop.
float display_cluster_width(const Metrics& m, std::string_view cluster, float x) {
    if (display_is_tab(cluster)) return float(m.tab_advance(x));
    return m.width(cluster);
}

// The float no narrower than a width.
float display_round_up(double w) {
    float f = float(w);
    if (double(f) < w) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

int64_t display_delta(uint64_t a, uint64_t b) { return int64_t(a) - int64_t(b); }

uint64_t display_shift(uint64_t v, int64_t d) {
    if (d < 0) return v > uint64_t(-d) ? v - uint64_t(-d) : 0;
    return v + uint64_t(d);
}

}  // namespace

bool is_ascii(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    const auto high = [](const unsigned char* q, size_t len) {
        uint64_t acc = 0;
        for (size_t i = 0; i < len; i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, q + i, 8);
            acc |= word;
        }
        return (acc & 0x8080808080808080ull) != 0;
    };
    while (n >= 64) {
        if (high(p, 64)) return false;
        p += 64;
        n -= 64;
    }
    while (n >= 16) {
        if (high(p, 16)) return false;
        p += 16;
        n -= 16;
    }
    while (n >= 8) {
        if (high(p, 8)) return false;
        p += 8;
        n -= 8;
    }
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= 0x80) return false;
    }
    return true;
}

void for_each_cluster(std::string_view text, const std::function<void(size_t, size_t)>& f) {
    for_each_cluster_while(text, [&](size_t at, size_t len) {
        f(at, len);
        return true;
    });
}

void for_each_cluster_while(std::string_view text, const std::function<bool(size_t, size_t)>& f) {
    if (text.empty()) return;
    if (is_ascii(text)) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (!f(i, 1)) return;
        }
        return;
    }
    thread_local DisplayBreaks breaks;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    if (breaks.it && U_SUCCESS(status)) ubrk_setUText(breaks.it, ut, &status);
    if (!breaks.it || U_FAILURE(status)) {
        // No segmentation to be had: each character is its own cluster.
        int32_t i = 0;
        const auto n = int32_t(text.size());
        while (i < n) {
            const int32_t at = i;
            U8_FWD_1(reinterpret_cast<const uint8_t*>(text.data()), i, n);
            if (!f(size_t(at), size_t(i - at))) break;
        }
        if (ut) utext_close(ut);
        return;
    }
    int32_t at = ubrk_first(breaks.it);
    for (int32_t next = ubrk_next(breaks.it); next != UBRK_DONE; next = ubrk_next(breaks.it)) {
        if (!f(size_t(at), size_t(next - at))) break;
        at = next;
    }
    utext_close(ut);
}

Metrics::Metrics(Measure measure, uint32_t tab) : tab_size(tab), m_measure(std::move(measure)) {
    std::fill(std::begin(m_ascii), std::end(m_ascii), UNMEASURED);
}

float Metrics::width(std::string_view text) const {
    const auto call = [&] { return m_measure && *m_measure ? (*m_measure)(text) : 0.0f; };
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
        float& w = m_ascii[static_cast<unsigned char>(text[0])];
        if (std::isnan(w)) w = call();
        return w;
    }
    if (!text.empty()) {
        int32_t i = 0;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, int32_t(text.size()), c);
        if (c >= 0 && size_t(i) == text.size()) {
            const auto found = m_chars.find(char32_t(c));
            if (found != m_chars.end()) return found->second;
            const float w = call();
            m_chars.emplace(char32_t(c), w);
            return w;
        }
    }
    const auto found = m_clusters.find(std::string(text));
    if (found != m_clusters.end()) return found->second;
    const float w = call();
    m_clusters.emplace(std::string(text), w);
    return w;
}

double Metrics::run_width(std::string_view text) const { return run_width_from(text, 0); }

double Metrics::run_width_from(std::string_view text, double x0) const {
    double x = x0;
    for_each_cluster(text, [&](size_t at, size_t len) { x = after(text.substr(at, len), x); });
    return x;
}

double Metrics::after(std::string_view cluster, double x) const {
    if (!display_is_tab(cluster)) return x + double(width(cluster));
    const double stop = double(width(" ")) * double(std::max<uint32_t>(tab_size, 1));
    if (!(stop > 0)) return x;
    // The stop itself rather than x plus an advance, so that x stays a multiple of the stop.
    return stop * (std::floor(x / stop + 0.0001) + 1);
}

double Metrics::tab_advance(double x) const { return after("\t", x) - x; }

std::pair<uint64_t, uint64_t> RowText::display_range(uint64_t a, uint64_t b) const {
    const auto map = [&](uint64_t p) -> uint64_t {
        p = std::clamp(p, start, end);
        // The last tab before p, found by halving the tabs in row order.
        auto it = std::partition_point(tabs.begin(), tabs.end(), [&](const TabSpan& t) { return t.source < p; });
        if (it == tabs.begin()) return p - start;
        --it;
        return it->display_end + (p - it->source - 1);
    };
    const uint64_t ma = map(a);
    return {ma, std::max(ma, map(b))};
}

std::optional<std::pair<uint64_t, uint64_t>> LineRanges::next() {
    if (m_done) return std::nullopt;
    const uint64_t start = m_pos;
    const uint64_t size = m_text.size();
    while (m_pos < size) {
        if (!m_have || m_pos < m_chunk.start || m_pos >= m_chunk.start + m_chunk.text.size()) {
            m_chunk = m_text.chunk_at(m_pos);
            m_have = true;
        }
        const size_t rel = size_t(m_pos - m_chunk.start);
        const auto lf = m_chunk.text.find('\n', rel);
        if (lf != std::string_view::npos) {
            const uint64_t end = m_chunk.start + lf;
            m_pos = end + 1;
            return std::pair{start, end};
        }
        m_pos = m_chunk.start + m_chunk.text.size();
    }
    m_done = true;
    return std::pair{start, size};
}

std::string slice_text(const rope::Rope& text, uint64_t start, uint64_t end) {
    end = std::min(end, text.size());
    start = std::min(start, end);
    return text.slice(start, end);
}

namespace {

std::vector<StoredRow> display_stored(const std::vector<Row>& rows) {
    std::vector<StoredRow> out;
    out.reserve(rows.size());
    for (const Row& r : rows) out.emplace_back(r);
    return out;
}

void display_copy(const rope::Rope& text, uint64_t start, uint64_t end, std::string& out) {
    out.clear();
    text.for_each_chunk(start, end, [&](uint64_t, std::string_view piece) { out.append(piece); });
}

// Where a walk over a line's clusters starts: a row start (relative to the line) with the room and
// the indent of that row. Every row start is such a point: the walk from it gives the same rows as
// the walk from the line's start.
struct DisplayWrapStart {
    uint64_t R = 0;
    float A = 0;
    float N = 0;
};

// Walks `window`, the line's bytes from offset `base` on, producing rows from `start`. `stop` is
// asked at every new row start (relative to the line) and ends the walk when it says so (true is
// returned). With `to_end` the window reaches the line's end and the last row is produced;
// otherwise the walk gives up (false) before a cluster that touches the window's end.
bool display_wrap_walk(const Metrics& metrics, float W, float C, size_t indent_len, uint64_t L, uint64_t ls,
                       uint64_t le, std::string_view window, uint64_t base, DisplayWrapStart start, bool to_end,
                       LayoutOut& out, const std::function<bool(uint64_t)>& stop) {
    uint64_t R = start.R;
    float x = 0;
    float A = start.A;
    float N = start.N;
    std::optional<std::pair<uint64_t, float>> P;
    bool stopped = false;
    bool gave_up = false;
    const auto emit = [&](uint64_t from, uint64_t to, float indent, float width) {
        out.rows.push_back(Row{L, ls + from, ls + to, indent, from == 0});
        out.widths.push_back(width);
        if (stop && stop(to)) stopped = true;
    };
    for_each_cluster_while(window, [&](size_t at, size_t len) {
        if (!to_end && at + len + 4 >= window.size()) {
            gave_up = true;
            return false;
        }
        const uint64_t S = base + at;
        const std::string_view cluster = window.substr(at, len);
        const float w = display_cluster_width(metrics, cluster, x);
        if (display_is_whitespace(cluster)) {
            x += w;
            if (S + len > indent_len) P = std::pair{uint64_t(S + len), x};
            return true;
        }
        if (S > R && x + w > A) {
            uint64_t cut = S;
            float xcut = x;
            if (P && P->first > R) {
                cut = P->first;
                xcut = P->second;
            }
            emit(R, cut, N, N + xcut);
            if (stopped) return false;
            P.reset();
            x -= xcut;
            R = cut;
            A = W - C;
            N = C;
            if (cut < S && x + w > W - C) {
                emit(cut, S, C, C + x);
                if (stopped) return false;
                R = S;
                x = 0;
            }
        }
        x += w;
        return true;
    });
    if (stopped) return true;
    if (gave_up || !to_end) return false;
    emit(R, le - ls, N, N + x);
    return true;
}

size_t display_indent_len(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    return n;
}

void display_wrap_line(const Metrics& metrics, float W, uint64_t L, uint64_t ls, uint64_t le, const rope::Rope& text,
                       LayoutOut& out, std::string& scratch) {
    display_copy(text, ls, le, scratch);
    const std::string_view line = scratch;
    const size_t indent_len = display_indent_len(line);
    const float I = metrics.run_width(line.substr(0, indent_len));
    const float C = I <= W / 2 ? I : 0;
    display_wrap_walk(metrics, W, C, indent_len, L, ls, le, line, 0, DisplayWrapStart{0, W, 0}, true, out, {});
}

}  // namespace

void layout_lines(const Metrics& metrics, std::optional<float> wrap, const rope::Rope& text, uint64_t first,
                  uint64_t end, uint64_t start_byte, const std::vector<Fold>& folds, uint64_t first_row,
                  LayoutOut out, std::string& scratch) {
    if (first >= end) return;
    float W = 1;
    if (wrap) W = std::isnan(*wrap) ? 1 : std::max(*wrap, 1.0f);
    const size_t base = out.rows.size();
    LineRanges ranges(text, start_byte);
    auto fold = std::partition_point(folds.begin(), folds.end(), [&](const Fold& f) { return f.first < first; });
    for (uint64_t L = first; L < end; ++L) {
        const auto range = ranges.next();
        if (!range) break;
        const auto [ls, le] = *range;
        out.line_rows.push_back(uint32_t(first_row + (out.rows.size() - base)));
        while (fold != folds.end() && fold->first < L) ++fold;
        if (fold != folds.end() && fold->first == L) {
            const uint64_t row = out.rows.size() - base + first_row;
            out.rows.push_back(Row{L, ls, le, 0, true});
            out.widths.push_back(UNMEASURED);
            const uint64_t last = std::min(fold->last, end - 1);
            for (uint64_t h = L + 1; h <= last; ++h) {
                if (!ranges.next()) break;
                out.line_rows.push_back(uint32_t(row));
            }
            L = last;
            ++fold;
            continue;
        }
        if (!wrap) {
            out.rows.push_back(Row{L, ls, le, 0, true});
            out.widths.push_back(UNMEASURED);
            continue;
        }
        display_wrap_line(metrics, W, L, ls, le, text, out, scratch);
    }
}

DisplayMap::DisplayMap(Measure measure, uint32_t tab_size) : m_widest(0.0f), m_metrics(std::move(measure), tab_size) {
    m_rows.assign({StoredRow(Row{})});
    m_line_rows.assign({0});
    m_widths.assign({0.0f});
}

std::vector<Row> DisplayMap::rows() const {
    std::vector<Row> out;
    out.reserve(size_t(m_rows.size()));
    m_rows.for_each([&](uint64_t, const StoredRow& r) { out.push_back(r.row()); });
    return out;
}

std::vector<uint64_t> DisplayMap::line_rows() const {
    std::vector<uint64_t> out;
    out.reserve(size_t(m_line_rows.size()));
    m_line_rows.for_each([&](uint64_t, uint32_t r) { out.push_back(r); });
    return out;
}

void DisplayMap::rebuild(const Buffer& buffer) {
    const uint64_t lines = buffer.line_count();
    std::vector<Fold> sorted = m_folds;
    const sort::Order order = sort::sorted_order(sorted.size(), [&](size_t i, size_t j) -> sort::Comparison {
        const auto a = std::pair{sorted[i].first, sorted[i].last};
        const auto b = std::pair{sorted[j].first, sorted[j].last};
        return a < b ? -1 : (b < a ? 1 : 0);
    });
    std::vector<Fold> kept;
    for (const size_t i : order) {
        const Fold& f = sorted[i];
        if (f.first >= f.last || f.last >= lines) continue;
        if (!kept.empty() && f.first <= kept.back().last) continue;
        kept.push_back(f);
    }
    m_folds = std::move(kept);
    // The lines are laid out a slice at a time, each slice's rows added to the tables: a long text
    // never needs a list of all its rows besides the tables (tens of megabytes of fresh memory at a
    // million lines). A slice ends after any fold it starts.
    constexpr uint64_t SLICE = 4096;
    std::vector<Row> rows;
    std::vector<float> widths;
    std::vector<uint32_t> line_rows;
    uint64_t made = 0;
    m_rows.assign({});
    m_widths.assign({});
    m_line_rows.assign({});
    auto fold = m_folds.begin();
    for (uint64_t a = 0;;) {
        uint64_t b = std::min(lines, a + SLICE);
        for (; fold != m_folds.end() && fold->first < b; ++fold)
            if (fold->last >= b) b = std::min(lines, fold->last + 1);
        rows.clear();
        widths.clear();
        line_rows.clear();
        layout_lines(m_metrics, m_wrap, buffer.rope(), a, b, a == 0 ? 0 : buffer.line_start(a), m_folds, made,
                     LayoutOut{rows, widths, line_rows}, m_scratch);
        made += rows.size();
        m_rows.extend(rows);
        m_widths.extend(widths);
        m_line_rows.extend(line_rows);
        if (b >= lines) break;
        a = b;
    }
    m_widest.reset();
    m_marks.clear();
    m_text = buffer.rope();
    m_needs_rebuild = false;
}

void DisplayMap::edited(const Buffer& buffer, const LineChange& change, const std::vector<Change>* changes) {
    const uint64_t F = change.line;
    const uint64_t O = change.old_lines;
    const uint64_t N = change.new_lines;
    const uint64_t old_lines = m_line_rows.size();
    if (m_needs_rebuild || old_lines < F + O || old_lines - O + N != buffer.line_count()) {
        rebuild(buffer);
        return;
    }
    const int64_t delta = display_delta(N, O);
    uint64_t a = F;
    uint64_t b = F + O;
    std::vector<Fold> folds;
    folds.reserve(m_folds.size());
    for (const Fold& f : m_folds) {
        if (f.last < F) {
            folds.push_back(f);
        } else if (f.first >= F + O) {
            folds.push_back(Fold{display_shift(f.first, delta), display_shift(f.last, delta)});
        } else {
            a = std::min(a, f.first);
            b = std::max(b, f.last + 1);
        }
    }
    m_folds = std::move(folds);
    if (a == F && b == F + 1 && O == 1 && N == 1 && m_wrap && changes && changes->size() == 1 &&
        rewrap(buffer, F, changes->front())) {
        m_text = buffer.rope();
        return;
    }
    if (a == F && b == F + 1 && O == 1 && N == 1 && !m_wrap && changes && !changes->empty() &&
        remeasure(buffer, F, *changes)) {
        return;
    }
    const uint64_t B = m_line_rows[a];
    const uint64_t C = b < old_lines ? m_line_rows[b] : m_rows.size();
    const uint64_t new_b = display_shift(b, delta);
    int64_t E = 0;
    if (C < m_rows.size()) E = display_delta(buffer.line_start(new_b), row_at(C).start);

    std::vector<Row> rows;
    std::vector<float> widths;
    std::vector<uint32_t> line_rows;
    layout_lines(m_metrics, m_wrap, buffer.rope(), a, new_b, buffer.line_start(a), {}, B,
                 LayoutOut{rows, widths, line_rows}, m_scratch);

    const int64_t row_delta = int64_t(rows.size()) - int64_t(C - B);
    m_rows.splice(B, C - B, display_stored(rows), RowShift{delta, E});
    m_text = buffer.rope();
    replace_marks(B, C - B, row_delta);
    splice_widths(B, C - B, std::move(widths));
    m_line_rows.splice(a, b - a, std::move(line_rows), IndexShift{row_delta});
}

void DisplayMap::splice_widths(uint64_t from, uint64_t count, std::vector<float> widths) {
    // A short text measures every row when asked; a long text's unmeasured rows count for nothing
    // until they are measured.
    const bool all = m_rows.size() <= MEASURE_ALL_ROWS;
    const uint64_t before = m_rows.size() + count - widths.size();
    if (all && before > MEASURE_ALL_ROWS) m_widest.reset();
    float removed = 0;
    for (uint64_t r = from; r < from + count && m_widest; ++r) {
        const float w = m_widths[r];
        if (!std::isnan(w)) {
            removed = std::max(removed, w);
        } else if (all) {
            m_widest.reset();
        }
    }
    const uint64_t inserted = widths.size();
    m_widths.splice(from, count, std::move(widths));
    if (!m_widest) return;
    // Typing in the widest row replaces it: its new rows, measured now, are as wide or wider, or
    // the widest is looked for again.
    constexpr uint64_t MEASURED_NOW = 64;
    const bool was_widest = !(removed < *m_widest);
    float widest = 0;
    for (uint64_t r = from; r < from + inserted; ++r) {
        float w = m_widths[r];
        if (std::isnan(w)) {
            if (all || !was_widest || inserted > MEASURED_NOW) {
                if (all || was_widest) {
                    m_widest.reset();
                    return;
                }
                continue;
            }
            w = measure_row(r);
            m_widths.set(r, w);
        }
        widest = std::max(widest, w);
    }
    if (was_widest && widest < *m_widest) {
        m_widest.reset();
        return;
    }
    m_widest = std::max(*m_widest, widest);
}

bool DisplayMap::rewrap(const Buffer& buffer, uint64_t F, const Change& change) {
    constexpr uint64_t MIN_ROWS = 4;
    constexpr uint64_t WINDOW = 4096;
    const uint64_t ls = buffer.line_start(F);
    const uint64_t le = buffer.line_end(F);
    const uint64_t B = m_line_rows[F];
    const uint64_t C = F + 1 < m_line_rows.size() ? m_line_rows[F + 1] : m_rows.size();
    if (C - B < MIN_ROWS || change.start < ls || change.start + change.new_len > le) return false;
    // The change must lie after the line's indentation, which it then leaves alone.
    size_t indent_len = 0;
    while (ls + indent_len < change.start) {
        const uint8_t c = buffer.rope().byte_at(ls + indent_len);
        if (c != ' ' && c != '\t') break;
        ++indent_len;
    }
    if (ls + indent_len >= change.start) return false;
    const float W = std::isnan(*m_wrap) ? 1 : std::max(*m_wrap, 1.0f);
    const float I = m_metrics.run_width(buffer.slice(ls, ls + indent_len));
    const float Cind = I <= W / 2 ? I : 0;
    // The row before the one holding the change's start: the change may let it take more text.
    uint64_t lo = B, hi = C;
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (row_at(mid).start <= change.start) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const uint64_t k0 = lo > B ? lo - 1 : B;
    const Row first = row_at(k0);
    const int64_t d = int64_t(change.new_len) - int64_t(change.old_end - change.start);
    const uint64_t new_end = change.start + change.new_len;
    uint64_t J = C;
    const auto stop = [&](uint64_t to) {
        const uint64_t at = ls + to;
        if (at < new_end) return false;
        const uint64_t old = uint64_t(int64_t(at) - d);
        uint64_t l = k0 + 1, h = C;
        while (l < h) {
            const uint64_t mid = l + (h - l) / 2;
            if (row_at(mid).start < old) {
                l = mid + 1;
            } else {
                h = mid;
            }
        }
        if (l < C && row_at(l).start == old) {
            J = l;
            return true;
        }
        return false;
    };
    // A window of the line from the restart row on, widened while the rows have not realigned.
    std::string window;
    std::vector<Row> rows;
    std::vector<float> widths;
    std::vector<uint32_t> unused;
    LayoutOut out{rows, widths, unused};
    const DisplayWrapStart start{first.start - ls, k0 == B ? W : W - Cind, first.indent};
    for (uint64_t reach = WINDOW;; reach *= 4) {
        const uint64_t window_end = std::min(le, new_end + reach);
        display_copy(buffer.rope(), first.start, window_end, window);
        rows.clear();
        widths.clear();
        J = C;
        if (display_wrap_walk(m_metrics, W, Cind, indent_len, F, ls, le, window, first.start - ls, start,
                              window_end == le, out, stop)) {
            break;
        }
        if (window_end == le) return false;
    }
    const int64_t row_delta = int64_t(rows.size()) - int64_t(J - k0);
    m_rows.splice(k0, J - k0, display_stored(rows), RowShift{0, d});
    m_text = buffer.rope();
    replace_marks(k0, J - k0, row_delta);
    splice_widths(k0, J - k0, std::move(widths));
    m_line_rows.splice(F + 1, 0, {}, IndexShift{row_delta});
    return true;
}

void DisplayMap::set_measure(Measure measure) {
    m_metrics.m_measure = std::move(measure);
    std::fill(std::begin(m_metrics.m_ascii), std::end(m_metrics.m_ascii), UNMEASURED);
    m_metrics.m_chars.clear();
    m_metrics.m_clusters.clear();
    m_marks.clear();
    m_needs_rebuild = true;
}

const Fold* DisplayMap::fold_hiding(uint64_t line) const {
    const auto it = std::partition_point(m_folds.begin(), m_folds.end(), [&](const Fold& f) { return f.last < line; });
    if (it == m_folds.end() || it->first >= line) return nullptr;
    return &*it;
}

bool DisplayMap::fold_starts(uint64_t line) const {
    const auto it = std::partition_point(m_folds.begin(), m_folds.end(), [&](const Fold& f) { return f.first < line; });
    return it != m_folds.end() && it->first == line;
}

std::pair<uint64_t, double> DisplayMap::locate(const Buffer& buffer, uint64_t offset) const {
    offset = buffer.clip(offset);
    const uint64_t line = std::min<uint64_t>(buffer.line_of(offset), m_line_rows.size() - 1);
    if (const Fold* fold = fold_hiding(line)) {
        const uint64_t row = m_line_rows[fold->first];
        return {row, x_in_row(buffer.rope(), row, row_at(row).end)};
    }
    const uint64_t row = m_line_rows[line];
    const uint64_t row_line = row_at(row).line;
    uint64_t best = row;
    for (uint64_t r = row + 1; r < m_rows.size(); ++r) {
        const Row next = row_at(r);
        if (next.line != row_line || next.start > offset) break;
        best = r;
    }
    return {best, x_in_row(buffer.rope(), best, offset)};
}

namespace {

// Walks a row's bytes from a checkpoint on, adding a checkpoint wherever CHECKPOINT_BYTES have
// passed since the last one. `at` is relative to the row's start.
struct DisplayMarkWalk {
    const Metrics& metrics;
    std::vector<Checkpoint>& marks;
    double x = 0;

    void cluster(uint32_t at, std::string_view c) {
        if (at - marks.back().at >= CHECKPOINT_BYTES) marks.push_back(Checkpoint{at, false, x});
        if (display_is_tab(c)) marks.back().tab = true;
        x = metrics.after(c, x);
    }
};

}  // namespace

const RowMarks* DisplayMap::row_marks(uint64_t row) const {
    const auto found = m_marks.find(row);
    return found == m_marks.end() ? nullptr : &found->second;
}

const RowMarks& DisplayMap::checkpoints(uint64_t row) const {
    row = std::min<uint64_t>(row, m_rows.size() - 1);
    const auto found = m_marks.find(row);
    if (found != m_marks.end()) return found->second;
    const Row r = row_at(row);
    std::string bytes;
    display_copy(m_text, std::min(r.start, m_text.size()), std::min(r.end, m_text.size()), bytes);
    RowMarks made;
    made.marks.push_back(Checkpoint{});
    DisplayMarkWalk walk{m_metrics, made.marks};
    const std::string_view view = bytes;
    for_each_cluster(view, [&](size_t at, size_t len) { walk.cluster(uint32_t(at), view.substr(at, len)); });
    made.end = walk.x;
    return m_marks.emplace(row, std::move(made)).first->second;
}

void DisplayMap::replace_marks(uint64_t from, uint64_t count, int64_t delta) {
    if (m_marks.empty()) return;
    if (delta == 0) {
        std::erase_if(m_marks, [&](const auto& m) { return m.first >= from && m.first < from + count; });
        return;
    }
    std::unordered_map<uint64_t, RowMarks> kept;
    kept.reserve(m_marks.size());
    for (auto& [row, marks] : m_marks) {
        if (row < from) {
            kept.emplace(row, std::move(marks));
        } else if (row >= from + count) {
            kept.emplace(uint64_t(int64_t(row) + delta), std::move(marks));
        }
    }
    m_marks = std::move(kept);
}

bool DisplayMap::remeasure(const Buffer& buffer, uint64_t F, const std::vector<Change>& changes) {
    const uint64_t R = m_line_rows[F];
    const uint64_t next_row = F + 1 < m_line_rows.size() ? m_line_rows[F + 1] : m_rows.size();
    const auto found = m_marks.find(R);
    if (next_row != R + 1 || found == m_marks.end()) return false;
    const uint64_t ls = buffer.line_start(F);
    const uint64_t le = buffer.line_end(F);
    // The changes one after another, as one change from the text before them to the text after.
    uint64_t start = changes.front().start;
    uint64_t old_end = changes.front().old_end;
    uint64_t new_end = start + changes.front().new_len;
    for (size_t k = 1; k < changes.size(); ++k) {
        const Change& c = changes[k];
        const uint64_t reach = std::max(new_end, c.old_end);
        old_end = reach == new_end ? old_end : uint64_t(int64_t(reach) - (int64_t(new_end) - int64_t(old_end)));
        new_end = uint64_t(int64_t(reach) + int64_t(c.new_len) - int64_t(c.old_end - c.start));
        start = std::min(start, c.start);
    }
    const int64_t d = int64_t(new_end) - int64_t(old_end);
    const Row old_row = row_at(R);
    if (start < ls || new_end > le || old_row.start != ls || int64_t(old_row.end) + d != int64_t(le)) return false;
    const RowMarks& old = found->second;
    const auto s = uint32_t(start - ls);
    const auto e = uint32_t(new_end - ls);
    const auto length = uint32_t(le - ls);
    // The walk starts at the last checkpoint before the change (the row's start when it begins
    // there): a cluster boundary before the change stays one.
    const auto first = std::partition_point(old.marks.begin() + 1, old.marks.end(),
                                            [&](const Checkpoint& m) { return m.at < s; });
    const size_t k0 = size_t(first - old.marks.begin()) - 1;
    const Checkpoint from = old.marks[k0];
    // The first old checkpoint after the change, and whether a tab lies after each one.
    const size_t j0 = size_t(std::partition_point(old.marks.begin(), old.marks.end(),
                                                  [&](const Checkpoint& m) { return int64_t(m.at) + d < int64_t(e); }) -
                             old.marks.begin());
    std::vector<bool> tab_after(old.marks.size() + 1, false);
    for (size_t j = old.marks.size(); j-- > 0;) tab_after[j] = tab_after[j + 1] || old.marks[j].tab;
    const double stop = double(m_metrics.width(" ")) * double(std::max<uint32_t>(m_metrics.tab_size, 1));
    // The rest of the row after an old checkpoint moves as a whole when its x did not move, when
    // no tab follows, or when it moved by whole tab stops.
    const auto moves_whole = [&](size_t j, double shift) {
        return shift == 0 || !tab_after[j] || (stop > 0 && std::fmod(shift, stop) == 0);
    };
    RowMarks made;
    std::string window;
    for (uint64_t reach = 2 * CHECKPOINT_BYTES;; reach *= 4) {
        const uint32_t window_end = uint32_t(std::min<uint64_t>(length, uint64_t(e) + reach));
        const bool to_end = window_end == length;
        display_copy(buffer.rope(), ls + from.at, ls + window_end, window);
        made.marks.assign(old.marks.begin(), old.marks.begin() + ptrdiff_t(k0) + 1);
        made.marks.back().tab = false;
        DisplayMarkWalk walk{m_metrics, made.marks, from.x};
        // The checkpoints up to the walk's start are kept as they are; it meets only later ones.
        size_t j = std::max(j0, k0 + 1);
        std::optional<std::tuple<size_t, double, uint32_t>> meet;
        bool gave_up = false;
        const std::string_view view = window;
        for_each_cluster_while(view, [&](size_t at, size_t len) {
            if (!to_end && at + len + 4 >= view.size()) {
                gave_up = true;
                return false;
            }
            const auto rel = uint32_t(from.at + at);
            // Past the change, an old checkpoint that the walk reaches as a cluster start has the
            // same clusters after it as before the edit (a boundary both texts share).
            if (rel >= e) {
                while (j < old.marks.size() && int64_t(old.marks[j].at) + d < int64_t(rel)) ++j;
                if (j < old.marks.size() && int64_t(old.marks[j].at) + d == int64_t(rel) &&
                    rel > made.marks.back().at && moves_whole(j, walk.x - old.marks[j].x)) {
                    meet = std::tuple{j, walk.x - old.marks[j].x, rel};
                    return false;
                }
            }
            walk.cluster(rel, view.substr(at, len));
            return true;
        });
        if (meet) {
            const auto [j, shift, at] = *meet;
            // A checkpoint the walk placed just before the one it met goes: else typing at one
            // place would add one every key.
            if (made.marks.size() > k0 + 1 && at - made.marks.back().at < CHECKPOINT_BYTES / 4) {
                const bool tab = made.marks.back().tab;
                made.marks.pop_back();
                made.marks.back().tab = made.marks.back().tab || tab;
            }
            for (size_t k = j; k < old.marks.size(); ++k) {
                Checkpoint m = old.marks[k];
                m.at = uint32_t(int64_t(m.at) + d);
                m.x += shift;
                made.marks.push_back(m);
            }
            made.end = old.end + shift;
            break;
        }
        if (!gave_up && to_end) {
            made.end = walk.x;
            break;
        }
    }
    m_rows.splice(R, 1, {StoredRow(Row{F, ls, le, 0, true})}, RowShift{0, d});
    m_text = buffer.rope();
    const float width = display_round_up(made.end);
    found->second = std::move(made);
    splice_widths(R, 1, {width});
    return true;
}

double DisplayMap::x_in_row(const rope::Rope& text, uint64_t row, uint64_t offset) const {
    const Row r = this->row(row);
    offset = std::min(std::clamp(offset, r.start, r.end), text.size());
    uint64_t start = std::min(r.start, offset);
    double x0 = 0;
    if (offset - start >= 2 * CHECKPOINT_BYTES) {
        const auto& marks = checkpoints(row).marks;
        const auto it = std::partition_point(marks.begin(), marks.end(),
                                             [&](const Checkpoint& m) { return r.start + m.at <= offset; });
        start = r.start + std::prev(it)->at;
        x0 = std::prev(it)->x;
    }
    std::string piece;
    display_copy(text, start, offset, piece);
    return double(r.indent) + m_metrics.run_width_from(piece, x0);
}

uint64_t DisplayMap::offset_at(const Buffer& buffer, uint64_t row, double x) const {
    const uint64_t ri = std::min<uint64_t>(row, m_rows.size() - 1);
    const Row r = row_at(ri);
    const double d = x - double(r.indent);
    // A cluster before the last checkpoint at or left of d ends at or before d: none of them is hit.
    uint64_t from = r.start;
    double g = 0;
    const uint64_t row_end = std::min(r.end, buffer.len());
    // The x under d lies before the first checkpoint right of it, or in the cluster that starts
    // there: a long row walks at most two checkpoint spans, never the rest of the row.
    uint64_t until = row_end;
    if (row_end - std::min(r.start, buffer.len()) >= 2 * CHECKPOINT_BYTES) {
        const auto& marks = checkpoints(ri).marks;
        const auto it = std::partition_point(marks.begin(), marks.end(), [&](const Checkpoint& m) { return m.x <= d; });
        if (it != marks.begin()) {
            from = r.start + std::prev(it)->at;
            g = std::prev(it)->x;
        }
        if (it != marks.end() && std::next(it) != marks.end()) until = r.start + std::next(it)->at;
    }
    const double g0 = g;
    std::string text;
    std::optional<uint64_t> found;
    uint64_t last_cluster = 0;
    const auto walk = [&](uint64_t to) {
        text.clear();
        g = g0;
        display_copy(buffer.rope(), from, to, text);
        for_each_cluster_while(text, [&](size_t at, size_t len) {
            const double next = m_metrics.after(std::string_view(text).substr(at, len), g);
            const double w = next - g;
            const bool hit = cell_hits ? d < g + w : d < g + w / 2;
            if (hit) {
                found = at;
                return false;
            }
            last_cluster = at;
            g = next;
            return true;
        });
    };
    walk(until);
    if (!found && until < row_end) walk(row_end);
    if (found) return from + *found;
    const Row next = ri + 1 < m_rows.size() ? row_at(ri + 1) : Row{};
    const bool continues = ri + 1 < m_rows.size() && next.line == r.line && !next.starts_line;
    if (continues && r.start < r.end) return from + last_cluster;
    return r.end;
}

RowText DisplayMap::row_text(const Buffer& buffer, uint64_t row) const {
    const Row r = this->row(row);
    return row_text(buffer, row, r.start, r.end);
}

RowText DisplayMap::row_text(const Buffer& buffer, uint64_t row, uint64_t from, uint64_t to) const {
    const Row r = this->row(row);
    const uint64_t last = std::min(r.end, buffer.len());
    from = std::clamp(from, std::min(r.start, last), last);
    to = std::clamp(to, from, last);
    RowText out;
    out.start = from;
    out.end = from == r.start && to == last ? r.end : to;
    std::string bytes;
    display_copy(buffer.rope(), from, to, bytes);
    // Without a tab the display text is the text itself.
    if (bytes.find('\t') == std::string::npos) {
        out.text = std::move(bytes);
        return out;
    }
    const double s = m_metrics.width(" ");
    double x = from > r.start ? x_in_row(buffer.rope(), row, from) - double(r.indent) : 0.0;
    out.text.reserve(bytes.size());
    for_each_cluster(bytes, [&](size_t at, size_t len) {
        const std::string_view cluster = std::string_view(bytes).substr(at, len);
        if (len == 1 && cluster[0] == '\t') {
            const double adv = m_metrics.tab_advance(x);
            uint64_t n = std::max<uint32_t>(m_metrics.tab_size, 1);
            if (s > 0) n = std::max<uint64_t>(uint64_t(std::llround(adv / s)), 1);
            const uint64_t at_text = out.text.size();
            out.text.append(size_t(n), ' ');
            out.tabs.push_back(TabSpan{at_text, out.text.size(), from + at});
            x += adv;
            return;
        }
        out.text.append(cluster);
        x += m_metrics.width(cluster);
    });
    return out;
}

std::vector<WhitespaceRun> DisplayMap::whitespace(const Buffer& buffer, uint64_t row) const {
    const Row r = this->row(row);
    std::string bytes;
    display_copy(buffer.rope(), r.start, std::min(r.end, buffer.len()), bytes);
    std::vector<WhitespaceRun> runs;
    bool in_spaces = false;
    double x = 0;
    for_each_cluster(bytes, [&](size_t at, size_t len) {
        const std::string_view cluster = std::string_view(bytes).substr(at, len);
        const double next = m_metrics.after(cluster, x);
        const double w = next - x;
        if (len == 1 && cluster[0] == '\t') {
            runs.push_back(WhitespaceRun{1, double(r.indent) + x, w, true});
            in_spaces = false;
        } else if (len == 1 && cluster[0] == ' ') {
            if (in_spaces) {
                runs.back().count += 1;
                runs.back().width += w;
            } else {
                runs.push_back(WhitespaceRun{1, double(r.indent) + x, w, false});
                in_spaces = true;
            }
        } else {
            in_spaces = false;
        }
        x = next;
    });
    return runs;
}

float DisplayMap::measure_row(uint64_t r) const {
    const Row row = row_at(r);
    const uint64_t start = std::min(row.start, m_text.size());
    const uint64_t end = std::min(row.end, m_text.size());
    // A long row is measured by walking its checkpoints, which an edit then needs to walk again
    // only around itself.
    if (end - start >= 2 * CHECKPOINT_BYTES) return display_round_up(double(row.indent) + checkpoints(r).end);
    std::string piece;
    display_copy(m_text, start, end, piece);
    return display_round_up(double(row.indent) + m_metrics.run_width(piece));
}

float DisplayMap::widest_row() const {
    if (m_widest) return *m_widest;
    float widest = 0;
    const bool all = m_rows.size() <= MEASURE_ALL_ROWS;
    if (!all) {
        m_widths.for_each([&](uint64_t, float w) {
            if (!std::isnan(w)) widest = std::max(widest, w);
        });
        m_widest = widest;
        return widest;
    }
    for (uint64_t r = 0; r < m_rows.size(); ++r) {
        float w = m_widths[r];
        if (std::isnan(w)) {
            if (!all) continue;
            w = measure_row(r);
            m_widths.set(r, w);
        }
        widest = std::max(widest, w);
    }
    m_widest = widest;
    return widest;
}

void DisplayMap::measure_rows(uint64_t first, uint64_t end) const {
    if (m_rows.size() <= MEASURE_ALL_ROWS) return;
    end = std::min<uint64_t>(end, m_rows.size());
    for (uint64_t r = first; r < end; ++r) {
        if (!std::isnan(m_widths[r])) continue;
        const float w = measure_row(r);
        m_widths.set(r, w);
        if (m_widest && w > *m_widest) m_widest = w;
    }
}

}  // namespace kiv_base::editor::display
