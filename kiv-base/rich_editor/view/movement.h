#pragma once
// Caret movement inside the rich-text document: grapheme-cluster character steps, word steps over
// Unicode word segments, the word around a position, leaving an exitable mark and filling a gap
// cursor with a block that holds text.
//
// A textblock's text (`inline_text`) counts UTF-16 units, with one U+FFFC per document position an
// inline non-text node covers. Steps never build that text for the whole block: they read a window
// around the caret that starts and ends where a boundary is certain (two printable ASCII characters
// for clusters; an ASCII space next to another printable ASCII character for words) and grow it
// only when the answer lies beyond, so a step in a 10 MB paragraph costs as in a short one.

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/state/selection.h"
#include "kiv-base/rich_editor/state/transaction.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::view::controller {

enum class MoveUnit : uint8_t { Char = 0, Word = 1, LineEdge = 2, Line = 3, Page = 4, Document = 5 };

struct Movement {
    int32_t dir = 1;
    MoveUnit unit = MoveUnit::Char;
    bool extend = false;
};

// The grapheme-cluster boundaries of a text as UTF-16 offsets, from 0 to its length.
std::vector<size_t> boundaries(std::u16string_view text);
// The text of a textblock's inline content (see above).
std::u16string inline_text(const model::Node& textblock);

// One grapheme cluster from the selection's head; none at the document's edge.
std::optional<state::Selection> char_step(const model::Node& doc, const state::Selection& selection, const Movement& m);
// The previous word start or the next word end from `head`; one character step when no word is left.
std::optional<size_t> word_step(const model::Node& doc, size_t head, const Movement& m);
// The word-boundary segment around a position in a textblock (the last one at its end; the empty
// range in an empty textblock).
std::optional<std::pair<size_t, size_t>> word_at(const model::Node& doc, size_t pos);

// The transaction that drops the first exitable mark at an empty caret at the end of its textblock
// from the stored marks; none when there is nothing to leave.
std::optional<state::Transaction> exit_mark_transaction(const state::EditorState& state);
// For a gap cursor: the transaction that puts the wrapping holding text at the gap, the caret inside.
std::optional<state::Transaction> fill_gap(const state::EditorState& state);

}  // namespace kiv_base::rich_editor::view::controller
