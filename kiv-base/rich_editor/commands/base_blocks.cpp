// The block and selection base commands: splitting (Enter), lifting, paragraphs beside non-text
// selections, Enter in code, structural selection moves, block types and wrapping.
#include "kiv-base/rich_editor/commands/base.h"

#include "kiv-base/rich_editor/model/slice.h"
#include "kiv-base/rich_editor/state/selection.h"
#include "kiv-base/rich_editor/transform/structure.h"

#include <utility>

namespace kiv_base::rich_editor::commands::base {

using model::Fragment;
using model::Mark;
using model::Slice;
using state::AllSelection;
using state::NodeSelection;
using state::Selection;
using state::TextSelection;
using transform::SplitTypes;
using transform::Wrapper;

std::optional<NodeType> default_block_at(const ContentMatch& match) {
    for (size_t i = 0; i < match.edge_count(); ++i) {
        NodeType type = match.edge(i).first;
        if (type.is_textblock() && !type.has_required_attrs()) return type;
    }
    return std::nullopt;
}

namespace {

std::optional<NodeType> blocks_default_after(const Node& parent, size_t index) {
    auto match = parent.content_match_at(index);
    return match ? default_block_at(*match) : std::nullopt;
}

bool blocks_same_parent(const ResolvedPos& a, const ResolvedPos& b) {
    return a.pos() - a.parent_offset() == b.pos() - b.parent_offset();
}

bool blocks_in_code(const Selection& sel) {
    const ResolvedPos head = sel.resolved_head();
    return head.parent().type().spec().code && blocks_same_parent(head, sel.resolved_anchor());
}

}  // namespace

bool split_block_with(const EditorState& state, Dispatch dispatch, const SplitTypeFn* split_type) {
    const Selection& sel = state.selection();
    const ResolvedPos& from = sel.resolved_from();
    const ResolvedPos& to = sel.resolved_to();
    if (const Node* selected = sel.selected_node(); selected && selected->is_block()) {
        if (from.parent_offset() == 0 || !transform::can_split(state.doc(), from.pos())) return false;
        if (!dispatch) return true;
        Transaction tr = state.tr();
        if (!tr.split(from.pos(), 1)) return false;
        send(dispatch, std::move(tr));
        return true;
    }
    if (from.depth() == 0) return false;
    SplitTypes types;
    size_t d = from.depth();
    while (!from.node(d).is_block()) {
        if (d == 1) return false;
        types.insert(types.begin(), std::nullopt);
        --d;
    }
    const Node& block = from.node(d);
    const bool at_end = from.end(d) == from.pos() + (from.depth() - d);
    const bool at_start = from.start(d) == from.pos() - (from.depth() - d);
    const Attrs kept = block.type().split_attrs(block.attrs());
    const std::optional<NodeType> deflt = blocks_default_after(from.node(d - 1), from.index_after(d - 1));
    std::optional<Wrapper> entry;
    if (split_type && *split_type) entry = (*split_type)(to.parent(), at_end, from);
    if (!entry && at_end && deflt) entry = Wrapper{*deflt, kept};
    types.insert(types.begin(), entry);

    Transaction tr = state.tr();
    if (sel.kind() == Selection::Kind::Text || sel.kind() == Selection::Kind::All) tr.delete_selection();
    const size_t split_pos = tr.mapping().map(from.pos(), 1);
    if (!transform::can_split(tr.doc(), split_pos, types.size(), &types)) {
        types.front() = deflt ? std::optional<Wrapper>(Wrapper{*deflt, kept}) : std::nullopt;
        if (!transform::can_split(tr.doc(), split_pos, types.size(), &types)) return false;
    }
    if (!tr.split(split_pos, types.size(), types)) return false;
    if (at_start && !at_end && deflt && !(block.type() == *deflt)) {
        const size_t first = tr.mapping().map(from.before(d), 1);
        const ResolvedPos at = resolve(tr.doc(), first);
        const size_t index = at.index(at.depth());
        if (from.node(d - 1).can_replace_with(index, index + 1, *deflt, std::nullopt))
            (void)tr.set_node_markup(first, *deflt, std::nullopt, std::nullopt);
    }
    send(dispatch, std::move(tr));
    return true;
}

bool split_block(const EditorState& state, Dispatch dispatch) { return split_block_with(state, dispatch, nullptr); }

bool keeping_marks(const EditorState& state, Dispatch dispatch,
                   const std::function<bool(const EditorState&, Dispatch)>& command) {
    if (!dispatch) return command(state, nullptr);
    std::optional<std::vector<Mark>> marks;
    const Selection& sel = state.selection();
    if (state.stored_marks())
        marks = *state.stored_marks();
    else if (sel.resolved_to().parent_offset() != 0)
        marks = sel.resolved_from().marks();
    const auto keep = [&](Transaction tr) {
        if (marks) tr.ensure_marks(model::marks_kept_on_split(*marks));
        (*dispatch)(std::move(tr));
    };
    const DispatchFn wrapped(keep);
    return command(state, &wrapped);
}

bool split_block_keep_marks(const EditorState& state, Dispatch dispatch) {
    return keeping_marks(state, dispatch, [](const EditorState& s, Dispatch d) { return split_block_with(s, d, nullptr); });
}

bool lift(const EditorState& state, Dispatch dispatch) {
    const Selection& sel = state.selection();
    auto range = sel.resolved_from().block_range(sel.resolved_to());
    if (!range) return false;
    auto target = transform::lift_target(*range);
    if (!target) return false;
    if (!dispatch) return true;
    Transaction tr = state.tr();
    (void)tr.lift(*range, *target);
    send(dispatch, std::move(tr));
    return true;
}

bool lift_empty_block(const EditorState& state, Dispatch dispatch) {
    const Selection& sel = state.selection();
    if (sel.kind() != Selection::Kind::Text || sel.anchor() != sel.head()) return false;
    const ResolvedPos cursor = sel.resolved_head();
    if (cursor.parent().content_size() != 0) return false;
    const size_t depth = cursor.depth();
    if (depth > 1 && cursor.after(depth) != cursor.end(depth - 1) &&
        transform::can_split(state.doc(), cursor.before(depth))) {
        if (!dispatch) return true;
        Transaction tr = state.tr();
        if (!tr.split(cursor.before(depth), 1)) return false;
        send(dispatch, std::move(tr));
        return true;
    }
    return lift_around(state, cursor, dispatch);
}

bool create_paragraph_near(const EditorState& state, Dispatch dispatch) {
    const Selection& sel = state.selection();
    const ResolvedPos& from = sel.resolved_from();
    const ResolvedPos& to = sel.resolved_to();
    if (sel.kind() == Selection::Kind::All || from.parent().is_textblock() || to.parent().is_textblock()) return false;
    const auto type = blocks_default_after(to.parent(), to.index_after(to.depth()));
    if (!type) return false;
    if (!dispatch) return true;
    const size_t side =
        from.parent_offset() == 0 && to.index(to.depth()) < to.parent().child_count() ? from.pos() : to.pos();
    const auto node = type->create_and_fill(std::nullopt, Fragment(), {});
    if (!node) return false;
    Transaction tr = state.tr();
    if (!tr.replace(side, side, Slice(Fragment::from(*node), 0, 0))) return false;
    tr.set_selection(TextSelection::create(tr.doc(), side + 1));
    send(dispatch, std::move(tr));
    return true;
}

bool newline_in_code(const EditorState& state, Dispatch dispatch) {
    if (!blocks_in_code(state.selection())) return false;
    if (!dispatch) return true;
    Transaction tr = state.tr();
    tr.insert_text("\n");
    send(dispatch, std::move(tr));
    return true;
}

bool exit_code(const EditorState& state, Dispatch dispatch) {
    const Selection& sel = state.selection();
    if (!blocks_in_code(sel)) return false;
    const ResolvedPos head = sel.resolved_head();
    const Node& above = head.node(head.depth() - 1);
    const size_t after = head.index(head.depth() - 1) + 1;
    const auto type = blocks_default_after(above, after);
    if (!type || !above.can_replace_with(after, after, *type, std::nullopt)) return false;
    if (!dispatch) return true;
    const auto node = type->create_and_fill(std::nullopt, Fragment(), {});
    if (!node) return false;
    const size_t pos = head.after(head.depth());
    Transaction tr = state.tr();
    if (!tr.replace(pos, pos, Slice(Fragment::from(*node), 0, 0))) return false;
    tr.set_selection(Selection::near(resolve(tr.doc(), pos), 1));
    send(dispatch, std::move(tr));
    return true;
}

bool select_all(const EditorState& state, Dispatch dispatch) {
    if (dispatch) {
        Transaction tr = state.tr();
        tr.set_selection(AllSelection::create(state.doc()));
        (*dispatch)(std::move(tr));
    }
    return true;
}

bool select_parent_node(const EditorState& state, Dispatch dispatch) {
    const Selection& sel = state.selection();
    const ResolvedPos& from = sel.resolved_from();
    const size_t depth = from.shared_depth(sel.to());
    if (depth == 0) return false;
    if (!dispatch) return true;
    Transaction tr = state.tr();
    tr.set_selection(NodeSelection::create(state.doc(), from.before(depth)));
    (*dispatch)(std::move(tr));
    return true;
}

bool select_textblock_side(const EditorState& state, Dispatch dispatch, Side side) {
    const Selection& sel = state.selection();
    const ResolvedPos& pos = side == Side::Start ? sel.resolved_from() : sel.resolved_to();
    size_t d = pos.depth();
    while (!pos.node(d).is_block()) {
        if (d == 0) return false;
        --d;
    }
    const Node& block = pos.node(d);
    if (!block.inline_content()) return false;
    if (!dispatch) return true;
    const size_t start = d == 0 ? 0 : pos.before(d) + 1;
    Transaction tr = state.tr();
    tr.set_selection(TextSelection::create(state.doc(), side == Side::Start ? start : start + block.content_size()));
    (*dispatch)(std::move(tr));
    return true;
}

bool select_textblock_start(const EditorState& state, Dispatch dispatch) {
    return select_textblock_side(state, dispatch, Side::Start);
}
bool select_textblock_end(const EditorState& state, Dispatch dispatch) {
    return select_textblock_side(state, dispatch, Side::End);
}

CommandFn set_block_type(NodeType node_type, std::optional<Attrs> attrs) {
    return [node_type = std::move(node_type), attrs = std::move(attrs)](const EditorState& state, Dispatch dispatch) {
        const Node& doc = state.doc();
        bool applicable = false;
        for (const auto& range : state.selection().ranges()) {
            if (applicable) break;
            doc.nodes_between(range.from.pos(), range.to.pos(), [&](const Node& node, size_t pos, const Node*, size_t) {
                if (applicable) return false;
                if (!node.is_textblock() || node.has_markup(node_type, attrs, std::nullopt)) return true;
                if (node.type() == node_type) {
                    applicable = true;
                } else {
                    const ResolvedPos at = resolve(doc, pos);
                    const size_t index = at.index(at.depth());
                    applicable = at.parent().can_replace_with(index, index + 1, node_type, std::nullopt);
                }
                return false;
            });
        }
        if (!applicable) return false;
        if (!dispatch) return true;
        Transaction tr = state.tr();
        for (const auto& range : state.selection().ranges())
            (void)tr.set_block_type(range.from.pos(), range.to.pos(), node_type, attrs);
        send(dispatch, std::move(tr));
        return true;
    };
}

CommandFn wrap_in(NodeType node_type, std::optional<Attrs> attrs) {
    return [node_type = std::move(node_type), attrs = std::move(attrs)](const EditorState& state, Dispatch dispatch) {
        const Selection& sel = state.selection();
        auto range = sel.resolved_from().block_range(sel.resolved_to());
        if (!range) return false;
        auto wrapping = transform::find_wrapping(*range, node_type, attrs);
        if (!wrapping) return false;
        if (!dispatch) return true;
        Transaction tr = state.tr();
        if (!tr.wrap(*range, *wrapping)) return false;
        send(dispatch, std::move(tr));
        return true;
    };
}

}  // namespace kiv_base::rich_editor::commands::base
