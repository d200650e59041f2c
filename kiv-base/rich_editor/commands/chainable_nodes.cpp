// The node, block-type, wrapping and attribute commands.

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/transform/structure.h"
#include "kiv-core/log/log.h"

#include <algorithm>

namespace kiv_base::rich_editor::commands::chainable {

using model::Mark;
using model::Node;
using model::NodeType;
using model::ResolvedPos;
using state::Selection;

namespace {

constexpr std::string_view nodes_log_target = "kiv_base::rich_editor::commands::chainable";

// The attributes of the parent shared by the anchor and head, or none.
std::optional<Attrs> nodes_parent_attrs(const EditorState& state) {
    const Selection& sel = state.selection();
    const ResolvedPos anchor = sel.resolved_anchor(), head = sel.resolved_head();
    if (anchor.pos() - anchor.parent_offset() != head.pos() - head.parent_offset()) return std::nullopt;
    return anchor.parent().attrs();
}

bool nodes_set(const EditorState& state, Dispatch dispatch, const NodeType& type, const Attrs& attrs) {
    if (!type.is_textblock()) {
        kiv_core::log::warn(nodes_log_target, "RichEditor: setNode only supports textblock types");
        return false;
    }
    const Attrs with_parent = merged(nodes_parent_attrs(state), attrs);
    const CommandFn convert = base::set_block_type(type, with_parent);
    const CommandFn first = convert(state) ? noop() : clear_nodes();
    return chain({first, convert})(state, dispatch);
}

std::optional<NodeType> nodes_default_type(const model::ContentMatch& match) {
    for (size_t i = 0; i < match.edge_count(); ++i) {
        NodeType type = match.edge(i).first;
        if (!type.is_text() && !type.has_required_attrs()) return type;
    }
    return std::nullopt;
}

Attrs nodes_without(const Attrs& attrs, const std::vector<std::string>& names) {
    Attrs out;
    for (const auto& [key, value] : attrs.entries()) {
        if (std::find(names.begin(), names.end(), key) == names.end()) out.set(key, value);
    }
    return out;
}

}  // namespace

CommandFn noop() {
    return [](const EditorState&, Dispatch) { return true; };
}

CommandFn set_node(NodeType type, Attrs attrs) {
    return [type = std::move(type), attrs = std::move(attrs)](const EditorState& state, Dispatch dispatch) {
        return nodes_set(state, dispatch, type, attrs);
    };
}

CommandFn toggle_node(NodeType type, NodeType toggle_type, Attrs attrs) {
    return [type = std::move(type), toggle_type = std::move(toggle_type), attrs = std::move(attrs)](
               const EditorState& state, Dispatch dispatch) {
        const std::optional<Attrs> parent = nodes_parent_attrs(state);
        if (helpers::is_node_active(state, type, attrs))
            return nodes_set(state, dispatch, toggle_type, parent ? *parent : Attrs());
        return nodes_set(state, dispatch, type, merged(parent, attrs));
    };
}

CommandFn toggle_wrap(NodeType type, Attrs attrs) {
    const CommandFn wrap = base::wrap_in(type, attrs);
    return [type = std::move(type), attrs = std::move(attrs), wrap](const EditorState& state, Dispatch dispatch) {
        if (helpers::is_node_active(state, type, attrs)) return base::lift(state, dispatch);
        return wrap(state, dispatch);
    };
}

CommandFn lift(NodeType type, Attrs attrs) {
    return [type = std::move(type), attrs = std::move(attrs)](const EditorState& state, Dispatch dispatch) {
        if (!helpers::is_node_active(state, type, attrs)) return false;
        return base::lift(state, dispatch);
    };
}

CommandFn clear_nodes() {
    return [](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        // Nodes come in document order, mostly after the changes made before them.
        transform::ForwardMapper forward(tr.mapping(), 0);
        for (const state::SelectionRange& range : state.selection().ranges()) {
            state.doc().nodes_between(range.from.pos(), range.to.pos(), [&](const Node& node, size_t pos, const Node*, size_t) {
                if (node.is_text()) return true;
                auto from = ResolvedPos::resolve(tr.doc(), forward.map(pos, 1));
                auto to = ResolvedPos::resolve(tr.doc(), forward.map(pos + node.node_size(), 1));
                if (!from || !to) return true;
                auto block = from.value().block_range(to.value());
                if (!block) return true;
                const std::optional<size_t> target = transform::lift_target(*block);
                if (node.is_textblock()) {
                    const ResolvedPos& start = from.value();
                    const model::ContentMatch match =
                        start.parent().content_match_at_lenient(start.index(start.depth()));
                    if (auto type = nodes_default_type(match))
                        (void)tr.set_node_markup(block->start(), *type, std::nullopt, std::nullopt);
                }
                if (target) (void)tr.lift(*block, *target);
                return true;
            });
        }
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn update_attributes(SchemaType target, Attrs attrs) {
    return [target = std::move(target), attrs = std::move(attrs)](const EditorState& state, Dispatch dispatch) {
        const NodeType* node_type = std::get_if<NodeType>(&target);
        const model::MarkType* mark_type = std::get_if<model::MarkType>(&target);
        bool applied = false;
        Transaction tr = state.tr();
        const bool empty = state.selection().empty();
        const auto update_marks = [&](const Node& node, size_t from, size_t to) {
            for (const Mark& m : node.marks()) {
                if (!(m.type() == *mark_type)) continue;
                applied = true;
                if (!dispatch) continue;
                if (auto made = mark_type->create(merged(m.attrs(), attrs))) (void)tr.add_mark(from, to, made.value());
            }
        };
        for (const state::SelectionRange& range : state.selection().ranges()) {
            const size_t from = range.from.pos(), to = range.to.pos();
            struct LastNode {
                Node node;
                size_t pos, from, to;
            };
            std::optional<LastNode> last;
            state.doc().nodes_between(from, to, [&](const Node& node, size_t pos, const Node*, size_t) {
                const bool of_node_type = node_type && node.type() == *node_type;
                const auto remember = [&] {
                    applied = true;
                    last = LastNode{node, pos, std::max(from, pos), std::min(to, pos + node.node_size())};
                };
                if (empty) {
                    if (of_node_type) remember();
                    return true;
                }
                if (of_node_type && pos < from) remember();
                if (from <= pos && pos <= to) {
                    if (of_node_type) {
                        applied = true;
                        if (dispatch)
                            (void)tr.set_node_markup(pos, node.type(), merged(node.attrs(), attrs), node.marks());
                    } else if (mark_type) {
                        update_marks(node, std::max(from, pos), std::min(to, pos + node.node_size()));
                    }
                }
                return true;
            });
            if (last && dispatch) {
                (void)tr.set_node_markup(last->pos, last->node.type(), merged(last->node.attrs(), attrs),
                                         last->node.marks());
                if (mark_type) update_marks(last->node, last->from, last->to);
            }
        }
        if (dispatch && applied) (*dispatch)(std::move(tr));
        return applied;
    };
}

CommandFn reset_attributes(SchemaType target, std::vector<std::string> names) {
    return [target = std::move(target), names = std::move(names)](const EditorState& state, Dispatch dispatch) {
        const NodeType* node_type = std::get_if<NodeType>(&target);
        const model::MarkType* mark_type = std::get_if<model::MarkType>(&target);
        bool applied = false;
        Transaction tr = state.tr();
        for (const state::SelectionRange& range : state.selection().ranges()) {
            state.doc().nodes_between(range.from.pos(), range.to.pos(), [&](const Node& node, size_t pos, const Node*, size_t) {
                if (node_type && node.type() == *node_type) {
                    applied = true;
                    if (dispatch)
                        (void)tr.set_node_markup(pos, node.type(), nodes_without(node.attrs(), names), node.marks());
                }
                if (mark_type) {
                    for (const Mark& m : node.marks()) {
                        if (!(m.type() == *mark_type)) continue;
                        applied = true;
                        if (!dispatch) continue;
                        if (auto made = mark_type->create(nodes_without(m.attrs(), names)))
                            (void)tr.add_mark(pos, pos + node.node_size(), made.value());
                    }
                }
                return true;
            });
        }
        if (dispatch && applied) (*dispatch)(std::move(tr));
        return applied;
    };
}

}  // namespace kiv_base::rich_editor::commands::chainable
