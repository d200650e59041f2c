#include "kiv-base/rich_editor/extensions/clear_document.h"

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/extensions/helpers.h"

namespace kiv_base::rich_editor::extensions::clear_document {

bool is_node_empty(const Node& node) {
    if (node.is_text()) return node.text().empty();
    if (node.is_atom()) return false;
    for (size_t i = 0; i < node.child_count(); ++i) {
        if (!is_node_empty(node.child(i))) return false;
    }
    return true;
}

state::PluginKey ClearDocument::key() const {
    static const state::PluginKey key{"clearDocument"};
    return key;
}

std::optional<Transaction> ClearDocument::append_transaction(std::span<const Transaction> unseen,
                                                             const EditorState& old_state,
                                                             const EditorState& new_state) const {
    bool any_steps = false;
    for (const Transaction& tr : unseen) {
        if (tr.get_meta("composition")) return std::nullopt;
        any_steps = any_steps || tr.doc_changed();
    }
    if (!any_steps) return std::nullopt;
    if (new_state.doc() == old_state.doc()) return std::nullopt;
    for (const Transaction& tr : unseen) {
        if (tr.get_meta("preventClearDocument")) return std::nullopt;
    }
    const state::Selection& sel = old_state.selection();
    const size_t from = sel.ranges().front().from.pos();
    const size_t to = sel.ranges().front().to.pos();
    const state::Selection start = state::Selection::at_start(old_state.doc());
    const state::Selection end = state::Selection::at_end(old_state.doc());
    if (from != start.from() || to != end.to() || sel.empty()) return std::nullopt;
    if (!is_node_empty(new_state.doc())) return std::nullopt;
    std::optional<Transaction> kept;
    const auto keep_last = [&](Transaction tr) { kept.emplace(std::move(tr)); };
    const commands::DispatchFn keep(keep_last);
    helpers::clear_nodes(new_state, &keep);
    if (!kept || !kept->doc_changed()) return std::nullopt;
    return kept;
}

std::shared_ptr<const ClearDocument> clear_document() { return std::make_shared<const ClearDocument>(); }

}  // namespace kiv_base::rich_editor::extensions::clear_document
