#pragma once
// The engine that fills the highlighter's per-line token cache. A language may bring its own, made
// by the factory its `Syntax` holds; the grammar-based one, `GrammarHighlighter`, is built in.
//
// An engine is told every change of the text (`edited`) and asked to parse on from its frontier
// (`highlight`) over a read-only copy of the text, which it may read on a worker thread of the
// blocking pool while the engine thread edits its own copy. It keeps parse states at line 0, every
// 16th line and wherever it saved one before, so an edit sends it back only to the nearest saved
// state, and it stops re-parsing as soon as the state after an edited region matches the one saved
// there.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv-base/editor/text/chunked.h"
#include "kiv-base/editor/text/rope.h"
#include "kiv-base/editor/text/shared_text.h"
#include "kiv-base/kit/syntax/syntax.h"

namespace kiv_base::editor::highlighter {

// One line's tokens: byte ranges within the line (line break excluded), ordered, not overlapping.
using Tokens = syntax::TokenSpans;

// Every line whose tokens an engine produced, in the order produced.
using EditorTokens = std::vector<std::pair<uint64_t, Tokens>>;

struct Point {
    uint64_t row = 0;
    uint64_t column = 0;
    bool operator==(const Point&) const = default;
};

// One change as highlighting sees it. The points are filled only for engines made by a factory.
struct EditorTextEdit {
    Point start_point;
    Point old_end_point;
    Point new_end_point;
    uint64_t start_line = 0;
    uint64_t old_line_count = 0;
    uint64_t new_line_count = 0;
    uint64_t start_byte = 0;
    uint64_t old_end_byte = 0;
    uint64_t new_end_byte = 0;
    bool operator==(const EditorTextEdit&) const = default;
};

// The line breaks of a flat text: the start of every `EVERY`th line, and how many there are.
struct FlatLines {
    static constexpr uint64_t EVERY = 64;
    std::vector<uint64_t> marks;
    uint64_t breaks = 0;

    // The marks of a text, by one scan.
    static std::shared_ptr<const FlatLines> count(std::string_view text);
};

// A shared, read-only copy of the text: one reference to the rope's nodes, or (when `flat` holds
// bytes) a flat text read in place, which is never copied for an engine.
struct EditorText {
    rope::Rope rope;
    SharedText flat;
    std::shared_ptr<const FlatLines> lines;

    // A flat text with its line marks (counted here unless given).
    static EditorText of(SharedText text, std::shared_ptr<const FlatLines> lines = nullptr);

    uint64_t len() const { return flat.held() ? flat.size() : rope.size(); }
    // How many line breaks the text counts (LF only).
    uint64_t line_breaks() const;
    // The offset just after the line-th LF (0 for line 0); the text's end past the last LF.
    uint64_t line_start(uint64_t line) const;
    // Copies the line that starts at `offset` with its LF into `out` (cleared first): true when a
    // whole line with its break was copied, false when the text ended first (the rest is copied) or
    // the offset is at or past the end (nothing is copied).
    bool read_line(uint64_t offset, std::string& out) const;
};

// The start of the line that holds `offset` (not beyond the text's end).
uint64_t line_start_before(const rope::Rope& text, uint64_t offset);

class EditorHighlighter {
public:
    virtual ~EditorHighlighter() = default;
    virtual void edited(const EditorTextEdit& edit) = 0;
    // Parses on from the frontier until it passes `until`, the text ends or `budget` is spent;
    // true when the frontier has passed `until` or reached the end of the text.
    virtual bool highlight(const EditorText& text, uint64_t until, std::chrono::nanoseconds budget,
                           EditorTokens& out) = 0;
    virtual uint64_t frontier() const = 0;
    // Tokens for lines first..=last parsed from the grammar's initial state, without touching the
    // saved states; false when the engine has no grammar.
    virtual bool guess(const EditorText& text, uint64_t first, uint64_t first_byte, uint64_t last,
                       EditorTokens& out) = 0;
};

// What the engine remembers of one line.
struct GrammarLine {
    std::optional<syntax::Parse> start_state;
    uint64_t length = 0;  // bytes with the line break, as last parsed
    bool highlighted = false;
};

class GrammarHighlighter final : public EditorHighlighter {
public:
    // None when the key names plain text or, once the grammar set is loaded, no grammar.
    static std::unique_ptr<GrammarHighlighter> make(std::string_view key);

    void edited(const EditorTextEdit& edit) override;
    bool highlight(const EditorText& text, uint64_t until, std::chrono::nanoseconds budget,
                   EditorTokens& out) override;
    uint64_t frontier() const override { return m_frontier; }
    bool guess(const EditorText& text, uint64_t first, uint64_t first_byte, uint64_t last,
               EditorTokens& out) override;

    const chunked::Chunked<GrammarLine>& records() const { return m_records; }
    uint64_t frontier_byte() const { return m_frontier_byte; }
    bool has_grammar() const { return m_grammar != nullptr; }

    // The tokens of one line (with its break; `content` bytes before it) parsed from `state`, which
    // is left at the line's end. A grammar that fails on the line gives it no tokens.
    static Tokens parse(syntax::Parse& state, std::string_view line, size_t content);

private:
    GrammarHighlighter() = default;
    // Looks a pending key up; false when there is no grammar afterwards. Loads the grammar set,
    // blocking this worker, when it is still not loaded.
    bool resolve();
    uint64_t length_before(uint64_t line) const;

    chunked::Chunked<GrammarLine> m_records;
    std::string m_line_buffer;
    std::optional<syntax::Parse> m_running;
    const syntax::Syntax* m_grammar = nullptr;
    std::optional<std::string> m_pending_key;
    uint64_t m_frontier = 0;
    uint64_t m_frontier_byte = 0;
    bool m_frontier_byte_known = true;
};

}  // namespace kiv_base::editor::highlighter
