// The node, block-type, wrapping and attribute commands.

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/model/children.h"
#include "kiv-base/rich_editor/transform/structure.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <vector>

namespace kiv_base::rich_editor::commands::chainable {

using model::Fragment;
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

// Clearing one range where no node lifts: only textblocks change, each to the default type at its
// place, and their changes are made in one pass. False, with nothing done, where a node would lift
// or sits in inline content below the top blocks (each node is then cleared in turn, after the
// changes before it).
bool nodes_clear_at_once(const EditorState& state, Transaction& tr) {
    const auto& ranges = state.selection().ranges();
    if (ranges.size() != 1) return false;
    const Node& doc = state.doc();
    std::vector<transform::NodeMarkup> changes;
    bool simple = true;
    // Each parent's content match before the child visited next, carried along its children (the
    // one pass makes no change that moves a match, or is not made).
    struct Along {
        const Node* parent;
        size_t next;
        model::ContentMatch match;
        bool stuck;
    };
    std::vector<Along> along;
    const auto match_before = [&](const Node& parent, size_t index, const Node& child) {
        while (!along.empty() && along.back().parent != &parent) along.pop_back();
        if (along.empty() || along.back().next != index)
            along.push_back(Along{&parent, index, parent.content_match_at_lenient(index), false});
        Along& at = along.back();
        model::ContentMatch before = at.match;
        if (!at.stuck) {
            if (auto next = at.match.match_type(child.type())) {
                at.match = *next;
            } else {
                at.stuck = true;
            }
        }
        at.next = index + 1;
        return before;
    };
    doc.nodes_between(ranges.front().from.pos(), ranges.front().to.pos(), [&](const Node& node, size_t pos, const Node* parent, size_t index) {
        if (!simple) return false;
        if (node.is_text()) return true;
        if (!parent) {
            simple = false;
            return false;
        }
        if (parent->inline_content()) {
            // An inline node stands for the textblock around it, which lifts nowhere from the top
            // of the document.
            auto at = ResolvedPos::resolve(doc, pos);
            if (at && at.value().depth() == 1) return true;
            simple = false;
            return false;
        }
        // A block of the document lifts nowhere and starts its own range.
        size_t start = pos;
        if (parent != &doc) {
            auto from = ResolvedPos::resolve(doc, pos);
            auto to = ResolvedPos::resolve(doc, pos + node.node_size());
            if (!from || !to) return true;
            auto block = from.value().block_range(to.value());
            if (!block) return true;
            if (transform::lift_target(*block)) {
                simple = false;
                return false;
            }
            start = block->start();
        }
        const model::ContentMatch match = match_before(*parent, index, node);
        if (node.is_textblock())
            if (auto type = nodes_default_type(match))
                changes.push_back(transform::NodeMarkup{start, *type, std::nullopt, std::nullopt});
        return true;
    });
    return simple && transform::set_nodes_markup(tr, changes);
}

// Positions of the document a walk reads, followed into the transform's document as the walk adds
// steps to it: the position each step-by-step mapping gives, on the side after. A walk over the
// nodes between two positions asks for the start of each node it visits, in document order; each
// such start is the start of the first child of a node entered before, or the end of one. Those
// wait on a stack, innermost on top, and move through each step as it is made: a node is mapped in
// time of its depth, where mapping through the whole mapping takes time of the steps made so far
// (and a lift makes the positions inside it fall behind the quick path of a forward mapper).
class WalkMapper {
public:
    explicit WalkMapper(const transform::Transform& tr) : m_tr(tr), m_done(tr.mapping().maps().size()) {}

    size_t map(size_t pos) {
        follow();
        while (!m_waiting.empty() && m_waiting.back().from < pos) m_waiting.pop_back();
        if (!m_waiting.empty() && m_waiting.back().from == pos) {
            const size_t at = m_waiting.back().at;
            m_waiting.pop_back();
            return at;
        }
        return m_tr.mapping().map(pos, 1);
    }

