#include "kiv-base/rich_editor/commands/base.h"

#include "kiv-base/rich_editor/model/slice.h"
#include "kiv-base/rich_editor/state/selection.h"
#include "kiv-base/rich_editor/transform/replace.h"
#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-base/rich_editor/transform/structure.h"
#include "kiv-core/fatal.h"

#include <memory>
#include <utility>

namespace kiv_base::rich_editor::commands::base {

using model::Fragment;
using model::Mark;
using model::Slice;
using state::NodeSelection;
using state::Selection;
using state::TextSelection;
using transform::ReplaceAroundStep;
using transform::ReplaceStep;

void send(Dispatch dispatch, Transaction tr) {
    if (!dispatch) return;
    tr.set_scroll_into_view();
    (*dispatch)(std::move(tr));
}

ResolvedPos resolve(const Node& doc, size_t pos) {
    auto resolved = ResolvedPos::resolve(doc, pos);
    if (!resolved) kiv_core::fatal("a position inside the document");
    return std::move(resolved.value());
}

namespace {

// The cursor of a collapsed text selection, or none.
std::optional<ResolvedPos> base_cursor(const EditorState& state) {
    const Selection& sel = state.selection();
    if (sel.kind() != Selection::Kind::Text || sel.anchor() != sel.head()) return std::nullopt;
    return sel.resolved_head();
}

bool base_at_start(const ResolvedPos& cursor) { return cursor.parent_offset() == 0; }
bool base_at_end(const ResolvedPos& cursor) { return cursor.parent_offset() >= cursor.parent().content_size(); }

bool base_isolating(const Node& node) { return node.type().spec().isolating; }

// A plain replace step taking from..to away that keeps less than it removes, as the block joins
// need; none otherwise.
transform::StepBox base_shrinking_step(const Node& doc, size_t from, size_t to) {
    transform::StepBox step = transform::replace_step(doc, from, to, Slice::empty());
    if (!step) return nullptr;
    const ReplaceStep* replace = step->as<ReplaceStep>();
    if (!replace || replace->slice().size() >= to - from) return nullptr;
    return step;
}

// The step closing the textblocks on either side of a cut into one: it must start at the end of the
// first; a plain replacement must keep less than it removes, while one around a gap carries the
// second textblock's content into the first.
transform::StepBox base_closing_step(const Node& doc, size_t from, size_t to) {
    transform::StepBox step = transform::replace_step(doc, from, to, Slice::empty());
    if (!step) return nullptr;
    if (const ReplaceStep* replace = step->as<ReplaceStep>())
        return replace->from() == from && replace->slice().size() < to - from ? std::move(step) : nullptr;
    if (const ReplaceAroundStep* around = step->as<ReplaceAroundStep>())
        return around->from() == from ? std::move(step) : nullptr;
    return nullptr;
}

}  // namespace

// --- deleting and joining ---

std::optional<ResolvedPos> find_cut_before(const ResolvedPos& pos) {
    if (base_isolating(pos.parent())) return std::nullopt;
    for (size_t d = pos.depth(); d-- > 0;) {
        if (pos.index(d) > 0) return resolve(pos.doc(), pos.before(d + 1));
        if (base_isolating(pos.node(d))) break;
    }
    return std::nullopt;
}

std::optional<ResolvedPos> find_cut_after(const ResolvedPos& pos) {
    if (base_isolating(pos.parent())) return std::nullopt;
    for (size_t d = pos.depth(); d-- > 0;) {
        if (pos.index(d) + 1 < pos.node(d).child_count()) return resolve(pos.doc(), pos.after(d + 1));
        if (base_isolating(pos.node(d))) break;
    }
    return std::nullopt;
}

bool textblock_at(const Node& node, Side side, bool only) {
    Node at = node;
    while (!at.is_textblock()) {
        if (only && at.child_count() != 1) return false;
        if (at.child_count() == 0) return false;
        at = (side == Side::Start || only) ? at.child(0) : at.child(at.child_count() - 1);
    }
    return true;
}

bool lift_around(const EditorState& state, const ResolvedPos& pos, Dispatch dispatch) {
    auto range = pos.block_range(pos);
    if (!range) return false;
    auto target = transform::lift_target(*range);
    if (!target) return false;
    if (!dispatch) return true;
    Transaction tr = state.tr();
    if (!tr.lift(*range, *target)) return false;
    send(dispatch, std::move(tr));
    return true;
}

bool delete_selection(const EditorState& state, Dispatch dispatch) {
    if (state.selection().empty()) return false;
    if (!dispatch) return true;
    Transaction tr = state.tr();
    tr.delete_selection();
    send(dispatch, std::move(tr));
    return true;
}

bool join_backward(const EditorState& state, Dispatch dispatch) {
    auto cursor = base_cursor(state);
    if (!cursor || !base_at_start(*cursor)) return false;
    auto cut = find_cut_before(*cursor);
    if (!cut) return lift_around(state, *cursor, dispatch);
    auto before = cut->node_before();
    if (!before) return false;
    if (delete_barrier(state, *cut, dispatch, -1)) return true;
    if (cursor->parent().content_size() == 0 &&
        (textblock_at(*before, Side::End, false) || NodeSelection::is_selectable(*before))) {
        for (size_t d = cursor->depth();; --d) {
            transform::StepBox step =
                base_shrinking_step(state.doc(), cursor->before(d), cursor->after(d));
            if (step) {
                if (!dispatch) return true;
                Transaction tr = state.tr();
                if (!tr.step(std::move(step))) return false;
                std::optional<Selection> sel;
                if (textblock_at(*before, Side::End, false))
                    sel = Selection::find_from(resolve(tr.doc(), tr.mapping().map(cut->pos(), -1)), -1);
                if (sel)
                    tr.set_selection(*sel);
                else if (!textblock_at(*before, Side::End, false))
                    tr.set_selection(NodeSelection::create(tr.doc(), cut->pos() - before->node_size()));
                send(dispatch, std::move(tr));
                return true;
            }
            if (d == 1 || cursor->node(d - 1).child_count() > 1) break;
        }
    }
    if (before->is_atom() && cut->depth() + 1 == cursor->depth()) {
        if (!dispatch) return true;
        Transaction tr = state.tr();
        if (!tr.delete_(cut->pos() - before->node_size(), cut->pos())) return false;
        send(dispatch, std::move(tr));
        return true;
    }
    return false;
}

bool join_forward(const EditorState& state, Dispatch dispatch) {
    auto cursor = base_cursor(state);
    if (!cursor || !base_at_end(*cursor)) return false;
    auto cut = find_cut_after(*cursor);
    if (!cut) return false;
    auto after = cut->node_after();
    if (!after) return false;
    if (delete_barrier(state, *cut, dispatch, 1)) return true;
    if (cursor->parent().content_size() == 0 &&
        (textblock_at(*after, Side::Start, false) || NodeSelection::is_selectable(*after))) {
        const size_t depth = cursor->depth();
        transform::StepBox step =
            base_shrinking_step(state.doc(), cursor->before(depth), cursor->after(depth));
        if (step) {
            if (!dispatch) return true;
            Transaction tr = state.tr();
            if (!tr.step(std::move(step))) return false;
            const size_t p = tr.mapping().map(cut->pos(), 1);
            std::optional<Selection> sel;
            const bool text_after = textblock_at(*after, Side::Start, false);
            if (text_after) sel = Selection::find_from(resolve(tr.doc(), p), 1);
            if (sel)
                tr.set_selection(*sel);
            else if (!text_after)
                tr.set_selection(NodeSelection::create(tr.doc(), p));
            send(dispatch, std::move(tr));
            return true;
        }
    }
    if (after->is_atom() && cut->depth() + 1 == cursor->depth()) {
        if (!dispatch) return true;
        Transaction tr = state.tr();
        if (!tr.delete_(cut->pos(), cut->pos() + after->node_size())) return false;
        send(dispatch, std::move(tr));
        return true;
    }
    return false;
}

bool delete_barrier(const EditorState& state, const ResolvedPos& cut, Dispatch dispatch, int dir) {
    const auto before_node = cut.node_before();
    const auto after_node = cut.node_after();
    if (!before_node || !after_node) return false;
    const Node& before = *before_node;
    const Node& after = *after_node;
    const bool isolated = base_isolating(before) || base_isolating(after);
    const Node& parent = cut.parent();
    const size_t index = cut.index(cut.depth());

    // Join with the block before, or drop an empty one.
    if (!isolated && before.type().compatible_content(after.type())) {
        if (before.content_size() == 0 && index > 0 && parent.can_replace(index - 1, index)) {
            if (!dispatch) return true;
            Transaction tr = state.tr();
            if (!tr.delete_(cut.pos() - before.node_size(), cut.pos())) return false;
            send(dispatch, std::move(tr));
            return true;
        }
        if (parent.can_replace(index, index + 1) && (after.is_textblock() || transform::can_join(state.doc(), cut.pos()))) {
            if (!dispatch) return true;
            Transaction tr = state.tr();
            if (tr.join(cut.pos(), 1)) {
                send(dispatch, std::move(tr));
                return true;
            }
        }
    }

    const bool delete_after = !isolated && parent.can_replace(index, index + 1);

    // Wrap the block after into the block before.
    if (delete_after) {
        if (auto match = before.content_match_at(before.child_count())) {
            if (auto wrap = match->find_wrapping(after.type())) {
                const NodeType& first = wrap->empty() ? after.type() : wrap->front();
                auto matched = match->match_type(first);
                if (matched && matched->valid_end()) {
                    if (!dispatch) return true;
                    const size_t end = cut.pos() + after.node_size();
                    Fragment wrapper;
                    for (size_t i = wrap->size(); i-- > 0;) {
                        auto made = (*wrap)[i].create(std::nullopt, wrapper, {});
                        if (!made) return false;
                        wrapper = Fragment::from(made.value());
                    }
                    wrapper = Fragment::from(before.copy(wrapper));
                    Transaction tr = state.tr();
                    if (!tr.step(std::make_unique<ReplaceAroundStep>(cut.pos() - 1, end, cut.pos(), end,
                                                                     Slice(wrapper, 1, 0), wrap->size(), true)))
                        return false;
                    const size_t join_at = end + 2 * wrap->size();
                    if (join_at <= tr.doc().content_size()) {
                        const ResolvedPos at = resolve(tr.doc(), join_at);
                        const auto next = at.node_after();
                        if (next && next->type() == before.type() && transform::can_join(tr.doc(), join_at))
                            (void)tr.join(join_at, 1);
                    }
                    send(dispatch, std::move(tr));
                    return true;
                }
            }
        }
    }

    // Lift what follows out of its wrappers.
    if (!base_isolating(after) && !(dir > 0 && isolated)) {
        if (auto sel = Selection::find_from(cut, 1)) {
            if (auto range = sel->resolved_from().block_range(sel->resolved_to())) {
                auto target = transform::lift_target(*range);
                if (target && *target >= cut.depth()) {
                    if (!dispatch) return true;
                    Transaction tr = state.tr();
                    if (!tr.lift(*range, *target)) return false;
                    send(dispatch, std::move(tr));
                    return true;
                }
            }
        }
    }

    // Join the textblocks across their wrappers.
    if (delete_after && textblock_at(after, Side::Start, true) && textblock_at(before, Side::End, false)) {
        std::vector<Node> chain;
        for (Node b = before;;) {
            chain.push_back(b);
            if (b.is_textblock()) break;
            b = b.child(b.child_count() - 1);
        }
        Node a = after;
        size_t after_depth = 1;
        while (!a.is_textblock()) {
            a = a.child(0);
            ++after_depth;
        }
        const Node& last = chain.back();
        if (!last.can_replace(last.child_count(), last.child_count(), a.content(), 0, a.child_count())) return false;
        if (!dispatch) return true;
        Fragment closing;
        for (size_t i = chain.size(); i-- > 0;) closing = Fragment::from(chain[i].copy(closing));
        Transaction tr = state.tr();
        if (!tr.step(std::make_unique<ReplaceAroundStep>(
                cut.pos() - chain.size(), cut.pos() + after.node_size(), cut.pos() + after_depth,
                cut.pos() + after.node_size() - after_depth, Slice(closing, chain.size(), 0), 0, true)))
            return false;
        send(dispatch, std::move(tr));
        return true;
    }
    return false;
}

bool join_textblocks_around(const EditorState& state, const ResolvedPos& cut, Dispatch dispatch) {
    const auto before = cut.node_before();
    const auto after = cut.node_after();
    if (!before || !after) return false;
    Node b = *before;
    size_t before_pos = cut.pos() - 1;
    while (!b.is_textblock()) {
        if (base_isolating(b) || b.child_count() == 0) return false;
        b = b.child(b.child_count() - 1);
        --before_pos;
    }
    Node a = *after;
    size_t after_pos = cut.pos() + 1;
    while (!a.is_textblock()) {
        if (base_isolating(a) || a.child_count() == 0) return false;
        a = a.child(0);
        ++after_pos;
    }
    transform::StepBox step = base_closing_step(state.doc(), before_pos, after_pos);
    if (!step) return false;
    if (!dispatch) return true;
    Transaction tr = state.tr();
    if (!tr.step(std::move(step))) return false;
    tr.set_selection(TextSelection::create(tr.doc(), before_pos));
    send(dispatch, std::move(tr));
    return true;
}

bool join_text_backward(const EditorState& state, Dispatch dispatch) {
    auto cursor = base_cursor(state);
    if (!cursor || !base_at_start(*cursor)) return false;
    auto cut = find_cut_before(*cursor);
    return cut && join_textblocks_around(state, *cut, dispatch);
}

bool join_text_forward(const EditorState& state, Dispatch dispatch) {
    auto cursor = base_cursor(state);
    if (!cursor || !base_at_end(*cursor)) return false;
    auto cut = find_cut_after(*cursor);
    return cut && join_textblocks_around(state, *cut, dispatch);
}

bool join_textblock_backward(const EditorState& state, Dispatch dispatch) { return join_text_backward(state, dispatch); }
bool join_textblock_forward(const EditorState& state, Dispatch dispatch) { return join_text_forward(state, dispatch); }

bool select_node_backward(const EditorState& state, Dispatch dispatch) {
    const Selection& sel = state.selection();
    if (!sel.empty()) return false;
    const ResolvedPos head = sel.resolved_head();
    std::optional<ResolvedPos> cut = head;
    if (head.parent().is_textblock()) {
        if (head.parent_offset() != 0) return false;
        cut = find_cut_before(head);
        if (!cut) return false;
    }
    const auto node = cut->node_before();
    if (!node || !NodeSelection::is_selectable(*node)) return false;
    if (!dispatch) return true;
    Transaction tr = state.tr();
    tr.set_selection(NodeSelection::create(state.doc(), cut->pos() - node->node_size()));
    send(dispatch, std::move(tr));
    return true;
}

bool select_node_forward(const EditorState& state, Dispatch dispatch) {
    const Selection& sel = state.selection();
    if (!sel.empty()) return false;
    const ResolvedPos head = sel.resolved_head();
    std::optional<ResolvedPos> cut = head;
    if (head.parent().is_textblock()) {
        if (head.parent_offset() < head.parent().content_size()) return false;
        cut = find_cut_after(head);
        if (!cut) return false;
    }
    const auto node = cut->node_after();
    if (!node || !NodeSelection::is_selectable(*node)) return false;
    if (!dispatch) return true;
    Transaction tr = state.tr();
    tr.set_selection(NodeSelection::create(state.doc(), cut->pos()));
    send(dispatch, std::move(tr));
    return true;
}

bool join_up(const EditorState& state, Dispatch dispatch) {
    const Selection& sel = state.selection();
    const Node* selected = sel.selected_node();
    size_t point = 0;
    if (selected) {
        if (selected->is_textblock() || !transform::can_join(state.doc(), sel.from())) return false;
        point = sel.from();
    } else {
        auto found = transform::join_point(state.doc(), sel.from(), -1);
        if (!found) return false;
        point = *found;
    }
    if (!dispatch) return true;
    Transaction tr = state.tr();
    if (!tr.join(point, 1)) return false;
    if (selected) {
        const auto before = resolve(state.doc(), point).node_before();
        tr.set_selection(NodeSelection::create(tr.doc(), point - (before ? before->node_size() : 0)));
    }
    send(dispatch, std::move(tr));
    return true;
}

bool join_down(const EditorState& state, Dispatch dispatch) {
    const Selection& sel = state.selection();
    const Node* selected = sel.selected_node();
    size_t point = 0;
    if (selected) {
        if (selected->is_textblock() || !transform::can_join(state.doc(), sel.to())) return false;
        point = sel.to();
    } else {
        auto found = transform::join_point(state.doc(), sel.to(), 1);
        if (!found) return false;
        point = *found;
    }
    if (!dispatch) return true;
    Transaction tr = state.tr();
    if (!tr.join(point, 1)) return false;
    send(dispatch, std::move(tr));
    return true;
}

CommandFn backspace() { return chain_commands({CommandFn(delete_selection), CommandFn(join_backward), CommandFn(select_node_backward)}); }
CommandFn delete_() { return chain_commands({CommandFn(delete_selection), CommandFn(join_forward), CommandFn(select_node_forward)}); }

}  // namespace kiv_base::rich_editor::commands::base
