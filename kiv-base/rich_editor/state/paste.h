#pragma once
// Pasting a slice into a state, as the editor view does once the clipboard has been read into a
// slice: the slice passes through every plugin's `transform_pasted`, in plugin order; then each
// plugin's `handle_paste` is offered it until one takes the paste; when none does, one transaction
// replaces the selection with the slice (origin "paste", meta "paste" true, scrolled into view).

#include "kiv-base/rich_editor/state/editor_state.h"

#include <vector>

namespace kiv_base::rich_editor::state {

struct PasteResult {
    Slice slice;                            // the slice after every plugin's `transform_pasted`
    bool handled = false;                   // a plugin's `handle_paste` took the paste
    std::vector<Transaction> transactions;  // to dispatch, in order
};

// The slice after every plugin's `transform_pasted`, in plugin order.
Slice transform_pasted(const EditorState& state, Slice slice);

// The transactions of a paste: those the `handle_paste` hooks handed on, in order, followed, when no
// plugin took the paste, by the replacement of the selection with the transformed slice.
PasteResult paste(const EditorState& state, Slice slice);

}  // namespace kiv_base::rich_editor::state
