// State queries and the attribute functions of the commands.

#include "kiv-base/rich_editor/commands/helpers.h"

#include "kiv-base/rich_editor/transform/mark_step.h"
#include "kiv-core/element/json.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kiv_base::rich_editor::commands {

namespace {

bool helpers_plain_match(const model::Node& node, const model::NodeType& type, const std::optional<model::Attrs>& attrs) {
    if (!(node.type() == type)) return false;
    if (!attrs || attrs->empty()) return true;
    for (const auto& [key, wanted] : attrs->entries()) {
        const Json* have = node.attrs().get(key);
        if (!have || !kiv_core::element::json_equal(*have, wanted)) return false;
    }
    return true;
}

}  // namespace

bool is_node_active(const EditorState& state, const model::NodeType& type, const std::optional<model::Attrs>& attrs) {
    const state::Selection& sel = state.selection();
    if (const model::Node* node = sel.selected_node(); node && helpers_plain_match(*node, type, attrs)) return true;
    const model::ResolvedPos& from = sel.resolved_from();
    const size_t shared = from.shared_depth(sel.to());
    for (size_t d = shared + 1; d-- > 0;) {
        if (helpers_plain_match(from.node(d), type, attrs)) return true;
    }
    return false;
}

}  // namespace kiv_base::rich_editor::commands

