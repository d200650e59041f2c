// Toggling, converting and joining lists.

#include "kiv-base/rich_editor/commands/chainable.h"

#include "kiv-base/rich_editor/commands/list.h"
#include "kiv-base/rich_editor/model/slice.h"
#include "kiv-base/rich_editor/transform/structure.h"

#include <algorithm>
#include <vector>

namespace kiv_base::rich_editor::commands::chainable {

using helpers::ParentNode;
using model::Fragment;
using model::Node;
using model::NodeType;
using model::ResolvedPos;
using model::Slice;
using state::Selection;

namespace {

// A list's "type" attribute, when it counts.
const Json* lists_type_attr(const Node& node) {
    const Json* value = node.attrs().get("type");
    if (!value || value->is_null() || (value->is_string() && value->get_ref<const std::string&>() == "1"))
        return nullptr;
    return value;
}

std::optional<ParentNode> lists_around(const ResolvedPos& pos, size_t from_depth,
                                       const std::function<bool(const Node&)>& wanted) {
    for (size_t d = from_depth; d >= 1; --d) {
        if (wanted(pos.node(d))) return ParentNode{pos.node(d), pos.before(d), pos.start(d), d};
    }
    return std::nullopt;
}

CommandFn lists_join_with(NodeType list_type, bool forward) {
    return [list_type = std::move(list_type), forward](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        const ResolvedPos& from = state.selection().resolved_from();
        const Node& doc = state.doc();
        auto list = lists_around(from, from.depth(), [&](const Node& n) { return n.type() == list_type; });
        if (list) {
            std::optional<size_t> at;
            std::optional<Node> candidate;
            if (forward) {
                const ResolvedPos start = ResolvedPos::resolve(doc, list->start).value();
                at = start.after(list->depth);
                candidate = doc.node_at(*at);
            } else {
                const ResolvedPos before = ResolvedPos::resolve(doc, list->pos > 0 ? list->pos - 1 : 0).value();
                if (list->depth <= before.depth()) candidate = doc.node_at(before.before(list->depth));
                at = list->pos;
            }
            if (candidate && candidate->type() == list->node.type() && transform::can_join(doc, *at) &&
                list_types_compatible(list->node, *candidate))
                (void)tr.join(*at, 1);
        }
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

std::optional<size_t> lists_within(const Node& node, size_t start, const NodeType& item_type) {
    size_t pos = start;
    for (size_t i = 0; i < node.child_count(); ++i) {
        const Node& child = node.child(i);
        if (i > 0) {
            const Node& prev = node.child(i - 1);
            if (prev.type() == child.type() && is_list_like(child, item_type) && list_types_compatible(prev, child))
                return pos;
        }
        if (!child.is_textblock() && !child.type().is_leaf()) {
            if (auto found = lists_within(child, pos + 1, item_type)) return found;
        }
        pos += child.node_size();
    }
    return std::nullopt;
}

// The start (the position just inside) of every textblock, in document order; textblocks inside
// textblocks do not count.
std::vector<size_t> lists_textblock_starts(const Node& doc) {
    std::vector<size_t> starts;
    doc.nodes_between(0, doc.content_size(), [&](const Node& node, size_t pos, const Node*, size_t) {
        if (node.is_textblock()) {
            starts.push_back(pos + 1);
            return false;
        }
        return true;
    });
    return starts;
}

// The start of the first textblock at or after `pos`, found by walking the tokens between blocks.
std::optional<size_t> lists_next_textblock_start(const Node& doc, size_t pos) {
    while (pos < doc.content_size()) {
        auto at = ResolvedPos::resolve(doc, pos);
        if (!at) return std::nullopt;
        const std::optional<Node> after = at.value().node_after();
        if (!after) {
            ++pos;  // out of the parent
        } else if (after->is_textblock()) {
            return pos + 1;
        } else if (after->type().is_leaf() || after->is_inline()) {
            pos += after->node_size();
        } else {
            ++pos;  // into the block
        }
    }
    return std::nullopt;
}

// The index of the last start at or before the position (0 when none) and the offset from it (the
// position itself when there is none).
std::pair<size_t, size_t> lists_block_of(const std::vector<size_t>& starts, size_t pos) {
    auto it = std::upper_bound(starts.begin(), starts.end(), pos);
    if (it == starts.begin()) return {0, pos};
    const size_t index = size_t(it - starts.begin()) - 1;
    return {index, pos - starts[index]};
}

bool lists_in_item(const ResolvedPos& pos, const NodeType& item_type) {
    for (size_t d = 1; d <= pos.depth(); ++d) {
        if (pos.node(d).type() == item_type) return true;
    }
    return false;
}

// Keeps what a command hands on.
struct ListsKept {
    std::optional<Transaction> tr;
};

bool lists_lift_out(const EditorState& state, Dispatch dispatch, const NodeType& item_type) {
    const CommandFn lift = list::lift_list_item(item_type);
    if (!lift(state)) return false;
    if (!dispatch) return true;
    const Selection& sel = state.selection();
    const std::vector<size_t> starts = lists_textblock_starts(state.doc());
    const size_t from_index = lists_block_of(starts, sel.resolved_from().pos()).first;
    const size_t to_index = lists_block_of(starts, sel.resolved_to().pos()).first;
    const auto anchor = lists_block_of(starts, sel.anchor());
    const auto head = lists_block_of(starts, sel.head());
    EditorState working = state;
    Transaction result = state.tr();
    // Lifts neither make nor remove textblocks, so the start of each block is the next textblock
    // start after the end of the block before, found in the working document; the starts of the
    // whole document need not be read again before every lift.
    std::optional<size_t> start;
    if (from_index < starts.size()) start = starts[from_index];
    for (size_t index = from_index; index <= to_index && start; ++index) {
        for (int attempt = 0; attempt < 64; ++attempt) {
            auto at = ResolvedPos::resolve(working.doc(), *start);
            if (!at || !lists_in_item(at.value(), item_type)) break;
            Transaction cursor = working.tr();
            cursor.set_selection(state::TextSelection::create(working.doc(), *start));
            auto placed = working.apply(std::move(cursor));
            if (!placed) return false;
            working = std::move(placed.value());
            std::optional<Transaction> kept;
            const auto keep = [&kept](Transaction tr) { kept.emplace(std::move(tr)); };
            if (!lift(working, DispatchFn(keep)) || !kept) break;
            // The lift's steps were applied to the very document the result holds: record them with
            // the documents they made instead of applying them again.
            for (size_t i = 0; i < kept->steps().size(); ++i) {
                if (!result.doc().same(i < kept->docs().size() ? kept->docs()[i] : kept->doc())) {
                    if (!result.step(kept->steps()[i]->boxed_clone())) return false;
                    continue;
                }
                result.add_step(kept->steps()[i]->boxed_clone(),
                                i + 1 < kept->docs().size() ? kept->docs()[i + 1] : kept->doc());
            }
            const size_t mapped = kept->mapping().map(*start, 1);
            auto applied = working.apply(std::move(*kept));
            if (!applied) return false;
            working = std::move(applied.value());
            start = mapped;
        }
        if (index == to_index) break;
        auto at = ResolvedPos::resolve(working.doc(), *start);
        if (!at) break;
        start = lists_next_textblock_start(working.doc(), at.value().end(at.value().depth()) + 1);
    }
    while (auto pos = adjacent_lists(result.doc(), item_type)) {
        if (!transform::can_join(result.doc(), *pos) || !result.join(*pos, 1)) break;
    }
    const std::vector<size_t> after = lists_textblock_starts(result.doc());
    if (anchor.first < after.size() && head.first < after.size()) {
        const size_t size = result.doc().content_size();
        result.set_selection(state::TextSelection::create(result.doc(),
                                                          std::min(after[anchor.first] + anchor.second, size),
                                                          std::min(after[head.first] + head.second, size)));
    }
    (*dispatch)(std::move(result));
    return true;
}

}  // namespace

bool is_list_like(const Node& node, const NodeType& item_type) {
    const auto& groups = node.type().data().groups;
    if (std::find(groups.begin(), groups.end(), "list") != groups.end()) return true;
    if (node.is_textblock() || node.child_count() == 0) return false;
    for (size_t i = 0; i < node.child_count(); ++i) {
        if (!(node.child(i).type() == item_type)) return false;
    }
    return true;
}

bool list_types_compatible(const Node& a, const Node& b) {
    const Json* x = lists_type_attr(a);
    const Json* y = lists_type_attr(b);
    if (!x || !y) return !x && !y;
    return *x == *y;
}

CommandFn join_list_backwards(NodeType list_type) { return lists_join_with(std::move(list_type), false); }
CommandFn join_list_forwards(NodeType list_type) { return lists_join_with(std::move(list_type), true); }

std::optional<size_t> adjacent_lists(const Node& doc, const NodeType& item_type) {
    return lists_within(doc, 0, item_type);
}

CommandFn join_item(int32_t direction) {
    return [direction](const EditorState& state, Dispatch dispatch) {
        const Node& doc = state.doc();
        auto point = transform::join_point(doc, state.selection().resolved_from().pos(), direction);
        if (!point || !helpers::can_join_items_at(doc, *point)) return false;
        Transaction tr = state.tr();
        if (!tr.join(*point, 2)) return false;
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn lift_out_of_lists(NodeType item_type) {
    return [item_type = std::move(item_type)](const EditorState& state, Dispatch dispatch) {
        return lists_lift_out(state, dispatch, item_type);
    };
}

std::optional<Node> convert_list(const Node& list, const NodeType& list_type, const NodeType& item_type,
                                 const std::optional<Attrs>& attrs) {
    if (list.child_count() == 0) return std::nullopt;
    const NodeType old_item = list.child(0).type();
    std::vector<Node> items;
    for (size_t i = 0; i < list.child_count(); ++i) {
        const Node& item = list.child(i);
        std::vector<Node> children;
        for (size_t j = 0; j < item.child_count(); ++j) {
            const Node& child = item.child(j);
            if (is_list_like(child, old_item)) {
                auto converted = convert_list(child, list_type, item_type);
                if (!converted) return std::nullopt;
                children.push_back(std::move(*converted));
            } else {
                children.push_back(child);
            }
        }
        const Fragment content = Fragment::from(std::move(children));
        if (!item_type.valid_content(content)) return std::nullopt;
        auto made = item_type.create(std::nullopt, content, {});
        if (!made) return std::nullopt;
        items.push_back(std::move(made.value()));
    }
    const Fragment content = Fragment::from(std::move(items));
    if (!list_type.valid_content(content)) return std::nullopt;
    auto made = list_type.create(attrs, content, {});
    if (!made) return std::nullopt;
    return made.value();
}

CommandFn toggle_list(NodeType list_type, NodeType item_type, bool keep_marks, Attrs attrs) {
    return [list_type = std::move(list_type), item_type = std::move(item_type), keep_marks,
            attrs = std::move(attrs)](const EditorState& state, Dispatch dispatch) -> bool {
        const Selection& sel = state.selection();
        const ResolvedPos& from = sel.resolved_from();
        const ResolvedPos& to = sel.resolved_to();
        const Node& doc = state.doc();
        auto range = from.block_range(to);
        if (!range) return false;
        std::optional<std::vector<model::Mark>> marks;
        if (state.stored_marks())
            marks = *state.stored_marks();
        else if (to.parent_offset() > 0)
            marks = from.marks();
        const auto list_like = [&](const Node& n) { return is_list_like(n, item_type); };
        const std::optional<ParentNode> parent =
            range->depth() >= 1 ? lists_around(from, range->depth(), list_like) : std::nullopt;
        const bool whole = sel.from() == 0 && sel.to() == doc.content_size();
        std::optional<ParentNode> whole_list;
        if (whole && doc.child_count() == 1 && list_like(doc.child(0)))
            whole_list = ParentNode{doc.child(0), 0, 1, 1};
        const CommandFn join_back = join_list_backwards(list_type);
        const CommandFn join_forward = join_list_forwards(list_type);
        if (whole_list || (parent && parent->depth + 1 >= range->depth())) {
            const ParentNode& context = parent ? *parent : *whole_list;
            if (context.node.type() == list_type) {
                if (whole_list) {
                    const CommandFn select_inside = [](const EditorState& s, Dispatch d) {
                        if (s.doc().child_count() == 0) return false;
                        auto a = ResolvedPos::resolve(s.doc(), 1);
                        const size_t end = s.doc().child(0).node_size();
                        if (!a || end < 1) return false;
                        auto b = ResolvedPos::resolve(s.doc(), end - 1);
                        if (!b) return false;
                        Transaction tr = s.tr();
                        tr.set_selection(state::TextSelection::between(a.value(), b.value()));
                        if (d) (*d)(std::move(tr));
                        return true;
                    };
                    return chain({select_inside, lift_out_of_lists(item_type)})(state, dispatch);
                }
                return lift_out_of_lists(item_type)(state, dispatch);
            }
            if (list_type.valid_content(context.node.content())) {
                Node root = context.node;
                size_t root_pos = context.pos;
                if (parent) {
                    size_t d = parent->depth;
                    while (d >= 3) {
                        if (list_like(from.node(d - 1))) break;
                        if (!list_like(from.node(d - 2))) break;
                        d -= 2;
                    }
                    root = from.node(d);
                    root_pos = from.before(d);
                }
                std::vector<size_t> positions;
                if (!(root.type() == list_type)) positions.push_back(root_pos);
                root.nodes_between(0, root.content_size(), [&](const Node& n, size_t pos, const Node*, size_t) {
                    if (list_like(n) && !(n.type() == list_type) && list_type.valid_content(n.content()))
                        positions.push_back(root_pos + 1 + pos);
                    return true;
                });
                const NodeType type = list_type;
                const CommandFn retype = [positions, type](const EditorState& s, Dispatch d) {
                    Transaction tr = s.tr();
                    for (size_t pos : positions) {
                        if (!tr.set_node_markup(pos, type, std::nullopt, std::nullopt)) return false;
                    }
                    if (d) (*d)(std::move(tr));
                    return true;
                };
                return chain({retype, join_back, join_forward})(state, dispatch);
            }
            if (context.node.child_count() > 0 && !(context.node.child(0).type() == item_type)) {
                auto converted = convert_list(context.node, list_type, item_type, attrs);
                if (!converted) return false;
                const Node old = context.node;
                const size_t at = context.pos;
                const Node converted_list = *converted;
                const CommandFn replace = [old, converted_list, at](const EditorState& s, Dispatch d) {
                    Transaction tr = s.tr();
                    if (!tr.replace(at, at + old.node_size(), Slice(Fragment::from(converted_list), 0, 0)))
                        return false;
                    const ResolvedPos& f = s.selection().resolved_from();
                    const ResolvedPos& t = s.selection().resolved_to();
                    if (f.parent().inline_content() && t.parent().inline_content()) {
                        const auto fa = find_node_position(old, f.parent());
                        const auto fb = find_node_position(old, t.parent());
                        if (fa && fb) {
                            const size_t size = tr.doc().content_size();
                            tr.set_selection(state::TextSelection::create(
                                tr.doc(), std::min(at + 2 + *fa + f.parent_offset(), size),
                                std::min(at + 2 + *fb + t.parent_offset(), size)));
                        }
                    }
                    if (d) (*d)(std::move(tr));
                    return true;
                };
                return chain({replace, join_back, join_forward})(state, dispatch);
            }
        }
        const CommandFn wrap = list::wrap_in_list(list_type, attrs);
        const bool can_wrap = wrap(state);
        CommandFn first;
        if (keep_marks && dispatch && marks) {
            std::optional<CommandFn> clear;
            if (!can_wrap) clear = clear_nodes();
            const std::vector<model::Mark> kept_marks = *marks;
            first = [clear, kept_marks](const EditorState& s, Dispatch d) {
                std::optional<Transaction> tr;
                if (clear) {
                    const auto keep = [&tr](Transaction t) { tr.emplace(std::move(t)); };
                    if (!(*clear)(s, DispatchFn(keep))) return false;
                }
                if (!tr) tr.emplace(s.tr());
                tr->ensure_marks(kept_marks);
                if (d) (*d)(std::move(*tr));
                return true;
            };
        } else {
            first = can_wrap ? noop() : clear_nodes();
        }
        return chain({first, wrap, join_back, join_forward})(state, dispatch);
    };
}

}  // namespace kiv_base::rich_editor::commands::chainable
