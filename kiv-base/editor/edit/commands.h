#pragma once
// The command context of the code editor: every built-in command that moves selections or changes
// text runs inside one `Editing`, which borrows the buffer, the selection set, the language and the
// editing options for that one command. Text-changing commands describe their replacements and where
// each selection ends up in a `Plan`; `Editing::commit` orders and merges the replacements, applies
// them as one undo step, maps every selection through them and reports an `Outcome`.
//
// All offsets are bytes of the UTF-8 text; lines count from 0.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv-base/editor/language/language.h"
#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/editor/types.h"

namespace kiv_base::editor::display {
class RowLayout;
}  // namespace kiv_base::editor::display

namespace kiv_base::editor::commands {

inline constexpr uint32_t MAX_TAB_SIZE = 16;

struct EditOptions {
    uint32_t tab_size = 4;  // always 1..MAX_TAB_SIZE
    bool hard_tabs = false;
    bool auto_close = true;
    bool auto_indent = true;
    bool read_only = false;

    // A tab size as a prop gives it: 0 counts as 1, one above MAX_TAB_SIZE as MAX_TAB_SIZE.
    static uint32_t clamp_tab_size(uint32_t size) { return size < 1 ? 1 : (size > MAX_TAB_SIZE ? MAX_TAB_SIZE : size); }
    bool operator==(const EditOptions&) const = default;
};

// What a command did. `changes` is filled for Edited only: what the buffer reported.
struct Outcome {
    enum Kind : uint8_t { Unchanged = 0, Moved = 1, Edited = 2 };
    Kind kind = Unchanged;
    std::vector<buffer::Change> changes;

    bool operator==(const Outcome&) const = default;
};

// One end of a resulting selection: an offset of the text before the command, carried through the
// edits (`after` picks the side at an insertion point and inside a replaced range), or an offset
// inside the new text of one edit of the plan.
struct Anchor {
    enum Kind : uint8_t { Old = 0, InEdit = 1 };
    Kind kind = Old;
    bool after = false;
    size_t edit = 0;  // InEdit: index into Plan::edits
    uint64_t offset = 0;

    static Anchor old(uint64_t offset, bool after) { return {Old, after, 0, offset}; }
    static Anchor in_edit(size_t edit, uint64_t offset) { return {InEdit, false, edit, offset}; }
    bool operator==(const Anchor&) const = default;
};

// The replacements of one command, in the coordinates of the text before it, and where each
// resulting selection's anchor and head go.
struct Plan {
    std::vector<buffer::Replacement> edits;
    std::vector<std::pair<Anchor, Anchor>> follows;
    uint64_t primary = 0;

    // Appends a replacement of start..end by a copy of `text`; returns its index for Anchor::in_edit.
    size_t edit(uint64_t start, uint64_t end, std::string_view text);
    // Appends a resulting selection that stays at its old offsets: a caret moves behind text inserted
    // at it, a range keeps text inserted at either end inside itself.
    void follow(uint64_t anchor, uint64_t head);
};

// A run of selections whose lines touch or overlap.
struct Block {
    std::vector<Selection> selections;
    uint64_t first_line = 0;
    uint64_t last_line = 0;
};

// At most this many selections come out of the occurrence commands; the first are kept.
inline constexpr size_t MAX_SELECTIONS = 100000;

// Every CR LF pair and every lone CR becomes LF.
std::string normalize(std::string_view text);
// The leading run of spaces and tabs.
std::string_view leading_whitespace(std::string_view text);

namespace transforms {
// The case a case change writes, as the command's flag byte carries it.
enum class Case : uint8_t { Upper = 0, Lower = 1, Title = 2 };
// The text re-cased with the full Unicode mappings (one character may become several); title case
// starts every run of letters and digits upper case and lowers the rest, an apostrophe inside a
// run not ending it.
std::string apply(Case c, std::string_view text);
}  // namespace transforms
using transforms::Case;

// The one-byte code of a built-in command (0 to 51) with its flag byte: for the moves (codes 0 to 11
// and 43 to 46) bit 0 extends the selection, for sorting (47) it sorts descending, and for case
// changes (48) the byte picks upper (0), lower (1) or title case (2).
struct EditAction {
    uint8_t code = 0;
    uint8_t flag = 0;

