#include "kiv-base/rich_editor/extensions/trailing_node.h"

#include "kiv-base/rich_editor/model/content.h"

#include <algorithm>
#include <atomic>

namespace kiv_base::rich_editor::extensions::trailing_node {

namespace {

std::atomic<uint64_t> g_trailing_node_counter{0};

state::PluginValue trailing_node_value(bool needed) { return state::PluginValue::of(std::make_shared<const bool>(needed)); }

}  // namespace

std::optional<NodeType> TrailingNode::node_type(const EditorState& state) const {
    const model::Schema& schema = state.schema();
    if (m_options.node) return schema.node_type(*m_options.node);
    const model::ContentMatch match = schema.top_node_type().content_match();
    const NodeType text = schema.text_node_type();
    for (size_t i = 0; i < match.edge_count(); ++i) {
        NodeType type = match.edge(i).first;
        if (!(type == text) && !type.has_required_attrs()) return type;
    }
    return schema.node_type("paragraph");
}

bool TrailingNode::needs_node(const EditorState& state, const Node& doc) const {
    const std::optional<NodeType> type = node_type(state);
    if (!type) return false;
    if (doc.child_count() == 0) return true;
    const NodeType last = doc.content().last_child()->type();
    if (last == *type) return false;
    return std::find(m_options.not_after.begin(), m_options.not_after.end(), last.name()) == m_options.not_after.end();
}

std::optional<state::PluginValue> TrailingNode::init_state(const state::EditorStateConfig&,
                                                           const EditorState& state) const {
    return trailing_node_value(needs_node(state, state.doc()));
}

std::optional<state::PluginValue> TrailingNode::apply_state(const Transaction& tr, const state::PluginValue& previous,
                                                            const EditorState&, const EditorState& new_state) const {
    if (!tr.doc_changed()) return previous;
    return trailing_node_value(needs_node(new_state, tr.doc()));
}

std::optional<Transaction> TrailingNode::append_transaction(std::span<const Transaction> unseen, const EditorState&,
                                                            const EditorState& new_state) const {
    for (const Transaction& tr : unseen) {
        if (tr.get_meta("skipTrailingNode")) return std::nullopt;
    }
    auto needed = m_key.get_state<bool>(new_state);
    if (!needed || !*needed) return std::nullopt;
    const std::optional<NodeType> type = node_type(new_state);
    if (!type) return std::nullopt;
    std::optional<Node> node = type->create_and_fill(std::nullopt, model::Fragment(), {});
    if (!node) return std::nullopt;
    Transaction tr = new_state.tr();
    const size_t end = new_state.doc().content_size();
    if (!tr.replace(end, end, model::Slice(model::Fragment::from(*node), 0, 0))) return std::nullopt;
    return tr;
}

std::shared_ptr<const TrailingNode> trailing_node(TrailingNodeOptions options) {
    const uint64_t n = g_trailing_node_counter.fetch_add(1);
    return std::make_shared<const TrailingNode>(std::move(options), state::PluginKey("trailingNode$" + std::to_string(n)));
}

}  // namespace kiv_base::rich_editor::extensions::trailing_node
