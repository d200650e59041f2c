// The structural list commands.

#include "kiv-base/rich_editor/commands/list.h"

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/model/slice.h"
#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-base/rich_editor/transform/structure.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace kiv_base::rich_editor::commands::list {

using base::resolve;
using base::send;
using model::Fragment;
using model::Node;
using model::ResolvedPos;
using model::Slice;
using state::Selection;
using transform::ReplaceAroundStep;
using transform::StepBox;

namespace {

// The range of whole items of the item type around the selection.
std::optional<NodeRange> list_item_range(const EditorState& state, const NodeType& item_type) {
    const Selection& sel = state.selection();
    auto range = sel.resolved_from().block_range(sel.resolved_to(), [&](const Node& node) {
        return node.child_count() > 0 && node.child(0).type() == item_type;
    });
    // The document itself is no list of items even when its first child has the item type (an item
    // type naming a block, say): it has no parent to lift them into and cannot be nested.
    if (range && range->depth() == 0) return std::nullopt;
    return range;
}

bool list_around_step(Transaction& tr, size_t from, size_t to, size_t gap_from, size_t gap_to, Slice slice,
                      size_t insert, bool structure) {
    return bool(tr.step(StepBox(
        std::make_unique<ReplaceAroundStep>(from, to, gap_from, gap_to, std::move(slice), insert, structure))));
}

std::optional<Node> list_create(const NodeType& type, const Fragment& content = Fragment()) {
    auto made = type.create(std::nullopt, content, {});
    if (!made) return std::nullopt;
    return made.value();
}

bool list_lift_to_outer(const EditorState& state, Dispatch dispatch, const NodeType& item_type, NodeRange range) {
    Transaction tr = state.tr();
    const size_t end = range.end();
    const size_t end_of_list = range.to().end(range.depth());
    if (end < end_of_list) {
        // The items after the selected ones become children of the last selected item.
        auto item = list_create(item_type, Fragment::from(range.parent().copy(Fragment())));
        if (!item) return false;
        if (!list_around_step(tr, end - 1, end_of_list, end, end_of_list, Slice(Fragment::from(*item), 1, 0), 1,
                              true))
            return false;
        range = NodeRange(resolve(tr.doc(), range.from().pos()), resolve(tr.doc(), end_of_list), range.depth());
    }
    auto target = transform::lift_target(range);
    if (!target || !tr.lift(range, *target)) return false;
    const size_t after = tr.mapping().map(end, -1) - 1;
    const ResolvedPos at = resolve(tr.doc(), after);
    if (transform::can_join(tr.doc(), after) && at.node_before() && at.node_after() &&
        at.node_before()->type() == at.node_after()->type()) {
        (void)tr.join(after, 1);
    }
    send(dispatch, std::move(tr));
    return true;
}

bool list_lift_out(const EditorState& state, Dispatch dispatch, const NodeRange& range) {
    Transaction tr = state.tr();
    const Node& list = range.parent();
    // Merge the selected items into the first one.
    size_t pos = range.end();
    for (size_t i = range.end_index(); i-- > range.start_index() + 1;) {
        pos -= list.child(i).node_size();
        (void)tr.delete_(pos - 1, pos + 1);
    }
    const ResolvedPos start = resolve(tr.doc(), range.start());
    const std::optional<Node> item = start.node_after();
    if (!item) return false;
    if (tr.mapping().map(range.end(), 1) != range.start() + item->node_size()) return false;
    const bool at_start = range.start_index() == 0;
    const bool at_end = range.end_index() == list.child_count();
    const Node& parent = start.node(start.depth() - 1);
    const size_t index_before = start.index(start.depth() - 1);
    Fragment replacement = item->content();
    if (!at_end) replacement = replacement.add_to_end(list);
    if (!parent.can_replace(index_before + (at_start ? 0 : 1), index_before + 1, replacement, 0,
                            replacement.child_count()))
        return false;
    const size_t from = start.pos(), to = from + item->node_size();
    Fragment content;
    if (!at_start) content = content.add_to_end(list.copy(Fragment()));
    if (!at_end) content = content.add_to_end(list.copy(Fragment()));
    if (!list_around_step(tr, from - (at_start ? 1 : 0), to + (at_end ? 1 : 0), from + 1, to - 1,
                          Slice(content, at_start ? 0 : 1, at_end ? 0 : 1), at_start ? 0 : 1, false))
        return false;
    send(dispatch, std::move(tr));
    return true;
}

std::optional<NodeType> list_default_in(const Node& item) {
    auto match = item.content_match_at(0);
    if (!match) return std::nullopt;
    for (size_t i = 0; i < match->edge_count(); ++i) {
        NodeType type = match->edge(i).first;
        if (!type.is_text() && !type.has_required_attrs()) return type;
    }
    return std::nullopt;
}

// The cursor in an empty last block of a nested item: the structure is closed up to the outer list
// and a new outer item follows.
bool list_split_out_of_nested(const EditorState& state, Dispatch dispatch, const NodeType& item_type) {
    const ResolvedPos& from = state.selection().resolved_from();
    const size_t depth = from.depth();
    if (depth <= 3 || !(from.node(depth - 3).type() == item_type) ||
        from.index(depth - 2) != from.node(depth - 2).child_count() - 1)
        return false;
    if (!dispatch) return true;
    const size_t depth_before = from.index(depth - 1) > 0 ? 1 : from.index(depth - 2) > 0 ? 2 : 3;
    Fragment wrap;
    for (size_t d = depth - depth_before; d >= depth - 3; --d) wrap = Fragment::from(from.node(d).copy(wrap));
    const size_t depth_after = from.index_after(depth - 1) < from.node(depth - 2).child_count()   ? 1
                               : from.index_after(depth - 2) < from.node(depth - 3).child_count() ? 2
                                                                                                   : 3;
    auto item = item_type.create_and_fill(std::nullopt, Fragment(), {});
    if (!item) return false;
    wrap = wrap.append(Fragment::from(*item));
    const size_t start = from.before(depth - (depth_before - 1));
    Transaction tr = state.tr();
    if (!tr.replace(start, from.after(depth - depth_after), Slice(wrap, 4 - depth_before, 0))) return false;
    std::optional<size_t> inside;
    tr.doc().nodes_between(start, tr.doc().content_size(), [&](const Node& node, size_t pos, const Node*, size_t) {
        if (inside) return false;
        if (node.is_textblock() && node.content_size() == 0) inside = pos + 1;
        return !inside;
    });
    if (inside) tr.set_selection(Selection::near(resolve(tr.doc(), *inside), 1));
    send(dispatch, std::move(tr));
    return true;
}

// For each k, whether children [k, end) of `kids` are valid content of `type` (`valid_content`), read
// back from the last child over the few states the type's content can be in. False, with nothing
// set, where the type limits marks or its content has too many states to read so.
bool list_rests_valid(const NodeType& type, const Fragment& kids, std::vector<bool>& out) {
    if (type.data().mark_set) return false;
    constexpr size_t kMaxStates = 64;
    std::vector<model::ContentMatch> states{type.content_match()};
    for (size_t i = 0; i < states.size(); ++i) {
        for (size_t e = 0; e < states[i].edge_count(); ++e) {
            const model::ContentMatch next = states[i].edge(e).second;
            if (std::find(states.begin(), states.end(), next) != states.end()) continue;
            if (states.size() == kMaxStates) return false;
            states.push_back(next);
        }
    }
    // Bit i: from state i the children from here on lead to an end.
    uint64_t ending = 0;
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].valid_end()) ending |= uint64_t(1) << i;
    const size_t n = kids.child_count();
    out[n] = (ending & 1) != 0;
    for (size_t k = n; k-- > 0;) {
        const NodeType& child = kids.child(k).type();
        uint64_t before = 0;
        for (size_t i = 0; i < states.size(); ++i) {
            const std::optional<model::ContentMatch> next = states[i].match_type(child);
            if (!next) continue;
            const size_t at = size_t(std::find(states.begin(), states.end(), *next) - states.begin());
            if (at < states.size() && (ending >> at & 1)) before |= uint64_t(1) << i;
        }
        ending = before;
        out[k] = (ending & 1) != 0;
    }
    return true;
}