    // The command a script names ("moveLeft", "selectLeft", ...); none for an unknown name.
    static std::optional<EditAction> named(std::string_view name);
    bool operator==(const EditAction&) const = default;
};

struct Editing {
    Buffer& buffer;
    Selections& selections;
    const language::LanguageConfig& language;
    EditOptions options;
    // The visual rows, for the commands that move by rows; absent where no display map exists.
    const display::RowLayout* layout = nullptr;

    // Applies a plan: one undo step (or, for Deleting, one that extends the newest), the selections
    // mapped through the merged edits. A read-only editor changes only its selections.
    Outcome commit(Plan plan, buffer::EditKind kind);
    // Moved with the new set current, or Unchanged (and the new set dropped) when both are equal.
    Outcome replace_selections(Selections next);
    // A set with primary 0, normalised, through replace_selections.
    Outcome set_selections(std::vector<Selection> list);
    // Edits the controller gives (plain insertion, a completion replacing a word), clipped and with
    // their line breaks normalised; every selection stays at its offsets.
    Outcome replace(std::vector<buffer::Replacement> edits);

    // Line and text transformations: each is one undo step of kind Other, and each that changes
    // text is Unchanged in a read-only editor.
    Outcome newline();
    Outcome newline_below();
    Outcome newline_above();
    Outcome indent();
    Outcome outdent();
    Outcome toggle_comment();
    Outcome toggle_block_comments();
    Outcome delete_lines();
    Outcome join_lines();
    Outcome transpose();
    Outcome sort_lines(bool descending);
    Outcome change_case(Case c);
    Outcome trim_trailing_whitespace();
    // Occurrences of the primary selection's text (or the word at its caret), exact and
    // case-sensitive; these work in a read-only editor too.
    Outcome select_next_occurrence();
    Outcome select_previous_occurrence();
    Outcome select_all_occurrences();

    // Runs one built-in command; `page_rows` (at least 1) is read by the page moves only. After
    // every command but the vertical moves and added carets the selections' goal x is forgotten.
    Outcome run(EditAction action, uint32_t page_rows);
    // Every selection's head moved by `step`; the anchor stays when extending, else it follows.
    Outcome move_each(bool extend, const std::function<uint64_t(const Selection&)>& step);
    // Deletes each non-empty selection, or the range `range` gives for a caret, as one step.
    Outcome delete_each(buffer::EditKind kind, const std::function<std::pair<uint64_t, uint64_t>(uint64_t)>& range);
    // Moves by visual rows, aiming at each selection's goal x (or its x when it has none).
    Outcome vertical(int64_t delta, bool extend);
    // A caret on the row above or below the primary selection's head, made primary.
    Outcome add_caret(int64_t delta);
    Outcome single_selection();
    Outcome select_lines();
    Outcome select_words();
    Outcome split_into_lines();
    Outcome move_lines(bool up);
    Outcome duplicate_lines(bool up);
    Outcome undo_redo(bool redo);
    // Home: the first non-blank character of the line, or its start when already there (a wrapped
    // line's continuation row: the row's start, then the first non-blank character).
    uint64_t smart_start(uint64_t head) const;
    // What backspace deletes before a caret: an empty auto-closed pair, spaces back to the previous
    // tab stop, or the grapheme before it.
    std::pair<uint64_t, uint64_t> backspace_range(uint64_t c) const;
    // Where a vertical step of `delta` rows takes a selection's head, with the goal x it aims at.
    std::pair<uint64_t, double> row_target(const Selection& s, int64_t delta) const;

    // Adds the edits that wrap one selection in block-comment tokens, or unwrap it; a caret takes
    // its line from the first non-blank character to the end.
    static void toggle_block_comment(const Buffer& buffer, Plan& plan, uint64_t anchor, uint64_t head,
                                     std::string_view open, std::string_view close);

    // The line blocks of normalised (sorted) selections.
    static std::vector<Block> blocks(const Buffer& buffer, const std::vector<Selection>& list);
    // The clipboard text and whether it holds whole lines (only carets: each block's lines, each
    // followed by LF); otherwise the non-empty selections joined with LF.
    static std::pair<std::string, bool> copy(const Buffer& buffer, const Selections& selections);
};

}  // namespace kiv_base::editor::commands

namespace kiv_base::editor {
using commands::Anchor;
using commands::Block;
using commands::EditOptions;
using commands::EditAction;
using commands::Editing;
using commands::Outcome;
using commands::Plan;
}  // namespace kiv_base::editor
