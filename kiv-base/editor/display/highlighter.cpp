#include "kiv-base/editor/display/highlighter.h"

#include <algorithm>
#include <cstring>

#include "kiv-core/log/log.h"

namespace kiv_base::editor::highlighter {

namespace {

constexpr std::string_view HIGHLIGHTER_LOG = "kiv_base::editor::highlighter";
// Lines between the parse states the engine keeps whatever else it saved.
constexpr uint64_t HIGHLIGHTER_STATE_EVERY = 16;
// The most line lengths an edit adds up on the engine thread to find the frontier's byte offset.
constexpr uint64_t LENGTH_WALK = 256;

std::string_view highlighter_trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

std::shared_ptr<const FlatLines> FlatLines::count(std::string_view text) {
    auto lines = std::make_shared<FlatLines>();
    lines->marks.reserve(size_t(text.size() / (EVERY * 32) + 1));
    lines->marks.push_back(0);
    for (size_t at = 0; at < text.size();) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        if (!lf) break;
        at = size_t(static_cast<const char*>(lf) - text.data()) + 1;
        if (++lines->breaks % EVERY == 0) lines->marks.push_back(at);
    }
    lines->marks.shrink_to_fit();
    return lines;
}

EditorText EditorText::of(SharedText text, std::shared_ptr<const FlatLines> lines) {
    EditorText out;
    out.lines = lines ? std::move(lines) : FlatLines::count(text.view());
    out.flat = std::move(text);
    return out;
}

uint64_t EditorText::line_breaks() const {
    if (!flat.held()) return rope.line_breaks();
    return lines ? lines->breaks : 0;
}

uint64_t EditorText::line_start(uint64_t line) const {
    if (!flat.held()) return rope.line_start(line);
    const std::string_view bytes = flat.view();
    if (!lines || line > lines->breaks) return bytes.size();
    // From the mark at or before the line, at most EVERY - 1 line feeds on.
    const uint64_t mark = std::min<uint64_t>(line / FlatLines::EVERY, lines->marks.size() - 1);
    size_t at = size_t(lines->marks[size_t(mark)]);
    for (uint64_t n = mark * FlatLines::EVERY; n < line; ++n) {
        if (at >= bytes.size()) return bytes.size();
        const void* lf = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
        if (!lf) return bytes.size();
        at = size_t(static_cast<const char*>(lf) - bytes.data()) + 1;
    }
    return at;
}

bool EditorText::read_line(uint64_t offset, std::string& out) const {
    out.clear();
    if (flat.held()) {
        const std::string_view bytes = flat.view();
        if (offset >= bytes.size()) return false;
        const std::string_view rest = bytes.substr(size_t(offset));
        const auto lf = rest.find('\n');
        out.assign(rest.substr(0, lf == std::string_view::npos ? rest.size() : lf + 1));
        return lf != std::string_view::npos;
    }
    const uint64_t size = rope.size();
    // Chunk by chunk up to the line's break: a line is read in the time of its own length, wherever
    // it stands in the text.
    while (offset < size) {
        const rope::Rope::Chunk chunk = rope.chunk_at(offset);
        const std::string_view piece = chunk.text.substr(size_t(offset - chunk.start));
        if (piece.empty()) break;
        const auto lf = piece.find('\n');
        if (lf != std::string_view::npos) {
            out.append(piece.substr(0, lf + 1));
            return true;
        }
        out.append(piece);
        offset += piece.size();
    }
    return false;
}

uint64_t line_start_before(const rope::Rope& text, uint64_t offset) {
    offset = std::min(offset, text.size());
    const uint64_t line = text.sums_before(offset).lfs;
    return text.line_start(line);
}

std::unique_ptr<GrammarHighlighter> GrammarHighlighter::make(std::string_view key) {
    key = highlighter_trim(key);
    if (syntax::plain(key)) return nullptr;
    std::unique_ptr<GrammarHighlighter> engine(new GrammarHighlighter());
    engine->m_records.resize(1);
    if (!syntax::syntaxes_loaded()) {
        engine->m_pending_key = std::string(key);
        return engine;
    }
    engine->m_grammar = syntax::find_syntax(key);
    if (!engine->m_grammar) return nullptr;
    engine->m_records.at(0).start_state = syntax::Parse::start(*engine->m_grammar);
    return engine;
}

bool GrammarHighlighter::resolve() {
    if (m_pending_key) {
        const std::string key = std::move(*m_pending_key);
        m_pending_key.reset();
        m_grammar = syntax::find_syntax(key);
        if (m_grammar && !m_records.empty() && !m_records.at(0).start_state) {
            m_records.at(0).start_state = syntax::Parse::start(*m_grammar);
        }
    }
    return m_grammar != nullptr;
}

uint64_t GrammarHighlighter::length_before(uint64_t line) const {
    line = std::min<uint64_t>(line, m_records.size());
    // Counted down from the frontier's offset or up from 0, whichever walks fewer records.
    if (line <= m_frontier && m_frontier <= m_records.size() && m_frontier - line < line) {
        uint64_t at = m_frontier_byte;
        for (uint64_t i = line; i < m_frontier; ++i) at -= std::min(at, m_records.at(i).length);
        return at;
    }
    uint64_t at = 0;
    for (uint64_t i = 0; i < line; ++i) at += m_records.at(i).length;
    return at;
}

void GrammarHighlighter::edited(const EditorTextEdit& edit) {
    const uint64_t a = edit.start_line;
    if (a >= m_records.size()) return;
    if (a < m_frontier) {
        uint64_t i = a;
        while (i > 0 && !m_records.at(i).start_state) --i;
        // The sum of the lengths before line i; a long walk waits for the next pass, which reads
        // the line's start from the text instead.
        if (i <= LENGTH_WALK || (i <= m_frontier && m_frontier - i <= LENGTH_WALK)) {
            m_frontier_byte = length_before(i);
            m_frontier_byte_known = true;
        } else {
            m_frontier_byte_known = false;
        }
        m_frontier = i;
        m_running.reset();
    }
    GrammarLine taken = std::move(m_records.at(a));
    const uint64_t c = edit.old_line_count;
    const uint64_t e = edit.new_line_count;
    if (a + c > m_records.size()) {
        m_records.resize(a);
    } else {
        m_records.splice(a, c, std::vector<GrammarLine>(size_t(e)));
    }
    if (m_records.size() <= a) m_records.resize(a + 1);
    taken.highlighted = false;
    m_records.at(a) = std::move(taken);
}

Tokens GrammarHighlighter::parse(syntax::Parse& state, std::string_view line, size_t content) {
    thread_local std::vector<kiv_grammar::ScopeOp> ops;
    ops.clear();
    kiv_grammar::parse_line(state.state, line, ops);
    Tokens tokens;
    const auto push = [&](size_t start, size_t end) {
        if (end <= start) return;
        auto found = syntax::token_of(state.scopes);
        if (!found) return;
        found = syntax::Token::settle(*found, highlighter_trim(line.substr(start, end - start)));
        if (!found) return;
        if (!tokens.empty() && tokens.back().end == start && tokens.back().token == *found) {
            tokens.back().end = end;
        } else {
            tokens.push_back({start, end, *found});
        }
    };
    size_t at = 0;
    for (const auto& op : ops) {
        const size_t to = std::min<size_t>(op.offset, content);
        push(at, to);
        at = std::max(at, to);
        if (op.kind == kiv_grammar::ScopeOp::Kind::Push) {
            state.scopes.push_back(op.scope);
        } else if (!state.scopes.empty()) {
            state.scopes.pop_back();
        }
    }
    push(at, content);
    return tokens;
}

bool GrammarHighlighter::highlight(const EditorText& text, uint64_t until, std::chrono::nanoseconds budget,
                                   EditorTokens& out) {
    if (!resolve()) return true;
    const auto started = std::chrono::steady_clock::now();
    if (!m_frontier_byte_known) {
        m_frontier_byte = m_frontier < m_records.size() ? text.line_start(m_frontier) : text.len();
        m_frontier_byte_known = true;
    }
    while (m_frontier <= until && m_frontier < m_records.size()) {
        if (m_frontier_byte > text.len()) {
            kiv_core::log::warn(HIGHLIGHTER_LOG, "editor: the highlighter missed an edit");
            m_records.resize(std::max<uint64_t>(m_frontier, 1));
            m_frontier = std::min<uint64_t>(m_frontier, m_records.size() - 1);
            m_frontier_byte = 0;
            for (uint64_t i = 0; i < m_frontier; ++i) m_frontier_byte += m_records.at(i).length;
            m_running.reset();
            break;
        }
        const bool had_break = text.read_line(m_frontier_byte, m_line_buffer);
        const uint64_t read = m_line_buffer.size();
        const size_t content = had_break ? m_line_buffer.size() - 1 : m_line_buffer.size();
        if (!had_break) m_line_buffer.push_back('\n');
        const GrammarLine& current = m_records.at(m_frontier);
        syntax::Parse state = m_running              ? std::move(*m_running)
                              : current.start_state ? *current.start_state
                                                    : syntax::Parse::start(*m_grammar);
        m_running.reset();
        out.emplace_back(m_frontier, parse(state, m_line_buffer, content));
        GrammarLine& record = m_records.at(m_frontier);
        record.highlighted = true;
        record.length = read;
        m_frontier += 1;
        m_frontier_byte += read;
        if (!had_break) {
            m_records.resize(m_frontier);
            break;
        }
        if (m_records.size() == m_frontier) m_records.resize(m_frontier + 1);
        GrammarLine& next = m_records.at(m_frontier);
        if (next.highlighted && next.start_state && *next.start_state == state) {
            // Past the lines already highlighted, read block by block: after an edit in a long
            // highlighted file that is every line to its end.
            uint64_t skipped = 0;
            m_frontier = m_records.scan_from(m_frontier, [&](const GrammarLine& r) {
                if (!r.highlighted) return false;
                skipped += r.length;
                return true;
            });
            m_frontier_byte += skipped;
            while (m_frontier < m_records.size() && !m_records.at(m_frontier).start_state) {
                m_frontier -= 1;
                m_frontier_byte -= std::min(m_frontier_byte, m_records.at(m_frontier).length);
            }
        } else {
            if (m_frontier % HIGHLIGHTER_STATE_EVERY == 0 || next.start_state) next.start_state = state;
            m_running = std::move(state);
        }
        if (std::chrono::steady_clock::now() - started >= budget) break;
    }
    return until < m_frontier || m_frontier >= m_records.size();
}

bool GrammarHighlighter::guess(const EditorText& text, uint64_t first, uint64_t first_byte, uint64_t last,
                               EditorTokens& out) {
    if (!resolve()) return false;
    syntax::Parse state = syntax::Parse::start(*m_grammar);
    std::string line;
    uint64_t at = first_byte;
    for (uint64_t l = first; l <= last && at <= text.len(); ++l) {
        const bool had_break = text.read_line(at, line);
        const uint64_t read = line.size();
        const size_t content = had_break ? line.size() - 1 : line.size();
        if (!had_break) line.push_back('\n');
        out.emplace_back(l, parse(state, line, content));
        at += read;
        if (!had_break) break;
    }
    return true;
}

}  // namespace kiv_base::editor::highlighter