// The splits of a range just wrapped in one list of one item, made at once: the item splits before
// each child where `can_split` lets it, as the splits one after another would. Each split's checks
// read the item holding the children from the last split on and the list before it, which are
// carried here as content matches, and the list is made once instead of once per split. False,
// with nothing done, where the wrapping is not one list around one item.
bool list_split_at_once(Transaction& tr, size_t list_pos, size_t count) {
    const std::optional<Node> list = tr.doc().node_at(list_pos);
    if (!list || list->child_count() != 1) return false;
    const Node& item = list->child(0);
    const Fragment& kids = item.content();
    const NodeType item_type = item.type();
    const size_t n = kids.child_count();
    const bool isolating = item_type.spec().isolating;
    // Whether the children from each `k` on make an item, read from the last child back: the states
    // of the item's automaton from which the children from `k` lead to an end, for each `k`.
    std::vector<bool> rest_valid(n + 1, false);
    if (!list_rests_valid(item_type, kids, rest_valid))
        for (size_t k = 0; k < n; ++k) rest_valid[k] = item_type.valid_content(kids.cut_by_index(k, n));
    const Fragment halves = Fragment::from(item.copy(Fragment())).append(Fragment::from(item.copy(Fragment())));
    // The item's match over its children from the last split, and the list's over its items.
    std::optional<model::ContentMatch> in_item = item_type.content_match();
    std::optional<model::ContentMatch> in_list = list->type().content_match().match_type(item_type);
    std::vector<StepBox> steps;
    std::vector<Node> items;
    size_t split_pos = list_pos + count, first = 0;
    for (size_t k = 0; k < n; ++k) {
        if (k > 0) {
            if (in_item) in_item = in_item->match_type(kids.child(k - 1).type());
            const std::optional<model::ContentMatch> more = in_list ? in_list->match_type(item_type) : std::nullopt;
            if (!isolating && in_item && in_item->valid_end() && more && more->valid_end() && rest_valid[k]) {
                steps.push_back(std::make_unique<transform::ReplaceStep>(split_pos, split_pos, Slice(halves, 1, 1), true));
                items.push_back(item.copy(k - first == 1 ? Fragment::from(kids.child(first)) : kids.cut_by_index(first, k)));
                first = k;
                in_item = item_type.content_match();
                in_list = more;
                split_pos += 2;
            }
        }
        split_pos += kids.child(k).node_size();
    }
    if (steps.empty()) return true;
    items.push_back(item.copy(kids.cut_by_index(first, n)));
    const Node split_list = list->copy(Fragment::from(std::move(items)));
    auto made = transform::ReplaceStep(list_pos, list_pos + list->node_size(), Slice(Fragment::from(split_list), 0, 0))
                    .apply(tr.doc());
    if (!made) return false;
    tr.add_steps(std::move(steps), std::move(made.value()));
    return true;
}

}  // namespace

