#pragma once
// Clearing the document: when all the text from the first to the last cursor position was selected
// and replaced or deleted, what remains is reset to plain default blocks.

#include "kiv-base/rich_editor/state/editor_state.h"

#include <memory>
#include <optional>

namespace kiv_base::rich_editor::extensions::clear_document {

using model::Node;
using state::EditorState;
using state::Transaction;

// A text node without text, or a node whose children are all empty; leaves and atoms never are.
bool is_node_empty(const Node& node);

class ClearDocument final : public state::PluginSpec {
public:
    state::PluginKey key() const override;
    std::optional<Transaction> append_transaction(std::span<const Transaction> unseen, const EditorState& old_state,
                                                  const EditorState& new_state) const override;
};

std::shared_ptr<const ClearDocument> clear_document();

}  // namespace kiv_base::rich_editor::extensions::clear_document