namespace kiv_base::rich_editor::commands::helpers {

namespace {

bool helpers_carries(const Node& node, const MarkType& type, const Attrs& attrs) {
    for (const Mark& m : node.marks()) {
        if (m.type() == type && object_includes(m.attrs(), attrs)) return true;
    }
    return false;
}

const Mark* helpers_first_mark_of(const Node& node, const MarkType& type) {
    for (const Mark& m : node.marks()) {
        if (m.type() == type) return &m;
    }
    return nullptr;
}

bool helpers_mark_matches(const Mark& m, const std::optional<MarkType>& type, const Attrs& attrs) {
    return (!type || m.type() == *type) && object_includes(m.attrs(), attrs);
}

}  // namespace

bool object_includes(const Attrs& attrs, const Attrs& expected) {
    static const Json null_value;
    for (const auto& [key, wanted] : expected.entries()) {
        const Json* found = attrs.get(key);
        const Json& have = found ? *found : null_value;
        if (have.is_number() && wanted.is_number()) {
            if (have.get<double>() != wanted.get<double>()) return false;
        } else if (!kiv_core::element::json_equal(have, wanted)) {
            return false;
        }
    }
    return true;
}

bool is_mark_active(const EditorState& state, const std::optional<MarkType>& type, const Attrs& attrs) {
    const state::Selection& sel = state.selection();
    if (sel.empty()) {
        const std::vector<Mark> marks = state.stored_marks() ? *state.stored_marks() : sel.resolved_from().marks();
        return std::any_of(marks.begin(), marks.end(),
                           [&](const Mark& m) { return helpers_mark_matches(m, type, attrs); });
    }
    size_t size = 0;
    std::vector<MarkRange> ranges;
    for (const state::SelectionRange& range : sel.ranges()) {
        const size_t start = range.from.pos(), end = range.to.pos();
        state.doc().nodes_between(start, end, [&](const Node& node, size_t pos, const Node*, size_t) {
            if (type && node.inline_content() && !node.type().allows_mark_type(*type)) return false;
            if (node.is_text() || !node.marks().empty()) {
                const size_t from = std::max(start, pos), to = std::min(end, pos + node.node_size());
                size += to - from;
                for (const Mark& m : node.marks()) ranges.push_back(MarkRange{m, from, to});
            }
            return true;
        });
    }
    if (size == 0) return false;
    size_t matched = 0, excluding = 0;
    for (const MarkRange& r : ranges) {
        const size_t len = r.to - r.from;
        if (helpers_mark_matches(r.mark, type, attrs)) matched += len;
        if (!type) {
            excluding += len;
        } else if (!(r.mark.type() == *type) && r.mark.type().excludes(*type)) {
            excluding += len;
        }
    }
    return matched > 0 && matched + excluding >= size;
}

bool is_node_active(const EditorState& state, const std::optional<NodeType>& type, const Attrs& attrs) {
    const size_t from = state.selection().from(), to = state.selection().to();
    bool found = false;
    size_t covered = 0;
    state.doc().nodes_between(from, to, [&](const Node& node, size_t pos, const Node*, size_t) {
        if (node.is_text()) return true;
        if ((!type || node.type() == *type) && object_includes(node.attrs(), attrs)) {
            found = true;
            covered += std::min(to, pos + node.node_size()) - std::max(from, pos);
        }
        return true;
    });
    return from != to ? covered >= to - from : found;
}

bool is_active(const EditorState& state, const std::optional<std::string_view>& name, const Attrs& attrs) {
    if (!name) return is_node_active(state, std::nullopt, attrs) || is_mark_active(state, std::nullopt, attrs);
    if (auto node_type = state.schema().node_type(*name)) return is_node_active(state, node_type, attrs);
    if (auto mark_type = state.schema().mark_type(*name)) return is_mark_active(state, mark_type, attrs);
    return false;
}

std::optional<std::pair<size_t, size_t>> get_mark_range(const ResolvedPos& pos, const MarkType& type,
                                                        const std::optional<Attrs>& attrs) {
    const Node& parent = pos.parent();
    const size_t offset = pos.parent_offset();
    const model::Fragment& content = parent.content();
    std::optional<Node> candidate;
    size_t index = 0, start = 0;
    if (offset < content.size() && content.child_count() > 0) {
        auto [i, s] = content.find_index(offset);
        // At a boundary the child starting there is the one taken.
        if (i < content.child_count() && s + content.child(i).node_size() == offset) {
            ++i;
            s = offset;
        }
        if (i < content.child_count()) {
            candidate = content.child(i);
            index = i;
            start = s;
        }
    }
    if (!candidate || !helpers_first_mark_of(*candidate, type)) {
        model::ChildBefore before = parent.child_before(offset);
        if (!before.node || !helpers_first_mark_of(*before.node, type)) return std::nullopt;
        candidate = before.node;
        index = before.index;
        start = before.offset;
    }
    const Attrs wanted = attrs ? *attrs : helpers_first_mark_of(*candidate, type)->attrs();
    if (!helpers_carries(*candidate, type, wanted)) return std::nullopt;
    size_t from = pos.start(pos.depth()) + start;
    size_t to = from + candidate->node_size();
    for (size_t i = index; i > 0 && helpers_carries(content.child(i - 1), type, wanted); --i) {
        from -= content.child(i - 1).node_size();
    }
    for (size_t i = index + 1; i < content.child_count() && helpers_carries(content.child(i), type, wanted); ++i) {
        to += content.child(i).node_size();
    }
    return std::make_pair(from, to);
}

Attrs get_mark_attributes(const EditorState& state, const MarkType& type) {
    const state::Selection& sel = state.selection();
    const bool ranged = std::any_of(sel.ranges().begin(), sel.ranges().end(),
                                    [](const state::SelectionRange& r) { return r.from.pos() != r.to.pos(); });
    if (ranged) {
        std::optional<Attrs> found;
        state.doc().nodes_between(sel.from(), sel.to(), [&](const Node& node, size_t, const Node*, size_t) {
            if (found) return false;
            if (const Mark* m = helpers_first_mark_of(node, type)) found = m->attrs();
            return !found;
        });
        return found ? *found : Attrs();
    }
    if (state.stored_marks()) {
        for (const Mark& m : *state.stored_marks()) {
            if (m.type() == type) return m.attrs();
        }
    }
    for (const Mark& m : sel.resolved_head().marks()) {
        if (m.type() == type) return m.attrs();
    }
    return Attrs();
}

Attrs get_node_attributes(const EditorState& state, const NodeType& type) {
    const Node* last = nullptr;
    state.doc().nodes_between(state.selection().from(), state.selection().to(),
                              [&](const Node& node, size_t, const Node*, size_t) {
                                  if (node.type() == type) last = &node;
                                  return true;
                              });
    return last ? last->attrs() : Attrs();
}

Attrs get_attributes(const EditorState& state, std::string_view name) {
    if (auto node_type = state.schema().node_type(name)) return get_node_attributes(state, *node_type);
    if (auto mark_type = state.schema().mark_type(name)) return get_mark_attributes(state, *mark_type);
    return Attrs();
}

bool can_join_items_at(const Node& doc, size_t pos) {
    auto resolved = ResolvedPos::resolve(doc, pos);
    if (!resolved) return false;
    const std::optional<Node> before = resolved.value().node_before();
    const std::optional<Node> after = resolved.value().node_after();
    return before && after && !before->type().spec().isolating && !after->type().spec().isolating;
}

void MarkRuns::extend(std::vector<Run>& runs, const std::vector<size_t>& open, std::vector<size_t>& next,
                      const Mark& mark, size_t from, size_t to) {
    for (size_t i : open) {
        // A run goes on only over the node right after its last one, never back into it.
        if (runs[i].mark == mark && runs[i].to <= from) {
            runs[i].to = to;
            next.push_back(i);
            return;
        }
    }
    runs.push_back(Run{mark, from, to});
    next.push_back(runs.size() - 1);
}

void MarkRuns::node(size_t from, size_t to, const std::vector<Mark>& before, const std::vector<Mark>& after) {
    m_next.clear();
    for (const Mark& m : before) {
        if (!m.is_in_set(after)) extend(m_removed, m_open_removed, m_next, m, from, to);
    }
    std::swap(m_open_removed, m_next);
    m_next.clear();
    for (const Mark& m : after) {
        if (!m.is_in_set(before)) extend(m_added, m_open_added, m_next, m, from, to);
    }
    std::swap(m_open_added, m_next);
}

void MarkRuns::gap() {
    m_open_removed.clear();
    m_open_added.clear();
}

void MarkRuns::finish(Transaction& tr) {
    for (const Run& r : m_removed) (void)tr.step(std::make_unique<transform::RemoveMarkStep>(r.from, r.to, r.mark));
    for (const Run& r : m_added) (void)tr.step(std::make_unique<transform::AddMarkStep>(r.from, r.to, r.mark));
    m_removed.clear();
    m_added.clear();
    gap();
}

}  // namespace kiv_base::rich_editor::commands::helpers

namespace kiv_base::rich_editor::commands::chainable {

model::Attrs merged(const std::optional<model::Attrs>& base, const model::Attrs& over) {
    model::Attrs out = base ? *base : model::Attrs();
    for (const auto& [key, value] : over.entries()) out.set(key, value);
    return out;
}

std::optional<size_t> find_node_position(const model::Node& doc, const model::Node& node) {
    std::optional<size_t> found;
    doc.nodes_between(0, doc.content_size(), [&](const model::Node& visited, size_t pos, const model::Node*, size_t) {
        if (found) return false;
        if (visited.same(node)) found = pos;
        return !found;
    });
    return found;
}

}  // namespace kiv_base::rich_editor::commands::chainable
