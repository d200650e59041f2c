#pragma once
// The code editor's text with its undo history. Offsets are bytes of the UTF-8 text and always lie
// on character boundaries: whatever offset a caller gives is clipped to the text and rounded down to
// the start of its character. Lines end at LF alone; CR LF and lone CR become LF wherever text comes
// in. Scripts see {line, column} positions whose columns count UTF-16 code units.
//
// Replacements arrive in batches; each batch that changes the text is one undo step, except that
// typing and deleting runs merge into the newest step until the caret moves or a word gap opens.
//
// Limits: the text holds at most MAX_TEXT_BYTES (256 MiB). A larger text is refused before any rope
// is built, and a batch whose result would pass the limit changes nothing; the old text stays. The
// history keeps at most MAX_STEPS steps and MAX_HISTORY_BYTES of removed and inserted text, dropping
// the oldest steps first; the newest step is always kept.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "kiv-base/editor/text/rope.h"
#include "kiv-base/editor/types.h"

namespace kiv_base::editor::buffer {

inline constexpr uint64_t MAX_TEXT_BYTES = uint64_t(256) << 20;
inline constexpr size_t MAX_STEPS = 1000;
inline constexpr uint64_t MAX_HISTORY_BYTES = uint64_t(256) << 20;
// The most edits one coalesced step collects before a new step starts.
inline constexpr size_t MAX_STEP_EDITS = 10000;

// How an edit batch coalesces into the undo history.
enum class EditKind : uint8_t { Typing = 0, Deleting = 1, Other = 2 };

// One applied replacement: where it began, where the replaced text ended (in the text before it),
// and how many bytes went in. Offsets are in the text as the previous change of a list left it.
struct Change {
    uint64_t start = 0;
    uint64_t old_end = 0;
    uint64_t new_len = 0;
    bool operator==(const Change&) const = default;
};

// Lines line .. line + old_lines - 1 before a call became lines line .. line + new_lines - 1.
struct LineChange {
    uint64_t line = 0;
    uint64_t old_lines = 0;
    uint64_t new_lines = 0;
    bool operator==(const LineChange&) const = default;
};

// One replacement of a batch: bytes start..end of the text before the batch by `text`.
struct Replacement {
    uint64_t start = 0;
    uint64_t end = 0;
    std::string text;
};

// One recorded replacement, at its offset in the text as it was when it was applied.
struct Edit {
    std::string removed;
    std::string inserted;
    uint64_t at = 0;
    bool operator==(const Edit&) const = default;
};

struct Step {
    std::vector<Edit> edits;
    Selections before;
    Selections after;
    EditKind kind = EditKind::Other;
};

struct Position {
    uint32_t line = 0;
    uint32_t column = 0;
    bool operator==(const Position&) const = default;
};

// Undo and redo hand back the changes they replayed and the selections to restore.
struct Replayed {
    std::vector<Change> changes;
    Selections selections;
};

// The text is over MAX_TEXT_BYTES.
struct TooLarge {
    uint64_t bytes = 0;
    std::string message() const;
};

// The text with every CR LF pair and lone CR turned into LF, and every byte sequence that is no
// UTF-8 turned into U+FFFD. A text that needs neither is handed back as it is, uncopied.
std::string_view normalize(std::string_view text, std::string& storage);
std::string normalize(std::string text);

// Whether the rope counts characters other than LF as line breaks; asked once per process.
bool counts_other_breaks();

// Line starts for a text whose rope would count other characters as line breaks: 0 and one past
// every LF, kept current through replacements by two binary searches, one shift and one splice.
class LineStarts {
public:
    explicit LineStarts(const rope::Rope& rope);
    // The table after bytes at .. at + old_len were replaced by `inserted`.
    void replace(uint64_t at, uint64_t old_len, std::string_view inserted);
    uint64_t line_of(uint64_t offset) const;
    uint64_t line_start(uint64_t line) const;
    uint64_t count() const { return m_starts.size(); }
    const std::vector<uint64_t>& starts() const { return m_starts; }

private:
    std::vector<uint64_t> m_starts;
};

// VT, FF, NEL, LS and PS: what a rope that counts more than LF would take for line breaks.
uint64_t other_breaks_in(std::string_view text);

class Buffer {
public:
    Buffer();
    // A text over MAX_TEXT_BYTES is refused before anything is built.
    static tl::expected<Buffer, TooLarge> make(std::string_view text);

    std::string text() const { return m_rope.text(); }
    std::string slice(uint64_t start, uint64_t end) const;
    uint64_t len() const { return m_rope.size(); }
    uint64_t clip(uint64_t offset) const;
    uint64_t line_of(uint64_t offset) const;
    uint64_t line_start(uint64_t line) const;
    uint64_t line_count() const;
    uint64_t line_end(uint64_t line) const;
    Position position(uint64_t offset) const;
    uint64_t offset_of(uint32_t line, uint32_t column) const;
    // UTF-16 code units of the text before a clipped offset, and back.
    uint64_t utf16_of(uint64_t offset) const;
    uint64_t offset_of_utf16(uint64_t unit) const { return m_rope.offset_of_utf16(unit); }
    bool is_ascii(uint64_t start, uint64_t end) const;
    // A copy that shares the rope: no text is copied, no history is kept.
    Buffer snapshot() const;
    const rope::Rope& rope() const { return m_rope; }

    // Applies a batch of replacements (ranges in the text before the call, ascending, not
    // overlapping) as one undo step; returns the changes of those that changed the text.
    std::vector<Change> edit(const std::vector<Replacement>& replacements, const Selections& before,
                             const Selections& after, EditKind kind);
    // Replaces the whole text by its differing middle, as one step of kind Other.
    tl::expected<std::vector<Change>, TooLarge> set_text(std::string_view text, const Selections& before,
                                                         const Selections& after);
    std::optional<Replayed> undo();
    std::optional<Replayed> redo();

    uint64_t revision() const { return m_revision; }
    const std::optional<LineChange>& last_change() const { return m_last_change; }
    bool coalescing() const { return m_coalesce; }
    // Ends a typing or deleting run: the next batch starts a step of its own.
    void end_run() { m_coalesce = false; }

    const std::deque<Step>& undo_steps() const { return m_undo; }
    const std::vector<Step>& redo_steps() const { return m_redo; }
    uint64_t history_bytes() const { return m_history_bytes; }
    bool has_line_starts() const { return m_line_starts.has_value(); }
    uint64_t other_breaks() const { return m_other_breaks; }

private:
    explicit Buffer(std::string_view normalized);
    void replace(uint64_t at, const std::string& old, std::string_view inserted, std::optional<LineChange>& change);
    void sync_line_starts();
    void apply_bulk(const std::vector<Replacement>& replacements, const std::vector<std::string_view>& texts,
                    EditKind kind, std::vector<Change>& changes, std::vector<Edit>& edits,
                    std::optional<LineChange>& line_change, bool& word_gap);
    void push_step(Step step);
    void trim_history();
    static uint64_t step_bytes(const Step& step);

    rope::Rope m_rope;
    std::optional<LineStarts> m_line_starts;
    uint64_t m_other_breaks = 0;
    std::deque<Step> m_undo;
    std::vector<Step> m_redo;
    uint64_t m_history_bytes = 0;  // removed and inserted bytes held by undo and redo
    uint64_t m_revision = 0;
    std::optional<LineChange> m_last_change;
    bool m_coalesce = false;
};

}  // namespace kiv_base::editor::buffer

namespace kiv_base::editor {
using buffer::Buffer;
using buffer::Change;
using buffer::EditKind;
using buffer::LineChange;
}  // namespace kiv_base::editor