bool wrap_range_in_list(Transaction* tr, const NodeRange& range, const NodeType& list_type,
                        const std::optional<Attrs>& attrs) {
    bool join = false;
    NodeRange outer = range;
    NodeRange inner = range;
    const ResolvedPos& from = range.from();
    const Node& doc = from.doc();
    if (range.depth() >= 2 && from.node(range.depth() - 1).type().compatible_content(list_type) &&
        range.start_index() == 0) {
        if (from.index(range.depth() - 1) == 0) return false;
        const ResolvedPos before = resolve(doc, range.start() - 2);
        outer = NodeRange(before, before, range.depth());
        if (range.end_index() < range.parent().child_count()) {
            inner = NodeRange(from, resolve(doc, range.to().end(range.depth())), range.depth());
        }
        join = true;
    }
    auto wrappers = transform::find_wrapping(outer, list_type, attrs, &inner);
    if (!wrappers) return false;
    if (!tr) return true;
    Fragment content;
    bool built = true;
    for (size_t i = wrappers->size(); i-- > 0;) {
        auto made = (*wrappers)[i].type.create((*wrappers)[i].attrs, content, {});
        if (!made) {
            built = false;
            break;
        }
        content = Fragment::from(made.value());
    }
    if (!built) return true;
    const size_t count = wrappers->size();
    const size_t start = inner.start() - (join ? 2 : 0);
    if (!list_around_step(*tr, start, inner.end(), inner.start(), inner.end(), Slice(content, 0, 0), count, true))
        return true;
    size_t found = count;
    for (size_t i = 0; i < count; ++i) {
        if ((*wrappers)[i].type == list_type) found = count - 1 - i;
    }
    const size_t split_depth = found;
    if (!join && count == 2 && split_depth == 1 && list_split_at_once(*tr, start, count)) return true;
    const Node& parent = inner.parent();
    size_t split_pos = inner.start() + count - (join ? 2 : 0);
    for (size_t i = inner.start_index(); i < inner.end_index(); ++i) {
        const bool first = i == inner.start_index();
        if (!first && transform::can_split(tr->doc(), split_pos, split_depth)) {
            (void)tr->split(split_pos, split_depth);
            split_pos += 2 * split_depth;
        }
        split_pos += parent.child(i).node_size();
    }
    return true;
}

