#pragma once
// The trailing node: keeps an editable block at the end of the document by appending an empty node
// of the trailing type whenever the last top-level node is of another type (and of none listed as
// acceptable). A transaction with the "skipTrailingNode" meta entry is left alone.

#include "kiv-base/rich_editor/state/editor_state.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::rich_editor::extensions::trailing_node {

using model::Node;
using model::NodeType;
using state::EditorState;
using state::Transaction;

struct TrailingNodeOptions {
    std::optional<std::string> node;     // the type to append; none: the schema's default block
    std::vector<std::string> not_after;  // types after which nothing is appended
};

class TrailingNode final : public state::PluginSpec {
public:
    TrailingNode(TrailingNodeOptions options, state::PluginKey key)
        : m_options(std::move(options)), m_key(std::move(key)) {}

    std::optional<NodeType> node_type(const EditorState& state) const;
    bool needs_node(const EditorState& state, const Node& doc) const;

    state::PluginKey key() const override { return m_key; }
    std::optional<state::PluginValue> init_state(const state::EditorStateConfig& config,
                                                 const EditorState& state) const override;
    std::optional<state::PluginValue> apply_state(const Transaction& tr, const state::PluginValue& previous,
                                                  const EditorState& old_state,
                                                  const EditorState& new_state) const override;
    std::optional<Transaction> append_transaction(std::span<const Transaction> unseen, const EditorState& old_state,
                                                  const EditorState& new_state) const override;

private:
    TrailingNodeOptions m_options;
    state::PluginKey m_key;
};

// A plugin with the next key "trailingNode$N".
std::shared_ptr<const TrailingNode> trailing_node(TrailingNodeOptions options);

}  // namespace kiv_base::rich_editor::extensions::trailing_node
