#include "kiv-base/diff/state.h"

#include <algorithm>
#include <cmath>

#include "kiv-core/text/unicode.h"

namespace kiv_base::diff::controller {

namespace {

constexpr uint32_t CONTROLLER_TAB = 4;

// The token kind of the first token covering [a, b), in token order.
std::optional<syntax::Token> controller_token_of(const editor::highlighter::Tokens& tokens, size_t a, size_t b) {
    for (const syntax::TokenSpan& t : tokens)
        if (t.start <= a && t.end >= b) return t.token;
    return std::nullopt;
}

// Every hunk of a model paired from the sides' texts. A model whose line starts moved into the
// sides borrows them back meanwhile.
model::Pairings controller_pair(model::DiffModel& model, Side& old, Side& new_) {
    const bool moved = model.old_starts.empty() && model.new_starts.empty();
    if (moved) {
        model.old_starts.swap(old.starts);
        model.new_starts.swap(new_.starts);
    }
    model::Pairings out = model::Pairings::make(model, old.text, new_.text);
    if (moved) {
        model.old_starts.swap(old.starts);
        model.new_starts.swap(new_.starts);
    }
    return out;
}

}  // namespace

std::vector<size_t> starts(std::string_view text) { return model::line_starts(text); }

std::string_view line_text(std::string_view text, const std::vector<size_t>& starts, size_t i) {
    if (i >= starts.size()) return {};
    const size_t from = std::min(starts[i], text.size());
    size_t to = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size();
    to = std::max(from, std::min(to, text.size()));
    std::string_view line = text.substr(from, to - from);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

uint32_t char_columns(char32_t c) { return kiv_core::text::display_width(c); }

std::variant<std::string_view, std::string> expand_tabs(std::string_view line) {
    if (line.find('\t') == std::string_view::npos) return line;
    std::string out;
    out.reserve(line.size() + 8);
    uint32_t col = 0;
    for (size_t i = 0; i < line.size();) {
        const kiv_core::text::Utf8Char c = kiv_core::text::read_utf8(line, i);
        if (c.code_point == '\t') {
            const uint32_t spaces = CONTROLLER_TAB - col % CONTROLLER_TAB;
            out.append(spaces, ' ');
            col += spaces;
        } else {
            out.append(line.substr(i, c.length));
            col += char_columns(c.code_point);
        }
        i += c.length;
    }
    return out;
}

std::string_view expanded_view(const std::variant<std::string_view, std::string>& expanded) {
    if (const auto* v = std::get_if<std::string_view>(&expanded)) return *v;
    return std::get<std::string>(expanded);
}

std::string_view drawn_prefix(std::string_view text) {
    if (text.size() <= DRAWN_BYTES) return text;
    size_t keep = DRAWN_BYTES;
    while (keep > 0 && (uint8_t(text[keep]) & 0xC0) == 0x80) --keep;
    return text.substr(0, keep);
}

uint32_t widest_columns(std::string_view text) {
    uint32_t widest = 0;
    for (size_t from = 0; from < text.size();) {
        const size_t feed = text.find('\n', from);
        const size_t end = feed == std::string_view::npos ? text.size() : feed;
        std::string_view line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        uint32_t col = 0;
        for (size_t at = 0; at < line.size();) {
            if (const auto b = uint8_t(line[at]); b < 0x80) {
                // Most lines are ASCII: a control counts none, the rest one.
                col += b == '\t' ? CONTROLLER_TAB - col % CONTROLLER_TAB : (b >= 0x20 && b != 0x7F ? 1 : 0);
                ++at;
                continue;
            }
            const kiv_core::text::Utf8Char c = kiv_core::text::read_utf8(line, at);
            col += c.code_point == '\t' ? CONTROLLER_TAB - col % CONTROLLER_TAB : char_columns(c.code_point);
            at += c.length;
        }
        widest = std::max(widest, col);
        from = end + 1;
    }
    return widest;
}

Side Side::make(std::string text, std::vector<files::Anchor> anchors, bool highlighted, std::vector<size_t>* starts,
                std::optional<uint32_t> widest) {
    return make(editor::SharedText(std::move(text)), std::move(anchors), highlighted, starts, widest);
}

Side Side::make(editor::SharedText text, std::vector<files::Anchor> anchors, bool highlighted,
                std::vector<size_t>* starts, std::optional<uint32_t> widest) {
    Side s;
    s.starts = starts ? std::move(*starts) : controller::starts(text);
    s.anchors = std::move(anchors);
    if (highlighted) s.engine_text = editor::highlighter::EditorText::of(text);
    s.widest = widest ? *widest : widest_columns(text);
    s.text = std::move(text);
    return s;
}

size_t Side::number(size_t i) const {
    const auto after = std::upper_bound(anchors.begin(), anchors.end(), i,
                                        [](size_t line, const files::Anchor& a) { return line < a.first; });
    if (after == anchors.begin()) return i + 1;
    const files::Anchor& a = *(after - 1);
    return a.second + (i - a.first);
}

RowCell cell(const Side& side, std::optional<uint32_t> line, Change change, const std::vector<model::Span>& ranges) {
    RowCell out;
    if (!line) return out;
    out.line = line;
    out.number = uint32_t(side.number(*line));
    out.change = change;
    // Of a line longer than what is drawn, whole characters just past the drawn bytes: the drawing
    // cuts it where it would cut the whole line and knows it was cut, and a line of any length
    // makes a cell of bounded size.
    std::string_view text = side.line(*line);
    if (text.size() > DRAWN_BYTES) {
        size_t end = drawn_prefix(text).size();
        while (end <= DRAWN_BYTES) end += kiv_core::text::read_utf8(text, end).length;
        text = text.substr(0, std::min(end, text.size()));
    }
    editor::highlighter::Tokens tokens;
    if (!side.segments.empty()) {
        tokens = files::tokens(side.segments, *line);
    } else if (side.highlighter && *line < side.highlighter->lines().size()) {
        if (const std::optional<editor::highlight::Known> known = side.highlighter->lines()[*line]) tokens = known->tokens;
    }
    std::vector<size_t> cuts{0, text.size()};
    for (const syntax::TokenSpan& t : tokens) cuts.push_back(t.start), cuts.push_back(t.end);
    for (const model::Span& r : ranges) cuts.push_back(r.start), cuts.push_back(r.end);
    std::erase_if(cuts, [&](size_t p) { return p > text.size() || !kiv_core::text::is_char_boundary(text, p); });
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    uint32_t col = 0;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const size_t a = cuts[k], b = cuts[k + 1];
        const std::optional<syntax::Token> token = controller_token_of(tokens, a, b);
        const bool marked = std::any_of(ranges.begin(), ranges.end(),
                                        [&](const model::Span& r) { return r.start <= a && r.end >= b; });
        std::string piece;
        for (size_t i = a; i < b;) {
            const kiv_core::text::Utf8Char c = kiv_core::text::read_utf8(text, i);
            if (c.code_point == '\t') {
                const uint32_t spaces = CONTROLLER_TAB - col % CONTROLLER_TAB;
                piece.append(spaces, ' ');
                col += spaces;
            } else {
                piece.append(text.substr(i, c.length));
                col += char_columns(c.code_point);
            }
            i += c.length;
        }
        if (!out.spans.empty() && out.spans.back().token == token && out.spans.back().inline_ == marked)
            out.spans.back().text += piece;
        else
            out.spans.push_back({std::move(piece), marked, token});
    }
    return out;
}

void State::set_texts(std::string old_text, std::string new_text,
                      std::pair<std::vector<files::Anchor>, std::vector<files::Anchor>> anchors,
                      std::vector<layout::Header> new_headers) {
    model = model::DiffModel::compute(old_text, new_text);
    pairings = model::Pairings::make(model, old_text, new_text);
    old = Side::make(std::move(old_text), std::move(anchors.first), true, &model.old_starts);
    new_ = Side::make(std::move(new_text), std::move(anchors.second), true, &model.new_starts);
    fixed = !new_headers.empty();
    headers = std::move(new_headers);
    expansions.clear();
    inline_cache.clear();
    files.set({});
    first_path.reset();
    count_numbers();
}

void State::set_patch(files::Joined joined) {
    model = std::move(joined.model);
    old = Side::make(std::move(joined.old_text), std::move(joined.old_anchors), joined.old_segments.empty(),
                     &model.old_starts, joined.old_widest);
    old.segments = std::move(joined.old_segments);
    new_ = Side::make(std::move(joined.new_text), std::move(joined.new_anchors), joined.new_segments.empty(),
                      &model.new_starts, joined.new_widest);
    new_.segments = std::move(joined.new_segments);
    for (Side* side : {&old, &new_})
        side->segments_syntax = std::any_of(side->segments.begin(), side->segments.end(), [](const files::Segment& s) {
            return !std::holds_alternative<editor::Syntax::None>(s.syntax.kind);
        });
    headers.clear();
    expansions.clear();
    fixed = true;
    inline_cache.clear();
    // The joined hunks are the files' hunks in order, their lines moved on by each file's offsets:
    // each pairs in its section. Sections without pairings are paired again from the joined texts.
    pairings = {};
    const bool sections_pair = std::all_of(joined.files.begin(), joined.files.end(), [](const files::FileSection& f) {
        return f.pairings.covers(f.model.hunks.size());
    });
    if (!sections_pair) pairings = controller_pair(model, old, new_);
    files.set(std::move(joined.files));
    first_path = std::move(joined.first_path);
    count_numbers();
}

std::optional<uint32_t> State::partner(std::optional<uint32_t> hunk, std::optional<uint32_t> from_old,
                                       std::optional<uint32_t> from_new) {
    if (!hunk) return std::nullopt;
    std::span<const model::Pair> pairs;
    uint32_t old_offset = 0, new_offset = 0;
    if (pairings.ends.empty() && !files.empty()) {
        // A patch's hunk pairs in its file's section, in the section's own numbering.
        const files::FileSection* section = files.section_of_hunk(*hunk);
        if (!section || !section->pairings.covers(section->model.hunks.size())) return std::nullopt;
        pairs = section->pairings.of(*hunk - section->first_hunk);
        old_offset = uint32_t(section->old_offset);
        new_offset = uint32_t(section->new_offset);
    } else {
        if (!pairings.covers(model.hunks.size())) pairings = controller_pair(model, old, new_);
        pairs = pairings.of(*hunk);
    }
    const auto moved = [](std::optional<uint32_t> line, uint32_t offset) {
        return line ? std::optional<uint32_t>(*line + offset) : std::nullopt;
    };
    for (const model::Pair& p : pairs) {
        const std::optional<uint32_t> o = moved(p.old, old_offset), n = moved(p.new_, new_offset);
        if (from_old && o == from_old) return n;
        if (!from_old && from_new && n == from_new) return o;
    }
    return std::nullopt;
}

model::InlineSpans State::inline_of(uint32_t old_line, uint32_t new_line, DiffInline mode) {
    if (mode == DiffInline::None) return {};
    const auto key = std::tuple(old_line, new_line, mode);
    auto found = inline_cache.find(key);
    if (found == inline_cache.end())
        found = inline_cache.emplace(key, model::DiffModel::inline_spans(old.line(old_line), new_.line(new_line), mode))
                    .first;
    return found->second;
}

std::optional<std::pair<RowCell, RowCell>> State::cells(size_t row, DiffInline mode) {
    if (row >= rows.size()) return std::nullopt;
    const auto* l = std::get_if<layout::LineRow>(&rows[row]);
    if (!l) return std::nullopt;
    const layout::LineRow r = *l;
    switch (r.kind) {
    case layout::RowKind::Context:
        return std::pair(cell(old, r.old, Change::Context, {}), cell(new_, r.new_, Change::Context, {}));
    case layout::RowKind::Added: {
        model::InlineSpans ranges;
        if (r.new_ && !r.old)
            if (const std::optional<uint32_t> p = partner(r.hunk, std::nullopt, r.new_))
                ranges = inline_of(*p, *r.new_, mode);
        return std::pair(cell(old, r.old, Change::Absent, {}), cell(new_, r.new_, Change::Added, ranges.second));
    }
    case layout::RowKind::Removed: {
        model::InlineSpans ranges;
        if (r.old && !r.new_)
            if (const std::optional<uint32_t> p = partner(r.hunk, r.old, std::nullopt))
                ranges = inline_of(*r.old, *p, mode);
        return std::pair(cell(old, r.old, Change::Removed, ranges.first), cell(new_, r.new_, Change::Absent, {}));
    }
    case layout::RowKind::Changed: {
        model::InlineSpans ranges;
        if (r.old && r.new_) ranges = inline_of(*r.old, *r.new_, mode);
        return std::pair(cell(old, r.old, Change::Removed, ranges.first), cell(new_, r.new_, Change::Added, ranges.second));
    }
    }
    return std::nullopt;
}

void State::count_numbers() {
    auto largest = [](const Side& s) {
        size_t m = s.number(s.lines());
        for (size_t k = 1; k < s.anchors.size(); ++k)
            m = std::max(m, s.anchors[k].first - s.anchors[k - 1].first + s.anchors[k - 1].second);
        return m;
    };
    largest_number = std::max<size_t>({largest(old), largest(new_), 1});
}

float State::number_width() const {
    uint32_t digits = 0;
    for (size_t v = largest_number; v > 0; v /= 10) ++digits;
    return std::ceil(char_width * float(std::max<uint32_t>(digits, 2)) + 0.5f);
}

void State::make_highlighters() {
    for (Side* side : {&old, &new_}) {
        if (!side->segments.empty()) {
            side->highlighter.reset();
            for (const size_t i : side->lit)
                if (i < side->segments.size()) side->segments[i].highlighter.reset();
            side->lit.clear();
            side->segments_lit = true;
        } else {
            side->highlighter = editor::Highlighter::with(syntax);
        }
    }
}

std::vector<HighlightWork> State::highlight_work(size_t first_row, size_t end_row) {
    size_t lo[2] = {SIZE_MAX, SIZE_MAX};
    size_t hi[2] = {0, 0};
    for (size_t r = first_row; r < std::min(end_row, rows.size()); ++r) {
        const auto* l = std::get_if<layout::LineRow>(&rows[r]);
        if (!l) continue;
        if (l->old) lo[0] = std::min<size_t>(lo[0], *l->old), hi[0] = std::max<size_t>(hi[0], *l->old);
        if (l->new_) lo[1] = std::min<size_t>(lo[1], *l->new_), hi[1] = std::max<size_t>(hi[1], *l->new_);
    }
    std::vector<HighlightWork> out;
    for (uint8_t k = 0; k < 2; ++k) {
        Side& side = k == 0 ? old : new_;
        const size_t S = lo[k], U = hi[k];
        if (!side.segments.empty()) {
            if (S > U) continue;
            if (side.segments_lit) files::light(side.segments, S, U + 1, side.lit);
            for (files::Work& w : files::work(side.segments, S, U + 1))
                out.push_back({k, w.segment, std::move(w.guess), std::move(w.job)});
            continue;
        }
        if (!side.highlighter) continue;
        editor::Highlighter& h = *side.highlighter;
        const uint64_t f = std::min(S, U);
        const uint64_t start = f > files::LOOK_BEHIND ? f - files::LOOK_BEHIND : 0;
        HighlightWork w{k, std::nullopt, std::nullopt, std::nullopt};
        const uint64_t near =
            h.frontier() > UINT64_MAX - files::GUESS_DISTANCE ? UINT64_MAX : h.frontier() + files::GUESS_DISTANCE;
        if (near < f && h.can_guess()) {
            bool wanted = false;
            const auto& cache = h.lines();
            for (uint64_t l = std::min<uint64_t>(std::max<uint64_t>(f, files::LOOK_BEHIND), U); l <= U && !wanted;
                 ++l) {
                const std::optional<editor::highlight::Known> known =
                    l < cache.size() ? cache[l] : std::optional<editor::highlight::Known>();
                wanted = !known || known->provisional;
            }
            if (wanted) {
                files::engine_text(side.engine_text, h.syntax());
                if (auto engine = editor::highlight::make(h.syntax()))
                    w.guess = files::Guess{h.id(), start, side.engine_text.line_start(start), U, std::move(engine),
                                           side.engine_text};
            }
        }
        const uint64_t target = uint64_t(U) + files::LOOK_AHEAD;
        if (h.has_engine() && !(h.complete() && h.target() >= target)) {
            files::engine_text(side.engine_text, h.syntax());
            w.job = files::Job{h.id(), target, h.take_engine(), side.engine_text, files::EXACT_BUDGET};
        }
        if (w.guess || w.job) out.push_back(std::move(w));
    }
    return out;
}

std::vector<HighlightResult> run_highlight(std::vector<HighlightWork> items) {
    std::vector<HighlightResult> out;
    out.reserve(items.size());
    for (HighlightWork& w : items) {
        HighlightResult r{w.side, w.segment, std::nullopt, std::nullopt};
        if (w.guess) r.guessed = w.guess->run();
        if (w.job) r.done = w.job->run();
        out.push_back(std::move(r));
    }
    return out;
}

bool State::apply_highlight(std::vector<HighlightResult> results) {
    bool changed = false;
    for (HighlightResult& r : results) {
        Side& side = r.side == 0 ? old : new_;
        if (r.segment) {
            changed |= files::finish(side.segments, *r.segment, std::move(r.guessed), std::move(r.done));
            continue;
        }
        if (!side.highlighter) continue;
        if (r.guessed) changed |= !side.highlighter->guessed(std::move(*r.guessed)).empty();
        if (r.done) changed |= !side.highlighter->finish(std::move(*r.done)).first.empty();
    }
    return changed;
}

}  // namespace kiv_base::diff::controller
