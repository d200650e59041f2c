#include "kiv-base/rich_editor/extensions/helpers.h"

#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/transform/structure.h"

namespace kiv_base::rich_editor::extensions::helpers {

namespace {

std::optional<ResolvedPos> helpers_resolve(const Node& doc, size_t pos) {
    auto resolved = ResolvedPos::resolve(doc, pos);
    if (!resolved) return std::nullopt;
    return resolved.value();
}

std::optional<NodeType> helpers_default_type(const ResolvedPos& pos) {
    auto match = pos.parent().content_match_at(pos.index(pos.depth()));
    if (!match) return std::nullopt;
    return match->default_type();
}

}  // namespace

bool is_at_start_of_node(const EditorState& state) {
    const auto& range = state.selection().ranges().front();
    if (range.from.parent_offset() != 0) return false;
    return range.from.pos() == range.to.pos();
}

std::optional<ParentNodeMatch> find_parent_node(const ResolvedPos& pos, const std::function<bool(const Node&)>& predicate) {
    for (size_t d = pos.depth(); d > 0; --d) {
        if (predicate(pos.node(d))) return ParentNodeMatch{pos.before(d), d};
    }
    if (predicate(pos.node(0))) return ParentNodeMatch{0, 0};
    return std::nullopt;
}

bool is_at_end_of_node(const EditorState& state, const NodeType& type) {
    const auto& from = state.selection().ranges().front().from;
    auto found = find_parent_node(from, [&](const Node& n) { return n.type() == type; });
    if (!found) return false;
    auto inside = helpers_resolve(state.doc(), found->depth == 0 ? 1 : found->pos + 1);
    if (!inside) return false;
    const size_t end = inside->start(inside->depth()) + inside->parent().content_size();
    return state.selection().anchor() + 1 == end;
}

bool delete_current_node(const EditorState& state, Dispatch dispatch) {
    const ResolvedPos& anchor = state.selection().kind() == state::Selection::Kind::Text
                                    ? state.selection().resolved_anchor()
                                    : state.selection().ranges().front().from;
    const size_t d = anchor.depth();
    if (d == 0 || anchor.node(d).content_size() != 0) return false;
    if (!dispatch) return true;
    state::Transaction tr = state.tr();
    if (!tr.replace(anchor.before(d), anchor.after(d), model::Slice::empty())) return false;
    tr.set_scroll_into_view();
    (*dispatch)(std::move(tr));
    return true;
}

bool clear_nodes(const EditorState& state, Dispatch dispatch) {
    if (!dispatch) return true;
    state::Transaction tr = state.tr();
    for (const auto& range : state.selection().ranges()) {
        std::vector<std::pair<Node, size_t>> found;
        state.doc().nodes_between(range.from.pos(), range.to.pos(), [&](const Node& node, size_t pos, const Node*, size_t) {
            if (!node.is_text()) found.emplace_back(node, pos);
            return true;
        });
        for (const auto& [node, pos] : found) {
            const size_t from = tr.mapping().map(pos, 1);
            const size_t to = tr.mapping().map(pos + node.node_size(), 1);
            auto from_pos = helpers_resolve(tr.doc(), from);
            auto to_pos = helpers_resolve(tr.doc(), to);
            if (!from_pos || !to_pos) continue;
            auto block = from_pos->block_range(*to_pos);
            if (!block) continue;
            const std::optional<size_t> target = transform::lift_target(*block);
            if (node.is_textblock()) {
                if (auto type = helpers_default_type(*from_pos)) {
                    (void)tr.set_node_markup(block->start(), *type, std::nullopt, std::nullopt);
                }
            }
            if (target) (void)tr.lift(*block, *target);
        }
    }
    (*dispatch)(std::move(tr));
    return true;
}

bool insert_default_block(const EditorState& state, size_t pos, Dispatch dispatch) {
    auto at = helpers_resolve(state.doc(), pos);
    if (!at) return false;
    const std::optional<NodeType> type = helpers_default_type(*at);
    if (!type || !type->is_textblock()) return false;
    std::optional<Node> node = type->create_and_fill(std::nullopt, model::Fragment(), {});
    if (!node) return false;
    if (!dispatch) return true;
    state::Transaction tr = state.tr();
    if (!tr.replace(pos, pos, model::Slice(model::Fragment::from(*node), 0, 0))) return false;
    auto inside = helpers_resolve(tr.doc(), pos + 1);
    if (!inside) return false;
    tr.set_selection(state::Selection::near(*inside, 1));
    tr.set_scroll_into_view();
    (*dispatch)(std::move(tr));
    return true;
}

std::vector<Mark> splittable_marks(std::vector<Mark> marks) {
    std::vector<Mark> out;
    out.reserve(marks.size());
    for (Mark& mark : marks) {
        if (mark.type().spec().keep_on_split) out.push_back(std::move(mark));
    }
    return out;
}

// --- joining items and running commands together ---

bool join_item_forward(const EditorState& state, Dispatch dispatch) {
    const std::optional<size_t> point = transform::join_point(state.doc(), state.selection().from(), 1);
    if (!point) return false;
    auto at = helpers_resolve(state.doc(), *point);
    if (!at) return false;
    const std::optional<Node> before = at->node_before();
    const std::optional<Node> after = at->node_after();
    if (!before || !after || before->type().spec().isolating || after->type().spec().isolating) return false;
    state::Transaction tr = state.tr();
    if (!tr.join(*point, 2)) return false;
    if (dispatch) (*dispatch)(std::move(tr));
    return true;
}

bool chain(const EditorState& state, Dispatch dispatch, const std::vector<CommandFn>& commands) {
    state::Transaction running = state.tr();
    EditorState current = state;
    bool answer = true;
    for (const CommandFn& command : commands) {
        std::optional<state::Transaction> handed;
        const auto keep_last = [&](state::Transaction tr) { handed.emplace(std::move(tr)); };
        const commands::DispatchFn capture(keep_last);
        if (!command || !command(current, &capture)) {
            answer = false;
            continue;
        }
        if (!handed) continue;
        const state::Transaction& tr = *handed;
        for (const auto& step : tr.steps()) {
            if (!running.step(step->boxed_clone())) return false;
        }
        if (tr.selection_set()) running.set_selection(tr.selection());
        if (tr.stored_marks_set() && tr.stored_marks_set_at() >= tr.steps().size()) {
            running.set_stored_marks(tr.stored_marks());
        }
        for (const auto& [key, value] : tr.meta_entries()) running.set_meta(key, value);
        if (tr.scroll_into_view()) running.set_scroll_into_view();
        state::EditorStateConfig config{state.schema(), running.doc(), running.selection(), std::nullopt, {}};
        auto next = EditorState::create(config);
        if (!next) return false;
        current = next.value();
        if (const std::vector<Mark>* marks = running.valid_stored_marks()) {
            state::Transaction set = current.tr();
            set.set_stored_marks(*marks);
            auto applied = current.apply(std::move(set));
            if (!applied) return false;
            current = applied.value();
        }
    }
    const bool changed = !running.steps().empty() || running.selection_set() ||
                         (running.stored_marks_set() && running.steps().empty());
    if (dispatch && changed) (*dispatch)(std::move(running));
    return answer;
}

}  // namespace kiv_base::rich_editor::extensions::helpers
