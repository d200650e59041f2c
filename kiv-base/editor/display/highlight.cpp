#include "kiv-base/editor/display/highlight.h"

#include <algorithm>

namespace kiv_base::editor::highlight {

namespace {

std::atomic<uint64_t> g_highlight_next_id{1};

uint64_t highlight_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// The (row, byte column) of an offset of a rope.
highlighter::Point highlight_point(const rope::Rope& text, uint64_t offset) {
    offset = std::min(offset, text.size());
    const uint64_t row = text.sums_before(offset).lfs;
    return {row, offset - text.line_start(row)};
}

}  // namespace

std::unique_ptr<EditorHighlighter> make(const Syntax& syntax) {
    if (const auto* grammar = std::get_if<Syntax::Grammar>(&syntax.kind)) {
        return highlighter::GrammarHighlighter::make(grammar->key);
    }
    if (const auto* factory = std::get_if<Syntax::Factory>(&syntax.kind)) {
        if (factory->make && *factory->make) return (*factory->make)();
    }
    return nullptr;
}

std::optional<Highlighter> Highlighter::with(const Syntax& syntax) {
    auto engine = make(syntax);
    if (!engine) return std::nullopt;
    Highlighter h;
    h.m_id = g_highlight_next_id.fetch_add(1, std::memory_order_relaxed);
    h.m_syntax = syntax;
    h.m_frontier = engine->frontier();
    h.m_engine = std::move(engine);
    return h;
}

bool Highlighter::is_factory() const { return std::holds_alternative<Syntax::Factory>(m_syntax.kind); }

void Highlighter::edited(const Buffer& buffer, const LineChange& change, const std::vector<Change>& changes,
                         size_t count, const std::optional<KeepHint>& hint) {
    EditorTextEdit edit;
    const uint64_t b = change.line;
    edit.start_line = b;
    edit.old_line_count = change.old_lines;
    edit.new_line_count = change.new_lines;
    const uint64_t e = b + std::max<uint64_t>(change.new_lines, 1);
    if (count == 1 && !changes.empty()) {
        edit.start_byte = changes.front().start;
        edit.old_end_byte = changes.front().old_end;
        edit.new_end_byte = changes.front().start + changes.front().new_len;
    } else {
        edit.start_byte = buffer.line_start(b);
        edit.new_end_byte = buffer.line_end(e - 1);
        edit.old_end_byte = highlight_sub(edit.new_end_byte + m_snapshot.size(), buffer.len());
    }
    if (is_factory()) {
        edit.start_point = {b, highlight_sub(edit.start_byte, buffer.line_start(b))};
        const uint64_t l = change.old_lines;
        const uint64_t old_row = std::min(b + std::max<uint64_t>(l, 1) - 1, highlight_sub(m_snapshot_lines, 1));
        uint64_t old_column = 0;
        if (l > 1) {
            if (edit.old_end_byte <= m_snapshot.size()) {
                old_column = edit.old_end_byte - highlighter::line_start_before(m_snapshot, edit.old_end_byte);
            }
        } else {
            old_column = edit.start_point.column + highlight_sub(edit.old_end_byte, edit.start_byte);
        }
        edit.old_end_point = {old_row, old_column};
        edit.new_end_point = {e - 1, highlight_sub(edit.new_end_byte, buffer.line_start(e - 1))};
        m_snapshot = buffer.rope();
        m_snapshot_lines = buffer.line_count();
    }
    edited_keeping(edit, hint);
}

void Highlighter::reset(const Buffer& buffer) {
    EditorTextEdit edit;
    edit.start_line = 0;
    edit.old_line_count = buffer.line_count();
    edit.new_line_count = buffer.line_count();
    edit.start_byte = 0;
    edit.old_end_byte = m_snapshot.size();
    edit.new_end_byte = buffer.len();
    if (is_factory()) {
        edit.old_end_point = highlight_point(m_snapshot, m_snapshot.size());
        edit.new_end_point = highlight_point(buffer.rope(), buffer.len());
        m_snapshot = buffer.rope();
        m_snapshot_lines = buffer.line_count();
    }
    // Every cached token goes, also those of lines past the new text's end.
    m_lines.assign({});
    edited_keeping(edit, std::nullopt);
}

void Highlighter::edited_keeping(const EditorTextEdit& edit, const std::optional<KeepHint>& hint) {
    const uint64_t g = edit.start_line;
    const uint64_t n = edit.old_line_count;
    const uint64_t k = edit.new_line_count;

    std::optional<Tokens> before;
    std::optional<Tokens> after;
    if (hint && g < m_lines.size() && m_lines.at(g)) {
        const Tokens* first = &m_lines.at(g)->tokens;
        const Tokens* last = nullptr;
        if (n == 1) {
            last = first;
        } else if (n > 1 && g + n - 1 < m_lines.size() && m_lines.at(g + n - 1)) {
            last = &m_lines.at(g + n - 1)->tokens;
        }
        if (last) {
            const uint64_t x = hint->start_column;
            const uint64_t y = hint->new_end_column;
            const uint64_t old_len = hint->old_line_length ? *hint->old_line_length
                                     : last->empty()       ? 0
                                                           : last->back().end;
            const uint64_t o = highlight_sub(old_len, hint->tail_length);
            Tokens kept_before;
            for (const auto& t : *first) {
                if (t.start < x) kept_before.push_back({t.start, std::min<size_t>(t.end, x), t.token});
            }
            Tokens kept_after;
            for (const auto& t : *last) {
                if (t.end > o) kept_after.push_back({size_t(y + highlight_sub(t.start, o)), size_t(t.end - o + y), t.token});
            }
            if (k == 1) {
                if (!kept_before.empty() && kept_before.back().end == x) {
                    kept_before.back().end = y;
                } else if (!kept_after.empty() && kept_after.front().start == y) {
                    kept_after.front().start = x;
                }
                for (auto t : kept_after) {
                    if (!kept_before.empty()) t.start = std::max(t.start, kept_before.back().end);
                    if (t.start < t.end) kept_before.push_back(t);
                }
                std::erase_if(kept_before, [](const syntax::TokenSpan& t) { return t.start >= t.end; });
                before = std::move(kept_before);
            } else {
                before = std::move(kept_before);
                after = std::move(kept_after);
            }
        }
    }

    if (g < m_lines.size()) {
        if (g + n > m_lines.size()) {
            m_lines.resize(g);
        } else {
            m_lines.splice(g, n, std::vector<std::optional<Known>>(size_t(k)));
        }
        if (g < m_lines.size()) m_lines.at(g).reset();
    }
    m_frontier = std::min(m_frontier, g);
    m_complete = false;
    if (m_engine) {
        m_engine->edited(edit);
    } else {
        m_pending.push_back(edit);
    }
    if (before && g < m_lines.size()) m_lines.at(g) = Known{std::move(*before), true, true};
    if (after && k >= 1 && k != 1 && g + k - 1 < m_lines.size()) m_lines.at(g + k - 1) = Known{std::move(*after), true, true};
}

std::pair<LineRange, bool> Highlighter::finish(Done done) {
    if (done.id != m_id) return {LineRange{}, false};
    uint64_t lo = UINT64_MAX;
    uint64_t hi = 0;
    for (auto& [line, tokens] : done.results) {
        uint64_t mapped = line;
        bool dropped = false;
        for (const auto& e : m_pending) {
            if (mapped < e.start_line) continue;
            if (mapped < e.start_line + e.old_line_count) {
                dropped = true;
                break;
            }
            mapped = mapped + e.new_line_count - e.old_line_count;
        }
        if (dropped) continue;
        if (m_lines.size() <= mapped) m_lines.resize(mapped + 1);
        auto& entry = m_lines.at(mapped);
        if (!entry || entry->provisional || entry->tokens != tokens) {
            entry = Known{std::move(tokens), false, false};
            lo = std::min(lo, mapped);
            hi = std::max(hi, mapped + 1);
        }
    }
    const bool had_pending = !m_pending.empty();
    if (done.engine) {
        for (const auto& e : m_pending) done.engine->edited(e);
    }
    m_pending.clear();
    m_complete = had_pending ? false : done.complete;
    m_target = done.target;
    if (done.engine) {
        m_frontier = done.engine->frontier();
        m_engine = std::move(done.engine);
    }
    if (lo >= hi) return {LineRange{m_frontier, m_frontier}, m_complete};
    return {LineRange{lo, hi}, m_complete};
}

LineRange Highlighter::guessed(Guessed guessed) {
    if (guessed.id != m_id) return {};
    if (!guessed.had_grammar) {
        m_can_guess = false;
        return {};
    }
    uint64_t lo = UINT64_MAX;
    uint64_t hi = 0;
    for (auto& [line, tokens] : guessed.results) {
        if (m_lines.size() <= line) m_lines.resize(line + 1);
        auto& entry = m_lines.at(line);
        if (!entry || entry->provisional) {
            entry = Known{std::move(tokens), true, false};
            lo = std::min(lo, line);
            hi = std::max(hi, line + 1);
        }
    }
    if (lo >= hi) return {};
    return {lo, hi};
}

}  // namespace kiv_base::editor::highlight
