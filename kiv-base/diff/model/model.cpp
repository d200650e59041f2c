// The line model: lines interned, histogram diff, the indent heuristic on each side; the pairing
// of a hunk's lines by similarity; the inline marks by Myers over tokens.
#include "kiv-base/diff/model/model.h"

#include "kiv-base/diff/model/script.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

namespace kiv_base::diff::model {
namespace {

std::vector<Hunk> model_hunks_of(const Marks& marks) {
    std::vector<Hunk> out;
    for (const TokenHunk& h : hunks_of(marks))
        out.push_back({{h.old_begin, h.old_end}, {h.new_begin, h.new_end}});
    return out;
}

// `at` and `bt`: the lines' content tokens, sorted.
std::optional<float> model_similarity(std::string_view a, std::string_view b,
                                      const std::vector<std::string_view>& at,
                                      const std::vector<std::string_view>& bt) {
    a = kiv_core::text::trim(a);
    b = kiv_core::text::trim(b);
    if (a == b) return 1.0f;
    if (a.empty() || b.empty()) return std::nullopt;
    const size_t shorter = std::min(a.size(), b.size());
    size_t p = 0;
    while (p < shorter && a[p] == b[p]) ++p;
    size_t s = 0;
    while (s < shorter - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
    float score = float(p + s) / float(std::max(a.size(), b.size()));
    if (!at.empty() && !bt.empty()) {
        // The tokens the two lines share, each as often as both have it: both lists come sorted.
        size_t common = 0;
        for (size_t i = 0, j = 0; i < at.size() && j < bt.size();) {
            if (at[i] < bt[j]) {
                ++i;
            } else if (bt[j] < at[i]) {
                ++j;
            } else {
                ++common, ++i, ++j;
            }
        }
        score = std::max(score, float(2 * common) / float(at.size() + bt.size()));
    }
    if (score >= 0.4f) return score;
    return std::nullopt;
}

}  // namespace

std::vector<size_t> line_starts(std::string_view text) {
    std::vector<size_t> starts;
    if (text.empty()) return starts;
    // Sized once: grown line by line the list would reach up to twice its size.
    starts.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    starts.push_back(0);
    for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
        if (i + 1 < text.size()) starts.push_back(i + 1);
    return starts;
}

std::string_view line_in(std::string_view text, const std::vector<size_t>& starts, size_t line) {
    if (line >= starts.size()) return {};
    const size_t start = starts[line];
    size_t end = line + 1 < starts.size() ? starts[line + 1] : text.size();
    if (start > end || end > text.size()) return {};
    if (end > start && text[end - 1] == '\n') --end;
    if (!kiv_core::text::is_char_boundary(text, start) || !kiv_core::text::is_char_boundary(text, end))
        return {};
    return text.substr(start, end - start);
}

std::string splice(std::string_view target, LineRange target_lines, std::string_view source,
                   LineRange source_lines) {
    auto cut = [](std::string_view text, LineRange range) {
        const std::vector<size_t> starts = line_starts(text);
        auto start_of = [&](size_t k) { return k < starts.size() ? starts[k] : text.size(); };
        const size_t from = start_of(range.begin);
        const size_t to = std::max(from, start_of(range.end));
        return std::pair(from, to);
    };
    const auto [tf, tt] = cut(target, target_lines);
    const auto [sf, st] = cut(source, source_lines);
    std::string out;
    out.reserve(target.size() - (tt - tf) + (st - sf));
    out.append(target.substr(0, tf));
    out.append(source.substr(sf, st - sf));
    out.append(target.substr(tt));
    return out;
}

DiffModel DiffModel::joined(std::string_view old_text, std::string_view new_text, std::vector<Hunk> hunks) {
    DiffModel m;
    m.hunks = std::move(hunks);
    m.old_starts = line_starts(old_text);
    m.new_starts = line_starts(new_text);
    m.old_lines = m.old_starts.size();
    m.new_lines = m.new_starts.size();
    m.old_newline = !old_text.empty() && old_text.back() == '\n';
    m.new_newline = !new_text.empty() && new_text.back() == '\n';
    return m;
}

DiffModel DiffModel::compute(std::string_view old_text, std::string_view new_text) {
    DiffModel m = joined(old_text, new_text, {});
    // The lines with their terminators (a final piece without line feed is a line too), read in
    // place: a list of them would cost 16 bytes a line.
    const IndentLines old_lines{old_text, &m.old_starts};
    const IndentLines new_lines{new_text, &m.new_starts};
    TokenTable table;
    std::vector<uint32_t> a, b;
    a.reserve(old_lines.size());
    b.reserve(new_lines.size());
    for (size_t i = 0; i < old_lines.size(); ++i) a.push_back(table.intern(old_lines[i]));
    for (size_t i = 0; i < new_lines.size(); ++i) b.push_back(table.intern(new_lines[i]));
    Marks marks = histogram_marks(a, b);
    compact(a, marks.old_changed, marks.new_changed, &old_lines);
    compact(b, marks.new_changed, marks.old_changed, &new_lines);
    m.hunks = model_hunks_of(marks);
    return m;
}

std::vector<std::pair<uint32_t, uint32_t>> align(const std::vector<std::string_view>& old_lines,
                                                 const std::vector<std::string_view>& new_lines) {
    const size_t n = old_lines.size(), m = new_lines.size();
    std::vector<std::vector<std::string_view>> ot(n), nt(m);
    for (size_t i = 0; i < n; ++i) {
        ot[i] = content_tokens(old_lines[i]);
        std::sort(ot[i].begin(), ot[i].end());
    }
    for (size_t j = 0; j < m; ++j) {
        nt[j] = content_tokens(new_lines[j]);
        std::sort(nt[j].begin(), nt[j].end());
    }
    const size_t w = m + 1;
    std::vector<float> score((n + 1) * w, 0.0f);
    std::vector<uint8_t> dir((n + 1) * w, 0);
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const std::optional<float> sim =
                model_similarity(old_lines[i - 1], new_lines[j - 1], ot[i - 1], nt[j - 1]);
            float best = sim ? score[(i - 1) * w + (j - 1)] + *sim : -std::numeric_limits<float>::infinity();
            uint8_t d = 0;
            if (score[(i - 1) * w + j] > best) best = score[(i - 1) * w + j], d = 1;
            if (score[i * w + (j - 1)] > best) best = score[i * w + (j - 1)], d = 2;
            score[i * w + j] = best;
            dir[i * w + j] = d;
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>> anchors;
    for (size_t i = n, j = m; i > 0 && j > 0;) {
        const uint8_t d = dir[i * w + j];
        if (d == 0) {
            anchors.emplace_back(uint32_t(i - 1), uint32_t(j - 1));
            --i, --j;
        } else if (d == 1) {
            --i;
        } else {
            --j;
        }
    }
    std::reverse(anchors.begin(), anchors.end());
    return anchors;
}

std::vector<Pair> DiffModel::pairs(size_t hunk, std::string_view old_text, std::string_view new_text) const {
    std::vector<Pair> rows;
    if (hunk >= hunks.size()) return rows;
    const Hunk& h = hunks[hunk];
    const uint32_t n = h.old.size(), m = h.new_.size();
    std::vector<std::pair<uint32_t, uint32_t>> anchors;
    if (n >= 1 && n <= MAX_ALIGN_LINES && m >= 1 && m <= MAX_ALIGN_LINES) {
        std::vector<std::string_view> ol, nl;
        for (uint32_t k = h.old.begin; k < h.old.end; ++k) ol.push_back(line_in(old_text, old_starts, k));
        for (uint32_t k = h.new_.begin; k < h.new_.end; ++k) nl.push_back(line_in(new_text, new_starts, k));
        anchors = align(ol, nl);
    }
    anchors.emplace_back(n, m);
    rows.reserve(size_t(n) + m);
    uint32_t u = 0, v = 0;
    for (size_t k = 0; k < anchors.size(); ++k) {
        const auto [a, b] = anchors[k];
        const uint32_t together = std::min(a - u, b - v);
        for (uint32_t t = 0; t < together; ++t) rows.push_back({h.old.begin + u + t, h.new_.begin + v + t});
        for (uint32_t x = u + together; x < a; ++x) rows.push_back({h.old.begin + x, std::nullopt});
        for (uint32_t y = v + together; y < b; ++y) rows.push_back({std::nullopt, h.new_.begin + y});
        if (k + 1 < anchors.size()) rows.push_back({h.old.begin + a, h.new_.begin + b});
        u = a + 1;
        v = b + 1;
    }
    return rows;
}

namespace {

// A model with this many hunks shares their pairing among a few threads: each hunk pairs alone.
constexpr size_t PAIR_APART_HUNKS = 4096;
constexpr size_t PAIR_THREADS = 4;

// Hunks [first, last) paired onto `out`, its ends counted from `out`'s first row.
void model_pair_range(const DiffModel& model, std::string_view old_text, std::string_view new_text, size_t first,
                      size_t last, Pairings& out) {
    out.ends.reserve(out.ends.size() + (last - first));
    for (size_t k = first; k < last; ++k) {
        const std::vector<Pair> rows = model.pairs(k, old_text, new_text);
        out.rows.insert(out.rows.end(), rows.begin(), rows.end());
        out.ends.push_back(out.rows.size());
    }
}

}  // namespace

Pairings Pairings::make(const DiffModel& model, std::string_view old_text, std::string_view new_text) {
    Pairings out;
    const size_t hunks = model.hunks.size();
    const size_t threads =
        hunks < PAIR_APART_HUNKS ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, PAIR_THREADS);
    if (threads == 1) {
        model_pair_range(model, old_text, new_text, 0, hunks, out);
        return out;
    }
    // Each part pairs a run of hunks; the parts are joined in order, so the rows are the ones one
    // thread pairing every hunk makes.
    std::vector<Pairings> parts(threads);
    std::vector<std::exception_ptr> failed(threads);
    const auto pair_part = [&](size_t t) {
        try {
            model_pair_range(model, old_text, new_text, hunks * t / threads, hunks * (t + 1) / threads, parts[t]);
        } catch (...) {
            failed[t] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        size_t started = 1;
        // A thread that cannot be started (a process at its limit) leaves its part here.
        try {
            for (; started < threads; ++started) helpers.emplace_back(pair_part, started);
        } catch (const std::system_error&) {
        }
        pair_part(0);
        for (size_t t = started; t < threads; ++t) pair_part(t);
    }
    for (const std::exception_ptr& f : failed)
        if (f) std::rethrow_exception(f);
    size_t rows = 0;
    for (const Pairings& part : parts) rows += part.rows.size();
    out.rows.reserve(rows);
    out.ends.reserve(hunks);
    for (Pairings& part : parts) {
        const size_t base = out.rows.size();
        out.rows.insert(out.rows.end(), part.rows.begin(), part.rows.end());
        for (const size_t end : part.ends) out.ends.push_back(base + end);
        part = {};
    }
    return out;
}

std::span<const Pair> Pairings::of(size_t hunk) const {
    if (hunk >= ends.size()) return {};
    const size_t begin = hunk == 0 ? 0 : ends[hunk - 1];
    return std::span<const Pair>(rows).subspan(begin, ends[hunk] - begin);
}

InlineSpans DiffModel::inline_spans(std::string_view old_line, std::string_view new_line, DiffInline mode) {
    if (mode == DiffInline::None) return {};
    if (old_line.empty() || new_line.empty() || old_line.size() > MAX_INLINE_LINE ||
        new_line.size() > MAX_INLINE_LINE)
        return {};
    if (old_line == new_line) return {};
    const bool by_char = mode == DiffInline::Char;
    const std::vector<Span> ot = by_char ? grapheme_tokens(old_line) : word_tokens(old_line);
    const std::vector<Span> nt = by_char ? grapheme_tokens(new_line) : word_tokens(new_line);
    TokenTable table;
    std::vector<uint32_t> a, b;
    a.reserve(ot.size());
    b.reserve(nt.size());
    for (const Span& t : ot) a.push_back(table.intern(old_line.substr(t.start, t.end - t.start)));
    for (const Span& t : nt) b.push_back(table.intern(new_line.substr(t.start, t.end - t.start)));
    auto too_much = [](size_t marked, size_t length) {
        return marked > 0 && !(0.7f * float(length) >= float(marked));
    };
    {
        // Tokens one line has more often than the other are marked whatever the script: when
        // they alone pass the coverage rule, the search is not needed.
        std::vector<int32_t> surplus(table.size(), 0);
        std::vector<uint32_t> length(table.size(), 0);
        for (size_t i = 0; i < a.size(); ++i)
            ++surplus[a[i]], length[a[i]] = uint32_t(ot[i].end - ot[i].start);
        for (size_t j = 0; j < b.size(); ++j)
            --surplus[b[j]], length[b[j]] = uint32_t(nt[j].end - nt[j].start);
        size_t old_marked = 0, new_marked = 0;
        for (size_t id = 0; id < surplus.size(); ++id) {
            if (surplus[id] > 0) old_marked += size_t(surplus[id]) * length[id];
            if (surplus[id] < 0) new_marked += size_t(-surplus[id]) * length[id];
        }
        if (too_much(old_marked, old_line.size()) || too_much(new_marked, new_line.size())) return {};
    }
    Marks marks = myers_marks(a, b);
    compact(a, marks.old_changed, marks.new_changed, nullptr);
    compact(b, marks.new_changed, marks.old_changed, nullptr);
    InlineSpans out;
    for (const TokenHunk& h : hunks_of(marks)) {
        if (h.old_end > h.old_begin) out.first.push_back({ot[h.old_begin].start, ot[h.old_end - 1].end});
        if (h.new_end > h.new_begin) out.second.push_back({nt[h.new_begin].start, nt[h.new_end - 1].end});
    }
    if (mode == DiffInline::WordAlt) {
        out.first = join_close(out.first, old_line);
        out.second = join_close(out.second, new_line);
    }
    auto marked = [](const std::vector<Span>& spans) {
        size_t sum = 0;
        for (const Span& s : spans) sum += s.end - s.start;
        return sum;
    };
    if (too_much(marked(out.first), old_line.size()) || too_much(marked(out.second), new_line.size()))
        return {};
    return out;
}

}  // namespace kiv_base::diff::model
