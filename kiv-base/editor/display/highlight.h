#pragma once
// The editor's per-line token cache. Every committed change is told to it at once: the edited line
// keeps what it can of its tokens (marked provisional and stale until a real result comes), the
// cache is spliced, and the engine forgets the parse states the change invalidated. Background
// passes take the engine away with a read-only copy of the text; changes made meanwhile queue up
// and are replayed on the engine when the pass's results are merged back by `finish`, which maps
// the results through them first.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kiv-base/editor/display/highlighter.h"
#include "kiv-base/editor/language/language.h"
#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/editor/text/chunked.h"

namespace kiv_base::editor::highlight {

using highlighter::EditorHighlighter;
using highlighter::EditorText;
using highlighter::EditorTextEdit;
using highlighter::EditorTokens;
using highlighter::Tokens;

// One cached line.
struct Known {
    Tokens tokens;
    bool provisional = false;  // a guess or kept across a change: the next real result replaces it
    bool stale = false;        // kept across a change and maybe wrong: the line asks for a guess
    bool operator==(const Known&) const = default;
};

// What the state knows of a single change, to keep the edited line's tokens.
struct KeepHint {
    uint64_t start_column = 0;
    uint64_t new_end_column = 0;
    uint64_t tail_length = 0;
    std::optional<uint64_t> old_line_length;
    bool operator==(const KeepHint&) const = default;
};

// What a background pass hands back.
struct Done {
    EditorTokens results;
    std::unique_ptr<EditorHighlighter> engine;
    uint64_t id = 0;
    uint64_t target = 0;
    bool complete = false;
};

// What a background guess hands back.
struct Guessed {
    EditorTokens results;
    uint64_t id = 0;
    bool had_grammar = false;
};

// One optional entry per line, index = line number.
using LineCache = chunked::Chunked<std::optional<Known>>;

// A range of lines [first, end).
struct LineRange {
    uint64_t first = 0;
    uint64_t end = 0;
    bool empty() const { return first >= end; }
    bool operator==(const LineRange&) const = default;
};

// The engine a syntax highlights with; none for `Syntax::None` or a grammar that cannot be had.
std::unique_ptr<EditorHighlighter> make(const Syntax& syntax);

class Highlighter {
public:
    // None when the syntax yields no engine.
    static std::optional<Highlighter> with(const Syntax& syntax);

    void reset(const Buffer& buffer);
    void edited(const Buffer& buffer, const LineChange& change, const std::vector<Change>& changes, size_t count,
                const std::optional<KeepHint>& hint);
    void edited_keeping(const EditorTextEdit& edit, const std::optional<KeepHint>& hint);
    std::pair<LineRange, bool> finish(Done done);
    LineRange guessed(Guessed guessed);

    // The engine, taken out for a background pass (absent until `finish` brings it back).
    std::unique_ptr<EditorHighlighter> take_engine() { return std::move(m_engine); }
    bool has_engine() const { return m_engine != nullptr; }

    bool complete() const { return m_complete; }
    uint64_t target() const { return m_target; }
    const Syntax& syntax() const { return m_syntax; }
    const LineCache& lines() const { return m_lines; }
    const std::vector<EditorTextEdit>& pending() const { return m_pending; }
    uint64_t id() const { return m_id; }
    uint64_t frontier() const { return m_frontier; }
    bool can_guess() const { return m_can_guess; }
    const rope::Rope& snapshot() const { return m_snapshot; }
    uint64_t snapshot_lines() const { return m_snapshot_lines; }

private:
    Highlighter() = default;
    bool is_factory() const;

    bool m_complete = false;
    uint64_t m_target = 0;
    Syntax m_syntax;
    LineCache m_lines;
    std::vector<EditorTextEdit> m_pending;
    rope::Rope m_snapshot;
    uint64_t m_snapshot_lines = 1;
    uint64_t m_id = 0;
    std::unique_ptr<EditorHighlighter> m_engine;
    uint64_t m_frontier = 0;
    bool m_can_guess = true;
};

}  // namespace kiv_base::editor::highlight

namespace kiv_base::editor {
using highlight::Highlighter;
using highlight::KeepHint;
}  // namespace kiv_base::editor