CommandFn wrap_in_list(NodeType list_type, std::optional<Attrs> attrs) {
    return [list_type = std::move(list_type), attrs = std::move(attrs)](const EditorState& state, Dispatch dispatch) {
        const Selection& sel = state.selection();
        auto range = sel.resolved_from().block_range(sel.resolved_to());
        if (!range) return false;
        if (!dispatch) return wrap_range_in_list(nullptr, *range, list_type, attrs);
        Transaction tr = state.tr();
        if (!wrap_range_in_list(&tr, *range, list_type, attrs)) return false;
        send(dispatch, std::move(tr));
        return true;
    };
}

CommandFn sink_list_item(NodeType item_type) {
    return [item_type = std::move(item_type)](const EditorState& state, Dispatch dispatch) {
        auto range = list_item_range(state, item_type);
        if (!range) return false;
        const size_t start_index = range->start_index();
        if (start_index == 0) return false;
        const Node& parent = range->parent();
        const Node& before = parent.child(start_index - 1);
        if (!(before.type() == item_type)) return false;
        if (!dispatch) return true;
        const Node* last = before.content().last_child();
        const bool nested_before = last && last->type() == parent.type();
        Fragment inner;
        if (nested_before) {
            auto fresh = list_create(item_type);
            if (!fresh) return false;
            inner = Fragment::from(*fresh);
        }
        auto list_node = list_create(parent.type(), inner);
        if (!list_node) return false;
        auto item = list_create(item_type, Fragment::from(*list_node));
        if (!item) return false;
        const size_t open_start = nested_before ? 3 : 1;
        Transaction tr = state.tr();
        if (!list_around_step(tr, range->start() - open_start, range->end(), range->start(), range->end(),
                              Slice(Fragment::from(*item), open_start, 0), 1, true))
            return false;
        send(dispatch, std::move(tr));
        return true;
    };
}

CommandFn lift_list_item(NodeType item_type) {
    return [item_type = std::move(item_type)](const EditorState& state, Dispatch dispatch) {
        auto range = list_item_range(state, item_type);
        if (!range) return false;
        if (!dispatch) return true;
        if (range->from().node(range->depth() - 1).type() == item_type)
            return list_lift_to_outer(state, dispatch, item_type, *range);
        return list_lift_out(state, dispatch, *range);
    };
}

CommandFn split_list_item(NodeType item_type, std::optional<Attrs> item_attrs) {
    return [item_type = std::move(item_type), item_attrs = std::move(item_attrs)](const EditorState& state,
                                                                                 Dispatch dispatch) {
        const Selection& sel = state.selection();
        const ResolvedPos& from = sel.resolved_from();
        const ResolvedPos& to = sel.resolved_to();
        if (const Node* node = sel.selected_node(); node && node->is_block()) return false;
        if (from.depth() < 2 || from.pos() - from.parent_offset() != to.pos() - to.parent_offset()) return false;
        const size_t depth = from.depth();
        const Node& item = from.node(depth - 1);
        if (!(item.type() == item_type)) return false;
        if (from.parent().content_size() == 0 && from.index_after(depth - 1) == item.child_count())
            return list_split_out_of_nested(state, dispatch, item_type);
        std::optional<NodeType> next_type;
        if (to.pos() == from.end(depth)) next_type = list_default_in(item);
        Transaction tr = state.tr();
        (void)tr.delete_(from.pos(), to.pos());
        const Attrs new_attrs = item_attrs ? *item_attrs : item_type.split_attrs(item.attrs());
        transform::SplitTypes types;
        types.emplace_back(transform::Wrapper{item_type, new_attrs});
        // The second entry is the cursor block's: a next type, or none to keep its type and attributes.
        if (next_type)
            types.emplace_back(transform::Wrapper{*next_type, next_type->split_attrs(from.parent().attrs())});
        else
            types.emplace_back(std::nullopt);
        if (!transform::can_split(tr.doc(), from.pos(), 2, &types)) return false;
        if (!dispatch) return true;
        if (!tr.split(from.pos(), 2, types)) return false;
        send(dispatch, std::move(tr));
        return true;
    };
}

}  // namespace kiv_base::rich_editor::commands::list