    // Waits on the end and the content's start of the node `node` at `pos`, mapped to `at` before
    // any step made for it. No step before it touched it, so the inside moves with its start.
    void enter(const Node& node, size_t pos, size_t at) {
        follow();
        m_waiting.push_back(Waiting{pos + node.node_size(), at + node.node_size()});
        if (!node.is_text() && !node.is_leaf()) m_waiting.push_back(Waiting{pos + 1, at + 1});
    }

private:
    void follow() {
        const auto& maps = m_tr.mapping().maps();
        if (maps.size() < m_done) {
            // Steps were taken back: what waits is mapped through the mapping again.
            m_waiting.clear();
            m_done = maps.size();
        }
        for (; m_done < maps.size(); ++m_done)
            for (Waiting& w : m_waiting) w.at = maps[m_done].map(w.at, 1);
    }

    struct Waiting {
        size_t from, at;
    };
    const transform::Transform& m_tr;
    size_t m_done;
    std::vector<Waiting> m_waiting;
};

// Clears the nodes of `doc` (the transform's starting document) between two positions one after
// another, each after the changes made before it: a textblock takes the default type where it
// stands, and a node lifts where it can.
void nodes_clear_each(const Node& doc, size_t from, size_t to, transform::Transform& tr) {
    WalkMapper walk(tr);
    doc.nodes_between(from, to, [&](const Node& node, size_t pos, const Node*, size_t) {
        const size_t at = walk.map(pos);
        walk.enter(node, pos, at);
        if (node.is_text()) return true;
        auto start = ResolvedPos::resolve(tr.doc(), at);
        auto end = ResolvedPos::resolve(tr.doc(), at + node.node_size());
        if (!start || !end) return true;
        auto block = start.value().block_range(end.value());
        if (!block) return true;
        const std::optional<size_t> target = transform::lift_target(*block);
        if (node.is_textblock()) {
            const ResolvedPos& before = start.value();
            const model::ContentMatch match = before.parent().content_match_at_lenient(before.index(before.depth()));
            if (auto type = nodes_default_type(match))
                (void)tr.set_node_markup(block->start(), *type, std::nullopt, std::nullopt);
        }
        if (target) (void)tr.lift(*block, *target);
        return true;
    });
}

// Whether content of `type` is any run of one set of types (or any run of one or more), each type
// leading from the start and from every later place to one same place, in the same order of
// choices. A run of blocks that stays one or more blocks then passes or fails among any others as
// it does alone, and each place offers the same default type.
bool nodes_content_repeats(const NodeType& type) {
    const model::ContentMatch start = type.content_match();
    if (start.edge_count() == 0) return false;
    const model::ContentMatch run = start.edge(0).second;
    if (!run.valid_end() || run.edge_count() != start.edge_count()) return false;
    for (size_t i = 0; i < start.edge_count(); ++i) {
        const auto first = start.edge(i), later = run.edge(i);
        if (!(first.first == later.first) || !(first.second == run) || !(later.second == run)) return false;
    }
    return true;
}

// Moves positions by a fixed distance: a step made in a document of one block, moved to where the
// block stands.
class ShiftBy final : public transform::Mappable {
public:
    explicit ShiftBy(size_t by) : m_by(by) {}
    size_t map(size_t pos, int8_t) const override { return pos + m_by; }
    transform::MappedPos map_result(size_t pos, int8_t) const override {
        return transform::MappedPos::make(pos + m_by, 0, std::nullopt);
    }

private:
    size_t m_by;
};

// Clearing one range block by block. The changes made for the nodes of a top block touch that
// block and what it becomes only, so each top block is cleared in a document holding it alone:
// where the document's content reads every run of blocks alike (`nodes_content_repeats`), each
// step there passes or fails as it does in the whole document, and moved to where the block
// stands it is the very step one node after another makes. The document is then made once from
// the blocks that came out, instead of once per step. False, with nothing done, where the content
// does not read so.
bool nodes_clear_by_blocks(const EditorState& state, Transaction& tr) {
    const auto& ranges = state.selection().ranges();
    if (ranges.size() != 1) return false;
    const Node& doc = state.doc();
    if (!nodes_content_repeats(doc.type())) return false;
    const size_t from = ranges.front().from.pos(), to = ranges.front().to.pos();
    const Fragment& content = doc.content();
    const size_t count = content.child_count();
    const auto [first, first_pos] = content.find_index(from);
    std::vector<Node> blocks;
    std::vector<transform::StepBox> steps;
    // How much the blocks cleared so far grew (or shrank).
    int64_t growth = 0;
    size_t index = first, pos = first_pos;
    for (; index < count && pos < to; ++index) {
        const Node& block = content.child(index);
        const size_t end = pos + block.node_size();
        if (end <= from) {
            blocks.push_back(block);
            pos = end;
            continue;
        }
        const Node alone = Node::make(doc.type(), doc.attrs(), Fragment::from(block), doc.marks());
        transform::Transform cleared(alone);
        nodes_clear_each(alone, from > pos ? from - pos : 0, std::min(block.node_size(), to - pos), cleared);
        if (cleared.steps().empty()) {
            blocks.push_back(block);
        } else {
            const ShiftBy shift(size_t(int64_t(pos) + growth));
            for (const transform::StepBox& step : cleared.steps()) {
                transform::StepBox moved = step->map(shift);
                if (!moved) return false;
                steps.push_back(std::move(moved));
            }
            const Fragment& out = cleared.doc().content();
            for (size_t i = 0; i < out.child_count(); ++i) blocks.push_back(out.child(i));
            growth += int64_t(out.size()) - int64_t(block.node_size());
        }
        pos = end;
    }
    if (steps.empty()) return true;
    const Fragment middle = Fragment::from(std::move(blocks));
    const Fragment made = content.cut_by_index(0, first).append(middle).append(content.cut_by_index(index, count));
    tr.add_steps(std::move(steps), doc.copy(made));
    return true;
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
        // Clearing always applies; a dry run has nothing to build.
        if (!dispatch) return true;
        Transaction tr = state.tr();
        if (!nodes_clear_at_once(state, tr) && !nodes_clear_by_blocks(state, tr)) {
            for (const state::SelectionRange& range : state.selection().ranges())
                nodes_clear_each(state.doc(), range.from.pos(), range.to.pos(), tr);
        }
        (*dispatch)(std::move(tr));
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
            // The walk reads the state's document only: the node changes it finds are made after it,
            // in one pass where that gives the same steps.
            std::vector<transform::NodeMarkup> changes;
            // A dry run ends at the first node that applies.
            const auto next = [&] { return !dispatch && applied ? model::NodeVisit::Stop : model::NodeVisit::Descend; };
            model::nodes_between_until(state.doc(), from, to, [&](const Node& node, size_t pos, const Node*, size_t) {
                const bool of_node_type = node_type && node.type() == *node_type;
                const auto remember = [&] {
                    applied = true;
                    last = LastNode{node, pos, std::max(from, pos), std::min(to, pos + node.node_size())};
                };
                if (empty) {
                    if (of_node_type) remember();
                    return next();
                }
                if (of_node_type && pos < from) remember();
                if (from <= pos && pos <= to) {
                    if (of_node_type) {
                        applied = true;
                        if (dispatch)
                            changes.push_back(transform::NodeMarkup{pos, node.type(), merged(node.attrs(), attrs), node.marks()});
                    } else if (mark_type) {
                        update_marks(node, std::max(from, pos), std::min(to, pos + node.node_size()));
                    }
                }
                return next();
            });
            if (!transform::set_nodes_markup(tr, changes))
                for (const transform::NodeMarkup& c : changes) (void)tr.set_node_markup(c.pos, c.type, c.attrs, c.marks);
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
