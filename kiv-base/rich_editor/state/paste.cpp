#include "kiv-base/rich_editor/state/paste.h"

namespace kiv_base::rich_editor::state {

Slice transform_pasted(const EditorState& state, Slice slice) {
    for (const auto& plugin : state.plugins()) slice = plugin->transform_pasted(state, slice);
    return slice;
}

PasteResult paste(const EditorState& state, Slice slice) {
    PasteResult out;
    out.slice = transform_pasted(state, std::move(slice));
    const DispatchFn collect = [&](Transaction tr) { out.transactions.push_back(std::move(tr)); };
    for (const auto& plugin : state.plugins()) {
        if (plugin->handle_paste(PasteInput{&state, out.slice, &collect})) {
            out.handled = true;
            break;
        }
    }
    if (out.handled) return out;
    Transaction tr = state.tr();
    state.selection().replace(tr, out.slice);
    tr.set_origin(TransactionOrigin::of(TransactionOrigin::Kind::Paste));
    tr.set_meta("paste", Json(true));
    tr.set_scroll_into_view();
    out.transactions.push_back(std::move(tr));
    return out;
}

}  // namespace kiv_base::rich_editor::state
